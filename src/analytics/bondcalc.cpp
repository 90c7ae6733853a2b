// The bond calculator: the bond record's defaults.
#include "analytics/bond.h"

// A semi-annual bond of face 100 redeemed at 100, actual/365 accrual,
// category 15, full odd-period treatment and clean prices, with no dates.
void bd__init(BD *bdp) {
  bdp->bd_redeem_price = 100;
  bdp->bd_face_price = 100;
  bdp->bd_freq = 2;
  bdp->bd_category = 15;
  bdp->bd_m_settl = bdp->bd_d_settl = bdp->bd_y_settl = 0;
  bdp->bd_m_matur = bdp->bd_d_matur = bdp->bd_y_matur = 0;
  bdp->bd_n_couprates = 1;
  bdp->bd_calbasis = 8;
  bdp->bd_discount_calbasis = -99;
  bdp->bd_security_type = 0;
  bdp->bd_withholding_tax = 0;
  bdp->bd_recalcflows = 1;
  bdp->bd_incl_accrued = 1;
  bdp->bd_always_PV_discounting = 0;
  bdp->bd_coupon_calc_flag = 0;
  bdp->bd_timewt_calc_flag = 0;
  bdp->bd_clean_or_gross_price = 0;
  bdp->bd_end_of_month_rule = 0;
  bdp->bd_special_exdiv = 0;
  bdp->bd_m_exdiv = bdp->bd_d_exdiv = bdp->bd_y_exdiv = 0;
  bdp->bd_round_accrued_rule = 0;
  bdp->bd_n_reinvrates = 1;
  bdp->bd_m_sell = bdp->bd_d_sell = bdp->bd_y_sell = 0;
  bdp->bd_m_issue = bdp->bd_d_issue = bdp->bd_y_issue = 0;
  bdp->bd_m_first = bdp->bd_d_first = bdp->bd_y_first = 0;
  bdp->bd_m_last = bdp->bd_d_last = bdp->bd_y_last = 0;
  bdp->bd_odd_type = 3;
  bdp->bd_n_steps = 0;
  bdp->bd_n_pikrates = 0;
  bdp->bd_n_paysteps = 0;
  bdp->bd_issue_price = 100;
  bdp->bd_refund_percent = 0;
  bdp->bd_refund_delay = 0;
  bdp->bd_refund_reinv_rate = 0;
  bdp->bd_n_target_payments = 0;
  bdp->bd_m_sink_first_date = bdp->bd_y_sink_first_date = bdp->bd_d_sink_first_date = 0;
  bdp->bd_m_sink_last_date = bdp->bd_y_sink_last_date = bdp->bd_d_sink_last_date = 0;
  bdp->bd_sink_last_bal = 0;
  bdp->bd_sink_freq = 0;
  bdp->bd_m_dated = bdp->bd_d_dated = bdp->bd_y_dated = 0;
  bdp->bd_tax_foreign_investors = 0;
  bdp->bd_foreign_investor = 0;
  bdp->bd_coupdate_bday = 0;
  bdp->bd_nholydays = 0;
  bdp->bd_nindexes = 0;
  bdp->bd_m_next_reset = bdp->bd_d_next_reset = bdp->bd_y_next_reset = 0;
  bdp->bd_reset_freq = 0;
  bdp->bd_nmargins = 0;
  bdp->bd_reset_cap = 0;
  bdp->bd_life_cap = 0;
  bdp->bd_life_floor = 0;
  bdp->bd_index_multiplier = 1.0;
  bdp->bd_basis_index = 0;
  bdp->bd_m_second = bdp->bd_d_second = bdp->bd_y_second = 0;
  bdp->bd_accrued = 0;
  bdp->bd_n_coups_remain = 0;
  bdp->bd_pseudo_accrued = 9999999;
  bdp->bd_issue_yield = 0;
  bdp->bd_exdiv = 0;
  bdp->bd_compound_floater = 0;
  bdp->bd_accr_int_coupon = 9999999;
  bdp->bd_orig_bal = 100;
}
