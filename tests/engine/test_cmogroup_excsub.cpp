// Excess subordination: what the class-tree walk decides before it needs
// the waterfall's expected payments, and the once-a-period read.
#include <gmock/gmock.h>

#include "../deal/deal_fixture.h"
#include "engine/cmogroup.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

struct ClassTree : Deal {
  CLASS top{}, mid{}, low{}, other{};
  CLASS *mid_subs[2] = {&low, &other};
  CLASS *top_subs[1] = {&mid};
  ClassTree() {
    top.class_nsubclasses = 1;
    top.class_vsubclasses = top_subs;
    mid.class_nsubclasses = 2;
    mid.class_vsubclasses = mid_subs;
  }
};

TEST(ExcessSub, ClassesBelowACutClassAreMarkedTheCutOneKeepsItsMark) {
  ClassTree t;
  t.top.class_has_excess_sub = 2;
  t.other.class_has_excess_sub = 2;
  cm_set_has_excess_sub(t.c, &t.top);
  EXPECT_EQ(t.top.class_has_excess_sub, 2);
  EXPECT_EQ(t.mid.class_has_excess_sub, 1);
  EXPECT_EQ(t.low.class_has_excess_sub, 1);
  EXPECT_EQ(t.other.class_has_excess_sub, 2);
}

TEST(ExcessSub, WalkDecisionsBeforeAnyExpectedPayment) {
  ClassTree t;
  double cash = 5, baldown = 100;
  // A paid-off class lets the walk go on; one that gives no excess stops it.
  t.top.class_curbal = 4e-4;
  EXPECT_EQ(cm_calc_excsub_tree(t.c, &t.top, &cash, &baldown), 1);
  t.top.class_curbal = 50;
  t.top.class_contribute_no_excess_sub_amt = 1;
  EXPECT_EQ(cm_calc_excsub_tree(t.c, &t.top, &cash, &baldown), 0);
  // A decline short of the balance by less than 5e-4 cuts nothing.
  t.low.class_curbal = 100 - 4e-4;
  EXPECT_EQ(cm_calc_excsub_class(t.c, &t.low, &cash, &baldown), 0);
  EXPECT_EQ(t.c->cmo_excess_sub_amt, 0);
  // A class of a combined class hands its state to the combined class.
  t.low.class_combine_classp = &t.other;
  EXPECT_EQ(cm_calc_excsub_class(t.c, &t.low, &cash, &baldown), 0);
  EXPECT_EQ(t.low.class_excsub_baldown, 100);
  EXPECT_EQ(t.low.class_excsub_cash, 5);
}

TEST(ExcessSub, ReadOncePerPeriod) {
  Deal d;
  d.c->cmo_max_cf_vectsize = 12;
  cm_setup_group(d.c, 0);
  CMO__GROUP *g1 = cm_setup_group(d.c, 1);
  g1->group_excess_sub_amt = 7;
  d.c->cmo_need_excess_sub = 2;  // computed already this period
  EXPECT_EQ(cm_coll_p_misc(d.c, 8, 1, 0), 7);
  EXPECT_EQ(cm_coll_p_misc(d.c, 8, 1, 0), 7);
}

}  // namespace

namespace {

// A combined class is walked with the state its members handed over: their
// cash and balance declines summed. Below the class's balance nothing is
// cut and group 0 keeps its amount; above it, the cut needs the class's
// expected payments, which the class pay methods give.
TEST(ExcessSub, CombinedClassesWalkWithTheirMembersSummedState) {
  struct Case {
    double baldown_a, baldown_b;
    bool needs_expected;
  } cases[] = {{40, 50, false}, {40, 60 + 4e-4, false}, {40, 70, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.baldown_b);
    Deal d;
    d.c->cmo_max_cf_vectsize = 12;
    cm_setup_group(d.c, 0)->group_excess_sub_amt = 7;
    CLASS first{}, comb{}, a{}, b{};
    a.class_excsub_baldown = k.baldown_a;
    b.class_excsub_baldown = k.baldown_b;
    a.class_excsub_cash = b.class_excsub_cash = -1;
    CLASS *members[2] = {&a, &b};
    comb.class_vcombineclasses = members;
    comb.class_ncombineclasses = 2;
    comb.class_curbal = 100;
    CLASS *tops[2] = {&first, &comb};
    d.c->cmo_vtop_classes = tops;
    d.c->cmo_ntop_classes = 2;
    const int code = deal_trap(d.c, [&] { cm_calc_excess_sub_combclass(d.c); });
    if (k.needs_expected) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(d.top.msg(), HasSubstr("not yet supported: expected payments of classes"));
    } else {
      EXPECT_EQ(code, 0) << d.top.msg();
      EXPECT_EQ(d.c->cmo_vgroupp[0]->group_excess_sub_amt, 7);
      EXPECT_EQ(comb.class_has_excess_sub, 0);
    }
    d.c->cmo_vtop_classes = nullptr;
    d.c->cmo_ntop_classes = 0;
  }
}

// The period's computation distributes each top class's waterfall first;
// until the class waterfall is there it stops, and the amount stays to be
// computed.
TEST(ExcessSub, ThePeriodsComputationWaitsForTheClassWaterfall) {
  Deal d;
  d.c->cmo_max_cf_vectsize = 12;
  cm_setup_group(d.c, 0);
  CLASS root{};
  root.class_writedown_bal_type = 1;
  CLASS *tops[1] = {&root};
  d.c->cmo_root_classp = &root;
  d.c->cmo_vtop_classes = tops;
  d.c->cmo_ntop_classes = 1;
  d.c->cmo_need_excess_sub = 1;
  EXPECT_NE(deal_trap(d.c, [&] { cm_calc_excess_sub_amt(d.c); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("not yet supported: class waterfall"));
  EXPECT_EQ(d.c->cmo_need_excess_sub, 1);
  d.c->cmo_root_classp = nullptr;
  d.c->cmo_vtop_classes = nullptr;
  d.c->cmo_ntop_classes = 0;
}

}  // namespace
