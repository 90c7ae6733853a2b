// The collateral engine: the loan cash-flow calculator and its helpers.
#ifndef OCMO_ENGINE_MBS_H
#define OCMO_ENGINE_MBS_H

#include "deal/cmoutil.h"

/* Resets an MB to the calculator's defaults. */
void cmbs__init(MB *mbp);

#endif  // OCMO_ENGINE_MBS_H
