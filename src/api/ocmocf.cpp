// The public cash-flow run: the call's refusals and run settings, the choice
// between a whole run and a converted one, the whole run (collateral of every
// pool, then the payment loop) and the close that leaves the tranche results
// in the interface record.
#include <cmath>
#include <cstring>

#include "api/ocmolib_int.h"
#include "deal/cmoclock.h"
#include "engine/cmoccf.h"
#include "payment/cmopayrun.h"

namespace {

// The settlement date that never asks for the taxable run.
constexpr long TAXABLE_OFF_DATE = 10291963;
// A forced day count that a whole run cannot use.
constexpr int OCMO_DAYCOUNT_VECTOR = 7;
// Pool subset groups with excluded collateral periods.
constexpr uint64_t FEATURE_SUBSETG_EXCLUDE_COLLATPER = 0x400000;
// Aggregate default types, and the aggregate delinquency type.
constexpr bool aggregate_loss_type(int t) { return t == 16 || t == 21 || t == 23; }
constexpr int DELINQ_TYPE_AGG = 1;
// Bits of cmo_aggunion_ok.
constexpr int AGGUNION_SPEED = 1, AGGUNION_DEFAULT = 2, AGGUNION_DELINQ = 4;

struct CfArgs {
  long settle_date;
  int speed_type;
  int n_speeds;
  double *speed_vect;
  OCMO_SPEED_FCN speed_fcn;
  OCMO_INDEX_FCN index_fcn;
  int storage;
};

CMO *matriarch_of(CMO *cmop) {
  return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
}

// Each deal of the chain from the top deal, each followed by its partitions.
template <class F> void for_each_family_deal(CMO *top, F &&visit) {
  for (CMO *d = top; d; d = d->cmo_next_cmop) {
    visit(d);
    for (CMOTH_POOLSCF *p = d->cmo_poolscf_list; p; p = p->cmoth_poolscf_next)
      if (p->cmoth_poolscf_cmop)
        visit(p->cmoth_poolscf_cmop);
  }
}

// The assumptions the run reads for this deal.
CFASSUM *run_cfassum(CMO *cmop) {
  CMO *top = matriarch_of(cmop);
  if (cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active)
    if (CFASSUM *c = cm_thread_get_cfassump(cmop))
      return c;
  if (top->cmo_dealtree_has_cmodda_info)
    return top->cmo_ocmo_cfassump && top->cmo_ocmo_cfassump_cmop == cmop ? top->cmo_ocmo_cfassump
                                                                         : cm_update_cmo_ocmo_cfassump(cmop);
  return &top->cmo_assoc_ocmop->ocmo_cfassum;
}

// Every tranche, or the storage tranche alone.
void refresh_tranches(OCMO *ocmop, CMO *cmop, int storage) {
  ocmop->ocmo_n_tranches = cmo_intranches(ocmop);
  cmo_intranches2(ocmop);
  cmo_intranches3(ocmop);
  if (storage >= 0) {
    ocmoy_refresh_tranche(ocmop, cmop, storage);
    return;
  }
  for (int t = 0; t <= ocmop->ocmo_n_tranches; t++)
    ocmoy_refresh_tranche(ocmop, cmop, t);
}

// Whether a tranche needs index forecasts that the parsed part of a partly
// loaded deal does not give it.
bool tranche_outside_parsed_part(CMO *cmop, TRANCHE *) {
  if (cmop->cmo_dealpart_status == 1 || cmop->cmo_dealpart_status == 3)
    cm_not_yet(cmop, "index forecasts of a partly loaded deal");
  return false;
}

// A run that never looks at an index leaves the caller's index function out.
OCMO_INDEX_FCN run_index_fcn(OCMO *ocmop, CMO *cmop, int storage, OCMO_INDEX_FCN index_fcn) {
  if (cmop->cmo_deal_with_losses)
    return index_fcn;
  if (storage < 0) {
    if (cmop->cmo_dealpart_status == 2 || storage != OCMOCFS_MEMSTORE)
      return index_fcn;
    for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
      if (tranche_outside_parsed_part(cmop, t) && t->t_n_index_deps > 0)
        return index_fcn;
    return nullptr;
  }
  TRANCHE *trp = cmop->cmo_vtranches && storage <= cmop->cmo_ntranches ? cmop->cmo_vtranches[storage]
                                                                       : cmo_trancheno_p(cmop, storage);
  if ((trp && trp->t_n_index_deps > 0) ||
      (ocmop->ocmo_tranche_pseudo_types && ocmop->ocmo_tranche_pseudo_types[storage] == 4))
    return index_fcn;
  return nullptr;
}

// The pool record takes the run's speeds: a record that owns its vectors
// keeps a bounded copy, any other points at the assumptions' vector.
void pool_record_speeds(CMO *cmop, MB *mbp, const CFASSUM *cfa) {
  if (!mbp)
    return;
  mbp->mb_npreprates = cfa->cfa_n_speeds;
  if (!mbp->mb_made_by_cpymalloc_mbp) {
    mbp->mb_vpreprates = cfa->cfa_vspeeds;
    return;
  }
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (!cfa->cfa_vspeeds) {
    if (mbp->mb_vpreprates)
      orvelsys_free(mbp->mb_vpreprates, 0, sysp, nullptr);
    mbp->mb_vpreprates = nullptr;
    return;
  }
  const int cells = cmop->cmo_max_cf_vectsize + CMO_VECT_PAD;
  if (!mbp->mb_vpreprates)
    mbp->mb_vpreprates = orvelsys_alloc_n<double>(cells, sysp);
  const int n = std::min(cfa->cfa_n_speeds + 1, cells);
  if (n > 0)
    memcpy(mbp->mb_vpreprates, cfa->cfa_vspeeds, (size_t)n * sizeof(double));
}

bool no_balloon_extension(const BALLOON_EXTENSION *b, bool matured_too) {
  return !b || (b->balloonext_nmonths < 1 && (!matured_too || b->balloonext_matured_nmonths < 1));
}

/* ---------------------------------------------------------------- */
/* Mode decision                                                      */
/* ---------------------------------------------------------------- */

// Whether the run must go period by period; records the aggregate needs.
bool converted_mode_forced(OCMO *ocmop, CMO *cmop) {
  if (cmop->cmo_deal_must_conv2pmt)
    ocmop->ocmo_cashflows_force_conv2pmt = 1;
  cmop->cmo_aggunion_ok = 0;
  bool force = ocmop->ocmo_cashflows_force_conv2pmt != 0;
  const CFASSUM *cfa = run_cfassum(cmop);
  CMO *top = matriarch_of(cmop);
  const bool child = cmop->cmo_where_is_mommy != nullptr;
  if (aggregate_loss_type(cfa->cfa_loss_type) || (child && aggregate_loss_type(top->cmo_save_deal_cfa_loss_type))) {
    force = true;
    cmop->cmo_aggunion_ok |= AGGUNION_DEFAULT;
  }
  if (cfa->cfa_speed_type == OCMOSPDT_VORIGAGGSMM || (child && top->cmo_save_deal_cfa_speed_type == OCMOSPDT_VORIGAGGSMM)) {
    force = true;
    cmop->cmo_aggunion_ok |= AGGUNION_SPEED;
  } else if (cfa->cfa_speed_type == 17) {
    // A curve vector runs each group on its own curve.
    for (int g = 0; g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp; g++) {
      const CMO__GROUP *gp = cmop->cmo_vgroupp[g];
      if (gp && gp->group_ppc_info && gp->group_ppc_info->ppc_speed_type == OCMOSPDT_VORIGAGGSMM) {
        force = true;
        cmop->cmo_aggunion_ok |= AGGUNION_SPEED;
        break;
      }
    }
  }
  if (cfa->cfa_delinq_type == DELINQ_TYPE_AGG || (child && top->cmo_save_deal_cfa_delinq_type == DELINQ_TYPE_AGG)) {
    force = true;
    cmop->cmo_aggunion_ok |= AGGUNION_DELINQ;
  }
  if (cmop->cmo_use_class_pvcf)
    force = true;
  if (force)
    ocmop->ocmo_cashflows_force_conv2pmt = 1;
  return force;
}

// Whether a deal of the tree reads an update file older than its parent's.
bool has_child_with_earlier_cdu(CMO *top) {
  for (CMO *d = top->cmo_next_cmop; d; d = d->cmo_next_cmop)
    if (d->cmo_deal_with_cdu_earlier_than_parent)
      return true;
  return false;
}

// Months by which the scenario's vectors are shifted for this run.
void set_assum_vect_offset(CMO *cmop) {
  int offset = 0;
  const long apply = cmop->cmo_ovrdasset_cfa_apply_1st_speed_forecast_to_date;
  if (apply && !cmop->cmo_coll_cashflows_forced) {
    offset = modiff_yyyymmdd(cmop->cmo_first_speed_forecast_date, apply);
    if (offset < 0) {
      CMO *top = matriarch_of(cmop);
      if (!cmop->cmo_where_is_mommy || !has_child_with_earlier_cdu(top)) {
        if (cm_checking(cmop, 1))
          cm_checkf(cmop, 1,
                    "\n Internal error: For deal %.200s apply_1st_speed_forecast_to_date %ld could not be later than "
                    "ocmo_1st_speed_forecast %ld ",
                    cmop->cmo_dealname ? cmop->cmo_dealname : "", apply, cmop->cmo_first_speed_forecast_date);
      } else if (cmop->cmo_deal_is_prepricing_reremic) {
        offset = 0;
      }
    }
  }
  cmop->cmo_assum_vect_offset = offset;
  if (cmop->cmo_pool_mbp)
    cmop->cmo_pool_mbp->mb_assum_vect_offset = offset;
}

void clear_assum_vect_offset(CMO *cmop) {
  cmop->cmo_assum_vect_offset = 0;
  if (cmop->cmo_pool_mbp)
    cmop->cmo_pool_mbp->mb_assum_vect_offset = 0;
}

/* ---------------------------------------------------------------- */
/* Whole run                                                          */
/* ---------------------------------------------------------------- */

void whole_run(OCMO *ocmop, CMO *cmop, CfArgs &a) {
  const bool topmost = !cmop->cmo_where_is_mommy;
  CMO *top = matriarch_of(cmop);
  const bool forced_flows = cmop->cmo_coll_cashflows_forced != 0;
  if (topmost && cmop->cmo_with_historical_collat) {
    // The call's date is the number of historical periods.
    cmop->cmo_ncoups = (int)a.settle_date;
    cmop->cmo_lastper = cmop->cmo_ncoups;
    a.settle_date = 0;
  }
  cm_payinit(cmop, 0);
  if (ocmop->ocmo_cashflows_force_daycount_method == OCMO_DAYCOUNT_VECTOR)
    cm_fatalf(cmop, "%s",
              "OCMO_CASHFLOWS:  Can't run with forced daycount method as OCMO_DAYCOUNT_VECTOR. Reset "
              "ocmo_cashflows_force_daycount_method");
  if (ocmop->ocmo_pmt_to_pmt_mode)
    cm_fatalf(cmop, "%s", "OCMO_CASHFLOWS:  Can't be called by Pmt_to_pmt mode. Call OCMO_PAY_1PERIOD instead.");
  if (cmop->cmo_coll_1calcflow_fcn)
    cm_not_yet(cmop, "payment-to-payment mode");
  if (cmop->cmo_coll_paydate_to_determdate_cache)
    memset(cmop->cmo_coll_paydate_to_determdate_cache, 0,
           (size_t)(cmop->cmo_max_cf_vectsize + CMO_VECT_PAD) * sizeof(long));
  cmop->cmo_opinfo_govern_loancf_fcn = ocmop->ocmo_opinfo_govern_loancf_fcn;
  cmop->cmo_loan_progress_fcn = ocmop->ocmo_loan_progress_fcn;
  if (cmop->cmo_is_mbspool == 1) {
    cmoy_setup_poolmbs_deal(ocmop, cmop);
    ocmop->ocmo_remterm = cmo_setup_collat_cf(cmop, 1);
    refresh_tranches(ocmop, cmop, -1);
  }
  if (!forced_flows) {
    // Pool work records of an earlier run start afresh.
    for (CMO *d = topmost ? top : cmop; d; d = topmost ? d->cmo_next_cmop : nullptr) {
      if (!d->cmo_did_allocate_pi_workp)
        continue;
      for (POOL_INFO *p = d->cmo_mpip; p; p = p->pi_next)
        cmombwork_free(d, &p->pi_workp);
      d->cmo_did_allocate_pi_workp = 0;
    }
  }
  if (topmost)
    for_each_family_deal(top, [](CMO *d) {
      cmo_misc_mbp_free(d);
      d->cmo_part_backing_parent_paid_down_per = 0;
    });
  OCMO_INDEX_FCN index_fcn = run_index_fcn(ocmop, cmop, a.storage, a.index_fcn);
  ocmop->ocmo_cashflow_storagetype = a.storage;
  ocmop->ocmo_step = 2;
  CMO_ISPEED_FCN ispeed = a.speed_fcn ? cmo_ipool_speed_fcn : nullptr;
  CFASSUM *cfa = run_cfassum(cmop);
  if (!forced_flows) {
    cmo_ispeeds(cmop, a.speed_type, a.n_speeds, a.speed_vect, ispeed);
    pool_record_speeds(cmop, cmop->cmo_pool_mbp, cfa);
    if (cmop->cmo_deal_may_have_prepaypenalty)
      cmoy_set_misc_scenario_info_for_poolcf_prepaypenalty(cmop, nullptr, nullptr, cfa);
    const bool plain = !cmop->cmo_deal_with_losses && !cmop->cmo_child_deal_with_losses &&
                       no_balloon_extension(cmop->cmo_cur_balloon_extension, false) &&
                       no_balloon_extension(&cfa->cfa_vballoon_extensions[0], true) &&
                       cfa->cfa_reremic_cfs_special == 0 && cfa->cfa_draw_n_rates < 1;
    if (!plain)
      cmoy_set_misc_scenario_info_for_poolcf(cmop, nullptr, nullptr, cfa);
  }
  if (topmost) {
    OCMO *o = ocmop;
    const int changed = cmo_iset_cf_stuff(
        cmop, 1, o->ocmo_do_optredeems, o->ocmo_optredeem_fcn, o->ocmo_ignore_index_capflrs, o->ocmo_ignore_capflrs,
        o->ocmo_ignore_credits, o->ocmo_ignore_credsupp_fully_insured, o->ocmo_credsupp_exclude_defeased,
        o->ocmo_credsupp_use_group_directed, o->ocmo_cfassum.cfa_prepay_method,
        o->ocmo_cashflows_force_daycount_method, o->ocmo_cashflows_force_businessday_method,
        o->ocmo_disallow_cleanup, o->ocmo_override_pool_cf_fcn, o->ocmo_replace_buy_collat_fcn,
        o->ocmo_buy_collat_max_remterm, o->ocmo_buy_collat_end_date, o->ocmo_n_cashflow_reinv_rates,
        o->ocmo_vcashflow_reinv_rates, o->ocmo_cfassum.cfa_use_hist_delinq, o->ocmo_cfassum.cfa_n_delinq_rates,
        o->ocmo_cfassum.cfa_vdelinq_rates, o->ocmo_prefund_loan_prep, o->ocmo_prefund_loan_def,
        o->ocmo_prefund_loan_payint, o->ocmo_balloonext_nmonths_max, o->ocmo_cfassum.cfa_include_prepaypenalty,
        o->ocmo_do_optsink, o->ocmo_info_1period_fcn, o->ocmo_info_1period_flag);
    if (changed)
      refresh_tranches(ocmop, cmop, ocmop->ocmo_cashflow_storagetype);
  }
  ocmop->ocmo_remterm = cmo_setup_collat_cf(cmop, 1);
  if (!topmost)
    cm_not_yet(cmop, "cash flows of a child deal");
  cm_ocmoio_set(ocmop, a.storage);
  cm_init_cmoio(cmop, 0, &ocmop->ocmo_mem_i_mult);
  if (ocmop->ocmo_pool_cf_fcn)
    cm_set_loancf_vects_mbp(ocmop, cmop, cmop->cmo_pool_mbp, cmop->cmo_cmoenvp);
  cmop->cmo_use_index_fcast_explicit_dates = 0;
  ocmo_setup_index_vects(ocmop, index_fcn);
  if (!cmop->cmo_poolscf_parent_cmop && top->cmo_loan_progress_fcn) {
    int stop = 0;
    cm_user_callbk(cmop, [&] { stop = top->cmo_loan_progress_fcn(ocmop, nullptr, 5, 0, 1, 0, 0, 0); });
    // The caller asked to stop: no error.
    if (stop)
      CMO_LONGJMP(cmop, CMO_JUMP_QUIET);
  }
  ocmop->ocmo_step = 3;
  if (cmop->cmo_deal_has_feature & FEATURE_SUBSETG_EXCLUDE_COLLATPER)
    cm_not_yet(cmop, "subset groups with excluded collateral periods");
  if (a.storage != OCMOCFS_ONLYTRANCHES) {
    const int n = cmo_collat_cf(cmop, ispeed, 1);
    if (n > ocmop->ocmo_remterm)
      ocmop->ocmo_remterm = n;
  }
  ocmo_memstore_ith_scenario(ocmop, 0);
  cm_payloop(cmop, 1);
  cm_maybe_recalc_entitleper(cmop);
  cm_payfini(cmop);
}

// What a run leaves in the interface record, before its trap closes.
void close_run(OCMO *ocmop, CMO *cmop, const CfArgs &a, void *saved_ppmdlp, int saved_force_conv2pmt) {
  if (!cmop->cmo_where_is_mommy)
    ocmop->ocmo_cfassum.cfa_ppmdlp = saved_ppmdlp;
  clear_assum_vect_offset(cmop);
  OCMO *o = ocmop;
  cmo_icf_tranches(cmop, a.storage, 0, 0, o->ocmo_tranche_princ_lockouts, o->ocmo_tranche_princ_remterms,
                   o->ocmo_tranche_int_remterms, o->ocmo_tranche_remterms, o->ocmo_tranche_issue_princ_remterms,
                   o->ocmo_tranche_issue_int_remterms, o->ocmo_tranche_curbals, o->ocmo_tranche_accruedints,
                   &o->ocmo_accruedint_surplus, nullptr, &o->ocmo_optredeem_1st_date, &o->ocmo_optredeem_did_date);
  if (cmop->cmo_deal_has_intpay_when || cmop->cmo_deal_has_var_freq)
    refresh_tranches(ocmop, cmop, a.storage);
  ocmop->ocmot_cashflows_forward = 0;
  ocmop->ocmo_cashflows_force_conv2pmt = saved_force_conv2pmt;
  cm_close_all_debug_files(cmop);
}

/* ---------------------------------------------------------------- */
/* Entry and set-up                                                   */
/* ---------------------------------------------------------------- */

using OutsrcCashflows = int (*)(OCMO *ocmop, int speed_type, int n_speeds, double *speed_vect,
                                OCMO_SPEED_FCN speed_fcn, OCMO_INDEX_FCN index_fcn, int cashflow_storagetype);

// The callbacks that the caller's call-start hook leaves for the run.
void call_start_hook(OCMO *ocmop, CfArgs &a) {
  CFASSUM *cfa = &ocmop->ocmo_cfassum;
  const OCMO_SPEED_FCN saved_speed = cfa->cfa_speed_fcn;
  const OCMO_INDEX_FCN saved_index = cfa->cfa_index_fcn;
  cfa->cfa_speed_fcn = ocmo_cashflows_dummy_prepay_fcn;
  cfa->cfa_index_fcn = ocmo_cashflows_dummy_index_fcn;
  struct Restore {
    CFASSUM *cfa;
    OCMO_SPEED_FCN speed;
    OCMO_INDEX_FCN index;
    ~Restore() {
      if (cfa->cfa_speed_fcn == ocmo_cashflows_dummy_prepay_fcn)
        cfa->cfa_speed_fcn = speed;
      if (cfa->cfa_index_fcn == ocmo_cashflows_dummy_index_fcn)
        cfa->cfa_index_fcn = index;
    }
  } restore{cfa, saved_speed, saved_index};
  ocmo_invoke_call_start(nullptr, ocmop, OCMO_FCNID_OCMO_CASHFLOWS);
  a.speed_fcn = cfa->cfa_speed_fcn == ocmo_cashflows_dummy_prepay_fcn ? saved_speed : cfa->cfa_speed_fcn;
  a.index_fcn = cfa->cfa_index_fcn == ocmo_cashflows_dummy_index_fcn ? saved_index : cfa->cfa_index_fcn;
}

void select_run_scenario(CMO *cmop) {
  CMO *top = matriarch_of(cmop);
  const int top_ith = top->cmo_assoc_ocmop ? top->cmo_assoc_ocmop->ocmo_ith_scenario : 0;
  const int n = cmop->cmo_allow_scen_cf_access ? top_ith : 0;
  cmoy_ith_scenario(cmop, n, nullptr);
  if (cmop->cmo_where_is_mommy)
    return;
  for_each_family_deal(top, [&](CMO *d) {
    if (d != cmop && d->cmo_allow_scen_cf_access)
      cmoy_ith_scenario(d, n, nullptr);
  });
}

// The speeds the run reads: a count, a vector behind it and numbers in it.
void refuse_bad_speeds(CMO *cmop, const CfArgs &a) {
  if (a.n_speeds < 0)
    cm_fatalf(cmop, "OCMO_CASHFLOWS: n_speeds (%d) must not be negative", a.n_speeds);
  if (a.n_speeds > 0 && !a.speed_vect)
    cm_fatalf(cmop, "OCMO_CASHFLOWS: speed_vect is NULL with n_speeds = %d", a.n_speeds);
  for (int i = 1; i <= a.n_speeds; i++)
    if (!std::isfinite(a.speed_vect[i]))
      cm_fatalf(cmop, "OCMO_CASHFLOWS: speed_vect[%d] (%f) is not a finite number", i, a.speed_vect[i]);
}

void cashflows(OCMO *ocmop, CMO *cmop, CfArgs &a) {
  if (ocmop->ocmo_use_outsrc) {
    // The table holds the slot in its generic form.
    auto fcn = reinterpret_cast<OutsrcCashflows>(reinterpret_cast<void (*)()>(
        ocmoy_outsrc_slot(ocmop, &OUTSRC_FCNS::outsrc_ocmo_cashflows, "ocmo_cashflows")));
    fcn(ocmop, a.speed_type, a.n_speeds, a.speed_vect, a.speed_fcn, a.index_fcn, a.storage);
    return;
  }
  const char *name = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  if (cmop->cmo_applied_pars_topdeal_only && !cmop->cmo_coll_cashflows_forced)
    cm_fatalf(cmop, "OCMO_CASHFLOWS: Not allowed for re-remic deal %.200s with ocmomisc_pars_topdeal_only=%d ", name,
              (int)cmop->cmo_pars_topdeal_only);
  if (cmop->cmo_deal_parsed_recursive == 1)
    cm_fatalf(cmop, "%s", "OCMO_CASHFLOWS: can't run CF because of recursive reference");
  const bool topmost = !cmop->cmo_where_is_mommy;
  if (topmost && cmop->cmo_alterusep && cmop->cmo_alterusep->altu_call_start_fcn)
    call_start_hook(ocmop, a);

  // The caller's model and forced conversion are theirs again however the
  // call ends.
  KeepValue keep_ppmdlp(ocmop->ocmo_cfassum.cfa_ppmdlp);
  if (topmost) {
    if (!cmop->cmo_save_cfassum_no_activityp)
      cmop->cmo_save_cfassum_no_activityp = orvelsys_alloc_n<SAVE_CFASSUM_NO_ACTIVITY>(1, &cmop->cmo_orvelsys);
    cmo_reset_assum_no_activity(cmop, nullptr, 1, cmop->cmo_save_cfassum_no_activityp, nullptr);
  }
  cmop->cmo_run_asset_cf_till_end_mode = 0;
  if (cmop->cmo_poolscf_list)
    cm_not_yet(cmop, "pool partitions");
  cmoy_validate_cashflows_parameters(cmop, a.storage, "OCMO_CASHFLOWS:");
  if (a.storage > 0) {
    TRANCHE *trp = a.storage <= cmop->cmo_ntranches
                       ? (cmop->cmo_vtranches ? cmop->cmo_vtranches[a.storage] : cmo_trancheno_p(cmop, a.storage))
                       : nullptr;
    if (!trp)
      trp = cm_tranche_errdieno(cmop, a.storage);
    // Tranche-info data is kept with every tranche's results.
    if (trp && trp->t_tinfop)
      a.storage = OCMOCFS_MEMSTORE;
  }
  KeepValue keep_force_conv2pmt(ocmop->ocmo_cashflows_force_conv2pmt);
  if (cmop->cmo_alterusep && cmop->cmo_alterusep->altu_run_taxable_cf && topmost &&
      a.settle_date != TAXABLE_OFF_DATE)
    cm_not_yet(cmop, "taxable cash flows");
  if (ocmop->ocmo_up_ocmop && !cmop->cmo_running_within_override_asset_cf_fcn)
    cm_fatalf(cmop, "%s", "OCMO_CASHFLOWS: attempt to use \"rump\" ocmo;  may only use topmost deal ocmo.");
  if (a.n_speeds > cmop->cmo_max_cf_vectsize)
    a.n_speeds = cmop->cmo_max_cf_vectsize;
  refuse_bad_speeds(cmop, a);
  cmop->cmo_preptype = 0;
  select_run_scenario(cmop);
  if (topmost)
    valid_speed_type(cmop, a.speed_type, "OCMO_CASHFLOWS:");
  CFASSUM *cfa = &ocmop->ocmo_cfassum;
  cfa->cfa_speed_type = a.speed_type;
  cfa->cfa_n_speeds = a.n_speeds;
  cfa->cfa_vspeeds = a.speed_vect;
  cfa->cfa_index_fcn = a.index_fcn;
  cfa->cfa_speed_fcn = a.speed_fcn;
  if (cmop->cmo_isr_fn && !cmop->cmo_cmoisrp && topmost)
    cm_not_yet(cmop, "call recording");
  CMO *top = matriarch_of(cmop);
  if (topmost) {
    cm_cfassum_free(cmop, &cmop->cmo_save_cfassump);
    cmo_update_cfassum_ptrs(cmop, 0);
    if (top->cmo_dealtree_has_cmodda_info)
      cm_update_cmo_ocmo_cfassump(cmop);
    // No daily-rate forecast state exists to rewind: averaged overnight-rate
    // forecasts are refused where they are set.
  }
  if (top->cmo_dealtree_has_cmodda_info && !a.speed_fcn) {
    // The per-pool step then runs for every pool.
    a.speed_fcn = ocmo_dummy_speed_fcn;
    cfa->cfa_speed_fcn = ocmo_dummy_speed_fcn;
  }
  if (topmost && cmop->cmo_thread_ctrlp) {
    cm_setup_pay_tranches_where(cmop, a.storage);
    cm_not_yet(cmop, "threaded cash-flow runs");
  }

  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    const bool converted = converted_mode_forced(ocmop, cmop) && !cmop->cmo_coll_cashflows_forced;
    set_assum_vect_offset(cmop);
    if (converted)
      cm_not_yet(cmop, "converted period-by-period runs");
    whole_run(ocmop, cmop, a);
    close_run(ocmop, cmop, a, keep_ppmdlp.saved, keep_force_conv2pmt.saved);
  });
  if (code) {
    clear_assum_vect_offset(cmop);
    cmop->cmo_disallow_traverse_dealtree = 0;
    CMO_LONGJMP(cmop, code);
  }
  cmop->cmo_disallow_traverse_dealtree = 0;
  for_each_family_deal(top, [](CMO *d) {
    d->cmo_cur_balloon_extension = &global_dummy_balloon_extension;
    d->cmo_vballoon_extensions = &global_dummy_balloon_extension;
  });
  cm_complete_cfrun(cmop);
  ocmop->ocmo_step = 4;
}

}  // namespace

extern "C" void ocmo_cashflows(OCMO *ocmop, long settle_date, int speed_type, int n_speeds, double *speed_vect,
                               OCMO_SPEED_FCN speed_fcn, OCMO_INDEX_FCN index_fcn, int cashflow_storagetype,
                               char * /*dummy_ptr*/) {
  CfArgs a{settle_date, speed_type, n_speeds, speed_vect, speed_fcn, index_fcn, cashflow_storagetype};
  ocmoy_frame_void(ocmop, "OCMO_CASHFLOWS", [&](CMO *cmop) { cashflows(ocmop, cmop, a); });
}
