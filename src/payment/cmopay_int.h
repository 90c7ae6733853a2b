// What the waterfall files share: lookups by number with the number errors,
// the trace point and the payout-fraction limit.
#ifndef OCMO_PAYMENT_CMOPAY_INT_H
#define OCMO_PAYMENT_CMOPAY_INT_H

#include <algorithm>

#include "deal/cmoerr.h"
#include "payment/cmodbg.h"
#include "payment/cmopay.h"
#include "payment/cmorule_codes.h"

namespace cmopay {

inline constexpr double kNothing = 5e-5;  // cash below this is nothing to pay
inline constexpr double kPaidDown = 5e-4; // a balance below this is paid down
inline constexpr double kUnlimited = 1e21;

inline bool is_blockno(CMO *cmop, int n) { return n >= 1 && n <= cmop->cmo_nblocks; }
inline bool is_classno(CMO *cmop, int n) { return n >= 1 && n <= cmop->cmo_nclasses; }

inline PAYBLOCK *block_of(CMO *cmop, int n) {
  if (!is_blockno(cmop, n))
    return cm_block_errdieno(cmop, n);
  if (cmop->cmo_vblocks && n < cmop->cmo_n_vblocks && cmop->cmo_vblocks[n])
    return cmop->cmo_vblocks[n];
  return cmo_blockno_p(cmop, n);
}

inline CLASS *class_of(CMO *cmop, int n) {
  if (!is_classno(cmop, n))
    return cm_class_errdieno(cmop, n);
  CLASS *c = cmop->cmo_vclasses ? cmop->cmo_vclasses[n] : cmo_classno_p(cmop, n);
  return c ? c : cm_class_errdieno(cmop, n);
}

inline CMO__GROUP *group_of(CMO *cmop, int n) {
  if (n < 0 || n > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[n])
    return cm_group_errdieno(cmop, n);
  return cmop->cmo_vgroupp[n];
}

// A class name as the traces show it: long names for "@" names.
inline const char *class_name(CLASS *c) {
  if (!c)
    return "";
  return c->class_name[0] == '@' ? cm_longname(c->class_name) : c->class_name;
}

// x limited by l, scaled by the payout fraction when one is in force.
inline double limit_by(CMO *cmop, double x, double l) {
  return std::min(x, cmop->cmo_has_payrule_payout_frac ? l * cmop->cmo_payrule_payout_frac : l);
}

// A trace point: written when the trace test holds, then the rule prompt.
#define CM_WTR_TRACE(cmop, ...)             \
  do {                                      \
    if (cm_dbg_tracing(cmop))               \
      cm_dbg_trace((cmop), __VA_ARGS__);    \
  } while (0)

// Report data of a rule for the current period, or none.
inline CMOWTR_ACTION *rule_action(PAY_RULE *prp) {
  return prp && prp->pr_cmowtrp ? prp->pr_cmowtrp->prwtr_wtrap : nullptr;
}
inline int report_index(CMO *cmop) { return cmop->cmo_curper - cmop->cmo_startper + 1; }

// The class item of a FROM CLASS rule's first section: the first item when
// it is a class number, else the second when it is one, else the third.
PAY_RULE_ARG *from_class_item(CMO *cmop, PAY_RULE *from_class_rule);

// Raises the guard of a part of a segment that the library does not run
// yet, before the segment has touched the FROM state or cmo_constrained.
void guard_segment(CMO *cmop, ALLOC_BLOCK *abp, int payrule_exec_when);
void guard_from_rules(CMO *cmop, PAY_RULE *first);
void guard_pay_rules(CMO *cmop, PAY_RULE *first);

// What the pay methods share.
bool is_hold_key(const PAY_RULE_ARG *a);
// Sets, raises or lowers the sub-account after a HOLD, HOLD+ or HOLD- key.
void hold_amount(CMO *cmop, PAY_RULE_ARG *key, double amt);
// Books an amount a method paid into the rule's variables and report.
void record_paid(CMO *cmop, PAY_RULE *prp, double amt);
void report_start_balance(CMO *cmop, PAY_RULE *prp);
// The amount lowered to what the block's class may receive as principal.
double limit_by_class(CMO *cmop, PAY_RULE *prp, PAYBLOCK *blkp, double amt);
// The deal's ratio vectors hold one slot per argument section of the rule.
void ensure_ratios(CMO *cmop, PAY_RULE *prp);

}  // namespace cmopay

#endif
