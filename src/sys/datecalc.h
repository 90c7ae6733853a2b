// Calendar dates, clock, day counts, business days, payment and bond dates.
#ifndef OCMO_SYS_DATECALC_H
#define OCMO_SYS_DATECALC_H

#include "sys/portable.h"

/* ==== calendar dates and clock ==== */

/* ==== day counts, business days and payment dates ==== */

/* ==== bond date helpers ==== */

#endif /* OCMO_SYS_DATECALC_H */
