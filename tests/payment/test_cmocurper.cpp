// The current period's status saved and put back around an evaluation at
// another point of the period; block markers, the end-of-period save and
// the stand-in for interest on reduced balances.
#include <gmock/gmock.h>

#include <cstring>

#include "../deal/result_store_fixture.h"
#include "payment/cmopayrun.h"

namespace {

using dealtest::mk;
using ::testing::HasSubstr;

struct Curper : ::testing::Test {
  storetest::StoreDeal d;
  CMO *c = d.c;
  std::string msg() const { return cm_get_cur_cmoerrp(c)->cmoerr_errbuff; }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, [&] { body(); });
  }
  TRIGGER_INFO *trigger(int no, double test, double target, double trig, int flag) {
    TRIGGER_INFO *t = mk<TRIGGER_INFO>(c);
    t->trig_trigno = no;
    t->trig_testval.trigv_curval = test;
    t->trig_targetval.trigv_curval = target;
    t->trig_trigval.trigv_curval = trig;
    t->trig_effective_flag = flag;
    t->trig_curper = 7;
    t->trig_next = c->cmo_trigger_list;
    c->cmo_trigger_list = t;
    c->cmo_n_triggers = std::max(c->cmo_n_triggers, no);
    return t;
  }
  EXPENSE *expense(int no, double due, double paid, double unpaid) {
    EXPENSE *e = mk<EXPENSE>(c);
    e->exp_expno = no;
    e->exp_curdue_amt = due;
    e->exp_curpaid_amt = paid;
    e->exp_unpaid_amt = unpaid;
    e->exp_next = c->cmo_expense_list;
    c->cmo_expense_list = e;
    c->cmo_max_expno = std::max(c->cmo_max_expno, no);
    c->cmo_have_expenses = 1;
    return e;
  }
};

TEST_F(Curper, SaveAndRestorePutThePeriodBackBitForBit) {
  TRIGGER_INFO *t1 = trigger(1, 0.1, 0.2, 1, 3), *t2 = trigger(2, 5, 6, 0, 0);
  EXPENSE *e1 = expense(1, 10, 4, 6), *e3 = expense(3, 30, 0, 30);
  c->cmo_curper = 7;
  c->cmo_collatper = 6;
  DEAL_CURPER_STATUS *dcs = nullptr;
  ASSERT_EQ(trap([&] { cm_reset_deal_curper_status(c, 1, &dcs); }), 0) << msg();
  ASSERT_NE(dcs, nullptr);
  ASSERT_NE(dcs->dcs_exp_curval_listp, nullptr);
  // What an evaluation at another point of the period disturbs.
  c->cmo_curper = 2;
  c->cmo_collatper = 1;
  t1->trig_testval.trigv_curval = t1->trig_targetval.trigv_curval = t1->trig_trigval.trigv_curval = -3;
  t1->trig_effective_flag = 0;
  t2->trig_trigval.trigv_curval = 1;
  t2->trig_curper = 2;
  e1->exp_curdue_amt = e1->exp_curpaid_amt = e1->exp_unpaid_amt = 0;
  e3->exp_unpaid_amt = 99;
  c->cmo_blocks = mk<PAYBLOCK>(c);
  c->cmo_blocks->pb_optimalint_calc_curper = 2;
  c->cmo_blocks->pb_intshort_pending_compound = 5;
  ASSERT_EQ(trap([&] { cm_reset_deal_curper_status(c, 6, &dcs); }), 0) << msg();
  EXPECT_EQ(dcs, nullptr) << "released";
  EXPECT_EQ(c->cmo_curper, 7);
  EXPECT_EQ(c->cmo_collatper, 6);
  EXPECT_EQ(t1->trig_testval.trigv_curval, 0.1);
  EXPECT_EQ(t1->trig_targetval.trigv_curval, 0.2);
  EXPECT_EQ(t1->trig_trigval.trigv_curval, 1);
  EXPECT_EQ(t1->trig_effective_flag, 3);
  EXPECT_EQ(t2->trig_trigval.trigv_curval, 0);
  for (TRIGGER_INFO *t : {t1, t2})
    EXPECT_EQ(t->trig_curper, -1) << "every trigger is evaluated again";
  EXPECT_EQ(e1->exp_curdue_amt, 10);
  EXPECT_EQ(e1->exp_curpaid_amt, 4);
  EXPECT_EQ(e1->exp_unpaid_amt, 6);
  EXPECT_EQ(e3->exp_unpaid_amt, 30);
  EXPECT_EQ(c->cmo_blocks->pb_optimalint_calc_curper, 0);
  EXPECT_EQ(c->cmo_blocks->pb_intshort_pending_compound, -1e20);
  // The record and its lists are kept for the next save.
  EXPECT_NE(c->cmo_cmoenvp->cmoenv_dcs_recycle_list, nullptr);
  EXPECT_NE(c->cmo_tmp_v_exp_save_curvals_xlist, nullptr);
  EXPECT_NE(c->cmo_tmp_v_trig_save_curvals_xlist, nullptr);
  DEAL_CURPER_STATUS *recycled = c->cmo_cmoenvp->cmoenv_dcs_recycle_list;
  EXP_SAVE_CURVALS_LIST *exps = c->cmo_tmp_v_exp_save_curvals_xlist;
  ASSERT_EQ(trap([&] { cm_reset_deal_curper_status(c, 1, &dcs); }), 0) << msg();
  EXPECT_EQ(dcs, recycled);
  EXPECT_EQ(dcs->dcs_exp_curval_listp, exps);
  EXPECT_EQ(c->cmo_cmoenvp->cmoenv_dcs_recycle_list, nullptr);
  ASSERT_EQ(trap([&] { cm_reset_deal_curper_status(c, 4, &dcs); }), 0) << msg();
}

TEST_F(Curper, ADealWithoutExpensesSavesNoExpenseList) {
  trigger(1, 1, 2, 3, 1);
  DEAL_CURPER_STATUS *dcs = nullptr;
  ASSERT_EQ(trap([&] { cm_reset_deal_curper_status(c, 1, &dcs); }), 0) << msg();
  EXPECT_EQ(dcs->dcs_exp_curval_listp, nullptr);
  EXPECT_NE(dcs->dcs_trig_curval_listp, nullptr);
  ASSERT_EQ(trap([&] { cm_reset_deal_curper_status(c, 6, &dcs); }), 0) << msg();
  EXPECT_EQ(c->cmo_tmp_v_exp_save_curvals_xlist, nullptr);
}

TEST_F(Curper, SaveVectorsGrowWithTheNumbers) {
  expense(1, 1, 1, 1);
  EXP_SAVE_CURVALS_LIST *l = cm_alloc_exp_save_curval_listp(c);
  EXPECT_EQ(l->expsavelist_n_expsave, 3);
  EXPENSE *late = expense(9, 90, 0, 90);
  ASSERT_EQ(trap([&] { cm_reset_exps_curper(c, 1, l); }), 0) << msg();
  EXPECT_EQ(l->expsavelist_n_expsave, 11);
  EXPECT_EQ(l->expsavelist_v_expsave[9].expsave_curdue_amt, 90);
  late->exp_curdue_amt = 0;
  cm_reset_exps_curper(c, 2, l);
  EXPECT_EQ(late->exp_curdue_amt, 90);
  cm_free_exp_save_curval_listp(c, &l);
  EXPECT_EQ(l, nullptr);
  // A number outside the list, which the numbering should never give, is
  // refused rather than written past the vector.
  TRIG_SAVE_CURVALS_LIST *tl = cm_alloc_trig_save_curval_listp(c);
  trigger(40, 1, 1, 1, 1);
  c->cmo_n_triggers = 0;
  EXPECT_NE(trap([&] { cm_reset_triggers_curper(c, 2, tl); }), 0);
  EXPECT_THAT(msg(), HasSubstr("trigger number 40"));
  cm_free_trig_save_curval_listp(c, &tl);
}

TEST_F(Curper, ThePreviousPeriodSaveLagsADelayedNotionalBalance) {
  struct Case {
    char delay;
    double notional;
  } cases[] = {{0, 500}, {1, 800}};
  PAYBLOCK *b = d.block(1);
  for (const Case &k : cases) {
    b->pb_intbal_delay = k.delay;
    b->pb_bal_prev = 800;
    b->pb_bal = 700;
    b->pb_notional_bal = 500;
    ASSERT_EQ(trap([&] { cm_save_prev_per(c); }), 0) << msg();
    EXPECT_EQ(b->pb_notional_bal, k.notional);
    EXPECT_EQ(b->pb_bal_prev, 700);
  }
}

TEST_F(Curper, InterestOnReducedBalancesWaitsForItsPart) {
  PAYBLOCK *b = d.block(1);
  c->cmo_cur_paydate = 20240525;
  struct Case {
    char mode, skip;
    long prev_intpay;
    bool stops;
  } cases[] = {
      {0, 0, 20240425, false}, {1, 0, 20240425, true},  {2, 0, 20240225, true},
      {2, 2, 20240425, false}, {2, 0, 20240510, false}, {1, 0, 20240525, false},
  };
  for (const Case &k : cases) {
    b->pb_use_optimal_intpay_on_reduced_bal = k.mode;
    b->pb_skip_calc_cf = k.skip;
    b->pb_prev_intpay_date = k.prev_intpay;
    const int code = trap([&] { cm_calc_pb_optimal_intpay_on_reduced_bal(c); });
    EXPECT_EQ(code != 0, k.stops) << (int)k.mode << " " << k.prev_intpay;
    if (k.stops) {
      EXPECT_THAT(msg(), HasSubstr("not yet supported: interest on reduced balances"));
    }
  }
}

}  // namespace
