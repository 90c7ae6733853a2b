// The interface record filled from hand-built deals: deal-level fields,
// per-tranche entries, rating agencies and parse-error information.
#include <functional>
#include <type_traits>
#include <vector>

#include "deal_fixture.h"

using namespace dealtest;

namespace {

constexpr double NOT_REPORTED = 8888888;

/* A set-up deal whose interface record points at it. */
struct ResultDeal : Deal {
  OCMO &o() { return top.ocmo; }
};

TRANCHE *add_tranche(CMO *c, const char *name) {
  auto *t = mk<TRANCHE>(c);
  snprintf(t->t_name, sizeof t->t_name, "%s", name);
  t->t_typename = text(c, "SEQ");
  if (!c->cmo_tranches) {
    c->cmo_tranches = t;
    t->t_trancheno = 0;
    return t;
  }
  TRANCHE *last = c->cmo_tranches;
  while (last->t_next)
    last = last->t_next;
  last->t_next = t;
  t->t_trancheno = ++c->cmo_ntranches;
  return t;
}

PAYBLOCK *add_block(CMO *c) {
  auto *b = mk<PAYBLOCK>(c);
  b->pb_blockno = ++c->cmo_nblocks;
  b->pb_cdi_stages.pbs_paymos = 1;
  cm_init_current_stagep(c, b);
  PAYBLOCK **link = &c->cmo_blocks;
  while (*link)
    link = &(*link)->pb_next;
  *link = b;
  return b;
}

void add_share(CMO *c, TRANCHE *t, int blkno) {
  auto *s = mk<BLOCKPCT>(c);
  s->bpct_blockno = blkno;
  BLOCKPCT **link = &t->t_binfop;
  while (*link)
    link = &(*link)->bpct_next;
  *link = s;
  t->t_nblocks++;
}

/* The caller's vectors of cmo_itninfo and cmo_itninfo2, N tranches long. */
struct Vecs {
  static constexpr int N = 4;
  std::vector<long> dated = std::vector<long>(N), first = dated, next = dated, accru = dated, stated = dated;
  std::vector<char *> names = std::vector<char *>(N), types = names, cusips = names, agents = names, subnames = names;
  std::vector<double> coupons = std::vector<double>(N), cducoup = coupons, origbals = coupons, orignot = coupons,
                      curbals = coupons, cdufac = coupons, startfac = coupons, accrufac = coupons, accrued = coupons,
                      iprice = coupons, iyield = coupons, clo = coupons, chi = coupons;
  std::vector<int> callable = std::vector<int>(N), delay = callable, freq = callable, accruing = callable,
                   mixed = callable, everz = callable, nblocks = callable, recdelay = callable, entitled = callable,
                   index_deps = callable, pseudo = callable, notional = callable, notional_flags = callable,
                   origloss = callable, curloss = callable;
  void info(CMO *c, int i) {
    cmo_itninfo(c, i, dated.data(), first.data(), next.data(), accru.data(), names.data(), types.data(), cusips.data(),
                agents.data(), coupons.data(), cducoup.data(), origbals.data(), orignot.data(), curbals.data(),
                cdufac.data(), startfac.data(), accrufac.data(), accrued.data(), iprice.data(), iyield.data(),
                clo.data(), chi.data(), stated.data(), callable.data());
  }
  void info2(CMO *c, int i) {
    cmo_itninfo2(c, i, delay.data(), freq.data(), accruing.data(), mixed.data(), everz.data(), nblocks.data(),
                 recdelay.data(), entitled.data(), index_deps.data(), subnames.data(), pseudo.data(), notional.data(),
                 notional_flags.data(), origloss.data(), curloss.data());
  }
};

struct FieldCase {
  const char *what;
  std::function<void(CMO *)> set;
  std::function<void(const OCMO &)> check;
};

// The check of a case that looks at one field.
template <class M>
std::function<void(const OCMO &)> expect(M OCMO::*field, std::type_identity_t<M> want) {
  return [=](const OCMO &o) { EXPECT_EQ(o.*field, want); };
}

void run_cases(const std::vector<FieldCase> &cases, void (*copy)(OCMO *)) {
  for (const FieldCase &fc : cases) {
    SCOPED_TRACE(fc.what);
    ResultDeal d;
    fc.set(d.c);
    ASSERT_EQ(deal_trap(d.c, [&] { copy(&d.o()); }), 0) << d.top.msg();
    fc.check(d.o());
  }
}

void intranches(OCMO *o) {
  cmo_intranches(o);
}

}  // namespace

TEST(DealResults, DealLevelFieldsOfTheFirstCopy) {
  std::vector<FieldCase> cases = {
      {"quarterly clock", [](CMO *c) { c->cmo_deal_clock_info.dci_payrulemos = 3; },
       expect(&OCMO::ocmo_payrulefreq, 4)},
      {"clock without frequency", [](CMO *c) { c->cmo_deal_clock_info.dci_payrulemos = 0; },
       expect(&OCMO::ocmo_payrulefreq, 0)},
      {"biennial clock", [](CMO *c) { c->cmo_deal_clock_info.dci_payrulemos = 24; },
       expect(&OCMO::ocmo_payrulefreq, 0)},
      {"settlement type 3 reads 0", [](CMO *c) { c->cmo_settltype = 3; }, expect(&OCMO::ocmo_settle_type, 0)},
      {"settlement type 1", [](CMO *c) { c->cmo_settltype = 1; }, expect(&OCMO::ocmo_settle_type, 1)},
      {"below trading accuracy", [](CMO *c) { c->cmo_not_at_trading_accuracy = 1; },
       expect(&OCMO::ocmo_not_at_trading_accuracy, 1)},
      {"below accuracy only in an update", [](CMO *c) { c->cmo_not_at_trading_accuracy = 2; },
       expect(&OCMO::ocmo_not_at_trading_accuracy, 0)},
      {"known months without issue permission",
       [](CMO *c) {
         c->cmo_nmonth_known_cf = -2;
         c->cmo_nmonth_addl_known_cf = 3;
       },
       expect(&OCMO::ocmo_avail_known_cf_nmon, 2)},
      {"known months with issue permission",
       [](CMO *c) {
         c->cmo_nmonth_known_cf = -2;
         c->cmo_nmonth_addl_known_cf = 3;
         c->cmo_allow_addl_known_cf_from_deal_issue = 1;
       },
       expect(&OCMO::ocmo_avail_known_cf_nmon, 3)},
      {"known months never below the known count", [](CMO *c) { c->cmo_nmonth_known_cf = 4; },
       expect(&OCMO::ocmo_avail_known_cf_nmon, 4)},
      {"tranche factor date is the earlier",
       [](CMO *c) {
         c->cmo_start_gc_fdate = 20240125;
         c->cmo_gc_fdate = 20231225;
       },
       [](const OCMO &o) {
         EXPECT_EQ(o.ocmo_tranche_fdate, 20231225);
         EXPECT_EQ(o.ocmo_collat_fdate, 20240125);
       }},
      {"next event is the later",
       [](CMO *c) {
         c->cmo_next_payevent = 20240125;
         c->cmo_deal_clock_info.dci_bond_first_paydate = 20240325;
       },
       expect(&OCMO::ocmo_next_eventdate, 20240325)},
      {"index information of a child",
       [](CMO *c) {
         c->cmo_deal_or_child_have_idx_info = 1;
         c->cmo_index_reset_status = 1;
       },
       expect(&OCMO::ocmo_index_reset_status, 2)},
      {"index reset status as set", [](CMO *c) { c->cmo_index_reset_status = 1; },
       expect(&OCMO::ocmo_index_reset_status, 1)},
      {"update months as yymm",
       [](CMO *c) {
         c->cmo_base_cdu_date = 20240301;
         c->cmo_latest_cdu_date = 20231101;
       },
       [](const OCMO &o) {
         EXPECT_EQ(o.ocmo_cdu_yymm, 2403);
         EXPECT_EQ(o.ocmo_latest_cdu_yymm, 2311);
       }},
      {"forecast months of a deal paying on the first",
       [](CMO *c) {
         c->cmo_deal_paydd = 1;
         c->cmo_first_speed_forecast_date = 20240101;
         c->cmo_first_index_forecast_date = 20240301;
       },
       [](const OCMO &o) {
         EXPECT_EQ(o.ocmo_1st_speed_forecast, 20240101);
         EXPECT_EQ(o.ocmo_1st_speed_forecast_yymm, 2312);
         EXPECT_EQ(o.ocmo_1st_index_forecast_yymm, 2402);
       }},
      {"forecast months of a deal paying later",
       [](CMO *c) {
         c->cmo_deal_paydd = 25;
         c->cmo_first_speed_forecast_date = 20240125;
       },
       expect(&OCMO::ocmo_1st_speed_forecast_yymm, 2401)},
      {"book value at 0 PSA for a new deal",
       [](CMO *c) {
         c->cmo_mode = 0;
         c->cmo_collat_will_use_bv_0PSA = 2;
       },
       expect(&OCMO::ocmo_pricing_0PSA_bv, 1)},
      {"book value at 0 PSA needs mode 0",
       [](CMO *c) {
         c->cmo_mode = 1;
         c->cmo_collat_will_use_bv_0PSA = 1;
       },
       expect(&OCMO::ocmo_pricing_0PSA_bv, 0)},
      {"no surplus tranche and no residual", [](CMO *c) { c->cmo_surplus_trancheno = 0; },
       expect(&OCMO::ocmo_surplus_trancheno, -1)},
      {"surplus to the residual",
       [](CMO *c) {
         c->cmo_surplus_trancheno = 0;
         c->cmo_r_is_residual = 1;
       },
       [](const OCMO &o) {
         EXPECT_EQ(o.ocmo_surplus_trancheno, 0);
         EXPECT_EQ(o.ocmo_have_residual, 1);
       }},
      {"R as an ordinary tranche is no residual", [](CMO *c) { c->cmo_r_is_residual = 2; },
       expect(&OCMO::ocmo_have_residual, 0)},
      {"a top deal reports the tree's explosion",
       [](CMO *c) {
         c->cmo_collat_need_explode = 1;
         c->cmo_collat_did_explode = 1;
         c->cmo_matriarch_collat_need_explode = 5;
         c->cmo_matriarch_collat_did_explode = 4;
       },
       [](const OCMO &o) {
         EXPECT_EQ(o.ocmo_collat_need_explode, 5);
         EXPECT_EQ(o.ocmo_collat_did_explode, 4);
       }},
      {"plain copies",
       [](CMO *c) {
         c->cmo_mode = 3;
         c->cmo_deal_category = 2;
         c->cmo_pricing_speed = 275;
         c->cmo_pricing_units = 13;
         c->cmo_real_bond_settle_date = 20240117;
         c->cmo_deal_origbal_asof_latest_cdu = 1e8;
         c->cmo_deal_startbal = 7e7;
         c->cmo_cdu_warncode = 3;
         c->cmo_mkt_factors_date = 20240125;
         c->cmo_nblocks = 0;
         c->cmo_gnma_tape = 'B';
         c->cmo_next_payevent_is_hist = 1;
         c->cmo_deal_settle_date = 20240130;
         c->cmo_in_coupon_blackout = 1;
         c->cmo_nmonths_hist = 9;
         c->cmo_collars_asof_yymm = 2402;
         c->cmo_cdu_variance = 0.25;
         c->cmo_cdu_auto = 2;
         c->cmo_py_accrued_int_surplus = 12.5;
         c->cmo_deal_paydd = 25;
         c->cmo_did_propagate_pass_thru = 1;
         c->cmo_cdi_revised_date = 20231005;
         c->cmo_collat_did_cluster_mode = 7;
       },
       [](const OCMO &o) {
         EXPECT_EQ(o.ocmo_deal_mode, 3);
         EXPECT_EQ(o.ocmo_deal_category, 2);
         EXPECT_EQ(o.ocmo_pricing_speed, 275);
         EXPECT_EQ(o.ocmo_pricing_units, 13);
         EXPECT_EQ(o.ocmo_settle_date, 20240117);
         EXPECT_EQ(o.ocmo_deal_origbal, 1e8);
         EXPECT_EQ(o.ocmo_deal_curbal, 7e7);
         EXPECT_EQ(o.ocmo_cdu_warn, 3);
         EXPECT_EQ(o.ocmo_mkt_factors_date, 20240125);
         EXPECT_EQ(o.ocmo_collat_freq, 12);
         EXPECT_EQ(o.ocmo_gnma_tape, 'B');
         EXPECT_EQ(o.ocmo_next_event_is_hist, 1);
         EXPECT_EQ(o.ocmo_deal_settle_date, 20240130);
         EXPECT_EQ(o.ocmo_in_coupon_blackout, 1);
         EXPECT_EQ(o.ocmo_nmonths_hist, 9);
         EXPECT_EQ(o.ocmo_collars_asof_yymm, 2402);
         EXPECT_EQ(o.ocmo_cdu_variance, 0.25);
         EXPECT_EQ(o.ocmo_cdu_auto, 2);
         EXPECT_EQ(o.ocmo_accruedint_surplus, 12.5);
         EXPECT_EQ(o.ocmo_pay_dd, 25);
         EXPECT_EQ(o.ocmo_did_propagate_pass_thru, 1);
         EXPECT_EQ(o.ocmo_cdi_revised_date, 20231005);
         EXPECT_EQ(o.ocmo_collat_cluster_mode, 7);
         EXPECT_EQ(o.ocmo_prephist_method, 0);
         EXPECT_EQ(o.ocmo_deal_issuer, nullptr);
         EXPECT_EQ(o.ocmo_deal_dealer, nullptr);
       }},
  };
  run_cases(cases, intranches);
}

TEST(DealResults, FirstCopyGivesTheTrancheCountAndSharesTheDealsRecords) {
  ResultDeal d;
  add_tranche(d.c, "");
  add_tranche(d.c, "A1");
  add_tranche(d.c, "A2");
  // Group 0 with a PSA history decides the prepayment-history method.
  d.c->cmo_vgroupp = mk<CMO__GROUP *>(d.c, 1);
  d.c->cmo_vgroupp[0] = mk<CMO__GROUP>(d.c);
  d.c->cmo_vgroupp[0]->group_psa = mk<PREPHIST>(d.c);
  double expenses[4] = {-1, -1, -1, -1};
  d.o().ocmo_vexpenses = expenses;
  d.c->cmo_cdu_init_expenses = 321.5;
  int n = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { n = cmo_intranches(&d.o()); }), 0) << d.top.msg();
  EXPECT_EQ(n, 2);
  EXPECT_EQ(d.o().ocmo_prephist_method, 1);
  EXPECT_EQ(d.c->cmo_vexpenses, expenses);
  EXPECT_EQ(expenses[0], 321.5);
  EXPECT_EQ(expenses[1], -1);
  EXPECT_EQ(d.o().ocmo_clusterp, d.c->cmo_clusterp);
  // Without an interface vector the deal keeps none either.
  d.o().ocmo_vexpenses = nullptr;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_intranches(&d.o()); }), 0);
  EXPECT_EQ(d.c->cmo_vexpenses, nullptr);
}

TEST(DealResults, AChildReportsItsOwnExplosion) {
  ResultDeal d;
  CMO *kid = make_child(d.c, "KID");
  kid->cmo_collat_need_explode = 2;
  kid->cmo_collat_did_explode = 1;
  kid->cmo_matriarch_collat_need_explode = 9;
  OCMO ko{};
  ko.ocmo_id = OCMO_VALID_ID;
  ko.ocmo_cmop = kid;
  ASSERT_EQ(deal_trap(kid, [&] { cmo_intranches(&ko); }), 0);
  EXPECT_EQ(ko.ocmo_collat_need_explode, 2);
  EXPECT_EQ(ko.ocmo_collat_did_explode, 1);
}

TEST(DealResults, DealLevelFieldsOfTheSecondCopy) {
  std::vector<FieldCase> cases = {
      {"feature bit 4", [](CMO *c) { c->cmo_deal_has_feature = 4; },
       [](const OCMO &o) {
         EXPECT_EQ(o.ocmo_deal_has_duplicated_reremics, 1);
         EXPECT_EQ(o.ocmo_no_payrules_modeled, 0);
       }},
      {"feature bit 32", [](CMO *c) { c->cmo_deal_has_feature = 32 | 65536; },
       [](const OCMO &o) {
         EXPECT_EQ(o.ocmo_deal_has_duplicated_reremics, 0);
         EXPECT_EQ(o.ocmo_no_payrules_modeled, 1);
       }},
      {"paid-down date cut to its month", [](CMO *c) { c->cmo_to_ocmo_deal_paid_down_date = 20230231; },
       expect(&OCMO::ocmo_deal_paid_down_date, 20230228)},
      {"paid down at an unknown date", [](CMO *c) { c->cmo_to_ocmo_deal_paid_down_date = 99999999; },
       expect(&OCMO::ocmo_deal_paid_down_date, 99999999)},
      {"not paid down", [](CMO *c) { c->cmo_to_ocmo_deal_paid_down_date = 0; },
       expect(&OCMO::ocmo_deal_paid_down_date, 0)},
      {"fixed horizon", [](CMO *c) { c->cmo_override_max_cf_vectsize = -9988; },
       expect(&OCMO::ocmo_max_cf_vectsize, -9988)},
      {"another override keeps the static horizon",
       [](CMO *c) {
         c->cmo_override_max_cf_vectsize = 360;
         c->cmo_old_static_max_cf_vectsize = 400;
         c->cmo_init_start_uservect_per = 120;
       },
       expect(&OCMO::ocmo_max_cf_vectsize, 400)},
      {"short horizon raised to 180",
       [](CMO *c) {
         c->cmo_override_max_cf_vectsize = 0;
         c->cmo_old_static_max_cf_vectsize = 299;
         c->cmo_init_start_uservect_per = 120;
       },
       expect(&OCMO::ocmo_max_cf_vectsize, 180)},
      {"long horizon less the user periods",
       [](CMO *c) {
         c->cmo_override_max_cf_vectsize = 0;
         c->cmo_old_static_max_cf_vectsize = 480;
         c->cmo_init_start_uservect_per = 120;
       },
       expect(&OCMO::ocmo_max_cf_vectsize, 360)},
      {"asset type and accounts",
       [](CMO *c) {
         c->cmo_vasset_types = mk<int>(c, 2);
         c->cmo_vasset_types[0] = 3;
         c->cmo_init_accounts[0] = 10;
         c->cmo_cdu_init_accounts[0] = 20;
         c->cmo_startper = 7;
         c->cmo_deal_clock_info.dci_bond_first_paydate = 20240225;
         c->cmo_max_groupno = 0;
       },
       [](const OCMO &o) {
         EXPECT_EQ(o.ocmo_assetback_type, 3);
         EXPECT_EQ(o.ocmo_cashaccount_init, 10);
         EXPECT_EQ(o.ocmo_cashaccount_cur, 20);
         EXPECT_EQ(o.ocmo_bv_clock_start, 7);
         EXPECT_EQ(o.ocmo_first_eventdate, 20240225);
         EXPECT_EQ(o.ocmo_first_payruledate, 20240225);
         EXPECT_EQ(o.ocmo_pass_thru_rate, 0);
         EXPECT_EQ(o.ocmo_n_forex, 0);
       }},
      {"no asset types", [](CMO *) {}, expect(&OCMO::ocmo_assetback_type, 0)},
  };
  for (const FieldCase &fc : cases) {
    SCOPED_TRACE(fc.what);
    ResultDeal d;
    fc.set(d.c);
    ASSERT_EQ(deal_trap(d.c, [&] { cmo_intranches2(&d.o()); }), 0) << d.top.msg();
    fc.check(d.o());
    orvelsys_free(d.o().ocmo_symvars_namelist, 0, &d.c->cmo_orvelsys, nullptr);
    orvelsys_free(d.o().ocmo_symvars_start_vals, 0, &d.c->cmo_orvelsys, nullptr);
  }
}

// Frees what the second copy allocated into the interface record.
static void free_second_copy(ResultDeal &d) {
  ORVELSYS *s = &d.c->cmo_orvelsys;
  for (void *p : {(void *)d.o().ocmo_symvars_namelist, (void *)d.o().ocmo_symvars_start_vals,
                  (void *)d.o().ocmo_vcredit_info, (void *)d.o().ocmo_credits_namelist})
    orvelsys_free(p, 0, s, nullptr);
}

TEST(DealResults, SecondCopySharesGroupsClassesAndExchangeRates) {
  ResultDeal d;
  d.c->cmo_max_groupno = 1;
  d.c->cmo_vgroupp = mk<CMO__GROUP *>(d.c, 2);
  d.c->cmo_vgroupp[0] = mk<CMO__GROUP>(d.c);
  d.c->cmo_vgroupp[0]->group_pass_thru_rate = 4.75;
  CMO__GROUP *g1 = d.c->cmo_vgroupp[1] = mk<CMO__GROUP>(d.c);
  g1->group_groupno = 1;
  g1->group_is_pseudo = 7;
  g1->group_pricing_units = 13;
  g1->group_pricing_nspeed = 2;
  g1->group_mastserv_rate = 0.25;
  g1->group_trustee_rate = 0.01;
  g1->group_origbal = 1.5e6;
  POOL_INFO wavg{};
  g1->group_collat_wavg = &wavg;
  OCMO_FOREX forex{};
  forex.forex_max_forexno = 3;
  d.c->cmo_cmoenvp->cmoenv_forexp = &forex;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_intranches2(&d.o()); }), 0) << d.top.msg();
  d.c->cmo_cmoenvp->cmoenv_forexp = nullptr;
  EXPECT_EQ(d.o().ocmo_pass_thru_rate, 4.75);
  EXPECT_EQ(d.o().ocmo_n_collat_grps, 1);
  EXPECT_EQ((void *)d.o().ocmo_vcollat_grps, (void *)d.c->cmo_vgroupp);
  // Callers read the deal's groups through the interface's group record.
  const COLLAT_GROUP *pub = d.o().ocmo_vcollat_grps[1];
  EXPECT_EQ(pub->grp_groupno, 1);
  EXPECT_EQ(pub->grp_is_pseudo, 7);
  EXPECT_EQ(pub->grp_pricing_units, 13);
  EXPECT_EQ(pub->grp_pricing_nspeed, 2);
  EXPECT_EQ(pub->grp_mastserv_rate, 0.25);
  EXPECT_EQ(pub->grp_trustee_rate, 0.01);
  EXPECT_EQ(pub->grp_origbal, 1.5e6);
  EXPECT_EQ(pub->grp_collat_wavg, &wavg);
  g1->group_collat_wavg = nullptr;
  EXPECT_EQ(d.o().ocmo_n_forex, 3);
  free_second_copy(d);
}

TEST(DealResults, CreditVectorsAreMadeOnceAndStopAtAMissingCredit) {
  struct Case {
    int n;
    int present; /* credits before the first missing one */
    bool already;
  };
  for (const Case c : {Case{2, 2, false}, Case{3, 1, false}, Case{2, 2, true}}) {
    SCOPED_TRACE(c.n * 10 + c.present);
    ResultDeal d;
    d.c->cmo_n_credits = c.n;
    d.c->cmo_credit_list = mk<CREDIT *>(d.c, c.n);
    for (int i = 0; i < c.present; i++) {
      d.c->cmo_credit_list[i] = mk<CREDIT>(d.c);
      snprintf(d.c->cmo_credit_list[i]->cred_name, sizeof d.c->cmo_credit_list[i]->cred_name, "CR%d", i + 1);
    }
    CREDIT *callers[1] = {nullptr};
    if (c.already)
      d.o().ocmo_vcredit_info = callers;
    ASSERT_EQ(deal_trap(d.c, [&] { cmo_intranches2(&d.o()); }), 0) << d.top.msg();
    EXPECT_EQ(d.o().ocmo_n_credits, c.n);
    if (c.already) {
      EXPECT_EQ(d.o().ocmo_vcredit_info, callers);
      EXPECT_EQ(d.o().ocmo_credits_namelist, nullptr);
      d.o().ocmo_vcredit_info = nullptr;
    } else {
      for (int i = 0; i < c.n + 2; i++) {
        if (i < c.present) {
          EXPECT_EQ(d.o().ocmo_vcredit_info[i], d.c->cmo_credit_list[i]);
          EXPECT_STREQ(d.o().ocmo_credits_namelist[i], d.c->cmo_credit_list[i]->cred_name);
        } else {
          EXPECT_EQ(d.o().ocmo_vcredit_info[i], nullptr) << i;
          EXPECT_EQ(d.o().ocmo_credits_namelist[i], nullptr) << i;
        }
      }
    }
    free_second_copy(d);
  }
}

TEST(DealResults, SymbolicVariablesAreReplacedOnEveryCall) {
  for (int cdu_active : {0, 1}) {
    SCOPED_TRACE(cdu_active);
    ResultDeal d;
    d.c->cmo_cdu_active = (char)cdu_active;
    d.c->cmo_n_symvars = 2;
    d.c->cmo_symvar_list = mk<SYMVAR *>(d.c, 2);
    d.c->cmo_symvar_name_list = mk<char *>(d.c, 2);
    for (int i = 0; i < 2; i++) {
      SYMVAR *v = d.c->cmo_symvar_list[i] = mk<SYMVAR>(d.c);
      v->symvar_name = text(d.c, i ? "B" : "A");
      v->symvar_startval = 1 + i;
      v->symvar_lastcdu_startval = 10 + i;
      d.c->cmo_symvar_name_list[i] = v->symvar_name;
    }
    // Twice: LeakSanitizer reports a first pair of vectors left behind.
    for (int round = 0; round < 2; round++)
      ASSERT_EQ(deal_trap(d.c, [&] { cmo_intranches2(&d.o()); }), 0) << d.top.msg();
    EXPECT_EQ(d.o().ocmo_n_symvars, 2);
    EXPECT_EQ(d.o().ocmo_symvars_namelist[1], d.c->cmo_symvar_name_list[1]);
    EXPECT_NE((void *)d.o().ocmo_symvars_namelist, (void *)d.c->cmo_symvar_name_list);
    EXPECT_EQ(d.o().ocmo_symvars_start_vals[0], cdu_active ? 10 : 1);
    EXPECT_EQ(d.o().ocmo_symvars_start_vals[1], cdu_active ? 11 : 2);
    free_second_copy(d);
  }
}

TEST(DealResults, MinimumVectorSizeOnlyBeforeTheFirstStep) {
  for (int step : {0, 1}) {
    ResultDeal d;
    d.c->cmo_assoc_ocmop = &d.o();
    d.o().ocmo_step = step;
    d.o().ocmo_min_cf_vectsize = -5;
    ASSERT_EQ(deal_trap(d.c, [&] { cmo_intranches2(&d.o()); }), 0) << d.top.msg();
    if (step < 1) {
      int expect = -1;
      ASSERT_EQ(deal_trap(d.c, [&] { cm_calc_cmoio_ncoups(d.c, &expect); }), 0);
      EXPECT_EQ(d.o().ocmo_min_cf_vectsize, expect);
      EXPECT_NE(expect, -5);
    } else
      EXPECT_EQ(d.o().ocmo_min_cf_vectsize, -5);
    d.c->cmo_assoc_ocmop = nullptr;
    free_second_copy(d);
  }
}

TEST(DealResults, DealLevelFieldsOfTheThirdCopy) {
  struct Case {
    const char *what;
    long asof, latest, issue;
    int determ_dd, paydd, coll_offset;
    long expect;
  };
  const Case cases[] = {
      {"explicit as-of date", 20240218, 20240301, 20240101, 0, 25, 0, 20240218},
      {"latest update is the issue update", 0, 20240301, 20240301, 18, 25, 1, 20240301},
      {"default from the collateral pay date", 0, 20240301, 20240101, 18, 25, 1, 20240218},
      {"determination day after the pay day", 0, 20240301, 20240101, 28, 25, 0, 20240228},
      {"no determination day", 0, 20240301, 20240101, 0, 25, 0, 20240301},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResultDeal d;
    d.c->cmo_cdu_asofdate = c.asof;
    d.c->cmo_latest_cdu_date = c.latest;
    d.c->cmo_issue_cdu_date = c.issue;
    d.c->cmo_base_cdu_date = 20240201;
    d.c->cmo_xinfo.xi_collat_determ_dd = c.determ_dd;
    d.c->cmo_deal_paydd = (char)c.paydd;
    d.c->cmo_deal_clock_info.dci_cdu_coll_offset = c.coll_offset;
    d.c->cmo_collars_asof_yymm = 2403;
    ASSERT_EQ(deal_trap(d.c, [&] { cmo_intranches3(&d.o()); }), 0) << d.top.msg();
    EXPECT_EQ(d.o().ocmo_cdu_asofdate, c.expect);
    EXPECT_EQ(d.o().ocmo_collars_asof_date, 20240301);
    EXPECT_EQ(d.o().ocmo_issue_cdu_date, c.issue);
    EXPECT_EQ(d.o().ocmo_base_cdu_date, 20240201);
    EXPECT_EQ(d.o().ocmo_latest_cdu_date, c.latest);
    EXPECT_EQ(d.o().ocmo_xinfop, &d.c->cmo_xinfo);
    EXPECT_EQ(d.o().ocmo_have_prepayscript, 0);
  }
  ResultDeal d;
  d.c->cmo_collars_asof_yymm = 0;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_intranches3(&d.o()); }), 0);
  EXPECT_EQ(d.o().ocmo_collars_asof_date, 0);
}

/* ---- per-tranche entries ---- */

TEST(TrancheEntries, FirstCopyOfATranche) {
  struct Case {
    const char *what;
    std::function<void(CMO *, TRANCHE *)> set;
    std::function<void(const Vecs &)> check;
  };
  std::vector<Case> cases = {
      {"plain copies",
       [](CMO *c, TRANCHE *t) {
         t->t_curcoupon = 5.25;
         t->t_orignotbal = 300;
         t->t_settle_bal = 80;
         t->t_py_factor = 0.8;
         t->t_accruedint_factor = 0.79;
         t->t_py_accrued_int = 1.5;
         t->t_issue_price = 99.5;
         t->t_issue_yield = 9999999;
         t->t_collars_lo = 100;
         t->t_collars_hi = NOT_REPORTED;
         t->t_stated_maturity = 20540125;
         t->t_actual_factor = 0.81;
         snprintf(t->t_visible_cusip, sizeof t->t_visible_cusip, "%s", "037833100");
         snprintf(t->t_agent, sizeof t->t_agent, "%s", "AGT");
         c->cmo_cdu_active = 1;
       },
       [](const Vecs &v) {
         EXPECT_STREQ(v.names[1], "A1");
         EXPECT_STREQ(v.types[1], "SEQ");
         EXPECT_STREQ(v.cusips[1], "037833100");
         EXPECT_STREQ(v.agents[1], "AGT");
         EXPECT_EQ(v.coupons[1], 5.25);
         EXPECT_EQ(v.orignot[1], 300);
         EXPECT_EQ(v.curbals[1], 80);
         EXPECT_EQ(v.cdufac[1], 0.81);
         EXPECT_EQ(v.startfac[1], 0.8);
         EXPECT_EQ(v.accrufac[1], 0.79);
         EXPECT_EQ(v.accrued[1], 1.5);
         EXPECT_EQ(v.iprice[1], 99.5);
         EXPECT_EQ(v.iyield[1], 9999999);
         EXPECT_EQ(v.clo[1], 100);
         EXPECT_EQ(v.chi[1], 8888888);
         EXPECT_EQ(v.stated[1], 20540125);
       }},
      {"factor without an active update",
       [](CMO *, TRANCHE *t) {
         t->t_actual_factor = 0.81;
         t->t_py_factor = 0.8;
       },
       [](const Vecs &v) { EXPECT_EQ(v.cdufac[1], 0.8); }},
      {"reported coupon of a top-deal-only read",
       [](CMO *c, TRANCHE *t) {
         c->cmo_applied_pars_topdeal_only = 1;
         t->t_reported[6] = 4.5;
       },
       [](const Vecs &v) {
         EXPECT_EQ(v.coupons[1], 4.5);
         EXPECT_EQ(v.cducoup[1], 4.5);
       }},
      {"coupon not reported",
       [](CMO *c, TRANCHE *t) {
         c->cmo_applied_pars_topdeal_only = 1;
         t->t_reported[6] = NOT_REPORTED;
       },
       [](const Vecs &v) {
         EXPECT_EQ(v.coupons[1], 0);
         EXPECT_EQ(v.cducoup[1], 0);
       }},
      {"reported coupon only for top-deal-only reads", [](CMO *, TRANCHE *t) { t->t_reported[6] = 4.5; },
       [](const Vecs &v) { EXPECT_EQ(v.coupons[1], 0); }},
      {"original balance", [](CMO *, TRANCHE *t) { t->t_origbal = 100; },
       [](const Vecs &v) { EXPECT_EQ(v.origbals[1], 100); }},
      {"IO tranche reports its balance without percentage",
       [](CMO *, TRANCHE *t) {
         t->t_is_io = 1;
         t->t_origbal_excl_pct = 50;
       },
       [](const Vecs &v) { EXPECT_EQ(v.origbals[1], 50); }},
      {"only an IO tranche uses the face basis", [](CMO *, TRANCHE *t) { t->t_origbal_excl_pct = 50; },
       [](const Vecs &v) { EXPECT_EQ(v.origbals[1], 0); }},
      {"a cent or less is no balance", [](CMO *, TRANCHE *t) { t->t_origbal = 0.01; },
       [](const Vecs &v) { EXPECT_EQ(v.origbals[1], 0); }},
      {"reduced to zero at the start",
       [](CMO *c, TRANCHE *t) {
         t->t_origbal = 100;
         t->t_orignotbal = 100;
         t->t_settle_bal = 90;
         t->t_need_pbbr_scale = 1;
         PAYBLOCK *b = c->cmo_blocks;
         b->pb_pbbr_list = mk<PB_ORIGBAL_REDUCED_TO>(c);
         b->pb_latestcdu_pbbrp = b->pb_pbbr_list;
       },
       [](const Vecs &v) {
         EXPECT_EQ(v.origbals[1], 0);
         EXPECT_EQ(v.orignot[1], 0);
         EXPECT_EQ(v.curbals[1], 0);
       }},
      {"reduced, but not to zero",
       [](CMO *c, TRANCHE *t) {
         t->t_origbal = 100;
         t->t_settle_bal = 90;
         t->t_need_pbbr_scale = 1;
         PAYBLOCK *b = c->cmo_blocks;
         b->pb_pbbr_list = mk<PB_ORIGBAL_REDUCED_TO>(c);
         b->pb_pbbr_list->pbbr_origbal = 40;
         b->pb_latestcdu_pbbrp = b->pb_pbbr_list;
       },
       [](const Vecs &v) {
         EXPECT_EQ(v.origbals[1], 100);
         EXPECT_EQ(v.curbals[1], 90);
       }},
      {"class tranche of a deal with reduced class balances",
       [](CMO *c, TRANCHE *t) {
         c->cmo_deal_has_feature = 65536;
         c->cmo_latest_cdu_date = 20240301;
         c->cmo_base_cdu_date = 20240201;
         c->cmo_deal_paydd = 25;
         t->t_pseudo_type = 3;
         t->t_origbal = 999;
         t->t_settle_bal = 888;
         PAYBLOCK *b = c->cmo_blocks;
         b->pb_orig_bal = 200;
         b->pb_start_factor = 0.8;
         b->pb_pbbr_list = mk<PB_ORIGBAL_REDUCED_TO>(c);
         b->pb_pbbr_list->pbbr_paydate = 20240125;
         b->pb_pbbr_list->pbbr_origbal = 150;
         t->t_binfop->bpct_princ = 0.5;
       },
       [](const Vecs &v) {
         // As of the latest update: its reduced balance, weighted by the share.
         EXPECT_EQ(v.origbals[1], 75);
         EXPECT_EQ(v.curbals[1], 60);
       }},
      {"class tranche without the feature",
       [](CMO *, TRANCHE *t) {
         t->t_pseudo_type = 3;
         t->t_origbal = 999;
         t->t_settle_bal = 888;
       },
       [](const Vecs &v) {
         EXPECT_EQ(v.origbals[1], 999);
         EXPECT_EQ(v.curbals[1], 888);
       }},
      {"investor call as a flag", [](CMO *, TRANCHE *t) { t->t_callable_flag = 3; },
       [](const Vecs &v) { EXPECT_EQ(v.callable[1], 1); }},
      {"issuer call is no investor call", [](CMO *, TRANCHE *t) { t->t_callable_flag = 1; },
       [](const Vecs &v) { EXPECT_EQ(v.callable[1], 0); }},
      {"extended call flag",
       [](CMO *c, TRANCHE *t) {
         t->t_callable_flag = 3;
         c->cmo_alterusep->altu_extended_callable_flag = 1;
       },
       [](const Vecs &v) { EXPECT_EQ(v.callable[1], 3); }},
      {"dates of the tranche's first block",
       [](CMO *c, TRANCHE *) {
         PAYBLOCK *b = c->cmo_blocks;
         b->pb_dated = 20240101;
         b->pb_cdi_stages.pbs_firstpay = 20240225;
         b->pb_nxtpay = 20240325;
         b->pb_accrudate = 20240201;
       },
       [](const Vecs &v) {
         EXPECT_EQ(v.dated[1], 20240101);
         EXPECT_EQ(v.first[1], 20240225);
         EXPECT_EQ(v.next[1], 20240325);
         EXPECT_EQ(v.accru[1], 20240201);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResultDeal d;
    ASSERT_NE(d.c->cmo_alterusep, nullptr);
    add_tranche(d.c, "");
    TRANCHE *t = add_tranche(d.c, "A1");
    add_block(d.c);
    add_share(d.c, t, 1);
    c.set(d.c, t);
    Vecs v;
    ASSERT_EQ(deal_trap(d.c, [&] { v.info(d.c, 1); }), 0) << d.top.msg();
    c.check(v);
  }
}

TEST(TrancheEntries, TheResidualSlotAndTranchesWithoutBlocks) {
  struct Case {
    int r_is_residual;
    const char *name;
    const char *expect; /* nullptr: left as the caller had it */
  };
  static char callers[] = "caller";
  for (const Case c : {Case{0, "", "R"}, Case{1, "", "R"}, Case{2, "", nullptr}, Case{2, "R", "R"}}) {
    SCOPED_TRACE(c.r_is_residual);
    ResultDeal d;
    d.c->cmo_r_is_residual = (char)c.r_is_residual;
    add_tranche(d.c, c.name);
    PAYBLOCK *b = add_block(d.c);
    b->pb_dated = 20230101;
    Vecs v;
    v.names[0] = callers;
    ASSERT_EQ(deal_trap(d.c, [&] { v.info(d.c, 0); }), 0) << d.top.msg();
    if (c.expect)
      EXPECT_STREQ(v.names[0], c.expect);
    else
      EXPECT_EQ(v.names[0], callers);
    // Without a block list the tranche reads block 1.
    EXPECT_EQ(v.dated[0], 20230101);
  }
}

TEST(TrancheEntries, BadNumbersRaiseTheirErrors) {
  struct Case {
    int trno;
    bool with_block;
    const char *msg;
  };
  for (const Case c :
       {Case{5, true, "Bad tranche# 5 "}, Case{-1, true, "Bad tranche# -1 "}, Case{1, false, "Bad block# 1 "}}) {
    SCOPED_TRACE(c.msg);
    for (int second : {0, 1}) {
      ResultDeal d;
      add_tranche(d.c, "");
      add_tranche(d.c, "A1");
      if (c.with_block)
        add_block(d.c);
      Vecs v;
      v.dated[1] = -3;
      int code = deal_trap(d.c, [&] {
        if (second)
          v.info2(d.c, c.trno);
        else
          v.info(d.c, c.trno);
      });
      EXPECT_NE(code, 0);
      EXPECT_EQ(d.top.msg().rfind(c.msg, 0), 0u) << d.top.msg();
      EXPECT_EQ(v.dated[1], -3);
    }
  }
}

TEST(TrancheEntries, AShareNamingAMissingBlockRaises) {
  ResultDeal d;
  add_tranche(d.c, "");
  TRANCHE *t = add_tranche(d.c, "A1");
  add_block(d.c);
  add_share(d.c, t, 4);
  Vecs v;
  EXPECT_NE(deal_trap(d.c, [&] { v.info(d.c, 1); }), 0);
  EXPECT_EQ(d.top.msg().rfind("Bad block# 4 ", 0), 0u) << d.top.msg();
}

/* Blocks of one tranche: coupon, delay, accrual rate and accrue flag. */
struct Blk {
  double coupon;
  int delay;
  double accrual_rate;
  int can_accrue;
};

static Vecs second_copy(const std::vector<Blk> &blocks) {
  ResultDeal d;
  add_tranche(d.c, "");
  TRANCHE *t = add_tranche(d.c, "A1");
  for (const Blk &b : blocks) {
    PAYBLOCK *p = add_block(d.c);
    p->pb_coupon = b.coupon;
    p->pb_intdelay = b.delay;
    p->pb_final_hist_accrual_rate = b.accrual_rate;
    p->pb_can_accrue = (char)b.can_accrue;
    add_share(d.c, t, p->pb_blockno);
  }
  Vecs v;
  EXPECT_EQ(deal_trap(d.c, [&] { v.info2(d.c, 1); }), 0) << d.top.msg();
  return v;
}

TEST(TrancheEntries, MixedAccruingAndAccrualFlagsOverTheBlocks) {
  struct Case {
    const char *what;
    std::vector<Blk> blocks;
    int mixed, accruing, everz;
  };
  const std::vector<Case> cases = {
      {"one block", {{5, 0, 0, 0}}, 0, 0, 0},
      {"coupons 5 and 6", {{5, 0, 0, 0}, {6, 0, 0, 0}}, 1, 0, 0},
      {"delays 0 and 24", {{5, 0, 0, 0}, {5, 24, 0, 0}}, 2, 0, 0},
      {"both differ", {{5, 0, 0, 0}, {6, 24, 0, 0}}, 2, 0, 0},
      {"each later block writes again", {{5, 0, 0, 0}, {5, 24, 0, 0}, {6, 0, 0, 0}}, 1, 0, 0},
      {"first block accretes at its coupon", {{5, 0, 5, 1}}, 0, 2, 1},
      {"first block accretes at another rate", {{5, 0, 4, 1}}, 0, 1, 1},
      {"a later block accretes", {{5, 0, 0, 0}, {5, 0, 5, 0}}, 0, 1, 0},
      {"later accretion keeps the first block's 2", {{5, 0, 5, 0}, {5, 0, 5, 1}}, 0, 2, 1},
      {"later accretion at another rate", {{5, 0, 5, 0}, {5, 0, 3, 0}}, 0, 1, 0},
      {"any block may accrue", {{5, 0, 0, 0}, {5, 0, 0, 1}}, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Vecs v = second_copy(c.blocks);
    EXPECT_EQ(v.mixed[1], c.mixed);
    EXPECT_EQ(v.accruing[1], c.accruing);
    EXPECT_EQ(v.everz[1], c.everz);
    EXPECT_EQ(v.nblocks[1], (int)c.blocks.size());
  }
}

TEST(TrancheEntries, DelayAndFrequencyAtTheStageInForceAtSettlement) {
  ResultDeal d;
  d.c->cmo_real_bond_settle_date = 20240115;
  add_tranche(d.c, "");
  TRANCHE *t = add_tranche(d.c, "A1");
  PAYBLOCK *b = add_block(d.c);
  add_share(d.c, t, 1);
  b->pb_intdelay = 24;
  auto *later = mk<PAYBLOCK_STAGE>(d.c);
  later->pbs_stage_start_date = 20230101;
  later->pbs_paymos = 3;
  b->pb_cdi_stages.pbs_next = later;
  later->pbs_prev = &b->pb_cdi_stages;
  Vecs v;
  ASSERT_EQ(deal_trap(d.c, [&] { v.info2(d.c, 1); }), 0) << d.top.msg();
  EXPECT_EQ(v.delay[1], 24);
  EXPECT_EQ(v.freq[1], 4);
  // The block is back at the stage it had.
  EXPECT_EQ(b->pb_cur_stagep, &b->pb_cdi_stages);
  EXPECT_EQ(b->pb_cur_intratep, &b->pb_cdi_stages.pbs_intrate);
  // Settled before the later stage, the deal-file stage pays monthly.
  d.c->cmo_real_bond_settle_date = 20221215;
  ASSERT_EQ(deal_trap(d.c, [&] { v.info2(d.c, 1); }), 0);
  EXPECT_EQ(v.freq[1], 12);
}

TEST(TrancheEntries, FrequencyOfATrancheWithoutBlocksComesFromTheDealClock) {
  for (int mos : {6, 0, -1}) {
    SCOPED_TRACE(mos);
    ResultDeal d;
    d.c->cmo_deal_clock_info.dci_payrulemos = mos;
    add_tranche(d.c, "");
    PAYBLOCK *b = add_block(d.c);
    b->pb_cdi_stages.pbs_paymos = 1;
    auto *later = mk<PAYBLOCK_STAGE>(d.c);
    later->pbs_paymos = 3;
    b->pb_cdi_stages.pbs_next = later;
    b->pb_cur_stagep = later;
    Vecs v;
    ASSERT_EQ(deal_trap(d.c, [&] { v.info2(d.c, 0); }), 0) << d.top.msg();
    EXPECT_EQ(v.freq[0], mos == 6 ? 2 : 0);
    EXPECT_EQ(b->pb_cur_stagep, later);
    b->pb_cur_stagep = &b->pb_cdi_stages;
  }
}

TEST(TrancheEntries, SecondCopyFlagsAndIndexDependencies) {
  struct Case {
    const char *what;
    std::function<void(CMO *, TRANCHE *)> set;
    std::function<void(const Vecs &)> check;
  };
  std::vector<Case> cases = {
      {"no index dependency", [](CMO *, TRANCHE *) {}, [](const Vecs &v) { EXPECT_EQ(v.index_deps[1], -1); }},
      {"one index",
       [](CMO *c, TRANCHE *t) {
         t->t_n_index_deps = 1;
         t->t_v_index_deps = mk<int>(c, 1);
         t->t_v_index_deps[0] = 7;
       },
       [](const Vecs &v) { EXPECT_EQ(v.index_deps[1], 7); }},
      {"several indices",
       [](CMO *c, TRANCHE *t) {
         t->t_n_index_deps = 2;
         t->t_v_index_deps = mk<int>(c, 2);
         t->t_v_index_deps[0] = 7;
         t->t_v_index_deps[1] = 1;
       },
       [](const Vecs &v) { EXPECT_EQ(v.index_deps[1], -2); }},
      {"funded from collateral",
       [](CMO *, TRANCHE *t) {
         t->t_is_funding_from = 1;
         t->t_pseudo_type = 5;
       },
       [](const Vecs &v) { EXPECT_EQ(v.pseudo[1], 1); }},
      {"pseudo type", [](CMO *, TRANCHE *t) { t->t_pseudo_type = 5; },
       [](const Vecs &v) { EXPECT_EQ(v.pseudo[1], 5); }},
      {"wholly notional", [](CMO *, TRANCHE *t) { t->t_is_notional = 2; },
       [](const Vecs &v) {
         EXPECT_EQ(v.notional[1], 1);
         EXPECT_EQ(v.notional_flags[1], 2);
       }},
      {"partly notional", [](CMO *, TRANCHE *t) { t->t_is_notional = 1; },
       [](const Vecs &v) {
         EXPECT_EQ(v.notional[1], 0);
         EXPECT_EQ(v.notional_flags[1], 1);
       }},
      {"IO tranche", [](CMO *, TRANCHE *t) { t->t_is_io = 1; },
       [](const Vecs &v) {
         EXPECT_EQ(v.notional[1], 1);
         EXPECT_EQ(v.notional_flags[1], 2);
       }},
      {"plain copies",
       [](CMO *, TRANCHE *t) {
         t->t_recdate_delay = 3;
         t->t_entitled_to_nxtpmt = 1;
         t->t_orig_lossposition = 4;
         t->t_cur_lossposition = 2;
         snprintf(t->t_indexsubname, sizeof t->t_indexsubname, "%s", "NONAME");
       },
       [](const Vecs &v) {
         EXPECT_EQ(v.recdelay[1], 3);
         EXPECT_EQ(v.entitled[1], 1);
         EXPECT_EQ(v.origloss[1], 4);
         EXPECT_EQ(v.curloss[1], 2);
         EXPECT_STREQ(v.subnames[1], "NONAME");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResultDeal d;
    add_tranche(d.c, "");
    TRANCHE *t = add_tranche(d.c, "A1");
    add_block(d.c);
    add_share(d.c, t, 1);
    c.set(d.c, t);
    Vecs v;
    ASSERT_EQ(deal_trap(d.c, [&] { v.info2(d.c, 1); }), 0) << d.top.msg();
    c.check(v);
  }
}

TEST(TrancheEntries, HistoricalDistributionOfTheBaseMonth) {
  struct Case {
    const char *what;
    int start_uservect_per;
    char provided;
    bool copied;
  };
  // Base update 20240101 is period 13 of a clock anchored at 20230125; with
  // 2 additional months and 10 user periods the month is entry 5.
  const Case cases[] = {
      {"given for the month", 10, 1, true},
      {"not given for the month", 10, 0, false},
      {"month before the history", 20, 1, false},
      {"month past the history", 0, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResultDeal d;
    d.c->cmo_curper_anchor_date = 20230125;
    d.c->cmo_base_cdu_date = 20240101;
    d.c->cmo_latest_cdu_date = 20240301;
    d.c->cmo_nmonth_allow_addl_known_cf = 2;
    d.c->cmo_init_start_uservect_per = c.start_uservect_per;
    add_tranche(d.c, "");
    TRANCHE *t = add_tranche(d.c, "A1");
    t->t_n_hist_alloc = 8;
    t->t_hist_dist_provided = mk<char>(d.c, 8 + 2);
    t->t_hist_dist_provided[5] = c.provided;
    t->t_hist_dist_provided[0] = 1;
    for (int k = 0; k < TR_N_CDU_DIST; k++)
      t->t_cdu_dist_vector[k] = 100 + k;
    std::vector<std::vector<double>> dist(OCMO_N_TRANCHEDIST_VECTORS, std::vector<double>(3, -1));
    for (int k = 0; k < OCMO_N_TRANCHEDIST_VECTORS; k++)
      d.o().ocmo_tranchedist_vectors[k] = dist[k].data();
    ASSERT_EQ(deal_trap(d.c, [&] { cmo_itninfo3(&d.o(), 1); }), 0) << d.top.msg();
    for (int k = 0; k < OCMO_N_TRANCHEDIST_VECTORS; k++) {
      EXPECT_EQ(dist[k][1], c.copied ? 100 + k : -1) << k;
      EXPECT_EQ(dist[k][0], -1);
      EXPECT_EQ(dist[k][2], -1);
    }
  }
}

/* ---- rating agencies ---- */

namespace {

/* Four agencies in the environment; the test owns them. */
struct Agencies {
  RATING_AGENCY recs[4] = {};
  RATING_AGENCY *vec[4] = {};
  char codes[4][4] = {"A0", "A1", "A2", "A3"};
  char names[4][8] = {"Agency0", "Agency1", "Agency2", "Agency3"};
  CMOENV *envp;
  explicit Agencies(CMOENV *e) : envp(e) {
    for (int i = 0; i < 4; i++) {
      recs[i].rating_codestr = codes[i];
      recs[i].rating_namestr = names[i];
      vec[i] = &recs[i];
    }
    envp->cmoenv_v_rating_agencies = vec;
    envp->cmoenv_n_rating_agencies = 4;
  }
  ~Agencies() {
    envp->cmoenv_v_rating_agencies = nullptr;
    envp->cmoenv_n_rating_agencies = 0;
  }
};

void add_watch(CMO *c, TRANCHE *t, int agency) {
  auto *w = mk<RATING_WATCH_INFO>(c);
  w->rw_agency = agency;
  RATING_WATCH_INFO **link = &t->t_rating_watch_list;
  while (*link)
    link = &(*link)->rw_next;
  *link = w;
}

std::vector<int> watches(const TRANCHE *t) {
  std::vector<int> out;
  for (const RATING_WATCH_INFO *w = t->t_rating_watch_list; w; w = w->rw_next)
    out.push_back(w->rw_agency);
  return out;
}

void use_agencies(CMO *c, std::vector<int> positions) {
  int *v = mk<int>(c, (int)positions.size());
  for (size_t i = 0; i < positions.size(); i++)
    v[i] = positions[i];
  c->cmo_v_rating_agency_used = (decltype(c->cmo_v_rating_agency_used))(void *)v;
  c->cmo_n_rating_agency_used = (int)positions.size();
}

void free_agency_vectors(ResultDeal &d) {
  orvelsys_free(d.o().ocmo_vrating_agency_names, 0, &d.c->cmo_orvelsys, nullptr);
  orvelsys_free(d.o().ocmo_vrating_agency_codes, 0, &d.c->cmo_orvelsys, nullptr);
  d.o().ocmo_vrating_agency_names = d.o().ocmo_vrating_agency_codes = nullptr;
}

}  // namespace

TEST(RatingAgencies, UsedAgenciesAreRenumberedAndOthersWatchesDropped) {
  ResultDeal d;
  Agencies ag(d.c->cmo_cmoenvp);
  add_tranche(d.c, "");
  TRANCHE *t1 = add_tranche(d.c, "A1");
  TRANCHE *t2 = add_tranche(d.c, "A2");
  use_agencies(d.c, {3, 1});
  for (int a : {1, 2, 3, 2})
    add_watch(d.c, t1, a);
  add_watch(d.c, t2, 2);
  add_watch(d.c, t2, 3);
  cmo_set_rating_agencies(&d.o(), d.c);
  ASSERT_EQ(d.o().ocmo_n_rating_agencies, 2);
  EXPECT_STREQ(d.o().ocmo_vrating_agency_names[0], "Agency3");
  EXPECT_STREQ(d.o().ocmo_vrating_agency_codes[0], "A3");
  EXPECT_STREQ(d.o().ocmo_vrating_agency_names[1], "Agency1");
  EXPECT_STREQ(d.o().ocmo_vrating_agency_codes[1], "A1");
  EXPECT_EQ(watches(t1), (std::vector<int>{1, 0}));
  EXPECT_EQ(watches(t2), (std::vector<int>{0}));
  // A second fill must not take the new numbers for environment positions.
  cmo_set_rating_agencies(&d.o(), d.c);
  EXPECT_EQ(watches(t1), (std::vector<int>{1, 0}));
  EXPECT_EQ(watches(t2), (std::vector<int>{0}));
  free_agency_vectors(d);
}

TEST(RatingAgencies, AllAgenciesKeepTheEnvironmentsNumbering) {
  ResultDeal d;
  Agencies ag(d.c->cmo_cmoenvp);
  d.c->cmo_make_all_rating_agencies = 1;
  use_agencies(d.c, {3});
  TRANCHE *t = add_tranche(d.c, "");
  for (int a : {2, 0, 3})
    add_watch(d.c, t, a);
  cmo_set_rating_agencies(&d.o(), d.c);
  ASSERT_EQ(d.o().ocmo_n_rating_agencies, 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(d.o().ocmo_vrating_agency_names[i], ag.names[i]);
    EXPECT_EQ(d.o().ocmo_vrating_agency_codes[i], ag.codes[i]);
  }
  EXPECT_EQ(watches(t), (std::vector<int>{2, 0, 3}));
  free_agency_vectors(d);
}

TEST(RatingAgencies, NothingWithoutAnAgencyTable) {
  ResultDeal d;
  TRANCHE *t = add_tranche(d.c, "");
  add_watch(d.c, t, 2);
  use_agencies(d.c, {1});
  cmo_set_rating_agencies(&d.o(), d.c);
  EXPECT_EQ(d.o().ocmo_n_rating_agencies, 0);
  EXPECT_EQ(d.o().ocmo_vrating_agency_names, nullptr);
  EXPECT_EQ(watches(t), (std::vector<int>{2}));
}

/* ---- parse-error information ---- */

TEST(ParseErrorInfo, CopiesForTheCallersOptionsRecord) {
  struct Case {
    const char *fn;
    const char *msg2;
  };
  for (const Case c : {Case{"deal.cdi", "near column 4"}, Case{nullptr, nullptr}}) {
    SCOPED_TRACE(c.fn ? c.fn : "no file");
    ResultDeal d;
    CMO *cmop = d.c;
    cmop->cmo_pars_recnum = 12;
    cmop->cmo_pars_reccol = 5;
    cmop->cmo_pars_errwhen = 3;
    cmop->cmo_pars_fn = c.fn ? text(cmop, c.fn) : nullptr;
    cmop->cmo_pars_errmsg1 = text(cmop, "Unknown keyword");
    cmop->cmo_pars_errmsg2 = c.msg2 ? text(cmop, c.msg2) : nullptr;
    cmop->cmo_pars_errrec = text(cmop, "TRANCHE \"A1\" FOO");
    cmop->cmo_deal_settle_date = 20240130;
    cmop->cmo_gc_fdate = 20240125;
    OCMOMISC m{};
    static char keep[] = "earlier.cdi";
    m.ocmomisc_pars_fn = keep;
    cmoy_parserr_info(cmop, &m.ocmomisc_pars_recnum, &m.ocmomisc_pars_reccol, &m.ocmomisc_pars_errwhen,
                      &m.ocmomisc_pars_fn, &m.ocmomisc_pars_errmsg1, &m.ocmomisc_pars_errmsg2, &m.ocmomisc_pars_errmsg3,
                      &m.ocmomisc_pars_errrec, &m.ocmomisc_deal_settle_date, &m.ocmomisc_tranche_fdate);
    EXPECT_EQ(m.ocmomisc_pars_recnum, 12);
    EXPECT_EQ(m.ocmomisc_pars_reccol, 5);
    EXPECT_EQ(m.ocmomisc_pars_errwhen, 3);
    EXPECT_EQ(m.ocmomisc_deal_settle_date, 20240130);
    EXPECT_EQ(m.ocmomisc_tranche_fdate, 20240125);
    EXPECT_STREQ(m.ocmomisc_pars_errmsg1, "Unknown keyword");
    EXPECT_NE(m.ocmomisc_pars_errmsg1, cmop->cmo_pars_errmsg1);
    EXPECT_STREQ(m.ocmomisc_pars_errrec, "TRANCHE \"A1\" FOO");
    EXPECT_EQ(m.ocmomisc_pars_errmsg3, nullptr);
    if (c.msg2)
      EXPECT_STREQ(m.ocmomisc_pars_errmsg2, c.msg2);
    else
      EXPECT_EQ(m.ocmomisc_pars_errmsg2, nullptr);
    if (c.fn) {
      EXPECT_STREQ(m.ocmomisc_pars_fn, c.fn);
      EXPECT_NE(m.ocmomisc_pars_fn, cmop->cmo_pars_fn);
      orvelsys_errmsg_free(&m.ocmomisc_pars_fn, nullptr, nullptr);
    } else {
      EXPECT_EQ(m.ocmomisc_pars_fn, keep);
    }
    for (char **p :
         {&m.ocmomisc_pars_errmsg1, &m.ocmomisc_pars_errmsg2, &m.ocmomisc_pars_errmsg3, &m.ocmomisc_pars_errrec})
      orvelsys_errmsg_free(p, nullptr, nullptr);
    for (char **p : {&cmop->cmo_pars_fn, &cmop->cmo_pars_errmsg1, &cmop->cmo_pars_errmsg2, &cmop->cmo_pars_errrec})
      orvelsys_free(*p, 0, &cmop->cmo_orvelsys, nullptr), *p = nullptr;
  }
}
