// Sub-accounts named by rule arguments, and the classes that pay for dummy
// classes.
#include <cstdio>

#include "deal/cmoerr.h"
#include "payment/cmorule_codes.h"
#include "payment/cmowtr.h"

int prap_to_subacct(CMO *cmop, PAY_RULE_ARG *prap, int issue_err_if_bad) {
  if (prap) {
    const long n = (long)prap->pra_intval - PR_VAR_FIRST;
    if (n >= 0 && n < cmop->cmo_n_symvars)
      return (int)n;
  }
  if (issue_err_if_bad)
    cm_prap_errdie(cmop, prap, "FROM: SUBACCOUNT not V0..V9");
  return -1;
}

CLASS *cm_go_up_if_dummy(CMO *cmop, CLASS *classp, PAY_RULE *prp, const char *) {
  if (!classp)
    return nullptr;
  const long paid_down = cmop->cmo_to_ocmo_deal_paid_down_date;
  while ((classp->class_attributes & 1) && classp->class_up) {
    if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level > 0 && prp && classp->class_has_explicit_payrule &&
        cmop->cmo_deal_paid_down_cdu_date == 0) {
      char msg[120];
      snprintf(msg, sizeof msg, "Payrules at CDI line %d require explicit \"from: CLASS\" rule", prp->pr_line_num);
      cm_errdie_checking(cmop, 1, msg);
    }
    const bool up =
        paid_down > 0 && paid_down <= 20030907 ? classp->class_account < 0.0005 : !classp->class_has_explicit_payrule;
    if (!up)
      return classp;
    classp = classp->class_up;
  }
  return classp;
}
