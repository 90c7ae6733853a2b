// The third step after the parse, once every update file is read: the
// finished deal is checked and completed (settlement, coupons, IMPORT
// variables, no-writedown flags of exchanges, the deal currency, initial
// accounts of subgroups).
#include <cstring>

#include "deal/cmocurr.h"
#include "parser/cmolex.h"
#include "parser/cmopars_post.h"
#include "payment/cmoint.h"

namespace {

constexpr uint64_t FEATURE_CREDIT_SUPPORT_FROM_CHILD = 0x8000;
constexpr int CATEGORY_WL = 2;

bool originals_state(const EXCHANGE *eg, CMO *cmop, bool &no_writedown, char &payrule_bits) {
  no_writedown = true;
  payrule_bits = 0;
  for (int i = 0; i < eg->eg_n_orig; i++) {
    TRANCHE *t = cm_trancheno_to_trp(cmop, eg->eg_orig_vtrnum[i]);
    no_writedown = no_writedown && t->t_no_writedown;
    payrule_bits |= t->t_writedown_by_payrule;
  }
  return no_writedown;
}

void check_rolling_arrays(CMO *cmop) {
  for (int i = 0; i < cmop->cmo_n_symvars; i++) {
    const SYMVAR *sv = cmop->cmo_symvar_list[i];
    const int a = sv ? sv->symvar_array_rolling_anchor_bucketno : 0;
    if (!a || !sv->symvar_buckets_used_flag || a < 0 || a >= cmop->cmo_n_symvars)
      continue;
    const SYMVAR *anchor = cmop->cmo_symvar_list[a];
    if (anchor && !anchor->symvar_buckets_used_flag)
      cm_checkf(cmop, 10, "For deal %s ROLLING array %s[...] used but %s[0] is not referenced in deal",
                cmop->cmo_dealname, anchor->symvar_name, anchor->symvar_name);
  }
}

}  // namespace

void propagate_no_writedown_flags(CMO *cmop) {
  for (EXCHANGE **v = cmop->cmo_vexchanges; v && *v; v++) {
    bool no_writedown;
    char payrule_bits;
    originals_state(*v, cmop, no_writedown, payrule_bits);
    for (int i = 0; i < (*v)->eg_n_alt; i++) {
      TRANCHE *t = cm_trancheno_to_trp(cmop, (*v)->eg_alt_vtrnum[i]);
      if (no_writedown && !(t->t_writedown_by_payrule & 1)) {
        if (!t->t_no_writedown)
          cmop->cmo_have_t_no_writedown |= 1;
        t->t_no_writedown = 1;
        for (BLOCKPCT *bp = t->t_binfop; bp; bp = bp->bpct_next) {
          PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
          if (!b->pb_no_writedown)
            cmop->cmo_have_t_no_writedown |= 2;
          b->pb_no_writedown = 1;
        }
      }
      t->t_writedown_by_payrule |= payrule_bits;
    }
  }
}

void cm_set_subgroups_lastcdu_init_accounts(CMO *cmop, CMO__GROUP *groupp) {
  if (cmop->cmo_currency_referenced == -1 || groupp->group_curbal <= 0 || groupp->group_subset_toptkn)
    return;
  for (int i = 0; i < groupp->group_nsubgroups; i++) {
    const int no = groupp->group_vsubgroups[i];
    CMO__GROUP *s = no >= 0 && no <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[no] : nullptr;
    if (!s)
      s = cm_group_errdieno(cmop, no);
    for (int k = 0; k < 3; k++)
      s->group_lastcdu_init_accounts[k] = groupp->group_lastcdu_init_accounts[k] * (s->group_curbal / groupp->group_curbal);
    if (s->group_lastcdu_init_accounts[0] > 0)
      cm_set_subgroups_lastcdu_init_accounts(cmop, s);
  }
}

void cm_pars_process_deal_info(CMO *cmop) {
  if (cmop->cmo_ith_cdu_block)
    cmop->cmo_ith_cdu_block--;
  if (!cmop->cmo_deal_settle_date && !cmop->cmo_cdu_active)
    cm_fatalf(cmop, "%s",
              "The deal is in its initial state but is missing deal settlement date. CDI file needs \"! Settlement "
              "date: yyyymmdd\"");
  cmop->cmo_start_real_bond_settle_date = cmop->cmo_real_bond_settle_date;
  cm_clamp_floaters(cmop, 0);
  cm_validate_orig_bals(cmop);
  cm_validate_pricing_speed(cmop);
  if (cmop->cmo_xrs_status & 1)
    cm_validate_xrs_init_bal(cmop);
  cmo_post_pars_eval_couponexprs(cmop, cmop->cmo_cdu_active);
  cm_setup_import_symvars(cmop, nullptr);
  if (cmop->cmo_deal_has_feature & FEATURE_CREDIT_SUPPORT_FROM_CHILD)
    cm_not_yet(cmop, "credit support from child deals");
  if (cmop->cmo_deal_has_exchanges && cmop->cmo_vexchanges)
    propagate_no_writedown_flags(cmop);
  if (cmop->cmo_cmoptredeems)
    cm_not_yet(cmop, "optional redemptions");
  if (cmop->cmo_no_neg_spread == 'A')
    cm_not_yet(cmop, "NO_NEG_ACCOUNT");
  if ((cmop->cmo_no_neg_spread == 'S' || cmop->cmo_no_neg_spread == 'I') && cmop->cmo_deal_category == CATEGORY_WL)
    cm_fatalf(cmop, "%s", "Don't use NO_NEG_SPREAD or NO_NEG_COLL_I with whole loans");
  if (!cmop->cmo_deal_currencyp) {
    if (cmop->cmo_currency_referenced)
      cm_deal_currency_errdie(cmop);
    cmop->cmo_deal_currencyp = cmo_get_currency(cmop, nullptr, "USD", 0, 1);
  }
  if (cmop->cmo_v_absi_refs)
    for (int i = 0; i <= CMO_N_ABSI_TYPES; i++)
      if (cmop->cmo_v_absi_refs[i])
        cm_not_yet(cmop, "ABS summary information");
  cmop->cmo_abs_summary_info_finalized = 1;
  if (CMO__GROUP *root = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[0] : nullptr)
    if (root->group_lastcdu_init_accounts[0] > 0)
      cm_set_subgroups_lastcdu_init_accounts(cmop, root);
  if (cm_checking(cmop, 12))
    for (int g = 1; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
      if (const CMO__GROUP *gp = cmop->cmo_vgroupp[g])
        if (gp->group_shiftint_reduce_toptkn && !gp->group_shiftint_frac_referenced)
          cm_checkf(cmop, 12, "For deal %s Reduce_SHIFT%%_when GROUP %d used, but SHIFT%%(%d) is not referenced",
                    cmop->cmo_dealname, g, g);
  if (cm_checking(cmop, 10))
    check_rolling_arrays(cmop);
}
