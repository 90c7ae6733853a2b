// Tranche statistics of the public interface: what the request's set-up
// hands to the price/yield modes.
#ifndef OCMO_API_OCMOSTATS_INT_H
#define OCMO_API_OCMOSTATS_INT_H

#include "api/ocmolib_int.h"

/* The internal mode of the due-bill pass of a statistics parameter fill. */
#define OCMOY_STATS_FILL_DUEBILL 101

/* Checks run at a checking level: the begin-error-checking count and the
   sticky-period marker come back on every way out. */
struct OcmoyCheckingBracket {
  CMOERR *errp;
  CMOENV *envp;
  signed char sticky;
  explicit OcmoyCheckingBracket(CMO *cmop)
      : errp(cm_get_cur_cmoerrp(cmop)), envp(cm_get_cur_cmoenvp(cmop)),
        sticky(envp ? envp->cmoenv_dont_set_sticky_per : (signed char)0) {
    errp->cmoerr_begin_error_checking++;
    if (envp)
      envp->cmoenv_dont_set_sticky_per = 3;
  }
  ~OcmoyCheckingBracket() {
    errp->cmoerr_begin_error_checking--;
    if (envp)
      envp->cmoenv_dont_set_sticky_per = sticky;
  }
  OcmoyCheckingBracket(const OcmoyCheckingBracket &) = delete;
  OcmoyCheckingBracket &operator=(const OcmoyCheckingBracket &) = delete;
};

/* One statistics call after its set-up. */
typedef struct OCMOY_STATS_CALL {
  OCMO *ocmop;
  CMO *cmop;
  int trno;
  int mode;           /* the price/yield mode without its flags */
  int mode_py_option; /* the flags 64, 128, 256 */
  int special_options;
  int did_not_run_scenario;
  int disc_margin_over_index; /* -1 none */
  double face;
  double py_val;
  double tbasis;     /* the balance that prices per 100 and yields refer to */
  double torigface;  /* original face of the priced share */
  double raw_curbal; /* current balance of the whole tranche */
  MB *util_mbp;      /* the packed flows */
} OCMOY_STATS_CALL;

/* The price/yield family from py_val by mode, then average lives,
   duration, convexity, spread, margins and net money. */
void ocmoy_stats_modes(OCMOY_STATS_CALL &call);

/* At checking level 20 and above: a tranche that should be paid off by its
   last period but is not is an error of level 20. */
void ocmoy_stats_paid_down_check(OCMO *ocmop, CMO *cmop, int trno);

/* Sets every statistics result to undefined; the average lives too when
   set_wal is non-zero. */
void ocm_set_bad_results(OCMO *ocmop, int set_wal);
/* The currency a tranche pays in: its own, else the deal's. */
OCMO_CURRENCY *cm_tranche_get_currency(CMO *cmop, int trno);

#endif /* OCMO_API_OCMOSTATS_INT_H */
