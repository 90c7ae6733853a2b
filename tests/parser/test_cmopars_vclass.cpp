// Number-to-object vectors of a loaded deal and the class tree a deal that
// declares no classes gets: ROOT over SENIOR and SUB, an interest-only
// notional block beside the sub block it rests on.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "load_fixture.h"

using namespace loadtest;
using ::testing::HasSubstr;

namespace {

// Senior tranche S, sub tranches J and N, each one block, loaded through the
// driver with the real parsers.
const char *const kDeal =
    "! PT100.CDI\n"
    "! DEAL SIZE 400000000\n"
    "! SETTLEMENT DATE: 20231228\n"
    "! TRANCHE \"S\" SEN_FIX\n"
    " BLOCK 300000000 AT 7.5 DELAY 0 FREQ M DATED 20231225 NEXT 20240125\n"
    "! TRANCHE \"J\" JUN_FIX\n"
    " BLOCK 80000000 AT 7.5 DELAY 0 FREQ M DATED 20231225 NEXT 20240125\n"
    "! TRANCHE \"N\" JUN_FIX\n"
    " BLOCK 20000000 AT 7.5 DELAY 0 FREQ M DATED 20231225 NEXT 20240125\n"
    "! CMO BLOCK PAYMENT RULES\n"
    " pay: SEQUENTIAL(\"S\", \"J\", \"N\")\n"
    "! COLLATERAL\n"
    "GNMA 1/1/2024 55 54\n"
    "M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n";

struct Loaded {
  LoadDeal d{0, "PT100"};
  CMO *c = d.c;
  // The seniority of each block (the tranche types of agency deals leave it
  // open), set after the load as a whole-loan deal's tranche types set it.
  explicit Loaded(const std::string &text = kDeal, const char *seniority = "SJJ") {
    d.write("pt100.cdi", text);
    EXPECT_EQ(cm_deal_drive(c), 0) << d.msg() << " " << (c->cmo_pars_errmsg1 ? c->cmo_pars_errmsg1 : "");
    c->cmo_n_senior_blks = c->cmo_n_sub_blks = 0;
    for (int no = 1; no <= 3 && seniority[no - 1]; no++) {
      PAYBLOCK *b = block(no);
      b->pb_is_senior = seniority[no - 1] == 'S';
      b->pb_is_sub = seniority[no - 1] == 'J';
      c->cmo_n_senior_blks += b->pb_is_senior;
      c->cmo_n_sub_blks += b->pb_is_sub;
    }
  }
  PAYBLOCK *block(int no) { return cmo_blockno_p(c, no); }
  CLASS *cls(const char *name) {
    for (CLASS *k = c->cmo_classes; k; k = k->class_next)
      if (std::string(cm_longname(k->class_name)) == name)
        return k;
    return nullptr;
  }
  std::vector<std::string> subclasses(const char *name) {
    std::vector<std::string> out;
    CLASS *k = cls(name);
    for (int i = 0; k && i < k->class_nsubclasses; i++)
      out.push_back(cm_longname(k->class_vsubclasses[i]->class_name));
    return out;
  }
  std::vector<int> blocks(const char *name) {
    std::vector<int> out;
    CLASS *k = cls(name);
    for (int i = 0; k && i < k->class_nblocks; i++)
      out.push_back(k->class_vblocks[i]->pb_blockno);
    return out;
  }
};

TEST(DefaultClassTree, RootOverSeniorAndSubWithNotionalBlocksBesideTheirSubBlock) {
  struct Case {
    const char *what;
    bool n_notional_on_j, j_pays_no_interest;
    std::vector<std::string> root, sub;
  } cases[] = {
      {"plain sub blocks", false, false, {"SENIOR", "SUB"}, {"J", "N"}},
      {"an interest-paying sub block first, then its notional block", true, false, {"SENIOR", "SUB"}, {"J", "N"}},
      {"a sub block paying no interest after its notional block", true, true, {"SENIOR", "SUB"}, {"N", "J"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Loaded l;
    ASSERT_EQ(l.c->cmo_nclasses, 0);
    PAYBLOCK *j = l.block(2), *n = l.block(3);
    if (k.n_notional_on_j) {
      n->pb_is_notional = 2;
      char j_name[] = "J";  // the lookup upper-cases in place
      n->pb_notional_trblk = get_tranche_int_choice(l.c, j_name);
    }
    if (k.j_pays_no_interest)
      j->pb_coupon = 0;
    ASSERT_EQ(l.d.trap([&] { make_vclasses(l.c, 1); }), 0) << l.d.msg();
    EXPECT_EQ(l.c->cmo_did_auto_class_tree, 1);
    EXPECT_EQ(l.subclasses("ROOT"), k.root);
    EXPECT_EQ(l.blocks("SENIOR"), (std::vector<int>{1}));
    EXPECT_EQ(l.subclasses("SUB"), k.sub);
    EXPECT_EQ(l.blocks("J"), (std::vector<int>{2}));
    // The vector holds every class by its number, slot 0 empty.
    ASSERT_NE(l.c->cmo_vclasses, nullptr);
    EXPECT_EQ(l.c->cmo_n_vclasses, l.c->cmo_nclasses);
    EXPECT_EQ(l.c->cmo_vclasses[0], nullptr);
    int no = 1;
    for (CLASS *cl = l.c->cmo_classes; cl; cl = cl->class_next, no++)
      EXPECT_EQ(l.c->cmo_vclasses[no], cl) << no;
    // The tree is built once: a further call keeps the vector.
    CLASS **v = l.c->cmo_vclasses;
    ASSERT_EQ(l.d.trap([&] { make_vclasses(l.c, 1); }), 0) << l.d.msg();
    EXPECT_EQ(l.c->cmo_vclasses, v);
  }
}

TEST(DefaultClassTree, SeniorBlocksAloneOrNothingToBuildFrom) {
  Loaded l(kDeal, "SSS");
  ASSERT_EQ(l.d.trap([&] { make_vclasses(l.c, 1); }), 0) << l.d.msg();
  EXPECT_EQ(l.subclasses("ROOT"), (std::vector<std::string>{"SENIOR"}));
  EXPECT_EQ(l.blocks("SENIOR"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(l.cls("SUB"), nullptr);

  // Without senior and sub blocks the flag builds nothing, not even a vector.
  Loaded plain(kDeal, "---");
  ASSERT_EQ(plain.d.trap([&] { make_vclasses(plain.c, 1); }), 0) << plain.d.msg();
  EXPECT_EQ(plain.c->cmo_nclasses, 0);
  EXPECT_EQ(plain.c->cmo_vclasses, nullptr);
  EXPECT_EQ(plain.c->cmo_did_auto_class_tree, 0);
  // Without the flag no tree is built.
  Loaded unflagged;
  ASSERT_EQ(unflagged.d.trap([&] { make_vclasses(unflagged.c, 0); }), 0) << unflagged.d.msg();
  EXPECT_EQ(unflagged.c->cmo_nclasses, 0);
  EXPECT_EQ(unflagged.c->cmo_did_auto_class_tree, 0);
}

TEST(DefaultClassTree, OnlyNotionalSubBlocksCannotMakeASubClass) {
  Loaded l;
  for (int no : {2, 3})
    l.block(no)->pb_is_notional = 3;
  EXPECT_NE(l.d.trap([&] { make_vclasses(l.c, 1); }), 0);
  EXPECT_THAT(l.d.msg(),
              HasSubstr("Could not build a class tree automatically - need at least one non-notional block for SUB class"));
}

// The SUB class's name list follows the sub blocks, not the class capacity:
// more sub blocks than a class may hold is the class parser's refusal.
TEST(DefaultClassTree, MoreSubBlocksThanAClassHoldsAreRefusedByTheClassParser) {
  Loaded l;
  l.c->cmo_max_class_vectsize = 1;
  EXPECT_NE(l.d.trap([&] { make_vclasses(l.c, 1); }), 0);
  EXPECT_THAT(l.d.msg(), HasSubstr("too many subclasses under class SUB"));
}

// A notional block that names its target more often than the deal has
// blocks fills the caller's list, one entry per block, and no further.
TEST(DefaultClassTree, NotionalTargetsStopAtTheBlockCount) {
  Loaded l;
  PAYBLOCK *n = l.block(3);
  n->pb_is_notional = 3;
  int targets[] = {2, 2, 1, 2, 2, 2, -1};
  n->pb_notional_trblks = targets;
  std::vector<int> out((size_t)l.c->cmo_nblocks, 0);
  EXPECT_EQ(find_ntl_dep_blocks(l.c, 2, out.data()), l.c->cmo_nblocks);
  EXPECT_EQ(out, std::vector<int>(out.size(), 3));
  EXPECT_EQ(find_ntl_dep_blocks(l.c, 1, out.data()), 1);
  n->pb_notional_trblks = nullptr;
}

TEST(NumberVectors, StaleVectorsAreRebuiltAndSchedulesAlwaysAre) {
  Loaded l;
  CMO *c = l.c;
  ASSERT_EQ(l.d.trap([&] { make_vblocks(c); }), 0) << l.d.msg();
  PAYBLOCK **v = c->cmo_vblocks;
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(l.d.trap([&] { make_vblocks(c); }), 0) << l.d.msg();
  EXPECT_EQ(c->cmo_vblocks, v) << "no new block, same vector";
  for (int no = 1; no <= 3; no++)
    EXPECT_EQ(c->cmo_vblocks[no], cmo_blockno_p(c, no)) << no;
  // One more block on the list: the vector is rebuilt with its slot.
  auto *extra = (PAYBLOCK *)orvelsys_sizemalloc_exact(sizeof(PAYBLOCK), &c->cmo_orvelsys, nullptr);
  extra->pb_blockno = 4;
  PAYBLOCK *last = c->cmo_blocks;
  while (last->pb_next)
    last = last->pb_next;
  last->pb_next = extra;
  c->cmo_nblocks = 4;
  ASSERT_EQ(l.d.trap([&] { make_vblocks(c); }), 0) << l.d.msg();
  EXPECT_EQ(c->cmo_n_vblocks, 4);
  EXPECT_EQ(c->cmo_vblocks[4], extra);

  ASSERT_EQ(l.d.trap([&] { make_vschedules(c); }), 0) << l.d.msg();
  EXPECT_EQ(c->cmo_vschedules, nullptr) << "no schedules, no vector";
  // A schedule added since: the next call holds it, by its number.
  auto *sa = (SCHED_ANCHOR *)orvelsys_sizemalloc_exact(sizeof(SCHED_ANCHOR), &c->cmo_orvelsys, nullptr);
  c->cmo_schedules = sa;
  c->cmo_nschedules = 1;
  ASSERT_EQ(l.d.trap([&] { make_vschedules(c); }), 0) << l.d.msg();
  EXPECT_EQ(c->cmo_vschedules[1], sa);
}

}  // namespace
