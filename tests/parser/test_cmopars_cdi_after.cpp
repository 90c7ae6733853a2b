// What a deal file's parse does after its body: the real-block and content
// checks, the CUSIP checks, the initial-index decision, the account check,
// misc values as of the issue, and the driver's small steps (original
// notional balances, balloons, an agency pool's full name, constant
// variables after the parse).
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "formula/expr.h"
#include "load_fixture.h"
#include "payment/cmosymbl.h"

using namespace loadtest;
using ::testing::HasSubstr;

namespace {

// One real tranche with one block, no CUSIP.
const char *const BODY =
    "! TRANCHE \"A1\" SEN_FIX\n"
    "BLOCK 1000000 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n";

// A deal without payment rules is information only, whose checks are
// passed over unless asked for.
int parse(LoadDeal &d, const std::string &text, int level) {
  d.input(text);
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = level;
  d.c->cmo_no_skipqa_for_info_only = 1;
  d.c->cmo_deal_category = -1;  // as the load driver leaves it
  return d.trap([&] { cm_pars_cdi(d.c, d.c->cmo_dealname); });
}

char *formula(LoadDeal &d, const char *text) {
  char *h = nullptr;
  EXPECT_EQ(d.trap([&] { h = cm_pars_expr_str_full(d.c, text, 0); }), 0) << d.msg();
  return h;
}

template <class T>
T *zeroed(CMO *c) {
  return (T *)orvelsys_sizemalloc_exact(sizeof(T), &c->cmo_orvelsys, nullptr);
}

// A TRANCHE double that adds one block, real or not, and reads its section.
bool next_block_real = false;
int block_double(CMO *c, int, int) {
  PAYBLOCK *b = zeroed<PAYBLOCK>(c);
  b->pb_blockno = 1;
  b->pb_real = next_block_real ? 1 : 0;
  b->pb_next = c->cmo_blocks;
  c->cmo_blocks = b;
  c->cmo_nblocks++;
  while (!cm_rdrec_v3(c, 1, 3, nullptr))
    if (c->cmo_pars_tknp[0] == '!')
      return CM_DISP_SAME;
  c->cmo_pars_rdrec[0] = 0;
  c->cmo_pars_tknp = c->cmo_pars_rdrec;
  return CM_DISP_SAME;
}

TEST(AfterTheDealFileBody, AtLeastOneRealBlock) {
  struct Case {
    const char *what;
    bool with_block, real;
    int level;
    bool refused;
  } cases[] = {
      {"no block, level 1", false, false, 1, true},
      {"no block, level 0", false, false, 0, false},
      {"a block that is not real, level 1", true, false, 1, true},
      {"a real block, level 1", true, true, 1, false},
  };
  const CM_SECTION_PARSER kept = cm_section_parsers[2];
  struct Restore {
    CM_SECTION_PARSER kept;
    ~Restore() { cm_section_parsers[2] = kept; }
  } restore{kept};
  cm_section_parsers[2].sp_fcn = block_double;
  for (const Case &k : cases) {
    LoadDeal d;
    next_block_real = k.real;
    const int code = parse(d, std::string("! D.CDI\n") + (k.with_block ? "! TRANCHE \"A\"\n" : ""), k.level);
    if (k.refused) {
      EXPECT_NE(code, 0) << k.what;
      EXPECT_THAT(d.msg(), HasSubstr("CDI must have at least one real block")) << k.what;
    } else {
      EXPECT_EQ(code, 0) << k.what << ": " << d.msg();
    }
  }
}

// A TRANCHE double for the checks at level 12: it arranges the deal as the
// case asks (group 0 exists by then) and adds one real tranche "A1" of type
// SEN_FIX with one real block, without a CUSIP, in a deal settled in 2024.
void (*arrange_in_body)(CMO *) = nullptr;
int real_tranche_double(CMO *c, int parsing_what, int arg) {
  c->cmo_deal_settle_date = 20240115;  // as the deal file's dates would give it
  arrange_in_body(c);
  TRANCHE *t = zeroed<TRANCHE>(c);
  snprintf(t->t_name, sizeof t->t_name, "%s", "A1");
  t->t_typename = orvelsys_cpymalloc("SEN_FIX", &c->cmo_orvelsys, nullptr);
  t->t_real = 1;
  t->t_origbal = 1000000;
  TRANCHE **tail = &c->cmo_tranches;
  while (*tail)
    tail = &(*tail)->t_next;
  *tail = t;
  next_block_real = true;
  return block_double(c, parsing_what, arg);
}

// At checking level 12 the deal file's content is checked in a fixed order;
// the first check that fails ends the parse.
TEST(AfterTheDealFileBody, ContentAndCusipChecksAtLevel12) {
  struct Case {
    const char *what;
    const char *first_line_keys;
    void (*arrange)(CMO *);
    const char *msg;
  } cases[] = {
      {"no FULL_DEALNAME", "", [](CMO *) {}, "CDI missing FULL_DEALNAME line"},
      {"revised in the future", "",
       [](CMO *c) {
         cm_set_deal_entity_legacy_current_value(c, 0, 0, "Deal D");
         c->cmo_cdi_revised_date = 29991231;
       },
       "CDI Revised date is in the future"},
      {"reinvestment only implied", " PRIVATE",
       [](CMO *c) { cm_set_deal_entity_legacy_current_value(c, 0, 0, "Deal D"); },
       "CDI requires DEFINE SETTINGS CASHFLOW_REINVESTMENT_ALLOWED YES|NO"},
      {"a CHN deal without COLLAT_TYPE", " COUNTRY_CODE CHN",
       [](CMO *c) { cm_set_deal_entity_legacy_current_value(c, 0, 0, "Deal D"); }, "CDI missing COLLAT_TYPE line"},
      {"a CHN deal without TRUSTEE_DEAL", " COUNTRY_CODE CHN",
       [](CMO *c) {
         cm_set_deal_entity_legacy_current_value(c, 0, 0, "Deal D");
         c->cmo_vgroupp[0]->group_collat_type_str = orvelsys_cpymalloc("RMBS", &c->cmo_orvelsys, nullptr);
       },
       "CDI missing TRUSTEE_DEAL line"},
      {"a CHN deal whose ISSUER is its name", " COUNTRY_CODE CHN",
       [](CMO *c) {
         for (int type : {0, 1, 4, 12})
           cm_set_deal_entity_legacy_current_value(c, 0, type, "X");
         c->cmo_vgroupp[0]->group_collat_type_str = orvelsys_cpymalloc("RMBS", &c->cmo_orvelsys, nullptr);
       },
       "CDI missing ISSUER line"},
      {"a CHN name without its CN part", " COUNTRY_CODE CHN",
       [](CMO *c) {
         for (int type : {0, 1, 4, 12})
           cm_set_deal_entity_legacy_current_value(c, 0, type, "X");
         c->cmo_settings_lang_use = 1;
         c->cmo_vgroupp[0]->group_collat_type_str = orvelsys_cpymalloc("RMBS", &c->cmo_orvelsys, nullptr);
       },
       "FULL_DEALNAME line missing CN language portion"},
      {"a country code of another country", " COUNTRY_CODE GBR",
       [](CMO *c) { cm_set_deal_entity_legacy_current_value(c, 0, 0, "Deal D"); },
       "not yet supported: dictionary checks"},
      {"a prepayment script required", "",
       [](CMO *c) {
         cm_set_deal_entity_legacy_current_value(c, 0, 0, "Deal D");
         c->cmo_prepayscript_required = 1;
       },
       "CDI requires definition of PRIMARY PREPAY SCRIPT"},
      {"a whole-loan deal without ratings", " WHOLE_LOAN",
       [](CMO *c) {
         cm_set_deal_entity_legacy_current_value(c, 0, 0, "Deal D");
         c->cmo_cashflow_reinv_flag = 1;
       },
       "CDI missing Rating info"},
      {"a real tranche without CUSIP", " WHOLE_LOAN",
       [](CMO *c) {
         cm_set_deal_entity_legacy_current_value(c, 0, 0, "Deal D");
         c->cmo_cashflow_reinv_flag = 1;
         c->cmo_cdi_has_rating_info = 1;
       },
       "Real tranche \"A1\" (SEN_FIX) missing CUSIP. If should have no CUSIP, put NO_CUSIP_OK at tranche "
       "declaration line"},
      {"an old deal file needs no FULL_DEALNAME", "", [](CMO *c) { c->cmo_deal_settle_date = 19970101; },
       "Real tranche \"A1\""},
  };
  struct Restore {
    CM_SECTION_PARSER kept = cm_section_parsers[2];
    ~Restore() { cm_section_parsers[2] = kept; }
  } restore;
  cm_section_parsers[2].sp_fcn = real_tranche_double;
  for (const Case &k : cases) {
    LoadDeal d;
    arrange_in_body = k.arrange;
    const int code = parse(d, std::string("! D.CDI") + k.first_line_keys + "\n! TRANCHE \"A1\"\n", 12);
    EXPECT_NE(code, 0) << k.what;
    EXPECT_THAT(d.msg(), HasSubstr(k.msg)) << k.what;
  }
  // Below level 12 none of them is made.
  LoadDeal quiet;
  arrange_in_body = [](CMO *) {};
  EXPECT_EQ(parse(quiet, "! D.CDI WHOLE_LOAN\n! TRANCHE \"A1\"\n", 11), 0) << quiet.msg();
}

TEST(AfterTheDealFileBody, InitialIndicesAndCouponDeterminationDates) {
  LoadDeal d;
  ASSERT_EQ(parse(d, std::string("! D.CDI\n") + BODY, 0), 0) << d.msg();
  // A new deal (no update file in use) starts from initial indices.
  EXPECT_EQ(d.c->cmo_use_initial_index, 1);
  EXPECT_EQ(d.c->cmo_startindexper, 2);
  EXPECT_EQ(d.c->cmo_bond_first_coupon_determ_date, 20240101);

  LoadDeal delayed;
  delayed.c->cmo_max_floaters_intdelay = 45;
  ASSERT_EQ(parse(delayed, std::string("! D.CDI\n") + BODY, 0), 0) << delayed.msg();
  EXPECT_EQ(delayed.c->cmo_startindexper, 1) << "2 less 45 / 30";
}

TEST(AfterTheDealFileBody, IntAndPrincAccountsMatchTheTotal) {
  struct Case {
    double total, interest, princ;
    bool cdo;
    bool refused;
  } cases[] = {
      {100, 0, 0, false, false},      // nothing to check
      {100, 0, 0, true, true},        // a CDO deal checks even then
      {100.06, 60, 40, false, true},  // off by 0.06
      {100.05, 60, 40, false, false}, // off by exactly 0.05
      {100, 100, -5, false, false},   // negatives count as 0
  };
  for (const Case &k : cases) {
    LoadDeal d;
    ASSERT_EQ(parse(d, k.cdo ? "! D.CDI ASSET_BACKED_CDO" : "! D.CDI", 0), 0) << d.msg();
    d.c->cmo_cdu_init_accounts[0] = k.total;
    d.c->cmo_cdu_init_accounts[1] = k.interest;
    d.c->cmo_cdu_init_accounts[2] = k.princ;
    d.c->cmo_cmoerrp->cmoerr_error_checking_level = 10;
    d.c->cmo_parsing_what = 1;
    const int code = d.trap([&] { cm_QA_miscvar_accounts(d.c, 10); });
    EXPECT_EQ(code != 0, k.refused) << k.total << " " << k.interest << " " << k.princ << ": " << d.msg();
    if (k.refused) {
      EXPECT_THAT(d.msg(), HasSubstr("does not match TOTAL account $100"));
    }
  }
  LoadDeal cdu;
  ASSERT_EQ(parse(cdu, "! D.CDI", 0), 0) << cdu.msg();
  cdu.c->cmo_cdu_init_accounts[0] = 10;
  cdu.c->cmo_cdu_init_accounts[1] = 1;
  cdu.c->cmo_parsing_what = 2;
  cdu.c->cmo_current_cdu_date = 20240301;
  EXPECT_NE(cdu.trap([&] { cm_QA_miscvar_accounts(cdu.c, 0); }), 0);
  EXPECT_THAT(cdu.msg(), HasSubstr("INT account $1.00 + PRINC account $0.00 does not match TOTAL account $10.00 in "
                                   "(20240301) CDU"));
}

TEST(AfterTheDealFileBody, MiscValuesFillOnlyWhatIsMissing) {
  LoadDeal d;
  ASSERT_EQ(parse(d, "! D.CDI", 0), 0) << d.msg();
  CMO *c = d.c;
  EXPENSE *e = zeroed<EXPENSE>(c);
  c->cmo_expense_list = e;
  MISCVAL *fresh = zeroed<MISCVAL>(c), *known = zeroed<MISCVAL>(c), *none = zeroed<MISCVAL>(c);
  for (MISCVAL *mv : {fresh, known, none})
    mv->mv_cdi_val = mv->mv_base_cdu_val = mv->mv_latest_cdu_val = -1e20;
  fresh->mv_expr = formula(d, "2*3");
  known->mv_expr = formula(d, "1+1");
  known->mv_cdi_val = 5;
  fresh->mv_next = known;
  known->mv_next = none;
  e->exp_miscval_list = fresh;
  ASSERT_EQ(d.trap([&] { cm_update_miscvals(c, 1); }), 0) << d.msg();
  EXPECT_EQ(fresh->mv_cdi_val, 6);
  EXPECT_EQ(fresh->mv_base_cdu_val, -1e20) << "only the deal file's value was asked for";
  EXPECT_EQ(known->mv_cdi_val, 5) << "a value already there stays";
  EXPECT_EQ(none->mv_cdi_val, -1e20) << "no formula, no value";
  ASSERT_EQ(d.trap([&] { cm_update_miscvals(c, 2 | 4); }), 0) << d.msg();
  EXPECT_EQ(known->mv_base_cdu_val, 2);
  EXPECT_EQ(known->mv_latest_cdu_val, 2);
}

TEST(DriverSmallSteps, OriginalNotionalBalancesKeepTheBalances) {
  LoadDeal d;
  ASSERT_EQ(parse(d, std::string("! D.CDI\n") + BODY, 0), 0) << d.msg();
  CMO *c = d.c;
  PAYBLOCK *b = c->cmo_blocks;
  TRANCHE *a1 = nullptr;
  for (TRANCHE *t = c->cmo_tranches; t; t = t->t_next)
    if (strcmp(t->t_name, "A1") == 0)
      a1 = t;
  ASSERT_NE(a1, nullptr);
  b->pb_bal = 250000;
  c->cmo_deal_curbal = 250000;
  c->cmo_deal_origbal = 1000000;
  ASSERT_EQ(d.trap([&] { cm_calc_tranche_orig_notional_bals(c, 1); }), 0) << d.msg();
  EXPECT_EQ(a1->t_orignotbal, 1000000) << "from the block's original balance";
  EXPECT_EQ(b->pb_orig_notional_bal, 1000000);
  EXPECT_EQ(b->pb_bal, 250000) << "put back after the collateral";
  EXPECT_EQ(c->cmo_deal_curbal, 250000);

  // A PY_BASIS 2 tranche counts notional blocks only; pseudo type 1 is left alone.
  a1->t_py_basis_type = 2;
  ASSERT_EQ(d.trap([&] { cm_calc_tranche_orig_notional_bals(c, 0); }), 0) << d.msg();
  EXPECT_EQ(a1->t_orignotbal, 0);
  EXPECT_EQ(c->cmo_deal_curbal, 1000000) << "the deal file's pass leaves the original balance";
  a1->t_pseudo_type = 1;
  a1->t_orignotbal = 7;
  ASSERT_EQ(d.trap([&] { cm_calc_tranche_orig_notional_bals(c, 0); }), 0) << d.msg();
  EXPECT_EQ(a1->t_orignotbal, 7);
}

TEST(DriverSmallSteps, BalloonsAndAgencyPoolNames) {
  LoadDeal d;
  ASSERT_EQ(parse(d, "! D.CDI", 0), 0) << d.msg();
  CMO *c = d.c;
  POOL_INFO *p1 = zeroed<POOL_INFO>(c), *p2 = zeroed<POOL_INFO>(c), *p3 = zeroed<POOL_INFO>(c);
  p1->pi_factors[0] = 1;
  p2->pi_balloon = 60;  // paid off: no current factor
  p3->pi_balloon = 84;
  p3->pi_factors[0] = 0.5;
  p1->pi_next = p2;
  c->cmo_mpip = p1;
  cm_set_cmo_coll_has_balloons(c);
  EXPECT_EQ(c->cmo_coll_has_balloons, 0);
  p2->pi_next = p3;
  cm_set_cmo_coll_has_balloons(c);
  EXPECT_EQ(c->cmo_coll_has_balloons, 1);
  c->cmo_mpip = nullptr;
  for (POOL_INFO *p : {p1, p2, p3})
    orvelsys_free(p, 0, &c->cmo_orvelsys, nullptr);

  struct Case {
    const char *dealname;
    int category, exploded;
    int pools;
    const char *full_name;  // nullptr: none set
  } cases[] = {
      {"FNM#123456", 3, 0, 1, "Fannie Mae pool # 123456  6.00%  30yr"},
      {"GNM#77", 3, 0, 2, "Ginnie Mae pool # 77"},
      {"POOLX", 3, 0, 1, "POOLX"},
      {"FHABC", 0, 1, 1, "Agency pool # ABC"},
      {"D", 0, 0, 1, nullptr},
  };
  for (const Case &k : cases) {
    LoadDeal p;
    ASSERT_EQ(parse(p, "! D.CDI", 0), 0) << p.msg();
    CMO *pc = p.c;
    orvelsys_free(pc->cmo_dealname, 0, &pc->cmo_orvelsys, nullptr);
    pc->cmo_dealname = orvelsys_cpymalloc(k.dealname, &pc->cmo_orvelsys, nullptr);
    pc->cmo_deal_category = (signed char)k.category;
    pc->cmo_is_exploded_pool = (char)k.exploded;
    std::vector<POOL_INFO *> pools;
    for (int i = 0; i < k.pools; i++) {
      POOL_INFO *pool = zeroed<POOL_INFO>(pc);
      pool->pi_origterm = 360;
      pool->pi_netcoupon = 5.5;
      pool->pi_servfee = 0.5;
      pool->pi_next = pc->cmo_mpip;
      pc->cmo_mpip = pool;
      pools.push_back(pool);
    }
    ASSERT_EQ(p.trap([&] { cm_update_mbs_pool_deal_full_name(pc); }), 0) << p.msg();
    const char *got = cm_get_deal_entity_legacy_current_value(pc, 0, 0, 99999999);
    if (k.full_name) {
      EXPECT_STREQ(got, k.full_name) << k.dealname;
    } else {
      EXPECT_EQ(got, nullptr) << k.dealname;
    }
    pc->cmo_mpip = nullptr;
    for (POOL_INFO *pool : pools)
      orvelsys_free(pool, 0, &pc->cmo_orvelsys, nullptr);
  }
}

TEST(DriverSmallSteps, ConstantVariablesAreEvaluatedOnceAtTheLatestUpdate) {
  LoadDeal d;
  ASSERT_EQ(parse(d, "! D.CDI", 0), 0) << d.msg();
  CMO *c = d.c;
  c->cmo_curper_anchor_date = 20240125;
  c->cmo_latest_cdu_date = 20240301;
  c->cmo_cur_paydate = 20240125;
  c->cmo_curper = 1;
  DEFINEVAR *k = zeroed<DEFINEVAR>(c);
  k->definevar_type = 4;
  k->definevar_toptkn = formula(d, "2*21");
  c->cmo_definevars = k;
  ASSERT_EQ(d.trap([&] { cm_eval_constant_EOP_definevars(c); }), 0) << d.msg();
  EXPECT_EQ(k->definevar_constant, 42);
  EXPECT_EQ(k->definevar_toptkn, nullptr) << "never evaluated again";
  EXPECT_EQ(c->cmo_cur_paydate, 20240125);
  EXPECT_EQ(c->cmo_curper, 1);

  DEFINEVAR *x = zeroed<DEFINEVAR>(c);
  x->definevar_type = 5;
  x->definevar_toptkn = formula(d, "1");
  k->definevar_next = x;
  EXPECT_NE(d.trap([&] { cm_eval_constant_EOP_definevars(c); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("not yet supported: EXPORT variables"));
  EXPECT_EQ(c->cmo_curper, 1) << "put back on the way out";
}

}  // namespace
