// Services of the deal library that the public entry frame, the fill of the
// interface record and its release call.
#ifndef OCMO_DEAL_CMOIFACE_H
#define OCMO_DEAL_CMOIFACE_H

#include "deal/cmoutil.h"

struct SAVE_CFASSUM_NO_ACTIVITY;
struct MBWORK_SAVEM;

/* Collateral run: prepares the deal for a collateral run and gives the
   run's remaining term in periods. */
int cmo_setup_collat_cf(CMO *cmop, int set_lastper);
/* Collateral symbols: by mode bits saves (1), switches off (4) and restores
   (2) the activity assumptions of the deal and, with mbp, of its pool record. */
void cmo_reset_assum_no_activity(CMO *cmop, MB *mbp, char mode, struct SAVE_CFASSUM_NO_ACTIVITY *save_cfassump,
                                 struct MBWORK_SAVEM *save_mbassump);
/* Period mode: the deal's optional-redemption rules and parameters for the
   interface record. */
void cmoy_optredeem_params(CMO *cmop, OPTREDEEM **loc_optredeems, int *loc_have_optredeem, double *loc_frac,
                           long *loc_date, int *loc_exprs, int *loc_and_date, int *loc_and_expr);
/* Pricing: frees a portfolio's dummy interface record and clears the pointer. */
void portf_free_dummy_ocmop(OCMO **loc_ocmop);
/* Call recording. */
void isr_fmt_fcn_call(OCMO *ocmop, int calling_step);
void isr_finish_recording(OCMO *ocmop);

#endif /* OCMO_DEAL_CMOIFACE_H */
