/* The bond calculator's record: one fixed-income security's terms, its
   optional features, the calculation switches and the results the schedule
   builder leaves for the price, yield and risk routines. Compiles as C and
   as C++. */
#ifndef OCMO_API_OCMOBOND_H
#define OCMO_API_OCMOBOND_H

#include "sys/datecalc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Dates are month, day and year fields; one that is not a valid date (0/0/0
   included) is not given. Rates are percent a year, amounts in units of
   bd_face_price. Vectors run by remaining coupon, entry 0 the next one; a
   rate vector of n entries gives its last entry to every coupon from n - 1 on.
   9999999 marks a value not set or not computable. */
typedef struct BD {
  double bd_redeem_price; /* -999999: the outstanding principal, accreted PIK included */
  double bd_face_price;
  int bd_freq; /* 1, 2, 3, 4, 6, 12 by months; 24, 52, 365 by days */
  int bd_category;
  int bd_m_settl, bd_d_settl, bd_y_settl;
  int bd_m_matur, bd_d_matur, bd_y_matur;
  int bd_n_couprates;
  double *bd_vcouprates; /* a bill's entry 0 is its discount rate */
  int bd_calbasis;
  int bd_discount_calbasis;  /* negative: bd_calbasis */
  int bd_security_type;      /* 0 coupon bond, 1 bill, 2 interest at maturity */
  double bd_withholding_tax; /* fraction of each coupon withheld */
  int bd_recalcflows;        /* 0 none, 1 all, 2 amounts, 3 time weights, 4 all but accrued */
  int bd_incl_accrued;       /* 1: prices are clean */
  int bd_always_PV_discounting;
  int bd_coupon_calc_flag;
  int bd_timewt_calc_flag;
  int bd_clean_or_gross_price;
  int bd_end_of_month_rule;
  int bd_special_exdiv;
  int bd_m_exdiv, bd_d_exdiv, bd_y_exdiv;
  int bd_round_accrued_rule;
  int bd_n_reinvrates;
  double *bd_vreinvrates;
  int bd_m_sell, bd_d_sell, bd_y_sell;
  int bd_m_issue, bd_d_issue, bd_y_issue;
  int bd_m_first, bd_d_first, bd_y_first;
  int bd_m_last, bd_d_last, bd_y_last;
  int bd_odd_type; /* 0 ignored, 1 regular coupons, 2 odd amounts, 3 odd throughout */
  int bd_n_steps;
  JUL *bd_vstepdates;
  double *bd_vcashsteprates;
  double *bd_vpiksteprates;
  int bd_n_pikrates;
  double *bd_vpikrates;
  int bd_n_paysteps;
  JUL *bd_vpaystepdates;
  double *bd_vpayments; /* percent of face */
  double bd_issue_price;
  double bd_refund_percent;
  int bd_refund_delay;
  double bd_refund_reinv_rate;
  int bd_n_target_payments;
  double *bd_vtarget_payments; /* below -1e-8 adds to principal; -999999 redeems all */
  int bd_m_sink_first_date, bd_y_sink_first_date, bd_d_sink_first_date;
  int bd_m_sink_last_date, bd_y_sink_last_date, bd_d_sink_last_date;
  double bd_sink_last_bal;
  int bd_sink_freq;
  int bd_m_dated, bd_d_dated, bd_y_dated;
  int bd_tax_foreign_investors;
  int bd_foreign_investor;
  int bd_coupdate_bday;
  int bd_nholydays;
  JUL *bd_vholydays; /* ascending */
  int bd_nindexes;
  double *bd_vindexes; /* entry 0 the current index, j the j-th reset's */
  int bd_m_next_reset, bd_d_next_reset, bd_y_next_reset;
  int bd_reset_freq;
  int bd_nmargins;
  double *bd_vmargins;
  double bd_reset_cap; /* caps and floors of 1e-8 or less are none */
  double bd_life_cap;
  double bd_life_floor;
  double bd_index_multiplier;
  double bd_basis_index; /* below 1e-5: no index linkage */
  int bd_m_second, bd_d_second, bd_y_second;

  /* results of the last calculation */
  double bd_accrued;
  int bd_accrued_days;
  int bd_n_coups_remain; /* length of the result vectors */
  double *bd_vtimewts;
  double *bd_vcashflows;
  double *bd_vprincipal;
  double *bd_vinterest;
  double *bd_vbalance; /* never allocated by the library */
  JUL *bd_vcoupon_dates;
  double bd_pseudo_accrued;
  double bd_frac_till_next_coup;
  double bd_issue_yield;
  int bd_days_next_coup;
  int bd_exdiv;
  int bd_compound_floater;
  double bd_dv1;
  double bd_return_val;
  double bd_accr_int_coupon; /* 9999999: the first coupon rate */
  double bd_orig_bal;
} BD;

/* Gives every field that has a default its default; vectors and result
   fields without one are left as they are. Allocates nothing. */
void bd__init(BD *bdp);

#ifdef __cplusplus
}
#include <type_traits>
static_assert(std::is_trivially_copyable_v<BD>);
static_assert(sizeof(JUL) == 8, "date vectors hold 64-bit day numbers");
#endif

#endif /* OCMO_API_OCMOBOND_H */
