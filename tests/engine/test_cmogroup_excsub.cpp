// Excess subordination: what the class-tree walk decides before it needs
// the waterfall's expected payments, and the once-a-period read.
#include <gmock/gmock.h>

#include <cstdio>
#include <string>

#include "../deal/deal_fixture.h"
#include "engine/cmogroup.h"
#include "payment/cmorules.h"
#include "deal/cmo.h"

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

// A deal without a class tree has nothing to cut: the first read of the
// period computes 0 for group 0 and marks the period done.
TEST(ExcessSub, ADealWithoutClassesCutsNothing) {
  Deal d;
  d.c->cmo_max_cf_vectsize = 12;
  cm_setup_group(d.c, 0)->group_excess_sub_amt = 7;
  d.c->cmo_need_excess_sub = 1;
  double v = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { v = cm_coll_p_misc(d.c, 8, 0, 0); }), 0) << d.top.msg();
  EXPECT_EQ(v, 0);
  EXPECT_EQ(d.c->cmo_need_excess_sub, 2);
}

}  // namespace

namespace {

// A combined class is walked with the state its members handed over: their
// cash and balance declines summed. Below the class's balance nothing is
// cut and group 0 keeps its amount; above it, the class's expected principal
// (less the cash the members lack) is cut by the excess, at most all of it.
TEST(ExcessSub, CombinedClassesWalkWithTheirMembersSummedState) {
  struct Case {
    double baldown_b, princ_amt, shortfall, cut, princ_after;
  } cases[] = {
      {50, 30, 0, 0, 0},         // decline 90 below the balance 100
      {60 + 4e-4, 30, 0, 0, 0},  // excess under the threshold
      {70, 30, 0, 10, 18},       // excess 10 of principal 30 less 2 of lacking cash
      {90, 30, 0, 28, 0},        // excess 30 takes the whole principal 28
      {90, 30, 1, 29, 0},        // loss shortfalls owed cover part of the lacking cash
      {90, 30, 5, 30, 0},        // ... or all of it: the principal stays whole
      {70, 2 + 4e-5, 0, 0, 0},   // principal less lacking cash is next to nothing
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.baldown_b);
    Deal d;
    d.c->cmo_max_cf_vectsize = 12;
    cm_setup_group(d.c, 0)->group_excess_sub_amt = 7;
    CLASS first{}, comb{}, a{}, b{};
    a.class_excsub_baldown = 40;
    b.class_excsub_baldown = k.baldown_b;
    a.class_excsub_cash = b.class_excsub_cash = -1;
    CLASS *members[2] = {&a, &b};
    comb.class_vcombineclasses = members;
    comb.class_ncombineclasses = 2;
    comb.class_curbal = 100;
    comb.class_princ_amt = k.princ_amt;
    for (signed char &p : comb.class_shortfalls_payback)
      p = 1;
    comb.class_shortfalls_accum[SHORT_INTEREST_LOSS] = comb.class_shortfalls_accum[SHORT_PRINCIPAL_LOSS] =
        k.shortfall / 2;
    CLASS *tops[2] = {&first, &comb};
    d.c->cmo_vtop_classes = tops;
    d.c->cmo_ntop_classes = 2;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_calc_excess_sub_combclass(d.c); }), 0) << d.top.msg();
    EXPECT_NEAR(d.c->cmo_vgroupp[0]->group_excess_sub_amt, 7 + k.cut, 1e-9);
    EXPECT_EQ(comb.class_has_excess_sub, k.cut > 0 ? 2 : 0);
    if (k.cut > 0) {
      EXPECT_NEAR(comb.class_excesssub_amt, k.cut, 1e-9);
      EXPECT_NEAR(comb.class_princ_optimal, k.princ_after, 1e-9);
      EXPECT_NEAR(comb.class_princ_amt, comb.class_princ_optimal, 1e-12);
      EXPECT_EQ(comb.class_did_princ_optimal, 1);
    }
    d.c->cmo_vtop_classes = nullptr;
    d.c->cmo_ntop_classes = 0;
  }
}

// What a capturing debug callback saw.
std::string *captured = nullptr;
void capture_io(OCMO *, int for_inp, char *io_buff) {
  if (!for_inp)
    *captured += io_buff;
}

// A cut is traced inside the debugger's window only, and its text is kept
// back while the debugger is paused.
TEST(ExcessSub, ACutIsTracedInsideTheDebuggersWindow) {
  struct Case {
    const char *name;
    int min_trper, temp_off;
    const char *text;
  } cases[] = {
      {"B1", 0, 0,
       "\n---- EXCESS_SUB_AMT: 10.00 collected from class \"B1\"\n"
       "                     optimal principal changed to 20.00\n"},
      {"B1", 5, 0, ""},
      {"B1", 0, 1, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.min_trper * 10 + k.temp_off);
    Deal d;
    std::string out;
    captured = &out;
    d.c->cmo_dbg_io_fcn = capture_io;
    DBG_INFO *dbg = d.c->cmo_dbginfop;
    dbg->dbg_on = 1;
    dbg->dbg_min_trper = k.min_trper;
    dbg->dbg_max_trper = 999;
    dbg->dbg_max_curdate = 99999999;
    dbg->dbg_temp_off = static_cast<char>(k.temp_off);
    CLASS c{};
    snprintf(c.class_name, sizeof c.class_name, "%s", k.name);
    c.class_curbal = 100;
    c.class_princ_amt = 30;
    for (signed char &p : c.class_shortfalls_payback)
      p = 1;
    double cash = 0, baldown = 110;
    ASSERT_EQ(deal_trap(d.c, [&] { EXPECT_EQ(cm_calc_excsub_class(d.c, &c, &cash, &baldown), 1); }), 0)
        << d.top.msg();
    EXPECT_EQ(out, k.text);
    EXPECT_NEAR(baldown, 0, 1e-12);
    captured = nullptr;
  }
}

// The period's computation runs each top class's waterfall first: what one
// class was allocated beyond its balance goes to the next under SUBORD,
// before the cuts are decided; a tree the waterfall refuses stops it.
TEST(ExcessSub, ThePeriodsComputationRunsTheClassWaterfallFirst) {
  Deal d;
  d.c->cmo_max_cf_vectsize = 12;
  cm_setup_group(d.c, 0);
  CLASS root{}, a{}, b{};
  CLASS *subs[2] = {&a, &b};
  root.class_nsubclasses = 2;
  root.class_vsubclasses = subs;
  root.class_waterfall_type = 1;  // SUBORD
  for (CLASS *k : {&root, &a, &b}) {
    k->class_writedown_bal_type = 1;
    k->class_wtf_distrib_type = 1;
    for (signed char &p : k->class_shortfalls_payback)
      p = 2;  // FALSE
  }
  a.class_waterfall_type = b.class_waterfall_type = 4;  // RULES
  a.class_up = b.class_up = &root;
  a.class_curbal = 100;
  a.class_princ_amt = 120;
  b.class_curbal = 60;
  b.class_princ_amt = 30;
  CLASS *tops[1] = {&root};
  d.c->cmo_root_classp = &root;
  d.c->cmo_vtop_classes = tops;
  d.c->cmo_ntop_classes = 1;
  d.c->cmo_need_excess_sub = 1;
  ASSERT_EQ(deal_trap(d.c, [&] { cm_calc_excess_sub_amt(d.c); }), 0) << d.top.msg();
  EXPECT_NEAR(a.class_princ_amt, 100, 1e-9);
  EXPECT_NEAR(b.class_princ_amt, 50, 1e-9);
  EXPECT_EQ(d.c->cmo_need_excess_sub, 2);

  b.class_waterfall_type = 1;  // a leaf must leave its waterfall to the rules
  d.c->cmo_need_excess_sub = 1;
  EXPECT_NE(deal_trap(d.c, [&] { cm_calc_excess_sub_amt(d.c); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("HANDLE_WATERFALL: ground class must be CLASSWTF_RULES"));
  EXPECT_EQ(d.c->cmo_need_excess_sub, 1);
  d.c->cmo_root_classp = nullptr;
  d.c->cmo_vtop_classes = nullptr;
  d.c->cmo_ntop_classes = 0;
}

}  // namespace
