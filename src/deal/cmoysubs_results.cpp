// A loaded deal seen through its interface record: deal-level fields,
// per-tranche entries, rating agencies and the parse-error information a
// failed load leaves for the caller.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "deal/cmoutil.h"

// The interface's group records are the leading fields of the deal's own.
#define SAME_GROUP_FIELD(pub, own) static_assert(offsetof(COLLAT_GROUP, pub) == offsetof(CMO__GROUP, own))
SAME_GROUP_FIELD(grp_groupno, group_groupno);
SAME_GROUP_FIELD(grp_is_pseudo, group_is_pseudo);
SAME_GROUP_FIELD(grp_pricing_units, group_pricing_units);
SAME_GROUP_FIELD(grp_pricing_nspeed, group_pricing_nspeed);
SAME_GROUP_FIELD(grp_pricing_vspeed, group_pricing_vspeed);
SAME_GROUP_FIELD(grp_mastserv_rate, group_mastserv_rate);
SAME_GROUP_FIELD(grp_trustee_rate, group_trustee_rate);
SAME_GROUP_FIELD(grp_cdu_loanstat_list, group_cdu_loanstat_list);
SAME_GROUP_FIELD(grp_pass_thru_rate, group_pass_thru_rate);
SAME_GROUP_FIELD(grp_v_xrsp, group_v_xrsp);
SAME_GROUP_FIELD(grp_psa, group_psa);
SAME_GROUP_FIELD(grp_callable_by_investor, group_callable_by_investor);
SAME_GROUP_FIELD(grp_origbal, group_origbal);
SAME_GROUP_FIELD(grp_collat_wavg, group_collat_wavg);
#undef SAME_GROUP_FIELD
static_assert(OCMO_GRP_N_LOANSTAT_MONTHS == GROUP_N_LOANSTAT_MONTHS);

static const double NOT_REPORTED = 8888888.0;

static double origbal_or_io(const TRANCHE *trp, double s, double u) {
  if (s > 0.01)
    return s;
  if (trp->t_is_io && u > 0.01)
    return u;
  return 0;
}

// Deal entities are not read yet: no deal has an issuer or dealer.
static const char *deal_entity_current_value(CMO *, int /*groupno*/, int /*entity_type*/, long /*cutoff*/) {
  return nullptr;
}

// The tranche of a number and the block that stands for it: its first
// share's, or block 1 without shares.
static TRANCHE *tranche_and_block(CMO *cmop, int trno, PAYBLOCK **loc_blkp) {
  *loc_blkp = nullptr;
  TRANCHE *trp = cm_trancheno_to_trp(cmop, trno);
  if (trp)
    *loc_blkp = trp->t_binfop ? cm_blockpct_blkp(cmop, trp->t_binfop) : cm_blockno_to_blkp(cmop, 1);
  return *loc_blkp ? trp : nullptr;
}

static int yymm_of(long yyyymmdd) {
  return (int)(yyyymmdd / 100 % 10000);
}

/* ---- deal-level fields ---- */

int cmo_intranches(OCMO *ocmop) {
  CMO *cmop = ocmop->ocmo_cmop;
  ocmop->ocmo_deal_mode = cmop->cmo_mode;
  ocmop->ocmo_deal_category = cmop->cmo_deal_category;
  ocmop->ocmo_not_at_trading_accuracy = cmop->cmo_not_at_trading_accuracy == 1 ? 1 : 0;
  ocmop->ocmo_pricing_speed = cmop->cmo_pricing_speed;
  ocmop->ocmo_pricing_units = cmop->cmo_pricing_units;
  ocmop->ocmo_settle_type = cmop->cmo_settltype == 3 ? 0 : cmop->cmo_settltype;
  ocmop->ocmo_settle_date = cmop->cmo_real_bond_settle_date;
  ocmop->ocmo_deal_origbal = cmop->cmo_deal_origbal_asof_latest_cdu;
  ocmop->ocmo_deal_curbal = cmop->cmo_deal_startbal;
  ocmop->ocmo_cdu_warn = cmop->cmo_cdu_warncode;
  ocmop->ocmo_collat_list = cmop->cmo_mpip;
  ocmop->ocmo_collat_wavg = cmop->cmo_wavg_mpip;
  ocmop->ocmo_clusterp = cmop->cmo_clusterp;
  const int payrulemos = cm_get_deal_clock_info(cmop, cmop->cmo_startper, 0)->dci_payrulemos;
  ocmop->ocmo_payrulefreq = payrulemos > 0 ? 12 / payrulemos : 0;
  ocmop->ocmo_have_residual = cmop->cmo_r_is_residual == 1 ? 1 : 0;
  ocmop->ocmo_mkt_factors_date = cmop->cmo_mkt_factors_date;
  ocmop->ocmo_tranche_fdate = std::min(cmop->cmo_start_gc_fdate, cmop->cmo_gc_fdate);
  ocmop->ocmo_collat_freq = 12;
  ocmop->ocmo_deal_nblocks = cmop->cmo_nblocks;
  ocmop->ocmo_gnma_tape = cmop->cmo_gnma_tape;
  const CMO__GROUP *group0 = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[0] : nullptr;
  ocmop->ocmo_prephist_method = group0 && group0->group_psa ? 1 : 0;
  ocmop->ocmo_collat_fdate = cmop->cmo_start_gc_fdate;
  ocmop->ocmo_next_eventdate = std::max(cmop->cmo_next_payevent, cmop->cmo_deal_clock_info.dci_bond_first_paydate);
  ocmop->ocmo_next_event_is_hist = cmop->cmo_next_payevent_is_hist;
  ocmop->ocmo_deal_settle_date = cmop->cmo_deal_settle_date;
  ocmop->ocmo_in_coupon_blackout = cmop->cmo_in_coupon_blackout;
  ocmop->ocmo_index_reset_status = cmop->cmo_deal_or_child_have_idx_info ? 2 : cmop->cmo_index_reset_status;
  ocmop->ocmo_cdu_yymm = yymm_of(cmop->cmo_base_cdu_date);
  ocmop->ocmo_latest_cdu_yymm = yymm_of(cmop->cmo_latest_cdu_date);
  ocmop->ocmo_nmonths_hist = cmop->cmo_nmonths_hist;
  const int known = std::max(cmop->cmo_nmonth_known_cf, 0);
  const int with_addl = known + cmop->cmo_nmonth_addl_known_cf;
  ocmop->ocmo_avail_known_cf_nmon =
      std::max(known, cmop->cmo_allow_addl_known_cf_from_deal_issue ? with_addl : with_addl - 1);
  ocmop->ocmo_1st_speed_forecast = cmop->cmo_first_speed_forecast_date;
  ocmop->ocmo_1st_index_forecast = cmop->cmo_first_index_forecast_date;
  // A deal paying on the first reports the month before the forecast date.
  auto forecast_yymm = [&](long date) {
    if (cmop->cmo_deal_paydd == 1 && date > 0)
      date = ocmo_YyyyMmDd_addmo(date, -1, 0);
    return yymm_of(date);
  };
  ocmop->ocmo_1st_speed_forecast_yymm = forecast_yymm(cmop->cmo_first_speed_forecast_date);
  ocmop->ocmo_1st_index_forecast_yymm = forecast_yymm(cmop->cmo_first_index_forecast_date);
  ocmop->ocmo_collars_asof_yymm = cmop->cmo_collars_asof_yymm;
  ocmop->ocmo_pricing_0PSA_bv = cmop->cmo_mode == 0 && cmop->cmo_collat_will_use_bv_0PSA ? 1 : 0;
  ocmop->ocmo_cdu_variance = cmop->cmo_cdu_variance;
  ocmop->ocmo_cdu_auto = cmop->cmo_cdu_auto;
  cmop->cmo_vexpenses = ocmop->ocmo_vexpenses;
  if (cmop->cmo_vexpenses)
    cmop->cmo_vexpenses[0] = cmop->cmo_cdu_init_expenses;
  ocmop->ocmo_surplus_trancheno =
      cmop->cmo_surplus_trancheno == 0 && cmop->cmo_r_is_residual != 1 ? -1 : cmop->cmo_surplus_trancheno;
  ocmop->ocmo_accruedint_surplus = cmop->cmo_py_accrued_int_surplus;
  ocmop->ocmo_pay_dd = cmop->cmo_deal_paydd;
  if (cmop->cmo_where_is_mommy) {
    ocmop->ocmo_collat_need_explode = cmop->cmo_collat_need_explode;
    ocmop->ocmo_collat_did_explode = cmop->cmo_collat_did_explode;
  } else {
    ocmop->ocmo_collat_need_explode = cmop->cmo_matriarch_collat_need_explode;
    ocmop->ocmo_collat_did_explode = cmop->cmo_matriarch_collat_did_explode;
  }
  ocmop->ocmo_did_propagate_pass_thru = cmop->cmo_did_propagate_pass_thru;
  ocmop->ocmo_deal_issuer = (char *)deal_entity_current_value(cmop, 0, 13, 99999999);
  ocmop->ocmo_deal_dealer = (char *)deal_entity_current_value(cmop, 0, 12, 99999999);
  ocmop->ocmo_cdi_revised_date = cmop->cmo_cdi_revised_date;
  ocmop->ocmo_collat_cluster_mode = cmop->cmo_collat_did_cluster_mode;
  return cmop->cmo_ntranches;
}

void cmo_intranches2(OCMO *ocmop) {
  CMO *cmop = ocmop->ocmo_cmop;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  ocmop->ocmo_first_eventdate = cmop->cmo_deal_clock_info.dci_bond_first_paydate;
  ocmop->ocmo_first_payruledate = cmop->cmo_deal_clock_info.dci_bond_first_paydate;
  ocmop->ocmo_deal_is_pure_io = cmop->cmo_deal_is_pure_io;
  ocmop->ocmo_deal_has_component_loans = cmop->cmo_deal_has_component_loan;
  ocmop->ocmo_deal_has_duplicated_reremics = (cmop->cmo_deal_has_feature & 4) ? 1 : 0;
  ocmop->ocmo_no_payrules_modeled = (cmop->cmo_deal_has_feature & 32) ? 1 : 0;
  ocmop->ocmo_cashaccount_init = cmop->cmo_init_accounts[0];
  ocmop->ocmo_cashaccount_cur = cmop->cmo_cdu_init_accounts[0];
  ocmop->ocmo_bv_clock_start = cmop->cmo_startper;
  const CMO__GROUP *group0 = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[0] : nullptr;
  ocmop->ocmo_pass_thru_rate = group0 ? group0->group_pass_thru_rate : 0;
  ocmop->ocmo_n_collat_grps = cmop->cmo_max_groupno;
  // The interface shows the deal's own group vector through its leading fields.
  ocmop->ocmo_vcollat_grps = (COLLAT_GROUP **)cmop->cmo_vgroupp;
  ocmop->ocmo_root_classp = cmop->cmo_root_classp;
  ocmop->ocmo_n_classes = cmop->cmo_nclasses;
  ocmop->ocmo_vclasses = cmop->cmo_vclasses;
  ocmop->ocmo_exchanges = cmop->cmo_exchanges;
  const CMOENV *envp = cm_thread_get_cmoenvp(cmop);
  ocmop->ocmo_n_forex = envp && envp->cmoenv_forexp ? envp->cmoenv_forexp->forex_max_forexno : 0;

  const int ncred = cmop->cmo_n_credits;
  ocmop->ocmo_n_credits = ncred;
  if (ncred > 0 && !ocmop->ocmo_vcredit_info) {
    ocmop->ocmo_vcredit_info = orvelsys_alloc_n<CREDIT *>(ncred + 2, sysp, nullptr);
    ocmop->ocmo_credits_namelist = orvelsys_alloc_n<char *>(ncred + 2, sysp, nullptr);
    for (int i = 0; i < ncred && cmop->cmo_credit_list && cmop->cmo_credit_list[i]; i++) {
      ocmop->ocmo_vcredit_info[i] = cmop->cmo_credit_list[i];
      ocmop->ocmo_credits_namelist[i] = cmop->cmo_credit_list[i]->cred_name;
    }
  }

  // The two vectors are made anew on every call; the names stay the deal's.
  const int nsym = cmop->cmo_n_symvars;
  ocmop->ocmo_n_symvars = nsym;
  orvelsys_free(ocmop->ocmo_symvars_namelist, 0, sysp, nullptr);
  ocmop->ocmo_symvars_namelist = nullptr;
  orvelsys_free(ocmop->ocmo_symvars_start_vals, 0, sysp, nullptr);
  ocmop->ocmo_symvars_start_vals = nullptr;
  ocmop->ocmo_symvars_namelist = orvelsys_alloc_n<char *>(std::max(nsym, 1), sysp, nullptr);
  ocmop->ocmo_symvars_start_vals = orvelsys_alloc_n<double>(std::max(nsym, 1), sysp, nullptr);
  for (int i = 0; i < nsym; i++) {
    if (cmop->cmo_symvar_name_list)
      ocmop->ocmo_symvars_namelist[i] = cmop->cmo_symvar_name_list[i];
    const SYMVAR *sv = cmop->cmo_symvar_list ? cmop->cmo_symvar_list[i] : nullptr;
    if (sv)
      ocmop->ocmo_symvars_start_vals[i] = cmop->cmo_cdu_active ? sv->symvar_lastcdu_startval : sv->symvar_startval;
  }

  const long paid_down = cmop->cmo_to_ocmo_deal_paid_down_date;
  ocmop->ocmo_deal_paid_down_date =
      paid_down > 0 && paid_down != 99999999 ? conv_to_valid_yyyymmdd(paid_down) : paid_down;
  ocmop->ocmo_assetback_type = cmop->cmo_vasset_types ? (signed char)cmop->cmo_vasset_types[0] : 0;
  ocmop->ocmo_real_collat_in_cdi = cmop->cmo_real_collat_in_cdi;
  ocmop->ocmo_trans_setp = cmop->cmo_trans_setp;
  ocmop->ocmo_abs_summary_info = cmop->cmo_abs_summary_info;
  ocmop->ocmo_abs_summary_purpose = cmop->cmo_abs_summary_purpose;
  ocmop->ocmo_use_bv_method = cmop->cmo_use_bv_method;
  ocmop->ocmo_have_special_redemption = cmop->cmo_special_redemption;
  ocmop->ocmo_deal_userstr = cmop->cmo_deal_userstr;
  ocmop->ocmo_deal_comment_str = cmop->cmo_deal_comment_str;
  ocmop->ocmo_deal_modeling_notes_str = cmop->cmo_deal_modeling_notes_str;
  ocmop->ocmo_deal_portfolio_str = cmop->cmo_deal_portfolio_str;
  ocmop->ocmo_deal_portfolio_str_decode = cmop->cmo_deal_portfolio_str_decode;
  ocmop->ocmo_deal_restriction = cmop->cmo_deal_restriction;
  ocmop->ocmo_remic_flag = cmop->cmo_remic_flag;
  ocmop->ocmo_deal_issue_date = cmop->cmo_deal_issue_date;
  ocmop->ocmo_recdate_delay = cmop->cmo_recdate_delay;
  ocmop->ocmo_tax_trust_list = cmop->cmo_tax_trust_list;

  CMO *topp = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  if (topp->cmo_override_max_cf_vectsize == -9988) {
    ocmop->ocmo_max_cf_vectsize = -9988;
  } else if (topp->cmo_override_max_cf_vectsize != 0) {
    ocmop->ocmo_max_cf_vectsize = cmop->cmo_old_static_max_cf_vectsize;
  } else {
    const int n = cmop->cmo_old_static_max_cf_vectsize - cmop->cmo_init_start_uservect_per;
    ocmop->ocmo_max_cf_vectsize = n <= 179 ? 180 : n;
  }
  const OCMO *top_ocmop = topp->cmo_assoc_ocmop ? topp->cmo_assoc_ocmop : ocmop;
  if (top_ocmop->ocmo_step < 1)
    cm_calc_cmoio_ncoups(cmop, &ocmop->ocmo_min_cf_vectsize);
  ocmop->ocmo_deal_is_encrypted = cmop->cmo_cdi_is_encrypted;
  ocmop->ocmo_deal_is_partition_of = cmop->cmo_partition_of;
}

void cmo_intranches3(OCMO *ocmop) {
  CMO *cmop = ocmop->ocmo_cmop;
  ocmop->ocmo_standardvar_info = cmop->cmo_standardvars;
  ocmop->ocmo_have_prepayscript = cmop->cmo_prepayscriptp ? 1 : 0;
  ocmop->ocmo_issue_cdu_date = cmop->cmo_issue_cdu_date;
  ocmop->ocmo_base_cdu_date = cmop->cmo_base_cdu_date;
  ocmop->ocmo_latest_cdu_date = cmop->cmo_latest_cdu_date;
  ocmop->ocmo_collars_asof_date = cmop->cmo_collars_asof_yymm ? conv_yymm_to_yyyymmdd(cmop->cmo_collars_asof_yymm) : 0;
  ocmop->ocmo_trigger_list = cmop->cmo_trigger_list;
  ocmop->ocmo_deal_must_conv2pmt = cmop->cmo_deal_must_conv2pmt;
  ocmop->ocmo_npips_reinv_collat = cmop->cmo_npips_reinv_collat;
  ocmop->ocmo_vpips_reinv_collat = cmop->cmo_vpips_reinv_collat;
  long asof = cmop->cmo_cdu_asofdate;
  if (asof == 0) {
    asof = cmop->cmo_latest_cdu_date;
    if (asof != cmop->cmo_issue_cdu_date)
      asof = cm_default_cdu_asofdate(cmop, asof);
  }
  ocmop->ocmo_cdu_asofdate = asof;
  ocmop->ocmo_xinfop = &cmop->cmo_xinfo;
  ocmop->ocmo_expense_list = cmop->cmo_expense_list;
  ocmop->ocmo_hedge_list = cmop->cmo_hedge_list;
  ocmop->ocmo_waterfall_report = cmop->cmo_waterfall_report;
}

/* ---- per-tranche entries ---- */

void cmo_itninfo(CMO *cmop, int ith_tr, long *tranche_dated, long *tranche_firstdate, long *tranche_nextdate,
                 long *tranche_accrudate, char **tranche_names, char **tranche_types, char **tranche_cusips,
                 char **tranche_agents, double *tranche_coupons, double *tranche_cdu_coupons, double *tranche_origbals,
                 double *tranche_orignotbals, double *tranche_curbals, double *tranche_cdufactors,
                 double *tranche_startfactors, double *tranche_accrufactors, double *tranche_accruedints,
                 double *tranche_issueprices, double *tranche_issueyields, double *tranche_collars_lo,
                 double *tranche_collars_hi, long *tranche_stateddate, int *tranche_callable_by_investor) {
  PAYBLOCK *blkp;
  TRANCHE *trp = tranche_and_block(cmop, ith_tr, &blkp);
  if (!trp)
    return;
  const int i = ith_tr;
  tranche_dated[i] = blkp->pb_dated;
  tranche_firstdate[i] = blkp->pb_cdi_stages.pbs_firstpay;
  tranche_nextdate[i] = blkp->pb_nxtpay;
  tranche_accrudate[i] = blkp->pb_accrudate;
  if (ith_tr == 0 && trp->t_name[0] == '\0') {
    if (cmop->cmo_r_is_residual != 2)
      tranche_names[i] = (char *)"R";
  } else {
    tranche_names[i] = trp->t_name;
  }
  tranche_types[i] = trp->t_typename;
  tranche_cusips[i] = trp->t_visible_cusip;
  tranche_agents[i] = trp->t_agent;
  double coupon = trp->t_curcoupon;
  if (coupon == 0 && cmop->cmo_applied_pars_topdeal_only)
    coupon = cm_reported_tranche_cdu_coupon(cmop, trp);
  tranche_coupons[i] = coupon;
  tranche_cdu_coupons[i] = trp->t_reported[6] == NOT_REPORTED ? 0 : trp->t_reported[6];
  double origbal = origbal_or_io(trp, trp->t_origbal, trp->t_origbal_excl_pct);
  double orignotbal = trp->t_orignotbal;
  double curbal = trp->t_settle_bal;
  if (trp->t_need_pbbr_scale && cm_tr_reduced_to_zero_start(cmop, trp)) {
    origbal = orignotbal = curbal = 0;
  } else if (trp->t_pseudo_type == 3 && (cmop->cmo_deal_has_feature & 65536)) {
    origbal = cm_get_tr_orig_bal(cmop, trp, 0, cmop->cmo_latest_cdu_date, cmop->cmo_base_cdu_date, &curbal);
  }
  tranche_origbals[i] = origbal;
  tranche_orignotbals[i] = orignotbal;
  tranche_curbals[i] = curbal;
  tranche_cdufactors[i] = cmop->cmo_cdu_active ? trp->t_actual_factor : trp->t_py_factor;
  tranche_startfactors[i] = trp->t_py_factor;
  tranche_accrufactors[i] = trp->t_accruedint_factor;
  tranche_accruedints[i] = trp->t_py_accrued_int;
  tranche_issueprices[i] = trp->t_issue_price;
  tranche_issueyields[i] = trp->t_issue_yield;
  tranche_collars_lo[i] = trp->t_collars_lo;
  tranche_collars_hi[i] = trp->t_collars_hi;
  tranche_stateddate[i] = trp->t_stated_maturity;
  const OCMOMISC_ALTERUSE *altup = cmop->cmo_alterusep;
  if (altup && altup->altu_extended_callable_flag)
    tranche_callable_by_investor[i] = trp->t_callable_flag;
  else
    tranche_callable_by_investor[i] = trp->t_callable_flag > 1 ? 1 : 0;
}

static bool block_has_more_stages(const PAYBLOCK *blkp) {
  return blkp->pb_cdi_stages.pbs_next || blkp->pb_hist_stagep || blkp->pb_v_scen_stages;
}

void cmo_itninfo2(CMO *cmop, int ith_tr, int *tranche_delay, int *tranche_payfreq, int *tranche_accruings,
                  int *tranche_mixeds, int *tranche_everz, int *tranche_nblocks, int *tranche_recdelay,
                  int *tranche_entitleds, int *tranche_index_deps, char **tranche_index_subnames,
                  int *tranche_pseudo_types, int *tranche_notionals, int *tranche_notional_flags,
                  int *tranche_orig_losspositions, int *tranche_cur_losspositions) {
  PAYBLOCK *blkp;
  TRANCHE *trp = tranche_and_block(cmop, ith_tr, &blkp);
  if (!trp)
    return;
  const int i = ith_tr;

  // Delay and frequency are read at the stage in force at settlement.
  const bool switch_stage = block_has_more_stages(blkp);
  PAYBLOCK_STAGE *saved_stagep = blkp->pb_cur_stagep;
  if (switch_stage) {
    if (trp->t_binfop)
      cmo_set_current_stagep(cmop, blkp, cmop->cmo_real_bond_settle_date, 1);
    else
      cm_init_current_stagep(cmop, blkp);
  }
  tranche_delay[i] = blkp->pb_intdelay;
  if (trp->t_binfop) {
    const PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
    tranche_payfreq[i] = stagep->pbs_paymos ? 12 / stagep->pbs_paymos : 0;
  } else {
    const int mos = cmop->cmo_deal_clock_info.dci_payrulemos;
    tranche_payfreq[i] = mos > 0 ? 12 / mos : 0;
  }
  if (switch_stage)
    cm_restore_stagep(cmop, blkp, saved_stagep);

  int everz = 0;
  const PAYBLOCK *firstp = nullptr;
  for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    const PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
    if (!b)
      return;
    if (b->pb_final_hist_accrual_rate > 0) {
      if (!firstp)
        tranche_accruings[i] = 2;
      else if (tranche_accruings[i] != 2)
        tranche_accruings[i] = 1;
      if (b->pb_final_hist_accrual_rate != b->pb_coupon)
        tranche_accruings[i] = 1;
    }
    if (firstp) {
      if (b->pb_coupon != firstp->pb_coupon)
        tranche_mixeds[i] = 1;
      if (b->pb_intdelay != firstp->pb_intdelay)
        tranche_mixeds[i] = 2;
    } else {
      firstp = b;
    }
    if (b->pb_can_accrue)
      everz = 1;
  }
  tranche_everz[i] = everz;

  tranche_nblocks[i] = trp->t_nblocks;
  tranche_recdelay[i] = trp->t_recdate_delay;
  tranche_entitleds[i] = trp->t_entitled_to_nxtpmt;
  if (trp->t_n_index_deps <= 0 || !trp->t_v_index_deps)
    tranche_index_deps[i] = -1;
  else if (trp->t_n_index_deps == 1)
    tranche_index_deps[i] = trp->t_v_index_deps[0];
  else
    tranche_index_deps[i] = -2;
  tranche_index_subnames[i] = trp->t_indexsubname;
  tranche_pseudo_types[i] = trp->t_is_funding_from ? 1 : trp->t_pseudo_type;
  tranche_notionals[i] = trp->t_is_notional == 2 || trp->t_is_io ? 1 : 0;
  tranche_notional_flags[i] = trp->t_is_io ? 2 : trp->t_is_notional;
  tranche_orig_losspositions[i] = trp->t_orig_lossposition;
  tranche_cur_losspositions[i] = trp->t_cur_lossposition;
}

void cmo_itninfo3(OCMO *ocmop, int trno) {
  CMO *cmop = ocmop->ocmo_cmop;
  TRANCHE *trp = cm_trancheno_to_trp(cmop, trno);
  if (!trp)
    return;
  const long cdu_date = std::min(cmop->cmo_base_cdu_date, cmop->cmo_latest_cdu_date);
  const int h =
      cm_cdu_date_to_curper(cmop, cdu_date) + cmop->cmo_nmonth_allow_addl_known_cf - cmop->cmo_init_start_uservect_per;
  // The flags hold t_n_hist_alloc + 2 months; later months were never given.
  if (h < 0 || h >= trp->t_n_hist_alloc + 2 || !trp->t_hist_dist_provided || !trp->t_hist_dist_provided[h])
    return;
  for (int k = 0; k < OCMO_N_TRANCHEDIST_VECTORS; k++)
    if (ocmop->ocmo_tranchedist_vectors[k])
      ocmop->ocmo_tranchedist_vectors[k][trno] = trp->t_cdu_dist_vector[k];
}

/* ---- rating agencies ---- */

void cmo_set_rating_agencies(OCMO *ocmop, CMO *cmop) {
  CMOENV *envp = cm_thread_get_cmoenvp(cmop);
  if (!envp || !envp->cmoenv_v_rating_agencies)
    return;
  // The watch entries below are renumbered once; a second call would take
  // the interface numbering for the environment's.
  if (ocmop->ocmo_vrating_agency_names || ocmop->ocmo_vrating_agency_codes)
    return;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  const bool all = cmop->cmo_make_all_rating_agencies != 0;
  const int n = all ? envp->cmoenv_n_rating_agencies : cmop->cmo_n_rating_agency_used;
  // Environment positions of the agencies the deal's ratings use.
  const int *used = cmop->cmo_v_rating_agency_used;
  ocmop->ocmo_n_rating_agencies = n;
  ocmop->ocmo_vrating_agency_names = orvelsys_alloc_n<char *>(std::max(n, 1), sysp, nullptr);
  ocmop->ocmo_vrating_agency_codes = orvelsys_alloc_n<char *>(std::max(n, 1), sysp, nullptr);
  for (int i = 0; i < n; i++) {
    const int pos = all ? i : (used ? used[i] : -1);
    if (pos < 0 || pos >= envp->cmoenv_n_rating_agencies || !envp->cmoenv_v_rating_agencies[pos])
      continue;
    const RATING_AGENCY *ragp = envp->cmoenv_v_rating_agencies[pos];
    ocmop->ocmo_vrating_agency_names[i] = ragp->rating_namestr;
    ocmop->ocmo_vrating_agency_codes[i] = ragp->rating_codestr;
  }
  if (all)
    return;
  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next) {
    RATING_WATCH_INFO **linkp = &trp->t_rating_watch_list;
    while (*linkp) {
      RATING_WATCH_INFO *rwp = *linkp;
      int k = -1;
      for (int j = 0; used && j < n; j++)
        if (used[j] == rwp->rw_agency) {
          k = j;
          break;
        }
      if (k >= 0) {
        rwp->rw_agency = k;
        linkp = &rwp->rw_next;
      } else {
        *linkp = rwp->rw_next;
        orvelsys_free(rwp, 0, sysp, nullptr);
      }
    }
  }
}

/* ---- parse-error information ---- */

void cmoy_parserr_info(CMO *cmop, int *loc_recnum, int *loc_reccol, int *loc_errwhen, char **loc_pars_fn,
                       char **loc_errmsg1, char **loc_errmsg2, char **loc_errmsg3, char **loc_errrec,
                       long *loc_deal_settle_date, long *loc_tranche_fdate) {
  *loc_recnum = cmop->cmo_pars_recnum;
  *loc_reccol = cmop->cmo_pars_reccol;
  *loc_errwhen = cmop->cmo_pars_errwhen;
  *loc_errmsg1 = try_cpymalloc(cmop->cmo_pars_errmsg1);
  *loc_errmsg2 = try_cpymalloc(cmop->cmo_pars_errmsg2);
  *loc_errmsg3 = try_cpymalloc(cmop->cmo_pars_errmsg3);
  *loc_errrec = try_cpymalloc(cmop->cmo_pars_errrec);
  if (cmop->cmo_pars_fn) {
    char *fn = try_cpymalloc(cmop->cmo_pars_fn);
    *loc_pars_fn = fn == ORVEL_OUT_OF_MEMORY_MSG ? nullptr : fn;
  }
  *loc_deal_settle_date = cmop->cmo_deal_settle_date;
  *loc_tranche_fdate = cmop->cmo_gc_fdate;
}
