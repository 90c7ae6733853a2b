// Class-account distribution: the cash a class holds moves down its tree to
// subclasses and blocks by the class's DISTRIB_CLASS kind, and amounts queued
// by class payments are passed down after each PAY rule.
#include <cmath>

#include "engine/cmogroup.h"
#include "payment/cmoclpay.h"
#include "payment/cmopay_int.h"
#include "payment/cmorules.h"

using namespace cmopay;

namespace {

enum { DISTRIB_UNKNOWN = 0, DISTRIB_PRORATA = 1, DISTRIB_SUBORD = 2, DISTRIB_RULES = 3, DISTRIB_ROOTLIST = 4,
       DISTRIB_AUTO = 5 };
enum { TOL_WRITEDOWN_0LOSS = 1, TOL_NEGAM = 5 };
constexpr int PW_INTSHORT_LOSS = 4;
constexpr int PW_DEFERINT = 21;
constexpr int kGroupsAsSubgroups = 5;

// Interest is paid before principal, in this order.
constexpr int kStandardKinds[] = {PR_PW_INTEREST, PR_PW_INTSHORT, PR_PW_PRINCIPAL, PW_INTSHORT_LOSS,
                                  PR_PW_PRINCSHORT_LOSS};

double tolerance(CMO *cmop, int kind) {
  CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[kind];
  return tolp ? cm_tolerance_val(cmop, tolp, 0) : cmop->cmo_v_tolerance_defvals[kind];
}

const char *paywhat_name(CMO *cmop, int kind) {
  const STRVECT *v = cmop->cmo_paywhat_list_strv;
  if (v && kind >= 0 && kind < v->strv_n)
    return v->strv_str[kind];
  return kind >= 0 && kind < PR_N_BUILTIN_PAYWHATS ? paywhat_list[kind] : "";
}

bool takes_prorata(const PAYBLOCK *b) { return b && (b->pb_real || b->pb_pseudo_type == 9); }

// The collateral group that subclass i of a ROOTLIST class stands for.
int rootlist_group(CMO *cmop, int i) {
  int g = i + 1;
  if (cmop->cmo_root_group_type == kGroupsAsSubgroups) {
    CMO__GROUP *root = cmop->cmo_root_groupp;
    if (!root || !root->group_vsubgroups || i >= root->group_nsubgroups)
      cm_group_errdieno(cmop, -1);
    g = root->group_vsubgroups[i];
  }
  if (g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[g])
    cm_group_errdieno(cmop, g);
  return g;
}

void rootlist_to_groups(CMO *cmop, CLASS *root) {
  if (root != cmop->cmo_root_classp)
    cm_fatalf(cmop, "class (%s) not the root class!", class_name(root));
  if (cmop->cmo_settings_wtr_enabled && !cmop->cmo_from_prsdef_expectpmt)
    cm_not_yet(cmop, "waterfall report");
  for (int i = 0; i < root->class_nsubclasses; i++) {
    CLASS *s = root->class_vsubclasses[i];
    const int g = rootlist_group(cmop, i);
    double reinv = 0;
    const double Q = cm_grp_cash(cmop, g, &reinv);
    if (cmop->cmo_has_pay_servfee_rules)
      cmop->cmo_vgroupp[g]->group_servfee_paid_by_rules = 0;
    root->class_account -= Q;
    if (Q >= 0.01)
      CM_WTR_TRACE(cmop, "---- Deducted $%.2f from class (\"%s\"), balance = $%.2f\n", Q, class_name(root),
                   root->class_account);
    s->class_account += Q;
    CM_WTR_TRACE(cmop, "---- Paid %.2f to class %s as %s\n", Q, class_name(s), "Group cash");
    s->class_princ_amt = 0;
  }
  if (cm_checking(cmop, 10) && std::fabs(root->class_account) > tolerance(cmop, TOL_WRITEDOWN_0LOSS))
    cm_checkf(cmop, 10, "CASH in collection account != sum from collat groups. (%.2f)", root->class_account);
}

// The FROM state that passing one kind down replaces, put back on the way out.
struct SavedFromState {
  CMO *cmop;
  PAY_RULE *class_list;
  double class_list_amt, constrained;
  char payout_frac;
  int pda_active;
  explicit SavedFromState(CMO *c)
      : cmop(c), class_list(c->cmo_from_class_list), class_list_amt(c->cmo_from_class_list_amt),
        constrained(c->cmo_constrained), payout_frac(c->cmo_has_payrule_payout_frac),
        pda_active(c->cmo_subacct_pda_active) {}
  ~SavedFromState() {
    cmop->cmo_from_class_list = class_list;
    cmop->cmo_from_class_list_amt = class_list_amt;
    cmop->cmo_constrained = constrained;
    cmop->cmo_has_payrule_payout_frac = payout_frac;
    cmop->cmo_subacct_pda_active = pda_active;
  }
  SavedFromState(const SavedFromState &) = delete;
  SavedFromState &operator=(const SavedFromState &) = delete;
};

}  // namespace

double distr_to_one_block(CMO *cmop, CLASS *, PAYBLOCK *blkp, int pay_what, double frac) {
  const double target =
      std::min(get_block_expect_pmt_prp(cmop, blkp, pay_what, nullptr) * frac, cmop->cmo_constrained);
  return pay_one_block_prap(cmop, nullptr, nullptr, blkp, target, pay_what);
}

void distr_prorata_to_blocks(CMO *cmop, CLASS *classp, int pay_what) {
  double need = 0;
  for (int i = 0; i < classp->class_nblocks; i++)
    if (PAYBLOCK *b = classp->class_vblocks[i]; takes_prorata(b))
      need += get_block_expect_pmt_prp(cmop, b, pay_what, nullptr);
  const double f = calc_prorata_frac(need, cmop->cmo_constrained);
  for (int i = 0; i < classp->class_nblocks; i++)
    if (PAYBLOCK *b = classp->class_vblocks[i]; takes_prorata(b))
      distr_to_one_block(cmop, classp, b, pay_what, f);
}

double distr_to_one_subclass(CMO *cmop, CLASS *, CLASS *subclassp, int pay_what, double frac) {
  const double target =
      std::min(get_class_expect_pmt_prp(cmop, subclassp, pay_what, nullptr) * frac, cmop->cmo_constrained);
  return pay_one_class(cmop, nullptr, subclassp, pay_what, target);
}

void distr_prorata_to_subclasses(CMO *cmop, CLASS *classp, int pay_what) {
  double need = 0;
  for (int i = 0; i < classp->class_nsubclasses; i++)
    need += get_class_expect_pmt_prp(cmop, classp->class_vsubclasses[i], pay_what, nullptr);
  const double f = calc_prorata_frac(need, cmop->cmo_constrained);
  for (int i = 0; i < classp->class_nsubclasses; i++)
    distr_to_one_subclass(cmop, classp, classp->class_vsubclasses[i], pay_what, f);
}

void distr_to_blocks(CMO *cmop, CLASS *classp) {
  switch (classp->class_distrib_type) {
  case DISTRIB_PRORATA:
    for (int k : kStandardKinds)
      distr_prorata_to_blocks(cmop, classp, k);
    return;
  case DISTRIB_SUBORD:
    // Exchange-tranche blocks take no part: only real blocks, each in full.
    for (int i = 0; i < classp->class_nblocks; i++)
      if (PAYBLOCK *b = classp->class_vblocks[i]; b && b->pb_real)
        for (int k : kStandardKinds)
          distr_to_one_block(cmop, classp, b, k, 1);
    return;
  case DISTRIB_RULES:
  case DISTRIB_AUTO:
    return;
  case DISTRIB_UNKNOWN:
    cm_fatalf(cmop, "DISTR_TO_BLOCKS: classpay (%s) is UNKNOWN", class_name(classp));
  case DISTRIB_ROOTLIST:
    cm_fatalf(cmop, "DISTR_TO_BLOCKS: classpay (%s) is ROOT_LIST", class_name(classp));
  default:
    cm_fatalf(cmop, "DISTR_TO_BLOCKS: classpay (%s) is bad value", class_name(classp));
  }
}

void distr_to_classes(CMO *cmop, CLASS *classp) {
  const int type = classp->class_distrib_type;
  if (type != DISTRIB_ROOTLIST) {
    distr_prorata_to_subclasses(cmop, classp, PR_PW_PREPAYPENALTY);
    distr_prorata_to_subclasses(cmop, classp, PW_DEFERINT);
  }
  switch (type) {
  case DISTRIB_PRORATA:
    for (int k : kStandardKinds)
      distr_prorata_to_subclasses(cmop, classp, k);
    return;
  case DISTRIB_SUBORD:
    for (int i = 0; i < classp->class_nsubclasses; i++)
      for (int k : kStandardKinds)
        distr_to_one_subclass(cmop, classp, classp->class_vsubclasses[i], k, 1);
    return;
  case DISTRIB_RULES:
    return;
  case DISTRIB_ROOTLIST:
    rootlist_to_groups(cmop, classp);
    return;
  case DISTRIB_UNKNOWN:
    cm_fatalf(cmop, "DISTR_TO_CLASSES: class (%s) CLASSPAY_UNKNOWN", class_name(classp));
  default:
    cm_fatalf(cmop, "DISTR_TO_CLASSES: class (%s) bad key", class_name(classp));
  }
}

void distr_class_account(CMO *cmop, CLASS *classp, int block_only) {
  if (cmop->cmo_is_swap_deal)
    return;
  const bool rootlist = classp->class_distrib_type == DISTRIB_ROOTLIST;
  const int n = classp->class_nsubclasses;
  if (classp->class_negam_avail >= kPaidDown && !rootlist) {
    setup_from_class_list(cmop, classp, classp->class_negam_avail);
    if (n > 0 && !block_only) {
      distr_prorata_to_subclasses(cmop, classp, PR_PW_NEGAM);
      const int level = cmop->cmo_where_is_mommy ? 12 : 10;
      if (cm_checking(cmop, level) && classp->class_negam_avail > tolerance(cmop, TOL_NEGAM) + 1 &&
          cmop->cmo_deal_curbal >= kPaidDown)
        cm_checkf(cmop, level, "Deal %.200s class %s has $%.2f of NEGAM left undistributed on %ld",
                  cmop->cmo_dealname ? cmop->cmo_dealname : "", class_name(classp), classp->class_negam_avail,
                  cmop->cmo_cur_paydate);
    } else if (n == 0 && classp->class_distrib_type != DISTRIB_RULES) {
      distr_prorata_to_blocks(cmop, classp, PR_PW_NEGAM);
    }
  }
  if (classp->class_account >= kPaidDown || rootlist) {
    if (classp->class_has_pass_payment_amt == 1 && (!block_only || n == 0))
      cm_class_pass_payment(cmop, classp);
    setup_from_class_list_1(cmop, classp);
    if (n == 0)
      distr_to_blocks(cmop, classp);
    else if (!block_only)
      distr_to_classes(cmop, classp);
  }
  for (int i = 0; i < n; i++) {
    CLASS *s = classp->class_vsubclasses[i];
    if (rootlist)
      s->class_negam_avail = cmop->cmo_settings_custom_alloc_negam ? s->class_negam_topay
                                                                   : cm_coll_negam(cmop, rootlist_group(cmop, i));
    distr_class_account(cmop, s, block_only);
  }
}

int cm_class_pass_one_payment(CMO *cmop, CLASS *classp, int pay_what, double target) {
  CM_WTR_TRACE(cmop, "!!!! Starting to PROPAGATE %s payment of $%.2f for class \"%s\"\n", paywhat_name(cmop, pay_what),
               target, class_name(classp));
  SavedFromState saved(cmop);
  setup_from_class_list(cmop, classp, target);
  cmop->cmo_has_payrule_payout_frac = 0;
  const int n = classp->class_nsubclasses;
  if (n > 0) {
    if (classp->class_distrib_type == DISTRIB_PRORATA)
      distr_prorata_to_subclasses(cmop, classp, pay_what);
    else if (classp->class_distrib_type == DISTRIB_SUBORD)
      for (int i = 0; i < n; i++)
        distr_to_one_subclass(cmop, classp, classp->class_vsubclasses[i], pay_what, 1);
    for (int i = 0; i < n; i++)
      if (classp->class_vsubclasses[i]->class_has_pass_payment_amt == 1)
        return 1;
    return 0;
  }
  distr_prorata_to_blocks(cmop, classp, pay_what);
  // Nothing expected of these kinds: the rest goes to the first block.
  if ((pay_what == PR_PW_PREPAYPENALTY || pay_what == PW_DEFERINT) && cmop->cmo_constrained >= kPaidDown &&
      classp->class_nblocks > 0 && classp->class_vblocks[0])
    pay_one_block_prap(cmop, nullptr, nullptr, classp->class_vblocks[0], cmop->cmo_constrained, pay_what);
  return 0;
}

int cm_class_pass_payment(CMO *cmop, CLASS *classp) {
  if (classp->class_has_pass_payment_amt != 1)
    return 0;
  int more = 0;
  const int last = std::min<int>(classp->class_max_paywhat, (int)std::size(classp->class_pass_payment_amt) - 1);
  for (int k = 0; k <= last; k++)
    if (const double amt = classp->class_pass_payment_amt[k]; amt > 0) {
      more |= cm_class_pass_one_payment(cmop, classp, k, amt);
      classp->class_pass_payment_amt[k] = 0;
    }
  classp->class_max_paywhat = -1;
  classp->class_has_pass_payment_amt = 2;
  return more;
}

void cm_pass_class_payments(CMO *cmop) {
  while (cmop->cmo_n_classes_have_pass_payment_amt > 0) {
    int more = 0;
    // Passing may list subclasses: the count is read on every step.
    for (int i = 0; i < cmop->cmo_n_classes_have_pass_payment_amt; i++)
      more |= cm_class_pass_payment(cmop, cmop->cmo_v_classes_have_pass_payment_amt[i]);
    if (more)
      continue;
    for (int i = 0; i < cmop->cmo_n_classes_have_pass_payment_amt; i++)
      cmop->cmo_v_classes_have_pass_payment_amt[i]->class_has_pass_payment_amt = 0;
    cmop->cmo_n_classes_have_pass_payment_amt = 0;
  }
}
