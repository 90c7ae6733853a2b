// CLASS records through the record dispatcher: ground classes over blocks,
// classes over classes up to the root, explicit class numbers, keywords and
// their codes, member fractions and ranges, the tree rules, and classes
// built from names given by the caller.
#include <gmock/gmock.h>

#include <string>

#include "load_fixture.h"
#include "parser/cmodefine.h"

using namespace loadtest;
using ::testing::HasSubstr;

namespace {

const char *const kTranches =
    "! TRANCHE \"A\" SEN_FIX\n"
    "BLOCK 100 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n"
    "! TRANCHE \"B\" SUB_FIX\n"
    "BLOCK 50 AT 5\n"
    "! TRANCHE \"C\" SUB_FIX\n"
    "BLOCK 30 AT 5\n"
    "! TRANCHE \"T\" SEN_FIX\n"
    "BLOCK 10 AT 5\nBLOCK 20 AT 5\nBLOCK 40 AT 5\n";

struct ClassDeal {
  LoadDeal d;
  explicit ClassDeal(int level = 0) { cm_get_cur_cmoerrp(d.c)->cmoerr_error_checking_level = level; }
  int parse(const std::string &classes) {
    d.input(std::string(kTranches) + classes, 1);
    return d.trap([&] { cm_pars_cdiu_events(d.c, 0, 1); });
  }
  CLASS *cls(const char *name) { return get_class_classp_choice(d.c, name); }
  PAYBLOCK *block(int no) {
    for (PAYBLOCK *b = d.c->cmo_blocks; b; b = b->pb_next)
      if (b->pb_blockno == no)
        return b;
    return nullptr;
  }
  std::string msg() { return d.msg(); }
};

TEST(ClassRecord, GroundClassesUpToTheRoot) {
  ClassDeal s;
  ASSERT_EQ(
      s.parse("! CLASS \"A\" = A\n"
              "! CLASS \"B\" = B\n"
              "! CLASS \"C\" = C\n"
              "! CLASS \"SUBS\" DISTRIB_CLASS SUBORD WATERFALL PRORATA WRITEDOWN_BAL PRORATA_BY_GROUP EXCEPT = B C\n"
              "! CLASS \"ROOT\" ROOT_LIST = A SUBS\n"),
      0)
      << s.msg();
  CMO *c = s.d.c;
  ASSERT_EQ(c->cmo_nclasses, 5);
  CLASS *a = s.cls("A"), *b = s.cls("B"), *subs = s.cls("SUBS"), *root = s.cls("ROOT");
  ASSERT_TRUE(a && b && subs && root);
  EXPECT_EQ(c->cmo_root_classp, root) << "the last regular class";
  EXPECT_EQ(a->class_classno, 1);
  EXPECT_EQ(root->class_classno, 5);
  EXPECT_EQ(a->class_nblocks, 1);
  EXPECT_EQ(a->class_vblocks[0], s.block(1));
  EXPECT_EQ(s.block(1)->pb_classp, a);
  EXPECT_EQ(a->class_origbal, 100);
  EXPECT_EQ(a->class_up, root);
  EXPECT_EQ(b->class_up, subs);
  EXPECT_EQ(subs->class_nsubclasses, 2);
  EXPECT_EQ(subs->class_nblocks, 2);
  EXPECT_EQ(subs->class_vblocks[1], s.block(3));
  EXPECT_EQ(subs->class_origbal, 80);
  EXPECT_EQ(subs->class_distrib_type, 2);
  EXPECT_EQ(subs->class_waterfall_type, 3) << "PRORATA is stored as UP";
  EXPECT_EQ(subs->class_writedown_bal_type, 17);
  EXPECT_EQ(subs->class_support_bitflag & 0x1000, 0x1000);
  EXPECT_EQ(subs->class_credpct_roundto, -1);
  EXPECT_EQ(root->class_nsubclasses, 2);
  EXPECT_EQ(root->class_vsubclasses[1], subs);
  EXPECT_EQ(root->class_nblocks, 3);
  EXPECT_EQ(root->class_origbal, 180);
  EXPECT_EQ(root->class_distrib_type, 4);
  EXPECT_EQ(root->class_writedown_bal_type, 4);
  EXPECT_EQ(root->class_waterfall_type, 5);
  EXPECT_EQ(root->class_is_notional, 0);
  EXPECT_EQ(root->class_up, nullptr);
}

TEST(ClassRecord, ExplicitNumbersFillPlaceholders) {
  ClassDeal s;
  ASSERT_EQ(s.parse("! CLASS #3 \"B\" = B\n! CLASS #2 \"C\" = C\n"), 0) << s.msg();
  EXPECT_EQ(s.d.c->cmo_nclasses, 3);
  EXPECT_EQ(s.cls("B")->class_classno, 3);
  EXPECT_EQ(s.cls("C")->class_classno, 2);
  CLASS *first = s.d.c->cmo_classes;
  EXPECT_EQ(first->class_name[0], 0) << "still a placeholder";
  EXPECT_EQ(first->class_next, s.cls("C"));
  ClassDeal t;
  EXPECT_NE(t.parse("! CLASS #3 \"B\" = B\n! CLASS #2 \"C\" = C\n! CLASS #2 \"A\" = A\n"), 0);
  EXPECT_THAT(t.msg(), HasSubstr("Class # used twice A"));
}

TEST(ClassRecord, ShortfallKeywordsAndTheRootListConflict) {
  ClassDeal s;
  ASSERT_EQ(s.parse("! CLASS \"B\" SHORTFALL_PAYBACK NSINT PORTION 0.5 NO_ACCUM SHORTFALL_EARN_INT COUPONCAP TRUE "
                    "PRORATA_INTSHORT_BASE LOSS ACCRUAL PRORATA_INTSHORT_BASE BALANCE = B\n"),
            0)
      << s.msg();
  CLASS *b = s.cls("B");
  const int no = b->class_shortfalls_portion_exprno[9];
  EXPECT_GT(no, 0);
  EXPECT_NE(s.d.c->cmo_vexprs_tkn[no], nullptr);
  for (int k = 5; k <= 9; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(b->class_shortfalls_payback[k], 3);
    EXPECT_EQ(b->class_shortfalls_portion_exprno[k], no);
    EXPECT_EQ(b->class_shortfalls_earnint[k], 3);
    EXPECT_EQ(b->class_shortfalls_payback_explicit[k], 1);
    EXPECT_EQ(b->class_shortfalls_earnint_explicit[k], 0);
  }
  EXPECT_EQ(b->class_shortfalls_earnint[4], 1);
  EXPECT_EQ(b->class_shortfalls_earnint_explicit[4], 1);
  EXPECT_EQ(b->class_ns_intshort_bases[2], 2) << "LOSS given";
  EXPECT_EQ(b->class_ns_intshort_bases[0], 1) << "the default for the others";

  struct Case {
    int level;
    const char *text;
    const char *expect;
  } cases[] = {
      {1, "! CLASS \"A\" ROOT_LIST WATERFALL SHARE = A\n", "ROOTLIST deal may not have other classchar on ROOT"},
      {10, "! CLASS \"A\" SHORTFALL_PAYBACK INTEREST TRUE SHORTFALL_PAYBACK INTEREST FALSE = A\n",
       "class \"A\" SHORTFALL_PAYBACK INTEREST FALSE is conflicting with already set value TRUE"},
      {10, "! CLASS \"A\" SHORTFALL_PAYBACK PRINCIPAL TRUE NO_ACCUM = A\n",
       "second parameter is not allowed for SHORTFALL_PAYBACK PRINCIPAL TRUE NO_ACCUM"},
      {0, "! CLASS \"A\" SHORTFALL_PAYBACK INTEREST AS_INTEREST = A\n",
       "SHORTFALL_PAYBACK AS_INTEREST/AS_INTEREST_INCLUDING_CURRENT_LOSS not allowed on INTEREST"},
      {0, "! CLASS \"A\" PRORATA_INTSHORT_BASE_EXP 1, PRORATA_INTSHORT_BASE_EXP 2, = A\n",
       "Can't repeat class keyword PRORATA_INTSHORT_BASE_EXP"},
      {0, "! CLASS \"A\" WRITEDOWN_BAL PRORATAX = A\n", "Not a valid keyword"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    ClassDeal e(k.level);
    EXPECT_NE(e.parse(k.text), 0);
    EXPECT_THAT(e.msg(), HasSubstr(k.expect));
  }
  ClassDeal r;  // below level 1 the root list keeps its codes silently
  ASSERT_EQ(r.parse("! CLASS \"A\" ROOT_LIST WATERFALL SHARE = A\n"), 0) << r.msg();
  EXPECT_EQ(r.cls("A")->class_waterfall_type, 5);
}

TEST(ClassRecord, FractionsRangesAndTheTreeRules) {
  {
    ClassDeal s;
    EXPECT_NE(s.parse("! CLASS \"X\" = A (50) PCT OF B C\n"), 0);
    EXPECT_THAT(s.msg(), HasSubstr("Subclass percentages are allowed only with COMBINE_CLASSES MACR"));
    CLASS *x = s.cls("X");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->class_vsubclass_fracs, nullptr);
    EXPECT_EQ(x->class_vsubclass_fracs[0], 1.0);
    EXPECT_EQ(x->class_vsubclass_fracs[1], 0.5);
    EXPECT_EQ(x->class_vsubclass_fracs[2], 1.0);
  }
  {
    ClassDeal s;
    ASSERT_EQ(s.parse("! CLASS \"R\" = T#1 .. T#3\n"), 0) << s.msg();
    CLASS *r = s.cls("R");
    ASSERT_EQ(r->class_nblocks, 3);
    EXPECT_EQ(r->class_vblocks[0], s.block(4));
    EXPECT_EQ(r->class_vblocks[2], s.block(6));
    EXPECT_EQ(r->class_origbal, 70);
  }
  struct Case {
    const char *text;
    const char *expect;
  } cases[] = {
      {"! CLASS \"X\" = (150) PCT A\n", "Subclass pct can't exceed 100%"},
      {"! CLASS \"X\" = (0) A\n", "Subclass pct must be positive"},
      {"! CLASS \"A\" = A\n! CLASS \"X\" = A .. T#2\n", "PARS_CLASS could not find  .. block: T#2"},
      {"! CLASS \"X\" = T#3 .. T#1\n", "PARS_CLASS could not find  .. block: T#1"},
      {"! CLASS \"A\" = A\n! CLASS \"A\" = A\n", "Duplicated CLASS \"A\" declaration"},
      {"! CLASS \"X\" = A\n! CLASS \"Y\" = A\n", "Block already attached to a class A X"},
      {"! CLASS \"X\" = NOPE\n", "Undeclared tree element for class X NOPE"},
      {"! CLASS \"B\" = B\n! CLASS \"X\" = A B\n", "Can't mix block/subclass dependencies for class X B"},
      {"! CLASS \"A\" = B\n", "This Ground Class expected to hold same-named block A"},
      {"! CLASS \"B\" = B\n! CLASS \"X\" = B\n! CLASS \"Y\" = B\n",
       "class can only be used as backing non-MACR class once. B"},
      {"! DEFINE CLASS \"B\"\n! CLASS \"X\" = B\n", "class \"B\" must be defined before class \"X\""},
      {"! CLASS \"X\" NOTIONAL_WITH_RULES = A\n", "class \"X\" is NOTIONAL_WITH_RULES, but backing block"},
      {"! CLASS \"X\" = \"A\", SUPPORT_CLASSES = B\n", "not yet supported: class support and combine clauses"},
      {"! CLASS \"X\" = A , WHATEVER\n", "Unknown keyword in class definition X"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    ClassDeal s;
    EXPECT_NE(s.parse(k.text), 0);
    EXPECT_THAT(s.msg(), HasSubstr(k.expect));
  }
}

TEST(ClassRecord, DefinedClassesAreCompletedByTheirRecords) {
  ClassDeal s;
  ASSERT_EQ(s.parse("! DEFINE CLASS \"ROOT\" + \"A\"\n! CLASS \"A\" = A\n! CLASS \"ROOT\" = A\n"), 0) << s.msg();
  EXPECT_EQ(s.d.c->cmo_nclasses, 2);
  EXPECT_EQ(s.cls("ROOT")->class_classno, 1);
  EXPECT_EQ(s.cls("ROOT")->class_vsubclasses[0], s.cls("A"));
  EXPECT_EQ(s.d.c->cmo_root_classp, s.cls("ROOT"));
  ClassDeal t;
  EXPECT_NE(t.parse("! DEFINE CLASS \"A\"\n! CLASS #2 \"A\" = A\n"), 0);
  EXPECT_THAT(t.msg(), HasSubstr("explicit classno 2 mismatch with class definition order for CLASS \"A\" (1)"));
}

TEST(ClassRecord, ClassesFromTheCallersNames) {
  ClassDeal s;
  ASSERT_EQ(s.parse(""), 0) << s.msg();
  CMO *c = s.d.c;
  char *const cursor = c->cmo_pars_tknp;
  int blocks[] = {1};
  char name[] = "\"A\"";
  CLASS *a = nullptr;
  ASSERT_EQ(s.d.trap([&] { a = pars_class(c, name, 0, nullptr, 1, blocks); }), 0) << s.msg();
  EXPECT_STREQ(a->class_name, "A");
  EXPECT_EQ(a->class_vblocks[0], s.block(1));
  int tblocks[] = {4, 5};
  char tname[] = "TT";
  CLASS *tt = nullptr;
  ASSERT_EQ(s.d.trap([&] { tt = pars_class(c, tname, 0, nullptr, 2, tblocks); }), 0) << s.msg();
  EXPECT_EQ(tt->class_nblocks, 2);
  char *subs[] = {name, tname};
  char rname[] = "ROOT";
  CLASS *root = nullptr;
  ASSERT_EQ(s.d.trap([&] { root = pars_class(c, rname, 2, subs, 0, nullptr); }), 0) << s.msg();
  EXPECT_EQ(root->class_nsubclasses, 2);
  EXPECT_EQ(root->class_nblocks, 3);
  EXPECT_EQ(c->cmo_root_classp, root);
  EXPECT_EQ(c->cmo_pars_tknp, cursor) << "no record text is read";
}

}  // namespace
