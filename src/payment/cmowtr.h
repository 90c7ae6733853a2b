// The waterfall's services that the rule validation already needs: which
// sub-account a rule argument names, which class really pays for a dummy
// class, and which class pays a segment that names none.
#ifndef OCMO_PAYMENT_CMOWTR_H
#define OCMO_PAYMENT_CMOWTR_H

#include "deal/cmoutil.h"

/* The sub-account (#variable) number an argument names, or -1; with
   issue_err_if_bad a bad one is an error. */
int prap_to_subacct(CMO *cmop, PAY_RULE_ARG *prap, int issue_err_if_bad);
/* The class a payment to classp really goes to: up from dummy classes that
   have no explicit pay rule. The text is not used. */
CLASS *cm_go_up_if_dummy(CMO *cmop, CLASS *classp, PAY_RULE *prp, const char *text);

/* The class a PAY rule's block arguments belong to; none for DECREMENT and
   INCREMENT rules, else it must be found. */
CLASS *deduce_class_from_rule_args(CMO *cmop, PAY_RULE *prp);
/* The class whose account pays the segment's first PAY rule, or none. */
CLASS *cm_deduce_class_from_pay_rule(CMO *cmop, ALLOC_BLOCK *abp);

#endif
