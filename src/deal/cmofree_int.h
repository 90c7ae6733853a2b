// Small helpers shared by the teardown units of the deal model.
#ifndef OCMO_DEAL_CMOFREE_INT_H
#define OCMO_DEAL_CMOFREE_INT_H

#include "deal/cmoutil.h"
#include "formula/expr.h"

inline ORVELSYS *sys_of(CMO *cmop) { return cmop ? &cmop->cmo_orvelsys : nullptr; }

// Frees a block of the deal and clears the owner's pointer.
template <class T>
inline void free_ptr(CMO *cmop, T **loc) {
  if (*loc)
    orvelsys_free((void *)*loc, 0, sys_of(cmop), nullptr);
  *loc = nullptr;
}

// Drops this holder's link to a formula and clears the pointer.
inline void free_formula(char **loc) {
  if (*loc)
    free_expr_unlink(*loc);
  *loc = nullptr;
}

// Frees a list node by node: the node's own parts, then the node. The head
// moves on before each node goes, so a walk cut short leaves the rest reachable.
template <class T, class F>
inline void free_list(CMO *cmop, T **loc_head, T *T::*next, F &&free_parts) {
  if (!loc_head)
    return;
  while (T *n = *loc_head) {
    *loc_head = n->*next;
    free_parts(n);
    orvelsys_free(n, 0, sys_of(cmop), nullptr);
  }
}

/* Frees a script handle; until the script language lands a handle is one
   block. A stand-in for that subsystem's destructor. */
static inline void cm_free_script_handle(CMO *cmop, struct SCRIPT_HANDLE **loc_scrhdl) {
  if (loc_scrhdl)
    free_ptr(cmop, loc_scrhdl);
}

/* Errors met while a deal tree is torn down. A destructor that raises must
   not leave the rest of the tree allocated: while a teardown runs on this
   thread, an error raised inside cm_teardown_step is kept, the teardown goes
   on, and the outermost teardown reports the first error once it is done. */
bool cm_teardown_active();
void cm_teardown_keep_error(CMO *cmop, int code);

// Runs body; inside a teardown a jump that it raises is kept instead of
// passing out, and the code of the jump that cut body short comes back.
// Outside a teardown (a parser dropping a record) the jump passes as usual.
template <class F>
inline int cm_teardown_step(CMO *cmop, F &&body) {
  if (!cmop || !cmop->cmo_cmoerrp || !cm_teardown_active()) {
    body();
    return 0;
  }
  const int code = CMO_SETUP_LONGJMP(cmop, [&] { body(); });
  if (code)
    cm_teardown_keep_error(cmop, code);
  return code;
}

/* The result vectors of an MB, in record order. */
inline constexpr double *MB::*mb_result_vects[] = {
    &MB::mb_vnetrates,
    &MB::mb_vnetrates_um,
    &MB::mb_vservrates,
    &MB::mb_vnetmargin,
    &MB::mb_vindexrates,
    &MB::mb_vbalance,
    &MB::mb_vnotionalbal,
    &MB::mb_vprincipal,
    &MB::mb_vinterest,
    &MB::mb_vcashflow,
    &MB::mb_vschedprincipal,
    &MB::mb_vballoon_as_prepay,
    &MB::mb_voptimalinterest,
    &MB::mb_voptimalinterest_um,
    &MB::mb_vlossinterest,
    &MB::mb_vnsintshort,
    &MB::mb_vexcess_intloss,
    &MB::mb_vlossprincipal,
    &MB::mb_vrecovprincipal,
    &MB::mb_vprepaypenalty,
    &MB::mb_vprepaypenalty_points,
    &MB::mb_vperforming_bal,
    &MB::mb_vrecov_pending,
    &MB::mb_vdeferint,
    &MB::mb_vdefintbal,
    &MB::mb_vdraws,
    &MB::mb_vpikcurbal,
    &MB::mb_vpikdefbal,
    &MB::mb_vpikcurpmt,
    &MB::mb_vpikcuramt,
    &MB::mb_vservfeeamt,
    &MB::mb_vdefaultamt,
    &MB::mb_vintaccumtillpay,
    &MB::mb_vdays_accrued,
    &MB::mb_vunrealized_writedownaccum,
    &MB::mb_vimplied_writedown,
    &MB::mb_vunfunded_balance,
    &MB::mb_vcds_notional_amort,
    &MB::mb_vcouponcapshort,
    &MB::mb_vpaybackcpcapshort,
    &MB::mb_vrecov_as_rpl,
    &MB::mb_vtermin_proceeds,
};
static_assert(sizeof mb_result_vects / sizeof mb_result_vects[0] == MB_N_RESULT_VECTS);

#endif  // OCMO_DEAL_CMOFREE_INT_H
