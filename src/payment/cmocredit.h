// Values of a credit enhancement that the tranche records and the update
// history report: its value at a time point and its net claim of a period.
#ifndef OCMO_PAYMENT_CMOCREDIT_H
#define OCMO_PAYMENT_CMOCREDIT_H

#include "deal/cmoutil.h"

/* The reported value of a credit: what a guaranty has paid out so far
   (accum), the balance of any other kind (bal). */
double cm_credit_val(CMO *cmop, CREDIT *credp, double bal, double accum);
/* Withdrawals less deposits, with the reinvestment income taken off a
   reserve fund and added to a letter of credit or a guaranty; a net of
   rounding size against the amounts involved is 0. */
double cm_calc_credit_net_claim(CMO *cmop, CREDIT *credp, double withdraw, double deposit, double reinv);

#endif
