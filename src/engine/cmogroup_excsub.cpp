// Excess subordination: where a period's decline of the collateral balance
// exceeds a class's balance, the class's expected principal is cut by the
// excess and the cuts are kept per group.

#include <string_view>

#include "engine/cmogroup.h"
#include "payment/cmoclpay.h"
#include "payment/cmodbg.h"
#include "payment/cmoint.h"
#include "payment/cmorule_codes.h"
#include "payment/cmorules.h"

namespace {

// The pay-what code of a keyword of the payment-rule language.
constexpr int paywhat(std::string_view name) {
  for (int i = 0; paywhat_list[i]; i++)
    if (name == paywhat_list[i])
      return i;
  return -1;
}

// A class's expected payment of a pay-what kind in the period; a deal
// without a class tree expects nothing.
double expected(CMO *cmop, CLASS *classp, std::string_view kind) {
  if (!classp)
    return 0;
  return get_class_expect_pmt_prp(cmop, classp, paywhat(kind), nullptr);
}

CMO__GROUP *group_of(CMO *cmop, int groupno) {
  return cmop->cmo_vgroupp && groupno >= 0 && groupno <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[groupno]
             ? cmop->cmo_vgroupp[groupno]
             : cm_group_errdieno(cmop, groupno);
}

// A cut is shown in the rule debugger's trace of the period.
void trace_cut(CMO *cmop, CLASS *classp, double cut) {
  if (!cm_dbg_tracing(cmop))
    return;
  char *name = classp->class_name[0] == '@' ? cm_longname(classp->class_name) : classp->class_name;
  cm_dbg_trace(cmop,
               "\n---- EXCESS_SUB_AMT: %.2f collected from class \"%.100s\"\n"
               "                     optimal principal changed to %.2f\n",
               cut, name, classp->class_princ_optimal);
}

}  // namespace

void cm_set_has_excess_sub(CMO *cmop, CLASS *classp) {
  for (int i = 0; i < classp->class_nsubclasses; i++) {
    CLASS *sub = classp->class_vsubclasses[i];
    if (!sub)
      continue;
    if (sub->class_has_excess_sub == 0)
      sub->class_has_excess_sub = 1;
    cm_set_has_excess_sub(cmop, sub);
  }
}

int cm_calc_excsub_class(CMO *cmop, CLASS *classp, double *loc_cash, double *loc_baldown) {
  if (classp->class_combine_classp) {
    classp->class_excsub_baldown = *loc_baldown;
    classp->class_excsub_cash = *loc_cash;
    return 0;
  }
  const double excess = *loc_baldown - classp->class_curbal;
  if (excess < 5e-4)
    return 0;
  double principal = expected(cmop, classp, "PRINCIPAL");
  const double cash_short =
      *loc_cash + expected(cmop, classp, "INTSHORT_LOSS") + expected(cmop, classp, "PRINCSHORT_LOSS");
  if (cash_short <= 0)
    principal += cash_short;
  if (principal < 5e-5)
    return 0;
  const double cut = excess > principal ? principal : excess;
  cmop->cmo_excess_sub_amt += cut;
  classp->class_princ_amt = classp->class_princ_optimal = classp->class_princ_amt_start = principal - cut;
  classp->class_did_princ_optimal = 1;
  classp->class_has_excess_sub = 2;
  classp->class_excesssub_amt = cut;
  cm_set_has_excess_sub(cmop, classp);
  *loc_cash += expected(cmop, classp, "ENTIRETY");
  *loc_baldown = excess - cut;
  trace_cut(cmop, classp, cut);
  return 1;
}

int cm_calc_excsub_tree(CMO *cmop, CLASS *classp, double *loc_cash, double *loc_baldown) {
  if (!classp || classp->class_curbal < 5e-4)
    return 1;
  if (classp->class_contribute_no_excess_sub_amt)
    return 0;
  if (classp->class_nsubclasses == 0 || !(classp->class_writedown_bal_type & 2))
    return cm_calc_excsub_class(cmop, classp, loc_cash, loc_baldown);
  *loc_baldown -= expected(cmop, classp, "PRINCIPAL");
  for (int i = classp->class_nsubclasses - 1; i >= 0; i--) {
    CLASS *sub = classp->class_vsubclasses[i];
    *loc_baldown += expected(cmop, sub, "PRINCIPAL");
    if (!cm_calc_excsub_tree(cmop, sub, loc_cash, loc_baldown))
      return 0;
  }
  return 1;
}

void cm_calc_excess_sub_amt_1grp(CMO *cmop, int groupno, CLASS *classp) {
  double cash = cm_grp_cash(cmop, groupno, nullptr) - expected(cmop, classp, "ENTIRETY");
  double baldown = cm_coll_prev_bal(cmop, groupno) - cm_coll_bal_lagmon(cmop, groupno, 0);
  if (cash > 0) {
    baldown -= cash;
    cash = 0;
  }
  cmop->cmo_excess_sub_amt = 0;
  cm_calc_excsub_tree(cmop, classp, &cash, &baldown);
  if (cmop->cmo_excess_sub_amt > 0) {
    classp->class_has_excess_sub = 2;
    classp->class_excesssub_amt = cmop->cmo_excess_sub_amt;
  }
  group_of(cmop, groupno)->group_excess_sub_amt = cmop->cmo_excess_sub_amt;
}

void cm_calc_excess_sub_combclass(CMO *cmop) {
  for (int t = 1; t < cmop->cmo_ntop_classes && cmop->cmo_vtop_classes; t++) {
    CLASS *top = cmop->cmo_vtop_classes[t];
    if (!top)
      continue;
    double cash = 0, baldown = 0;
    for (int i = 0; i < top->class_ncombineclasses && top->class_vcombineclasses; i++)
      if (const CLASS *c = top->class_vcombineclasses[i]) {
        cash += c->class_excsub_cash;
        baldown += c->class_excsub_baldown;
      }
    cmop->cmo_excess_sub_amt = 0;
    cm_calc_excsub_tree(cmop, top, &cash, &baldown);
    if (cmop->cmo_excess_sub_amt > 0) {
      top->class_has_excess_sub = 2;
      top->class_excesssub_amt = cmop->cmo_excess_sub_amt;
    }
    group_of(cmop, 0)->group_excess_sub_amt += cmop->cmo_excess_sub_amt;
  }
}

void cm_calc_excess_sub_amt(CMO *cmop) {
  cmop->cmo_excess_sub_amt = 0;
  // The classes' expected payments of the period must be known first.
  cm_refresh_class_trees(cmop, nullptr, 0x30);
  for (int t = 0; t < cmop->cmo_ntop_classes && cmop->cmo_vtop_classes; t++)
    if (cmop->cmo_vtop_classes[t])
      handle_waterfall_root(cmop, cmop->cmo_vtop_classes[t]);
  CLASS *root = cmop->cmo_root_classp;
  if (root && root->class_distrib_type == 4) {
    // One subclass of the root per group.
    CMO__GROUP *g0 = group_of(cmop, 0);
    g0->group_excess_sub_amt = 0;
    for (int i = 0; i < root->class_nsubclasses; i++) {
      int groupno = i + 1;
      if (cmop->cmo_root_group_type == 5) {
        const CMO__GROUP *rg = cmop->cmo_root_groupp;
        if (!rg || !rg->group_vsubgroups || i >= rg->group_nsubgroups)
          cm_fatalf(cmop, "EXCESS_SUB_AMT: root class %s has more subclasses than the root group has groups",
                    cm_longname(root->class_name));
        groupno = rg->group_vsubgroups[i];
      }
      cm_calc_excess_sub_amt_1grp(cmop, groupno, root->class_vsubclasses[i]);
      g0->group_excess_sub_amt += group_of(cmop, groupno)->group_excess_sub_amt;
    }
  } else {
    cm_calc_excess_sub_amt_1grp(cmop, 0, root);
  }
  cm_calc_excess_sub_combclass(cmop);
  cmop->cmo_need_excess_sub = 2;
}
