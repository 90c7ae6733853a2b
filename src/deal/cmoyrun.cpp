// Run options: applied to every deal of a tree before a run, with the
// prepayment-penalty check and the forced day-count and business-day rules.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "deal/cmoutil.h"

static constexpr int YMP_BITS = 256 | 8;
static constexpr int POINTS_BIT = 4;
static constexpr int IGNORE_LOCKOUT_BIT = 2;
static constexpr int SETTINGS_PREPAY_PENALTY = 256 + 8 + 4;

void cmo_set_default_balloonext_flags(BALLOON_EXTENSION *balloon_extp) {
  balloon_extp->balloonext_pct_extend = 100.0;
  balloon_extp->balloonext_amort_type = 99;
  balloon_extp->balloonext_fee_pct = 0;
  balloon_extp->balloonext_matured_nmonths = -1;
}

void cmo_free_daycountp(CMO *cmop, DAYCOUNT **loc_daycountp) {
  DAYCOUNT *dc = loc_daycountp ? *loc_daycountp : nullptr;
  if (!dc)
    return;
  ORVELSYS *sysp = cmop ? &cmop->cmo_orvelsys : nullptr;
  if (dc->dc_vmethods)
    orvelsys_free(dc->dc_vmethods, 0, sysp, nullptr);
  orvelsys_free(dc, 0, sysp, nullptr);
  *loc_daycountp = nullptr;
}

void cmo_free_bd_bdcomb_list(CMO *cmop, OCMO_BDCOMB **loc_bd_bdcomb_list) {
  if (!loc_bd_bdcomb_list)
    return;
  ORVELSYS *sysp = cmop ? &cmop->cmo_orvelsys : nullptr;
  OCMO_BDCOMB *c = *loc_bd_bdcomb_list;
  *loc_bd_bdcomb_list = nullptr;
  // Each entry owns the rule it combines, which may combine others in turn.
  while (c) {
    OCMO_BDCOMB *next = c->ocmobdcomb_next;
    cmo_free_businessdayp(cmop, &c->ocmobdcomb_bdp);
    orvelsys_free(c, 0, sysp, nullptr);
    c = next;
  }
}

void cmo_free_businessdayp(CMO *cmop, BUSINESSDAY **loc_businessdayp) {
  BUSINESSDAY *bd = loc_businessdayp ? *loc_businessdayp : nullptr;
  if (!bd)
    return;
  // The calendar it points to belongs to the environment.
  cmo_free_bd_bdcomb_list(cmop, &bd->bd_bdcomb_list);
  orvelsys_free(bd, 0, cmop ? &cmop->cmo_orvelsys : nullptr, nullptr);
  *loc_businessdayp = nullptr;
}

void cmo_set_force_daycount_businessday(CMO *cmop, int for_cashflows, int force_daycount_method,
                                        int force_businessday_method) {
  DAYCOUNT **loc_dc = for_cashflows ? &cmop->cmo_cashflows_force_daycountp : &cmop->cmo_stats_force_daycountp;
  BUSINESSDAY **loc_bd = for_cashflows ? &cmop->cmo_cashflows_force_businessdayp : &cmop->cmo_stats_force_businessdayp;
  cmop->cmo_businessday_ignore_all = 0;
  if (for_cashflows) {
    if (force_daycount_method == -2)
      force_daycount_method = -1;
    if (force_businessday_method == -2)
      force_businessday_method = -1;
  }
  auto new_bd = [&](int method) {
    if (!*loc_bd)
      *loc_bd = (BUSINESSDAY *)orvelsys_sizemalloc_exact(sizeof(BUSINESSDAY), &cmop->cmo_orvelsys, nullptr);
    (*loc_bd)->bd_method = (signed char)method;
  };
  if (force_businessday_method == -1) {
    cmo_free_businessdayp(cmop, loc_bd);
  } else {
    new_bd(force_businessday_method == -3 ? 0 : force_businessday_method);
    if (for_cashflows && force_businessday_method == -3)
      cmop->cmo_businessday_ignore_all = 1;
  }
  if (force_daycount_method == -1) {
    cmo_free_daycountp(cmop, loc_dc);
  } else {
    if (!*loc_dc)
      *loc_dc = (DAYCOUNT *)orvelsys_sizemalloc_exact(sizeof(DAYCOUNT), &cmop->cmo_orvelsys, nullptr);
    (*loc_dc)->dc_method = (signed char)(force_daycount_method == -3 ? 0 : force_daycount_method);
    // A plain 30/360 also means no business-day moves, unless a rule is forced already.
    if (force_daycount_method == 0 && !*loc_bd)
      new_bd(0);
  }
}

void cmoy_validate_include_prepaypenalty_switch(CMO *cmop, int ym_mode) {
  if (!cmop->cmo_altercollatp)
    return;
  const int load = cmop->cmo_altercollatp->altc_include_prepaypenalty;
  char msg[512];
  const char *name = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  if (ym_mode < 0 || (ym_mode & ~OCMO_PREPAYPENALTY_VALID_BITS)) {
    snprintf(msg, sizeof msg, "Invalid value %d of ocmo_include_prepaypenalty ", ym_mode);
  } else if (!(load & YMP_BITS) && (ym_mode & YMP_BITS)) {
    snprintf(msg, sizeof msg,
             "Deal %.200s parsed with ocmomisc_altercollat.altc_include_prepaypenalty=%d (YMP=NO). Not allowed to "
             "override with ocmo_include_prepaypenalty=%d (YMP=YES)",
             name, load, ym_mode);
  } else if (!(load & POINTS_BIT) && (ym_mode & POINTS_BIT)) {
    snprintf(msg, sizeof msg,
             "Deal %.200s parsed with ocmomisc_altercollat.altc_include_prepaypenalty=%d (POINTS=NO). Not allowed to "
             "override with ocmo_include_prepaypenalty=%d (POINTS=YES)",
             name, load, ym_mode);
  } else if ((load & IGNORE_LOCKOUT_BIT) && !(ym_mode & IGNORE_LOCKOUT_BIT)) {
    snprintf(msg, sizeof msg,
             "Deal %.200s parsed with ocmomisc_altercollat.altc_include_prepaypenalty=%d (ignore prepay lockout). Not "
             "allowed to override with ocmo_include_prepaypenalty=%d (use prepay lockout)",
             name, load, ym_mode);
  } else {
    return;
  }
  cm_errdie(cmop, 0, nullptr, msg, "", "");
}

namespace {
struct RunOptions {
  int do_reset;
  int *do_optredeems;
  OCMO_OPTREDEEM_FCN optredeem_fcn;
  int ignore_index_capflrs, ignore_capflrs, ignore_credits;
  int credsupp_ignore_fully_insured, credsupp_exclude_defeased, credsupp_use_group_directed;
  int prepay_method, cf_daycount, cf_businessday, disallow_cleanup;
  OCMO_POOL_CF_FCN set_pool_cf_fcn;
  OCMO_REPLACE_BUY_COLLAT_FCN replace_buy_collat_fcn;
  int buy_collat_max_remterm;
  long buy_collat_end_date;
  int n_cf_reinv_rates;
  double *v_cf_reinv_rates;
  int use_hist_delinq, n_delinq_rates;
  double *vdelinq_rates;
  double prefund_loan_prep, prefund_loan_def, prefund_loan_payint;
  int balloonext_nmonths_max, ym_mode, do_opt_sink;
  OCMO_INFO_1PERIOD_FCN info_1period_fcn;
  int info_1period_flag;
};

// The options and the deal the walk started from, which alone may be reset.
struct RunWalk {
  const RunOptions *options;
  CMO *root;
  int result;
};
}  // namespace

// The cash-flow assumptions the deal runs with: the top interface record's.
static CFASSUM *run_cfassump(CMO *cmop) {
  CMO *top = cmop->cmo_where_is_matriarch;
  OCMO *ocmop = top ? top->cmo_assoc_ocmop : nullptr;
  return ocmop ? &ocmop->ocmo_cfassum : nullptr;
}

// Exchange rates are looked up afresh in the next run.
static void mark_forex_stale(CMO *cmop) {
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  const OCMO_FOREX *fx = envp ? envp->cmoenv_forexp : nullptr;
  if (!fx || !fx->forex_table)
    return;
  for (int i = 0; i < fx->forex_n_currencies; i++)
    for (int j = 0; fx->forex_table[i] && j < fx->forex_n_currencies; j++)
      if (fx->forex_table[i][j])
        fx->forex_table[i][j]->forexdata_stale = 1;
}

static int apply(CMO *cmop, const RunOptions &o) {
  OCMO *ocmop = cmop->cmo_assoc_ocmop;

  cmop->cmo_do_optredeems[0] = (char)(o.do_optredeems ? o.do_optredeems[0] : 0);
  cmop->cmo_do_optredeems[1] = (char)(o.do_optredeems ? o.do_optredeems[1] : 0);
  cmop->cmo_do_optsink = o.do_opt_sink;
  cmop->cmo_optredeem_fcn = o.optredeem_fcn;
  cmop->cmo_info_1period_fcn = o.info_1period_fcn;
  cmop->cmo_info_1period_flag = o.info_1period_flag;
  cmop->cmo_ignore_index_capflrs = o.ignore_index_capflrs;
  cmop->cmo_ignore_capflrs = o.ignore_capflrs;
  cmop->cmo_ignore_credits = o.ignore_credits;
  cmop->cmo_credsupp_ignore_fully_insured = o.credsupp_ignore_fully_insured;
  cmop->cmo_credsupp_exclude_defeased = o.credsupp_exclude_defeased;
  cmop->cmo_credsupp_use_group_directed = o.credsupp_use_group_directed;
  cmop->cmo_prepay_method = o.prepay_method;
  cmop->cmo_disallow_cleanup = o.disallow_cleanup;
  // A deal on contributed cash flows keeps the pool function it was built with.
  if (!cmop->cmo_xinfo.xi_deal_with_contr_cf)
    cmop->cmo_force_pool_cashflows_fcn = o.set_pool_cf_fcn;
  cmop->cmo_replace_buy_collat_fcn = o.replace_buy_collat_fcn;
  cmop->cmo_buy_collat_max_remterm = o.buy_collat_max_remterm;
  cmop->cmo_buy_collat_end_date = o.buy_collat_end_date;
  cmop->cmo_nreinvests = o.n_cf_reinv_rates;
  cmop->cmo_vreinvests = o.v_cf_reinv_rates;
  cmop->cmo_use_hist_delinq = o.use_hist_delinq;
  cmop->cmo_ndelinq_rates = o.n_delinq_rates;
  cmop->cmo_vdelinq_rates = o.vdelinq_rates;
  cmop->cmo_prefund_loan_prep = o.prefund_loan_prep;
  cmop->cmo_prefund_loan_def = o.prefund_loan_def;
  cmop->cmo_prefund_loan_payint = o.prefund_loan_payint;
  cmop->cmo_use_reremic_prev_cf_run_results = (cmop->cmo_running_cfs_when_parsing && cmop->cmo_did_ever_run_cf) ||
                                              (ocmop && ocmop->ocmo_use_reremic_prev_cf_run_results);

  int max_ext = o.balloonext_nmonths_max;
  if (cmop->cmo_vballoon_extensions) {
    if (cmop->cmo_vballoon_extensions[0].balloonext_matured_nmonths > max_ext)
      max_ext = cmop->cmo_vballoon_extensions[0].balloonext_matured_nmonths;
    int sum = 0;
    for (int i = 0; i < cmop->cmo_n_balloon_extensions; i++)
      sum += cmop->cmo_vballoon_extensions[i].balloonext_nmonths;
    if (sum > max_ext)
      max_ext = sum;
  }
  if (max_ext > cmop->cmo_balloonext_nmonths_max)
    cmop->cmo_balloonext_nmonths_max = max_ext;

  cmop->cmo_handle_intshort = cmop->cmo_has_intshort && (cmop->cmo_ioverridep || cmop->cmo_unsched_pay_dd >= 1) ? 1 : 0;

  cmoy_validate_include_prepaypenalty_switch(cmop, o.ym_mode);
  cmop->cmo_current_include_prepaypenalty =
      cmop->cmo_settings_include_prepay_penalty ? SETTINGS_PREPAY_PENALTY : o.ym_mode;
  if (!cmop->cmo_running_cfs_when_parsing && cmop->cmo_current_include_prepaypenalty > 3)
    cmop->cmo_ever_applied_prepaypenalty = 1;

  int result = 0;
  if (o.do_reset && cmop->cmo_real_bond_settle_date != cmop->cmo_start_real_bond_settle_date) {
    cmop->cmo_real_bond_settle_date = cmop->cmo_start_real_bond_settle_date;
    result = 1;
  }

  if (o.cf_daycount != -1 || o.cf_businessday != -1)
    cmop->cmo_cashflows_forced_daycount_businessday_ever_set = 1;
  if (cmop->cmo_cashflows_forced_daycount_businessday_ever_set)
    cmo_set_force_daycount_businessday(cmop, 1, o.cf_daycount, o.cf_businessday);

  if (CFASSUM *cfa = run_cfassump(cmop)) {
    bool any = false;
    for (int i = 0; i < 3; i++) {
      cmop->cmo_vdelinqmon_rates[i] = cfa->cfa_vdelinqmon_rates[i];
      any = any || cfa->cfa_vdelinqmon_rates[i];
    }
    cmop->cmo_has_vdelinqmon_rates = any;
  }

  if (!cmop->cmo_where_is_mommy)
    mark_forex_stale(cmop);
  return result;
}

// Marks the levels that a walk of the run settings owns.
static const char run_settings_walk = 0;

static void apply_in_walk(CMO *dealp, void *userp) {
  RunWalk *w = (RunWalk *)userp;
  if (dealp == w->root) {
    w->result = apply(dealp, *w->options);
    return;
  }
  // Child deals are never reset.
  RunOptions child = *w->options;
  child.do_reset = 0;
  apply(dealp, child);
}

int cmo_iset_cf_stuff(CMO *cmop, int do_reset, int *do_optredeems, OCMO_OPTREDEEM_FCN optredeem_fcn,
                      int ignore_index_capflrs, int ignore_capflrs, int ignore_credits,
                      int credsupp_ignore_fully_insured, int credsupp_exclude_defeased, int credsupp_use_group_directed,
                      int prepay_method, int cashflows_force_daycount_method, int cashflows_force_businessday_method,
                      int disallow_cleanup, OCMO_POOL_CF_FCN set_pool_cf_fcn,
                      OCMO_REPLACE_BUY_COLLAT_FCN replace_buy_collat_fcn, int buy_collat_max_remterm,
                      long buy_collat_end_date, int n_cf_reinv_rates, double *v_cf_reinv_rates, int use_hist_delinq,
                      int n_delinq_rates, double *vdelinq_rates, double prefund_loan_prep, double prefund_loan_def,
                      double prefund_loan_payint, int balloonext_nmonths_max, int ym_mode, int do_opt_sink,
                      OCMO_INFO_1PERIOD_FCN info_1period_fcn, int info_1period_flag) {
  const RunOptions o{do_reset,
                     do_optredeems,
                     optredeem_fcn,
                     ignore_index_capflrs,
                     ignore_capflrs,
                     ignore_credits,
                     credsupp_ignore_fully_insured,
                     credsupp_exclude_defeased,
                     credsupp_use_group_directed,
                     prepay_method,
                     cashflows_force_daycount_method,
                     cashflows_force_businessday_method,
                     disallow_cleanup,
                     set_pool_cf_fcn,
                     replace_buy_collat_fcn,
                     buy_collat_max_remterm,
                     buy_collat_end_date,
                     n_cf_reinv_rates,
                     v_cf_reinv_rates,
                     use_hist_delinq,
                     n_delinq_rates,
                     vdelinq_rates,
                     prefund_loan_prep,
                     prefund_loan_def,
                     prefund_loan_payint,
                     balloonext_nmonths_max,
                     ym_mode,
                     do_opt_sink,
                     info_1period_fcn,
                     info_1period_flag};
  const CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  if (top->cmo_disallow_traverse_dealtree)
    return apply(cmop, o);
  RunWalk walk{&o, cmop, 0};
  cm_traverse_dealtree(cmop, &run_settings_walk, 1, apply_in_walk, &walk);
  return walk.result;
}
