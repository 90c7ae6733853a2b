// Private helpers of the credit model files.
#ifndef OCMO_PARSER_CMOPARS_CREDIT_INT_H
#define OCMO_PARSER_CMOPARS_CREDIT_INT_H

#include "parser/cmopars_credit.h"

namespace credit {

inline constexpr unsigned char kProrataByGroup = 17;

inline int class_dim(const CMO *cmop) { return cmop->cmo_nclasses + cmop->cmo_max_n_addl_trs + 1; }
inline int tranche_dim(const CMO *cmop) { return cmop->cmo_ntranches + cmop->cmo_max_n_addl_trs + 1; }

// The class matrix's cell of two classes; a class number the matrix has no
// room for is a bad class number.
inline unsigned char &rel(CMO *cmop, const CLASS *a, const CLASS *b) {
  const int n = class_dim(cmop);
  for (const CLASS *c : {a, b})
    if (c->class_classno < 0 || c->class_classno >= n)
      cm_class_errdieno(cmop, c->class_classno);
  return cmop->cmo_class_support_matrix[a->class_classno][b->class_classno];
}

inline bool prorata(const CLASS *c) { return c->class_writedown_bal_type & 1; }
inline bool subord(const CLASS *c) { return c->class_writedown_bal_type & 2; }
inline bool rootlist_root(const CMO *cmop, const CLASS *c) {
  return c && c == cmop->cmo_root_classp && c->class_distrib_type == 4;
}
inline PAYBLOCK *first_block(const CLASS *c) { return c->class_nblocks > 0 ? c->class_vblocks[0] : nullptr; }
inline bool xrs_block(const PAYBLOCK *b) { return b && b->pb_is_xrs != 0; }

inline CMO__GROUP *group_at(CMO *cmop, int g) {
  if (g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[g])
    return cm_group_errdieno(cmop, g);
  return cmop->cmo_vgroupp[g];
}

inline const char *cname(CLASS *c) { return cm_longname(c->class_name); }

}  // namespace credit

#endif
