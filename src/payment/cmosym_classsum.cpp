// Sums of one block field over a class's blocks.
#include <cstring>

#include "payment/cmosymbl.h"

double cm_class_sum_blks2(CMO *, CLASS *classp, size_t blkfield_offset, int skip_blk_paid_down_at_start) {
  double sum = 0;
  for (int i = 0; i < classp->class_nblocks && classp->class_vblocks; i++) {
    const PAYBLOCK *b = classp->class_vblocks[i];
    if (!b || (skip_blk_paid_down_at_start && b->pb_paid_down_at_start) || !(b->pb_real || b->pb_pseudo_type == 9))
      continue;
    double v;
    memcpy(&v, reinterpret_cast<const char *>(b) + blkfield_offset, sizeof v);
    sum += v * (classp->class_vsubclass_fracs ? classp->class_vsubclass_fracs[i] : 1.0);
  }
  return sum;
}
