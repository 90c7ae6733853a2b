// What rules, deal functions and queries read of a collateral group for the
// current collateral period: principal, interest and cash-flow items, the
// setters the rules overwrite them with, the group's cash and the
// reverse-mortgage and student-loan vectors.
#include <cmath>
#include <cstdio>

#include "engine/cmogroup.h"

namespace {

constexpr double NO_VALUE = -1e20;
constexpr int MAX_HISTORY = 15;  // history cells reach collateral period -15
constexpr int MAX_LAG = 1199;

[[noreturn]] void not_yet(CMO *cmop, const char *feature) {
  char msg[160];
  snprintf(msg, sizeof msg, "not yet supported: %s", feature);
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  CMO_LONGJMP(cmop, CMO_JUMP_RUNTIME);
}

CMO__GROUP *group_of(CMO *cmop, int groupno) {
  if (groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[groupno])
    return cm_group_errdieno(cmop, groupno);
  return cmop->cmo_vgroupp[groupno];
}

int vect_cells(const CMO *cmop) { return cmop->cmo_max_cf_vectsize + 21; }

double read_cell(const CMO *cmop, const double *vect, int cell) {
  if (cell < 0)
    return 0;
  if (cmop->cmo_collatper_without_cf && cell >= cmop->cmo_collatper_without_cf)
    cell = cmop->cmo_collatper_without_cf - 1;
  if (cell < 0 || cell >= vect_cells(cmop))
    return 0;
  return vect[cell];
}

double history(const CMO *cmop, const double *vect, int p) {
  return read_cell(cmop, vect, cmop->cmo_max_cf_vectsize + 5 - p);
}

bool is_payrule_or_none(CMO *cmop, int dealper) { return dealper <= 0 || cm_is_payrule_per(cmop, dealper, nullptr); }

// Period 0's flows were paid out already when the deal period before the
// start was itself a payment-rule period.
bool start_is_payrule(CMO *cmop) {
  return cmop->cmo_startper - 1 > 0 && cm_is_payrule_per(cmop, cmop->cmo_startper - 1, nullptr);
}

bool is_component(const CMO__GROUP *g) { return (g->group_is_ground_group & 4) != 0; }

bool is_subset(const CMO__GROUP *g) { return g->group_is_pseudo >= 1 && g->group_is_pseudo <= 3; }

double near_zero(double v) { return (v > -5e-5 && v < 5e-5) ? 0 : v; }

double vread(CMO *cmop, const double *v, int accum_mos) {
  return v ? cm_coll_vectval(cmop, const_cast<double *>(v), cmop->cmo_collatper, accum_mos) : 0;
}

double *must(CMO *cmop, double *v, int groupno) {
  if (!v)
    cm_errdieno(cmop, "COLL_P_MISC vect not malloc'ed for grp#", groupno);
  return v;
}

// Cash of the first payment that the latest update's collection account
// holds beyond what period 0 already put into the sums.
double account_term(CMO *cmop, const CMO__GROUP *g, int account, double *vect, int accum_mos) {
  if (accum_mos < 1 || cmop->cmo_collatper > cmop->cmo_1st_pay_collatper)
    return 0;
  const double acct = g->group_lastcdu_init_accounts[account];
  if (acct <= 0)
    return 0;
  double per0 = 0;
  if (vect && !start_is_payrule(cmop))
    per0 = cm_coll_vectval(cmop, vect, 0, accum_mos);
  return acct - per0;
}

}  // namespace

double cm_get_drs_coll_p_adj(CMO *cmop, int cur_collatper) {
  (void)cur_collatper;
  if (!cmop->cmo_cmodrf_list)
    return 0;
  not_yet(cmop, "reset forecasts");
}

double cm_coll_vectval(CMO *cmop, double *vect, int collatper, int accum_mos) {
  if (accum_mos == 0 && collatper >= 1)
    return read_cell(cmop, vect, collatper);
  if (accum_mos > 0) {
    if (cmop->cmo_max_payrulemos == 1 && collatper >= 1 &&
        cmop->cmo_startper + collatper - 1 > cmop->cmo_bond_firstpay_period)
      return read_cell(cmop, vect, collatper);
    double sum = 0;
    for (int i = 0;; i++) {
      const int p = collatper - i;
      if (i > 0 && is_payrule_or_none(cmop, cmop->cmo_startper + p - 1))
        break;
      double v;
      if (p >= 1) {
        v = read_cell(cmop, vect, p);
      } else {
        // Months before the start come from the history cells, as far as they go.
        if (!cmop->cmo_deal_has_coll_neg_vect || p < -MAX_HISTORY)
          break;
        v = history(cmop, vect, p);
      }
      if (v == NO_VALUE)
        return NO_VALUE;
      sum += v;
      if (sum == NO_VALUE)
        return NO_VALUE;
    }
    return sum;
  }
  // A lag; past 1199 it counts forward (-1200 the next period).
  long lag = -(long)accum_mos;
  if (lag > MAX_LAG)
    lag = MAX_LAG - lag;
  const long t = (long)collatper - lag;
  if (t >= 1)
    return t < vect_cells(cmop) ? read_cell(cmop, vect, (int)t) : 0;
  if (t >= -MAX_HISTORY && cmop->cmo_deal_has_coll_neg_vect) {
    const double v = history(cmop, vect, (int)t);
    if (v == 0 && t == 0)
      return read_cell(cmop, vect, 0);
    return v;
  }
  return t == 0 ? read_cell(cmop, vect, 0) : 0;
}

int cm_coll_p_misc_override(CMO *cmop, CMO__GROUP *groupp, int coll_p_type, int accum_mos, double *loc_result) {
  *loc_result = 0;
  const double *v = groupp->group_misc_coll_p[coll_p_type - 12];
  if (v) {
    const double x = vread(cmop, v, accum_mos);
    if (x != NO_VALUE) {
      *loc_result = x;
      return 1;
    }
  }
  if (groupp->group_is_ground_group || is_subset(groupp))
    return 0;
  int found = 0;
  for (int i = 0; i < groupp->group_nsubgroups; i++) {
    double sub;
    if (cm_coll_p_misc_override(cmop, group_of(cmop, groupp->group_vsubgroups[i]), coll_p_type, accum_mos, &sub)) {
      *loc_result += sub;
      found = 1;
    }
  }
  return found;
}

int cm_coll_i_misc_override(CMO *cmop, CMO__GROUP *groupp, int coll_i_type, double *loc_result) {
  *loc_result = 0;
  const double *v = groupp->group_misc_coll_i[coll_i_type - 13];
  if (v) {
    const double x = vread(cmop, v, 0);
    if (x != NO_VALUE) {
      *loc_result = x;
      return 1;
    }
  }
  if (groupp->group_is_ground_group || is_subset(groupp))
    return 0;
  for (int i = 0; i < groupp->group_nsubgroups; i++) {
    double sub;
    if (!cm_coll_i_misc_override(cmop, group_of(cmop, groupp->group_vsubgroups[i]), coll_i_type, &sub)) {
      *loc_result = 0;
      return 0;
    }
    *loc_result += sub;
  }
  return 1;
}

double cm_coll_p_misc_mb(CMO *cmop, int coll_p_type, int groupno, int accum_mos, MB *coll_mbp) {
  if (coll_p_type < -2 || coll_p_type > 16)
    cm_errdieno(cmop, "Bad COLL_P_MISC type", coll_p_type);
  CMO__GROUP *g = group_of(cmop, groupno);
  if (!coll_mbp)
    return 0;
  auto item = [&](int type) { return cm_coll_p_misc_mb(cmop, type, groupno, accum_mos, coll_mbp); };
  auto vec = [&](double *v) { return vread(cmop, must(cmop, v, groupno), accum_mos); };
  auto negam_term = [&] {
    return cmop->cmo_deal_handles_negam ? cm_coll_i_misc_mb(cmop, 7, groupno, accum_mos, coll_mbp) : item(10);
  };
  double r = 0;
  switch (coll_p_type) {
    case -2:
      r = vec(coll_mbp->mb_vprincipal) - item(-1) - item(4) + negam_term();
      break;
    case -1:
      r = vec(coll_mbp->mb_vschedprincipal);
      break;
    case 0:
      r = vec(coll_mbp->mb_vschedprincipal);
      if (coll_mbp->mb_vballoon_as_prepay)
        r -= vread(cmop, coll_mbp->mb_vballoon_as_prepay, accum_mos);
      break;
    case 1:
      r = vec(coll_mbp->mb_vprincipal) - item(0) - item(4) + negam_term();
      break;
    case 2:
      r = vec(coll_mbp->mb_vprincipal);
      if (accum_mos >= 1) {
        r += account_term(cmop, g, 2, coll_mbp->mb_vprincipal, accum_mos);
        if (cmop->cmo_has_buy_collat_hold)
          r += g->group_account_from_hold;
        r -= cm_get_drs_coll_p_adj(cmop, cmop->cmo_collatper);
      }
      r += item(12) + item(13);
      if (cmop->cmo_deal_handles_negam)
        r += cm_coll_i_misc_mb(cmop, 7, groupno, accum_mos, coll_mbp);
      break;
    case 3:
      r = vec(coll_mbp->mb_vlossprincipal);
      break;
    case 4:
    case 11:
      r = vec(coll_mbp->mb_vrecovprincipal);
      break;
    case 5:
      r = vec(coll_mbp->mb_vlossprincipal) - item(4) + item(16);
      break;
    case 6: {
      int lag = 1 - accum_mos;
      if (accum_mos > 0)
        for (lag = 1; lag <= 16 && !is_payrule_or_none(cmop, cmop->cmo_startper + cmop->cmo_collatper - lag - 1);)
          lag++;
      return lag == 1 ? cm_coll_prev_bal(cmop, groupno) : cm_coll_bal_lagmon(cmop, groupno, lag);
    }
    case 7:
      return cm_coll_bal_lagmon(cmop, groupno, 0);
    case 8:
      // Worked out once a period, on the first read.
      if (cmop->cmo_need_excess_sub == 1)
        cm_calc_excess_sub_amt(cmop);
      return g->group_excess_sub_amt;
    case 9:
      return 1e20;
    case 10:
      r = vec(g->group_vdraws);
      break;
    default: {  // 12..16
      double x;
      return cm_coll_p_misc_override(cmop, g, coll_p_type, accum_mos, &x) ? x : 0;
    }
  }
  return near_zero(r);
}

double cm_coll_p_misc(CMO *cmop, int coll_p_type, int groupno, int accum_mos) {
  return cm_coll_p_misc_mb(cmop, coll_p_type, groupno, accum_mos, &group_of(cmop, groupno)->group_mb);
}

double cm_coll_princ(CMO *cmop, int groupno, int accum_mos) { return cm_coll_p_misc(cmop, 2, groupno, accum_mos); }

void cm_update_component_pool_cf(CMO *cmop, CMO__GROUP *groupp, MB *pool_mbp, int pool_per) {
  (void)pool_mbp;
  (void)pool_per;
  if (cmop->cmo_pool_cashflows_fcn && groupp->group_component_pip)
    not_yet(cmop, "component-pool callbacks");
}

int cm_set_coll_p_misc_mb(CMO *cmop, int coll_p_type, int groupno, double set_val, MB *coll_mbp) {
  CMO__GROUP *g = group_of(cmop, groupno);
  if (!coll_mbp)
    return 0;
  const bool settable = (coll_p_type >= 0 && coll_p_type <= 4 && coll_p_type != 2) ||
                        (coll_p_type >= 12 && coll_p_type <= 16);
  if (!settable)
    return 0;
  if (coll_p_type >= 13 && coll_p_type <= 15 && !g->group_misc_coll_p[coll_p_type - 12])
    return 0;
  const double d = set_val - cm_coll_p_misc_mb(cmop, coll_p_type, groupno, 0, coll_mbp);
  const int per = cmop->cmo_collatper;
  if (per < 0 || per >= vect_cells(cmop))
    return 0;
  if (coll_p_type <= 4) {
    auto add = [&](double *v) { must(cmop, v, groupno)[per] += d; };
    switch (coll_p_type) {
      case 0:
        add(coll_mbp->mb_vschedprincipal);
        add(coll_mbp->mb_vprincipal);
        break;
      case 1:
        add(coll_mbp->mb_vprincipal);
        break;
      case 3:
        add(coll_mbp->mb_vlossprincipal);
        break;
      default:
        add(coll_mbp->mb_vrecovprincipal);
        add(coll_mbp->mb_vprincipal);
        break;
    }
    if (d != 0 && is_component(g))
      cm_update_component_pool_cf(cmop, g, coll_mbp, per);
    return 1;
  }
  double *v = g->group_misc_coll_p[coll_p_type - 12];
  if (!v)
    v = cm_coll_p_misc_alloc(cmop, g, coll_p_type);
  v[per] = v[per] != NO_VALUE ? v[per] + d : set_val;
  return 1;
}

double cm_coll_i_misc_mb(CMO *cmop, int coll_i_type, int groupno, int accum_mos, MB *coll_mbp) {
  if (coll_i_type < 0 || coll_i_type > 129 || (coll_i_type >= 16 && coll_i_type <= 128))
    cm_errdieno(cmop, "Bad COLL_I_MISC type", coll_i_type);
  CMO__GROUP *g = group_of(cmop, groupno);
  if (!coll_mbp)
    return 0;
  auto item = [&](int type) { return cm_coll_i_misc_mb(cmop, type, groupno, accum_mos, coll_mbp); };
  auto vec = [&](const double *v) { return vread(cmop, v, accum_mos); };
  auto coupon_formula = [&] { return item(6) - item(5) - item(12) - item(8) + item(11); };
  switch (coll_i_type) {
    case 0: {
      double r = item(6) - item(2);
      if (accum_mos > 0 && cmop->cmo_collatper <= cmop->cmo_1st_pay_collatper &&
          g->group_lastcdu_init_accounts[1] > 0) {
        double per0 = 0;
        if (!start_is_payrule(cmop)) {
          const int save = cmop->cmo_collatper;
          cmop->cmo_collatper = 0;
          per0 = item(6);
          cmop->cmo_collatper = save;
        }
        r += g->group_lastcdu_init_accounts[1] - per0;
      }
      return r;
    }
    case 1:
      return coll_mbp->mb_voptimalinterest ? vec(coll_mbp->mb_voptimalinterest) : coupon_formula();
    case 2: {
      double r = 0;
      for (const INTSHORT *is : g->group_vintshortp)
        if (is)
          r += is->intshort_amt;
      return r;
    }
    case 3:
      return vec(coll_mbp->mb_vprepaypenalty_points);
    case 4:
      return item(5) - item(3);
    case 5:
      return vec(coll_mbp->mb_vprepaypenalty);
    case 6:
      return vec(coll_mbp->mb_vinterest);
    case 7:
      return vec(g->group_vnegam);
    case 8:
      return vec(coll_mbp->mb_vdeferint);
    case 9:
      return vec(coll_mbp->mb_vdefintbal);
    case 10:
      return vread(cmop, coll_mbp->mb_vintaccumtillpay, accum_mos > 0 ? 0 : accum_mos);
    case 11:
      return vec(coll_mbp->mb_vlossinterest);
    case 12:
      return vec(g->group_vballoonext_fee);
    case 13:
    case 15: {
      double x;
      return cm_coll_i_misc_override(cmop, g, coll_i_type, &x) ? x : 0;
    }
    case 14: {
      double x;
      if (cm_coll_i_misc_override(cmop, g, coll_i_type, &x))
        return x;
      return cm_coll_masttrust_fee(cmop, groupno, 1, 1) + cm_coll_masttrust_fee(cmop, groupno, 1, 0);
    }
    default: {  // 129: coupon before loan modifications
      if (coll_mbp->mb_voptimalinterest_um)
        return vec(coll_mbp->mb_voptimalinterest_um);
      if (coll_mbp->mb_voptimalinterest)
        return vec(coll_mbp->mb_voptimalinterest);
      double r = coupon_formula();
      const double *red = g->group_voptint_modify_reduction;
      const int per = cmop->cmo_collatper;
      if (cmop->cmo_with_historical_collat && red && per >= 0 && per < vect_cells(cmop) && red[per] != NO_VALUE)
        r += red[per];
      return r;
    }
  }
}

double cm_coll_i_misc(CMO *cmop, int coll_i_type, int groupno, int accum_mos) {
  return cm_coll_i_misc_mb(cmop, coll_i_type, groupno, accum_mos, &group_of(cmop, groupno)->group_mb);
}

double cm_coll_int(CMO *cmop, int groupno, int accum_mos) { return cm_coll_i_misc(cmop, 0, groupno, accum_mos); }

double cm_coll_negam(CMO *cmop, int groupno) { return cm_coll_i_misc(cmop, 7, groupno, 0); }

int cm_set_coll_i_misc_mb(CMO *cmop, int coll_i_type, int groupno, double set_val, MB *coll_mbp) {
  CMO__GROUP *g = group_of(cmop, groupno);
  if (!coll_mbp || (coll_i_type != 0 && coll_i_type != 5 && coll_i_type != 11))
    return 0;
  const int per = cmop->cmo_collatper;
  if (per < 0 || per >= vect_cells(cmop))
    return 0;
  if ((coll_i_type == 5 && !coll_mbp->mb_vprepaypenalty) || (coll_i_type == 11 && !coll_mbp->mb_vlossinterest) ||
      !coll_mbp->mb_vinterest)
    return 0;
  const double d = set_val - cm_coll_i_misc_mb(cmop, coll_i_type, groupno, 0, coll_mbp);
  switch (coll_i_type) {
    case 0:
      coll_mbp->mb_vinterest[per] += d;
      break;
    case 5:
      coll_mbp->mb_vprepaypenalty[per] += d;
      coll_mbp->mb_vinterest[per] += d;
      break;
    default:
      coll_mbp->mb_vlossinterest[per] += d;
      break;
  }
  if (d != 0 && is_component(g))
    cm_update_component_pool_cf(cmop, g, coll_mbp, per);
  return 1;
}

double cm_coll_cf(CMO *cmop, int groupno, int accum_mos) {
  CMO__GROUP *g = group_of(cmop, groupno);
  double *cf = g->group_mb.mb_vcashflow;
  double r = vread(cmop, cf, accum_mos);
  if (accum_mos > 0) {
    r += account_term(cmop, g, 0, cf, accum_mos);
    r -= cm_get_drs_coll_p_adj(cmop, cmop->cmo_collatper);
  }
  return r;
}

void cm_set_coll_cf(CMO *cmop, int groupno, double set_val) {
  CMO__GROUP *g = group_of(cmop, groupno);
  double *cf = g->group_mb.mb_vcashflow;
  const int per = cmop->cmo_collatper;
  if (!cf || per < 0 || per >= vect_cells(cmop))
    cm_errdieno(cmop, "COLL_P_MISC vect not malloc'ed for grp#", groupno);
  const double d = set_val - cf[per];
  cf[per] = set_val;
  if (d != 0 && is_component(g))
    cm_update_component_pool_cf(cmop, g, &g->group_mb, per);
  cmop->cmo_account += d;
}

double cm_grp_cash(CMO *cmop, int groupno, double *loc_reinv_portion) {
  if (loc_reinv_portion)
    *loc_reinv_portion = cmop->cmo_cfreinv_payrule;
  if (groupno == 0)
    return cmop->cmo_account;
  CMO__GROUP *g = group_of(cmop, groupno);
  double cash = cm_coll_cf(cmop, groupno, 1) - g->group_expense_from_collect;
  if (cmop->cmo_has_pay_servfee_rules)
    cash += cm_coll_serv_fee(cmop, groupno, 1, 1);
  double portion = 0;
  if (g->group_cfreinv_payrule != 0) {
    portion = g->group_cfreinv_payrule;
    cash += portion;
  } else if (cmop->cmo_cfreinv_payrule != 0) {
    const double base = cash;
    g->group_cfreinv_payrule = g->group_cfreinv_payrule_from_credp + cmop->cmo_cfreinv_payrule_frac * base;
    g->group_cfreinv_per = g->group_cfreinv_per_from_credp + cmop->cmo_cfreinv_per_frac * base;
    cash += g->group_cfreinv_payrule;
    if (g->group_cfreinv_payrule == 0)
      g->group_cfreinv_payrule = 1e-20;  // fixed for the rest of the period
    portion = g->group_cfreinv_payrule;
  }
  if (loc_reinv_portion)
    *loc_reinv_portion = portion;
  return cash;
}

double cm_coll_rmtg_misc(CMO *cmop, int rml_vect_type, int groupno, int accum_mos) {
  CMO__GROUP *g = group_of(cmop, groupno);
  if (rml_vect_type < 0 || rml_vect_type >= GROUP_N_RML_CFVECT)
    return 0;
  const bool balance = rml_vect_type >= 4 && rml_vect_type <= 6;
  return vread(cmop, g->group_vrml_cfvect[rml_vect_type], balance ? 0 : accum_mos);
}

double cm_coll_stl_misc(CMO *cmop, int stl_vect_type, int groupno, int accum_mos) {
  CMO__GROUP *g = group_of(cmop, groupno);
  if (stl_vect_type < 0 || stl_vect_type >= GROUP_N_STL_CFVECT)
    return 0;
  const double *v = g->group_vstl_cfvect[stl_vect_type];
  if (!v)
    return 0;
  if (stl_vect_type == 0 || stl_vect_type == 7) {
    if (cmop->cmo_collatper < 1)
      return read_cell(cmop, v, 0);
    if (accum_mos == 1)
      accum_mos = 0;
  }
  return vread(cmop, v, accum_mos);
}
