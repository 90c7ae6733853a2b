// The class vector, and the class tree a deal gets when it declares none:
// ROOT over SENIOR (the senior blocks) and SUB (one ground class per sub
// block, each interest-only notional block beside the block it rests on).
#include <cmath>
#include <vector>

#include "parser/cmolex.h"

namespace {

constexpr unsigned char NOTIONAL_ON_TRANCHE = 2, NOTIONAL_ON_BLOCK = 3;

PAYBLOCK *block_no(CMO *cmop, int no) {
  if (no < 1 || no > cmop->cmo_nblocks)
    return cm_block_errdieno(cmop, no);
  if (cmop->cmo_vblocks && no <= cmop->cmo_n_vblocks && cmop->cmo_vblocks[no])
    return cmop->cmo_vblocks[no];
  return cmo_blockno_p(cmop, no);
}

bool pays_interest(const PAYBLOCK *b) { return b->pb_coupon != 0 || std::isnan(b->pb_coupon) || b->pb_is_floater; }

// Names handed to the class parser, kept until the tree is declared.
struct NameList {
  CMO *cmop;
  std::vector<char *> names;
  ~NameList() {
    for (char *n : names)
      orvelsys_free(n, 0, &cmop->cmo_orvelsys, nullptr);
  }
};

void build_default_tree(CMO *cmop) {
  if (cmop->cmo_n_senior_blks <= 0 && cmop->cmo_n_sub_blks <= 0)
    return;
  std::vector<int> blocknos;
  blocknos.reserve((size_t)cmop->cmo_nblocks + 1);
  if (cmop->cmo_n_senior_blks > 0) {
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      if (b->pb_is_senior)
        blocknos.push_back(b->pb_blockno);
    char senior[] = "SENIOR";
    pars_class(cmop, senior, 0, nullptr, (int)blocknos.size(), blocknos.data());
  }
  if (cmop->cmo_n_sub_blks > 0) {
    // The names grow with the sub blocks; the class parser holds a class to
    // its capacity.
    NameList sub{cmop, {}};
    int n = 0;
    auto add = [&](PAYBLOCK *b) {
      sub.names.resize((size_t)n + 1, nullptr);
      add_sub_groundclass(cmop, b, sub.names.data(), &n);
    };
    std::vector<int> deps((size_t)cmop->cmo_nblocks + 1);
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
      if (!b->pb_is_sub || b->pb_is_notional)
        continue;
      const int ndeps = find_ntl_dep_blocks(cmop, b->pb_blockno, deps.data());
      if (ndeps == 0) {
        add(b);
      } else if (pays_interest(b)) {
        add(b);
        add(block_no(cmop, deps[0]));
      } else {
        add(block_no(cmop, deps[0]));
        add(b);
      }
    }
    if (n == 0)
      cm_fatalf(cmop, "%s",
                "Could not build a class tree automatically - need at least one non-notional block for SUB class ");
    char subname[] = "SUB";
    pars_class(cmop, subname, n, sub.names.data(), 0, nullptr);
  }
  char seniorname[] = "SENIOR", subname[] = "SUB", rootname[] = "ROOT";
  char *seniorsub_subclassnames[] = {seniorname, subname};
  const bool senior = cmop->cmo_n_senior_blks > 0, sub = cmop->cmo_n_sub_blks > 0;
  pars_class(cmop, rootname, senior && sub ? 2 : 1, senior ? seniorsub_subclassnames : seniorsub_subclassnames + 1, 0,
             nullptr);
  cmop->cmo_did_auto_class_tree = 1;
}

}  // namespace

int find_ntl_dep_blocks(CMO *cmop, int target_blockno, int *blocknos) {
  int target_trno = -1;
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    if (t->t_nblocks == 1 && t->t_binfop && t->t_binfop->bpct_blockno == target_blockno)
      target_trno = t->t_trancheno;
  // The caller's list has room for one entry per block of the deal.
  const int room = cmop->cmo_nblocks;
  int n = 0;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    int against;
    if (b->pb_is_notional == NOTIONAL_ON_TRANCHE && target_trno >= 0)
      against = target_trno;
    else if (b->pb_is_notional == NOTIONAL_ON_BLOCK)
      against = target_blockno;
    else
      continue;
    if (b->pb_notional_trblk > 0) {
      if (b->pb_notional_trblk == against && n < room)
        blocknos[n++] = b->pb_blockno;
      continue;
    }
    for (const int *e = b->pb_notional_trblks; e && *e >= 0; e++)
      if (*e == against && n < room)
        blocknos[n++] = b->pb_blockno;
  }
  return n;
}

void add_sub_groundclass(CMO *cmop, PAYBLOCK *blkp, char **namelist, int *loc_n) {
  int blockno = blkp->pb_blockno;
  CLASS *c = pars_class(cmop, dbgname_from_blkp(cmop, blkp), 0, nullptr, 1, &blockno);
  namelist[*loc_n] = orvelsys_cpymalloc(cm_longname(c->class_name), &cmop->cmo_orvelsys, nullptr);
  (*loc_n)++;
}

void make_vclasses(CMO *cmop, int build_default) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (cmop->cmo_vclasses) {
    if (cmop->cmo_n_vclasses == cmop->cmo_nclasses)
      return;
    orvelsys_free(cmop->cmo_vclasses, 0, sysp, nullptr);
    cmop->cmo_vclasses = nullptr;
    cmop->cmo_n_vclasses = 0;
  }
  if (build_default && cmop->cmo_nclasses < 1) {
    if (cmop->cmo_n_senior_blks <= 0 && cmop->cmo_n_sub_blks <= 0)
      return;
    build_default_tree(cmop);
  }
  CLASS **v = orvelsys_alloc_n<CLASS *>(cmop->cmo_nclasses + 2, sysp);
  int k = 1;
  for (CLASS *c = cmop->cmo_classes; c && k <= cmop->cmo_nclasses; c = c->class_next, k++) {
    if (!c->class_name[0]) {
      orvelsys_free(v, 0, sysp, nullptr);
      cm_fatalf(cmop, "Explicit Class not filled #%d", k);
    }
    v[k] = c;
  }
  cmop->cmo_vclasses = v;
  cmop->cmo_n_vclasses = cmop->cmo_nclasses;
}
