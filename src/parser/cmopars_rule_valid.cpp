// The rules of a loaded deal made ready for the waterfall: names resolved,
// every statement checked, default sources supplied, concurrent rules
// arranged; then the blocks, schedules and credit enhancements checked
// against what the rules pay.
#include <cstring>

#include "parser/cmolex.h"
#include "parser/cmopars_rule_valid_int.h"

using namespace rulevalid;

namespace {

const char *const shortfall_names[CRED_N_SHORTFALL_KINDS] = {
    "INTEREST_LOSS", "INTEREST", "PRINCIPAL_LOSS", "PRINCIPAL", "COUPONCAP", "NSINT_FULLPREPAY",
    "NSINT_PARTPREPAY", "NSINT_LOSS", "NSINT_SSRA", "NSINT", "WDBALINT", "ALLOCATION"};
constexpr int SHORTFALL_COUPONCAP = 4;
constexpr int PAYBACK_FALSE = 2;

template <class F>
void each_segment(CMO *cmop, F &&f) {
  for (CLASSIC_PAYRULE_ANCHOR *a = cmop->cmo_payrules; a; a = a->cpa_next)
    for (ALLOC_BLOCK *ab = a->cpa_ab_list; ab; ab = ab->ab_next)
      f(ab);
}

TRANCHE *tranche_of(CMO *cmop, int n) {
  if (n < 0 || n > cmop->cmo_ntranches)
    return cm_tranche_errdieno(cmop, n);
  return cmop->cmo_vtranches ? cmop->cmo_vtranches[n] : cmo_trancheno_p(cmop, n);
}

PAYBLOCK *block_of(CMO *cmop, int n) {
  if (PAYBLOCK *b = valid_block(cmop, n))
    return b;
  return cm_block_errdieno(cmop, n);
}

PAYBLOCK *share_block(CMO *cmop, BLOCKPCT *bp) { return bp->bpct_blkp ? bp->bpct_blkp : block_of(cmop, bp->bpct_blockno); }

// Steps of the statement kinds a later part of the library validates.
void later_kinds(CMO *cmop, ALLOC_BLOCK *abp) {
  if (abp->ab_when)
    cm_not_yet(cmop, "WHEN rules");
  if (abp->ab_calc)
    cm_not_yet(cmop, "CALCULATE rules");
  if (abp->ab_section_name)
    cm_not_yet(cmop, "named rule sections");
}

void resolve_names(CMO *cmop) {
  each_segment(cmop, [&](ALLOC_BLOCK *ab) {
    expand_pra_trname(cmop, ab->ab_when, PR_MAIN_WHEN);
    expand_pra_trname(cmop, ab->ab_from, PR_MAIN_FROM);
    expand_pra_trname(cmop, ab->ab_subject, PR_MAIN_SUBJECT);
    // Sees a written tranche name as one target, before it becomes blocks.
    if (ab->ab_pay_writedown)
      validate_pay_writedown_rules(cmop, ab);
    expand_pra_trname(cmop, ab->ab_pay, PR_MAIN_PAY);
  });
}

// Blocks under a class written down by the rules take no automatic writedown.
void mark_writedown_by_rules(CMO *cmop) {
  if (!cmop->cmo_deal_with_losses)
    return;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (!b->pb_trp || (b->pb_trp->t_pseudo_type != 0 && b->pb_trp->t_pseudo_type != 9) || b->pb_is_notional ||
        (b->pb_support_bitflag & 1))
      continue;
    for (CLASS *c = b->pb_classp; c; c = c->class_up)
      if (c->class_writedown_bal_type == 10 || c->class_writedown_bal_type == 33) {
        if (!b->pb_no_writedown) {
          b->pb_no_writedown = 1;
          cmop->cmo_have_t_no_writedown |= 2;
        }
        break;
      }
  }
}

void validate_segment(CMO *cmop, ALLOC_BLOCK *abp) {
  cmop->cmo_payrule_has_subbaccount = 0;
  later_kinds(cmop, abp);
  validate_from_rules(cmop, abp);
  if (abp->ab_subject)
    cm_not_yet(cmop, "SUBJECT TO rules");
  validate_pay_rules(cmop, abp);
  if (abp->ab_goto)
    cm_not_yet(cmop, "GOTO rules");
  rearrange_conc_rules(cmop, abp);
  alter_enforce_conc_rules(cmop, abp);
}

// A notional block may be written up again when what it is notional on may.
bool notional_may_resurrect(CMO *cmop, PAYBLOCK *b) {
  const int kind = b->pb_is_notional;
  if (kind != 1 && kind != 2 && kind != 3)
    return false;
  if (kind == 1)
    return true;
  auto marked = [&](int n) {
    if (kind == 3) {
      PAYBLOCK *u = block_of(cmop, n);
      return u && u->pb_may_resurrect_by_rpl;
    }
    TRANCHE *t = tranche_of(cmop, n);
    return t && cm_tranche_may_resurrect_by_rpl(cmop, t);
  };
  if (b->pb_notional_trblk >= 0)
    return marked(b->pb_notional_trblk);
  for (int *p = b->pb_notional_trblks; p && *p >= 0; p++)
    if (marked(*p))
      return true;
  return false;
}

void check_blocks(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (b->pb_orig_bal >= 0.0005 && !b->pb_is_referenced && b->pb_real && !b->pb_is_notional && !b->pb_classp &&
        !cmop->cmo_is_swap_deal)
      cm_fatalf(cmop, "Block declared, but its principal never paid by rules. %s", dbgname_from_blkp(cmop, b));
    if (cmop->cmo_deal_may_resurrect_by_rpl == 2 && !b->pb_may_resurrect_by_rpl && notional_may_resurrect(cmop, b))
      b->pb_may_resurrect_by_rpl = 1;
  }
}

void check_couponcap_shortfalls(CMO *cmop) {
  if (!cmop->cmo_deal_has_couponcap || !cm_checking(cmop, 20))
    return;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (b->pb_real && b->pb_couponcap_toptkn && b->pb_classp &&
        b->pb_classp->class_shortfalls_payback[SHORTFALL_COUPONCAP] != PAYBACK_FALSE && !b->pb_paid_couponcapshort)
      fail_here(cmop, 20, "%s has SHORTFALL_PAYBACK COUPONCAP but without payrule to pay it", dbgname_from_blkp(cmop, b));
}

void check_schedules(CMO *cmop) {
  for (SCHED_ANCHOR *sa = cmop->cmo_schedules; sa; sa = sa->sa_next) {
    if (!sa->sa_is_referenced && !cmop->cmo_poolscf_parent_cmop && cmop->cmo_pars_skip_collat != 1 &&
        cm_checking(cmop, 12)) {
      char name[300];
      cm_sprintf_sched_name(name, sa);
      fail_here(cmop, 12,
                "Schedule %s never referenced by any pay rule. If by formula, use DECLARE after !Schedule line ", name);
    }
    if (sa->sa_schedtype == 0 && sa->sa_sched_n_vals > 0 && sa->sa_sched_vals && sa->sa_sched_vals[0] >= 99.99 &&
        sa->sa_sched_vals[0] <= 100.01)
      sa->sa_schedtype = 9151;
  }
}

bool new_enough(CMO *cmop, long create_after) {
  if (cmop->cmo_xinfo.xi_cdi_ctrlno)
    return cmop->cmo_cdi_create_date > create_after;
  return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
}

void check_credit_blocks(CMO *cmop, CREDIT *cred, PAYBLOCK *b) {
  if (!b || !b->pb_paid_down_when_toptkn || !b->pb_classp)
    return;
  for (int k = 0; k < CRED_N_SHORTFALL_KINDS; k++) {
    if (cred->cred_covers_shortfalls[k] != 1)
      continue;
    const int *only = cred->cred_covers_shortfalls_for_v_item_nums[k];
    if (only && !int_in_list(b->pb_blockno, cred->cred_covers_shortfalls_for_n_items[k], only))
      continue;
    if (b->pb_classp->class_shortfalls_payback[k] == PAYBACK_FALSE)
      fail_here(cmop, 12,
                " For deal %.200s Credit enhancement %s on tranche \"%s\" with PAID_DOWN_WHEN  COVERS %s SHORTFALL with "
                "SHORTFALL_PAYBACK = FALSE  ",
                cmop->cmo_dealname, cm_longname(cred->cred_name), dbgname_from_blkp(cmop, b), shortfall_names[k]);
  }
}

void deal_wide_checks(CMO *cmop) {
  if (!cm_checking(cmop, 12))
    return;
  const bool keep = cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_keep_independent_groups;
  if (cmop->cmo_deal_has_independent_groups && !keep && !cmop->cmo_deal_has_start_group_rules &&
      new_enough(cmop, 20020624))
    fail_here(cmop, 12, "Deal %.200s with independent groups required START_GROUP_RULES:/END_GROUP_RULES: labels",
              cmop->cmo_dealname);
  if (cmop->cmo_symname_hash_table) {
    const int sym = orvelsys_hash_lookup("DEAL_TERMINATE_DATE", 19, cmop->cmo_symname_hash_table);
    if (sym >= 0 && sym < cmop->cmo_total_sym_size && cmop->cmo_symnames_used && cmop->cmo_symnames_used[sym] &&
        !cmop->cmo_xinfo.xi_deal_terminate_date)
      fail_here(cmop, 12, "For deal %.200s, DEAL_TERMINATE_DATE used but not set", cmop->cmo_dealname);
  }
  for (int i = 0; i < cmop->cmo_n_credits && cmop->cmo_credit_list && cmop->cmo_credit_list[i]; i++) {
    CREDIT *cred = cmop->cmo_credit_list[i];
    for (int j = 0; j < cred->cred_on_n_items && cred->cred_on_v_item_types && cred->cred_on_v_item_nums; j++) {
      const int n = cred->cred_on_v_item_nums[j];
      switch (cred->cred_on_v_item_types[j]) {
      case 2:  // BLOCK
        check_credit_blocks(cmop, cred, block_of(cmop, n));
        break;
      case 4:  // TRANCHE
        if (TRANCHE *t = tranche_of(cmop, n))
          for (BLOCKPCT *bp = t->t_binfop; bp; bp = bp->bpct_next)
            check_credit_blocks(cmop, cred, share_block(cmop, bp));
        break;
      default:
        break;
      }
    }
  }
}

}  // namespace

void cm_validate_rules(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    b->pb_is_referenced = 0;
  if (!cmop->cmo_payrules) {
    cmop->cmo_deal_has_feature |= 0x20;
    return;
  }
  cmop->cmo_deal_has_feature &= ~(uint64_t)0x20;
  resolve_names(cmop);
  mark_writedown_by_rules(cmop);
  each_segment(cmop, [&](ALLOC_BLOCK *ab) { validate_segment(cmop, ab); });
  if (STRVECT *v = cmop->cmo_prscript_defp_strv)
    for (int i = 0; i < v->strv_n; i++)
      if (v->strv_str[i])
        cm_not_yet(cmop, "payment-rule scripts");
  if (cmop->cmo_have_t_no_writedown & 2)
    cm_refresh_t_no_writedown(cmop);
  each_segment(cmop, [&](ALLOC_BLOCK *ab) { cm_build_default_from_rule(cmop, ab); });
  if (cmop->cmo_settings_wtr_enabled)
    cm_not_yet(cmop, "waterfall report");
  check_blocks(cmop);
  check_couponcap_shortfalls(cmop);
  check_schedules(cmop);
  deal_wide_checks(cmop);
  if (cmop->cmo_settings_treat_forb_recov_as_rpl && cmop->cmo_init_settings_treat_forbearance_as == 1)
    cmop->cmo_treat_forb_recov_as_rpl = 1;
  cm_maybe_setup_default_rpl_method(cmop, 0);
}
