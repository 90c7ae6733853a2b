// The class-tree principal waterfall: principal allocated beyond what a class
// can absorb is collected and re-allocated by each class's WATERFALL kind,
// allocation shortfalls are paid back, and dummy subclasses share their
// parent's allocation.
#include "payment/cmoclpay.h"
#include "payment/cmoint.h"
#include "payment/cmopay_int.h"
#include "payment/cmorules.h"

using namespace cmopay;

namespace {

enum { WTF_SUBORD = 1, WTF_SHARE = 2, WTF_UP = 3, WTF_RULES = 4, WTF_ROOTLIST = 5 };
enum { BASIS_PRINCIPAL = 1, BASIS_BALANCE = 2 };
enum { TOL_WRITEDOWN_0LOSS = 1, TOL_ROOT_WATERFALL_CLEANUP = 7 };
constexpr int kPaybackFalse = 2;
constexpr int kDistribRules = 3;

double tolerance(CMO *cmop, int kind) {
  CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[kind];
  return tolp ? cm_tolerance_val(cmop, tolp, 0) : cmop->cmo_v_tolerance_defvals[kind];
}

bool has_dummy_subclasses(const CLASS *c) {
  return c->class_nsubclasses > 0 && c->class_vsubclasses[0] && (c->class_vsubclasses[0]->class_attributes & 1);
}

void add_allocation(CLASS *c, double x) {
  c->class_princ_amt += x;
  c->class_princ_optimal += x;
  c->class_princ_amt_start = c->class_princ_amt;
}

}  // namespace

double get_waterfall_freebal(CMO *, CLASS *classp, int basis) {
  switch (basis) {
  case BASIS_PRINCIPAL:
    return classp->class_princ_amt;
  case BASIS_BALANCE:
    return classp->class_curbal - classp->class_princ_amt;
  default:
    return 0;
  }
}

void collect_waterfall(CMO *cmop, CLASS *classp, double amount) {
  add_allocation(classp, -amount);
  CM_WTR_TRACE(cmop, "Waterfall $%.2f collected from class %s\n", amount, class_name(classp));
}

void distr_waterfall_tree(CMO *cmop, CLASS *classp, double *loc_amt) {
  int b = classp->class_wtf_distrib_type;
  double F = get_waterfall_freebal(cmop, classp, b);
  if (F < kPaidDown && b != BASIS_BALANCE) {
    b = BASIS_BALANCE;
    F = get_waterfall_freebal(cmop, classp, b);
  }
  if (F < kPaidDown)
    return;
  const double w = std::min(*loc_amt, std::max(0.0, classp->class_curbal - classp->class_princ_amt));
  *loc_amt -= w;
  add_allocation(classp, w);
  CM_WTR_TRACE(cmop, "Waterfall $%.2f allocated to class (\"%s\")\n", w, class_name(classp));
  if (w <= 0 || classp->class_nsubclasses == 0)
    return;
  double left = w;
  for (int i = 0; i < classp->class_nsubclasses; i++) {
    CLASS *s = classp->class_vsubclasses[i];
    double ws = get_waterfall_freebal(cmop, s, b) / F * w;
    left -= ws;
    distr_waterfall_tree(cmop, s, &ws);
    left += ws;
  }
  if (left < kPaidDown)
    return;
  add_allocation(classp, -left);
  if (b != BASIS_BALANCE) {
    const char saved = classp->class_wtf_distrib_type;
    classp->class_wtf_distrib_type = BASIS_BALANCE;
    distr_waterfall_tree(cmop, classp, &left);
    classp->class_wtf_distrib_type = saved;
  }
  if (left >= kPaidDown && cm_checking(cmop, 10)) {
    double tol = tolerance(cmop, TOL_WRITEDOWN_0LOSS);
    if (cmop->cmo_orvel_app_spec == 12)
      tol = std::max(tol, 1000.0);
    if (left > tol) {
      CMOERR *errp = cm_get_cur_cmoerrp(cmop);
      snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff,
               "Month (%d): waterfall allocation $%.2f left in class (\"%s\")\n", cmop->cmo_curper, left,
               class_name(classp));
      test_whole_loan_if_xxxx(cmop, errp->cmoerr_errbuff, 7, 0);
    }
  }
  // What the class gave back is the caller's again.
  *loc_amt += left;
}

double handle_waterfall_tree(CMO *cmop, CLASS *classp) {
  const int n = classp->class_nsubclasses;
  if (n == 0 && classp->class_waterfall_type != WTF_RULES)
    cm_fatalf(cmop, "HANDLE_WATERFALL: ground class must be CLASSWTF_RULES");
  double W = 0;
  auto handle = [&](CLASS *s) {
    const double ws = handle_waterfall_tree(cmop, s);
    if (ws > 0) {
      W += ws;
      collect_waterfall(cmop, s, ws);
    }
  };
  switch (classp->class_waterfall_type) {
  case WTF_SUBORD:
    // What earlier subclasses hand up flows down to the later ones.
    for (int i = 0; i < n; i++) {
      CLASS *s = classp->class_vsubclasses[i];
      if (W > 0 && s->class_curbal >= kPaidDown)
        distr_waterfall_tree(cmop, s, &W);
      handle(s);
    }
    break;
  case WTF_SHARE:
    for (int i = 0; i < n; i++)
      handle(classp->class_vsubclasses[i]);
    collect_waterfall(cmop, classp, W);
    distr_waterfall_tree(cmop, classp, &W);
    if (W > 0)
      collect_waterfall(cmop, classp, -W);
    break;
  case WTF_UP:
    for (int i = 0; i < n; i++)
      handle(classp->class_vsubclasses[i]);
    break;
  case WTF_RULES:
    W = std::max(0.0, classp->class_princ_amt - classp->class_curbal);
    break;
  case WTF_ROOTLIST:
    for (int i = 0; i < n; i++)
      handle_waterfall_root(cmop, classp->class_vsubclasses[i]);
    W = 0;
    break;
  default:
    W = 0;
    break;
  }
  return W;
}

void handle_waterfall_root(CMO *cmop, CLASS *classp) {
  double W = handle_waterfall_tree(cmop, classp);
  if (W <= 0 || W >= tolerance(cmop, TOL_ROOT_WATERFALL_CLEANUP))
    return;
  CM_WTR_TRACE(cmop,
               "Root class \"%s\" has small amount of waterfall $%.2f, cleaning up by allocating to other classes\n",
               class_name(classp), W);
  collect_waterfall(cmop, classp, W);
  distr_waterfall_tree(cmop, classp, &W);
}

void payback_allocshort_tree(CMO *cmop, CLASS *classp) {
  if (classp->class_nsubclasses > 0 && !has_dummy_subclasses(classp)) {
    for (int i = 0; i < classp->class_nsubclasses; i++)
      payback_allocshort_tree(cmop, classp->class_vsubclasses[i]);
    return;
  }
  if (classp->class_shortfalls_payback[SHORT_ALLOCATION] == kPaybackFalse)
    return;
  const double P = std::max(
      0.0, std::min(classp->class_shortfalls_accum[SHORT_ALLOCATION], classp->class_curbal - classp->class_princ_amt));
  if (P >= kPaidDown) {
    classp->class_princ_amt += P;
    classp->class_princ_optimal += P;
    classp->class_princ_amt_start += P;
    CM_WTR_TRACE(cmop, "PAYBACK: ALLOCATION SHORTFALL: \n    $%.2f is added to class (\"%s\") optimal allocation ( $%.2f )\n",
                 P, class_name(classp), classp->class_princ_amt);
    cm_do_dummy_subclasses(cmop, classp);
  }
  // What could not be paid back is dropped.
  classp->class_shortfalls_accum[SHORT_ALLOCATION] = 0;
}

void cm_do_dummy_subclasses(CMO *cmop, CLASS *classp) {
  if (!has_dummy_subclasses(classp))
    return;
  classp->class_distrib_type = kDistribRules;
  const bool empty = classp->class_curbal < kPaidDown;
  for (int i = 0; i < classp->class_nsubclasses; i++) {
    CLASS *s = classp->class_vsubclasses[i];
    const double share = empty ? (i == 0 ? 1 : 0) : s->class_curbal / classp->class_curbal;
    s->class_princ_amt = s->class_princ_optimal = s->class_princ_amt_start = classp->class_princ_amt * share;
    s->class_has_schedp_alloc_rule = classp->class_has_schedp_alloc_rule;
    cm_do_dummy_subclasses(cmop, s);
  }
}
