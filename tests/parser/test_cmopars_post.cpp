// Steps after the parse: the tranche display order of DEFINE, the CRR of
// the ABS summary, hedges, related deals, initial coupons and the deal
// step's settlement and currency rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "parser/cmopars_post.h"

using namespace dealtest;

namespace {

// Tranches T1, T2, T3 declared in that order, numbered 1 to 3.
struct ThreeTranches : Deal {
  ThreeTranches() {
    TRANCHE **tail = &c->cmo_tranches;
    for (int i = 1; i <= 3; i++) {
      auto *t = mk<TRANCHE>(c);
      snprintf(t->t_name, sizeof t->t_name, "T%d", i);
      t->t_trancheno = (short)i;
      *tail = t;
      tail = &t->t_next;
      cm_add_to_v_tranches_display_order(c, i, 0);
    }
    c->cmo_ntranches = 3;
  }
  void define_order(std::vector<const char *> names) {
    c->cmo_ntrnames_define_display_order = (int)names.size();
    c->cmo_vtrnames_define_display_order = mk<char *>(c, (int)names.size());
    for (size_t i = 0; i < names.size(); i++)
      c->cmo_vtrnames_define_display_order[i] = text(c, names[i]);
  }
  std::vector<int> order() const {
    return std::vector<int>(c->cmo_vtranches_display_order,
                            c->cmo_vtranches_display_order + c->cmo_ntranches_display_order);
  }
};

TEST(PostParse, DefineDisplayOrderGoesFirst) {
  struct Case {
    const char *what;
    std::vector<const char *> names;
    std::vector<int> want;
  } cases[] = {
      {"named tranches first", {"T2", "T1"}, {2, 1, 3}},
      {"a name listed twice is entered once", {"T3", "T3"}, {3, 1, 2}},
      {"an undeclared name stays as a non-tranche entry", {"NOPE", "T2"}, {-1002, 2, 1, 3}},
  };
  for (const Case &k : cases) {
    ThreeTranches f;
    f.define_order(k.names);
    ASSERT_EQ(deal_trap(f.c, [&] { cm_pars_process_define_tranche_display_order(f.c); }), 0) << f.top.msg();
    EXPECT_EQ(f.order(), k.want) << k.what;
  }
}

TEST(PostParse, CrrFromCprAndCdr) {
  Deal d;
  struct Case {
    double cpr, cdr;
    int freq;
    double want;
  } cases[] = {{10, 2, 12, 8.150062}, {10, 0, 12, 10}, {100, 0, 12, 100}, {5, 5, 12, 0}};
  for (const Case &k : cases)
    EXPECT_NEAR(cm_calc_crr_from_cpr_cdr(d.c, k.cpr, k.cdr, k.freq), k.want, 5e-7)
        << k.cpr << " " << k.cdr << " " << k.freq;
  EXPECT_LE(cm_calc_crr_from_cpr_cdr(d.c, 5, 8, 12), 0) << "defaults above prepayments";
}

TEST(PostParse, HedgeNumbersAndTheirLimit) {
  Deal d;
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = 12;
  std::string name;
  for (int i = 0; i <= 1000; i++) {
    name = "H" + std::to_string(i);
    HEDGE *h = nullptr;
    ASSERT_EQ(deal_trap(d.c, [&] { h = cm_add_new_hedge(d.c, name.data()); }), 0) << i << " " << d.top.msg();
    ASSERT_EQ(h->hedge_hdgno, i);
  }
  name = "LAST";
  EXPECT_NE(deal_trap(d.c, [&] { cm_add_new_hedge(d.c, name.data()); }), 0);
  EXPECT_NE(d.top.msg().find("OCMO_MAX_N_HEDGES (1000) exceeded"), std::string::npos) << d.top.msg();
  EXPECT_EQ(d.c->cmo_n_hedges, 1002) << "the hedge is kept all the same";
  std::string h7 = "H7", lower = "h7";
  EXPECT_EQ(cm_hedge_namep(d.c, h7.data())->hedge_hdgno, 7);
  EXPECT_EQ(cm_hedge_namep(d.c, lower.data()), nullptr) << "names compare case-sensitively";
  EXPECT_STREQ(cm_hedgeno_p(d.c, 1000)->hedge_name, "H1000");
  EXPECT_NE(deal_trap(d.c, [&] { cm_hedgeno_p(d.c, 5000); }), 0);
  EXPECT_NE(d.top.msg().find("bad hedge no - 5000"), std::string::npos) << d.top.msg();
  for (HEDGE *h = d.c->cmo_hedge_list; h;) {
    HEDGE *next = h->hedge_next;
    orvelsys_free(h->hedge_name, 0, &d.c->cmo_orvelsys, nullptr);
    orvelsys_free(h, 0, &d.c->cmo_orvelsys, nullptr);
    h = next;
  }
  d.c->cmo_hedge_list = nullptr;
  d.c->cmo_n_hedges = 0;
}

TEST(PostParse, FloatingInitialCouponIsCappedAndFloored) {
  Deal d;
  auto *b = mk<PAYBLOCK>(d.c);
  b->pb_blockno = 1;
  b->pb_init_coupon_uses_flt_expr = 1;
  b->pb_cur_stagep = &b->pb_cdi_stages;
  b->pb_cdi_stages.pbs_coupon_formula_toptkn = formula("7.25");
  b->pb_capflr = mk<CAPFLR>(d.c);
  b->pb_capflr->capflr_cap = 7.0;
  b->pb_capflr->capflr_floor = 2.0;
  auto *plain = mk<PAYBLOCK>(d.c);
  plain->pb_blockno = 2;
  plain->pb_coupon = 4.5;
  b->pb_next = plain;
  PAYBLOCK *kept = d.c->cmo_blocks;
  d.c->cmo_blocks = b;
  d.c->cmo_mode = 0;
  d.c->cmo_curper_anchor_date = 20240125;
  d.c->cmo_deal_paydd = 25;
  b->pb_nxtpay = 20240225;
  b->pb_cdi_stages.pbs_paydd = 25;
  const int code = deal_trap(d.c, [&] { cmo_post_pars_eval_couponexprs(d.c, 0); });
  d.c->cmo_blocks = kept;
  ASSERT_EQ(code, 0) << d.top.msg();
  for (double v : {b->pb_coupon, b->pb_curcoupon, b->pb_prevcoupon, b->pb_start_prevcoupon})
    EXPECT_EQ(v, 7.0);
  EXPECT_EQ(plain->pb_curcoupon, 4.5);
  free_expr_unlink(b->pb_cdi_stages.pbs_coupon_formula_toptkn);
  for (void *p : {(void *)b->pb_capflr, (void *)b, (void *)plain})
    orvelsys_free(p, 0, &d.c->cmo_orvelsys, nullptr);
}

TEST(PostParse, DealStepNeedsSettlementAndDealCurrency) {
  struct Case {
    const char *what;
    long settle;
    char cdu_active;
    int currency_referenced;
    const char *want;
  } cases[] = {
      {"no settlement date nor update", 0, 0, 0,
       "The deal is in its initial state but is missing deal settlement date. CDI file needs \"! Settlement date: "
       "yyyymmdd\""},
      {"a currency without DEAL_CURRENCY", 20240115, 0, 3,
       "Deal DEAL1 referenced a currency without specifying a DEAL_CURRENCY"},
      {"an update applied stands for the settlement", 0, 1, 0, nullptr},
  };
  for (const Case &k : cases) {
    Deal d;
    d.c->cmo_deal_settle_date = k.settle;
    d.c->cmo_cdu_active = k.cdu_active;
    d.c->cmo_currency_referenced = k.currency_referenced;
    d.c->cmo_deal_currencyp = nullptr;
    const int code = deal_trap(d.c, [&] { cm_pars_process_deal_info(d.c); });
    if (k.want) {
      EXPECT_NE(code, 0) << k.what;
      EXPECT_NE(d.top.msg().find(k.want), std::string::npos) << k.what << ": " << d.top.msg();
    } else {
      EXPECT_EQ(code, 0) << k.what << ": " << d.top.msg();
      EXPECT_EQ(d.c->cmo_abs_summary_info_finalized, 1) << k.what;
    }
  }
}

}  // namespace
