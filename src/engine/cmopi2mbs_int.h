// What the files that turn a pool into its loan record share.
#ifndef OCMO_ENGINE_CMOPI2MBS_INT_H
#define OCMO_ENGINE_CMOPI2MBS_INT_H

#include "deal/cmoutil.h"
#include "engine/cmopool.h"
#include "engine/mbs.h"

/* Pool amortisation types (pi_amort_type). */
enum {
  PI_AMORT_REGULAR = 0,
  PI_AMORT_RULE78 = 1,
  PI_AMORT_NONE = 2,
  PI_AMORT_SCHEDULE = 3,
  PI_AMORT_MINPMT = 4,
  PI_AMORT_PMT_SCHEDULE = 5,
  PI_AMORT_LEVEL_PRINC = 6,
  PI_AMORT_FORMULA = 7,
  PI_AMORT_CONTR_CF = 8,
  PI_AMORT_FULLY_AM = 9,
  PI_AMORT_PCT_PER_ANNUM = 10,
  PI_AMORT_CONSTANT_PMT = 11,
  PI_AMORT_ZEROPMT = 12,
  PI_AMORT_MIXED = 13
};

/* Servicing flags the conversion reads. */
constexpr unsigned PI2MBS_SERV_LOAN_HOOK = 0x4, PI2MBS_SERV_EXT_PENALTY = 0x40, PI2MBS_SERV_PENALTY_ON_BALLOON = 0x80,
                   PI2MBS_SERV_STAGE_AMORT_TERM = 0x800, PI2MBS_SERV_DAYCOUNT = 0x8000,
                   PI2MBS_SERV_AMORT_SCHEDULE = 0x100000;
constexpr unsigned PI2MBS_SERV2_ACCRUE_NONPAY_BALRED = 0x8, PI2MBS_SERV2_FREQ_SM = 0x800;

/* The scenario record in force for deal cmop; a zeroed record when the
   deal has none. */
CFASSUM *cm_pi2mbs_cfassump(CMO *cmop);

/* The deal schedule number a pool's amortisation may use, or 0. */
int cm_pi2mbs_pool_deal_schedno(const POOL_INFO *pip);

/* The pool's own PI_INTERNAL, or none for a missing record or a shared
   placeholder (those are compared by address and never written). */

/* The values a forecast holds for its reader (a trimmed count first), and
   the date of the last of them (0 for none). */
int cm_pi2mbs_fcast_n_vals(const CINDEX_FCAST *f, const CINDEX_DFCAST *d);
long cm_pi2mbs_fcast_last_date(const CINDEX_FCAST *f, const CINDEX_DFCAST *d);

#endif
