// Steps after the parse: the tranche display order of DEFINE, the CRR of
// the ABS summary, hedges, related deals, initial coupons and the deal
// step's settlement and currency rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/cmogroup.h"
#include "parser/cmopars_collat.h"
#include "parser/cmopars_post.h"
#include "payment/cmosymbl.h"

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


// A refused relation at checking level 12: the list read so far is released
// only when the report ends the load; a report the deal lets pass keeps it.
TEST(RelatedDeals, ARefusedRelationReleasesTheListOnlyWhenTheLoadEnds) {
  struct Case {
    const char *what;
    int level;
    bool info_only;
    bool ends;
    int n;
  } cases[] = {
      {"below level 12 the relation is taken", 11, false, false, 2},
      {"the report ends the load", 12, false, true, 0},
      {"an information-only deal lets the report pass", 12, true, false, 2},
  };
  for (const Case &k : cases) {
    Deal d;
    d.c->cmo_cmoerrp->cmoerr_error_checking_level = k.level;
    if (k.info_only)
      d.c->cmo_deal_has_feature |= 0x20;
    char rec[] = "REPLACED_BY X | Y";
    d.c->cmo_pars_tknp = rec;
    OCMO_RELATED_DEAL_INFO **v = nullptr;
    int n = 0;
    const int code = deal_trap(d.c, [&] { cm_pars_deal_related(d.c, 0, &v, &n); });
    EXPECT_EQ(code != 0, k.ends) << k.what << ": " << d.top.msg();
    ASSERT_EQ(n, k.n) << k.what;
    if (k.ends) {
      EXPECT_EQ(v, nullptr) << k.what;
      EXPECT_NE(d.top.msg().find("For deal DEAL1 DEAL_RELATED_TO does not allow REPLACED_BY"), std::string::npos)
          << d.top.msg();
      continue;
    }
    EXPECT_STREQ(v[0]->ocmord_dealname, "X") << k.what;
    EXPECT_EQ(v[0]->ocmord_relation_type, 6) << k.what;
    EXPECT_STREQ(v[1]->ocmord_dealname, "Y") << k.what;
    EXPECT_EQ(v[1]->ocmord_relation_type, 0) << k.what;
    cm_free_cmo_v_related_deals(d.c, v, n);
  }
}

// A mega pool deal's tranche 1 and block 1 take the deal size and the
// reported coupon; the coupon is compared with the weighted-average pool's
// at level 20, but not when it was never reported.
TEST(PostParse, MegaBalancesAndTheReportedCouponCheck) {
  struct Case {
    const char *what;
    double reported;
    double coupon;
    bool reported_mismatch;
  } cases[] = {
      {"the unset marker is no coupon and no mismatch", 8888888.0, 0, false},
      {"a matching coupon", 6.0, 6.0, false},
      {"a coupon off the collateral's", 7.0, 7.0, true},
  };
  for (const Case &k : cases) {
    Deal d;
    d.c->cmo_cmoerrp->cmoerr_error_checking_level = 20;
    auto *t0 = mk<TRANCHE>(d.c);
    auto *t1 = mk<TRANCHE>(d.c);
    t1->t_trancheno = 1;
    t1->t_reported[6] = k.reported;
    t0->t_next = t1;
    d.c->cmo_tranches = t0;
    d.c->cmo_ntranches = 1;
    auto *b = mk<PAYBLOCK>(d.c);
    b->pb_blockno = 1;
    d.c->cmo_blocks = b;
    d.c->cmo_nblocks = 1;
    d.c->cmo_deal_origsize = 1e6;
    POOL_INFO wavg{};
    wavg.pi_netcoupon = 6.0;
    d.c->cmo_wavg_mpip = &wavg;
    const int code = deal_trap(d.c, [&] { cm_adjust_mega_balances(d.c); });
    d.c->cmo_wavg_mpip = nullptr;
    EXPECT_EQ(code != 0, k.reported_mismatch) << k.what << ": " << d.top.msg();
    if (k.reported_mismatch) {
      EXPECT_NE(d.top.msg().find("Mega/Giant DEAL1 has reported coupon (7.0000) != collateral WAVG net coupon (6.0000)"),
                std::string::npos)
          << d.top.msg();
      continue;
    }
    EXPECT_EQ(t1->t_origbal, 1e6) << k.what;
    EXPECT_EQ(b->pb_orig_bal, 1e6) << k.what;
    EXPECT_EQ(t1->t_curcoupon, k.coupon) << k.what;
    EXPECT_EQ(b->pb_coupon, k.coupon) << k.what;
    EXPECT_EQ(t1->t_is_pass_thru, 1) << k.what;
  }
}

// The XRS_PO balance check of a pool without net rate or fee reads them
// from the pool's formulas into its report and leaves the pool unset.
TEST(PostParse, TheXrsBalanceCheckLeavesUnsetPoolRatesUnset) {
  Deal d;
  CMO *c = d.c;
  c->cmo_cmoerrp->cmoerr_error_checking_level = 10;
  c->cmo_xrs_status = 1;
  c->cmo_deal_curbal = 1000;
  c->cmo_mode = 0;
  c->cmo_dont_allow_more_groups = 0;
  cm_setup_group(c, 0);
  CMO__GROUP *g = cm_setup_group(c, 1);
  g->group_is_ground_group = 1;
  XRS band{};
  band.xrs_groupno = 1;
  band.xrs_xrsno = 1;
  XRS *bands[] = {&band, nullptr};
  g->group_v_xrsp = bands;
  g->group_n_xrs = 1;
  auto *b = mk<PAYBLOCK>(c);
  b->pb_blockno = 1;
  b->pb_real = 1;
  b->pb_groupno = 1;
  b->pb_is_xrs = -1;  // XRS_PO
  b->pb_orig_bal = 300;
  b->pb_start_factor = 1;
  c->cmo_blocks = b;
  c->cmo_nblocks = 1;
  // The deal frees its pool with its servicing formulas and fractions.
  auto *pool = mk<POOL_INFO>(c);
  snprintf(pool->pi_pnum, sizeof pool->pi_pnum, "P1");
  pool->pi_groupno = 1;
  pool->pi_origbal = 1000;
  pool->pi_factors[0] = 1;
  pool->pi_pctprincipal = 100;
  pool->pi_netcoupon = -1e20;
  pool->pi_servfee = -1e20;
  pool->pi_xrs_frac = mk<double>(c);
  pool->pi_xrs_frac[0] = 0.1;
  c->cmo_mpip = pool;
  CMO_PISERV_INFO *sv = nullptr;
  ASSERT_EQ(deal_trap(c, [&] { sv = cm_malloc_piservp(c, pool); }), 0) << d.top.msg();
  sv->cmpiserv_expr_grossrate = formula("6.5");
  sv->cmpiserv_expr_servfee = formula("0.5");
  const int code = deal_trap(c, [&] { cm_validate_xrs_init_bal(c); });
  g->group_v_xrsp = nullptr;
  g->group_n_xrs = 0;
  EXPECT_NE(code, 0);
  EXPECT_NE(d.top.msg().find("XRS_PO tranche bal ($300.00) != the calc'ed XRS_PO bal ($100.00)"), std::string::npos)
      << d.top.msg();
  EXPECT_NE(d.top.msg().find("@7.0000WAC 6.5000net"), std::string::npos) << d.top.msg();
  EXPECT_EQ(pool->pi_netcoupon, -1e20);
  EXPECT_EQ(pool->pi_servfee, -1e20);
}


// A hedge's default termination date is a CONSTANT #variable of its own,
// registered as a HEDGE_TERMINATION_DATE standard variable.
TEST(PostParse, AHedgeGetsItsDefaultTerminationDateVariable) {
  struct Case {
    const char *what;
    const char *name, *full_name;
    bool taken;
    int level;
    const char *report;
    const char *shown;
  } cases[] = {
      {"a plain hedge", "SWAP1", nullptr, false, 12, nullptr, "SWAP1"},
      {"a hedge with a full name", "SWAP2", "Alpha swap", false, 0, nullptr, "Alpha swap"},
      {"a name a #variable may not hold, below level 12", "C-D", nullptr, false, 11, nullptr, "C-D"},
      {"the same name at level 12", "C-D", nullptr, false, 12, "Character \"-\" not allowed in hedge name \"C-D\"",
       nullptr},
      {"the variable is taken", "B", nullptr, true, 0, nullptr, nullptr},
      {"the variable is taken, at level 10", "B", nullptr, true, 10,
       "can't build default termination_date_stdvar for hedge \"B\" because #_TERMDATE_B already used in CDI", nullptr},
  };
  for (const Case &k : cases) {
    Deal d;
    CMO *c = d.c;
    c->cmo_cmoerrp->cmoerr_error_checking_level = k.level;
    std::string name = k.name;
    HEDGE *h = nullptr;
    ASSERT_EQ(deal_trap(c, [&] { h = cm_add_new_hedge(c, name.data()); }), 0) << d.top.msg();
    if (k.full_name)
      h->hedge_full_name = text(c, k.full_name);
    const std::string var = "#_TERMDATE_" + name;
    if (k.taken)
      cm_addnew_symvar(c, var.c_str(), 5.0);
    const int code = deal_trap(c, [&] { cm_build_default_hedge_termination_date_stdvarp(c, h); });
    if (k.report) {
      EXPECT_NE(code, 0) << k.what;
      EXPECT_NE(d.top.msg().find(k.report), std::string::npos) << k.what << ": " << d.top.msg();
      continue;
    }
    ASSERT_EQ(code, 0) << k.what << ": " << d.top.msg();
    auto *sv = (STANDARDVAR *)h->hedge_termination_date_stdvarp;
    if (k.taken) {
      EXPECT_EQ(sv, nullptr) << k.what;
      continue;
    }
    ASSERT_NE(sv, nullptr) << k.what;
    EXPECT_STREQ(sv->standardvar_name, var.c_str()) << k.what;
    EXPECT_EQ(sv->standardvar_type, 46) << k.what;
    EXPECT_STREQ(sv->standardvar_typename, "HEDGE_TERMINATION_DATE") << k.what;
    EXPECT_EQ(std::string(sv->standardvar_full_name), std::string("Termination date for hedge ") + k.shown) << k.what;
    EXPECT_EQ(std::string(sv->standardvar_description),
              std::string("Forecast the date (YYYYMMDD) that hedge ") + k.shown + " is terminated")
        << k.what;
    EXPECT_EQ(c->cmo_standardvars, sv) << k.what;
    ASSERT_NE(c->cmo_definevars, nullptr);
    EXPECT_EQ(&c->cmo_definevars->definevar_standardvar, sv) << k.what;
    EXPECT_EQ(c->cmo_definevars->definevar_type, 4) << k.what;  // CONSTANT
    const int no = sv->standardvar_symvarno;
    EXPECT_EQ(c->cmo_symvar_list[no]->symvar_definevarp, c->cmo_definevars) << k.what;
    EXPECT_EQ(c->cmo_symvar_list[no]->symvar_val, 0.0) << k.what;
  }
}

}  // namespace
