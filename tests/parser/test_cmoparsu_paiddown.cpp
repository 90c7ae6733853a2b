// The update of the month in which PT100 paid down, simulated at load.
#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "deal/cmoclock_reported.h"
#include "parser/cmocdu.h"
#include "payment/cmorules.h"
#include "deal_tree_fixture.h"

using ::testing::HasSubstr;

namespace {

constexpr long JAN = 20240101, FEB = 20240201, MAR = 20240301, APR = 20240401;

// PT100 of the deal tree paid down on pay_down, loaded for settle; edit
// changes the copied tree (update files by "yymm/pt100.cdu") first.
struct PaidDown : loadtest::DealTree {
  PaidDown(long pay_down, long settle, int use_hist, const std::function<void(PaidDown &)> &edit = nullptr) {
    std::string cdi = readtest::read_file(dir.file("pt100.cdi"));
    cdi.replace(0, cdi.find('\n'), "! PT100.CDI DEAL_PAID_DOWN@" + std::to_string(pay_down));
    readtest::write_file(dir.file("pt100.cdi"), cdi);
    if (edit)
      edit(*this);
    top.misc.ocmomisc_use_hist = use_hist;
    load(settle);
  }
  void remove(const std::string &f) { std::filesystem::remove(dir.file(f)); }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, [&] { body(); });
  }
};

constexpr double FACE = 400000000, FEB_FACTOR = 0.998662486585, MAR_FACTOR = 0.997154077020, SHORTFALL = 1234.5;

// March's update with a coupon of its own and an interest shortfall.
void march_with_shortfall(PaidDown &p) {
  std::string t = readtest::read_file(p.dir.file("2403/pt100.cdu"));
  t.replace(t.find("COUPON 7.5"), 10, "COUPON 6.25 ACCUM_INTSHORTFALL " + std::to_string(SHORTFALL));
  readtest::write_file(p.dir.file("2403/pt100.cdu"), t);
}
void without_march(PaidDown &p) {
  p.remove("2403/pt100.cdu");
}

// The paid-down state: no balance, factor or reported value is left.
void expect_paid_down(CMO *c) {
  EXPECT_EQ(c->cmo_simulated_paiddown_cdu, 2);
  EXPECT_EQ(c->cmo_cdu_auto, 2) << "FLASH";
  EXPECT_EQ(c->cmo_cdu_variance, 0);
  for (TRANCHE *t = c->cmo_tranches; t; t = t->t_next) {
    SCOPED_TRACE(t->t_name);
    EXPECT_EQ(t->t_bal, 0);
    EXPECT_EQ(t->t_actual_curbal, 0);
    EXPECT_EQ(t->t_actual_factor, 0);
    EXPECT_EQ(t->t_py_factor, 0);
    EXPECT_EQ(t->t_lastcdu_py_factor, 0);
    for (int i = 0; i < TR_N_REPORTED; i++) {
      EXPECT_EQ(t->t_reported[i], i == 5 ? 0 : 8888888.0) << i;
      EXPECT_EQ(t->t_lastcdu_reported[i], t->t_reported[i]) << i;
    }
  }
  for (PAYBLOCK *b = c->cmo_blocks; b; b = b->pb_next) {
    EXPECT_EQ(b->pb_bal, 0);
    EXPECT_EQ(b->pb_bal_prev, 0);
    EXPECT_EQ(b->pb_start_factor, 0);
    EXPECT_EQ(b->pb_prev_factor, 0);
    EXPECT_EQ(b->pb_est_factor, 0);
  }
  for (POOL_INFO *p = c->cmo_mpip; p; p = p->pi_next) {
    EXPECT_EQ(p->pi_curbal, 0);
    EXPECT_EQ(p->pi_factors[0], 0);
    EXPECT_EQ(p->pi_remterm, 0);
  }
  cm_for_each_group(c, [](CMO__GROUP *g) {
    EXPECT_EQ(g->group_mb.mb_curbalance, 0);
    EXPECT_EQ(g->group_outstanding_coll_bal, 0);
  });
}

// April, the month PT100 paid down, has no update: the load simulates it,
// from March's real update when there is one and from nothing else when
// March's file is missing too.
TEST(PaidDownUpdate, LatestMonthIsSimulated) {
  struct Case {
    const char *name;
    void (*edit)(PaidDown &);
    long from;
    double shortfall;
  } cases[] = {
      {"from March", march_with_shortfall, MAR, SHORTFALL},
      {"without a real update", without_march, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    PaidDown d(APR, 20240415, 0, k.edit);
    ASSERT_EQ(d.rc, 0) << d.msg();
    CMO *c = d.c;
    EXPECT_EQ(c->cmo_deal_paid_down_cdu_date, APR);
    EXPECT_EQ(c->cmo_latest_cdu_date, APR);
    EXPECT_EQ(c->cmo_simulated_paiddown_cdu_date, k.from);
    EXPECT_EQ(c->cmo_saved_paiddown_cdu_date, k.from) << "the real update is parsed and kept";
    expect_paid_down(c);
    ASSERT_NE(c->cmo_blocks, nullptr);
    EXPECT_EQ(c->cmo_blocks->pb_shortfalls_cdu_accum[SHORT_INTEREST], k.shortfall);
    EXPECT_EQ(c->cmo_pars_cdu_orvelfilep, nullptr) << "the real update's file is closed";
  }
}

// Only March's shortfalls are taken over: the rest of the deal is what it
// was before March's update was read, as a deal without it has.
TEST(PaidDownUpdate, OnlyTheRealUpdatesAccumulationsAreTakenOver) {
  PaidDown with(APR, 20240415, 0, march_with_shortfall), without(APR, 20240415, 0, without_march);
  ASSERT_EQ(with.rc, 0) << with.msg();
  ASSERT_EQ(without.rc, 0) << without.msg();
  const PAYBLOCK *b = with.c->cmo_blocks, *w = without.c->cmo_blocks;
  ASSERT_TRUE(b && w);
  EXPECT_NE(b->pb_cdu_coupon, 6.25) << "March's coupon is not kept";
  EXPECT_EQ(b->pb_cdu_coupon, w->pb_cdu_coupon);
  EXPECT_EQ(b->pb_cdu_idx_date, w->pb_cdu_idx_date);
  EXPECT_EQ(b->pb_nxtpay, w->pb_nxtpay);
  EXPECT_EQ(b->pb_shortfalls_cdu_accum[SHORT_INTEREST], SHORTFALL);
  EXPECT_EQ(w->pb_shortfalls_cdu_accum[SHORT_INTEREST], 0);
  ASSERT_NE(b->pb_saved_paiddown_cdu_blkp, nullptr);
  EXPECT_NEAR(b->pb_saved_paiddown_cdu_blkp->pb_bal, FACE * MAR_FACTOR, 0.005) << "March's state in its slot";
}

// Settled in January with three months of history, the load simulates
// April and replays March from the slot that the simulation filled.
TEST(PaidDownUpdate, ReplayedMonthComesFromTheSavedUpdate) {
  PaidDown d(APR, JAN, 3, march_with_shortfall);
  ASSERT_EQ(d.rc, 0) << d.msg();
  CMO *c = d.c;
  EXPECT_EQ(c->cmo_latest_cdu_date, APR);
  EXPECT_EQ(c->cmo_current_cdu_date, JAN);
  EXPECT_EQ(c->cmo_saved_paiddown_cdu_date, MAR);
  const TRANCHE *t = d.a();
  ASSERT_NE(t, nullptr);
  auto saved = [&](long cdu) {
    const int i =
        std::max(0, cm_cdu_date_to_curper(c, cdu) + c->cmo_nmonth_allow_addl_known_cf - c->cmo_init_start_uservect_per);
    if (!t->t_hist_vdskioflds || i >= t->t_n_hist_alloc || !t->t_hist_vdskioflds[i].dskiofld_set_flag)
      return -1.0;
    return t->t_hist_vdskioflds[i].dskiofld_vector[3];
  };
  const std::pair<long, double> months[] = {{APR, 0}, {MAR, MAR_FACTOR}, {FEB, FEB_FACTOR}, {JAN, 1}};
  for (const auto &[cdu, factor] : months)
    EXPECT_NEAR(saved(cdu), FACE * factor, 0.005) << cdu;
}

// A later simulation takes the real update from its slot: its file is not
// read again, and a simulation under way is not entered twice.
TEST(PaidDownUpdate, RealUpdateIsReadOnceAndSimulationsDoNotNest) {
  PaidDown d(APR, 20240415, 0, march_with_shortfall);
  ASSERT_EQ(d.rc, 0) << d.msg();
  CMO *c = d.c;
  PAYBLOCK *b = c->cmo_blocks;
  ASSERT_NE(b, nullptr);
  d.remove("2403/pt100.cdu");
  c->cmo_simulated_paiddown_cdu = 0;
  b->pb_shortfalls_cdu_accum[SHORT_INTEREST] = 0;
  b->pb_bal = 5;
  auto *trig = dealtest::mk<TRIGGER_INFO>(c);
  trig->trig_testval.trigv_startval = 5;
  c->cmo_trigger_list = trig;
  ASSERT_EQ(d.trap([&] { cm_simulate_paiddown_cdu(c); }), 0) << d.msg();
  EXPECT_EQ(b->pb_shortfalls_cdu_accum[SHORT_INTEREST], SHORTFALL);
  EXPECT_EQ(trig->trig_testval.trigv_startval, 999999.0) << "triggers must be reported again";
  expect_paid_down(c);

  c->cmo_simulated_paiddown_cdu = 1;
  b->pb_bal = 5;
  c->cmo_cdu_auto = 0;
  ASSERT_EQ(d.trap([&] { cm_simulate_paiddown_cdu(c); }), 0) << d.msg();
  EXPECT_EQ(c->cmo_simulated_paiddown_cdu, 1);
  EXPECT_EQ(b->pb_bal, 5);
  EXPECT_EQ(c->cmo_cdu_auto, 0);
}

// A real update that cannot be opened stops the load.
TEST(PaidDownUpdate, RealUpdateThatCannotBeOpenedIsFatal) {
  PaidDown d(APR, 20240415, 0, without_march);
  ASSERT_EQ(d.rc, 0) << d.msg();
  CMO *c = d.c;
  c->cmo_simulated_paiddown_cdu = 0;
  c->cmo_simulated_paiddown_cdu_date = MAR;
  EXPECT_NE(d.trap([&] { cm_simulate_paiddown_cdu(c); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("CM_SIMULATE_PAIDDOWN: File "));
  EXPECT_THAT(d.msg(), HasSubstr("PT100.CDU exists but can't be opened. Check file protection."));
}

}  // namespace

namespace {

// A trigger's values after a reset: all not set for a new trigger; for an
// update to come, start values it had read as not reported and its misc
// values' start values and histories not set.
TEST(TriggerReset, StartValuesMustBeReportedAgain) {
  constexpr double NOT_SET = 8888888.0, NOT_REPORTED = 999999.0;
  struct Case {
    int reset_startval;
    double startval, want_orig, want_start, want_cur;
  } cases[] = {
      {0, 5, NOT_SET, NOT_SET, NOT_SET},
      {1, 5, 3, NOT_REPORTED, 4},
      {1, NOT_SET, 3, NOT_SET, 4},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.reset_startval << " " << k.startval);
    dealtest::Deal d;
    TRIGGER_INFO trig{};
    TRIGMISCVAL misc{};
    double history[40];
    for (double &h : history)
      h = 7;
    misc.trigmisc_vmiscval = history;
    misc.trigmisc_val = {3, 6, 4, nullptr, nullptr};
    trig.trig_miscval_list = &misc;
    for (TRIGGER_VAL *v : {&trig.trig_testval, &trig.trig_targetval, &trig.trig_trigval})
      *v = {3, k.startval, 4, nullptr, nullptr};
    cm_init_trigger(d.c, &trig, k.reset_startval);
    for (const TRIGGER_VAL *v : {&trig.trig_testval, &trig.trig_targetval, &trig.trig_trigval}) {
      EXPECT_EQ(v->trigv_origval, k.want_orig);
      EXPECT_EQ(v->trigv_startval, k.want_start);
      EXPECT_EQ(v->trigv_curval, k.want_cur);
    }
    const bool reset = k.reset_startval != 0;
    EXPECT_EQ(misc.trigmisc_val.trigv_startval, reset ? NOT_SET : 6);
    EXPECT_EQ(history[0], reset ? NOT_SET : 7);
    EXPECT_EQ(history[35], reset ? NOT_SET : 7);
    EXPECT_EQ(history[36], 7) << "past the update's months";
  }
}

}  // namespace
