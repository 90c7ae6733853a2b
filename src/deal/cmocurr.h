// Currencies of a deal family and the exchange rates between them.
#ifndef OCMO_DEAL_CMOCURR_H
#define OCMO_DEAL_CMOCURR_H

#include "deal/cmoutil.h"

/* A block's intrinsic balance ratio (INTRINSIC_BALANCE_RATIO): a constant
   or the exchange rate from the "from" currency into the "to" currency,
   last computed as of the deal file, the current update, the latest update
   and the current period. */
typedef struct PBIBR_PARAM_CONSTATNT {
  double pbibr_param_constant;
} PBIBR_PARAM_CONSTATNT;
typedef struct PBIBR_PARAM_EXCHANGE_RATE {
  OCMO_CURRENCY *pbibr_param_to_currencyp;
  OCMO_CURRENCY *pbibr_param_from_currencyp;
} PBIBR_PARAM_EXCHANGE_RATE;
typedef struct PB_INTRINSIC_BALRATIO {
  int pbibr_type; /* 1 CONSTANT, 2 EXCHANGE_RATE */
  union {
    PBIBR_PARAM_CONSTATNT pbibr_param_constant;
    PBIBR_PARAM_EXCHANGE_RATE pbibr_param_exchange_rate;
  } pbibr_param;
  double pbibr_value_cdi;
  double pbibr_value_cdu;
  double pbibr_value_lastcdu;
  double pbibr_value_curper;
} PB_INTRINSIC_BALRATIO;

/* Reads the INTRINSIC_BALANCE_RATIO of a block. */
void cm_pars_intrinsic_balratio(CMO *cmop, PAYBLOCK *blkp);

/* ---- currencies ---- */
OCMO_CURRENCY *cmo_get_currency(CMO *cmop, CMOENV *cmoenvp, const char *curr_code, int read_datapipe,
                                int use_defaults);
OCMO_CURRENCY *cm_currencyno_p(CMO *cmop, int curr__indexno, int to_errdie);
OCMO_CURRENCY *cm_currdata_search(CMO *cmop, CURRDATA *currdatap, const char *curr_code, int keep_dp_cache);
OCMO_CURRENCY *cm_create_currency_from_dp(CMO *cmop, CURRDATA *currdatap, struct DATAPIPE *dpp);
void cmo_merge_currency_list(CMO *cmop, OCMO_CURRENCY **loc_currencyp);
int cm_qwiksort_currencyp(void *controlp, const void *test1p, const void *test2p);

/* ---- exchange rates ---- */
FOREX_DATA *cmo_forex_get_data(CMO *cmop, CMOENV *cmoenvp, OCMO_CURRENCY *from_currencyp,
                               OCMO_CURRENCY *to_currencyp, int alloc_mode);
double cm_forex_exchange_rate(CMO *cmop, FOREX_DATA *forex_datap, long asof_date, int to_errdie);
double cm_forex_exchange_rate_known(CMO *cmop, FOREX_DATA *forex_datap, int to_errdie);
double cm_deal_forex_exchange_rate_known(CMO *cmop, OCMO_CURRENCY *from_currencyp, OCMO_CURRENCY *to_currencyp,
                                         int when);
double cm_forex_exchange_rate_collatper(CMO *cmop, FOREX_DATA *forex_datap, int collatper);
double cm_forex_exchange(CMO *cmop, double amount, OCMO_CURRENCY *from_currencyp, OCMO_CURRENCY *to_currencyp,
                         long asof_date);
double cm_group_currency_convert_frac_collatper(CMO *cmop, CMO__GROUP *from_groupp, CMO__GROUP *to_groupp,
                                                int collatper);
int cm_forex_search_date(const long *vsorted_dates, int n_dates, long search_date);
FOREX_DATA *cm_alloc_forex_data(CMO *cmop, OCMO_CURRENCY *from_currencyp, OCMO_CURRENCY *to_currencyp);
OCMO_FOREX *cmo_build_forex(CMO *cmop);
FOREX_DATA *cm_forex_get_dealdata(CMO *cmop, OCMO_CURRENCY *from_currencyp, OCMO_CURRENCY *to_currencyp,
                                  int alloc_mode, int when);
void cm_forex_update_data(CMO *cmop, OCMO_CURRENCY *from_currencyp, OCMO_CURRENCY *to_currencyp, long curr_cdudate,
                          double exchange_rate, int n_sum, int update_dealdata);
/* The dated rates the caller's forex function gives for a pair of the
   environment; 0 stored, else an error message. */
const char *cm_currency_set(CMO *cmop, OCMO_CURRENCY *from_currencyp, OCMO_CURRENCY *to_currencyp, int n_rates,
                            const long *v_dates, const double *v_rates);

#endif
