// A pool parsed from a deal file turned into its loan record and run: the
// agency 100 PSA pass-through against the hand-filled record, then the
// conversion's cases, the payment calendar, deal schedules as amortisation
// schedules, prepayment curves, the hook test and the rule of 78.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../parser/load_fixture.h"
#include "deal/cmoindex.h"
#include "engine/cmmbuser.h"
#include "engine/cmoccf.h"
#include "engine/mbs.h"
#include "parser/cmopars_collat.h"
#include "sys/datecalc.h"

using namespace loadtest;
using ::testing::HasSubstr;

namespace {

int tranche_double(CMO *c, int, int) {
  skip_section(c);
  add_pt100_tranche_a(c);
  return CM_DISP_SAME;
}

int rules_double(CMO *c, int, int) {
  skip_section(c);
  return CM_DISP_SAME;
}

// The tranche and rule sections are doubles; the collateral is the real
// parser's.
struct Doubles {
  CM_SECTION_PARSER kept[2];
  Doubles() {
    kept[0] = cm_section_parsers[2];
    kept[1] = cm_section_parsers[1];
    cm_section_parsers[2].sp_fcn = tranche_double;
    cm_section_parsers[1].sp_fcn = rules_double;
  }
  ~Doubles() {
    cm_section_parsers[2] = kept[0];
    cm_section_parsers[1] = kept[1];
  }
};

std::string pt100(const std::string &pool_lines) {
  return "! PT100.CDI\n! DEAL SIZE 400000000\n! SETTLEMENT DATE: 20231228\n! TRANCHE \"A\" SEN_FIX\n"
         " BLOCK 400000000 AT 5\n! CMO BLOCK PAYMENT RULES\n PAY A\n! COLLATERAL\nGNMA 1/1/2024 55 54\n" +
         pool_lines;
}

struct Deal {
  Doubles doubles;
  LoadDeal d{0, "PT100"};
  explicit Deal(const std::string &pool_lines = "M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n") {
    d.write("pt100.cdi", pt100(pool_lines));
    EXPECT_EQ(cm_deal_drive(d.c), 0) << d.msg() << " " << (d.c->cmo_pars_errmsg1 ? d.c->cmo_pars_errmsg1 : "");
  }
  CMO *c() const { return d.c; }
  POOL_INFO *pool() const { return d.c->cmo_mpip; }
  int trap(const std::function<void()> &f) { return d.trap(f); }
  std::string msg() const { return d.msg(); }
};

// A loan record with its output vectors, cells 0 to 360.
struct Record {
  MB mb{};
  MBWORK w{};
  std::vector<std::vector<double>> store;
  double speed[2] = {0, 100};
  Record() {
    cmbs__init(&mb);
    mb.mb_workp = &w;
    mb.mb_alloc_ncoups = 360;
    for (double *MB::*v :
         {&MB::mb_vbalance, &MB::mb_vinterest, &MB::mb_vprincipal, &MB::mb_vcashflow, &MB::mb_vschedprincipal}) {
      store.emplace_back(361, 0.0);
      mb.*v = store.back().data();
    }
    mb.mb_recalcflows = 1;
  }
  // One speed cell of 100 in the deal's unit.
  void one_speed() {
    mb.mb_npreprates = 1;
    mb.mb_vpreprates = speed;
  }
};

// The record filled by hand for the agency 100 PSA example.
void hand_filled(Record &r) {
  r.mb.mb_curbalance = 4e8;
  r.mb.mb_netrate = 7.5;
  r.mb.mb_servrate = 0.625;
  r.mb.mb_ncoups = 360;
  r.mb.mb_curage = r.mb.mb_wala = r.mb.mb_wala_psa = 3;
  r.mb.mb_preptype = 3;
  r.mb.mb_preprate = 100;
}

bool same_bits(const double *a, const double *b, int n) { return memcmp(a, b, (size_t)n * sizeof(double)) == 0; }

TEST(PoolToLoanRecord, ThePsaPassThroughParsedConvertedAndRunIsTheHandFilledRecordBitForBit) {
  Record literal;
  hand_filled(literal);
  ASSERT_EQ(cmbs__calcflows_limited(&literal.mb, 357, 357), 357);
  for (const char *line : {"M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n",
                           "M P1 MTG 00 WAC 8.125 1 400000000 0.625 0 357:3 357 360\n"}) {
    SCOPED_TRACE(line);
    Deal deal(line);
    POOL_INFO *p = deal.pool();
    ASSERT_NE(p, nullptr);
    deal.c()->cmo_preptype = 13;  // PSA in the deal's units
    Record r;
    r.one_speed();
    ASSERT_EQ(deal.trap([&] { cm_pi_to_mbs_more(deal.c(), p, &r.mb, 0); }), 0) << deal.msg();
    EXPECT_EQ(r.mb.mb_user_1per_fcn, nullptr);
    EXPECT_EQ(r.mb.mb_preptype, 13);
    ASSERT_EQ(cmbs__calcflows_limited(&r.mb, 357, 357), 357);
    EXPECT_EQ(r.w.w_init_prp_type, 13);
    EXPECT_NEAR(r.mb.mb_vcashflow[1], 3035005.37, 0.005);
    EXPECT_NEAR(r.mb.mb_vcashflow[2], 3100020.04, 0.005);
    EXPECT_NEAR(r.mb.mb_vcashflow[357], 504331.08, 0.005);
    double principal = 0;
    for (int m = 1; m <= 357; m++)
      principal += r.mb.mb_vprincipal[m];
    EXPECT_NEAR(principal, 4e8, 1e-4);

    // The same pool filled by hand from the rates the deal file gave (the
    // reader's 0.625 is its digit sum, not the literal).
    Record hand;
    hand_filled(hand);
    hand.mb.mb_netrate = p->pi_netcoupon;
    hand.mb.mb_servrate = p->pi_servfee;
    ASSERT_EQ(cmbs__calcflows_limited(&hand.mb, 357, 357), 357);
    for (double *MB::*v : {&MB::mb_vcashflow, &MB::mb_vprincipal, &MB::mb_vinterest, &MB::mb_vschedprincipal,
                           &MB::mb_vbalance})
      EXPECT_TRUE(same_bits(r.mb.*v, hand.mb.*v, 358));
    // The literal record's balances are the same bits as well.
    EXPECT_TRUE(same_bits(r.mb.mb_vbalance, literal.mb.mb_vbalance, 358));
  }
}

/* ---- the conversion's cases ---- */

struct Converted {
  Deal deal;
  Record r;
  int code = 0;
  std::string why;
  template <class F>
  explicit Converted(F &&prepare, int mode = 0) {
    prepare(deal.c(), deal.pool());
    code = deal.trap([&] { cm_pi_to_mbs_more(deal.c(), deal.pool(), &r.mb, mode); });
    why = deal.msg();
  }
};

CMO_PISERV_INFO *serv(CMO *c, POOL_INFO *p) { return p->pi_servp ? p->pi_servp : cm_malloc_piservp(c, p); }

TEST(PoolToLoanRecord, BalanceFactorAndAmortisationCases) {
  struct Case {
    const char *what;
    std::function<void(CMO *, POOL_INFO *)> prepare;
    std::function<void(const POOL_INFO *, const MB &)> check;
  } cases[] = {
      {"GNMA fourth factor just below 5e-4 keeps the current factor",
       [](CMO *, POOL_INFO *p) {
         p->pi_agency = 0;
         p->pi_factors[0] = 0.5;
         p->pi_curbal = 2e8;
         p->pi_factors[3] = 4.99e-4;
       },
       [](const POOL_INFO *, const MB &m) {
         EXPECT_EQ(m.mb_curfactor, 0.5);
         EXPECT_EQ(m.mb_curbalance, 2e8);
         EXPECT_EQ(m.mb_origbalance, 4e8);
       }},
      {"GNMA fourth factor at 5e-4 takes it",
       [](CMO *, POOL_INFO *p) {
         p->pi_agency = 7;
         p->pi_factors[0] = 0.5;
         p->pi_factors[3] = 5e-4;
       },
       [](const POOL_INFO *, const MB &m) {
         EXPECT_EQ(m.mb_curfactor, 5e-4);
         EXPECT_EQ(m.mb_curbalance, 4e8 * 5e-4);
       }},
      {"FNMA never takes the fourth factor",
       [](CMO *, POOL_INFO *p) {
         p->pi_agency = 1;
         p->pi_factors[0] = 0.5;
         p->pi_curbal = 2e8;
         p->pi_factors[3] = 0.25;
       },
       [](const POOL_INFO *, const MB &m) { EXPECT_EQ(m.mb_curfactor, 0.5); }},
      {"zero factor", [](CMO *, POOL_INFO *p) { p->pi_agency = 1, p->pi_factors[0] = 0; },
       [](const POOL_INFO *, const MB &m) { EXPECT_EQ(m.mb_origbalance, 0); }},
      {"NONE without interest-only months never amortises",
       [](CMO *, POOL_INFO *p) { p->pi_amort_type = 2, p->pi_noamort_mos = 0; },
       [](const POOL_INFO *, const MB &m) { EXPECT_EQ(m.mb_amort_start_age, 9999); }},
      {"NONE with 36 months starts at age 37", [](CMO *, POOL_INFO *p) { p->pi_amort_type = 2, p->pi_noamort_mos = 36; },
       [](const POOL_INFO *, const MB &m) { EXPECT_EQ(m.mb_amort_start_age, 37); }},
      {"balloon interest-only REGULAR becomes NONE", [](CMO *, POOL_INFO *p) { p->pi_balloon_io = 1; },
       [](const POOL_INFO *p, const MB &m) {
         EXPECT_EQ(p->pi_amort_type, 2);
         EXPECT_EQ(m.mb_amort_start_age, 9999);
       }},
      {"balloon interest-only MIXED stays MIXED", [](CMO *, POOL_INFO *p) { p->pi_balloon_io = 1, p->pi_amort_type = 13; },
       [](const POOL_INFO *p, const MB &m) {
         EXPECT_EQ(p->pi_amort_type, 13);
         EXPECT_EQ(m.mb_sched_special, 1);
       }},
      {"LEVEL_PRINC", [](CMO *, POOL_INFO *p) { p->pi_amort_type = 6, p->pi_noamort_mos = 12; },
       [](const POOL_INFO *, const MB &m) {
         EXPECT_EQ(m.mb_amort_type, 10);
         EXPECT_EQ(m.mb_amort_start_age, 13);
       }},
      {"CONSTANT_PMT keeps its negative-amortisation mark",
       [](CMO *c, POOL_INFO *p) {
         p->pi_amort_type = 11;
         auto *am = (LOAN_AMORT_INFO *)orvelsys_sizemalloc_exact(sizeof(LOAN_AMORT_INFO), &c->cmo_orvelsys, nullptr);
         am->aminf_constant_pmt = 1234.5;
         am->aminf_disallow_negam = 1;
         serv(c, p)->cmpiserv_amortinfop = am;
       },
       [](const POOL_INFO *, const MB &m) {
         EXPECT_EQ(m.mb_amort_type, 15);
         EXPECT_EQ(m.mb_init_payment, 1234.5);
         EXPECT_EQ(m.mb_can_negam, 100);
       }},
      {"a servicing schedule is shared, not copied",
       [](CMO *c, POOL_INFO *p) {
         p->pi_amort_type = 3;
         CMO_PISERV_INFO *s = serv(c, p);
         s->cmpiserv_sched_n_vals = 3;
         s->cmpiserv_sched_vals = (double *)orvelsys_sizemalloc_exact(4 * sizeof(double), &c->cmo_orvelsys, nullptr);
       },
       [](const POOL_INFO *p, const MB &m) {
         EXPECT_EQ(m.mb_amort_type, 5);
         EXPECT_EQ(m.mb_amort_nsched, 3);
         EXPECT_EQ(m.mb_amort_vsched, p->pi_servp->cmpiserv_sched_vals);
       }},
      {"TERMLOAN schedule accruing on the non-paying reduction",
       [](CMO *c, POOL_INFO *p) {
         p->pi_amort_type = 3;
         p->pi_category = 11;
         serv(c, p)->cmpiserv2_flags |= 0x8;
       },
       [](const POOL_INFO *, const MB &m) { EXPECT_EQ(m.mb_amort_type, 17); }},
      {"bond pool paid quarterly, remaining term 357",
       [](CMO *c, POOL_INFO *p) {
         auto *b = (PIBOND_INFO *)orvelsys_sizemalloc_exact(sizeof(PIBOND_INFO), &c->cmo_orvelsys, nullptr);
         b->pibond_freq = 4;
         p->pi_pibondp = b;
       },
       [](const POOL_INFO *, const MB &m) {
         EXPECT_EQ(m.mb_freq, 4);
         EXPECT_EQ(m.mb_next_pmt_month, 3);
       }},
      {"prefunded loan younger than its prefunding period",
       [](CMO *c, POOL_INFO *p) {
         p->pi_gtpm_flag = 4;
         p->pi_gtpm_term = 5;
         serv(c, p)->cmpiserv_prefund_end_per = 5;
         c->cmo_prefund_loan_payint = 0;
       },
       [](const POOL_INFO *, const MB &m) {
         EXPECT_EQ(m.mb_gpm_flag, 4);
         EXPECT_EQ(m.mb_wala, 0);
         EXPECT_EQ(m.mb_gpm_term, 2);
         EXPECT_NE(m.mb_user_1per_fcn, nullptr);  // interest is not paid while prefunded
       }},
      {"a REVENUE pool always runs the hook", [](CMO *, POOL_INFO *p) { p->pi_category = 14; },
       [](const POOL_INFO *p, const MB &m) {
         EXPECT_NE(m.mb_user_1per_fcn, nullptr);
         EXPECT_EQ(m.mb_user_1per_fcn_argb, p);
       }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Converted cv(k.prepare);
    ASSERT_EQ(cv.code, 0) << cv.why;
    k.check(cv.deal.pool(), cv.r.mb);
  }
}

TEST(PoolToLoanRecord, RefusedPools) {
  struct Case {
    const char *what;
    std::function<void(CMO *, POOL_INFO *)> prepare;
    int mode;
    const char *msg;
  } cases[] = {
      {"bond pool without frequency",
       [](CMO *c, POOL_INFO *p) {
         p->pi_pibondp = (PIBOND_INFO *)orvelsys_sizemalloc_exact(sizeof(PIBOND_INFO), &c->cmo_orvelsys, nullptr);
       },
       0, "PI_TO_MBS: bond has 0 freq"},
      {"semi-monthly sub-model", [](CMO *c, POOL_INFO *p) { serv(c, p)->cmpiserv2_flags |= 0x800; }, 1,
       "not yet supported: semi-monthly loans"},
      {"deal schedule number beyond the deal's",
       [](CMO *, POOL_INFO *p) { p->pi_amort_type = 3, p->pi_noamort_mos = -7; }, 0, "Bad schedule # 7."},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Converted cv(k.prepare, k.mode);
    EXPECT_NE(cv.code, 0);
    EXPECT_THAT(cv.why, HasSubstr(k.msg));
  }
  // In mode 0 a semi-monthly loan gets no sub-model record.
  Converted sm([](CMO *c, POOL_INFO *p) { serv(c, p)->cmpiserv2_flags |= 0x800; });
  EXPECT_EQ(sm.code, 0) << sm.why;
  EXPECT_EQ(sm.r.mb.mb_sm_mbp, nullptr);
}

TEST(PoolToLoanRecord, UnmodifiedCouponForOptimalInterestOnlyWhenTheDealAsksForIt) {
  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  POOL_INFO before_mod{};
  before_mod.pi_netcoupon = 8.0;
  before_mod.pi_servfee = 0.5;
  CMO_PISERV_INFO *s = nullptr;
  ASSERT_EQ(deal.trap([&] { s = cm_malloc_piservp(c, p); }), 0) << deal.msg();
  s->cmpiserv_unmodified_pip = &before_mod;
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    c->cmo_deal_use_coll_feature = asked ? 0x80 : 0;
    Record rec;
    double um[2] = {-1, -1}, net[2] = {0, 0}, serv[2] = {0, 0};
    rec.mb.mb_vnetrates_um = um;
    rec.mb.mb_vnetrates = net;
    rec.mb.mb_vservrates = serv;
    ASSERT_EQ(deal.trap([&] { cm_pi_to_mbs_more(c, p, &rec.mb, 0); }), 0) << deal.msg();
    // The coupon before modification, net of the pool's own fee.
    EXPECT_DOUBLE_EQ(um[0], asked ? 8.0 + 0.5 - p->pi_servfee : -1);
    EXPECT_EQ(um[1], -1);
    EXPECT_EQ(rec.mb.mb_use_vnetrates_as_output, asked ? 1 : 0);
    if (asked) {
      EXPECT_NE(rec.mb.mb_user_1per_fcn, nullptr) << "the loan hook keeps the unmodified coupon";
    }
  }
  s->cmpiserv_unmodified_pip = nullptr;
}

TEST(PoolToLoanRecord, SubModelRecordDoublesTermsAndHalvesRates) {
  Converted cv([](CMO *, POOL_INFO *) {}, 2);
  ASSERT_EQ(cv.code, 0) << cv.why;
  const MB &m = cv.r.mb;
  EXPECT_EQ(m.mb_ncoups, 720);
  EXPECT_EQ(m.mb_curage, 6);
  EXPECT_EQ(m.mb_wala, 6);
  EXPECT_EQ(m.mb_netrate, cv.deal.pool()->pi_netcoupon / 2);
  EXPECT_EQ(m.mb_servrate, cv.deal.pool()->pi_servfee / 2);
  EXPECT_EQ(m.mb_freq, 12);
  EXPECT_EQ(m.mb_user_1per_fcn, nullptr);
}

// The prepay symbol never writes into the shared placeholder.
TEST(PoolToLoanRecord, PrepaySymbolCopiesThePlaceholderBeforeWriting) {
  PI_INTERNAL before;
  memcpy(&before, &cmo_pi_internal_dummy_not_setup, sizeof before);
  Converted cv([](CMO *c, POOL_INFO *p) {
    c->cmo_has_prepay_symbol = 1;
    p->pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
  });
  ASSERT_EQ(cv.code, 0) << cv.why;
  const POOL_INFO *p = cv.deal.pool();
  EXPECT_NE(p->pi_internalp, CMO_PI_INTERNAL_DUMMY_NOT_SETUP);
  const auto *in = reinterpret_cast<const PI_INTERNAL *>(p->pi_internalp);
  ASSERT_NE(in->piinternal_utilp, nullptr);
  EXPECT_EQ(in->piinternal_utilp->piinternalu_alter_pi_origbal, -1e-20);
  EXPECT_EQ(cv.r.mb.mb_ps_vpaydown_frac, in->piinternal_utilp->piinternalu_psp->piinternalu_ps_vpaydown_frac);
  EXPECT_EQ(memcmp(&before, &cmo_pi_internal_dummy_not_setup, sizeof before), 0);
}

/* ---- payment calendar ---- */

TEST(PoolCalendar, FrequencyFirstPaymentAndLastPaidMonth) {
  struct Case {
    int freq, remterm, startper, accrual_mode;
    int want_freq, next, last;
  } cases[] = {
      {4, 10, 5, 0, 4, 1, 3}, {4, 12, 5, 0, 4, 3, 1}, {4, 10, 2, 0, 4, 1, 2},
      {4, 10, 5, 2, 4, 1, 0}, {0, 10, 5, 0, 12, 0, 0}, {-1, 0, 5, 0, 12, 0, 0},
      {12, 7, 5, 0, 12, 1, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "freq " << k.freq << " term " << k.remterm << " start " << k.startper);
    Deal deal;
    CMO *c = deal.c();
    POOL_INFO *p = deal.pool();
    if (k.freq >= 0)
      serv(c, p)->cmpiserv_loan_freq = k.freq;
    c->cmo_startper = k.startper;
    c->cmo_vgroupp[0]->group_first_collat_accrual = (signed char)k.accrual_mode;
    int16_t next = -1, last = -1;
    int freq = 0;
    ASSERT_EQ(deal.trap([&] { freq = cmo_pi_to_freq(c, p, k.remterm, &next, &last); }), 0) << deal.msg();
    EXPECT_EQ(freq, k.want_freq);
    EXPECT_EQ(next, k.next);
    EXPECT_EQ(last, k.last);
  }
}

TEST(PoolCalendar, FirstAccrualOfTheGroupThatDecides) {
  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  CMO__GROUP *g0 = c->cmo_vgroupp[0];
  int mode = -1;
  g0->group_first_collat_accrual = 0;
  c->cmo_max_first_collat_accrual = 3;
  EXPECT_EQ(cm_get_pi_first_collat_accrual_from_date(c, p, &mode), 0);
  EXPECT_EQ(mode, 3);
  c->cmo_max_first_collat_accrual = 0;
  EXPECT_EQ(cm_get_pi_first_collat_accrual_from_date(c, p, &mode), 0);
  EXPECT_EQ(mode, 1);
  g0->group_first_collat_accrual = 2;
  g0->group_first_collat_accrual_from_date = 20240110;
  EXPECT_EQ(cm_get_pi_first_collat_accrual_from_date(c, p, &mode), 20240110);
  EXPECT_EQ(mode, 2);
  p->pi_groupno = 99;
  EXPECT_NE(deal.trap([&] { cm_get_pi_first_collat_accrual_from_date(c, p, nullptr); }), 0);
}

TEST(PoolCalendar, TruncatedFirstPayment) {
  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  c->cmo_startper = 1;
  c->cmo_start_gc_fdate = 20231201;
  long *kept = c->cmo_coll_paydates;
  c->cmo_coll_paydates = nullptr;  // first collateral date a month after the start: 20240101
  const long pay = 20240101, prev = 20231201;
  struct Case {
    long trunc;
    double frac;
    int per;
  } cases[] = {
      {pay, 0, 1},
      {20231130, 1, -1},
      {20231216, (double)(days_diff_yyyymmdd(pay, 20231216) - 1) / days_diff_yyyymmdd(pay, prev), 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.trunc);
    int per = 1;
    EXPECT_DOUBLE_EQ(cm_calc_1st_per_trunc_frac_func(c, p, k.trunc, &per, nullptr), k.frac);
    EXPECT_EQ(per, k.per);
  }
  c->cmo_coll_paydates = kept;
}

/* ---- deal schedules as amortisation schedules ---- */

SCHED_ANCHOR *add_schedule(CMO *c, long first_date, std::vector<double> vals) {
  ORVELSYS *sys = &c->cmo_orvelsys;
  auto *sa = (SCHED_ANCHOR *)orvelsys_sizemalloc_exact(sizeof(SCHED_ANCHOR), sys, nullptr);
  sa->sa_schedno = ++c->cmo_nschedules;
  sa->sa_sched_n_vals = (int)vals.size();
  sa->sa_sched_vals = (double *)orvelsys_sizemalloc_exact((int64_t)(vals.size() * sizeof(double)), sys, nullptr);
  sa->sa_sched_dates = (long *)orvelsys_sizemalloc_exact((int64_t)(vals.size() * sizeof(long)), sys, nullptr);
  for (size_t i = 0; i < vals.size(); i++) {
    sa->sa_sched_vals[i] = vals[i];
    sa->sa_sched_dates[i] = addmo_yyyymmdd(first_date, (int)i);
  }
  sa->sa_next = c->cmo_schedules;
  c->cmo_schedules = sa;
  if (c->cmo_vschedules) {
    orvelsys_free(c->cmo_vschedules, 0, sys, nullptr);
    c->cmo_vschedules = nullptr;
  }
  return sa;
}

TEST(DealScheduleOfALoan, ALoanAgedFiveGetsAFourMonthHead) {
  Deal deal;
  CMO *c = deal.c();
  c->cmo_startper = 1;
  SCHED_ANCHOR *sa = add_schedule(c, c->cmo_issue_cdu_date, {10, 20, 30});
  MB mb{};
  ASSERT_EQ(deal.trap([&] { cm_mb_amort_sched_from_sap(c, &mb, sa, 5); }), 0) << deal.msg();
  EXPECT_EQ(sa->sa_sched_n_vals, 7);
  EXPECT_EQ(sa->sa_sched_dates[0], addmo_yyyymmdd(c->cmo_issue_cdu_date, -4));
  EXPECT_EQ(mb.mb_amort_nsched, 7);
  EXPECT_EQ(mb.mb_amort_vsched[5], 10);
  EXPECT_EQ(mb.mb_amort_vsched[7], 30);
  EXPECT_EQ(mb.mb_amort_vsched[4], 0);
}

// Two pools on one deal schedule: the younger converted first still sees
// the schedule after the older one's conversion, because the head was
// added once for both before either record viewed it.
TEST(DealScheduleOfALoan, ARecordViewingTheScheduleKeepsItsViewWhenAnOlderLoanFollows) {
  Deal deal("M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n"
            "M P2 MTG 00 7.5 1 400000000 0.625 0 355:5 355 360\n");
  CMO *c = deal.c();
  c->cmo_startper = 1;
  SCHED_ANCHOR *sa = add_schedule(c, c->cmo_issue_cdu_date, {10, 20, 30});
  POOL_INFO *young = deal.pool(), *old = young->pi_next;
  ASSERT_NE(old, nullptr);
  for (POOL_INFO *p : {young, old}) {
    p->pi_amort_type = 3;
    p->pi_noamort_mos = -sa->sa_schedno;
  }
  Record ry, ro;
  ASSERT_EQ(deal.trap([&] { cm_pi_to_mbs_more(c, young, &ry.mb, 0); }), 0) << deal.msg();
  const double *seen = ry.mb.mb_amort_vsched;
  ASSERT_EQ(deal.trap([&] { cm_pi_to_mbs_more(c, old, &ro.mb, 0); }), 0) << deal.msg();
  EXPECT_EQ(ry.mb.mb_amort_vsched, seen);
  EXPECT_EQ(ry.mb.mb_amort_vsched[young->pi_wala], 10);  // read after the older loan's conversion
  EXPECT_EQ(ro.mb.mb_amort_vsched[old->pi_wala], 10);
  EXPECT_EQ(ry.mb.mb_amort_nsched, young->pi_wala + 2);
  EXPECT_EQ(ro.mb.mb_amort_nsched, old->pi_wala + 2);
  EXPECT_EQ(sa->sa_sched_n_vals, 3 + old->pi_wala - 1);
}

/* ---- prepayment curves ---- */

PREPCURVE *curve(CMO *c, int rising, double start, double end, double step, int ignore_age, int nramp = 0) {
  ORVELSYS *sys = &c->cmo_orvelsys;
  auto *k = (PREPCURVE *)orvelsys_sizemalloc_exact(sizeof(PREPCURVE), sys, nullptr);
  k->ppc_rising_pers = rising;
  k->ppc_start_cpr = start;
  k->ppc_end_cpr = end;
  k->ppc_step_cpr = step;
  k->ppc_ignore_age_dep = ignore_age;
  k->ppc_speed_type = 2;
  if (nramp) {
    k->ppc_nramp = nramp;
    k->ppc_ramp = (double *)orvelsys_sizemalloc_exact(nramp * (int64_t)sizeof(double), sys, nullptr);
    for (int i = 0; i < nramp; i++)
      k->ppc_ramp[i] = 0.1 * (i + 1);
  }
  return k;
}

TEST(PrepaymentCurve, PositionedForTheRunsFirstPeriod) {
  Deal deal;
  CMO *c = deal.c();
  struct Case {
    int startper, ignore, nramp;
    int rising;
    double start, end, ramp0, ramp1;
  } cases[] = {
      {11, 1, 0, 20, 1 + 10 * 0.2, 7, 0, 0},
      {11, 0, 0, 30, 1, 7, 0, 0},
      {35, 1, 0, 1, 7, 7, 0, 0},
      {31, 1, 30, 2, 1, 7, 3.0, 3.0},
      {11, 1, 30, 20, 1, 7, 1.2, 1.2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "start " << k.startper << " ramp " << k.nramp);
    c->cmo_startper = k.startper;
    std::vector<double> ramp;
    for (int i = 0; i < k.nramp; i++)
      ramp.push_back(0.1 * (i + 1));
    PREPCURVE pc{};
    pc.ppc_rising_pers = 30;
    pc.ppc_start_cpr = 1;
    pc.ppc_end_cpr = 7;
    pc.ppc_step_cpr = 0.2;
    pc.ppc_ignore_age_dep = k.ignore;
    pc.ppc_nramp = k.nramp;
    pc.ppc_ramp = k.nramp ? ramp.data() : nullptr;
    MBPPC m{};
    cm_ppcp_to_mbppcp(c, &pc, &m);
    EXPECT_EQ(m.mbppc_rising_pers, k.rising);
    EXPECT_DOUBLE_EQ(m.mbppc_start_cpr, k.start);
    EXPECT_EQ(m.mbppc_end_cpr, k.end);
    if (k.nramp) {
      ASSERT_NE(m.mbppc_ramp, nullptr);
      EXPECT_DOUBLE_EQ(m.mbppc_ramp[0], k.ramp0);
      EXPECT_DOUBLE_EQ(m.mbppc_ramp[1], k.ramp1);
      orvelsys_free(m.mbppc_ramp, 0, &c->cmo_orvelsys, nullptr);
    } else {
      EXPECT_EQ(m.mbppc_ramp, nullptr);
    }
  }
}

TEST(PrepaymentCurve, CurveOfAPoolByTypeAndDrawFallback) {
  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  CMO__GROUP *g = c->cmo_vgroupp[0];
  g->group_ppc_info = curve(c, 12, 2, 8, 0.5, 0);
  double rate = 50;
  int8_t type = 17;
  MBPPC *m = nullptr;
  ASSERT_EQ(deal.trap([&] { m = cmo_ppc_to_mbppc(c, p, nullptr, &type, &rate, nullptr); }), 0) << deal.msg();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mbppc_rising_pers, 12);
  // A draw forecast without a draw curve runs on the prepayment curve.
  type = (int8_t)(17 | 0x80);
  ASSERT_EQ(deal.trap([&] { m = cmo_ppc_to_mbppc(c, p, m, &type, &rate, nullptr); }), 0) << deal.msg();
  EXPECT_EQ(type, 17);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mbppc_end_cpr, 8);
  // Another type frees the record.
  type = 13;
  ASSERT_EQ(deal.trap([&] { m = cmo_ppc_to_mbppc(c, p, m, &type, &rate, nullptr); }), 0) << deal.msg();
  EXPECT_EQ(m, nullptr);
  // FNMPS with one rising period.
  double v[5] = {0, 2, 6, 1, 75};
  type = 90;
  ASSERT_EQ(deal.trap([&] { m = cmo_ppc_to_mbppc(c, p, nullptr, &type, &rate, v); }), 0) << deal.msg();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(rate, 75);
  EXPECT_EQ(m->mbppc_step_cpr, 4);
  EXPECT_EQ(m->mbppc_speed_type, 2);
  orvelsys_free(m, 0, &c->cmo_orvelsys, nullptr);

  struct Refused {
    int type;
    double *v;
    const char *msg;
  } refused[] = {
      {27, nullptr, "HPC can only be used on Reverse Mortgage deals"},
      {28 | 0x80, nullptr, "HDC can only be used on Reverse Mortgage deals"},
      {90, nullptr, "Incorrect usage of FNMPS prepayment type in conv2pmt mode"},
  };
  for (const Refused &k : refused) {
    type = (int8_t)k.type;
    EXPECT_NE(deal.trap([&] { cmo_ppc_to_mbppc(c, p, nullptr, &type, &rate, k.v); }), 0);
    EXPECT_THAT(deal.msg(), HasSubstr(k.msg));
  }
  c->cmo_default_ramps[1] = curve(c, 12, 2, 8, 0.5, 0);
  type = 28;
  EXPECT_NE(deal.trap([&] { cmo_ppc_to_mbppc(c, p, nullptr, &type, &rate, nullptr); }), 0);
  EXPECT_THAT(deal.msg(), HasSubstr("HDC can only be used as unit for Draw forecast"));
}

TEST(PrepaymentCurve, DrawCurveLoadedIntoTheWorkRecordOncePerType) {
  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  CMO__GROUP *g = c->cmo_vgroupp[0];
  g->group_ppc_info = curve(c, 12, 2, 8, 0.5, 0);
  g->group_draw_ppc_info = curve(c, 6, 1, 4, 0.6, 0, 6);
  auto *w = orvelsys_alloc_n<MBWORK>(1, &c->cmo_orvelsys);
  W_PPC own{};
  w->w_cur_ppcp = &own;
  w->w_prp_type = 3;

  ASSERT_EQ(deal.trap([&] { cm_setup_w_draw_ppc(c, p, w, 7); }), 0) << deal.msg();
  // The run's own prepayment type and curve are untouched.
  EXPECT_EQ(w->w_prp_type, 3);
  EXPECT_EQ(w->w_cur_ppcp, &own);
  EXPECT_EQ(own.wppc_type, 0);
  W_PPC *d = w->w_draw_ppcp;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->wppc_type, 7);
  EXPECT_EQ(d->wppc_rising_pers, 6);
  EXPECT_EQ(d->wppc_end_cpr, 4);
  ASSERT_NE(d->wppc_ramp, nullptr);
  EXPECT_DOUBLE_EQ(d->wppc_ramp[1], 0.2);

  // The same type again keeps what was loaded, even when the deal's curve changed.
  double *ramp = d->wppc_ramp;
  g->group_draw_ppc_info->ppc_end_cpr = 9;
  ASSERT_EQ(deal.trap([&] { cm_setup_w_draw_ppc(c, p, w, 7); }), 0) << deal.msg();
  EXPECT_EQ(d->wppc_ramp, ramp);
  EXPECT_EQ(d->wppc_end_cpr, 4);
  // Another type reloads; the old ramp is freed (the leak checker would see it).
  ASSERT_EQ(deal.trap([&] { cm_setup_w_draw_ppc(c, p, w, 17); }), 0) << deal.msg();
  EXPECT_EQ(d->wppc_type, 17);
  EXPECT_EQ(d->wppc_end_cpr, 9);
  EXPECT_EQ(w->w_prp_type, 3);
  // A type without a deal curve loads nothing.
  ASSERT_EQ(deal.trap([&] { cm_setup_w_draw_ppc(c, p, w, 3); }), 0) << deal.msg();
  EXPECT_EQ(d->wppc_type, 17);
  EXPECT_EQ(w->w_cur_ppcp, &own);
  // An error on the way restores the run's type and curve.
  EXPECT_NE(deal.trap([&] { cm_setup_w_draw_ppc(c, p, w, 90); }), 0);
  EXPECT_EQ(w->w_prp_type, 3);
  EXPECT_EQ(w->w_cur_ppcp, &own);

  w->w_cur_ppcp = nullptr;
  cmombwork_free(c, &w);
}

TEST(PrepaymentCurve, LockedAgesOfCpyAndCpp) {
  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  auto *ym = (YIELDMAINT *)orvelsys_sizemalloc_exact(sizeof(YIELDMAINT), &c->cmo_orvelsys, nullptr);
  ym->ym_nflags = 3;
  ym->ym_vflags = (int *)orvelsys_sizemalloc_exact(4 * sizeof(int), &c->cmo_orvelsys, nullptr);
  int flags[4] = {0, 4, 0, 2};  // age 1 penalty points, 3 and later locked
  memcpy(ym->ym_vflags, flags, sizeof flags);
  p->pi_ymp = ym;
  struct Case {
    int type, age, penalties;
    bool zero;
  } cases[] = {
      {18, 1, 0, false}, {19, 1, 0, true}, {18, 1, 2, false}, {19, 1, 2, false},
      {18, 2, 0, false}, {19, 5, 0, true}, {18, 5, 0, true},  {12, 5, 0, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "type " << k.type << " age " << k.age);
    c->cmo_altercollatp->altc_include_prepaypenalty = k.penalties;
    MBWORK w{};
    w.w_wala_psa = 0;
    w.w_prp_type = 1;
    w.w_cur_per = 9;
    double r = -1;
    ASSERT_EQ(deal.trap([&] { r = cm_convert_prep_rate(c, p, nullptr, &w, k.type, 20, k.age); }), 0) << deal.msg();
    EXPECT_EQ(w.w_prp_type, 1);
    EXPECT_EQ(w.w_cur_per, 9);
    if (k.zero)
      EXPECT_EQ(r, 0);
    else
      EXPECT_GT(r, 0);
  }
  MBWORK w{};
  EXPECT_NE(deal.trap([&] { cm_convert_prep_rate(c, p, nullptr, &w, 55, 20, 1); }), 0);
  EXPECT_THAT(deal.msg(), HasSubstr("CONVERT_PREP_RATE: unknown prepay type"));
}

/* ---- hook, yield maintenance and rule of 78 ---- */

TEST(LoanHook, InstalledOnlyForAReason) {
  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  CFASSUM *cfa = &c->cmo_assoc_ocmop->ocmo_cfassum;
  MB mb{};
  struct Case {
    int losses, forb, miscint;
    bool hook;
  } cases[] = {{0, 0, 0, false}, {0, 1, 0, false}, {1, 1, 0, true}, {0, 0, 1, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "losses " << k.losses << " forb " << k.forb);
    c->cmo_deal_with_losses = (char)k.losses;
    cfa->cfa_v_cfadj[OCMOCFADJ_ADDL_FORB].cfadj_nfrac = k.forb;
    cfa->cfa_v_cfadj[OCMOCFADJ_ADDL_MISCINT].cfadj_nfrac = k.miscint;
    int verdict = 0;
    cm_check_to_setup_mb_user_1per_fcn(c, p, &mb, &verdict);
    EXPECT_EQ(verdict, k.hook);
    EXPECT_EQ(mb.mb_user_1per_fcn != nullptr, k.hook);
    EXPECT_EQ(mb.mb_user_1per_fcn_arga, c);
  }
  cfa->cfa_v_cfadj[OCMOCFADJ_ADDL_FORB].cfadj_nfrac = 0;
  cfa->cfa_v_cfadj[OCMOCFADJ_ADDL_MISCINT].cfadj_nfrac = 0;
  c->cmo_deal_with_losses = 0;
}

TEST(YieldMaintenance, OptionsOfTheRun) {
  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  auto *ym = (YIELDMAINT *)orvelsys_sizemalloc_exact(sizeof(YIELDMAINT), &c->cmo_orvelsys, nullptr);
  ym->ym_nflags = 2;
  ym->ym_vflags = (int *)orvelsys_sizemalloc_exact(3 * sizeof(int), &c->cmo_orvelsys, nullptr);
  ym->ym_vpoints = (double *)orvelsys_sizemalloc_exact(3 * sizeof(double), &c->cmo_orvelsys, nullptr);
  p->pi_ymp = ym;
  struct Case {
    int opt, pvcf;
    int need;
    bool ignore_lockout, hook, points;
  } cases[] = {
      {2, 0, 0, false, false, false},
      {268, 0, 3, false, true, true},
      {268, 2, 0, false, false, true},
      {6, 0, 2, true, false, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.opt);
    c->cmo_current_include_prepaypenalty = k.opt;
    c->cmo_use_class_pvcf = (char)k.pvcf;
    MB mb{};
    ASSERT_EQ(deal.trap([&] { cm_pi_to_mbs_ym(c, p, &mb); }), 0) << deal.msg();
    EXPECT_EQ(mb.mb_need_prepaypenalty, k.need);
    EXPECT_EQ(mb.mb_ignore_prepay_lockout, k.ignore_lockout);
    EXPECT_EQ(mb.mb_user_1per_fcn != nullptr, k.hook);
    EXPECT_EQ(mb.mb_ym_vpoints != nullptr, k.points);
    EXPECT_EQ(mb.mb_ym_vflags, k.opt == 2 ? nullptr : ym->ym_vflags);
  }
  c->cmo_use_class_pvcf = 0;
  ym->ym_nflags = 0;
  c->cmo_current_include_prepaypenalty = 0;
  MB mb{};
  EXPECT_NE(deal.trap([&] { cm_pi_to_mbs_ym(c, p, &mb); }), 0);
  EXPECT_THAT(deal.msg(), HasSubstr("CM_PI_TO_MBS_YM: internal error ym_nflags vs ym_vflags"));
}

// Units of the remaining months over the units of all months, counted.
double rule78_counted(int n, int r) {
  double total = 0, remaining = 0;
  for (int i = 1; i <= n; i++) {
    total += n - i + 1;
    if (i > n - r)
      remaining += n - i + 1;
  }
  return total > 0 ? remaining / total : 0;
}

TEST(RuleOf78, FractionsAndPenalty) {
  EXPECT_EQ(Rule78_X(12, 12), 1);
  EXPECT_DOUBLE_EQ(Rule78_X(12, 6), 21.0 / 78);
  EXPECT_EQ(Rule78_X(12, 0), 0);
  EXPECT_EQ(Rule78_X(0, 3), 0);
  for (int n : {1, 7, 60, 360})
    for (int r : {0, 1, n / 2, n})
      EXPECT_DOUBLE_EQ(Rule78_X(n, r), rule78_counted(n, r)) << n << " " << r;

  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  EXPECT_EQ(cm_eval_ym_rule78(c, p, p->pi_remterm), 0);
  // Halfway through a 12-month loan: interest still due under actuarial
  // amortisation less the rule-of-78 refund, for a balance of 1.
  p->pi_origterm = 12;
  p->pi_remterm = 12;
  const double m = (p->pi_netcoupon + p->pi_servfee) / 1200;
  const double pr = m / (1 - std::pow(1 + m, -6)), pn = m / (1 - std::pow(1 + m, -12));
  EXPECT_NEAR(cm_eval_ym_rule78(c, p, 6), 6 * pr - 1 - (12 * pr - pr / pn) * 21.0 / 78, 1e-9);
}

/* ---- adjustable-rate terms ---- */

ARM_INFO *stage(CMO *c, int start_mo, int index) {
  auto *a = (ARM_INFO *)orvelsys_sizemalloc_exact(sizeof(ARM_INFO), &c->cmo_orvelsys, nullptr);
  a->armi_stage_start_mo = start_mo;
  a->armi_index = index;
  a->armi_index_multiplier = -1e20;
  a->armi_ntillreset = 6;
  a->armi_resetper = 12;
  a->armi_paym_ntillreset = 6;
  a->armi_paym_resetper = 12;
  a->armi_minpmt_pct = 100;
  a->armi_netmargin = 2.25;
  a->armi_rounding_method = -1;
  return a;
}

TEST(AdjustableRate, StageTermsIntoTheRecord) {
  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  struct Case {
    double indexval, prev;
    double want, want_prev;
  } cases[] = {{0, 0, 1e-20, 1e-20}, {4.5, 0, 4.5, 1e-20}, {-1e20, 3, -1e20, 3}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.indexval);
    ARM_INFO *a = stage(c, 0, -999);
    a->armi_indexval = k.indexval;
    a->armi_prev_indexval = k.prev;
    auto *r = (ARM_ROUND *)orvelsys_sizemalloc_exact(sizeof(ARM_ROUND), &c->cmo_orvelsys, nullptr);
    r->armr_target = 2;
    r->armr_unit = 0.125;
    r->armr_method = 1;
    a->armi_roundp = r;
    a->armi_rounding_method = 4;
    p->pi_armp = a;
    Record rec;
    ASSERT_EQ(deal.trap([&] { cm_pi_to_mbs_arm_static(c, p, a, &rec.mb); }), 0) << deal.msg();
    EXPECT_EQ(rec.mb.mb_arm_indexval, k.want);
    EXPECT_EQ(rec.mb.mb_arm_prev_indexval, k.want_prev);
    EXPECT_EQ(rec.mb.mb_arm_index_multiplier, 1);
    EXPECT_EQ(rec.mb.mb_netmargin, 2.25);
    ASSERT_NE(rec.mb.mb_v_armround, nullptr);
    EXPECT_EQ(rec.mb.mb_v_armround[1].mbarmr_unit, 0.125);
    EXPECT_EQ(rec.mb.mb_v_armround[0].mbarmr_target, 0);
    // Interest resets every 6 months and payments every 12 allow negative
    // amortisation; equal resets do not.
    EXPECT_EQ(rec.mb.mb_can_negam, 0);
    orvelsys_free(rec.mb.mb_v_armround, 0, &c->cmo_orvelsys, nullptr);
    p->pi_armp = nullptr;
    orvelsys_free(r, 0, &c->cmo_orvelsys, nullptr);
    orvelsys_free(a, 0, &c->cmo_orvelsys, nullptr);
  }
}

TEST(AdjustableRate, StageInForceAndSetUpWithoutForecast) {
  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  ARM_INFO *first = stage(c, 0, -999), *second = stage(c, 60, -999);
  second->armi_netmargin = 3;
  first->armi_next = second;
  p->pi_armp = first;
  EXPECT_EQ(cm_get_current_armp(c, first, 3, 56), first);
  EXPECT_EQ(cm_get_current_armp(c, first, 3, 57), second);
  EXPECT_EQ(cm_get_current_armp(c, first, 3, 0), first);

  Record rec;
  std::vector<double> idx(40, -1), net(40), serv(40);
  rec.mb.mb_vnetrates = net.data();
  rec.mb.mb_vservrates = serv.data();
  ASSERT_EQ(deal.trap([&] { cm_pi_to_mbs_more(c, p, &rec.mb, 0); }), 0) << deal.msg();
  // Without an index vector there is nowhere to put the index.
  EXPECT_NE(deal.trap([&] { cmo_pi_to_mbs_arm(c, p, &rec.mb, 1, 0); }), 0);
  EXPECT_THAT(deal.msg(), HasSubstr("CM_PI_TO_MBS_ARM: need malloc'ed indexvect"));
  rec.mb.mb_vindexrates = idx.data();
  ASSERT_EQ(deal.trap([&] { cmo_pi_to_mbs_arm(c, p, &rec.mb, 1, 0); }), 0) << deal.msg();
  EXPECT_EQ(rec.mb.mb_netmargin, 2.25);
  EXPECT_EQ(rec.mb.mb_vindexrates[1], 0);
  EXPECT_EQ(rec.mb.mb_nindexrates, 1);
  EXPECT_EQ(rec.mb.mb_nnetrates, p->pi_remterm);
  EXPECT_EQ(rec.mb.mb_use_vnetrates_as_output, 1);
  EXPECT_EQ(net[0], rec.mb.mb_netrate);
  // At pool period 57 of a payment-to-payment run the second stage holds.
  ASSERT_EQ(deal.trap([&] { cmo_pi_to_mbs_arm(c, p, &rec.mb, 2, 57); }), 0) << deal.msg();
  EXPECT_EQ(rec.mb.mb_netmargin, 3);
  // An index number the deal does not have is refused.
  second->armi_index = 7777;
  EXPECT_NE(deal.trap([&] { cmo_pi_to_mbs_arm(c, p, &rec.mb, 1, 0); }), 0);
  EXPECT_THAT(deal.msg(), HasSubstr("Bad index# 7777"));
  p->pi_armp = nullptr;
  orvelsys_free(second, 0, &c->cmo_orvelsys, nullptr);
  orvelsys_free(first, 0, &c->cmo_orvelsys, nullptr);
}

/* ---- index cells of adjustable-rate loans ---- */

// Index 3 of the loaded deal with a dated forecast whose value in a month is
// 1 plus the months since the deal's first collateral pay date.
struct IndexedDeal {
  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  std::vector<long> dates;
  std::vector<double> vals;
  DATES_VALS dv{};
  CINDEX_FCAST fcast{};
  std::vector<ARM_INFO *> stages;
  CMIHIST *hist = nullptr;
  Record rec;
  std::vector<double> idx, net, serv;
  static constexpr int kIndex = 3;

  explicit IndexedDeal(int forecast_months) {
    const long start = c->cmo_start_gc_fdate / 100 * 100 + 1;
    for (int m = 0; m < forecast_months; m++) {
      dates.push_back(addmo_yyyymmdd(start, m));
      vals.push_back(m + 1);
    }
    dv = DATES_VALS{dates.data(), vals.data(), forecast_months};
    fcast.cinf_dates_valsp = &dv;
    fcast.cinf_index_fcast_method = 2;
    EXPECT_EQ(deal.trap([&] { cm_set_index_used2(c, kIndex, nullptr, nullptr, 2, nullptr, &hist); }), 0)
        << deal.msg();
    EXPECT_NE(hist, nullptr);
    index()->cmi_index_fcastp = &fcast;
    idx.assign(c->cmo_max_cf_vectsize + 16, -1);
    net.assign(c->cmo_max_cf_vectsize + 1, 0);
    serv.assign(c->cmo_max_cf_vectsize + 1, 0);
    rec.mb.mb_vnetrates = net.data();
    rec.mb.mb_vservrates = serv.data();
  }
  ~IndexedDeal() {
    p->pi_armp = nullptr;
    for (ARM_INFO *a : stages)
      orvelsys_free(a, 0, &c->cmo_orvelsys, nullptr);
    if (index()->cmi_index_fcastp == &fcast)
      index()->cmi_index_fcastp = nullptr;
  }
  CMINDEX *index() { return c->cmo_vindex_info[kIndex]; }
  ARM_INFO *add_stage(int start_mo, int indexno) {
    ARM_INFO *a = stage(c, start_mo, indexno);
    if (!stages.empty())
      stages.back()->armi_next = a;
    stages.push_back(a);
    p->pi_armp = stages.front();
    return a;
  }
  int set_up() {
    return deal.trap([&] {
      cm_pi_to_mbs_more(c, p, &rec.mb, 0);
      rec.mb.mb_vindexrates = idx.data();
      cmo_pi_to_mbs_arm(c, p, &rec.mb, 1, 0);
    });
  }
};

TEST(AdjustableRateIndex, ForecastFillsTheResetPeriodsUpToItsLastDate) {
  IndexedDeal d(24);
  d.add_stage(0, IndexedDeal::kIndex);
  ASSERT_EQ(d.set_up(), 0) << d.deal.msg();
  // Period k's index is set in the month of its collateral pay date.
  for (int k = 1; k <= 24; k++)
    EXPECT_EQ(d.idx[k], k) << k;
  EXPECT_GE(d.rec.mb.mb_nindexrates, 24);
  EXPECT_LT(d.rec.mb.mb_nindexrates, d.c->cmo_max_cf_vectsize) << "filling stops past the last forecast date";
  EXPECT_EQ(d.c->cmo_poolsym_pip, nullptr);
  EXPECT_EQ(d.c->cmo_running_arm_index_calc, 0);
}

TEST(AdjustableRateIndex, StagesChooseTheIndexOfEachPeriod) {
  struct Case {
    const char *what;
    int first_index, second_index;
    bool second_has_forecast;
    std::vector<double> want;  // cells 1 to 6
  } cases[] = {
      // The stages start at loan ages 0 and 6; the loan is aged 3.
      {"an index-free first stage reads 0 until the second", -999, IndexedDeal::kIndex, true, {0, 0, 3, 4, 5, 6}},
      {"a second stage without anything to read keeps the first", IndexedDeal::kIndex, 4, false, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    IndexedDeal d(400);
    d.p->pi_wala = 3;
    d.add_stage(0, k.first_index);
    d.add_stage(6, k.second_index);
    // The loaded deal counts as being parsed: no default forecast.
    ASSERT_EQ(d.set_up(), 0) << d.deal.msg();
    for (int i = 1; i <= 6; i++)
      EXPECT_EQ(d.idx[i], k.want[i - 1]) << i;
  }
}

// A stage on an index number beyond the deal's and the environment's
// tables is refused, whether it is the first stage or a later one.
TEST(AdjustableRateIndex, AnIndexNumberNobodyKnowsIsRefused) {
  for (int first : {100000, IndexedDeal::kIndex}) {
    SCOPED_TRACE(first);
    IndexedDeal d(400);
    d.p->pi_wala = 3;
    d.add_stage(0, first);
    d.add_stage(6, 100000);
    EXPECT_NE(d.set_up(), 0);
    EXPECT_NE(d.deal.msg().find("Bad index# 100000"), std::string::npos) << d.deal.msg();
  }
}

TEST(AdjustableRateIndex, KnownNextRateSetsTheFirstResetCellReadFromHistory) {
  IndexedDeal d(400);
  // Six months of history ahead of the forecast, valued 100 plus the month.
  std::vector<long> hdates(d.dates.begin(), d.dates.begin() + 6);
  std::vector<double> hvals;
  for (int m = 0; m < 6; m++)
    hvals.push_back(101 + m);
  DATES_VALS hdv{hdates.data(), hvals.data(), 6};
  d.hist->cmih_dates_valsp = &hdv;
  ARM_INFO *a = d.add_stage(0, IndexedDeal::kIndex);
  a->armi_ntillreset = 4;
  a->armi_known_next_netrate = 6.5;
  a->armi_index_multiplier = 2;
  ASSERT_EQ(d.set_up(), 0) << d.deal.msg();
  EXPECT_EQ(d.idx[3], 103);
  EXPECT_EQ(d.idx[4], (6.5 - 2.25) / 2);
  EXPECT_EQ(d.idx[5], 105);
  d.hist->cmih_dates_valsp = nullptr;
}

TEST(AdjustableRateIndex, LaterStageWithoutForecastTakesTheDealsDefaultOutsideTheParse) {
  IndexedDeal d(400);
  d.add_stage(0, IndexedDeal::kIndex);
  d.add_stage(6, 4);
  d.add_stage(12, 4);
  CMIHIST *h = nullptr;
  ASSERT_EQ(d.deal.trap([&] { cm_set_index_used2(d.c, 4, nullptr, nullptr, 2, nullptr, &h); }), 0) << d.deal.msg();
  CMINDEX *four = d.c->cmo_vindex_info[4];
  four->cmi_index_fcastp = nullptr;
  d.c->cmo_parsing_what = 0;
  char *pars_fn = d.c->cmo_pars_fn;
  d.c->cmo_pars_fn = nullptr;
  CINDEX_DFCAST *dfc = nullptr;
  int proxy = -1;
  CINDEX_FCAST *f = nullptr;
  ASSERT_EQ(d.deal.trap([&] { f = cm_get_arm_index_fcast(d.c, d.stages[1], &dfc, &proxy); }), 0) << d.deal.msg();
  d.c->cmo_pars_fn = pars_fn;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f, d.c->cmo_default_index_fcastp);
  EXPECT_EQ(four->cmi_index_fcastp, f);
  EXPECT_EQ(dfc, &d.c->cmo_default_index_dfcast);
  EXPECT_EQ(proxy, 0);
  ASSERT_EQ(f->cinf_dates_valsp->dv_n_vals, 2);
  EXPECT_EQ(f->cinf_dates_valsp->dv_v_dates[1], d.c->cmo_deal_settle_date);
  EXPECT_EQ(cm_get_arm_index_fcast(d.c, d.stages[0], &dfc, &proxy), &d.fcast);
  // The last stage of a chain never takes it.
  four->cmi_index_fcastp = nullptr;
  d.c->cmo_pars_fn = nullptr;
  EXPECT_EQ(cm_get_arm_index_fcast(d.c, d.stages[2], &dfc, &proxy), nullptr);
  d.c->cmo_pars_fn = pars_fn;
}

TEST(AdjustableRateIndex, LookbackShiftsAveragingLagOnlyForTheSetUp) {
  struct Case {
    int lookback, lag;
  } cases[] = {{45, 0}, {30, 2}, {31, 5}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.lookback);
    IndexedDeal d(400);
    ARM_INFO *a = d.add_stage(0, IndexedDeal::kIndex);
    a->armi_lookback = k.lookback;
    CINDEX_DERIVED derived{};
    derived.derived_method = 1;
    INDEX_DERIVED_PERIOD per{};
    per.idp_idxlag = k.lag;
    INDEX_DERIVED_FCN_INFO info{};
    info.idfcni_mode = 5000;
    info.idfcni_periodp = &per;
    CMINDEX *ip = d.index();
    d.hist->cmih_derived_subname_idfcnp = &info;
    EXPECT_EQ(cmo_get_derived_subname_index_derived_period(d.c, ip, nullptr), &per);
    info.idfcni_mode = 1;
    EXPECT_EQ(cmo_get_derived_subname_index_derived_period(d.c, ip, nullptr), nullptr);
    info.idfcni_mode = 5000;
    ip->cmi_derivedp = &derived;
    d.set_up();
    EXPECT_EQ(per.idp_idxlag, k.lag);
    EXPECT_EQ(per.idp_idxlag_shifted, 0);
    ip->cmi_derivedp = nullptr;
    d.hist->cmih_derived_subname_idfcnp = nullptr;
  }
}

TEST(AdjustableRateIndex, NeedDateOfAResetPeriod) {
  IndexedDeal d(12);
  ARM_INFO *a = d.add_stage(0, IndexedDeal::kIndex);
  const long start = d.c->cmo_start_gc_fdate;
  const long month5 = addmo_yyyymmdd(start, 4) / 100 * 100 + 1;
  EXPECT_EQ(cm_loan_arm_resetper_to_idx_need_date(d.c, d.index(), d.p, a, 5, 0), month5);
  a->armi_lookback = 45;
  EXPECT_EQ(cm_loan_arm_resetper_to_idx_need_date(d.c, d.index(), d.p, a, 5, 1), month5);
  EXPECT_EQ(cm_loan_arm_resetper_to_idx_need_date(d.c, d.index(), d.p, a, 5, 0),
            add_yyyymmdd_standard(month5, -45, 1, 1, nullptr, nullptr, nullptr));
  // A deal whose index is taken one period early.
  d.c->cmo_deal_clock_info.dci_idx_deal_offset = 2;
  a->armi_lookback = 0;
  EXPECT_EQ(cm_loan_arm_resetper_to_idx_need_date(d.c, d.index(), d.p, a, 5, 0),
            addmo_yyyymmdd(start, 3) / 100 * 100 + 1);
}

TEST(PoolRedemption, AProjectionThatFailsLeavesNoCopyAndTheDealAsItWas) {
  Deal deal;
  CMO *c = deal.c();
  POOL_INFO *p = deal.pool();
  c->cmo_deal_with_losses = 1;
  c->cmo_deal_with_pool_to_coll_shift = 1;
  if (!c->cmo_pool_mbp) {
    ASSERT_EQ(deal.trap([&] { c->cmo_pool_mbp = cmo_temp_mb_alloc(c); }), 0) << deal.msg();
  }
  auto *w = orvelsys_alloc_n<MBWORK>(1, &c->cmo_orvelsys);
  p->pi_workp = w;
  c->cmo_deal_terminate_info.cmo_deal_terminate_date = 20240610;
  c->cmo_deal_terminate_curper = 4;
  MB *shifted = c->cmo_shifted_pool_mbp;
  // The copy's conversion refuses the pool.
  p->pi_amort_type = 3;
  p->pi_noamort_mos = -7;
  EXPECT_NE(deal.trap([&] { cm_compute_redeem_with_accruedint(c, p, 2, 20240610); }), 0);
  EXPECT_THAT(deal.msg(), HasSubstr("Bad schedule # 7."));
  EXPECT_EQ(c->cmo_deal_terminate_info.cmo_deal_terminate_date, 20240610);
  EXPECT_EQ(c->cmo_deal_terminate_curper, 4);
  EXPECT_EQ(c->cmo_shifted_pool_mbp, shifted);
  EXPECT_EQ(c->cmo_not_accum_define_collat_vars, 0);
  p->pi_workp = nullptr;
  cmombwork_free(c, &w);
}

}  // namespace
