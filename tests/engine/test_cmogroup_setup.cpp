// Groups made by number: the number limits of the deal-definition file and
// after it, empty slots, removal, vectors sized and resized to the deal's
// vector size, and the pool totals kept at parse time.
#include <string>

#include "../deal/deal_fixture.h"

using namespace dealtest;

namespace {

std::string setup_message(Deal &d, int groupno) {
  const int code = deal_trap(d.c, [&] { cm_setup_group(d.c, groupno); });
  return code ? std::string(d.c->cmo_cmoerrp->cmoerr_errbuff) : std::string();
}

TEST(SetupGroup, NumberLimitsWhileAndAfterTheDealFileIsRead) {
  struct Case {
    char parsing_what;
    int groupno;
    const char *error; /* nullptr: accepted */
  } cases[] = {
      {1, 1023, nullptr},
      {1, 1024, "Group no 1024 exceeds max possible # of GROUPS - 1024"},
      {2, 1151, nullptr},
      {2, 1152, "Group no 1152 exceeds max possible # of GROUPS - 1152"},
      {0, 1024, nullptr},
      {1, -1, "can't find GROUP# -1"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.groupno);
    Deal d;
    d.c->cmo_parsing_what = k.parsing_what;
    cm_setup_group(d.c, 0);  // the deal's teardown needs its root
    const std::string msg = setup_message(d, k.groupno);
    if (!k.error) {
      ASSERT_EQ(msg, "");
      EXPECT_EQ(d.c->cmo_max_groupno, k.groupno);
      ASSERT_NE(d.c->cmo_vgroupp[k.groupno], nullptr);
      EXPECT_EQ(d.c->cmo_vgroupp[k.groupno]->group_groupno, k.groupno);
    } else {
      EXPECT_NE(msg.find(k.error), std::string::npos) << msg;
    }
  }
}

TEST(SetupGroup, SkippedNumbersStayEmptyAndRemovalLowersTheHighest) {
  Deal d;
  CMO *c = d.c;
  CMO__GROUP *g7 = cm_setup_group(c, 7);
  EXPECT_EQ(c->cmo_max_groupno, 7);
  for (int i = 0; i < 7; i++)
    EXPECT_EQ(c->cmo_vgroupp[i], nullptr) << i;
  for (int i : {0, 1, 2})
    cm_setup_group(c, i);
  EXPECT_EQ(cm_setup_group(c, 7), g7);

  cm_remove_group(c, 0);  // group 0 is never removed
  cm_remove_group(c, 9);  // nor a number above the highest
  EXPECT_NE(c->cmo_vgroupp[0], nullptr);
  EXPECT_EQ(c->cmo_max_groupno, 7);
  cm_remove_group(c, 1);  // below the highest: the highest stays
  EXPECT_EQ(c->cmo_vgroupp[1], nullptr);
  EXPECT_EQ(c->cmo_max_groupno, 7);
  cm_remove_group(c, 7);
  EXPECT_EQ(c->cmo_max_groupno, 2);
  cm_remove_group(c, 2);  // past the empty slot of 1, down to 0
  EXPECT_EQ(c->cmo_max_groupno, 0);
  cm_setup_group(c, 3);
  EXPECT_EQ(c->cmo_max_groupno, 3);
}

TEST(SetupGroup, NoNewNumbersOnceTheTreeIsFinished) {
  Deal d;
  cm_setup_group(d.c, 0);
  cm_setup_group(d.c, 2);
  d.c->cmo_dont_allow_more_groups = 2;
  EXPECT_EQ(setup_message(d, 1), "");
  const std::string msg = setup_message(d, 3);
  EXPECT_NE(msg.find("For deal DEAL1 new group 3 could not be declared after parsing a deal"), std::string::npos)
      << msg;
}

TEST(SetupGroup, VectorsFollowTheDealsVectorSize) {
  Deal d;
  CMO *c = d.c;
  c->cmo_init_max_cf_vectsize = 0;
  c->cmo_max_cf_vectsize = 40;
  cm_setup_group(c, 0);
  CMO__GROUP *g = cm_setup_group(c, 1);
  const int n = 40 + 21;
  ASSERT_NE(g->group_vexcessintcash, nullptr);
  g->group_vexcessintcash[n - 1] = 7;  // the last cell is there (ASan)
  g->group_vdelinq[3] = 5;
  EXPECT_EQ(g->group_delinq_accum_override, nullptr);  // only fitted when present
  EXPECT_NE(g->group_mb.mb_vprincipal, nullptr);

  // Same size again: the same record, values kept.
  c->cmo_init_max_cf_vectsize = 40;
  EXPECT_EQ(cm_setup_group(c, 1), g);
  EXPECT_EQ(g->group_vexcessintcash[n - 1], 7);
  EXPECT_EQ(g->group_vdelinq[3], 5);

  // Growth keeps the old cells and clears the new ones.
  c->cmo_max_cf_vectsize = 100;
  cm_setup_group(c, 1);
  const int m = 100 + 21;
  EXPECT_EQ(g->group_vdelinq[3], 5);
  EXPECT_EQ(g->group_vexcessintcash[n - 1], 7);
  EXPECT_EQ(g->group_vexcessintcash[m - 1], 0);
  EXPECT_EQ(g->group_delinq_accum_override, nullptr);

  // While no earlier size is counted every fitted vector comes back cleared.
  c->cmo_init_max_cf_vectsize = 0;
  cm_setup_group(c, 1);
  EXPECT_EQ(g->group_vdelinq[3], 0);
}

TEST(SetupGroup, EarlyPeriodTailMovesToTheNewEnd) {
  Deal d;
  CMO *c = d.c;
  c->cmo_deal_has_coll_neg_vect = 1;
  c->cmo_init_max_cf_vectsize = 0;
  c->cmo_max_cf_vectsize = 10;
  cm_setup_group(c, 0);
  CMO__GROUP *g = cm_setup_group(c, 1);
  const int n = 10 + 21;
  for (int k = 0; k < 16; k++)
    g->group_vdelinq[n - 16 + k] = 100 + k;  // periods 0 to -15
  g->group_vdelinq[2] = 2;
  c->cmo_init_max_cf_vectsize = 10;
  c->cmo_max_cf_vectsize = 20;  // grows by fewer cells than the tail holds
  cm_setup_group(c, 1);
  const int m = 20 + 21;
  for (int k = 0; k < 16; k++)
    EXPECT_EQ(g->group_vdelinq[m - 16 + k], 100 + k) << k;
  for (int i = n - 16; i < m - 16; i++)
    EXPECT_EQ(g->group_vdelinq[i], 0) << i;
  EXPECT_EQ(g->group_vdelinq[2], 2);
}

TEST(SetupGroup, OptionalVectorSetsFollowTheDeal) {
  Deal d;
  CMO *c = d.c;
  c->cmo_deal_with_losses = 1;
  c->cmo_coll_has_student_loans = 1;
  c->cmo_deal_use_coll_feature = 0x1 | 0x100;
  cm_setup_group(c, 0);
  CMO__GROUP *g = cm_setup_group(c, 1);
  const int n = c->cmo_max_cf_vectsize + 21;
  for (int t = 0; t < GROUP_N_FORB_TREATMENTS; t++)
    for (int i = 0; i < GROUP_N_FORB_TYPES; i++) {
      ASSERT_NE(g->group_vforb_recov_cfvects[t][i], nullptr);
      g->group_vforb_resolv_cfvects[t][i][n - 1] = 1;
    }
  for (int s = 0; s < GROUP_N_STL_STATUS; s++)
    g->group_vstl_status_cfvects[s][1][n - 1] = 1;
  EXPECT_NE(g->group_vnetlifecapcf, nullptr);
  EXPECT_NE(g->group_vIOratecf, nullptr);
  EXPECT_EQ(g->group_vIOratecf_um, nullptr);
  EXPECT_EQ(g->group_vcollremterm, nullptr);
  EXPECT_EQ(g->group_vrml_cfvect[0], nullptr);
  EXPECT_NE(g->group_vcfadjvect[2], nullptr);
  EXPECT_EQ(g->group_vcfadjvect[3], nullptr);
}

TEST(GroupAccumAtParsing, BalanceWeightedSumsAndReset) {
  Deal d;
  CMO__GROUP *g = cm_setup_group(d.c, 0);
  POOL_INFO a{}, b{};
  a.pi_curbal = 100;
  a.pi_netcoupon = 5.5;
  a.pi_servfee = 0.25;
  b.pi_curbal = 300;
  b.pi_netcoupon = 6.0;
  b.pi_servfee = 0.5;
  cm_group_accum_at_parsing(d.c, g, &a);
  cm_group_accum_at_parsing(d.c, g, &b);
  EXPECT_EQ(g->group_orig_npools, 2);
  EXPECT_DOUBLE_EQ(g->group_mb.mb_curbalance, 400);
  EXPECT_DOUBLE_EQ(g->group_mb.mb_netrate, 2350);
  EXPECT_DOUBLE_EQ(g->group_mb.mb_servrate, 175);
  g->group_mb.mb_netmargin = 3;
  cm_group_accum_at_parsing(d.c, g, nullptr);
  EXPECT_EQ(g->group_orig_npools, 0);
  EXPECT_EQ(g->group_mb.mb_curbalance, 0);
  EXPECT_EQ(g->group_mb.mb_netrate, 0);
  EXPECT_EQ(g->group_mb.mb_servrate, 0);
  EXPECT_EQ(g->group_mb.mb_netmargin, 0);
}

TEST(GroupAccumAtParsing, AdjustableRatePoolsAddTheMarginOfTheStageInForce) {
  Deal d;
  CMO__GROUP *g = cm_setup_group(d.c, 0);
  ARM_INFO first{}, later{};
  first.armi_netmargin = 2;
  first.armi_next = &later;
  later.armi_netmargin = 3;
  later.armi_stage_start_mo = 24;
  POOL_INFO p{};
  p.pi_curbal = 100;
  p.pi_armp = &first;
  struct Case {
    int age;
    double margin;
  } cases[] = {{0, 200}, {23, 200}, {24, 300}, {60, 300}};
  for (const Case &c : cases) {
    cm_group_accum_at_parsing(d.c, g, nullptr);
    p.pi_wala_raw = c.age;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_group_accum_at_parsing(d.c, g, &p); }), 0);
    EXPECT_EQ(g->group_orig_npools, 1);
    EXPECT_DOUBLE_EQ(g->group_mb.mb_netmargin, c.margin) << "age " << c.age;
  }
}

}  // namespace
