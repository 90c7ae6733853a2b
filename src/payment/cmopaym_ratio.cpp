// Pay methods that share the segment's amount over argument sections in
// proportion: PRO_RATA by expected payments, by the classes' pro-rata bases
// or by current balances, ORIGINAL_RATIO, CONCURRENT and RATIO.
#include <vector>

#include "deal/cmoclock.h"
#include "payment/cmoclpay.h"
#include "payment/cmopay_int.h"
#include "payment/cmorules.h"

using namespace cmopay;

namespace {

constexpr double kCollectionOrigbal = -9999999;

PAY_RULE_ARG *section(CMO *cmop, PAY_RULE *prp, int i) {
  if (i < 0 || i >= prp->pr_nargsects || !prp->pr_argsects || !prp->pr_argsects[i])
    return cm_argsect_errdieno(cmop, prp, i);
  return prp->pr_argsects[i];
}

PAY_RULE_ARG *rule_arg(PAY_RULE *prp) {
  return prp->pr_nargsects > 0 && prp->pr_argsects ? prp->pr_argsects[0] : nullptr;
}

bool is_tranche_item(const PAY_RULE_ARG *a) { return a->pra_argname_type == 2 && a->pra_ptrval; }

template <class F>
void each_tranche_block(CMO *cmop, const PAY_RULE_ARG *a, F &&f) {
  for (BLOCKPCT *p = static_cast<TRANCHE *>(a->pra_ptrval)->t_binfop; p; p = p->bpct_next)
    f(p->bpct_blkp ? p->bpct_blkp : block_of(cmop, p->bpct_blockno));
}

double tranche_expect(CMO *cmop, PAY_RULE *prp, const PAY_RULE_ARG *a) {
  double sum = 0;
  each_tranche_block(cmop, a, [&](PAYBLOCK *b) { sum += get_block_expect_pmt_prp(cmop, b, prp->pr_pay_what, prp); });
  return sum;
}

// What a section's blocks and tranches expect of the rule's pay-what.
double section_expect(CMO *cmop, PAY_RULE *prp, int i) {
  double sum = 0;
  for (PAY_RULE_ARG *a = section(cmop, prp, i); a; a = a->pra_next) {
    if (is_hold_key(a)) {
      a = a->pra_next;
      if (!a)
        break;
    } else if (is_tranche_item(a)) {
      sum += tranche_expect(cmop, prp, a);
    } else {
      sum += get_block_expect_pmt_prp(cmop, block_of(cmop, a->pra_intval), prp->pr_pay_what, prp);
    }
  }
  return sum;
}

double block_basis(CMO *cmop, const PAYBLOCK *b, int prbasis) {
  switch (prbasis) {
  case 1:
    return b->pb_bal;
  case 2:
    return b->pb_bal_prev;
  case 3:
    return std::min(b->pb_bal, b->pb_orig_bal);
  case 4:
    return std::min(b->pb_bal_prev, b->pb_orig_bal);
  default:
    cm_fatalf(cmop, "bad class prbasis");
  }
}

}  // namespace

void cm_accum_block_prorata_basis_ratios(CMO *cmop, PAYBLOCK *blkp, int prbasis, int ith_argsect,
                                         double *ratios_subjto, double *ratios_frac) {
  if (blkp->pb_is_notional)
    return;
  ratios_frac[ith_argsect] += blkp->pb_bal;
  ratios_subjto[ith_argsect] += block_basis(cmop, blkp, prbasis);
}

void cm_block_prorata_pay(CMO *cmop, PAY_RULE *prp) {
  if (cmop->cmo_constrained < kNothing)
    return;
  const int pw = prp->pr_pay_what;
  std::vector<double> expect((size_t)prp->pr_nargsects);
  double total = 0;
  for (int i = 0; i < prp->pr_nargsects; i++)
    total += expect[(size_t)i] = section_expect(cmop, prp, i);
  const double frac = calc_prorata_frac(total, cmop->cmo_constrained);
  for (int i = 0; i < prp->pr_nargsects; i++) {
    double amt = expect[(size_t)i] * frac;
    for (PAY_RULE_ARG *a = section(cmop, prp, i); a; a = a->pra_next) {
      if (is_hold_key(a)) {
        hold_amount(cmop, a, amt);
        break;
      }
      if (amt < kNothing)
        break;
      if (!is_tranche_item(a)) {
        amt = pay_one_block_prap(cmop, prp, a, block_of(cmop, a->pra_intval), amt, pw);
        continue;
      }
      const double f = calc_prorata_frac(tranche_expect(cmop, prp, a), amt);
      each_tranche_block(cmop, a, [&](PAYBLOCK *b) {
        const double target = get_block_expect_pmt_prp(cmop, b, pw, prp) * f;
        amt -= target - pay_one_block_prap(cmop, prp, a, b, target, pw);
      });
    }
  }
}

void cm_block_prorata_pay_basis(CMO *cmop, PAY_RULE *prp) {
  ensure_ratios(cmop, prp);
  double *subjto = cmop->cmo_ratios_subjto, *frac = cmop->cmo_ratios_frac;
  const int pw = prp->pr_pay_what;
  for (int i = 0; i < prp->pr_nargsects; i++) {
    subjto[i] = frac[i] = 0;
    for (PAY_RULE_ARG *a = section(cmop, prp, i); a; a = a->pra_next) {
      if (is_hold_key(a)) {
        if (!(a = a->pra_next))
          break;
        continue;
      }
      if (a->pra_intval == PR_ARG_ORIGINAL_RATIO || a->pra_intval == PR_ARG_PRO_RATA)
        continue;
      PAYBLOCK *b = block_of(cmop, a->pra_intval);
      const CLASS *c = b->pb_classp;
      int basis = 1;
      if (c && pw == PR_PW_PRINCIPAL)
        basis = c->class_balpay_prbasis;
      else if (c && pw == PR_PW_WRITEDOWN)
        basis = c->class_writedown_prbasis;
      cm_accum_block_prorata_basis_ratios(cmop, b, basis, i, subjto, frac);
    }
  }
  const bool respread = pw == PR_PW_PRINCIPAL || !cmop->cmo_settings_payrule_writedown_prorata_asis;
  cm_alloc_prorata_basis(cmop, prp->pr_nargsects, subjto, frac, respread, cmop->cmo_constrained);
  cm_go_pay_in_setup_ratios(cmop, prp, 0, 0, 0);
}

void cmo_simple_concurrent_pay(CMO *cmop, PAY_RULE *prp, int by_orig_bal) {
  double amount = cmop->cmo_constrained;
  const int pw = prp->pr_pay_what;
  if (prp->pr_nargsects == 1) {
    PAY_RULE_ARG *first = section(cmop, prp, 0);
    if (pw == PR_PW_PRINCIPAL)
      amount = limit_by_class(cmop, prp, block_of(cmop, first->pra_intval), amount);
    double orig = 0, cur = 0;
    agg_arg_blk_bal(cmop, first, &orig, &cur);
    const double sum = by_orig_bal ? orig : cur;
    if (sum < kPaidDown) {
      if (by_orig_bal)
        cm_prap_errdie(cmop, first, "ORIGINAL_RATIO balance sum = $0");
      return;  // every block is paid down
    }
    for (PAY_RULE_ARG *a = first; a; a = a->pra_next) {
      PAYBLOCK *b = block_of(cmop, a->pra_intval);
      if (!b->pb_is_notional)
        pay_one_block_prap(cmop, prp, a, b, amount * (by_orig_bal ? b->pb_orig_bal : b->pb_bal) / sum, pw);
    }
  } else {
    ensure_ratios(cmop, prp);
    double total = 0;
    for (int i = 0; i < prp->pr_nargsects; i++) {
      double orig = 0, cur = 0;
      agg_arg_blk_bal(cmop, section(cmop, prp, i), &orig, &cur);
      total += cmop->cmo_ratios_subjto[i] = by_orig_bal ? orig : cur;
    }
    if (total < kPaidDown) {
      if (by_orig_bal)
        cm_prap_errdie(cmop, rule_arg(prp), "ORIGINAL_RATIO all $0 sections");
      return;
    }
    for (int i = 0; i < prp->pr_nargsects; i++)
      cmop->cmo_ratios_frac[i] = cmop->cmo_ratios_subjto[i] / total;
    cm_go_pay_in_setup_ratios(cmop, prp, 1, amount, 0);
  }
  if (by_orig_bal)
    cm_pay_cleanup(cmop, prp);
}

void concurrent_pay(CMO *cmop, PAY_RULE *prp) {
  if (cmop->cmo_nratios_assigned < 1)
    cm_prap_errdie(cmop, rule_arg(prp), "CONCURRENT_PAY prerequisite=    subject to: PROPORTION");
  if (cmop->cmo_nratios_assigned != prp->pr_nargsects)
    cm_prap_errdie(cmop, rule_arg(prp), "CONCURRENT_PAY # of proportions conflict");
  ensure_ratios(cmop, prp);
  const double *subjto = cmop->cmo_ratios_subjto, *frac = cmop->cmo_ratios_frac;
  switch (prp->pr_rule_keyword) {
  case PR_KEY_ENFORCE: {
    // The section that would overrun its balance lowers the amount of all,
    // so the proportions hold exactly; the clean-up list takes the rest.
    double total = cmop->cmo_constrained;
    bool any = false;
    for (int i = 0; i < prp->pr_nargsects; i++) {
      double orig = 0, cur = 0;
      agg_arg_blk_bal(cmop, section(cmop, prp, i), &orig, &cur);
      if (orig == kCollectionOrigbal || frac[i] <= 1e-10)
        continue;
      any = true;
      total = std::min(total, std::min(subjto[i], cur) / frac[i]);
    }
    if (!any)
      return;
    cm_go_pay_in_setup_ratios(cmop, prp, 1, total, 0);
    cm_pay_cleanup(cmop, prp);
    return;
  }
  case PR_KEY_ASIS:
    break;
  default:
    for (int i = 0; i < prp->pr_nargsects; i++)
      if (subjto[i] < 0.10)
        return;
  }
  cm_go_pay_in_setup_ratios(cmop, prp, 0, 0, 0);
}

void ratio_pay(CMO *cmop, PAY_RULE *prp) {
  ensure_ratios(cmop, prp);
  double *subjto = cmop->cmo_ratios_subjto, *frac = cmop->cmo_ratios_frac;
  double total = cmop->cmo_constrained, pct_sum = 0;
  bool checked = true;
  for (int i = 0; i < prp->pr_nargsects; i++) {
    PAY_RULE_ARG *first = section(cmop, prp, i);
    const double pct = cm_arg_dblval(cmop, first) * 0.01;
    if (pct < 1e-10) {
      if (i != prp->pr_nargsects - 1)
        cm_prap_errdie(cmop, first, "RATIO_PAY 0% must be last argsect");
      subjto[i] = frac[i] = 0;
      checked = false;
      continue;
    }
    pct_sum += pct;
    double orig = 0, cur = 0;
    agg_arg_blk_bal(cmop, first->pra_next, &orig, &cur);
    frac[i] = pct;
    subjto[i] = orig == kCollectionOrigbal ? pct * total : cur;
  }
  if (checked && (pct_sum < 0.9999 || pct_sum > 1.0001))
    cm_prap_errdie(cmop, rule_arg(prp), "RATIO_PAY pct's don't add up to 100%");
  // No section may receive more than its current balance.
  for (int i = 0; i < prp->pr_nargsects; i++)
    if (frac[i] > 1e-8)
      total = std::min(total, subjto[i] / frac[i]);
  cm_go_pay_in_setup_ratios(cmop, prp, 1, total, 1);
  if (checked)
    cm_pay_cleanup(cmop, prp);
}
