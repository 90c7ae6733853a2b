// The waterfall's services that the rule validation already needs: which
// sub-account a rule argument names, and which class really pays for a
// dummy class.
#ifndef OCMO_PAYMENT_CMOWTR_H
#define OCMO_PAYMENT_CMOWTR_H

#include "deal/cmoutil.h"

/* The sub-account (#variable) number an argument names, or -1; with
   issue_err_if_bad a bad one is an error. */
int prap_to_subacct(CMO *cmop, PAY_RULE_ARG *prap, int issue_err_if_bad);
/* The class a payment to classp really goes to: up from dummy classes that
   have no explicit pay rule. The text is not used. */
CLASS *cm_go_up_if_dummy(CMO *cmop, CLASS *classp, PAY_RULE *prp, const char *text);

#endif
