// The loss marks the rules leave: tranches take no writedown when one of
// their real blocks takes none, and may be written up again by recoveries
// when one of their blocks may; and the default treatment of recoveries of
// previous losses.
#include <cstring>

#include "parser/cmopars_rule_valid_int.h"

namespace {

// A bad number in a tranche's shares ends the load also where number checks
// are silent: no block is made up.
PAYBLOCK *share_block(CMO *cmop, const BLOCKPCT *bp) {
  return bp->bpct_blkp ? bp->bpct_blkp : rulevalid::must_block(cmop, bp->bpct_blockno);
}

}  // namespace

void cm_refresh_t_no_writedown(CMO *cmop) {
  if (!cmop->cmo_deal_with_losses || !(cmop->cmo_have_t_no_writedown & 2))
    return;
  cmop->cmo_have_t_no_writedown = 0;
  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next)
    for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
      PAYBLOCK *b = share_block(cmop, bp);
      if (b->pb_is_notional || b->pb_no_writedown != 1)
        continue;
      if (trp->t_no_writedown == 0)
        trp->t_no_writedown = 1;
      cmop->cmo_have_t_no_writedown = 1;
    }
}

int cm_tranche_may_resurrect_by_rpl(CMO *cmop, TRANCHE *trp) {
  if (!trp)
    return 0;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next)
    if (share_block(cmop, bp)->pb_may_resurrect_by_rpl)
      return 1;
  return 0;
}

int cm_maybe_setup_default_rpl_method(CMO *cmop, int call_from_ADDLINFO_SET_FORB_TREATMENT) {
  const BONDAM_RULES *br = cmop->cmo_bondam_rules;
  if (br && (br->cmobr_rpl_method.rpl_treat_as_what || br->cmobr_rpl_method.rpl_write_up_lossblocks))
    return 0;
  if (cmop->cmo_with_historical_collat || (cmop->cmo_deal_has_feature & 0x200))
    return 0;
  // Loaded to build update files.
  for (int i = 0; i < cmop->cmo_n_symvars && cmop->cmo_symvar_name_list; i++) {
    const char *name = cmop->cmo_symvar_name_list[i];
    if (name && (strcmp(name, "#_QUENDRA") == 0 || strcmp(name, "#QUENDRA") == 0))
      return 0;
  }
  if (call_from_ADDLINFO_SET_FORB_TREATMENT)
    return 1;
  if (cmop->cmo_allow_set_grp_addlcf[0] && cm_checking(cmop, 12))
    cm_checkf(cmop, 12,
              "Deal %.200s with ALLOW_GRP_ADDLCF_FORECASTING RPL requires DEFINE RPL_METHOD or handling by explicit "
              "payrule COLL_P_MISC(\"REC_PREVLOSS\") ",
              cmop->cmo_dealname);
  if (!cmop->cmo_treat_forb_recov_as_rpl)
    return 0;
  if (!cmop->cmo_bondam_rules)
    cmop->cmo_bondam_rules = orvelsys_alloc_n<BONDAM_RULES>(1, &cmop->cmo_orvelsys);
  // As DEFINE RPL_METHOD TREAT_AS_PREPAY TURBO_NON_PO WRITEUP_LOSS_BLOCKS_INCLUDING_PAIDDOWN.
  RPL_METHOD &m = cmop->cmo_bondam_rules->cmobr_rpl_method;
  m.rpl_treat_as_what = 2;
  m.rpl_turbo_non_po = 1;
  m.rpl_write_up_lossblocks = 3;
  cmop->cmo_deal_may_resurrect_by_rpl = 1;
  return 0;
}
