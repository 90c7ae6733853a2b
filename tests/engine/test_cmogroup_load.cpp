// Collateral groups of a deal loaded by the load driver, with stand-in
// section parsers for the tranche, rule and collateral sections: the
// pass-through strips of PASS_THRU_RATE records, and the 100 PSA
// pass-through projected and added into its group.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "../parser/load_fixture.h"
#include "engine/cmogroup.h"
#include "engine/mbs.h"

using namespace loadtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A tranche of a strip type tells the deal that it uses strips.
int tranche_double(CMO *c, int, int) {
  if (strstr(c->cmo_pars_tknp, "XRS_"))
    c->cmo_xrs_status |= 1;
  skip_section(c);
  auto *b = (PAYBLOCK *)orvelsys_sizemalloc_exact(sizeof(PAYBLOCK), &c->cmo_orvelsys, nullptr);
  b->pb_blockno = 1;
  b->pb_cdi_stages.pbs_firstpay = 20240125;
  b->pb_next = c->cmo_blocks;
  c->cmo_blocks = b;
  c->cmo_nblocks++;
  return CM_DISP_SAME;
}

int rules_double(CMO *c, int, int) {
  skip_section(c);
  return CM_DISP_SAME;
}

void psa_pool_record(POOL_INFO *p, int groupno, int category = 0);

// The collateral section gives group 0 (or the group named here) one pool,
// as the collateral parser will; with collat_psa the pool is the 100 PSA
// pass-through's.
const char *collat_into = nullptr;
bool collat_psa = false;
int collat_double(CMO *c, int, int step) {
  if (step == CM_COLLAT_SETUP || step == CM_COLLAT_FINISH)
    return CM_DISP_NEXT;
  skip_section(c);
  auto *p = (POOL_INFO *)orvelsys_sizemalloc_exact(sizeof(POOL_INFO), &c->cmo_orvelsys, nullptr);
  c->cmo_mpip = c->cmo_last_pip = p;
  c->cmo_npools = 1;
  p->pi_groupno = collat_into ? get_group_int_choice(c, collat_into) : 0;
  if (collat_psa)
    psa_pool_record(p, p->pi_groupno);
  cm_setup_group(c, p->pi_groupno)->group_is_ground_group |= 1;
  cm_pars_cdiu_events(c, 2, 0);
  return CM_DISP_STOP;
}

struct Doubles {
  CM_SECTION_PARSER kept[3];
  Doubles() {
    kept[0] = cm_section_parsers[2];
    kept[1] = cm_section_parsers[1];
    kept[2] = cm_section_parsers[11];
    cm_section_parsers[2].sp_fcn = tranche_double;
    cm_section_parsers[1].sp_fcn = rules_double;
    cm_section_parsers[11].sp_fcn = collat_double;
  }
  ~Doubles() {
    cm_section_parsers[2] = kept[0];
    cm_section_parsers[1] = kept[1];
    cm_section_parsers[11] = kept[2];
  }
};

std::string deal_file(const std::string &first_line, const std::string &records,
                      const std::string &tranche_type = "SEN_FIX") {
  return first_line + "\n! DEAL SIZE 400000000\n! SETTLEMENT DATE: 20231228\n" + records + "! TRANCHE \"A\" " + tranche_type +
         "\n BLOCK 400000000 AT 5\n! CMO BLOCK PAYMENT RULES\n PAY A\n! COLLATERAL\n POOL 1\n";
}

struct Loaded {
  Doubles doubles;
  LoadDeal d{0, "PT100"};
  explicit Loaded(const std::string &text, int max_cf_vectsize = 27) {
    d.write("pt100.cdi", text);
    d.c->cmo_curper_anchor_date = 20240125;
    d.c->cmo_deal_clock_info.dci_bond_first_paydate = 20240125;
    d.c->cmo_max_cf_vectsize = max_cf_vectsize;
  }
  int drive() { return cm_deal_drive(d.c); }
  // A deal with strips is parsed whole; its load then stops where the
  // groups' weighted-average pools would average stripped groups.
  void drive_to_strips() {
    EXPECT_EQ(drive(), 1);
    EXPECT_THAT(error(), HasSubstr("not yet supported: weighted-average pools"));
  }
  std::string error() const {
    std::string m;
    for (char *t : {d.c->cmo_pars_errmsg1, d.c->cmo_pars_errmsg2})
      m += std::string(t ? t : "") + "|";
    return m;
  }
  CMO__GROUP *group(int g) const { return d.c->cmo_vgroupp[g]; }
};

std::vector<double> rates(const CMO__GROUP *g) {
  std::vector<double> r;
  for (int i = 0; g->group_v_xrsp && i < g->group_n_xrs; i++)
    r.push_back(g->group_v_xrsp[i]->xrs_pass_thru_rate);
  return r;
}

TEST(PassThruRate, StripsOfTheRecordAndTheDefaultStrips) {
  struct Case {
    const char *record;
    std::vector<double> strips;
    int have_rate;
  } cases[] = {
      {"! PASS_THRU_RATE 0 4 5 6\n", {0, 4, 5, 6}, 0},
      {"! PASS_THRU_RATE 5.5 XRS_IO_RATE 7\n", {0, 5.5, 7}, 1},
      {"! PASS_THRU_RATE 4 5 XRS_COLL_STRIP 0.25 6\n", {4, 5}, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.record);
    Loaded l(deal_file("! PT100.CDI WHOLE_LOAN", k.record, "XRS_IO"));
    l.drive_to_strips();
    const CMO__GROUP *g0 = l.group(0);
    EXPECT_EQ(rates(g0), k.strips);
    EXPECT_EQ(g0->group_have_pass_thru_rate, k.have_rate);
    EXPECT_EQ(g0->group_has_xrs, 1);
    // Each strip has its sum vectors and a generated strip group named
    // after its band.
    for (int i = 0; i < g0->group_n_xrs; i++) {
      const XRS *x = g0->group_v_xrsp[i];
      EXPECT_EQ(x->xrs_xrsno, i + 1);
      EXPECT_EQ(x->xrs_groupno, 0);
      ASSERT_NE(x->xrs_vwtsum[16], nullptr);
      ASSERT_GT(x->xrs_subset_groupno, 0);
      const CMO__GROUP *sg = l.group(x->xrs_subset_groupno);
      EXPECT_EQ(std::string(cm_longname(const_cast<char *>(sg->group_name))), "XRS_" + std::to_string(i + 1) + "_0");
      EXPECT_EQ(sg->group_is_pseudo, 2);
    }
  }
  Loaded strip(deal_file("! PT100.CDI WHOLE_LOAN", "! PASS_THRU_RATE 4 5 XRS_COLL_STRIP 0.25 6\n", "XRS_IO"));
  strip.drive_to_strips();
  EXPECT_EQ(strip.group(0)->group_xrs_strip, 0.25);
  // A single rate is the group's rate alone.
  Loaded single(deal_file("! PT100.CDI WHOLE_LOAN", "! PASS_THRU_RATE 5.5\n", "XRS_IO"));
  single.drive_to_strips();
  EXPECT_EQ(single.group(0)->group_n_xrs, 0);
  EXPECT_EQ(single.group(0)->group_pass_thru_rate, 5.5);
}

TEST(PassThruRate, RefusedRecords) {
  std::string eleven = "! PASS_THRU_RATE";
  for (int r = 0; r <= 10; r++)
    eleven += " " + std::to_string(r);
  struct Case {
    std::string record;
    const char *msg;
  } cases[] = {
      {"! PASS_THRU_RATE 5.5 XRS_IO_RATE 5\n", "XRS must be declared in the order of pass_thru_rate"},
      {"! PASS_THRU_RATE 4 5 XRS_IO_RATE 6\n", "XRS_IO_RATE not allowed because multiple pass_thru_rates defined"},
      {"! PASS_THRU_RATE 4 4\n", "XRS must be declared in the order of pass_thru_rate"},
      {eleven + "\n", "Exceeds max# of GROUP XRSes"},
      {"! GROUP \"XRS_1_0\"\n! PASS_THRU_RATE 0 4\n",
       "XRS pseudo group \"XRS_1_0\" used in CDI/CDU without CREATE_XRS_GROUPS setting in CDI"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.record);
    Loaded l(deal_file("! PT100.CDI WHOLE_LOAN", k.record, "XRS_IO"));
    EXPECT_EQ(l.drive(), 1);
    EXPECT_THAT(l.error(), HasSubstr(k.msg));
  }
}

TEST(PassThruRate, StripGroupsOfANamedGroup) {
  collat_into = "PRIME";
  struct Reset {
    ~Reset() { collat_into = nullptr; }
  } reset;
  Loaded l(deal_file("! PT100.CDI WHOLE_LOAN", "! GROUP \"PRIME\"\n! PASS_THRU_RATE GROUP \"PRIME\" 0 4\n", "XRS_IO"));
  l.drive_to_strips();
  CMO *c = l.d.c;
  std::vector<std::string> names;
  for (int g = 0; g <= c->cmo_max_groupno; g++)
    if (c->cmo_vgroupp[g] && c->cmo_vgroupp[g]->group_is_pseudo)
      names.push_back(cm_longname(c->cmo_vgroupp[g]->group_name));
  EXPECT_THAT(names, ElementsAre("XRS_1_PRIME", "XRS_2_PRIME", "XRS_WACIO_PRIME"));
  const int prime = get_group_int_choice(c, "PRIME");
  ASSERT_GT(prime, 0);
  EXPECT_EQ(rates(l.group(prime)), (std::vector<double>{0, 4}));
  EXPECT_EQ(l.group(prime)->group_xrs_io_groupp, l.group(prime + 3));
}

// The agency 100 PSA pass-through, projected by the loan calculator.
struct PsaPool {
  MB mb{};
  MBWORK w{};
  std::vector<std::vector<double>> store;
  static constexpr int kCells = 361;
  PsaPool() {
    cmbs__init(&mb);
    mb.mb_workp = &w;
    mb.mb_alloc_ncoups = kCells - 1;
    for (double *MB::*v :
         {&MB::mb_vbalance, &MB::mb_vinterest, &MB::mb_vprincipal, &MB::mb_vcashflow, &MB::mb_vschedprincipal}) {
      store.emplace_back(kCells, 0.0);
      mb.*v = store.back().data();
    }
    mb.mb_curbalance = 4e8;
    mb.mb_netrate = 7.5;
    mb.mb_servrate = 0.625;
    mb.mb_ncoups = 360;
    mb.mb_curage = mb.mb_wala = mb.mb_wala_psa = 3;
    mb.mb_preptype = 3;
    mb.mb_preprate = 100;
    mb.mb_recalcflows = 1;
    EXPECT_EQ(cmbs__calcflows_limited(&mb, 357, 357), 357);
  }
};

void psa_pool_record(POOL_INFO *p, int groupno, int category) {
  strcpy(p->pi_pnum, "P1");
  p->pi_groupno = groupno;
  p->pi_category = (signed char)category;
  p->pi_curbal = 4e8;
  p->pi_netcoupon = 7.5;
  p->pi_servfee = 0.625;
  p->pi_pctprincipal = p->pi_pctinterest = 100;
  p->pi_remterm = 357;
}

bool same_bits(const double *a, const double *b, int n) { return memcmp(a, b, (size_t)n * sizeof(double)) == 0; }

TEST(PoolToGroup, ThePsaPassThroughIsItsGroupBitForBit) {
  Loaded l(deal_file("! PT100.CDI", ""), 400);
  ASSERT_EQ(l.drive(), 0) << l.error();
  CMO *c = l.d.c;
  // The first allocation after the set-up, at the size the set-up made, adds a period.
  ASSERT_EQ(c->cmo_max_cf_vectsize, 401);
  PsaPool psa;
  POOL_INFO *pip = c->cmo_mpip;
  psa_pool_record(pip, 0);
  EXPECT_EQ(l.d.trap([&] { cm_pool_to_coll(c, 357, pip, &psa.mb, &psa.mb, 0, 0, 0); }), 0) << l.d.msg();
  const MB &g = l.group(0)->group_mb;
  EXPECT_NEAR(g.mb_vcashflow[1], 3035005.37, 0.005);
  for (double *MB::*v : {&MB::mb_vcashflow, &MB::mb_vprincipal, &MB::mb_vinterest, &MB::mb_vschedprincipal,
                         &MB::mb_vbalance})
    EXPECT_TRUE(same_bits(g.*v, psa.mb.*v, 358));
  EXPECT_EQ(l.group(0)->group_paid_down_collatper, 357);
  // The net-rate cash of a period is the rate on the balance it starts with.
  EXPECT_EQ(l.group(0)->group_vnetratecf[1], 4e8 / 1200 * 7.5);

  // A second pool adds on top: twice the unrounded month (the rounded
  // months add up to 6,070,010.74).
  EXPECT_EQ(l.d.trap([&] { cm_pool_to_coll(c, 357, pip, &psa.mb, &psa.mb, 1, 0, 357); }), 0) << l.d.msg();
  EXPECT_EQ(g.mb_vcashflow[1], psa.mb.mb_vcashflow[1] + psa.mb.mb_vcashflow[1]);
  EXPECT_NEAR(g.mb_vcashflow[1], 6070010.74, 0.01);
  for (int i = 0; i <= 357; i++)
    ASSERT_EQ(g.mb_vbalance[i], psa.mb.mb_vbalance[i] + psa.mb.mb_vbalance[i]) << i;
}

// The tree finished by the load: ground groups under group 0 in number
// order, or a declared root as group 0's only subgroup.
TEST(GroupTreeLoad, RootOverGroundGroupsOrOverTheDeclaredRoot) {
  collat_into = "G1";
  struct Reset {
    ~Reset() { collat_into = nullptr; }
  } reset;
  const std::string grounds = "! GROUP \"G1\" GROUND\n! GROUP \"G2\" GROUND\n! GROUP \"G3\" GROUND\n";
  struct Case {
    std::string records;
    std::vector<int> root_subgroups;
  } cases[] = {{grounds, {1, 2, 3}}, {grounds + "! GROUP \"TOP\" ROOT = \"G1\" \"G2\" \"G3\"\n", {4}}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.records);
    Loaded l(deal_file("! PT100.CDI", k.records));
    ASSERT_EQ(l.drive(), 0) << l.error();
    const CMO__GROUP *g0 = l.group(0);
    EXPECT_EQ(l.d.c->cmo_root_groupp, g0);
    EXPECT_EQ(std::vector<int>(g0->group_vsubgroups, g0->group_vsubgroups + g0->group_nsubgroups), k.root_subgroups);
    EXPECT_EQ(l.d.c->cmo_dont_allow_more_groups, 2);
    EXPECT_EQ(l.group(3)->group_is_in_group_flags[0], 1);
  }
}

// End to end: the pool sits in ground group 1; the refresh builds the root
// from it, and the rules read the root at the collateral period.
TEST(PoolToGroup, ThePsaPoolInAGroundGroupIsReadFromTheRoot) {
  // The pool has its rates from the parse on: the load starts the groups from them.
  collat_into = "G1";
  collat_psa = true;
  struct Reset {
    ~Reset() {
      collat_into = nullptr;
      collat_psa = false;
    }
  } reset;
  Loaded l(deal_file("! PT100.CDI", "! GROUP \"G1\" GROUND\n"), 400);
  ASSERT_EQ(l.drive(), 0) << l.error();
  CMO *c = l.d.c;
  ASSERT_EQ(get_group_int_choice(c, "G1"), 1);
  EXPECT_EQ(c->cmo_root_groupp, l.group(0));
  PsaPool psa;
  POOL_INFO *pip = c->cmo_mpip;
  ASSERT_EQ(pip->pi_groupno, 1);
  ASSERT_EQ(l.d.trap([&] {
    cm_pool_to_coll(c, 357, pip, &psa.mb, &psa.mb, 0, 0, 0);
    cm_refresh_group_tree(c, 1, 358, nullptr, nullptr, nullptr);
  }),
            0)
      << l.d.msg();
  c->cmo_collatper = 1;
  EXPECT_NEAR(cm_coll_p_misc(c, 2, 0, 0), 535005.37, 0.005);  // PRINC_TOT
  EXPECT_NEAR(cm_coll_cf(c, 0, 0), 3035005.37, 0.005);
  EXPECT_DOUBLE_EQ(cm_coll_rate_lagmon(c, 0, 0, 0, 0), 7.5);
  EXPECT_DOUBLE_EQ(cm_coll_rate_lagmon(c, 0, 1, 0, 0), 8.125);
  const double *cf = l.group(0)->group_mb.mb_vcashflow;
  for (int i = 0; i <= 357; i++)
    ASSERT_EQ(cf[i], psa.mb.mb_vcashflow[i]) << i;
  EXPECT_EQ(cm_coll_cf(c, 0, -1200), cf[2]);  // past 1199: the next period
  c->cmo_collatper_without_cf = 5;
  c->cmo_collatper = 7;
  EXPECT_EQ(cm_coll_cf(c, 0, 0), cf[4]);
  // A reinvestment share that comes to 0 stays as 1e-20 and the next read adds it.
  c->cmo_collatper_without_cf = 0;
  c->cmo_collatper = 1;
  c->cmo_cfreinv_payrule = 1;
  c->cmo_cfreinv_payrule_frac = 0;
  const double first = cm_grp_cash(c, 1, nullptr);
  EXPECT_EQ(cm_grp_cash(c, 1, nullptr), first + 1e-20);
}

TEST(PoolToGroup, TheScaledPathWithFactorsOfOneGivesTheDirectPathsBits) {
  Loaded l(deal_file("! PT100.CDI", ""), 400);
  ASSERT_EQ(l.drive(), 0) << l.error();
  CMO *c = l.d.c;
  PsaPool psa;
  c->cmo_dont_allow_more_groups = 0;  // a group made by hand after the load
  cm_setup_group(c, 1);
  psa_pool_record(c->cmo_mpip, 0);
  // The same pool as a pseudo pool takes the scaled path into group 1.
  POOL_INFO pseudo{};
  psa_pool_record(&pseudo, 1, 13);
  ASSERT_EQ(l.d.trap([&] {
    cm_pool_to_coll(c, 357, c->cmo_mpip, &psa.mb, &psa.mb, 0, 0, 0);
    cm_pool_to_coll(c, 357, &pseudo, &psa.mb, &psa.mb, 0, 0, 0);
  }),
            0)
      << l.d.msg();
  const CMO__GROUP *direct = l.group(0), *scaled = l.group(1);
  for (double *MB::*v : {&MB::mb_vcashflow, &MB::mb_vprincipal, &MB::mb_vinterest, &MB::mb_vschedprincipal,
                         &MB::mb_vbalance})
    EXPECT_TRUE(same_bits(direct->group_mb.*v, scaled->group_mb.*v, 358));
  EXPECT_TRUE(same_bits(direct->group_vnetratecf, scaled->group_vnetratecf, 358));
  EXPECT_TRUE(same_bits(direct->group_vservcash, scaled->group_vservcash, 358));
  EXPECT_TRUE(same_bits(direct->group_vbondvals, scaled->group_vbondvals, 358));
  // The pseudo pool got a record of its own, with its unset marks.
  ASSERT_NE(pseudo.pi_internalp, nullptr);
  auto *pi = (PI_INTERNAL *)pseudo.pi_internalp;
  ASSERT_NE(pi->piinternal_utilp, nullptr);
  EXPECT_EQ(pi->piinternal_utilp->piinternalu_alter_pi_origbal, -1e-20);
  EXPECT_EQ(pi->piinternal_utilp->piinternalu_accruedint, 1e-20);
  orvelsys_free(pi->piinternal_utilp, 0, &c->cmo_orvelsys, nullptr);
  orvelsys_free(pi, 0, &c->cmo_orvelsys, nullptr);
}

}  // namespace
