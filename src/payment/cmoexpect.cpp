// Expected payments: what a block or a class is owed of each pay-what this
// period, and what a class still owes after a payment.
#include <algorithm>
#include <vector>

#include "deal/cmoerr.h"
#include "payment/cmoint.h"
#include "payment/cmorule_codes.h"
#include "payment/cmorules.h"

namespace {

enum {
  PW_INTSHORT_LOSS = 4,
  PW_INTSHORT_NSINT_FULL = 5,
  PW_INTSHORT_NSINT_SSRA = 8,
  PW_INTSHORT_NSINT = 9,
  PW_ALLOCSHORT = 11,
  PW_ENTIRETY = 12,
  PW_DEFERINT = 21,
  PW_UNPIK_BALANCE = 27
};
enum { PAYBACK_TRUE = 1, PAYBACK_FALSE = 2, PAYBACK_PORTION = 3, PAYBACK_AS_INTEREST = 5 };
enum { EARNINT_AS_BALANCE = 4 };
constexpr int ENFORCE_NON_MONTHLY = 9504;
constexpr double NO_LIMIT = 1e20;

bool pays_back(const CLASS *c, int kind) {
  const int p = c->class_shortfalls_payback[kind];
  return p == PAYBACK_TRUE || (p >= PAYBACK_PORTION && p <= PAYBACK_AS_INTEREST);
}

bool earns_as_balance(const CLASS *c) { return c && c->class_shortfalls_earnint[SHORT_INTEREST] == EARNINT_AS_BALANCE; }

// Under non-monthly enforcement a block that does not pay now expects nothing.
bool held_back(CMO *cmop, PAYBLOCK *blkp) {
  return cmop->cmo_subj_non_monthly_pay == ENFORCE_NON_MONTHLY && !cm_block_pays_int_this_per(cmop, blkp);
}

// Enforcement off for a walk over the blocks that are held back, on again after.
struct EnforcementOff {
  CMO *cmop;
  int saved;
  explicit EnforcementOff(CMO *c) : cmop(c), saved(c->cmo_subj_non_monthly_pay) { c->cmo_subj_non_monthly_pay = 0; }
  ~EnforcementOff() { cmop->cmo_subj_non_monthly_pay = saved; }
  EnforcementOff(const EnforcementOff &) = delete;
  EnforcementOff &operator=(const EnforcementOff &) = delete;
};

// What the class's held-back blocks would expect of f; 0 without enforcement.
template <class F>
double held_back_sum(CMO *cmop, CLASS *c, F &&f) {
  if (cmop->cmo_subj_non_monthly_pay != ENFORCE_NON_MONTHLY)
    return 0;
  std::vector<PAYBLOCK *> held;
  for (int i = 0; i < c->class_nblocks; i++)
    if (PAYBLOCK *b = c->class_vblocks[i]; b && !cm_block_pays_int_this_per(cmop, b))
      held.push_back(b);
  EnforcementOff off(cmop);
  double s = 0;
  for (PAYBLOCK *b : held)
    s += f(b);
  return s;
}

double nonneg(double v) { return v < 0 ? 0 : v; }

// Blocks and classes owe the interest-shortfall kinds alike.
template <class Kind>
bool intshort_expect(int pw, Kind kind, double *v) {
  switch (pw) {
    case PW_INTSHORT_LOSS:
      *v = kind(SHORT_INTEREST_LOSS);
      return true;
    case PW_INTSHORT_NSINT_FULL:
    case PW_INTSHORT_NSINT_FULL + 1:
    case PW_INTSHORT_NSINT_FULL + 2:
    case PW_INTSHORT_NSINT_SSRA:
      *v = kind(SHORT_NSINT_FULLPREPAY + pw - PW_INTSHORT_NSINT_FULL);
      return true;
    case PW_INTSHORT_NSINT:
      *v = kind(5) + kind(6) + kind(7) + kind(8);
      return true;
    default:
      return false;
  }
}

double block_expect(CMO *cmop, PAYBLOCK *b, int pw, PAY_RULE *prp) {
  auto kind = [&](int k) { return get_block_expect_shortfall(cmop, b, k); };
  if (double v; intshort_expect(pw, kind, &v))
    return v;
  const bool notional = b->pb_is_notional != 0;
  const bool writeup_ok =
      !notional && (!b->pb_paid_down_at_start || (prp && prp->pr_rule_keyword == PR_KEY_INCLUDING_PAIDDOWN));
  switch (pw) {
    case PR_PW_PRINCIPAL:
    case PR_PW_BALANCE:
    case PR_PW_WRITEDOWN:
      return notional ? 0 : b->pb_bal;
    case PR_PW_INTEREST:
      return b->pb_int_topay;
    case PR_PW_LOSS_INTEREST:
      return b->pb_intpay + b->pb_int_topay;
    case PR_PW_PRINCSHORT_LOSS:
      return b->pb_writedown + kind(SHORT_PRINCIPAL_LOSS);
    case PR_PW_PREPAYPENALTY:
    case PR_PW_MAKE_WHOLE:
      return b->pb_bal_prev < 0.0005 ? 0 : b->pb_bal_prev * NO_LIMIT;
    case PR_PW_NEGAM:
      if (cmop->cmo_negam_princ_only)
        return b->pb_classp ? b->pb_classp->class_negam_avail : 0;
      return b->pb_intpay + b->pb_int_topay;
    case PR_PW_COUPONCAP_SHORT:
      return kind(SHORT_COUPONCAP);
    case PR_PW_WRITEUP:
      return writeup_ok ? NO_LIMIT : 0;
    case PR_PW_WRITEUP_PRINCSHORT_LOSS:
      return writeup_ok ? b->pb_writedown_accum : 0;
    case PR_PW_MORE_INTEREST:
      return cmop->cmo_constrained;
    case PW_DEFERINT:
      return b->pb_classp ? b->pb_classp->class_int_optimalv[8] * (b->pb_bal < 0.0005 ? 0 : b->pb_bal * 10000) : 0;
    case PR_PW_WDBALINT_SHORT:
      return kind(SHORT_WDBALINT);
    case PR_PW_WDBALINT:
      return b->pb_paid_down_at_start ? 0 : b->pb_shortfalls[SHORT_WDBALINT];
    case PR_PW_INTSHORT_COMPOUND:
      return std::min(kind(SHORT_INTEREST), b->pb_intshort_compound - b->pb_intshort_payback);
    case PR_PW_INTSHORT:
      return kind(SHORT_INTEREST);
    case PR_PW_NOTIONAL_BALANCE:
      return b->pb_is_notional == 4 ? b->pb_bal : 0;
    case PW_UNPIK_BALANCE:
      if (notional)
        return 0;
      return b->pb_bal - (earns_as_balance(b->pb_classp) ? kind(SHORT_INTEREST) : 0);
    default: {
      double v = 0;
      if (cm_get_block_expect_pmt_pwdefp(cmop, b, pw, prp, &v))
        return v;
      cm_fatalf(cmop, "GET_BLOCK_EXPECT_PMT: bad paywhat keyword");
    }
  }
}

double class_expect(CMO *cmop, CLASS *c, int pw, PAY_RULE *prp) {
  auto kind = [&](int k) { return get_class_expect_shortfall(cmop, c, k); };
  if (double v; intshort_expect(pw, kind, &v))
    return v;
  auto own = [&](int p) { return get_class_expect_pmt_prp(cmop, c, p, nullptr); };
  auto held = [&](int p) {
    return held_back_sum(cmop, c, [&](PAYBLOCK *b) { return get_block_expect_pmt_prp(cmop, b, p, nullptr); });
  };
  switch (pw) {
    case PR_PW_PRINCIPAL:
      return std::min(c->class_princ_amt, c->class_curbal);
    case PR_PW_BALANCE:
      return c->class_curbal - held(PR_PW_BALANCE);
    case PR_PW_INTEREST:
      return c->class_int_topay;
    case PR_PW_PRINCSHORT_LOSS:
      return c->class_writedown + kind(SHORT_PRINCIPAL_LOSS);
    case PW_ALLOCSHORT:
      return std::min(kind(SHORT_PRINCIPAL_LOSS), c->class_curbal);
    case PW_ENTIRETY:
      return own(PR_PW_INTEREST) + own(PR_PW_INTSHORT) + own(PR_PW_PRINCIPAL) + own(PW_INTSHORT_LOSS) +
             own(PR_PW_PRINCSHORT_LOSS);
    case PR_PW_WRITEDOWN:
      return c->class_curbal;
    case PR_PW_PREPAYPENALTY:
      return std::min(c->class_int_optimalv[5] - c->class_prepaypenaltypay, c->class_int_topay);
    case PR_PW_NEGAM:
      return c->class_negam_topay;
    case PR_PW_COUPONCAP_SHORT:
      return kind(SHORT_COUPONCAP);
    case PR_PW_WRITEUP:
    case PR_PW_WRITEUP_PRINCSHORT_LOSS: {
      double s = 0;
      for (int i = 0; i < c->class_nblocks; i++) {
        if (!c->class_vblocks[i])
          continue;
        const double v = get_block_expect_pmt_prp(cmop, c->class_vblocks[i], pw, prp);
        if (v == NO_LIMIT)
          return NO_LIMIT;
        s += v;
      }
      return s;
    }
    case PR_PW_MORE_INTEREST:
      return cmop->cmo_constrained;
    case PW_DEFERINT:
      return std::min(c->class_int_optimalv[8] - c->class_deferint, c->class_int_topay);
    case PR_PW_WDBALINT_SHORT:
      return kind(SHORT_WDBALINT);
    case PR_PW_WDBALINT:
      return c->class_wdbal_int_topay;
    case PR_PW_INTSHORT_COMPOUND: {
      double compound = 0;
      for (int i = 0; i < c->class_nblocks; i++)
        if (c->class_vblocks[i])
          compound += c->class_vblocks[i]->pb_intshort_compound;
      return std::min(kind(SHORT_INTEREST), compound - c->class_intshortpay);
    }
    case PR_PW_INTSHORT: {
      const double v = kind(SHORT_INTEREST);
      return earns_as_balance(c) ? std::min(v, c->class_curbal) : v;
    }
    case PR_PW_NOTIONAL_BALANCE:
      return c->class_is_notional == 4 ? c->class_notional_curbal - held(PR_PW_NOTIONAL_BALANCE) : 0;
    case PW_UNPIK_BALANCE:
      return c->class_curbal - (earns_as_balance(c) ? own(PR_PW_INTSHORT) : 0) - held(PW_UNPIK_BALANCE);
    case PR_PW_WDBAL_ENTIRETY:
      return own(PR_PW_WDBALINT) + own(PR_PW_WDBALINT_SHORT) + own(PR_PW_PRINCSHORT_LOSS);
    default: {
      double v = 0;
      if (cm_get_class_expect_pmt_pwdefp(cmop, c, pw, prp, &v))
        return v;
      cm_fatalf(cmop, "GET_CLASS_EXPECT_PMT: bad paywhat keyword");
    }
  }
}

// A defined pay-what of the wanted type: the sum of its components.
template <class F>
int defined_sum(CMO *cmop, int pw, int classrule, double *loc_amount, F &&component) {
  const PAYWHAT_DEF *d = pw >= PR_N_BUILTIN_PAYWHATS ? cm_get_pwdefp(cmop, pw) : nullptr;
  if (!d || (d->pwdef_classrule != 0) != (classrule != 0))
    return 0;
  double s = 0;
  for (int i = 0; i < d->pwdef_n_comp_paywhats; i++)
    s += component(d->pwdef_v_comp_paywhats[i]);
  *loc_amount = s;
  return 1;
}

void clamp_as_balance(CLASS *c) {
  if (earns_as_balance(c) && c->class_shortfalls_accum[SHORT_INTEREST] > c->class_curbal)
    c->class_shortfalls_accum[SHORT_INTEREST] = c->class_curbal;
}

double fall_by(double *field, double x) {
  const double r = std::min(x, *field);
  *field -= r;
  return r;
}

}  // namespace

double calc_prorata_frac(double need, double available) {
  if (need < 5e-5)
    return 0;
  return need <= available ? 1 : available / need;
}

PAYWHAT_DEF *cm_get_pwdefp(CMO *cmop, int paywhat) {
  const STRVECT *v = cmop->cmo_paywhat_defp_strv;
  for (int i = 0; v && i < v->strv_n; i++) {
    auto *d = (PAYWHAT_DEF *)v->strv_str[i];
    if (d && d->pwdef_paywhat == paywhat)
      return d;
  }
  return nullptr;
}

double get_block_expect_shortfall(CMO *cmop, PAYBLOCK *blkp, int kind) {
  if (held_back(cmop, blkp))
    return 0;
  const CLASS *c = blkp->pb_classp;
  if (c && pays_back(c, kind) && !blkp->pb_paid_down_at_start)
    return blkp->pb_shortfalls_accum[kind];
  return 0;
}

double get_class_expect_shortfall(CMO *cmop, CLASS *classp, int kind) {
  const int p = classp->class_shortfalls_payback[kind];
  if (p == PAYBACK_FALSE)
    return 0;
  if (!pays_back(classp, kind))
    cm_fatalf(cmop, "class_shortfalls_payback unknown for class %s", classp->class_name);
  return classp->class_shortfalls_accum[kind] -
         held_back_sum(cmop, classp, [&](PAYBLOCK *b) { return get_block_expect_shortfall(cmop, b, kind); });
}

double get_block_expect_pmt_prp(CMO *cmop, PAYBLOCK *blkp, int paywhat, PAY_RULE *prp) {
  if (held_back(cmop, blkp))
    return 0;
  return nonneg(block_expect(cmop, blkp, paywhat, prp));
}

double get_class_expect_pmt_prp(CMO *cmop, CLASS *classp, int paywhat, PAY_RULE *prp) {
  return nonneg(class_expect(cmop, classp, paywhat, prp));
}

int cm_get_block_expect_pmt_pwdefp(CMO *cmop, PAYBLOCK *blkp, int paywhat, PAY_RULE *prp, double *loc_amount) {
  return defined_sum(cmop, paywhat, 0, loc_amount,
                     [&](int pw) { return get_block_expect_pmt_prp(cmop, blkp, pw, prp); });
}

int cm_get_class_expect_pmt_pwdefp(CMO *cmop, CLASS *classp, int paywhat, PAY_RULE *prp, double *loc_amount) {
  return defined_sum(cmop, paywhat, 1, loc_amount,
                     [&](int pw) { return get_class_expect_pmt_prp(cmop, classp, pw, prp); });
}

double reduce_class_expect_shortfall(CMO *, CLASS *classp, int kind, double amount) {
  if (!pays_back(classp, kind))
    return 0;
  return fall_by(&classp->class_shortfalls_accum[kind], amount);
}

double reduce_class_expect_nsint_all_shortfall(CMO *cmop, CLASS *classp, double amount) {
  double v[4], total = 0;
  for (int k = 0; k < 4; k++)
    total += v[k] = get_class_expect_shortfall(cmop, classp, SHORT_NSINT_FULLPREPAY + k);
  if (total > -5e-5 && total < 5e-5)
    return reduce_class_expect_shortfall(cmop, classp, SHORT_NSINT_FULLPREPAY, total);
  double r = 0;
  for (int k = 0; k < 4; k++)
    r += reduce_class_expect_shortfall(cmop, classp, SHORT_NSINT_FULLPREPAY + k, amount * v[k] / total);
  return r;
}

double reduce_class_expect_pmt(CMO *cmop, CLASS *c, int paywhat, double x) {
  switch (paywhat) {
    case PR_PW_PRINCIPAL: {
      const double r = std::min(x, c->class_princ_amt);
      c->class_princ_amt -= r;
      c->class_curbal -= r;
      clamp_as_balance(c);
      return r;
    }
    case PR_PW_BALANCE:
    case PR_PW_WRITEDOWN:
    case PW_UNPIK_BALANCE: {
      const double r = fall_by(&c->class_curbal, x);
      clamp_as_balance(c);
      return r;
    }
    case PR_PW_WRITEUP:
    case PR_PW_WRITEUP_PRINCSHORT_LOSS:
      c->class_curbal += x;
      return x;
    case PR_PW_INTEREST:
    case PR_PW_PREPAYPENALTY:
    case PW_DEFERINT:
      c->class_int_topay -= x;
      return x;
    case PR_PW_NEGAM:
      c->class_negam_topay -= x;
      return x;
    case PR_PW_WDBALINT:
      c->class_wdbal_int_topay -= x;
      return x;
    case PR_PW_INTSHORT:
    case PR_PW_INTSHORT_COMPOUND:
      return reduce_class_expect_shortfall(cmop, c, SHORT_INTEREST, x);
    case PW_INTSHORT_LOSS:
      return reduce_class_expect_shortfall(cmop, c, SHORT_INTEREST_LOSS, x);
    case PR_PW_COUPONCAP_SHORT:
      return reduce_class_expect_shortfall(cmop, c, SHORT_COUPONCAP, x);
    case PR_PW_WDBALINT_SHORT:
      return reduce_class_expect_shortfall(cmop, c, SHORT_WDBALINT, x);
    case PW_INTSHORT_NSINT_FULL:
    case PW_INTSHORT_NSINT_FULL + 1:
    case PW_INTSHORT_NSINT_FULL + 2:
    case PW_INTSHORT_NSINT_SSRA:
      return reduce_class_expect_shortfall(cmop, c, SHORT_NSINT_FULLPREPAY + paywhat - PW_INTSHORT_NSINT_FULL, x);
    case PW_INTSHORT_NSINT:
      return reduce_class_expect_nsint_all_shortfall(cmop, c, x);
    case PR_PW_PRINCSHORT_LOSS: {
      const double w = c->class_writedown > 0 ? fall_by(&c->class_writedown, x) : 0;
      return w + reduce_class_expect_shortfall(cmop, c, SHORT_PRINCIPAL_LOSS, x - w);
    }
    case PR_PW_NOTIONAL_BALANCE:
      return c->class_is_notional == 4 ? fall_by(&c->class_notional_curbal, x) : 0;
    case PR_PW_MORE_INTEREST:
      return 0;
    default:
      cm_fatalf(cmop, "REDUCE_CLASS_EXPECT_PMT: bad paywhat keyword");
  }
}
