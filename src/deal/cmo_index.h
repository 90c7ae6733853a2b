// Indices, calendars and the deal clock: index dictionary records, index
// histories, forecasts and derived indices, rate files, clock entries.
#ifndef OCMO_DEAL_CMO_INDEX_H
#define OCMO_DEAL_CMO_INDEX_H

#include <stdint.h>

#include "sys/portable.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "api/ocmo.h"
#include "deal/cmoloan.h"
#include "deal/cmo_value.h"

/* The dictionary record of one index number, and one row of the INDEXES
   list file. */
typedef struct INDEXIDL {
  char *indexidl_name;
  char *indexidl_fullname;
  char *indexidl_type;
  char *indexidl_curcode;
  char *indexidl_estimated_ref;
  double indexidl_estimated_ref_spread;
  long indexidl_known_history_since; /* yyyymmdd; 0: no known history */
  double indexidl_floor;             /* forecasts never go below it */
  char *indexidl_variant_str;
  char indexidl_attached_to_cmoenv_vindex_datas;
} INDEXIDL;

/* One explicit pay-rule date of a clock entry. */
typedef struct DCIPEXPD {
  long dcipexpd_date;
  int dcipexpd_curper;
} DCIPEXPD;

/* A business-day adjustment of the collateral determination date; a list
   may be shared by clock entries, its first node counting the extra holders. */
typedef struct DETERM_DATE_ADJ {
  struct BUSINESSDAY *dda_businessdayp;
  int dda_bdadj_fromdd;
  struct DETERM_DATE_ADJ *dda_next;
  int dda_apply_type;
  int dda_link_count;
} DETERM_DATE_ADJ;

/* One entry of the deal clock; the primary entry is embedded in the deal. */
typedef struct DEAL_CLOCK_INFO {
  struct DEAL_CLOCK_INFO *dci_next;
  char *dci_name;
  long dci_from_dealpay_date;
  long dci_starting_dealpay_date;
  int dci_cdu_deal_offset;
  int dci_idx_deal_offset;
  int dci_cdu_coll_offset;
  int dci_payrulemos;
  int dci_collat_determ_dd;
  DETERM_DATE_ADJ *dci_coll_determday_adj_list;
  long dci_bond_first_paydate;
  struct BUSINESSDAY *dci_deal_paydd_businessdayp;
  long dci_from_amended_cdu_date;
  STRVECT *dci_payrule_explicit_dates_strv; /* items are DCIPEXPD records */
  int dci_pay_dd;
  int dci_from_curper;
  int dci_starting_curper;
  int dci_bond_firstpay_period;
} DEAL_CLOCK_INFO;
/* Dated values, kept as two parallel vectors. */
typedef struct DATES_VALS {
  long *dv_v_dates;
  double *dv_v_vals;
  int dv_n_vals; /* entries in use */
} DATES_VALS;

/* How a derived index is made from others; the leading three fields are the
   public OCMO_INDEX_DERIVED_INFO. */
typedef struct CINDEX_DERIVED {
  int derived_indextype; /* -2: a bracketed FROM list of several sources */
  int *derived_v_indextypes;
  int derived_n_indextypes;
  int derived_method; /* 0 COMPOUND_BD, 1 AVG, 2 FORMULA */
  int derived_lookback_bd_flag;
  int derived_lookback_ndays;
  int derived_suspend_end_bd_flag;
  int derived_suspend_end_ndays;
  int derived_suspend_rate_use; /* 0 PRIOR_DATE, 1 START_DATE, -1 not given */
  char derived_obs_shift;
  char derived_index_derived_parsed_34g_qa_flag;
  char *derived_formula_toptkn;
  struct BUSINESSDAY *derived_businessdayp;
  struct DAYCOUNT *derived_daycountp;
  void *derived_roundp;
} CINDEX_DERIVED;

typedef struct CINDEX_TRANSITION {
  struct CINDEX_TRANSITION *indtrans_next;
  int indtrans_to_indextype;
  char *indtrans_from_subname; /* NULL: every sub-name */
  char *indtrans_to_subname;   /* NULL: the sub-name stays */
  long indtrans_transition_date;
  double indtrans_csa;
} CINDEX_TRANSITION;

/* The accrual window of one INDEX_DERIVED call; idp_to_varno 10000 stands
   for INDEX_DETERMINATION_DATE, 10001 for LOOKBACK_DATE. */
typedef struct INDEX_DERIVED_PERIOD {
  EXPRDBL idp_ndays_exprdbl;
  int idp_ndays_varno;
  EXPRDBL idp_from_exprdbl;
  int idp_from_varno;
  EXPRDBL idp_to_exprdbl;
  int idp_to_varno;
  int idp_idxlag;
  char idp_idxlag_shifted;
  struct BUSINESSDAY *idp_lookback_date_businessdayp;
} INDEX_DERIVED_PERIOD;

struct PAYBLOCK;
typedef struct INDEX_DERIVED_FCN_INFO {
  int idfcni_mode;
  struct PAYBLOCK *idfcni_blkp;
  INDEX_DERIVED_PERIOD *idfcni_periodp;
  char idfcni_periodp_is_allocated;
} INDEX_DERIVED_FCN_INFO;

/* A forecast of index rates; the deal and its scenarios own these. */
typedef struct CINDEX_FCAST {
  DATES_VALS *cinf_dates_valsp;
  double *cinf_cache_derived_vindex_rates;
  long *cinf_converted_vindex_dates;
  char cinf_index_fcast_method; /* 2 explicit dates once converted */
  char cinf_index_determ_date_method;
  char cinf_use_proxy;
  char cinf_derived_index_forecast_directly;
} CINDEX_FCAST;

/* Where the reader of a dated forecast stands. */
typedef struct CINDEX_DFCAST {
  char dcinf_cur_dv_fcast_flag;
  int dcinf_cur_dv_pos;
  int dcinf_trimmed_dv_n_vals;
  int dcinf_trim_saved_dv_n_vals;
  int dcinf_trim_saved_pv_class_dv_n_vals;
  int dcinf_fcast_val_used;
} CINDEX_DFCAST;

#define CMI_SUBNAME_LEN 30

typedef struct CMIFCAST {
  int cmif_last_filled_vindexfcast_cell;
  CINDEX_DFCAST cmif_index_dfcast;
  struct CMIFCAST *cmif_next;
  char cmif_subname[CMI_SUBNAME_LEN];
  char cmif_is_generic_subname;
  CINDEX_FCAST *cmif_index_fcastp;
} CMIFCAST;

/* History of one sub-name of an index; the leading fields are the public
   INDEX_SUBINFO. */
typedef struct CMIHIST {
  struct CMIHIST *cmih_next;
  char cmih_subname[CMI_SUBNAME_LEN];
  int cmih_1st_fcast_is_known;
  int cmih_attribs;
  double cmih_curval;
  double cmih_latestval;
  double cmih_tax_index;
  double cmih_init_index; /* -1007: not set */
  unsigned char cmih_need_warn;
  /* the monthly history: cell k is the month of cmih_idx_startdate plus k */
  double *cmih_vindexhist;
  double *cmih_orig_latest_cdu_internal_idx_vindexhist;
  double *cmih_saved_internal_idx_vindexhist;
  long cmih_idx_startdate;
  long cmih_idx_enddate;
  long cmih_saved_internal_idx_startdate;
  long cmih_saved_internal_idx_enddate;
  long cmih_orig_latest_cdu_internal_idx_enddate;
  int cmih_orig_latest_cdu_internal_idx_nindexhist;
  int cmih_max_nindexhist; /* cells of cmih_vindexhist */
  int cmih_idx_ith_start;
  int cmih_idx_offset; /* the IDX file column read; -999: none */
  int cmih_subname_no;
  int cmih_referenced_by_flag;
  char cmih_explicit_subname;
  char cmih_derived_subname_used;
  char cmih_internal_idx_info;
  char cmih_explicit_determ_dd; /* 1 a day given, 2 by calendar month */
  unsigned char cmih_determ_dd;
  DATES_VALS *cmih_dates_valsp;
  struct BUSINESSDAY *cmih_determ_adj_businessdayp;
  struct BUSINESSDAY *cmih_parsed_determ_offset_businessdayp;
  struct BUSINESSDAY *cmih_cur_determ_offset_businessdayp; /* owned unless the parsed rule */
  INDEX_DERIVED_FCN_INFO *cmih_derived_subname_idfcnp;
} CMIHIST;

/* The proxy of an index: another index plus a spread, or a fixed rate. */
struct PAYBLOCK;
typedef struct CINDEX_PROXY {
  int proxy_indextype; /* -999: a fixed rate */
  double proxy_spread;
  int proxy_indextype_orig;
  double proxy_spread_orig;
  int proxy_index_derived_mode;
  struct PAYBLOCK *proxy_index_derived_blkp; /* not owned */
  INDEX_DERIVED_PERIOD *proxy_index_derived_periodp;
  char proxy_index_derived_periodp_is_allocated;
} CINDEX_PROXY;

/* Index information of one index number of a deal. The fields from
   cmi_referenced through cmi_has_proxy are the public OCMO_INDEX: the
   interface points at these records. */
struct DAILY_IDX;
typedef struct CMINDEX {
  int cmi_referenced;
  char *cmi_name;
  char *cmi_fullname;
  CMIHIST *cmi_subinfop;             /* not owned: the first of cmi_cmihistp */
  CINDEX_DERIVED *cmi_ocmo_derivedp; /* may be cmi_derivedp itself */
  double cmi_curval;
  double cmi_init_index; /* -1007.0: no initial value yet */
  double cmi_taxval;
  long cmi_known_date;
  char *cmi_warn_cmihist;
  char cmi_reference_freq;
  char cmi_has_proxy;
  CINDEX_DFCAST cmi_index_dfcast;
  char cmi_trigger;
  char cmi_init_trigger;
  char cmi_need_idx;
  char cmi_newly_set_index;
  char cmi_child_misc_index;
  char cmi_is_defined_index;
  char cmi_ref_in_collateral;
  int cmi_last_filled_vindex_cell; /* -1 forces a refill */
  int cmi_last_filled_vindex_cell_offset;
  CINDEX_FCAST *cmi_index_fcastp; /* not owned: the current scenario's */
  CINDEX_DERIVED *cmi_derivedp;
  int cmi_n_init_index;
  /* 8, 16, 64: inherited from child deals; 32: from prepayment scripts or
     models; 256: the SOFR base of averaged indices */
  int cmi_referenced_by_flag;
  double cmi_newly_set_index_approx_hist_val;
  double cmi_tax_index;
  double cmi_mbspool_arm_index;
  struct CINDEX_PROXY *cmi_proxyp;
  CINDEX_TRANSITION *cmi_transitionp;
  char cmi_has_transitions_for_all_subnames;
  char cmi_completely_transitioned;
  char cmi_fcast_subname_mode;
  char cmi_is_parsed;
  char cmi_referenced_active;
  char cmi_source_derived_from;
  char cmi_has_daily_idx;
  struct DAILY_IDX *cmi_daily_idxp; /* not owned */
  CMIHIST *cmi_cmihistp;
  CMIHIST *cmi_init_index_cmihistp; /* sub-names and initial values only */
  CMIFCAST *cmi_cmifcastp;
  int cmi_n_subnames;
  char *cmi_err_msg;
  int cmi_max_lag_used;
  long cmi_is_indtrans_to_date;
  long cmi_bond_first_coupon_determ_date;
  char cmi_tmpflag_index_fcn_called;
  char cmi_sofr_avg_flag; /* 1 compounded, 2 simple SOFR average */
  int cmi_sofr_avg_count;
  char cmi_in_progress; /* its references are being followed: a way back is a cycle */
} CMINDEX;

/* One index reference of a zone; the explicit lag is encoded (10000 plus
   the lag), 0 when none; the subname is owned, none when implicit. */
typedef struct INDREF {
  struct INDREF *indref_next;
  int indref_indexno;
  int indref_has_implicit_subname;
  int indref_explicit_lag;
  char *indref_subname;
} INDREF;

/* House-price-index data of a deal. */
typedef struct HPI {
  char *hpi_file_name;
  struct DATAPIPE *hpi_dpp; /* the environment's file cache owns it */
  double *hpi_vect;
} HPI;

/* Rates read from a rate file for a run. */
typedef struct OCMO_CRF_INDEX {
  struct OCMO_CRF_INDEX *crfind_next;
  char *crfind_name;
  double *crfind_v_rates;
} OCMO_CRF_INDEX;

typedef struct OCMO_CRF_YLDCRV {
  struct OCMO_CRF_YLDCRV *crfyc_next;
  char *crfyc_name;
  char *crfyc_full_name;
  double *crfyc_v_rates;
  double *crfyc_v_nodes;
  long *crfyc_v_node_dates;
} OCMO_CRF_YLDCRV;

typedef struct OCMO_CRF_FOREX {
  struct OCMO_CRF_FOREX *crf_forex_next;
  char *crf_forex_curr_code_from;
  char *crf_forex_curr_code_to;
  double *crf_forex_v_rates;
} OCMO_CRF_FOREX;

typedef struct OCMO_CRF_INFO {
  char *crf_filename;
  char *crf_errmsg;
  char **crf_v_index_request_list;
  char **crf_v_forex_curr_code_from_request_list;
  char **crf_v_forex_curr_code_to_request_list;
  OCMO_CRF_INDEX *crf_index_list;
  OCMO_CRF_YLDCRV *crf_yldcrv_list;
  OCMO_CRF_FOREX *crf_forex_list;
} OCMO_CRF_INFO;

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
static_assert(std::is_trivially_copyable_v<CMINDEX>);
// The interface reads these records in place as its own.
static_assert(offsetof(CMINDEX, cmi_referenced) == offsetof(OCMO_INDEX, index_referenced));
static_assert(offsetof(CMINDEX, cmi_name) == offsetof(OCMO_INDEX, index_name));
static_assert(offsetof(CMINDEX, cmi_fullname) == offsetof(OCMO_INDEX, index_full_name));
static_assert(offsetof(CMINDEX, cmi_subinfop) == offsetof(OCMO_INDEX, index_subinfop));
static_assert(offsetof(CMINDEX, cmi_ocmo_derivedp) == offsetof(OCMO_INDEX, index_derived_infop));
static_assert(offsetof(CMINDEX, cmi_curval) == offsetof(OCMO_INDEX, index_curval));
static_assert(offsetof(CMINDEX, cmi_init_index) == offsetof(OCMO_INDEX, index_initval));
static_assert(offsetof(CMINDEX, cmi_taxval) == offsetof(OCMO_INDEX, index_taxval));
static_assert(offsetof(CMINDEX, cmi_known_date) == offsetof(OCMO_INDEX, index_known_date));
static_assert(offsetof(CMINDEX, cmi_warn_cmihist) == offsetof(OCMO_INDEX, index_warn_msg));
static_assert(offsetof(CMINDEX, cmi_reference_freq) == offsetof(OCMO_INDEX, index_reference_freq));
static_assert(offsetof(CMINDEX, cmi_has_proxy) == offsetof(OCMO_INDEX, index_has_proxy));
static_assert(offsetof(CMIHIST, cmih_next) == offsetof(INDEX_SUBINFO, index_subinfo_next));
static_assert(offsetof(CMIHIST, cmih_subname) == offsetof(INDEX_SUBINFO, index_subinfo_subname));
static_assert(sizeof(((CMIHIST *)nullptr)->cmih_subname) == sizeof(((INDEX_SUBINFO *)nullptr)->index_subinfo_subname));
static_assert(offsetof(CMIHIST, cmih_1st_fcast_is_known) == offsetof(INDEX_SUBINFO, index_subinfo_1st_fcast_is_known));
static_assert(offsetof(CMIHIST, cmih_attribs) == offsetof(INDEX_SUBINFO, index_subinfo_attribs));
static_assert(offsetof(CMIHIST, cmih_curval) == offsetof(INDEX_SUBINFO, index_subinfo_curval));
static_assert(offsetof(CMIHIST, cmih_latestval) == offsetof(INDEX_SUBINFO, index_subinfo_latestval));
static_assert(offsetof(CMIHIST, cmih_tax_index) == offsetof(INDEX_SUBINFO, index_subinfo_tax_index));
static_assert(offsetof(CMIHIST, cmih_init_index) == offsetof(INDEX_SUBINFO, index_subinfo_init_index));
static_assert(offsetof(CINDEX_DERIVED, derived_indextype) ==
              offsetof(OCMO_INDEX_DERIVED_INFO, index_derivinf_from_indextype));
static_assert(offsetof(CINDEX_DERIVED, derived_v_indextypes) ==
              offsetof(OCMO_INDEX_DERIVED_INFO, index_derivinf_from_v_indextypes));
static_assert(offsetof(CINDEX_DERIVED, derived_n_indextypes) ==
              offsetof(OCMO_INDEX_DERIVED_INFO, index_derivinf_from_n_indextypes));
#endif

#endif
