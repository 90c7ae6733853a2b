// DEFINE TRANCHE and DEFINE CLASS: tranches (with their blocks) and classes
// named before the sections that describe them, so that earlier rules and
// formulas can refer to them; their own records complete them later.
#include <cstdlib>
#include <cstring>
#include <string>

#include "parser/cmodefine.h"
#include "parser/cmolex.h"
#include "parser/cmopars_tranche_int.h"

namespace {

TRANCHE *residual_slot(CMO *cmop) {
  if (!cmop->cmo_tranches)
    cmop->cmo_tranches = orvelsys_alloc_n<TRANCHE>(1, &cmop->cmo_orvelsys);
  return cmop->cmo_tranches;
}

void add_block(CMO *cmop, TRANCHE *trp) {
  BLOCKPCT *bpctp = orvelsys_alloc_n<BLOCKPCT>(1, &cmop->cmo_orvelsys);
  BLOCKPCT **bloc = &trp->t_binfop;
  while (*bloc)
    bloc = &(*bloc)->bpct_next;
  *bloc = bpctp;
  trp->t_nblocks++;
  PAYBLOCK *blkp = orvelsys_alloc_n<PAYBLOCK>(1, &cmop->cmo_orvelsys);
  PAYBLOCK **loc = &cmop->cmo_blocks;
  while (*loc)
    loc = &(*loc)->pb_next;
  *loc = blkp;
  bpctp->bpct_blockno = blkp->pb_blockno = ++cmop->cmo_nblocks;
  cm_init_current_stagep(cmop, blkp);
  cm_init_blk_closing_info(cmop, blkp);
  blkp->pb_trp = trp;
  blkp->pb_tr_ith_bpct = trp->t_nblocks;
  blkp->pb_cdi_stages.pbs_coupon_explicit_index_lag = -999;
  blkp->pb_curcoupon_for_reporting_at_parsing = -1e20;
  blkp->pb_real = trp->t_real;
}

// Block counts are 16-bit: a count that would not fit is refused before
// anything is added.
void add_blocks(CMO *cmop, TRANCHE *trp, long n) {
  if (n < 1 || n > 32767L - trp->t_nblocks || n > 0x7fffffffL - cmop->cmo_nblocks)
    cm_trpars_raisef(cmop, 0, "Bad block count [%ld] for tranche %s", n, cm_trpars_trname(trp));
  for (long i = 0; i < n; i++)
    add_block(cmop, trp);
}

// The text after "#" in a name: the block number as written, cut off the
// name (its long form too). False when the name has no "#".
bool cut_block_number(CMO *cmop, char *name, std::string &number) {
  char *longname = cm_longname(name);
  char *hash = strchr(longname, '#');
  if (!hash)
    return false;
  number = hash + 1;
  if (longname == name) {
    *hash = 0;
    return true;
  }
  const std::string cut(longname, (size_t)(hash - longname));
  cmo_free_embed_longname(cmop, name);
  memset(name, 0, 21);
  if (cut.size() <= 20)
    memcpy(name, cut.c_str(), cut.size());
  else if (cm_embed_longname_in_shortname2(cmop, 0, name, 20, cut.c_str(), (int)cut.size(), 1))
    cm_trpars_raisef(cmop, 0, "Tranche name, %s, exceeds max length, %d", cut.c_str(), 20);
  return true;
}

void display_order(CMO *cmop) {
  if (cmop->cmo_ntrnames_define_display_order > 0)
    cm_trpars_raise(cmop, 0, "Duplicated DEFINE TRANCHE DISPLAY_ORDER.");
  do {
    if (!pars_peek_char(cmop, '"'))
      cm_trpars_raise(cmop, 0, "Tranche name with quote expected");
    char name[24];
    cm_pars_item_name(cmop, name, 20, 1, "Tranche");
    const int n = cmop->cmo_ntrnames_define_display_order;
    char **v = orvelsys_alloc_n<char *>(n + 1, &cmop->cmo_orvelsys);
    if (n > 0)
      memcpy(v, cmop->cmo_vtrnames_define_display_order, sizeof(char *) * (size_t)n);
    if (cmop->cmo_vtrnames_define_display_order)
      orvelsys_free(cmop->cmo_vtrnames_define_display_order, 0, &cmop->cmo_orvelsys, nullptr);
    v[n] = orvelsys_cpymalloc(cm_longname(name), &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_vtrnames_define_display_order = v;
    cmop->cmo_ntrnames_define_display_order = n + 1;
    cmo_free_embed_longname(cmop, name);
  } while (pars_block_separator(cmop));
}

void one_tranche(CMO *cmop) {
  if (!pars_peek_char(cmop, '"'))
    cm_trpars_raise(cmop, 0, "Tranche name with quote expected");
  char name[24];
  cm_pars_item_name(cmop, name, 20, 1, "Tranche");
  std::string number;
  const bool numbered = cut_block_number(cmop, name, number);
  long nblocks = 1;
  if (!numbered && pars_maybe_char(cmop, '[')) {
    nblocks = pars_longint(cmop);
    pars_exact_char(cmop, ']');
  }
  TRANCHE *trp = get_tranche_trp_choice(cmop, cm_longname(name));
  if (trp) {
    cmo_free_embed_longname(cmop, name);
    if (!numbered) {
      cm_trpars_raisef(cmop, 1, "Tranche defined more than once - %s", cm_trpars_trname(trp));
      return;
    }
    if (trp->t_real != 99)
      cm_trpars_raisef(cmop, 0, "Tranche already defined - %s", cm_trpars_trname(trp));
    if (strtol(number.c_str(), nullptr, 10) != trp->t_nblocks + 1)
      cm_trpars_raisef(cmop, 0, "Bad block# (#%s), (#%d) expected", number.c_str(), trp->t_nblocks + 1);
    add_blocks(cmop, trp, 1);
    return;
  }
  if (!strcmp(name, "R") && cmop->cmo_r_is_residual != 2) {
    trp = residual_slot(cmop);
    cmop->cmo_r_is_residual = 1;
  } else {
    TRANCHE *last = residual_slot(cmop);
    while (last->t_next)
      last = last->t_next;
    trp = orvelsys_alloc_n<TRANCHE>(1, &cmop->cmo_orvelsys);
    last->t_next = trp;
    trp->t_trancheno = (short)++cmop->cmo_ntranches;
  }
  cm_trname_cpy(cmop, trp->t_name, name, 0);
  trp->t_real = 99;
  // A block number names one block; for a new tranche it is not checked.
  add_blocks(cmop, trp, numbered ? 1 : nblocks);
}

}  // namespace

void cm_pars_define_tranche(CMO *cmop) {
  residual_slot(cmop);
  if (pars_maybe_word(cmop, "DISPLAY_ORDER")) {
    display_order(cmop);
  } else {
    do
      one_tranche(cmop);
    while (pars_block_separator(cmop));
  }
  if (pars_data_remains(cmop))
    cm_trpars_raisef(cmop, 1, "Unexpected info after define tranche statement: %.200s", cmop->cmo_pars_tknp);
}

void cm_pars_define_classname(CMO *cmop) {
  do {
    if (!pars_peek_char(cmop, '"'))
      cm_trpars_raise(cmop, 0, "CLASS name with quote expected");
    char name[24];
    cm_pars_item_name(cmop, name, 20, 1, "Class");
    CLASS **loc = &cmop->cmo_classes;
    while (*loc && strcmp((*loc)->class_name, name) != 0)
      loc = &(*loc)->class_next;
    if (CLASS *found = *loc) {
      cmo_free_embed_longname(cmop, name);
      cm_trpars_raisef(cmop, 1, "Class defined more than once - %s", cm_longname(found->class_name));
      continue;
    }
    CLASS *classp = orvelsys_alloc_n<CLASS>(1, &cmop->cmo_orvelsys);
    *loc = classp;
    cm_trname_cpy(cmop, classp->class_name, name, 0);
    classp->class_classno = ++cmop->cmo_nclasses;
    // The index by number is rebuilt by its users once classes change.
    if (cmop->cmo_vclasses) {
      orvelsys_free(cmop->cmo_vclasses, 0, &cmop->cmo_orvelsys, nullptr);
      cmop->cmo_vclasses = nullptr;
    }
  } while (pars_block_separator(cmop));
  if (pars_data_remains(cmop))
    cm_trpars_raisef(cmop, 1, "Unexpected info after define CLASS statement - %.200s", cmop->cmo_pars_tknp);
}
