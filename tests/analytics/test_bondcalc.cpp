// The bond record's defaults, and the average-life data that a statistics
// request's forward record keeps in its opaque area.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analytics/bond.h"
#include "engine/mbs.h"

namespace {

struct Default {
  const char *field;
  std::function<double(const BD &)> get;
  double want;
};

TEST(BondRecord, InitGivesTheDefaultsAndLeavesTheRest) {
  BD bd;
  std::memset(&bd, 0x5a, sizeof bd);
  // Vectors and the results without a default belong to whoever set them.
  double rates[3] = {7.5, 7.0, 6.5};
  JUL dates[1] = {45000};
  bd.bd_vcouprates = rates;
  bd.bd_vcoupon_dates = dates;
  bd.bd_vbalance = nullptr;
  bd.bd_accrued_days = 17;
  bd.bd_frac_till_next_coup = 0.25;
  bd.bd_days_next_coup = 45;
  bd.bd_dv1 = 6.125;
  bd.bd_return_val = -3;
  bd__init(&bd);

  const std::vector<Default> table = {
      {"redeem_price", [](const BD &b) { return b.bd_redeem_price; }, 100},
      {"face_price", [](const BD &b) { return b.bd_face_price; }, 100},
      {"freq", [](const BD &b) { return b.bd_freq; }, 2},
      {"category", [](const BD &b) { return b.bd_category; }, 15},
      {"n_couprates", [](const BD &b) { return b.bd_n_couprates; }, 1},
      {"calbasis", [](const BD &b) { return b.bd_calbasis; }, 8},
      {"discount_calbasis", [](const BD &b) { return b.bd_discount_calbasis; }, -99},
      {"recalcflows", [](const BD &b) { return b.bd_recalcflows; }, 1},
      {"incl_accrued", [](const BD &b) { return b.bd_incl_accrued; }, 1},
      {"n_reinvrates", [](const BD &b) { return b.bd_n_reinvrates; }, 1},
      {"odd_type", [](const BD &b) { return b.bd_odd_type; }, 3},
      {"issue_price", [](const BD &b) { return b.bd_issue_price; }, 100},
      {"index_multiplier", [](const BD &b) { return b.bd_index_multiplier; }, 1},
      {"pseudo_accrued", [](const BD &b) { return b.bd_pseudo_accrued; }, 9999999},
      {"accr_int_coupon", [](const BD &b) { return b.bd_accr_int_coupon; }, 9999999},
      {"orig_bal", [](const BD &b) { return b.bd_orig_bal; }, 100},
      {"security_type", [](const BD &b) { return b.bd_security_type; }, 0},
      {"withholding_tax", [](const BD &b) { return b.bd_withholding_tax; }, 0},
      {"always_PV_discounting", [](const BD &b) { return b.bd_always_PV_discounting; }, 0},
      {"special_exdiv", [](const BD &b) { return b.bd_special_exdiv; }, 0},
      {"n_steps", [](const BD &b) { return b.bd_n_steps; }, 0},
      {"n_target_payments", [](const BD &b) { return b.bd_n_target_payments; }, 0},
      {"sink_last_bal", [](const BD &b) { return b.bd_sink_last_bal; }, 0},
      {"nholydays", [](const BD &b) { return b.bd_nholydays; }, 0},
      {"reset_freq", [](const BD &b) { return b.bd_reset_freq; }, 0},
      {"life_floor", [](const BD &b) { return b.bd_life_floor; }, 0},
      {"basis_index", [](const BD &b) { return b.bd_basis_index; }, 0},
      {"accrued", [](const BD &b) { return b.bd_accrued; }, 0},
      {"n_coups_remain", [](const BD &b) { return b.bd_n_coups_remain; }, 0},
      {"issue_yield", [](const BD &b) { return b.bd_issue_yield; }, 0},
      {"exdiv", [](const BD &b) { return b.bd_exdiv; }, 0},
      {"compound_floater", [](const BD &b) { return b.bd_compound_floater; }, 0},
  };
  for (const Default &d : table)
    EXPECT_EQ(d.get(bd), d.want) << d.field;

  // Every date of the record is 0/0/0, in whatever order its fields run.
  const std::vector<std::pair<const char *, std::vector<int>>> dates_of = {
      {"settl", {bd.bd_m_settl, bd.bd_d_settl, bd.bd_y_settl}},
      {"matur", {bd.bd_m_matur, bd.bd_d_matur, bd.bd_y_matur}},
      {"exdiv", {bd.bd_m_exdiv, bd.bd_d_exdiv, bd.bd_y_exdiv}},
      {"sell", {bd.bd_m_sell, bd.bd_d_sell, bd.bd_y_sell}},
      {"issue", {bd.bd_m_issue, bd.bd_d_issue, bd.bd_y_issue}},
      {"first", {bd.bd_m_first, bd.bd_d_first, bd.bd_y_first}},
      {"last", {bd.bd_m_last, bd.bd_d_last, bd.bd_y_last}},
      {"sink_first", {bd.bd_m_sink_first_date, bd.bd_d_sink_first_date, bd.bd_y_sink_first_date}},
      {"sink_last", {bd.bd_m_sink_last_date, bd.bd_d_sink_last_date, bd.bd_y_sink_last_date}},
      {"dated", {bd.bd_m_dated, bd.bd_d_dated, bd.bd_y_dated}},
      {"next_reset", {bd.bd_m_next_reset, bd.bd_d_next_reset, bd.bd_y_next_reset}},
      {"second", {bd.bd_m_second, bd.bd_d_second, bd.bd_y_second}},
  };
  for (const auto &[name, mdy] : dates_of)
    EXPECT_EQ(mdy, (std::vector<int>{0, 0, 0})) << name;

  EXPECT_EQ(bd.bd_vcouprates, rates);
  EXPECT_EQ(bd.bd_vcoupon_dates, dates);
  EXPECT_EQ(bd.bd_vbalance, nullptr);
  EXPECT_EQ(bd.bd_accrued_days, 17);
  EXPECT_EQ(bd.bd_frac_till_next_coup, 0.25);
  EXPECT_EQ(bd.bd_days_next_coup, 45);
  EXPECT_EQ(bd.bd_dv1, 6.125);
  EXPECT_EQ(bd.bd_return_val, -3);
  // A vector the caller did not set stays as it was: init allocates nothing.
  void *untouched;
  std::memset(&untouched, 0x5a, sizeof untouched);
  EXPECT_EQ((void *)bd.bd_vtimewts, untouched);
  EXPECT_EQ((void *)bd.bd_vholydays, untouched);
}

MBS_WAL_ACCUM accum(double base, int ncoups) {
  MBS_WAL_ACCUM a;
  std::memset(&a, 0, sizeof a);
  a.mbswalaccum_balwal = base;
  a.mbswalaccum_baltot = base + 1;
  a.mbswalaccum_implbaltot = base + 2;
  a.mbswalaccum_cf_cutoff_amt = base + 3;
  a.mbswalaccum_ncoups = ncoups;
  return a;
}

TEST(ForwardRecord, AccumulationsAndFlagsKeepTheirOwnAlignedPlaces) {
  OCMOSTATS_FORWARD fwd;
  std::memset(&fwd, 0, sizeof fwd);
  fwd.ocmostats_forward_days_till_nxtpay = 13;
  const MBS_WAL_ACCUM regular = accum(10, 24), duebill = accum(20, 23);
  const int flags[2] = {1, 0};
  cm_fwd_set_wal_accum(&fwd, 0, &regular);
  cm_fwd_set_wal_flags(&fwd, flags);
  cm_fwd_set_wal_accum(&fwd, 1, &duebill);

  // Each accumulation sits on an 8-byte boundary of the record, the first
  // right behind the day count, the second right behind the first.
  const char *rec = reinterpret_cast<const char *>(&fwd);
  EXPECT_EQ(std::memcmp(rec + 8, &regular, sizeof regular), 0);
  EXPECT_EQ(std::memcmp(rec + 8 + sizeof regular, &duebill, sizeof duebill), 0);
  int behind[2];
  std::memcpy(behind, rec + 8 + 2 * sizeof regular, sizeof behind);
  EXPECT_EQ(behind[0], 1);
  EXPECT_EQ(behind[1], 0);

  // No write runs over another, nor over the day count.
  EXPECT_EQ(fwd.ocmostats_forward_days_till_nxtpay, 13);
  const MBS_WAL_ACCUM r = cm_fwd_wal_accum(&fwd, 0), d = cm_fwd_wal_accum(&fwd, 7);
  EXPECT_EQ(std::memcmp(&r, &regular, sizeof r), 0);
  EXPECT_EQ(std::memcmp(&d, &duebill, sizeof d), 0);
  int got[2] = {-1, -1};
  cm_fwd_wal_flags(&fwd, got);
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[1], 0);
}

}  // namespace
