// The loan cash-flow calculator.
#include "engine/mbs.h"

// Stand-in until the loan calculator's records and set-up are built: a new
// MB keeps the zeroes it was made with.
void cmbs__init(MB *) {}
