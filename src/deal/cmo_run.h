// Collateral cash-flow run records: the MB cash-flow state, its per-period
// work, prepayment curves, suspension forecasts and bond descriptors.
#ifndef OCMO_DEAL_CMO_RUN_H
#define OCMO_DEAL_CMO_RUN_H

#include <stdint.h>

#include "sys/portable.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "api/ocmo.h"
#include "deal/cmoloan.h"

typedef struct COLLAT_SUSP_FCST {
  int csf_from_per;
  int csf_to_per;
  double csf_frac;
} COLLAT_SUSP_FCST;

/* Cash-flow suspension forecasts; the deal's anchor chain owns every anchor. */
typedef struct CSF_ANCHOR {
  struct CSF_ANCHOR *csfa_next;
  struct CSF_ANCHOR *csfa_prev;
  CMO *csfa_cmop;
  struct CSF_ANCHOR *csfa_cpyfrom;
  int csfa_n_links;
  int csfa_n_csf;
  COLLAT_SUSP_FCST *csfa_csf_vect;
  COLLAT_SUSP_FCST **csfa_v_csfp;
} CSF_ANCHOR;

typedef struct AGG_UNION {
  struct AGG_UNION *aggun_next;
  int aggun_groupno;
} AGG_UNION;

#define CMO_N_AGGUNION_KINDS 3

/* A batch of pools run on a worker thread with its partition deal. */
typedef struct CMOTH_POOLSCF {
  struct CMOTH_POOLSCF *cmoth_poolscf_next;
  CMO *cmoth_poolscf_cmop;
} CMOTH_POOLSCF;

/* A deal-determined assumption of a deal file: the public record and the
   one-value vectors (count 1) that the assumptions point at. */
#define CMODDA_RECOV_LAG 1
#define CMODDA_LOSS_SEVERITY 2
#define CMODDA_FORB_RECOV 3
typedef struct CMODDA {
  OCMODDA cmodda_ocmodda_info;
  double cmodda_loss_vseverity[2];
  double cmodda_forb_recov_vfrac[2];
} CMODDA;

/* A named prepayment ramp. */
typedef struct PREPCURVE {
  char *ppc_name;
  int ppc_nramp;
  double *ppc_ramp;
} PREPCURVE;

/* The prepayment curve an MB runs on. */
typedef struct MBPPC {
  char *mbppc_name;
  int mbppc_nramp;
  double *mbppc_ramp;
} MBPPC;

/* A curve of a work record. */
typedef struct W_PPC {
  int wppc_nramp;
  double *wppc_ramp;
} W_PPC;

typedef struct WAD_RATEMOD {
  struct WAD_RATEMOD *wadratemod_next;
  uint8_t wadratemod_ratebasis;
  int8_t wadratemod_method;
  double wadratemod_value;
} WAD_RATEMOD;

/* More per-period work of a loan; its first rate modification is embedded. */
typedef struct MBWORK_ADDL {
  WAD_RATEMOD wad_ratemod;
  double *wad_vect_p;
} MBWORK_ADDL;

#define MBWORK_N_FORBS 3
#define MB_N_ADDL_VECTS 10

struct MB;

/* A work record's behaviour settings, put aside for a stretch of periods
   without activity. */
typedef struct MBWORK_SAVEM {
  int savem_amort_start_age;
  int savem_n_delinq_rates;
  int savem_n_delinq_recov_frac;
  char savem_mb_preptype;
  char savem_init_prp_type;
  char savem_def_type;
  char savem_can_draw;
  char savem_has_pik_feature;
  char savem_prp_type;
  char savem_total_repayment_rate;
  uint8_t savem_intseverity_type;
  double savem_prp_rate;
  double savem_def_rate;
} MBWORK_SAVEM;

/* Per-period work of one MB's run. The scalar state leads, up to w_wadp: a
   copy of a work record takes it whole. */
typedef struct MBWORK {
  short w_ncoups;
  short w_cur_per;
  short w_wala;
  short w_amort_start_age;
  short w_recov_lag; /* the recovery-lag vectors hold lag + 1 cells */
  short w_n_partliq_frac;
  short w_n_delayrec_frac;
  short w_n_intloss_delayrec_frac;
  short w_n_delinq_recov_frac;
  short w_n_delrec_residpmt;
  short w_n_delinq_rates;
  short w_nprepay_rates;
  short w_nlossrates;
  short w_n_vseverity_rates;
  short w_n_vintloss_severity_rates;
  char w_has_pik_feature;
  char w_prp_type;
  char w_init_prp_type;
  char w_def_type;
  uint8_t w_intseverity_type;
  char w_total_repayment_rate;
  char w_can_draw;
  char w_in_noactivity_mode;
  char w_non_performing_status;
  char w_has_forb_features[3];
  int w_severity_method;
  double w_cur_bal;
  double w_prp_rate;
  double w_prp_value;
  double w_def_rate;
  double w_def_value;
  double w_loss_severity;
  double w_intloss_severity;
  double w_forb_accums[3];
  MBWORK_ADDL *w_wadp;
  MBWORK_SAVEM *w_savemp;
  CFASSUM *w_cfassump;
  char w_maximally_alloced_vects; /* every vector below at its maximal size */
  double *w_vliq_surv_factor;
  double *w_vliquidate;
  double *w_vnetloss;
  double *w_vintloss_sev;
  double *w_vintloss_rec;
  double *w_vservloss_rec;
  double *w_vforbs_liqs[MBWORK_N_FORBS];
  double *w_vforbs_recs[MBWORK_N_FORBS];
  double *w_vdefrprn_liqs;
  double *w_vdefrprn_recs;
  double *w_vintloss_onliq;
  double *w_vadvance_onliq;
  double *w_vdelayrec_amt;
  double *w_vintloss_delayrec_amt;
  double *w_vdelrec_prnpmt;
  double *w_vdelrec_intpmt;
  double *w_vdelrec_servfee;
  double *w_vdelrec_prnlost;
  double *w_vdelrec_residpmt;
  double *w_vdelrec_hc_residpmt;
  W_PPC *w_draw_ppcp;
  W_PPC *w_defer_ppcp;
  W_PPC w_prp_ppc;
  W_PPC *w_cur_ppcp;
  struct MB *w_override_asset_mbp;
  struct MBWORK *w_sm_wp;
  double *w_amort_vsched;
  double *w_interest_vsched;
  double *w_ps_vpaydown_frac;
  void *w_user_1per_fcn_arga;
  void *w_user_1per_fcn_argb;
} MBWORK;

/* The cash-flow state of a pool or group: per-period vectors sized by the
   horizon it was last built for. The 42 result vectors from mb_vnetrates to
   mb_vtermin_proceeds stand together in this order. */
typedef struct MB {
  short mb_alloc_max_cf_vectsize; /* the horizon n its vectors were last sized for */
  short mb_alloc_ncoups;          /* n + 20 */
  uint8_t mb_recalcflows;
  int mb_alloc_type;
  char mb_made_by_cpymalloc_mbp;
  short mb_recov_lag;
  short mb_n_partliq_frac;
  short mb_n_delayrec_frac;
  short mb_n_intloss_delayrec_frac;
  int mb_n_delinq_recov_frac;
  int mb_n_delrec_residpmt;
  int mb_nlossrates;
  int mb_n_vseverity_rates;
  short mb_assum_vect_offset; /* rate vector index minus collateral period */
  MBWORK *mb_workp;
  MBPPC *mb_ppc;
  double *mb_v_armround;
  double *mb_vnetrates;
  double *mb_vnetrates_um;
  double *mb_vservrates;
  double *mb_vnetmargin;
  double *mb_vindexrates;
  double *mb_vbalance;
  double *mb_vnotionalbal;
  double *mb_vprincipal;
  double *mb_vinterest;
  double *mb_vcashflow;
  double *mb_vschedprincipal;
  double *mb_vballoon_as_prepay;
  double *mb_voptimalinterest;
  double *mb_voptimalinterest_um;
  double *mb_vlossinterest;
  double *mb_vnsintshort;
  double *mb_vexcess_intloss;
  double *mb_vlossprincipal;
  double *mb_vrecovprincipal;
  double *mb_vprepaypenalty;
  double *mb_vprepaypenalty_points;
  double *mb_vperforming_bal;
  double *mb_vrecov_pending;
  double *mb_vdeferint;
  double *mb_vdefintbal;
  double *mb_vdraws;
  double *mb_vpikcurbal;
  double *mb_vpikdefbal;
  double *mb_vpikcurpmt;
  double *mb_vpikcuramt;
  double *mb_vservfeeamt;
  double *mb_vdefaultamt;
  double *mb_vintaccumtillpay;
  double *mb_vdays_accrued;
  double *mb_vunrealized_writedownaccum;
  double *mb_vimplied_writedown;
  double *mb_vunfunded_balance;
  double *mb_vcds_notional_amort;
  double *mb_vcouponcapshort;
  double *mb_vpaybackcpcapshort;
  double *mb_vrecov_as_rpl;
  double *mb_vtermin_proceeds;
  double *mb_vaddl_vects[MB_N_ADDL_VECTS];
  unsigned int mb_addl_vects_bitflag;
  double *mb_vgrossrate; /* the environment's, while loan-level vectors are shown */
  double *mb_vgrossmargin;
  char mb_preptype;
  int mb_npreprates;
  double mb_preprate;
  short mb_timeseries_actual_remterm;
  double *mb_vpreprates;
  double *mb_vlossrates;
  double *mb_vseverity_rates;
  double *mb_vintloss_severity_rates;
  long *mb_vpayment_dates;
  double *mb_ps_vpaydown_frac;
  struct MB *mb_sm_mbp;
  struct MB *mb_up_mbp;
} MB;

#define MB_N_RESULT_VECTS 42

/* Bond descriptor of an agency-pool deal. */
typedef struct BD {
  int bd_y_settl;
  int bd_m_settl;
  int bd_d_settl;
  int bd_freq; /* coupons a year */
  int bd_n_coups_remain;
  int bd_end_of_month_rule;
  double *bd_vcouprates;
  double *bd_vcashflows;
  double *bd_vtimewts;
  double *bd_vreinvrates;
  double *bd_vpikrates;
  JUL *bd_vstepdates;
  double *bd_vcashsteprates;
  double *bd_vpiksteprates;
  double *bd_vtarget_payments;
  double *bd_vprincipal;
  double *bd_vinterest;
  JUL *bd_vpaystepdates;
  double *bd_vpayments;
  JUL *bd_vcoupon_dates;
  double *bd_vindexes;
  double *bd_vmargins;
  JUL *bd_vholydays;
  double *bd_vbalance;
  int bd_accrued_days;
  double bd_accrued;
} BD;

/* Collateral transaction settings of a deal. */
typedef struct OCMOTSET {
  int otset_future_transact_mode;
} OCMOTSET;

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
static_assert(std::is_trivially_copyable_v<MB>);
/* The result vectors stand together, in the order of the comment above MB. */
static_assert(offsetof(MB, mb_vtermin_proceeds) - offsetof(MB, mb_vnetrates) ==
              (MB_N_RESULT_VECTS - 1) * sizeof(double *));
#endif

#endif
