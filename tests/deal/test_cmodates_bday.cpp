// Day counts and business-day adjustment under a deal's settings, and the
// pay dates of the deal and its tranches, checked against std::chrono calendars.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../sys/calendar_fixture.h"
#include "cmoerr_fixture.h"
#include "deal/cmo.h"
#include "sys/datecalc.h"

namespace {

using namespace std::chrono;
using namespace calendar_fixture;

/* ------------------------------------------------------------------ */
/* Day counts                                                           */
/* ------------------------------------------------------------------ */

// Total days over the sum of each calendar year's share.
double ref_actual_denom(long end, int ndays) {
  const sys_days e = sd_of(end), s = e - days{ndays};
  double share = 0;
  for (sys_days a = s; a < e;) {
    const year_month_day y{a};
    const sys_days next_year = sys_days{(y.year() + years{1}) / January / 1};
    const sys_days b = std::min(e, next_year);
    share += (double)(b - a).count() / (y.year().is_leap() ? 366.0 : 365.0);
    a = b;
  }
  return ndays / share;
}

TEST(DayCounts, YearDenominators) {
  CMO deal{};
  struct Case {
    int method;
    double want;
  } fixed[] = {{0, 360}, {1, 360}, {5, 360}, {2, 365}, {4, 365}, {6, 365}};
  for (const Case &c : fixed) {
    DAYCOUNT dc{};
    dc.dc_method = (signed char)c.method;
    EXPECT_DOUBLE_EQ(cmo_daycount_denom(&deal, &dc, nullptr, 0, 20240315, 60), c.want) << c.method;
  }
  EXPECT_DOUBLE_EQ(cmo_daycount_denom(&deal, nullptr, nullptr, 0, 20240315, 60), 360.0);
  DAYCOUNT act{};
  act.dc_method = 3;
  for (long end : {20240315L, 20250115L, 20250315L, 20240102L, 20270601L, 20280110L}) {
    for (int n : {1, 30, 60, 182, 365, 400, 800}) {
      deal.cmo_actualactual_denom_method = 0;
      EXPECT_NEAR(cmo_daycount_denom(&deal, &act, nullptr, 0, end, n), ref_actual_denom(end, n), 1e-9)
          << end << " " << n;
      const year_month_day e = ymd_of(end), s{sd_of(end) - days{n}};
      deal.cmo_actualactual_denom_method = 1;
      EXPECT_DOUBLE_EQ(cmo_daycount_denom(&deal, &act, nullptr, 0, end, n), e.year().is_leap() ? 366 : 365);
      deal.cmo_actualactual_denom_method = 2;
      EXPECT_DOUBLE_EQ(cmo_daycount_denom(&deal, &act, nullptr, 0, end, n), s.year().is_leap() ? 366 : 365);
    }
  }
  deal.cmo_actualactual_denom_method = 0;
  EXPECT_DOUBLE_EQ(cmo_daycount_denom(&deal, &act, nullptr, 0, 20240315, 60), 366.0);
  const double mixed = cmo_daycount_denom(&deal, &act, nullptr, 0, 20250115, 60);
  EXPECT_GT(mixed, 365.0);
  EXPECT_LT(mixed, 366.0);
  EXPECT_DOUBLE_EQ(cmo_daycount_denom(&deal, &act, nullptr, 0, 20250115, 0), 365.0);  // empty: start year
  EXPECT_DOUBLE_EQ(cmo_frac_till_next(&deal, 20240115, 20240315, &act, nullptr), 60.0 / 366.0);
  EXPECT_DOUBLE_EQ(cmo_frac_till_next(&deal, 20240115, 20240315, nullptr, nullptr), 60.0 / 360.0);
  DAYCOUNT a365{};
  a365.dc_method = 2;
  EXPECT_DOUBLE_EQ(cmo_frac_till_next(nullptr, 20240115, 20240315, &act, &a365), 60.0 / 365.0);
}

TEST(DayCounts, BadMethodsRaiseTheDealError) {
  struct Case {
    int method, aa_rule;
    const char *msg;
  } cases[] = {{8, 0, "CMO_DAYCOUNT_DENOM: bad daycount_method (8)"},
               {-2, 0, "CMO_DAYCOUNT_DENOM: bad daycount_method (-2)"},
               {3, 3, "CMO_DAYCOUNT_DENOM: bad daycount_method (3)"}};
  for (const Case &c : cases) {
    TestDeal d;
    d.cmop->cmo_actualactual_denom_method = (char)c.aa_rule;
    DAYCOUNT dc{};
    dc.dc_method = (signed char)c.method;
    double r = 0;
    const int code = trap_code(d.cmop, [&] { r = cmo_daycount_denom(d.cmop, &dc, nullptr, 0, 20240315, 30); });
    EXPECT_NE(code, 0) << c.method;
    EXPECT_NE(d.msg().find(c.msg), std::string::npos) << d.msg();
    EXPECT_EQ(r, 0.0);  // the jump left before a value came back
  }
}

/* ------------------------------------------------------------------ */
/* Deal-level adjustment                                                */
/* ------------------------------------------------------------------ */

TEST(DealBusinessDays, WindowIgnoreAllAndForcedRules) {
  Calendar cal({20240329L, 20240401L}, {});
  BUSINESSDAY follow{}, preceding{}, offset{}, force0{}, force2{};
  follow.bd_method = 1;
  follow.bd_centerp = &cal.center;
  preceding.bd_method = 2;
  offset.bd_method = 7;
  offset.bd_count = 2;
  force2.bd_method = 2;
  DAYCOUNT dc0{}, dc1{};
  dc1.dc_method = 1;
  struct Case {
    bool ignore_all;
    long date;
    BUSINESSDAY *bdp, *force;
    DAYCOUNT *dc, *force_dc;
    long want;
  } cases[] = {
      {false, 19750104, &follow, nullptr, nullptr, nullptr, 19750104},  // before the window
      {false, 21760103, &follow, nullptr, nullptr, nullptr, 21760103},  // after it
      {false, 20240231, nullptr, nullptr, nullptr, nullptr, 20240231},  // no rule, 30/360
      {false, 20240231, nullptr, nullptr, &dc1, nullptr, 20240229},     // no rule, actual: cut
      {false, 20240231, nullptr, nullptr, &dc1, &dc0, 20240231},        // forced 30/360 wins
      {false, 20240330, &follow, nullptr, nullptr, nullptr, 20240402},  // the rule's own calendar
      {true, 20240330, &follow, nullptr, nullptr, nullptr, 20240330},
      {true, 20240330, &follow, nullptr, &dc1, nullptr, 20240330},  // forced rule 0: the cut date
      {true, 20240231, &follow, nullptr, &dc1, nullptr, 20240229},
      {true, 20240315, &offset, nullptr, nullptr, nullptr, 20240317},  // calendar days
      {false, 20240315, &offset, nullptr, nullptr, nullptr, 20240319},
      {false, 20240316, &follow, &force0, nullptr, nullptr, 20240316},
      {false, 20240316, &follow, &force0, &dc1, nullptr, 20240316},
      {false, 20240316, &follow, &force2, nullptr, nullptr, 20240315},
      {false, 20240316, &preceding, nullptr, nullptr, nullptr, 20240315},
      {false, 21751231, &preceding, nullptr, nullptr, nullptr, 21751231},  // beyond the weekday calendar
  };
  for (const Case &c : cases) {
    CMO deal{};
    deal.cmo_businessday_ignore_all = c.ignore_all;
    EXPECT_EQ(cmo_adjust_bday(&deal, c.date, c.bdp, c.force, c.dc, c.force_dc, 0), c.want)
        << c.date << (c.ignore_all ? " ignore-all" : "");
  }
}

TEST(DealBusinessDays, TerminationCap) {
  // The deal pays on the 25th, or on the 5th, before the terminate day of the
  // 10th, which moves the terminate period one month on.
  struct Case {
    long term, adjusted, raw;
    int paydd;
    long want;
  } cases[] = {
      {0, 20240415, 20240415, 25, 20240415},        {20240501, 20240415, 20240415, 25, 20240415},
      {20240410, 20240415, 20240413, 25, 20240410}, {20240410, 20240502, 20240430, 25, 20240410},
      {20240410, 20240516, 20240515, 25, 20240516}, {20240415, 20240415, 20240415, 25, 20240415},
      {20240410, 20240506, 20240505, 5, 20240410},  {20240410, 20240606, 20240605, 5, 20240606},
  };
  for (const Case &c : cases) {
    CMO deal{};
    deal.cmo_deal_paydd = (char)c.paydd;
    deal.cmo_current_deal_terminate_date = c.term;
    EXPECT_EQ(cmo_adjust_terminate_date(&deal, c.adjusted, c.raw), c.want) << c.term << " " << c.adjusted;
  }
}

/* ------------------------------------------------------------------ */
/* Payment dates of the deal and its tranches                           */
/* ------------------------------------------------------------------ */

// A deal paying on the 25th (period 1 is March 2024), three tranches and two
// blocks: block 1 pays on the 31st under actual/360 without a rule, block 2
// on the 15th under following.
struct CoupDeal {
  TRANCHE tr[4]{};
  TRANCHE *vtr[4];
  PAYBLOCK blk[3]{};
  PAYBLOCK *vblk[3];
  BLOCKPCT to_blk1{}, to_blk2{}, to_bad{};
  BUSINESSDAY follow{};
  INTRATE ir{};
  DAYCOUNT act{};
  void attach(CMO *c) {
    to_blk1.bpct_blockno = 1;
    to_blk2.bpct_blockno = 2;
    to_bad.bpct_blockno = 7;
    c->cmo_curper_anchor_date = 20240325;
    c->cmo_deal_paydd = 25;
    c->cmo_cur_paydate = 20240325;
    c->cmo_curper = 1;
    c->cmo_settleper = 0;
    c->cmo_init_start_uservect_per = 2;
    c->cmo_ntranches = 3;
    for (int i = 0; i < 4; ++i)
      vtr[i] = &tr[i];
    c->cmo_vtranches = vtr;
    tr[1].t_entitled_per = 3;
    tr[2].t_entitled_per = 1;
    tr[2].t_binfop = &to_blk1;
    tr[3].t_entitled_per = 1;
    tr[3].t_binfop = &to_blk2;
    c->cmo_nblocks = 2;
    c->cmo_n_vblocks = 3;
    vblk[0] = nullptr;
    vblk[1] = &blk[1];
    vblk[2] = &blk[2];
    c->cmo_vblocks = vblk;
    act.dc_method = 1;
    ir.ir_daycountp = &act;
    blk[1].pb_cdi_stages.pbs_paydd = 31;
    blk[1].pb_cdi_stages.pbs_intrate = ir;
    follow.bd_method = 1;
    blk[2].pb_cdi_stages.pbs_paydd = 15;
    blk[2].pb_cdi_stages.pbs_businessdayp = &follow;
  }
};

TEST(PaymentDates, DealAndTranchePaymentDates) {
  struct Case {
    int trancheno, ith, ignore_bd;
    long term;
    int pool_mode;
    long want;
  } cases[] = {
      {-1, 0, 0, 0, 0, 20240425},         // the deal counts from its first user-vector period
      {-1, 3, 0, 0, 0, 20240725},         //
      {1, 1, 0, 0, 0, 20240525},          // a Saturday, but a tranche without a block is not moved
      {9, 1, 0, 0, 0, 20240325},          // no such tranche: the deal from settlement
      {0, 1, 0, 0, 0, 20240225},          // tranche 0: entitled period 0, so its base is -1
      {2, 2, 0, 0, 0, 20240430},          // 31 April cut to the month
      {2, 2, 1, 0, 0, 20240431},          // unadjusted
      {2, 1, 0, 0, 0, 20240331},          //
      {3, 4, 0, 0, 0, 20240617},          // 15 June 2024 is a Saturday
      {3, 4, 1, 0, 0, 20240615},          //
      {3, 2, 0, 0, 0, 20240415},          //
      {2, 2, 0, 0, 6, 20240425},          // pool mode 6: the deal's own day
      {2, 2, 0, 20240420, 0, 20240420},   // capped at the termination date of that month
      {2, 2, 1, 20240420, 0, 20240431},   // unadjusted dates are not capped
      {-1, 0, 0, 20240420, 0, 20240420},  //
      {3, 4, 0, 20240420, 0, 20240617},   // two months on: not capped
      {2, 2, 0, 20240501, 0, 20240430},   //
  };
  for (const Case &c : cases) {
    CMO deal{};
    CoupDeal cd;
    cd.attach(&deal);
    deal.cmo_current_deal_terminate_date = c.term;
    deal.cmo_is_mbspool = (char)c.pool_mode;
    deal.cmo_dskio_ith_scenario = 5;
    const long got = (c.trancheno == -1 && !c.ignore_bd) ? cmo_coupdate(&deal, c.ith)
                                                         : cm_tr_coupdate(&deal, c.trancheno, c.ith, c.ignore_bd);
    EXPECT_EQ(got, c.want) << "tranche " << c.trancheno << " ith " << c.ith;
    EXPECT_EQ(deal.cmo_dskio_ith_scenario, 5);
    if (c.pool_mode == 6) {
      EXPECT_EQ(cd.blk[1].pb_cdi_stages.pbs_paydd, 25);
    }
  }
}

TEST(PaymentDates, BlockNumberOutOfRangeRaisesTheBlockError) {
  TestDeal d;
  CoupDeal cd;
  cd.attach(d.cmop);
  cd.tr[2].t_binfop = &cd.to_bad;
  const int code = trap_code(d.cmop, [&] { cm_tr_coupdate(d.cmop, 2, 1, 0); });
  EXPECT_NE(code, 0);
  EXPECT_NE(d.msg().find("Bad block# 7"), std::string::npos) << d.msg();
}

}  // namespace
