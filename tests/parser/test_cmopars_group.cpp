// Group references and group declarations read from record text: numbers
// and quoted names, obsolete names, credit enhancements, separators; kinds,
// characteristics, constituents, strip groups and their bands, the checks of
// a declaration, and pricing units.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "lex_fixture.h"

using lextest::Lex;

namespace {

/* A deal in its deal-definition file, with its root group. */
struct Groups : Lex {
  Groups() {
    c->cmo_parsing_what = 1;
    c->cmo_deal_with_losses = 1;
    cm_setup_group(c, 0);
  }
  CMO__GROUP *g(int n) { return n <= c->cmo_max_groupno ? c->cmo_vgroupp[n] : nullptr; }
  /* Reads one GROUP record (the text behind its key word); "" when it passed. */
  std::string declare(const std::string &text) {
    set(text);
    return stops([&] { pars_group_declaration(c); });
  }
  std::string ref(const std::string &text, int *loc_groupno) {
    set(text);
    return stops([&] { *loc_groupno = cm_pars_group(c); });
  }
  /* A group with pass-through bands of these rates, numbered from 1. */
  void bands(int groupno, std::initializer_list<double> rates) {
    CMO__GROUP *p = cm_setup_group(c, groupno);
    p->group_v_xrsp = dealtest::mk<XRS *>(c, (int)rates.size());
    for (double r : rates) {
      XRS *x = dealtest::mk<XRS>(c);
      x->xrs_groupno = groupno;
      x->xrs_xrsno = p->group_n_xrs + 1;
      x->xrs_pass_thru_rate = r;
      p->group_v_xrsp[p->group_n_xrs++] = x;
    }
  }
};

bool has(const std::string &msg, const char *part) { return msg.find(part) != std::string::npos; }

std::vector<int> shorts(const short *v, int n) { return std::vector<int>(v, v + n); }

TEST(GroupReference, NumbersAndQuotedNames) {
  Groups x;
  int n = -1;
  ASSERT_EQ(x.ref("\"SENIOR\" rest", &n), "");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(x.rest(), " rest");
  EXPECT_EQ(x.g(1)->group_referenced_in_payrules & 1, 1);
  ASSERT_EQ(x.ref("\"SENIOR\"", &n), "");
  EXPECT_EQ(n, 1);
  ASSERT_EQ(x.ref("4", &n), "");
  EXPECT_EQ(n, 4);
  EXPECT_EQ(x.c->cmo_max_groupno, 4);
  ASSERT_EQ(x.ref("\"JUNIOR\"", &n), "");
  EXPECT_EQ(n, 5);

  // In the deal file a named group is never read by its number; in an update file it is.
  EXPECT_TRUE(has(x.ref("1", &n), "Group with name (\"SENIOR\") may not be accessed by group number (1)"));
  x.c->cmo_parsing_what = 2;
  ASSERT_EQ(x.ref("1", &n), "");
  EXPECT_EQ(n, 1);
  x.c->cmo_parsing_what = 1;

  EXPECT_TRUE(has(x.ref("SENIOR", &n), "Group name must be quoted by \"\""));
  strcpy(x.g(4)->group_name, "XRS_4");
  EXPECT_TRUE(has(x.ref("4", &n), "Group with name (4) must be declared before any PASS_THRU_RATE declaration"));
}

TEST(GroupReference, DigitsOnlyNameOfAnExistingNumber) {
  Groups x;
  cm_setup_group(x.c, 7);
  x.checking_level(10);
  int n = -1;
  // A recent deal stops at level 10.
  x.c->cmo_deal_settle_date = 20240115;
  EXPECT_TRUE(
      has(x.ref("\"7\"", &n), "Group with number (7) may not be accessed by quoted group name (\"7\")"));
  EXPECT_EQ(x.c->cmo_max_groupno, 7);
  // An old deal checks it at level 999 only: a new group named 7.
  x.c->cmo_deal_settle_date = 19970115;
  ASSERT_EQ(x.ref("\"7\"", &n), "");
  EXPECT_EQ(n, 8);
  EXPECT_STREQ(x.g(8)->group_name, "7");
  // With a control number the creation date decides.
  x.c->cmo_xinfo.xi_cdi_ctrlno = 5;
  x.c->cmo_cdi_create_date = 20020101;
  ASSERT_EQ(x.ref("\"7\"", &n), "");
  EXPECT_EQ(n, 8);
}

TEST(GroupReference, MaybeGroupAndObsoleteNames) {
  Groups x;
  int n = -1;
  x.set("BLOCK 3");
  ASSERT_EQ(x.stops([&] { n = cm_pars_maybe_group(x.c); }), "");
  EXPECT_EQ(n, 0);
  EXPECT_EQ(x.pos(), 0);
  x.set("CLASS 3");
  ASSERT_EQ(x.stops([&] { n = cm_pars_maybe_group(x.c); }), "");
  EXPECT_EQ(n, 3);

  x.set("GROUP \"OLDNAME\"");
  ASSERT_EQ(x.stops([&] { n = cm_pars_maybe_obsolete_group(x.c, 0); }), "");
  EXPECT_EQ(n, -1);
  EXPECT_EQ(x.c->cmo_obsolete_groupnames_strv, nullptr);
  x.set("GROUP \"OLDNAME\"");
  ASSERT_EQ(x.stops([&] { n = cm_pars_maybe_obsolete_group(x.c, 1); }), "");
  EXPECT_EQ(n, -1);
  ASSERT_NE(x.c->cmo_obsolete_groupnames_strv, nullptr);
  EXPECT_EQ(x.c->cmo_max_groupno, 3);
  EXPECT_TRUE(has(x.ref("\"OLDNAME\"", &n), "Group name \"OLDNAME\" is obsolete and can't be used"));
  EXPECT_EQ(x.c->cmo_max_groupno, 3);

  x.c->cmo_allow_setup_obsolete_groups = 1;
  x.set("GROUP \"GONE\"");
  EXPECT_TRUE(has(x.stops([&] { cm_pars_maybe_obsolete_group(x.c, 1); }), "not yet supported: obsolete groups"));
}

TEST(CreditReference, ByNumberAndByName) {
  Lex x;
  CREDIT first{}, second{};
  strcpy(first.cred_name, "RESERVE");
  strcpy(second.cred_name, "POLICY");
  CREDIT *list[] = {&first, &second};
  x.c->cmo_credit_list = list;
  x.c->cmo_n_credits = 2;
  struct Case {
    const char *text;
    int expect;
  } cases[] = {{"RESERVE", 1}, {"POLICY", 2}, {"1", 1}, {"7", 7}};
  for (const Case &k : cases) {
    x.set(k.text);
    int n = 0;
    ASSERT_EQ(x.stops([&] { n = cm_pars_creditno(x.c); }), "") << k.text;
    EXPECT_EQ(n, k.expect) << k.text;
  }
  x.set("WRAP");
  EXPECT_TRUE(has(x.stops([&] { cm_pars_creditno(x.c); }), "Credit enhancement: WRAP not yet declared"));
  x.c->cmo_credit_list = nullptr;
  x.c->cmo_n_credits = 0;
}

TEST(BlockSeparator, OneOfThreeCharactersAfterBlanks) {
  Lex x;
  for (const char *text : {"  + 2", ", 2", "&2"}) {
    x.set(text);
    EXPECT_EQ(pars_block_separator(x.c), 1) << text;
    EXPECT_EQ(x.rest().find_first_not_of(' '), x.rest().find('2')) << text;
  }
  x.set(" - 2");
  EXPECT_EQ(pars_block_separator(x.c), 0);
  EXPECT_EQ(x.rest(), "- 2");
}

TEST(GroupDeclaration, ConstituentsAndTheGroupsTheyBelongTo) {
  Groups x;
  ASSERT_EQ(x.declare("3 UNIQUE = 1 2"), "");
  EXPECT_EQ(shorts(x.g(3)->group_vsubgroups, x.g(3)->group_nsubgroups), (std::vector<int>{1, 2}));
  EXPECT_EQ(shorts(x.g(1)->group_v_ups, x.g(1)->group_n_ups), (std::vector<int>{3}));
  EXPECT_EQ(shorts(x.g(2)->group_v_ups, x.g(2)->group_n_ups), (std::vector<int>{3}));
  // The reference that made group 3 does not count as a use by the rules.
  EXPECT_EQ(x.g(3)->group_referenced_in_payrules, 0);
  EXPECT_EQ(x.g(1)->group_referenced_in_payrules & 1, 1);

  EXPECT_TRUE(has(x.declare("3 = 1"), "Invalid redefinition of group dependent"));
  EXPECT_TRUE(has(x.declare("4 = 4"), "cannot be a subgroup of itself"));
  EXPECT_TRUE(has(x.declare("5 GROUND NONSENSE"),
                  "Unrecognized characters - NONSENSE - we are not expecting any other keywords"));
  ASSERT_EQ(x.declare("6 GROUND SYNTHETIC NO_COLLAT_PREFIX"), "");
  EXPECT_EQ(x.g(6)->group_is_ground_group, 2);
  EXPECT_EQ(x.g(6)->group_has_feature, 1);
  EXPECT_EQ(x.g(6)->group_name_no_collat_prefix, 1);
  ASSERT_EQ(x.declare("7 COMPONENT"), "");
  EXPECT_EQ(x.g(7)->group_is_ground_group, 6);
  EXPECT_TRUE(x.c->cmo_deal_has_feature & 0x2);
}

TEST(GroupDeclaration, SubsetGroupsAreListedAsSubsetsOfTheirConstituents) {
  Groups x;
  ASSERT_EQ(x.declare("3 SUBSET PRIMARY FORMULA (1) = 1 2"), "");
  CMO__GROUP *s = x.g(3);
  EXPECT_EQ(s->group_is_pseudo, 1);
  EXPECT_EQ(s->group_is_subset_option & 1, 1);
  EXPECT_NE(s->group_subset_toptkn, nullptr);
  EXPECT_EQ(x.c->cmo_n_subset_groups, 1);
  for (int i : {1, 2}) {
    EXPECT_EQ(shorts(x.g(i)->group_vsubsetgroups, x.g(i)->group_nsubsetgroups), (std::vector<int>{3})) << i;
    EXPECT_EQ(x.g(i)->group_n_ups, 0) << i;
  }
  EXPECT_TRUE(has(x.declare("3 SUBSET (1)"), "Redefinition of SUBSET Group"));
  x.c->cmo_deal_with_losses = 0;
  EXPECT_TRUE(has(x.declare("4 SUBSET (1) = 1"), "SUBSET Group allowed only for whole loan deals"));
}

TEST(GroupDeclaration, RootGroups) {
  Groups x;
  EXPECT_TRUE(has(x.declare("0 ROOT"), "Expecting: \"=\""));
  Groups y;
  ASSERT_EQ(y.declare("0 ROOT = 1 2"), "");
  EXPECT_EQ(y.c->cmo_root_group_type, 1);
  EXPECT_EQ(y.c->cmo_root_groupp, y.g(0));
  EXPECT_TRUE(has(y.declare("3 ROOT_LIST = 1"), "Root GROUP already defined"));
}

TEST(GroupDeclaration, FullNameIsKeptAsWrittenAndReplacedWithAWarning) {
  Groups x;
  const std::string raw = "2 FULLNAME \"Senior Pool\"";
  std::string upper = raw;
  for (char &ch : upper)
    ch = (char)toupper((unsigned char)ch);
  x.set(upper);
  x.c->cmo_pars_rdrec_raw = const_cast<char *>(raw.c_str());
  x.c->cmo_pars_rdrec_size = (int)upper.size();
  ASSERT_EQ(x.stops([&] { pars_group_declaration(x.c); }), "");
  x.c->cmo_pars_rdrec_raw = nullptr;
  EXPECT_STREQ(x.g(2)->group_fullname, "Senior Pool");
  EXPECT_EQ(x.g(2)->group_nsubgroups, 0);

  x.checking_level(10);
  x.let_errors_pass();
  ASSERT_EQ(x.declare("2 FULLNAME \"OTHER\""), "");
  EXPECT_STREQ(x.g(2)->group_fullname, "OTHER");
  ASSERT_EQ(x.passed.size(), 1u);
  EXPECT_TRUE(has(x.passed[0], "already has FULLNAME defined as Senior Pool"));
}

TEST(GroupDeclaration, CreditGroupsListTheGroupsThemselves) {
  Groups x;
  ASSERT_EQ(x.declare("3 CREDIT_OCY_GROUPS 1, 2"), "");
  const STRVECT *v = x.g(3)->group_ocy_groups_strv;
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->strv_n, 2);
  EXPECT_EQ((void *)v->strv_str[0], (void *)x.g(1));
  EXPECT_EQ((void *)v->strv_str[1], (void *)x.g(2));
  ASSERT_EQ(x.declare("3 CREDIT_OCY_GROUPS 1"), "");
  EXPECT_EQ(x.g(3)->group_ocy_groups_strv->strv_n, 1);
}

TEST(GroupDeclaration, StripGroupsBindToTheirParentsBands) {
  struct Case {
    const char *what;
    int parent_bands; /* 0: no pass-through rate yet */
    const char *text;
    const char *error;
  } cases[] = {
      {"band over a group without bands", 0, "\"S\" SUBSET XRS 1 = 1",
       "XRS pseudogroup cannot be declared before PASS_THRU_RATE statement"},
      {"band above the parent's", 1, "\"S\" SUBSET XRS 2 = 1",
       "XRS pseudogroup declaration references non-existent pass-thru band"},
      {"band 0", 2, "\"S\" SUBSET XRS 0 = 1", "XRS pseudogroup declaration references non-existent pass-thru band"},
      {"negative band", 2, "\"S\" SUBSET XRS -1 = 1",
       "XRS pseudogroup declaration references non-existent pass-thru band"},
      {"two parents", 2, "\"S\" SUBSET XRS 1 = 1 0", "must be defined relative to exactly one real group"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    Groups x;
    if (k.parent_bands == 1)
      x.bands(1, {5.0});
    else if (k.parent_bands == 2)
      x.bands(1, {4.0, 6.0});
    else
      cm_setup_group(x.c, 1);
    EXPECT_TRUE(has(x.declare(k.text), k.error)) << x.c->cmo_cmoerrp->cmoerr_errbuff;
  }

  Groups x;
  x.bands(1, {4.0, 6.0});
  ASSERT_EQ(x.declare("\"S2\" SUBSET XRS 2 = 1"), "");
  ASSERT_EQ(x.declare("\"SIO\" SUBSET XRS WACIO = 1"), "");
  CMO__GROUP *s2 = x.g(2), *io = x.g(3), *parent = x.g(1);
  EXPECT_EQ(s2->group_is_pseudo, 2);
  ASSERT_EQ(s2->group_n_xrs, 1);
  EXPECT_EQ(s2->group_v_xrsp[0]->xrs_groupno, 1);
  EXPECT_EQ(s2->group_v_xrsp[0]->xrs_xrsno, 2);
  EXPECT_EQ(s2->group_v_xrsp[0]->xrs_pass_thru_rate, 6.0);
  EXPECT_EQ(parent->group_v_xrsp[1]->xrs_subset_groupno, 2);
  EXPECT_EQ(io->group_is_pseudo, 3);
  EXPECT_EQ(io->group_is_pure_io, 2);
  EXPECT_EQ(io->group_v_xrsp[0]->xrs_xrsno, 99999);
  EXPECT_EQ(io->group_v_xrsp[0]->xrs_pass_thru_rate, 6.0);
  EXPECT_EQ(parent->group_xrs_io_groupp, io);
  EXPECT_TRUE(x.c->cmo_xrs_status & 4);

  // A second strip group of the same band warns at level 10.
  x.checking_level(10);
  x.let_errors_pass();
  ASSERT_EQ(x.declare("\"S2B\" SUBSET XRS 2 = 1"), "");
  ASSERT_EQ(x.passed.size(), 1u);
  EXPECT_TRUE(has(x.passed[0], "can't define \"S2B\" as XRS group for 2th XRS band of group 1 because it is "
                               "already defined as \"S2\""));
}

TEST(GroupDeclaration, HmbsAndParticipationNoteGroups) {
  {
    Groups x;
    ASSERT_EQ(x.declare("\"H\" SUBSET HMBS = 0"), "");
    EXPECT_EQ(x.g(1)->group_is_pseudo, 7);
    EXPECT_EQ(x.c->cmo_hmbs_groupp, x.g(1));
    EXPECT_TRUE(has(x.declare("\"H2\" SUBSET HMBS = 0"), "Deal can have only one HMBS group"));
    EXPECT_TRUE(has(x.declare("\"N\" SUBSET PNOTE_MAIN \"T1\" BALANCE_TARGET (1)"),
                    "Deal cannot have both PNOTE_MAIN and HMBS group"));
  }
  for (const char *list : {"1", "0 1"}) {
    Groups x;
    cm_setup_group(x.c, 1);
    EXPECT_TRUE(has(x.declare(std::string("\"H\" SUBSET HMBS = ") + list),
                    "Illegal group list in declaration of HMBS group"))
        << list;
  }
  {
    Groups x;
    ASSERT_EQ(x.declare("\"N\" SUBSET PNOTE_MAIN \"T1\", \"T2\" FULLY_ASSOCIATED BALANCE_TARGET (1) = 0"), "");
    CMO__GROUP *n = x.g(1);
    EXPECT_EQ(n->group_is_pseudo, 5);
    ASSERT_NE(n->group_pnote_tag_strv, nullptr);
    EXPECT_EQ(n->group_pnote_tag_strv->strv_n, 2);
    EXPECT_STREQ(n->group_pnote_tag, "T1");
    EXPECT_STREQ(n->group_pnote_v_tags[1], "T2");
    EXPECT_EQ(n->group_pnote_v_tags[2], nullptr);
    EXPECT_EQ(n->group_pnote_assoc_ntrp, 999);
    EXPECT_NE(n->group_QA_balance_target_toptkn, nullptr);
    EXPECT_EQ(x.c->cmo_has_group_QA_balance, 1);
    EXPECT_TRUE(has(x.declare("\"N2\" SUBSET PNOTE_MAIN \"T3\" BALANCE_TARGET (1)"),
                    "multiple PNOTE_MAIN groups not allowed"));
    // Declared after a PNOTE_MAIN group, an HMBS group is refused as well.
    EXPECT_TRUE(has(x.declare("\"H\" SUBSET HMBS = 0"), "Deal cannot have both PNOTE_MAIN and HMBS group"));
    x.checking_level(12);
    EXPECT_TRUE(has(x.declare("\"P\" SUBSET PNOTE \"T4\" = 0"), "PNOTE group missing BALANCE_TARGET"));
  }
}

TEST(GroupDeclaration, ParentsTakeTheirConstituentsKindAndMayNotRepeatAList) {
  Groups x;
  ASSERT_EQ(x.declare("1 SUBSET (1) = 0"), "");
  ASSERT_EQ(x.declare("2 SUBSET (1) = 0"), "");
  ASSERT_EQ(x.declare("3 = 1 2"), "");
  EXPECT_EQ(x.g(3)->group_is_pseudo, 1);
  cm_setup_group(x.c, 4);
  x.checking_level(12);
  EXPECT_TRUE(has(x.declare("5 = 1 4"), "All constituent groups of group  must have the same pseudotype"));

  Groups y;
  y.checking_level(11);
  ASSERT_EQ(y.declare("3 = 1 2"), "");
  ASSERT_EQ(y.declare("4 = 2 1"), "");  // below level 12 not compared
  y.checking_level(12);
  EXPECT_TRUE(has(y.declare("5 = 2 1"), "Group #5 () and #3 () are made up of the same constituent subgroups."));
  // Group 0 may repeat another group's list.
  ASSERT_EQ(y.declare("0 = 1 2"), "");
}

TEST(GroupPricingUnits, FirstPositiveValueWins) {
  Groups x;
  ASSERT_EQ(x.declare("3 = 1 2"), "");
  x.g(1)->group_is_ground_group = 1;
  x.g(2)->group_is_ground_group = 1;
  x.g(0)->group_pricing_units = -1;
  EXPECT_EQ(cm_group_pricing_units(x.c, x.g(3)), -1);  // ground groups answer with group 0's value
  x.g(3)->group_pricing_units = 4;
  EXPECT_EQ(cm_group_pricing_units(x.c, x.g(3)), 4);
  x.g(3)->group_pricing_units = 0;
  x.g(0)->group_pricing_units = 0;
  x.g(2)->group_pricing_units = 2;
  EXPECT_EQ(cm_group_pricing_units(x.c, x.g(3)), 2);
  EXPECT_EQ(cm_group_pricing_units(x.c, x.g(0)), 2);  // group 0 asks its ground groups
}

TEST(GroupPricingUnits, AMissingRootStopsAlsoWithChecksOff) {
  Groups x;
  cm_setup_group(x.c, 1)->group_is_ground_group = 1;
  cm_setup_group(x.c, 2);
  // Group 0 is taken away for the call and put back for the teardown.
  CMO__GROUP *g0 = x.c->cmo_vgroupp[0];
  x.c->cmo_vgroupp[0] = nullptr;
  x.checking_level(-1);
  EXPECT_TRUE(has(x.stops([&] { cm_group_pricing_units(x.c, x.g(1)); }), "can't find GROUP# 0"));
  x.checking_level(0);
  x.c->cmo_vgroupp[0] = g0;
}

}  // namespace
