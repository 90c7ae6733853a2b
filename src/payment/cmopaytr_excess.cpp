// Excess interest of collateral groups and the period's principal
// distribution amount.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/cmogroup.h"
#include "payment/cmodbg.h"
#include "payment/cmopaytr_int.h"

using namespace paytr;

namespace {

constexpr int PREPAYPENALTY_IN_INTEREST = 0x10c;

CMO__GROUP *group_at(CMO *cmop, int g) {
  if (g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[g])
    return cm_group_errdieno(cmop, g);
  return cmop->cmo_vgroupp[g];
}

// Groups marked with bit 4 in a group's association map.
template <class F>
void for_associated(CMO *cmop, const CMO__GROUP *gp, F &&f) {
  if (!gp->group_association_map)
    return;
  for (int g = 0; g <= cmop->cmo_max_groupno; g++)
    if ((gp->group_association_map[g] & 4) && cmop->cmo_vgroupp[g])
      f(cmop->cmo_vgroupp[g]);
}

bool first_level_of_root(CMO *cmop, int g) {
  const CLASS *root = cmop->cmo_root_classp;
  if (g < 1 || !root || root->class_distrib_type != 4)
    return false;
  if (cmop->cmo_root_group_type == 5) {
    const CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (gp->group_n_ups < 1)
      return false;
    const int up = gp->group_v_ups[0];
    return up >= 0 && up <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[up] == cmop->cmo_root_groupp;
  }
  return g <= root->class_nsubclasses;
}

// The debugger's clock line or clock-table row of a pay-rule period.
void clock_lines(CMO *cmop, unsigned char saved_clock_only) {
  DBG_INFO *dbg = cmop->cmo_dbginfop;
  if (!dbg || !cm_dbg_tracing(cmop))
    return;
  if (dbg->dbg_stop_each_per) {
    dbg->dbg_no_pause = 0;
    cm_dbg_out(cmop, "\n!Paused at the beginning of period");
  }
  const int off = cm_dbg_period_offset(cmop);
  const bool first = off == dbg->dbg_min_trper || cmop->cmo_cur_paydate == dbg->dbg_min_curdate ||
                     (cmop->cmo_curper == 1 && dbg->dbg_min_trper < off);
  if (first) {
    if (saved_clock_only == 2)
      cm_dbg_out(cmop,
                 "\n\nDEAL: %s\nTRPER   CURDATE       DEALBAL       BONDVAL           PDA     PRINCIPAL      INTEREST      "
                 "CASHFLOW       BALANCE  PREPAY\n",
                 cmop->cmo_dealname);
    else
      cm_dbg_out(cmop, "\n==== Payment clock of deal %s ====\n", cmop->cmo_dealname);
  }
  std::string lines;
  char buf[512];
  CMO__GROUP *g0 = group_at(cmop, 0);
  const int p = cmop->cmo_collatper;
  if (cmop->cmo_deal_with_losses) {
    const MB &mb = g0->group_mb;
    if (mb.mb_vlossprincipal && p >= 0 && p < cmop->cmo_max_cf_vectsize + 21) {
      const double liq = mb.mb_vlossprincipal[p], rec = mb.mb_vrecovprincipal ? mb.mb_vrecovprincipal[p] : 0;
      snprintf(buf, sizeof buf, "    Liquidated: $ %.2f  Recovered: $ %.2f  NetLoss: $ %.2f \n", liq, rec, liq - rec);
      lines += buf;
    } else {
      lines += "    NULL loss vectors\n";
    }
  }
  const bool wl = cmop->cmo_deal_category == 2 || cmop->cmo_deal_category == 8;
  if (cmop->cmo_unsched_pay_dd > 0 || (cmop->cmo_with_historical_collat && wl && cmop->cmo_vgroupp)) {
    double s[4] = {};
    auto add = [&](const CMO__GROUP *gp) {
      for (int k = 0; k < 4; k++)
        if (gp->group_vintshortp[k])
          s[k] += gp->group_vintshortp[k]->intshort_amt;
    };
    const CLASS *root = cmop->cmo_root_classp;
    if (root && root->class_distrib_type == 4) {
      for (int i = 0; i < root->class_nsubclasses; i++) {
        int g = i + 1;
        if (cmop->cmo_root_group_type == 5) {
          const CMO__GROUP *rg = cmop->cmo_root_groupp;
          if (!rg || i >= rg->group_nsubgroups)
            continue;
          g = rg->group_vsubgroups[i];
        }
        add(group_at(cmop, g));
      }
    } else {
      add(g0);
    }
    snprintf(buf, sizeof buf, "    Interest Shortfall$:  fullpre = %.2f; partpre = %.2f; loss = %.2f; SSRA = %.2f\n",
             s[0], s[1], s[2], s[3]);
    lines += buf;
  }
  for (int i = 0; cmop->cmo_vindex_info && i <= cmop->cmo_max_n_index_info; i++)
    if (cmop->cmo_vindex_info[i] && cmop->cmo_vindex_info[i]->cmi_referenced)
      cm_not_yet(cmop, "index values in the debugger's clock lines");
  const double pda = cmop->cmo_bv_amt + cmop->cmo_accrual_amt;
  const double P = cm_coll_princ(cmop, 0, 0), I = cm_coll_int(cmop, 0, 0), CF = cm_coll_cf(cmop, 0, 0);
  const double bal = cm_coll_bal_lagmon(cmop, 0, 0);
  if (saved_clock_only == 2)
    cm_dbg_out(cmop, "  %3d  %ld  %12.0f  %12.0f  %12.0f  %12.0f  %12.0f  %12.0f  %12.0f  %6.0f\n", off,
               cmop->cmo_cur_paydate, cmop->cmo_deal_curbal, cmop->cmo_bondvalue, pda, P, I, CF, bal,
               dbg_cur_preprate(cmop));
  else
    cm_dbg_out(cmop,
               "\n\n\n==== CLOCK MONTH# %d  @ %ld (Curper %d)   %s    PSA=%.0f%%\n     Deal Bal= %.2f, Bond Value = "
               "%.2f, PDA = %.2f\n     Collat P= %.2f, I= %.2f, CF= %.2f, Bal= %.2f\n  %s\n",
               off, cmop->cmo_cur_paydate, cmop->cmo_curper, cmop->cmo_dealname, dbg_cur_preprate(cmop),
               cmop->cmo_deal_curbal, cmop->cmo_bondvalue, pda, P, I, CF, bal, lines.c_str());
  cm_enter_or_expr(cmop);
}

}  // namespace

void cm_calc_excess_interest(CMO *cmop) {
  if (!cmop->cmo_vgroupp)
    return;
  const int ng = cmop->cmo_max_groupno;
  const CLASS *root = cmop->cmo_root_classp;
  for (int g = 0; g <= ng; g++) {
    CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (!gp)
      continue;
    double x = cm_coll_i_misc_mb(cmop, 0, g, 1, &gp->group_mb);
    if (cmop->cmo_have_expenses && root && root->class_distrib_type == 4)
      x -= gp->group_expense_paid;
    if (cmop->cmo_current_include_prepaypenalty & PREPAYPENALTY_IN_INTEREST)
      x -= cm_coll_i_misc_mb(cmop, 5, g, 0, &gp->group_mb);
    gp->group_curper_excess_int = x;
  }
  if (cmop->cmo_have_expenses)
    group_at(cmop, 0)->group_curper_excess_int -= cmop->cmo_expense_paid;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (!b->pb_real || (b->pb_support_bitflag & 2) || b->pb_paid_down_at_start)
      continue;
    const double due = cmop->cmo_deal_with_losses ? b->pb_optimal_intpay - b->pb_couponcap_short +
                                                         b->pb_shortfalls_accum[1] - b->pb_shortfalls[1]
                                                   : b->pb_coupon_intpay;
    if (due == 0)
      continue;
    CMO__GROUP *gp = group_at(cmop, b->pb_groupno);
    gp->group_curper_excess_int -= due;
    if (!b->pb_is_resid)
      for_associated(cmop, gp, [&](CMO__GROUP *a) { a->group_curper_excess_int -= due; });
  }
  bool any_var = false;
  for (int g = 0; g <= ng; g++) {
    CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (!gp || !gp->group_excessint_stdvarp)
      continue;
    any_var = true;
    const int k = gp->group_excessint_stdvarp->standardvar_symvarno;
    if (k < 0 || k >= cmop->cmo_n_symvars || !cmop->cmo_symvar_list || !cmop->cmo_symvar_list[k])
      cm_errdieno(cmop, "CM_CALC_EXCESS_INTEREST: bad excess-interest variable", k);
    gp->group_curper_excess_int = cmop->cmo_symvar_list[k]->symvar_val;
    for_associated(cmop, gp, [](CMO__GROUP *a) { a->group_curper_excess_int = 0; });
  }
  if (any_var) {
    for (int g = 0; g <= ng; g++) {
      CMO__GROUP *gp = cmop->cmo_vgroupp[g];
      if (gp && !gp->group_excessint_stdvarp && !first_level_of_root(cmop, g))
        gp->group_curper_excess_int = 0;
    }
    for (int g = 0; g <= ng; g++) {
      CMO__GROUP *gp = cmop->cmo_vgroupp[g];
      if (gp && gp->group_excessint_stdvarp)
        for_associated(cmop, gp, [&](CMO__GROUP *a) { a->group_curper_excess_int += gp->group_curper_excess_int; });
    }
  }
  for (int g = 0; g <= ng; g++)
    if (CMO__GROUP *gp = cmop->cmo_vgroupp[g])
      if (std::abs(gp->group_curper_excess_int) < ZERO_PMT)
        gp->group_curper_excess_int = 0;
}

void cmo_get_pda(CMO *cmop) {
  DBG_INFO *dbg = cmop->cmo_dbginfop;
  struct ClockOnly {
    DBG_INFO *dbg;
    unsigned char kept;
    ~ClockOnly() {
      if (dbg)
        dbg->dbg_clock_only = kept;
    }
  } clock_only{dbg, dbg ? dbg->dbg_clock_only : (unsigned char)0};
  if (dbg)
    dbg->dbg_clock_only = 0;

  const int collatper = cmop->cmo_collatper;
  int n = 1;
  if (cmop->cmo_max_payrulemos > 1)
    while (n < cmop->cmo_max_payrulemos && !cm_is_payrule_per(cmop, cmop->cmo_curper - n, nullptr))
      n++;
  const int prev = collatper - n;
  CMO__GROUP *g0 = group_at(cmop, 0);
  // Bond values by collateral period, bounds-checked against the group's vector.
  auto bondval = [&](const CMO__GROUP *gp, int p) {
    if (!gp->group_vbondvals || p < 0 || p >= cmop->cmo_max_cf_vectsize + 21)
      cm_errdieno(cmop, "CMO_GET_PDA: no bond value for collateral period", p);
    return gp->group_vbondvals[p];
  };
  double S = 0;
  if (cmop->cmo_deal_has_start_group_rules) {
    for (int g = 0; g <= cmop->cmo_max_groupno; g++) {
      CMO__GROUP *gp = cmop->cmo_vgroupp[g];
      if (!gp || !gp->group_has_start_group_rules)
        continue;
      gp->group_pda_amt = bondval(gp, prev < 0 ? 0 : prev) - bondval(gp, collatper);
      if (gp->group_pda_amt > 0) {
        if (gp->group_pda_amt >= gp->group_cleanup_borrowed_pda) {
          gp->group_pda_amt -= gp->group_cleanup_borrowed_pda;
          gp->group_cleanup_borrowed_pda = 0;
        } else {
          gp->group_cleanup_borrowed_pda -= gp->group_pda_amt;
          gp->group_pda_amt = 0;
        }
      }
      S += gp->group_cleanup_borrowed_pda;
    }
  }
  const double pocket = cmop->cmo_mode ? cmop->cmo_bvc_pocket_amt : 0;
  cmop->cmo_bondvalue = bondval(g0, collatper) - pocket;
  if (cmop->cmo_bvc_payto)
    cmop->cmo_prev_bondvalue = cmop->cmo_deal_curbal;
  else if (prev < 0)
    cmop->cmo_prev_bondvalue = cmop->cmo_prevpmt_bv;
  else
    cmop->cmo_prev_bondvalue = bondval(g0, prev) - pocket - cmop->cmo_cleanup_borrowed_bv;
  cmop->cmo_bv_amt = cmop->cmo_prev_bondvalue - cmop->cmo_bondvalue;
  const double B = cmop->cmo_cleanup_borrowed_bv;
  cmop->cmo_account -= B;
  cmop->cmo_cleanup_borrowed_bv = 0;
  if (cmop->cmo_bv_amt < 0) {
    cmop->cmo_cleanup_borrowed_bv = std::min(-cmop->cmo_bv_amt, B);
    cmop->cmo_account += cmop->cmo_cleanup_borrowed_bv;
    cmop->cmo_bv_amt = 0;
  }
  if (S > cmop->cmo_cleanup_borrowed_bv) {
    const double carry = std::min(S, B);
    cmop->cmo_account += carry - cmop->cmo_cleanup_borrowed_bv;
    cmop->cmo_bv_amt += carry - cmop->cmo_cleanup_borrowed_bv;
    cmop->cmo_cleanup_borrowed_bv = carry;
  }
  cmop->cmo_prevpmt_bv = cmop->cmo_bondvalue;
  clock_lines(cmop, clock_only.kept);
}
