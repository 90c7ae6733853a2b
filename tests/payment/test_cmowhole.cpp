// Whole-loan diagnostics: which collateral facts silence a loss-side check,
// the message it raises otherwise, and the crossover date.
#include <gmock/gmock.h>

#include <string>

#include "../deal/result_store_fixture.h"
#include "parser/cmoread.h"
#include "payment/cmodbg.h"
#include "payment/cmoint.h"

using ::testing::HasSubstr;

namespace {

using dealtest::mk;

struct WholeLoan : ::testing::Test {
  storetest::StoreDeal s;
  CMO *c = s.c;
  CMO__GROUP *g[4] = {};

  void SetUp() override {
    c->cmo_mode = 0;
    c->cmo_accept_extended_index_list = 1;
    c->cmo_max_cf_vectsize = 10;
    c->cmo_v_tolerance_defvals[1] = 0.05;
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 4);
    c->cmo_max_groupno = 3;
    for (int i = 0; i < 4; i++) {
      g[i] = c->cmo_vgroupp[i] = mk<CMO__GROUP>(c);
      g[i]->group_mb.mb_vbalance = mk<double>(c, 10 + 21);
      g[i]->group_mb.mb_vprincipal = mk<double>(c, 10 + 21);
    }
    g[0]->group_mb.mb_ncoups = 8;
    // Group 3's balance falls by 300 in period 2 but only 50 is principal.
    g[3]->group_is_ground_group = 1;
    g[3]->group_mb.mb_vbalance[1] = 1000;
    g[3]->group_mb.mb_vbalance[2] = 700;
    g[3]->group_mb.mb_vprincipal[2] = 50;
    c->cmo_collatper = 2;
    c->cmo_curper = 2;
    c->cmo_cur_paydate = 20240325;
    c->cmo_deal_curbal = 1000;
    c->cmo_cmoerrp->cmoerr_error_checking_level = 10;
  }
  std::string msg() const { return c->cmo_cmoerrp->cmoerr_errbuff; }
  int crossover() { return deal_trap(c, [&] { cm_signal_crossover(c); }); }
};

TEST_F(WholeLoan, ACrossoverWithoutLossesExplainsTheGroupsWritedown) {
  double speeds[4] = {0, 100, 150, 175};
  CFASSUM &cfa = s.o->ocmo_cfassum;
  cfa.cfa_vspeeds = speeds;
  cfa.cfa_n_speeds = 3;
  cfa.cfa_speed_type = 3;
  EXPECT_NE(crossover(), 0);
  cfa.cfa_vspeeds = nullptr;
  const std::string want = std::string("Crossover Date occurs with no losses. Check original deal/collat sizes. ") +
                           "Group 3 collat writedown this per = $ 250.00, check CURPMT?\n" +
                           "  Currently, ! TOLERANCE WRITEDOWN_0LOSS $ 0.05" + "  Prepay speed = 150.00000 " +
                           cm_prepay_unit_name(c, 3) + ".";
  EXPECT_THAT(msg(), HasSubstr(want));
  EXPECT_EQ(c->cmo_crossover_date, 20240325);
  // Once set, a later signal changes nothing.
  c->cmo_cur_paydate = 20240425;
  EXPECT_EQ(crossover(), 0);
  EXPECT_EQ(c->cmo_crossover_date, 20240325);
}

TEST_F(WholeLoan, CollateralFactsSilenceTheNoLossCheck) {
  struct Case {
    const char *what;
    int per;  // period of group 0's default, or -1
    double defaulted_bal;
    char outstanding_intshort, accept_ext;
    int mode;
    bool reported;
  } cases[] = {
      {"nothing explains it", -1, 0, 0, 1, 0, true},
      {"a default before the remaining term", 8, 0, 0, 1, 0, false},
      {"a default after it", 9, 0, 0, 1, 0, true},
      {"a DEFAULTED group with a balance", -1, 5, 0, 1, 0, false},
      {"outstanding interest shortfalls", -1, 0, 1, 1, 0, false},
      {"the caller takes no extended index list", -1, 0, 0, 0, 0, false},
      {"run modes other than 0 and 5", -1, 0, 0, 1, 2, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    double *def = mk<double>(c, 10 + 21), *loss = mk<double>(c, 10 + 21);
    if (k.per >= 0)
      def[k.per] = 100;
    g[0]->group_mb.mb_vdefaultamt = def;
    g[0]->group_mb.mb_vlossprincipal = loss;
    snprintf(g[2]->group_name, sizeof g[2]->group_name, "%s", k.defaulted_bal ? "DEFAULTED" : "G2");
    g[2]->group_curbal = k.defaulted_bal;
    c->cmo_deal_with_outstanding_intshort = k.outstanding_intshort;
    c->cmo_accept_extended_index_list = k.accept_ext;
    c->cmo_mode = k.mode;
    c->cmo_crossover_date = 0;
    EXPECT_EQ(crossover() != 0, k.reported) << msg();
    EXPECT_EQ(c->cmo_crossover_date, 20240325);
    orvelsys_free(def, 0, &c->cmo_orvelsys, nullptr);
    orvelsys_free(loss, 0, &c->cmo_orvelsys, nullptr);
    g[0]->group_mb.mb_vdefaultamt = g[0]->group_mb.mb_vlossprincipal = nullptr;
  }
}

TEST_F(WholeLoan, NoCrossoverDateForASmallDealAndNoCheckWhenSwitchedOff) {
  c->cmo_deal_curbal = 0.5;
  EXPECT_EQ(crossover(), 0);
  EXPECT_EQ(c->cmo_crossover_date, 0);
  c->cmo_deal_curbal = 1000;
  c->cmo_crossover_nocheck = 1;
  EXPECT_EQ(crossover(), 0) << msg();
  EXPECT_EQ(c->cmo_crossover_date, 20240325);
}

std::string traced;
void capture(OCMO *, int for_inp, char *io_buff) {
  if (for_inp == 0)
    traced += io_buff;
  else
    io_buff[0] = 0;
}

// The crossover date is a jump trace: shown in the trace window, or in any
// period while the debugger jumps.
TEST_F(WholeLoan, TheCrossoverDateIsTracedInTheWindowOrWhileJumping) {
  struct Case {
    const char *what;
    int max_trper;
    char jump_only, clock_only;
    bool shown;
  } cases[] = {
      {"in the window", 1000, 0, 0, true},
      {"outside it", -1000, 0, 0, false},
      {"outside it while jumping", -1000, 1, 0, true},
      {"the clock only", -1000, 1, 1, false},
  };
  DBG_INFO *dbg = c->cmo_dbginfop;
  c->cmo_cmoerrp->cmoerr_error_checking_level = 9;  // the date alone, no check
  c->cmo_dbg_io_fcn = capture;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    dbg->dbg_on = dbg->dbg_no_pause = 1;
    dbg->dbg_min_trper = -1000;
    dbg->dbg_max_trper = k.max_trper;
    dbg->dbg_max_curdate = 99999999;
    dbg->dbg_jump_only = k.jump_only;
    dbg->dbg_clock_only = k.clock_only;
    c->cmo_crossover_date = 0;
    traced.clear();
    ASSERT_EQ(crossover(), 0) << msg();
    EXPECT_EQ(traced.find("20240325") != std::string::npos, k.shown) << traced;
  }
  dbg->dbg_on = dbg->dbg_jump_only = dbg->dbg_clock_only = 0;
  c->cmo_dbg_io_fcn = nullptr;
}

}  // namespace
