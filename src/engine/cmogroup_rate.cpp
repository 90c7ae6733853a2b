// A collateral group's balances months back, its servicing, master-servicer
// and trustee fees, and its balance-weighted rates.
#include <cstdio>

#include "engine/cmogroup.h"
#include "deal/cmoloan.h"

namespace {

constexpr double NO_VALUE = -1e20;
constexpr double MIN_BASIS = 5e-4;
constexpr int FORECAST_CELLS = 24;

CMO__GROUP *group_of(CMO *cmop, int groupno) {
  if (groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[groupno])
    return cm_group_errdieno(cmop, groupno);
  return cmop->cmo_vgroupp[groupno];
}

bool is_subset(const CMO__GROUP *g) { return g->group_is_pseudo >= 1 && g->group_is_pseudo <= 3; }

// A cell read straight from a vector; 0 for a missing vector or a cell the
// vector does not have.
double cell(const CMO *cmop, const double *v, long p) {
  if (!v || p < 0 || p >= cmop->cmo_max_cf_vectsize + 21)
    return 0;
  return v[p];
}

double *balance_vect(const CMO__GROUP *g) {
  return g->group_is_pure_io ? g->group_mb.mb_vnotionalbal : g->group_mb.mb_vbalance;
}

double *servcash(CMO *cmop, CMO__GROUP *g, int groupno) {
  if (!g->group_vservcash)
    cm_errdieno(cmop, "CM_COLL_SERV_FEE: vservcash not Malloc'ed", groupno);
  return g->group_vservcash;
}

double interest_basis(CMO *cmop, int groupno) {
  return cm_coll_prev_bal(cmop, groupno) - cm_coll_part_prepay_lagmon(cmop, groupno, 0, 0);
}

double addl_amt(const CMO__GROUP *g, int is_mastserv) {
  return is_mastserv ? g->group_mastserv_addamt : g->group_trustee_addamt;
}

// The fee rate by its fallback order: the deal, the group, group 0, the tree.
double masttrust_rate(CMO *cmop, int groupno, int is_mastserv) {
  if (!(is_mastserv ? cmop->cmo_have_mastserv_fee : cmop->cmo_have_trustee_fee))
    return 0;
  CMO__GROUP *g = group_of(cmop, groupno);
  if (is_mastserv ? g->group_has_mastserv_fee : g->group_has_trustee_fee)
    return is_mastserv ? g->group_mastserv_rate : g->group_trustee_rate;
  if (groupno >= 1) {
    CMO__GROUP *g0 = group_of(cmop, 0);
    if (is_mastserv ? g0->group_has_mastserv_fee : g0->group_has_trustee_fee)
      return is_mastserv ? g0->group_mastserv_rate : g0->group_trustee_rate;
  }
  if (g->group_is_ground_group || is_subset(g))
    return 0;
  double sum = 0;
  for (int i = 0; i < g->group_nsubgroups; i++) {
    const int sub = g->group_vsubgroups[i];
    sum += masttrust_rate(cmop, sub, is_mastserv) * interest_basis(cmop, sub);
  }
  // Without a positive basis of its own the group has no weighted rate.
  const double basis = interest_basis(cmop, groupno);
  return basis > 0 ? sum / basis : 0;
}

}  // namespace

double cm_coll_bal_lagmon(CMO *cmop, int groupno, int lagmon) {
  CMO__GROUP *g = group_of(cmop, groupno);
  const long p = (long)cmop->cmo_collatper - lagmon;
  double *v = g->group_is_pure_io && p >= 0 ? g->group_mb.mb_vnotionalbal : g->group_mb.mb_vbalance;
  if (!v)
    return 0;
  const double bal = cm_coll_vectval(cmop, v, cmop->cmo_collatper, -lagmon);
  if (bal == 0 && p < 1)
    return cell(cmop, balance_vect(g), 0);
  return bal;
}

double cm_coll_prev_bal(CMO *cmop, int groupno) {
  const double bal = cm_coll_bal_lagmon(cmop, groupno, 1);
  if (cmop->cmo_collatper <= 0 && bal == 0)
    return cm_coll_bal_lagmon(cmop, groupno, 0) + cm_coll_princ(cmop, groupno, 0) +
           cm_coll_p_misc(cmop, 5, groupno, 0);
  return bal;
}

double cm_coll_bal_defeased(CMO *cmop, int groupno, int lagmon) {
  CMO__GROUP *g = group_of(cmop, groupno);
  if (!g->group_vdefeased)
    return 0;
  const double bal = cm_coll_vectval(cmop, g->group_vdefeased, cmop->cmo_collatper, -lagmon);
  if (bal == 0 && (long)cmop->cmo_collatper - lagmon <= 0)
    return g->group_vdefeased[0];
  return bal;
}

double cm_coll_part_prepay_lagmon(CMO *cmop, int groupno, int want_to_dd, int lagmon) {
  CMO__GROUP *g = group_of(cmop, groupno);
  const double *v = want_to_dd ? g->group_vpart_to_dd : g->group_vpart_from_dd;
  const long p = (long)cmop->cmo_collatper - lagmon;
  return cell(cmop, v, p < 0 ? 0 : p);
}

double cm_coll_serv_fee(CMO *cmop, int groupno, int want_amt, int accum_mos) {
  CMO__GROUP *g = group_of(cmop, groupno);
  double *sc = servcash(cmop, g, groupno);
  if (want_amt)
    return cm_coll_vectval(cmop, g->group_mb.mb_vservfeeamt ? g->group_mb.mb_vservfeeamt : sc, cmop->cmo_collatper,
                           accum_mos);
  const double basis = interest_basis(cmop, groupno);
  if (basis < MIN_BASIS)
    return 0;
  return cell(cmop, sc, cmop->cmo_collatper) * 1200 / basis;
}

double cmo_coll_serv_fee_lagmon(CMO *cmop, int groupno, int want_amt, int lagmon, int only_for_arms) {
  CMO__GROUP *g = group_of(cmop, groupno);
  double *sc = servcash(cmop, g, groupno);
  const long p = (long)cmop->cmo_collatper - lagmon;
  if (want_amt)
    return cell(cmop, g->group_mb.mb_vservfeeamt ? g->group_mb.mb_vservfeeamt : sc, p);
  double cash = cell(cmop, sc, p);
  double basis = cm_coll_bal_lagmon(cmop, groupno, lagmon + 1) - cm_coll_part_prepay_lagmon(cmop, groupno, 0, lagmon);
  if (only_for_arms && g->group_varm_bals && g->group_varm_servcash) {
    cash = cell(cmop, g->group_varm_servcash, p > 0 ? p : 0);
    basis = cell(cmop, g->group_varm_bals, p > 0 ? p - 1 : 0);
  }
  return basis < MIN_BASIS ? 0 : cash * 1200 / basis;
}

double cm_coll_masttrust_addl_fee(CMO *cmop, CMO__GROUP *groupp, int is_mastserv) {
  if (is_mastserv ? groupp->group_mastserv_addamt_toptkn : groupp->group_trustee_addamt_toptkn) {
    const double v = addl_amt(groupp, is_mastserv);
    return v < 0 ? 0 : v;
  }
  if (groupp->group_is_ground_group || is_subset(groupp))
    return 0;
  double sum = 0;
  for (int i = 0; i < groupp->group_nsubgroups; i++)
    sum += cm_coll_masttrust_addl_fee(cmop, group_of(cmop, groupp->group_vsubgroups[i]), is_mastserv);
  return sum < 0 ? 0 : sum;
}

double cm_coll_masttrust_fee(CMO *cmop, int groupno, int want_amt, int is_mastserv) {
  CMO__GROUP *g = group_of(cmop, groupno);
  if (!(is_mastserv ? cmop->cmo_have_mastserv_fee : cmop->cmo_have_trustee_fee))
    return 0;
  const double rate = masttrust_rate(cmop, groupno, is_mastserv);
  if (!want_amt)
    return rate;
  return interest_basis(cmop, groupno) * rate / 1200 + cm_coll_masttrust_addl_fee(cmop, g, is_mastserv);
}

double cm_coll_servfee_paid(CMO *cmop, int groupno) {
  CMO__GROUP *g = group_of(cmop, groupno);
  if (cmop->cmo_has_pay_servfee_rules)
    return g->group_servfee_paid_by_rules;
  return cm_coll_serv_fee(cmop, groupno, 1, 0) + cm_coll_masttrust_addl_fee(cmop, g, 1) +
         cm_coll_masttrust_addl_fee(cmop, g, 0);
}

int cm_has_collnetlifecap_override(CMO *cmop, CMO__GROUP *groupp, int lagmon) {
  if (groupp->group_vcollnetlifecap &&
      cell(cmop, groupp->group_vcollnetlifecap, (long)cmop->cmo_collatper - lagmon) != NO_VALUE)
    return 1;
  if (groupp->group_is_ground_group || is_subset(groupp))
    return 0;
  for (int i = 0; i < groupp->group_nsubgroups; i++)
    if (cm_has_collnetlifecap_override(cmop, group_of(cmop, groupp->group_vsubgroups[i]), lagmon))
      return 1;
  return 0;
}

double cm_coll_rate_misc_lagmon(CMO *cmop, int groupno, int want_gross_rate, int rate_type, int lagmon) {
  CMO__GROUP *g = group_of(cmop, groupno);
  const long p = (long)cmop->cmo_collatper - lagmon;
  const double basis = cell(cmop, balance_vect(g), p > 0 ? p - 1 : 0);
  if (basis < MIN_BASIS)
    return 0;
  const bool end_form = lagmon < 0;
  const bool forecast = end_form && cmop->cmo_collat_cf_suspend_forecast && cmop->cmo_coll_1calcflow_fcn;
  auto rate_of = [&](const double *cash) {
    double r = cell(cmop, cash, p) / basis * 1200;
    if (forecast)
      r += cell(cmop, cash, p + FORECAST_CELLS) / basis * 1200;
    return r;
  };
  const bool plain = g->group_is_ground_group || is_subset(g);
  double net = 0;
  switch (rate_type) {
    case 0:
      if (end_form && g->group_collat_wavg) {
        if (g->group_collat_wavg->pi_armp)
          cm_errdie(cmop, 10, nullptr, "COLL_END_NETRATE cannot be used for floating rate collateral", "", "");
        const CMO_PISERV_INFO *sp = (const CMO_PISERV_INFO *)g->group_collat_wavg->pi_servp;
        if (sp && sp->cmpiserv_expr_grossrate)
          cm_errdie(cmop, 10, nullptr, "COLL_END_NETRATE cannot be used for collateral with WAC formula", "", "");
      }
      net = g->group_vcollnetrate ? cell(cmop, g->group_vcollnetrate, p) : rate_of(g->group_vnetratecf);
      break;
    case 1: {
      if (!cmop->cmo_coll_has_arm)
        return 0;
      const double arm_basis = cell(cmop, g->group_varm_bals, p > 0 ? p - 1 : 0);
      if (arm_basis < MIN_BASIS)
        return 0;
      net = cell(cmop, g->group_vnetmargincf, p) / arm_basis * 1200;
      break;
    }
    case 2: {
      if (!(cmop->cmo_deal_use_coll_feature & 1))
        return 0;
      const double ovr = g->group_vcollnetlifecap ? cell(cmop, g->group_vcollnetlifecap, p) : NO_VALUE;
      if (g->group_vcollnetlifecap && ovr != NO_VALUE) {
        net = ovr;
        break;
      }
      net = cell(cmop, g->group_vnetlifecapcf, p) / basis * 1200;
      if (!plain && cm_has_collnetlifecap_override(cmop, g, lagmon)) {
        double sum = 0, bals = 0;
        for (int i = 0; i < g->group_nsubgroups; i++) {
          const int sub = g->group_vsubgroups[i];
          const double b = cm_coll_bal_lagmon(cmop, sub, lagmon + 1);
          sum += cm_coll_rate_misc_lagmon(cmop, sub, 0, 2, lagmon) * b;
          bals += b;
        }
        if (bals > 0)
          net = sum / bals;
      }
      break;
    }
    case 3:
      if (!(cmop->cmo_deal_use_coll_feature & 2))
        return 0;
      net = cell(cmop, g->group_vcollremterm, p) / basis;
      break;
    case 4:
      net = cell(cmop, g->group_vnetratecf_um, p) / basis * 1200;
      break;
    case 5:
    case 6: {
      if (!(cmop->cmo_deal_use_coll_feature & 0x100))
        return 0;
      if (end_form && !plain) {
        char msg[160];
        snprintf(msg, sizeof msg,
                 rate_type == 5 ? "COLL( \"END_XRS_IO_RATE\" ) for non-ground group %d is not supported"
                                : "COLL_UNMODIFIED( \"END_XRS_IO_RATE\" ) for non-ground group %d is not supported",
                 groupno);
        cm_errdie(cmop, 1, nullptr, msg, "", "");
      }
      const double ovr = g->group_vcollIOrate ? cell(cmop, g->group_vcollIOrate, p) : NO_VALUE;
      if (g->group_vcollIOrate && ovr != NO_VALUE)
        net = ovr;
      else
        net = rate_of(rate_type == 5 ? g->group_vIOratecf : g->group_vIOratecf_um);
      break;
    }
    default:
      return 0;
  }
  if (want_gross_rate)
    net += cmo_coll_serv_fee_lagmon(cmop, groupno, 0, lagmon, rate_type == 1);
  return net;
}

double cm_coll_rate_lagmon(CMO *cmop, int groupno, int want_gross_rate, int want_margin, int lagmon) {
  return cm_coll_rate_misc_lagmon(cmop, groupno, want_gross_rate, want_margin ? 1 : 0, lagmon);
}

double cm_coll_rate_due(CMO *cmop, int groupno, int want_gross_rate) {
  CMO__GROUP *g = group_of(cmop, groupno);
  if (!cmop->cmo_has_coll_netrate_mtgdue) {
    cm_errdie(cmop, 0, nullptr, "CM_COLL_RATE_DUE: To calc COLL_NETRATE_MTGDUE it should be used in CDI file", "",
              "");
    CMO_LONGJMP(cmop, CMO_JUMP_RUNTIME);
  }
  const int per = cmop->cmo_collatper;
  double basis = cell(cmop, g->group_mb.mb_vbalance, per > 0 ? per - 1 : 0);
  if (basis < MIN_BASIS)
    return 0;
  basis -= cell(cmop, g->group_vpart_from_dd, per);
  // Partial prepayments can use up the whole balance: no basis, no rate.
  if (basis <= 0)
    return 0;
  double rate = cell(cmop, g->group_vnetratecf_mtgdue, per) / basis * 1200;
  if (want_gross_rate)
    rate += cm_coll_serv_fee(cmop, groupno, 0, 0);
  return rate;
}
