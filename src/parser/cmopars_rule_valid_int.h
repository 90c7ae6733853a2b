// What the rule validators share: number look-ups with and without range
// tests, and raising a check's message at the line of the rule it is about.
#ifndef OCMO_PARSER_CMOPARS_RULE_VALID_INT_H
#define OCMO_PARSER_CMOPARS_RULE_VALID_INT_H

#include <cstdio>
#include <cstdlib>

#include "deal/cmoerr.h"
#include "parser/cmorule.h"

namespace rulevalid {

inline char *errbuff(CMO *cmop) { return cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff; }

// The block of a number known to be 1..cmo_nblocks.
inline PAYBLOCK *block_at(CMO *cmop, int n) {
  return cmop->cmo_vblocks && n < cmop->cmo_n_vblocks ? cmop->cmo_vblocks[n] : cmo_blockno_p(cmop, n);
}
// The block of a number, or none when it names no block.
inline PAYBLOCK *valid_block(CMO *cmop, int n) { return n >= 1 && n <= cmop->cmo_nblocks ? block_at(cmop, n) : nullptr; }
// A block that must exist: a bad number ends the load, also where number
// checks are switched off, so that no step goes on without its block.
inline PAYBLOCK *must_block(CMO *cmop, int n) {
  if (PAYBLOCK *b = valid_block(cmop, n))
    return b;
  cm_block_errdieno(cmop, n);
  cm_fatalf(cmop, "Bad block# %d ", n);
}
inline CLASS *class_at(CMO *cmop, int n) {
  return cmop->cmo_vclasses ? cmop->cmo_vclasses[n] : cmo_classno_p(cmop, n);
}
inline CLASS *valid_class(CMO *cmop, int n) { return n >= 1 && n <= cmop->cmo_nclasses ? class_at(cmop, n) : nullptr; }
inline CMO__GROUP *valid_group(CMO *cmop, int n) {
  return n >= 0 && n <= cmop->cmo_max_groupno && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[n] : nullptr;
}
// A group that must exist; the look-up error otherwise.
inline CMO__GROUP *group_of(CMO *cmop, int n) {
  if (CMO__GROUP *g = valid_group(cmop, n))
    return g;
  return cm_group_errdieno(cmop, n);
}

// The argument segment i of a rule; a bad index is the look-up error.
inline PAY_RULE_ARG *argsect(CMO *cmop, PAY_RULE *prp, int i) {
  if (!prp->pr_argsects || i < 0 || i >= prp->pr_nargsects)
    return cm_argsect_errdieno(cmop, prp, i);
  return prp->pr_argsects[i];
}
inline PAY_RULE_ARG *first_arg(PAY_RULE *prp) {
  return prp && prp->pr_nargsects > 0 && prp->pr_argsects ? prp->pr_argsects[0] : nullptr;
}

// Every argument of every argument segment.
template <class F>
void each_arg(CMO *cmop, PAY_RULE *prp, F &&f) {
  for (int i = 0; i < prp->pr_nargsects; i++)
    for (PAY_RULE_ARG *a = argsect(cmop, prp, i); a; a = a->pra_next)
      f(a);
}

inline bool is_hold(int code) { return code >= PR_ARG_HOLD_PLUS && code <= PR_ARG_HOLD; }

// The deal's parse position pointed at a rule's line while its error is
// raised, and put back when the raiser returns or jumps.
struct RulePosition {
  CMO *cmop;
  char *fn;
  int recnum;
  RulePosition(CMO *c, int line) : cmop(c), fn(c->cmo_pars_fn), recnum(c->cmo_pars_recnum) {
    cmop->cmo_pars_fn = cmop->cmo_pars_cdi_fn;
    cmop->cmo_pars_recnum = line;
  }
  ~RulePosition() {
    cmop->cmo_pars_fn = fn;
    cmop->cmo_pars_recnum = recnum;
  }
  RulePosition(const RulePosition &) = delete;
  RulePosition &operator=(const RulePosition &) = delete;
};

// A failed check of level n, raised at the given line (0: the current
// position) unless checks of that level are off; returns when the deal's
// level lets the validation go on.
template <class... A>
void fail_at_line(CMO *cmop, int line, int n, const char *fmt, A... args) {
  if (!cm_checking(cmop, n))
    return;
  if constexpr (sizeof...(A) == 0)
    snprintf(errbuff(cmop), CMOERR_ERRBUFF_SIZE, "%s", fmt);
  else
    snprintf(errbuff(cmop), CMOERR_ERRBUFF_SIZE, fmt, args...);
  if (line <= 0) {
    cm_errdie_checking(cmop, n, errbuff(cmop));
    return;
  }
  RulePosition at(cmop, line);
  cm_errdie_checking(cmop, n, errbuff(cmop));
}
template <class... A>
void fail_rule(CMO *cmop, const PAY_RULE *prp, int n, const char *fmt, A... args) {
  fail_at_line(cmop, prp ? prp->pr_line_num : 0, n, fmt, args...);
}
template <class... A>
void fail_here(CMO *cmop, int n, const char *fmt, A... args) {
  fail_at_line(cmop, 0, n, fmt, args...);
}

inline bool paid_down(CMO *cmop) { return cmop->cmo_to_ocmo_deal_paid_down_date != 0; }

// The group number of subclass i of a ROOTLIST root class.
int rootlist_groupno(CMO *cmop, int i);
// The steps of a PAY rule's validation by what it pays, then by its method.
void cm_rv_pay_what_steps(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp);
void cm_rv_pay_method_steps(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp);

}  // namespace rulevalid

#endif
