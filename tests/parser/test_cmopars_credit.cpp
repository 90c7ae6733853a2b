// The credit model on small deals: tranches and classes read through the
// dispatcher, collateral groups and credit enhancements made by hand. The
// basis and its support groups, class relations and next-junior chains,
// the relation setter's rules, credits attached to what they protect, and
// the tranche matrix and credit-support records.
#include <gmock/gmock.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "load_fixture.h"
#include "parser/cmopars_credit.h"
#include "payment/cmocsupp.h"

using namespace loadtest;
using ::testing::HasSubstr;

namespace {

const char *const kTranches =
    "! TRANCHE \"A\" SEN_FIX\n"
    "BLOCK 100 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n"
    "! TRANCHE \"B\" SUB_FIX\n"
    "BLOCK 50 AT 5\n"
    "! TRANCHE \"D\" SUB_FIX\n"
    "BLOCK 30 AT 5\n";

struct CreditDeal {
  LoadDeal d;
  CMO *c;
  int level;
  explicit CreditDeal(int checking_level = 0) : c(d.c), level(checking_level) { c->cmo_deal_with_losses = 1; }
  void level_is(int n) { cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = n; }
  // Reads the tranches and the classes given at level 0 (the deal has no
  // tranche-type file), then checks at the deal's level; 0 when they parsed.
  int parse(const std::string &classes, const char *tranches = kTranches) {
    d.input(std::string(tranches) + classes, 1);
    level_is(0);
    const int code = d.trap([&] {
      cm_pars_cdiu_events(c, 0, 1);
      cm_setup_group(c, 0);
      c->cmo_root_groupp = c->cmo_vgroupp[0];
    });
    level_is(level);
    return code;
  }
  // Group no under group 0 (or under parent), holding the subgroups given.
  CMO__GROUP *group(int no, std::initializer_list<short> subs = {}) {
    CMO__GROUP *g = nullptr;
    EXPECT_EQ(d.trap([&] { g = cm_setup_group(c, no); }), 0) << d.msg();
    if (subs.size()) {
      g->group_vsubgroups = orvelsys_alloc_n<short>((int64_t)subs.size(), &c->cmo_orvelsys);
      for (short s : subs)
        g->group_vsubgroups[g->group_nsubgroups++] = s;
    } else {
      g->group_is_ground_group = 1;
    }
    return g;
  }
  CLASS *cls(const char *name) { return get_class_classp_choice(c, (char *)name); }
  int rel(const char *a, const char *b) {
    return c->cmo_class_support_matrix[cls(a)->class_classno][cls(b)->class_classno];
  }
  int build() {
    return d.trap([&] { cm_build_credit_model(c); });
  }
  std::vector<int> basis_groups() const {
    return {c->cmo_vsupport_basis_groupnos, c->cmo_vsupport_basis_groupnos + c->cmo_nsupport_basis_groupnos};
  }
  PAYBLOCK *block(int no) {
    for (PAYBLOCK *b = c->cmo_blocks; b; b = b->pb_next)
      if (b->pb_blockno == no)
        return b;
    return nullptr;
  }
  TRANCHE *tranche(const char *name) { return get_tranche_trp_choice(c, (char *)name); }
  std::string msg() { return d.msg(); }
};

/* ---- the credit-support basis ---- */

TEST(CreditBasis, DefaultBasisAndSupportGroups) {
  struct Case {
    const char *classes;
    int root_group_type;
    std::vector<short> root_subgroups;
    int basis;
    std::vector<int> groups;
  } cases[] = {
      {"", 0, {}, 5, {}},
      {"! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n! CLASS \"ROOT\" WRITEDOWN_BAL SUBORD = A B D\n", 0, {},
       5, {}},
      // ROOTLIST roots work by groups: the root group's subgroups or 1, 2, 3.
      {"! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n! CLASS \"ROOT\" ROOT_LIST = A B D\n", 1, {4, 5, 6},
       6, {1, 2, 3}},
      {"! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n! CLASS \"ROOT\" ROOT_LIST = A B D\n", 5, {4, 7, 9},
       6, {4, 7, 9}},
      {"! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n! CLASS \"ROOT\" ROOT_LIST = A B D\n", 1, {5, 6},
       6, {5, 6}},
  };
  for (const Case &k : cases) {
    CreditDeal s;
    ASSERT_EQ(s.parse(k.classes), 0) << s.msg();
    for (int g = 1; g <= 9; g++)
      s.group(g);
    s.c->cmo_root_group_type = k.root_group_type;
    CMO__GROUP *root = s.c->cmo_vgroupp[0];
    root->group_vsubgroups = orvelsys_alloc_n<short>(4, &s.c->cmo_orvelsys);
    for (short g : k.root_subgroups)
      root->group_vsubgroups[root->group_nsubgroups++] = g;
    ASSERT_EQ(s.build(), 0) << s.msg();
    EXPECT_EQ(s.c->cmo_credit_basis, k.basis) << k.classes;
    EXPECT_EQ(s.basis_groups(), k.groups) << k.classes;
    for (int g : k.groups)
      EXPECT_EQ(s.c->cmo_vgroupp[g]->group_is_support_group, 1) << g;
    if (k.groups.empty()) {
      EXPECT_EQ(root->group_is_support_group, 1) << "group 0 supports a deal without a group list";
    }
  }
}

TEST(CreditBasis, GroupBasisWithoutDeclaredGroupsUsesTheDeal) {
  for (long paid_down : {0L, 20240101L}) {
    for (int level : {9, 10, 20}) {
      CreditDeal s(level);
      ASSERT_EQ(s.parse("! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"ROOT\" WRITEDOWN_BAL SUBORD = A B\n"), 0)
          << s.msg();
      s.c->cmo_credit_basis = 2;
      s.c->cmo_deal_paid_down_cdu_date = paid_down;
      s.c->cmo_latest_cdu_date = 20240201;
      const bool reports = level >= (paid_down ? 20 : 10);
      const int code = s.build();
      if (reports) {
        EXPECT_NE(code, 0);
        EXPECT_THAT(s.msg(), HasSubstr("CREDIT_SUPPORT_BASIS is CREDIT_BASIS_GROUP_xxx, but support groups are not declared."));
      } else {
        ASSERT_EQ(code, 0) << s.msg();
        EXPECT_EQ(s.basis_groups(), std::vector<int>{0});
        EXPECT_EQ(s.c->cmo_support_basis_groups_set_up, 1);
      }
    }
  }
}

TEST(CreditBasis, ListedGroupsMustBeIndependent) {
  struct Case {
    int basis, level;
    std::vector<int> list;
    const char *message;  // nullptr: passes
  } cases[] = {
      {2, 12, {1, 2}, "Support basis groups must be independent: group 1 is contained in group 2"},
      {2, 11, {1, 2}, nullptr},
      {2, 12, {3, 2}, nullptr},
      {10, 12, {1, 2}, nullptr},
      {10, 12, {1, 2, 4}, "Invalid support basis group list: group 1 is contained in multiple groups"},
      // Group 0 holds every group but does not count as a second container.
      {10, 12, {1, 2, 0}, nullptr},
  };
  for (const Case &k : cases) {
    CreditDeal s(k.level);
    ASSERT_EQ(s.parse(""), 0) << s.msg();
    s.group(1);
    s.group(3);
    s.group(2, {1});
    s.group(4, {1});
    CMO__GROUP *root = s.c->cmo_vgroupp[0];
    root->group_vsubgroups = orvelsys_alloc_n<short>(3, &s.c->cmo_orvelsys);
    for (short g : {2, 3, 4})
      root->group_vsubgroups[root->group_nsubgroups++] = g;
    s.c->cmo_credit_basis = (unsigned short)k.basis;
    s.c->cmo_vsupport_basis_groupnos = orvelsys_alloc_n<int>((int64_t)k.list.size(), &s.c->cmo_orvelsys);
    for (int g : k.list)
      s.c->cmo_vsupport_basis_groupnos[s.c->cmo_nsupport_basis_groupnos++] = g;
    s.c->cmo_support_basis_groups_set_up = 1;
    const int code = s.d.trap([&] { cm_validate_credit_support_basis(s.c); });
    if (k.message) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(s.msg(), HasSubstr(k.message));
    } else {
      EXPECT_EQ(code, 0) << s.msg();
    }
  }
}

TEST(CreditBasis, ShareOfCollateralNeedsAProrataRoot) {
  for (const char *root : {"SUBORD", "PRORATA"}) {
    CreditDeal s(12);
    ASSERT_EQ(s.parse(std::string("! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"ROOT\" WRITEDOWN_BAL ") + root +
                      " = A B\n"),
              0)
        << s.msg();
    s.c->cmo_credit_basis = 64;
    const int code = s.d.trap([&] { cm_validate_credit_support_basis(s.c); });
    if (std::string(root) == "SUBORD") {
      EXPECT_NE(code, 0);
      EXPECT_THAT(s.msg(), HasSubstr("CREDIT_SUPPORT_BASIS SHARE_COLLBAL requires class ROOT to be WRITEDOWN_BAL PRORATA"));
    } else {
      EXPECT_EQ(code, 0) << s.msg();
    }
  }
}

/* ---- class relations and next juniors ---- */

TEST(ClassSupport, SubordinateProrataAndRootlistSiblings) {
  struct Case {
    const char *root;
    int ab, ba, ad, da, bd, db;
  } cases[] = {
      {"WRITEDOWN_BAL SUBORD", 1, 0, 1, 0, 1, 0},
      {"WRITEDOWN_BAL PRORATA", 2, 2, 2, 2, 2, 2},
      {"ROOT_LIST", 0, 0, 0, 0, 0, 0},
  };
  for (const Case &k : cases) {
    CreditDeal s;
    ASSERT_EQ(s.parse(std::string("! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n! CLASS \"ROOT\" ") +
                      k.root + " = A B D\n"),
              0)
        << s.msg();
    for (int g = 1; g <= 3; g++)
      s.group(g);
    ASSERT_EQ(s.build(), 0) << s.msg();
    ASSERT_NE(s.c->cmo_class_support_matrix, nullptr);
    EXPECT_EQ(s.rel("A", "B"), k.ab) << k.root;
    EXPECT_EQ(s.rel("B", "A"), k.ba) << k.root;
    EXPECT_EQ(s.rel("A", "D"), k.ad) << k.root;
    EXPECT_EQ(s.rel("D", "A"), k.da) << k.root;
    EXPECT_EQ(s.rel("B", "D"), k.bd) << k.root;
    EXPECT_EQ(s.rel("D", "B"), k.db) << k.root;
    EXPECT_EQ(s.rel("A", "A"), 2) << k.root;
    if (std::string(k.root) != "ROOT_LIST") {
      EXPECT_EQ(s.rel("ROOT", "D"), 2) << "a class stands with its parent";
      EXPECT_EQ(s.cls("D")->class_top_classp, s.cls("ROOT"));
    }
  }
}

TEST(ClassSupport, NextJuniorsRunDownASubordinateParent) {
  CreditDeal s;
  ASSERT_EQ(s.parse("! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n"
                    "! CLASS \"SUB\" WRITEDOWN_BAL SUBORD = B D\n! CLASS \"ROOT\" WRITEDOWN_BAL SUBORD = A SUB\n"),
            0)
      << s.msg();
  ASSERT_EQ(s.build(), 0) << s.msg();
  EXPECT_EQ(s.cls("A")->class_next_junior, s.cls("SUB"));
  EXPECT_EQ(s.cls("B")->class_next_junior, s.cls("D"));
  EXPECT_EQ(s.cls("D")->class_next_junior, nullptr) << "the parent's junior: none";
  EXPECT_EQ(s.cls("SUB")->class_support_bitflag & 0x40, 0x40) << "a class that is some class's junior";
  EXPECT_EQ(s.rel("A", "B"), 1) << "a junior's subclasses support the senior";
  EXPECT_EQ(s.rel("B", "A"), 0);
  EXPECT_EQ(s.rel("SUB", "B"), 2);
  EXPECT_EQ(s.cls("B")->class_writedown_bal_ancestor_types, 2);
}

TEST(ClassSupport, RelationSetterKeepsOnesAndSkipsNotionalAndLoops) {
  CreditDeal s;
  ASSERT_EQ(s.parse("! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n! CLASS \"ROOT\" WRITEDOWN_BAL PRORATA = A B D\n"),
            0)
      << s.msg();
  s.c->cmo_class_support_matrix = allocate_matrix(s.c, s.c->cmo_nclasses + s.c->cmo_max_n_addl_trs + 1);
  CLASS *a = s.cls("A"), *b = s.cls("B"), *d = s.cls("D");
  ASSERT_EQ(s.d.trap([&] {
    set_class_support_matrix_relation(s.c, a, b, 1);
    set_class_support_matrix_relation(s.c, a, b, 2);
    set_class_support_matrix_relation(s.c, b, a, 2);
  }),
            0)
      << s.msg();
  EXPECT_EQ(s.rel("A", "B"), 1);
  EXPECT_EQ(s.rel("B", "A"), 0);
  d->class_is_notional = 1;
  ASSERT_EQ(s.d.trap([&] { set_class_support_matrix_relation(s.c, a, d, 2); }), 0);
  EXPECT_EQ(s.rel("A", "D"), 0) << "a notional class is never the right side";
  d->class_is_notional = 0;
  // B and D holding each other as subclasses: the walk still ends.
  CLASS *vb[1] = {d}, *vd[1] = {b};
  b->class_vsubclasses = vb;
  b->class_nsubclasses = 1;
  d->class_vsubclasses = vd;
  d->class_nsubclasses = 1;
  ASSERT_EQ(s.d.trap([&] { set_class_support_matrix_relation(s.c, b, d, 2); }), 0) << s.msg();
  EXPECT_EQ(s.rel("B", "D"), 2);
  EXPECT_EQ(s.rel("D", "B"), 2);
  EXPECT_EQ(s.rel("D", "D"), 2) << "reached through the loop";
  b->class_vsubclasses = d->class_vsubclasses = nullptr;
  b->class_nsubclasses = d->class_nsubclasses = 0;
}

TEST(ClassSupport, NextJuniorLoopIsReportedAtItsStart) {
  for (int level : {0, 1}) {
    CreditDeal s(level);
    ASSERT_EQ(s.parse("! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n! CLASS \"ROOT\" WRITEDOWN_BAL PRORATA = A B D\n"),
              0)
        << s.msg();
    s.cls("A")->class_next_junior = s.cls("B");
    s.cls("B")->class_next_junior = s.cls("A");
    const int code = s.d.trap([&] { check_for_loop_in_class_next_junior(s.c); });
    if (level) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(s.msg(), HasSubstr("Circular reference in class_next_junior chain (at class A)"));
    } else {
      EXPECT_EQ(code, 0) << "the check runs from level 1";
    }
    s.cls("A")->class_next_junior = s.cls("B");
    s.cls("B")->class_next_junior = s.cls("D");
    EXPECT_EQ(s.d.trap([&] { check_for_loop_in_class_next_junior(s.c); }), 0) << "a chain that ends";
  }
}

TEST(ClassSupport, ProrataByGroupNeedsAGroupBasis) {
  for (int level : {9, 10}) {
    CreditDeal s(level);
    ASSERT_EQ(s.parse("! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n"
                      "! CLASS \"ROOT\" WRITEDOWN_BAL PRORATA_BY_GROUP = A B D\n"),
              0)
        << s.msg();
    s.c->cmo_credit_basis = 10;
    s.c->cmo_vsupport_basis_groupnos = orvelsys_alloc_n<int>(1, &s.c->cmo_orvelsys);
    s.c->cmo_nsupport_basis_groupnos = 1;
    s.c->cmo_support_basis_groups_set_up = 1;
    const int code = s.build();
    if (level == 10) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(s.msg(), HasSubstr("PRORATA_BY_GROUP must have CREDIT_SUPPORT_BASIS DEAL|GROUP_DEAL|COLL_AMB|GROUP_AMB (10)"));
    } else {
      EXPECT_EQ(code, 0) << s.msg();
      EXPECT_EQ(s.c->cmo_vgroupp[0]->group_credit_support_methodology, -4) << "the default methodology";
    }
  }
}

TEST(ClassSupport, PoClassIsTiedToItsSenior) {
  const char *tranches =
      "! TRANCHE \"A\" SEN_FIX\n"
      "BLOCK 100 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n"
      "! TRANCHE \"P\" SEN_FIX\n"
      "BLOCK 20 AT 0\n";
  for (int level : {11, 12}) {
    CreditDeal s(level);
    ASSERT_EQ(s.parse("! CLASS \"A\" = A\n! CLASS \"P\" WRITEDOWN_LIMIT OPTIMAL = P\n"
                      "! CLASS \"ROOT\" WRITEDOWN_BAL SUBORD = P A\n",
                      tranches),
              0)
        << s.msg();
    CLASS *a = s.cls("A"), *po = s.cls("P");
    po->class_start = 1;  // the PO class comes first
    a->class_start = 2;
    const int code = s.build();
    if (level == 12) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(s.msg(), HasSubstr("PO class P cannot precede its associated senior class A under parent class ROOT"));
    } else {
      ASSERT_EQ(code, 0) << s.msg();
    }
    if (level == 12)
      continue;
    EXPECT_EQ(po->class_po_related_senior, a);
    ASSERT_EQ(a->class_nrelated_po, 1);
    EXPECT_EQ(a->class_vrelated_po[0], po);
    EXPECT_EQ(s.rel("P", "A"), 2);
    EXPECT_EQ(s.rel("A", "P"), 2);
    EXPECT_EQ(po->class_next_junior, a->class_next_junior);
    EXPECT_EQ(a->class_writedown_bal_ancestor_types & 1, 1);
  }
}

/* ---- credit enhancements ---- */

TEST(CreditModel, CreditsMarkWhatTheyProtect) {
  struct Case {
    std::vector<int> on_groups;
    bool bankrp_list;
    int group0, group1, block1, block2;
  } cases[] = {
      {{1, 2}, false, 1, 1, 1, 1},
      {{1}, false, 0, 1, 1, 0},
      {{1}, true, 0, 0, 0, 2},
  };
  for (const Case &k : cases) {
    CreditDeal s;
    ASSERT_EQ(s.parse("! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n! CLASS \"ROOT\" WRITEDOWN_BAL SUBORD = A B D\n"),
              0)
        << s.msg();
    s.group(1);
    s.group(2);
    s.group(0, {1, 2});
    s.c->cmo_vgroupp[1]->group_n_ups = s.c->cmo_vgroupp[2]->group_n_ups = 1;
    s.block(1)->pb_groupno = 1;
    s.block(2)->pb_groupno = 2;
    s.block(3)->pb_groupno = 2;
    CREDIT *cr = nullptr;
    ASSERT_EQ(s.d.trap([&] { cr = cm_add_credit(s.c, "WRAP"); }), 0) << s.msg();
    cr->cred_covers_losses[2] = 1;
    cr->cred_on_n_items = (int)k.on_groups.size();
    cr->cred_on_v_item_types = orvelsys_alloc_n<unsigned char>(cr->cred_on_n_items, &s.c->cmo_orvelsys);
    cr->cred_on_v_item_nums = orvelsys_alloc_n<int32_t>(cr->cred_on_n_items, &s.c->cmo_orvelsys);
    for (int i = 0; i < cr->cred_on_n_items; i++) {
      cr->cred_on_v_item_types[i] = 1;
      cr->cred_on_v_item_nums[i] = k.on_groups[(size_t)i];
    }
    if (k.bankrp_list) {
      cr->cred_covers_losses_for_n_items[2] = 1;
      cr->cred_covers_losses_for_v_item_nums[2] = orvelsys_alloc_n<int32_t>(1, &s.c->cmo_orvelsys);
      cr->cred_covers_losses_for_v_item_nums[2][0] = 2;
    }
    ASSERT_EQ(s.build(), 0) << s.msg();
    auto flag = [](const signed char *v) { return v ? v[0] : 0; };
    auto bflag = [](const char *v) { return v ? v[0] : 0; };
    EXPECT_EQ(flag(s.c->cmo_vgroupp[0]->group_supporting_credit_flags), k.group0);
    EXPECT_EQ(flag(s.c->cmo_vgroupp[1]->group_supporting_credit_flags), k.group1);
    EXPECT_EQ(bflag(s.block(1)->pb_supporting_credit_flags), k.block1) << "through its basis group";
    EXPECT_EQ(bflag(s.block(2)->pb_supporting_credit_flags), k.block2);
  }
}

TEST(CreditModel, CreditListGrowsInStepsOfTen) {
  CreditDeal s;
  ASSERT_EQ(s.parse(""), 0) << s.msg();
  std::vector<CREDIT *> made;
  ASSERT_EQ(s.d.trap([&] {
    for (int i = 0; i < 11; i++)
      made.push_back(cm_add_credit(s.c, ("RF" + std::to_string(i)).c_str()));
    made.push_back(cm_add_credit(s.c, "A_RESERVE_FUND_WITH_A_LONG_NAME"));
  }),
            0)
      << s.msg();
  ASSERT_EQ(s.c->cmo_n_credits, 12);
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(made[(size_t)i]->cred_creditno, i);
    EXPECT_EQ(s.c->cmo_credit_list[i], made[(size_t)i]);
    EXPECT_EQ(s.c->cmo_credit_curbals[i], 0);
    EXPECT_EQ(s.c->cmo_credit_accums[i], 0);
  }
  EXPECT_STREQ(s.c->cmo_credit_list[10]->cred_name, "RF10");
  EXPECT_EQ(made[11]->cred_name[0], '@');
  EXPECT_STREQ(cm_longname(made[11]->cred_name), "A_RESERVE_FUND_WITH_A_LONG_NAME");
}

/* ---- tranches ---- */

TEST(CreditModel, TrancheMatrixFollowsTheClasses) {
  CreditDeal s;
  ASSERT_EQ(s.parse("! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n! CLASS \"ROOT\" WRITEDOWN_BAL SUBORD = A B D\n"),
            0)
      << s.msg();
  ASSERT_EQ(s.build(), 0) << s.msg();
  unsigned char **m = s.c->cmo_tranche_support_matrix;
  ASSERT_NE(m, nullptr);
  TRANCHE *a = s.tranche("A"), *b = s.tranche("B"), *d = s.tranche("D");
  EXPECT_EQ(m[a->t_trancheno][b->t_trancheno], 1);
  EXPECT_EQ(m[b->t_trancheno][d->t_trancheno], 1) << "the last tranche has its row and column";
  EXPECT_EQ(m[d->t_trancheno][a->t_trancheno], 0);
  for (TRANCHE *t : {a, b, d}) {
    ASSERT_NE(t->t_credit_support_orig, nullptr);
    ASSERT_NE(t->t_credit_support_curper, nullptr);
    EXPECT_EQ(t->t_credit_support_start->credsupp_basis_type, 0);
    EXPECT_EQ(t->t_credit_support_orig_group_directed, nullptr);
  }
}

TEST(CreditModel, ExchangeCopiesOnlyWhatItsSourcesAgreeOn) {
  CreditDeal s;
  ASSERT_EQ(s.parse("! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n! CLASS \"ROOT\" WRITEDOWN_BAL SUBORD = A B D\n"),
            0)
      << s.msg();
  const int n = s.c->cmo_ntranches + s.c->cmo_max_n_addl_trs + 1;
  s.c->cmo_tranche_support_matrix = allocate_matrix(s.c, n);
  unsigned char **m = s.c->cmo_tranche_support_matrix;
  const int a = s.tranche("A")->t_trancheno, b = s.tranche("B")->t_trancheno, d = s.tranche("D")->t_trancheno;
  m[a][d] = 1;
  m[b][d] = 1;  // A and B agree on D
  m[a][b] = 2;
  m[b][b] = 2;  // and on B
  m[a][a] = 2;
  m[b][a] = 1;  // but not on A
  int orig[2] = {a, b}, alt[1] = {d};
  EXCHANGE eg{};
  eg.eg_n_orig = 2;
  eg.eg_orig_vtrnum = orig;
  eg.eg_n_alt = 1;
  eg.eg_alt_vtrnum = alt;
  m[d][b] = 1;  // already set: kept
  ASSERT_EQ(s.d.trap([&] { set_tranche_support_matrix_from_exchange(s.c, &eg); }), 0) << s.msg();
  EXPECT_EQ(m[d][d], 1);
  EXPECT_EQ(m[d][b], 1);
  EXPECT_EQ(m[d][a], 0);
}

TEST(CreditModel, ExchangeVectorLeavesOutRefinancings) {
  CreditDeal s;
  ASSERT_EQ(s.parse(""), 0) << s.msg();
  EXCHANGE plain{}, refi{}, later{};
  plain.eg_type = later.eg_type = 1;
  refi.eg_type = 11;
  plain.eg_next = &refi;
  refi.eg_next = &later;
  s.c->cmo_exchanges = &plain;
  ASSERT_EQ(s.d.trap([&] { cm_build_generalized_exhanges(s.c); }), 0) << s.msg();
  s.c->cmo_exchanges = nullptr;  // the records are the test's
  ASSERT_NE(s.c->cmo_vexchanges, nullptr);
  EXPECT_EQ(s.c->cmo_vexchanges[0], &plain);
  EXPECT_EQ(s.c->cmo_vexchanges[1], &later);
  EXPECT_EQ(s.c->cmo_vexchanges[2], nullptr);
}

TEST(CreditModel, DealWithoutLossesGetsNoModel) {
  CreditDeal s;
  ASSERT_EQ(s.parse("! CLASS \"A\" = A\n! CLASS \"B\" = B\n! CLASS \"D\" = D\n! CLASS \"ROOT\" WRITEDOWN_BAL SUBORD = A B D\n"),
            0)
      << s.msg();
  s.c->cmo_deal_with_losses = 0;
  ASSERT_EQ(s.build(), 0) << s.msg();
  EXPECT_EQ(s.c->cmo_class_support_matrix, nullptr);
  EXPECT_EQ(s.c->cmo_tranche_support_matrix, nullptr);
  EXPECT_EQ(s.c->cmo_credit_basis, 0);
  EXPECT_EQ(s.tranche("A")->t_credit_support_orig, nullptr);
  EXPECT_EQ(s.cls("A")->class_next_junior, nullptr);
}

/* ---- the excess-capacity check ---- */

// A standard variable of the deal, at the end of its lists; the type name is
// the environment's text.
STANDARDVAR *add_stdvar(CMO *c, int type, const char *type_name, double value, const char *formula = nullptr) {
  auto *dv = (DEFINEVAR *)orvelsys_sizemalloc_exact(sizeof(DEFINEVAR), &c->cmo_orvelsys, nullptr);
  DEFINEVAR **tail = &c->cmo_definevars;
  while (*tail)
    tail = &(*tail)->definevar_next;
  *tail = dv;
  STANDARDVAR *sv = &dv->definevar_standardvar;
  STANDARDVAR **stail = &c->cmo_standardvars;
  while (*stail)
    stail = &(*stail)->standardvar_next;
  *stail = sv;
  sv->standardvar_type = type;
  sv->standardvar_typename = const_cast<char *>(type_name);
  sv->standardvar_val = value;
  if (formula)
    dv->definevar_toptkn = dealtest::formula(formula);
  return sv;
}

TEST(ExcessCapacity, StatedAtIssueAgainstPricing) {
  constexpr int ORIG = 54, INFO = 39, GROUP_INFO = 40;
  struct Case {
    const char *what;
    double issue, pricing;
    const char *pricing_name;
    int level;
    void (*set)(CMO *);
    const char *report;  // nullptr: none
  } cases[] = {
      {"equal", 100, 100, "EXCESS_CAPACITY", 12, nullptr, nullptr},
      {"apart by more than the tolerance", 100, 90, "EXCESS_CAPACITY", 12, nullptr,
       "Value of ORIG_EXCESS_CAPACITY (100.000000) does not match EXCESS_CAPACITY (90.000000) at pricing"},
      {"within the default tolerance of 5", 100, 95.5, "EXCESS_CAPACITY", 12, nullptr, nullptr},
      {"below level 12", 100, 90, "EXCESS_CAPACITY", 11, nullptr, nullptr},
      {"information of another name is no excess capacity", 100, 100, "OTHER", 12, nullptr,
       "Value of ORIG_EXCESS_CAPACITY (100.000000) does not match EXCESS_CAPACITY (0.000000) at pricing"},
      {"an undefined value counts 0", -999, 0, "EXCESS_CAPACITY", 12, nullptr, nullptr},
      {"a seasoned load", 100, 90, "EXCESS_CAPACITY", 12, [](CMO *c) { c->cmo_mode = 1; }, nullptr},
      {"an information-only deal", 100, 90, "EXCESS_CAPACITY", 12, [](CMO *c) { c->cmo_deal_is_info_only = 1; },
       nullptr},
      {"no collateral tranches asked for", 100, 90, "EXCESS_CAPACITY", 12,
       [](CMO *c) { c->cmo_dskio_include_collat = 0; }, nullptr},
      {"a top-only parse", 100, 90, "EXCESS_CAPACITY", 12, [](CMO *c) { c->cmo_applied_pars_topdeal_only = 1; },
       nullptr},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    CreditDeal s;
    cm_set_tolerance_defvals(s.c);
    s.c->cmo_dskio_include_collat = 1;
    add_stdvar(s.c, INFO, k.pricing_name, k.pricing);
    add_stdvar(s.c, ORIG, "ORIG_EXCESS_CAPACITY", k.issue);
    if (k.set)
      k.set(s.c);
    s.level_is(k.level);
    const int code = s.d.trap([&] { cm_validate_excess_capacity(s.c); });
    if (k.report) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(s.msg(), HasSubstr(k.report));
    } else {
      EXPECT_EQ(code, 0) << s.msg();
    }
  }
  // Group information of that name counts at issue and later alike, first
  // come first served; a formula is evaluated at the deal's start.
  CreditDeal s;
  add_stdvar(s.c, GROUP_INFO, "EXCESS_CAPACITY", 7);
  add_stdvar(s.c, ORIG, "ORIG_EXCESS_CAPACITY", 100);
  EXPECT_EQ(cm_get_excess_capacity(s.c, 1), 7);
  EXPECT_EQ(cm_get_excess_capacity(s.c, 4), 7);
  CreditDeal f;
  add_stdvar(f.c, ORIG, "ORIG_EXCESS_CAPACITY", 100, "120 + 3");
  f.c->cmo_collatper = 0;
  EXPECT_EQ(cm_get_excess_capacity(f.c, 1), 123);
  EXPECT_EQ(cm_get_excess_capacity(f.c, 4), 0);
}

}  // namespace
