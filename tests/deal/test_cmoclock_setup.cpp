// Set-up of the deal, block and collateral clocks, terminate periods and the
// pool terms that a reinvestment end date lengthens.
#include <string>
#include <vector>

#include "deal/cmoclock.h"
#include "deal_fixture.h"

using namespace dealtest;

namespace {

// A deal whose only clock facts are what its deal file gives: a pay-rule
// frequency, the bonds' first pay date and a first block paying on it.
struct SetupDeal : Deal {
  PAYBLOCK *b = nullptr;
  explicit SetupDeal(int payrulemos = 1, long bond_first = 20240325, int block_paymos = 0) {
    c->cmo_cdi_format_version = 1;
    c->cmo_deal_settle_date = 20231220;
    c->cmo_deal_category = 1;
    DEAL_CLOCK_INFO &dci = c->cmo_deal_clock_info;
    dci.dci_payrulemos = payrulemos;
    dci.dci_bond_first_paydate = bond_first;
    dci.dci_idx_deal_offset = 1;
    b = add_block(bond_first, block_paymos ? block_paymos : payrulemos);
  }
  PAYBLOCK *add_block(long firstpay, int paymos) {
    auto *blk = mk<PAYBLOCK>(c);
    blk->pb_blockno = ++c->cmo_nblocks;
    blk->pb_real = 1;
    blk->pb_max_paymos = (unsigned char)paymos;
    blk->pb_dated = 20231201;
    blk->pb_cdi_stages.pbs_firstpay = firstpay;
    blk->pb_cdi_stages.pbs_paymos = (unsigned char)paymos;
    PAYBLOCK **tail = &c->cmo_blocks;
    while (*tail)
      tail = &(*tail)->pb_next;
    *tail = blk;
    cm_init_current_stagep(c, blk);
    return blk;
  }
  int run(void (*f)(CMO *)) {
    return deal_trap(c, [&] { f(c); });
  }
  std::string msg() const { return top.msg(); }
};

void add_explicit(CMO *c, long date) {
  DEAL_CLOCK_INFO &dci = c->cmo_deal_clock_info;
  if (!dci.dci_payrule_explicit_dates_strv)
    dci.dci_payrule_explicit_dates_strv = orvelsys_strv_init(4, &c->cmo_orvelsys, nullptr);
  DCIPEXPD *e = mk<DCIPEXPD>(c);
  e->dcipexpd_date = date;
  orvelsys_strv_add(dci.dci_payrule_explicit_dates_strv, (const char *)e, &c->cmo_orvelsys, nullptr);
}

TEST(ClockSetup, OldStyleClockOffsetsByRule) {
  struct Case {
    const char *what;
    int category, paydd, settltype;
    int want_cdu, want_idx;
  } cases[] = {
      {"PRIVATE paying on the 14th", 1, 14, 0, 1, 2},
      {"PRIVATE paying on the 15th", 1, 15, 0, 0, 1},
      {"AGENCY paying on the 14th", 0, 14, 0, 0, 1},
      {"settlement type 1", 1, 25, 1, 1, 1},
  };
  for (const Case &k : cases) {
    SetupDeal d;
    d.c->cmo_cdi_format_version = 0;
    d.c->cmo_deal_category = (signed char)k.category;
    d.c->cmo_deal_paydd = (char)k.paydd;
    d.c->cmo_settltype = (char)k.settltype;
    d.c->cmo_deal_clock_info.dci_cdu_coll_offset = 3;
    cm_convert_old_cdi_clock(d.c);
    const DEAL_CLOCK_INFO &dci = d.c->cmo_deal_clock_info;
    EXPECT_EQ(dci.dci_cdu_deal_offset, k.want_cdu) << k.what;
    EXPECT_EQ(dci.dci_idx_deal_offset, k.want_idx) << k.what;
    EXPECT_EQ(dci.dci_cdu_coll_offset, 0) << k.what;
    EXPECT_EQ(dci.dci_bond_first_paydate, 0) << k.what;
    EXPECT_EQ(d.c->cmo_cdi_format_version, 1) << k.what;
  }
}

TEST(ClockSetup, QuarterlyDealAnchoredTwoMonthsBeforeItsBonds) {
  SetupDeal d(3, 20240325);
  ASSERT_EQ(d.run(cm_setup_deal_abs_clock_info), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_deal_first_paydate, 20240125);
  EXPECT_EQ(d.c->cmo_curper_anchor_date, 20240125);
  EXPECT_EQ(d.c->cmo_issue_cdu_date, 20231201);
  EXPECT_EQ(d.c->cmo_bond_firstpay_period, 3);
  EXPECT_EQ(d.c->cmo_deal_paydd, 25);
  EXPECT_EQ(d.c->cmo_idx_need_date, 20231225);
  EXPECT_EQ(d.c->cmo_deal_clock_info.dci_pay_dd, 25);
  EXPECT_EQ(d.c->cmo_max_payrulemos, 3);
  EXPECT_EQ(d.c->cmo_xinfo.xi_collat_determ_dd, 1) << "a PRIVATE deal determines on the 1st";
  EXPECT_EQ(cm_is_payrule_per(d.c, 3, nullptr), 1);
  EXPECT_EQ(cm_is_payrule_per(d.c, 4, nullptr), 0);
  // A bond first pay date taken from the first block when the clock gives none.
  SetupDeal from_block(1, 20240415);
  from_block.c->cmo_deal_clock_info.dci_bond_first_paydate = 0;
  from_block.c->cmo_deal_category = 5;
  ASSERT_EQ(from_block.run(cm_setup_deal_abs_clock_info), 0) << from_block.msg();
  EXPECT_EQ(from_block.c->cmo_deal_first_paydate, 20240415);
  EXPECT_EQ(from_block.c->cmo_xinfo.xi_collat_determ_dd, 15) << "a BOND deal determines on its pay day";
}

TEST(ClockSetup, ExplicitPayRuleDatesAtMostSixteenMonthsApart) {
  SetupDeal pass(1, 20240125);
  add_explicit(pass.c, 20240125);
  add_explicit(pass.c, 20250525);
  add_explicit(pass.c, 20250620);
  ASSERT_EQ(pass.run(cm_setup_deal_abs_clock_info), 0) << pass.msg();
  EXPECT_EQ(pass.c->cmo_max_payrulemos, 16);
  EXPECT_EQ(pass.c->cmo_min_payrulemos, 1);
  EXPECT_EQ(pass.c->cmo_deal_clock_info.dci_pay_dd, 20) << "the last explicit date's day";
  const STRVECT *v = pass.c->cmo_deal_clock_info.dci_payrule_explicit_dates_strv;
  EXPECT_EQ(((DCIPEXPD *)v->strv_str[1])->dcipexpd_curper, 17);
  EXPECT_EQ(cm_is_payrule_per(pass.c, 17, nullptr), 1);
  EXPECT_EQ(cm_is_payrule_per(pass.c, 16, nullptr), 0);

  struct Case {
    const char *what;
    std::vector<long> dates;
    const char *msg;
  } failing[] = {
      {"17 months apart", {20240125, 20250625}, "DEAL_PAYRULE_EXPLICIT_DATES 20250625 can't be 16 months later"},
      {"not later", {20240125, 20240110}, "DEAL_PAYRULE_EXPLICIT_DATES 20240110 not later than prev paydate"},
      {"first not the first pay date",
       {20240225},
       "first date in DEAL_PAYRULE_EXPLICIT_DATES (20240225) must match DEAL_FIRSTPAY_DATE (20240125)"},
  };
  for (const Case &k : failing) {
    SetupDeal d(1, 20240125);
    for (long date : k.dates)
      add_explicit(d.c, date);
    EXPECT_EQ(d.run(cm_setup_deal_abs_clock_info), CMO_JUMP_RUNTIME) << k.what;
    EXPECT_NE(d.msg().find(k.msg), std::string::npos) << k.what << ": " << d.msg();
  }
}

TEST(ClockSetup, NamedEntries) {
  // The primary clock pays quarterly in periods 3, 6, 9 (January, April, July 2024).
  struct Case {
    const char *what;
    long from;
    long starting;
    const char *msg;  // nullptr: accepted
  } cases[] = {
      {"a pay-rule date of the primary clock", 20240725, 0, nullptr},
      {"starting a frequency later", 20240725, 20240825, nullptr},
      {"not a pay-rule date", 20240625, 0,
       "DEAL_CLOCK \"B\" FROM_DEALPAY_DATE 20240625 must be a payrule date from previous (primary) DEAL_CLOCK"},
      {"another day", 20240720, 0,
       "DEAL_CLOCK \"B\" FROM_DEALPAY_DATE 20240720 must have DD matching from previous (primary) DEAL_CLOCK"},
      {"no date", 0, 0, "DEAL_CLOCK \"B\" missing/bad FROM_DEALPAY_DATE"},
      {"starting off the frequency", 20240725, 20240925,
       "\"STARTING\" date (20240925) must match first real paydate after (20240725)"},
  };
  for (const Case &k : cases) {
    SetupDeal d(3, 20240125);
    auto *named = mk<DEAL_CLOCK_INFO>(d.c);
    named->dci_name = text(d.c, "B");
    named->dci_from_dealpay_date = k.from;
    named->dci_starting_dealpay_date = k.starting;
    named->dci_payrulemos = 1;
    d.c->cmo_deal_clock_info.dci_next = named;
    const int code = d.run(cm_setup_deal_abs_clock_info);
    if (!k.msg) {
      ASSERT_EQ(code, 0) << k.what << ": " << d.msg();
      EXPECT_EQ(named->dci_from_curper, 9) << k.what;
      EXPECT_EQ(named->dci_starting_curper, 10) << k.what;
      EXPECT_EQ(named->dci_pay_dd, 25) << k.what;
      EXPECT_EQ(cm_is_payrule_per(d.c, 10, nullptr), 1) << "monthly after period 9";
      EXPECT_EQ(cm_is_payrule_per(d.c, 8, nullptr), 0);
    } else {
      EXPECT_EQ(code, CMO_JUMP_RUNTIME) << k.what;
      EXPECT_NE(d.msg().find(k.msg), std::string::npos) << k.what << ": " << d.msg();
    }
  }
}

TEST(ClockSetup, PayRuleRunsOfAQuarterlyClock) {
  SetupDeal d(3, 20240125);  // pay-rule periods 3, 6, 9, 12, 15
  ASSERT_EQ(d.run(cm_setup_deal_abs_clock_info), 0) << d.msg();
  EXPECT_EQ(cm_check_payrule_pers(d.c, 3, 12, 3), 0);
  EXPECT_EQ(cm_check_payrule_pers(d.c, 4, 13, 3), 4);
  EXPECT_EQ(cm_check_payrule_pers(d.c, 3, 9999, 6), 0);
  EXPECT_EQ(cm_check_payrule_pers(d.c, 3, 15, 2), 5);
  // A named monthly entry from period 9 on.
  auto *named = mk<DEAL_CLOCK_INFO>(d.c);
  named->dci_from_curper = 9;
  named->dci_bond_firstpay_period = 9;
  named->dci_payrulemos = 1;
  d.c->cmo_deal_clock_info.dci_next = named;
  EXPECT_EQ(cm_check_payrule_pers(d.c, 3, 40, 3), 0);
  EXPECT_EQ(cm_check_payrule_pers(d.c, 9, 40, 1), 0);
  EXPECT_EQ(cm_check_payrule_pers(d.c, 6, 40, 1), 7);
  // The terminate period is passed over.
  d.c->cmo_deal_clock_info.dci_next = nullptr;
  d.c->cmo_deal_terminate_info.cmo_deal_terminate_date = 20240325;
  d.c->cmo_deal_terminate_curper = 5;
  EXPECT_EQ(cm_check_payrule_pers(d.c, 5, 6, 1), 0);
  EXPECT_EQ(cm_check_payrule_pers(d.c, 3, 7, 2), 7);
  orvelsys_free(named, 0, &d.c->cmo_orvelsys, nullptr);
}

TEST(BlockClockSetup, OffFrequencyBlocks) {
  struct Case {
    const char *what;
    int block_paymos;
    bool non_paymonth_section, pay_when, pseudo;
    int want_code, want_flags;
    const char *msg;
  } cases[] = {
      {"a quarterly block", 3, false, false, false, 0, 0, nullptr},
      {"a monthly block", 1, false, false, false, CMO_JUMP_RUNTIME, 1,
       "payment frequency is less than deal payment frequency"},
      {"a monthly block with PAYRULE_SECTION_NON_PAYMONTH", 1, true, false, false, 0, 1, nullptr},
      {"a monthly pseudo block", 1, false, false, true, 0, 2, nullptr},
      {"a PAY_WHEN formula", 3, true, true, false, CMO_JUMP_RUNTIME, 0,
       "has PAY_WHEN formula, but deal is not monthly clock"},
  };
  for (const Case &k : cases) {
    SetupDeal d(3, 20240325, k.block_paymos);
    if (k.non_paymonth_section)
      d.c->cmo_non_paymonth_section_name = text(d.c, "OFFMONTH");
    if (k.pay_when)
      d.b->pb_pay_when_toptkn = formula("1");
    d.b->pb_real = !k.pseudo;
    const int code = d.run(cm_open_cdu_set_clock);
    EXPECT_EQ(code, k.want_code) << k.what << ": " << d.msg();
    EXPECT_EQ(d.c->cmo_deal_has_offfreq_blocks, k.want_flags) << k.what;
    if (k.msg) {
      EXPECT_NE(d.msg().find(k.msg), std::string::npos) << k.what << ": " << d.msg();
    }
  }
  // A quarterly block whose first payment falls in another quarter month.
  SetupDeal shifted(3, 20240325);
  shifted.add_block(20240425, 3);
  EXPECT_EQ(shifted.run(cm_open_cdu_set_clock), CMO_JUMP_RUNTIME);
  EXPECT_NE(shifted.msg().find("first pay month not match deal first month"), std::string::npos) << shifted.msg();
}

TEST(BlockClockSetup, FirstPayPeriodsAndStages) {
  SetupDeal d(1, 20240125);
  PAYBLOCK_STAGE *later = mk<PAYBLOCK_STAGE>(d.c);
  later->pbs_stage_start_date = later->pbs_raw_stage_start_date = 20240615;
  later->pbs_paymos = 3;
  d.b->pb_cdi_stages.pbs_next = later;
  later->pbs_prev = &d.b->pb_cdi_stages;
  d.b->pb_intdelay = 24;
  ASSERT_EQ(d.run(cm_open_cdu_set_clock), 0) << d.msg();
  const PAYBLOCK_STAGE &cdi = d.b->pb_cdi_stages;
  EXPECT_EQ(cdi.pbs_firstpay_period, 1);
  EXPECT_EQ(cdi.pbs_paydd, 25);
  EXPECT_EQ(cdi.pbs_paymos_anchor_per, 1);
  EXPECT_EQ(d.b->pb_entitle_delay, 24);
  EXPECT_EQ(later->pbs_lastpay_prev_stage, 6) << "the monthly stage last pays in June";
  EXPECT_EQ(later->pbs_paymos_anchor_per, 6);
  EXPECT_EQ(d.b->pb_cur_stagep, &d.b->pb_cdi_stages) << "the stage in force at the first payment";
  EXPECT_EQ(d.b->pb_first_intreset_period, 2);
  EXPECT_EQ(cm_is_block_nominal_pay_per(d.c, d.b, 9), 1);
  EXPECT_EQ(cm_is_block_nominal_pay_per(d.c, d.b, 8), 0);
  EXPECT_EQ(d.b->pb_cur_stagep, &d.b->pb_cdi_stages) << "the look-up put the stage back";

  SetupDeal early(1, 20240125);
  early.add_block(20231225, 1);
  EXPECT_EQ(early.run(cm_open_cdu_set_clock), CMO_JUMP_RUNTIME);
  EXPECT_NE(early.msg().find("Block 2 first paydate 20231225 earlier than deal first pay date 20240125"),
            std::string::npos)
      << early.msg();

  SetupDeal before_settle(1, 20240125);
  before_settle.c->cmo_deal_settle_date = 20240201;
  EXPECT_EQ(before_settle.run(cm_open_cdu_set_clock), CMO_JUMP_RUNTIME);
  EXPECT_NE(before_settle.msg().find("first paydate 20240125  earlier than deal settle date 20240201"),
            std::string::npos)
      << before_settle.msg();
}

TEST(TerminatePeriod, SetUpWithTheClock) {
  struct Case {
    const char *what;
    long date;
    bool delayed_bond_block;
    int want;
  } cases[] = {
      {"on the pay day", 20241225, false, 12},
      {"after every pay day of its month", 20241226, false, 13},
      {"with a delayed-interest bond block", 20241226, true, 12},
  };
  for (const Case &k : cases) {
    SetupDeal d(1, 20240125);
    d.c->cmo_deal_terminate_info.cmo_deal_terminate_date = k.date;
    if (k.delayed_bond_block)
      d.c->cmo_deal_has_feature |= 0x10;
    ASSERT_EQ(d.run(cm_setup_deal_abs_clock_info), 0) << d.msg();
    EXPECT_EQ(d.c->cmo_deal_terminate_curper, k.want) << k.what;
    EXPECT_EQ(d.c->cmo_current_deal_terminate_curper, k.want) << k.what;
    EXPECT_EQ(cm_is_payrule_per(d.c, k.want, nullptr), 1) << k.what;
  }
}

TEST(TerminatePeriod, SettingADate) {
  SetupDeal d(1, 20240125);
  ASSERT_EQ(d.run(cm_setup_deal_abs_clock_info), 0) << d.msg();
  d.c->cmo_startper = 5;
  int changed = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { changed = cm_set_deal_terminate_date(d.c, 20241225, 1); }), 0) << d.msg();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(d.c->cmo_deal_terminate_curper, 12);
  EXPECT_EQ(d.c->cmo_deal_terminate_collatper, 8);
  EXPECT_EQ(d.c->cmo_current_deal_terminate_date, 20241225);
  ASSERT_EQ(deal_trap(d.c, [&] { changed = cm_set_deal_terminate_date(d.c, 20241225, 1); }), 0);
  EXPECT_EQ(changed, 0) << "the same date twice";
  // Before the first projected payment, outside a parse, unless paid down.
  EXPECT_EQ(deal_trap(d.c, [&] { cm_set_deal_terminate_date(d.c, 20240425, 0); }), CMO_JUMP_RUNTIME);
  EXPECT_NE(d.msg().find("DEAL_TERMINATE_DATE 20240425 may not be set to a date prior to the first forecasted "
                         "cashflow date 20240525"),
            std::string::npos)
      << d.msg();
  d.c->cmo_deal_paid_down_cdu_date = 20240301;
  d.c->cmo_latest_cdu_date = 20240401;
  EXPECT_EQ(deal_trap(d.c, [&] { cm_set_deal_terminate_date(d.c, 20240325, 0); }), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_current_deal_terminate_date, 20241225) << "no refresh asked";
}

TEST(PoolTerms, ReinvestmentEndWidensTheMaxima) {
  SetupDeal d(1, 20240125);
  ASSERT_EQ(d.run(cm_setup_deal_abs_clock_info), 0) << d.msg();
  auto *plain = mk<POOL_INFO>(d.c);
  plain->pi_remterm = -999;
  plain->pi_bvremterm = 30;
  auto *balloon = mk<POOL_INFO>(d.c);
  balloon->pi_remterm = 100;
  balloon->pi_bvremterm = -999;
  balloon->pi_balloon = 120;
  balloon->pi_wala_raw = 119;
  balloon->pi_age_since_issue = 10;
  plain->pi_next = balloon;
  d.c->cmo_mpip = plain;
  d.c->cmo_max_pools_lifeterm = 500;
  int changed = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { changed = cm_set_deal_reinv_end_date(d.c, 20241225); }), 0) << d.msg();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(plain->pi_remterm, 0) << "a term not given is stored as 0";
  EXPECT_EQ(balloon->pi_bvremterm, 0);
  EXPECT_EQ(d.c->cmo_max_pools_remterm, 112);
  EXPECT_EQ(d.c->cmo_max_pools_lifeterm, 500) << "the maxima only grow";
  EXPECT_EQ(d.c->cmo_max_pools_balloonterm, 132);
  EXPECT_EQ(d.c->cmo_max_pools_balloon_remterm, 122) << "balloon 120 less age 10";
  EXPECT_EQ(cm_set_deal_reinv_end_date(d.c, 20241225), 0);
  // A pool of its own: a missing term contributes the reinvestment period.
  auto *empty = mk<POOL_INFO>(d.c);
  empty->pi_remterm = empty->pi_bvremterm = -999;
  d.c->cmo_max_pools_remterm = 0;
  cm_adjust_max_pools_terms_by_reinv_end_date(d.c, empty);
  EXPECT_EQ(d.c->cmo_max_pools_remterm, 12);
  orvelsys_free(empty, 0, &d.c->cmo_orvelsys, nullptr);
}

TEST(PoolTerms, LifeTerm) {
  struct Case {
    int simulated, startper, remterm, origterm, before, want;
  } cases[] = {
      {0, 10, 100, 0, 0, 109},
      {1, 10, 100, 0, 0, 100},
      {1, 150, 100, 0, 0, 150},
      {0, 10, 100, 360, 0, 360},
      {0, 10, 100, 0, 400, 400},
  };
  for (const Case &k : cases) {
    CMO c{};
    c.cmo_simulated_paiddown_cdu = k.simulated;
    c.cmo_startper = k.startper;
    c.cmo_max_pools_remterm = k.remterm;
    c.cmo_max_pools_origterm = k.origterm;
    c.cmo_max_pools_lifeterm = k.before;
    cm_set_max_pools_lifeterm(&c);
    EXPECT_EQ(c.cmo_max_pools_lifeterm, k.want);
  }
}

TEST(CollateralClock, StartAndFirstPayRulePeriod) {
  SetupDeal d(3, 20240325);  // pay-rule periods 3, 6, 9, 12 ...
  ASSERT_EQ(d.run(cm_open_cdu_set_clock), 0) << d.msg();
  d.c->cmo_base_cdu_date = 20231201;
  d.c->cmo_latest_cdu_date = 20240901;  // reports period 9; the run starts at 10
  d.c->cmo_settleper = 1;
  ASSERT_EQ(d.run(cm_setup_coll_clock_info), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_startper, 10);
  EXPECT_EQ(d.c->cmo_start_paydate, 20241025);
  EXPECT_EQ(d.c->cmo_nmonth_known_cf, 8);
  EXPECT_EQ(d.c->cmo_nmonths_hist, 9);
  EXPECT_EQ(d.c->cmo_1st_pay_collatper, 3);
  EXPECT_EQ(d.c->cmo_start_gc_fdate, 20240901);
  EXPECT_EQ(d.c->cmo_mkt_factors_date, 20231225);
  EXPECT_EQ(d.c->cmo_next_payevent_is_hist, 1);
  EXPECT_EQ(d.c->cmo_curper, 1) << "placed at settlement";
  // An update before the deal's first month stops the run.
  d.c->cmo_latest_cdu_date = 20231001;
  EXPECT_EQ(d.run(cm_setup_coll_clock_info), CMO_JUMP_RUNTIME);
  EXPECT_NE(d.msg().find("STARTPER unexpected to be less than 1"), std::string::npos) << d.msg();
}

}  // namespace
