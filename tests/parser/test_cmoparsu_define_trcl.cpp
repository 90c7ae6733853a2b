// DEFINE TRANCHE and DEFINE CLASS: tranches with their blocks and empty
// classes made before their sections, block numbers inside the name, block
// counts that must fit the 16-bit counts, the display order, and the
// TRANCHE record that completes a defined tranche.
#include <gmock/gmock.h>

#include <string>

#include "lex_fixture.h"
#include "load_fixture.h"
#include "parser/cmodefine.h"

using lextest::Lex;
using testing::HasSubstr;

namespace {

struct Define : Lex {
  // "" or the message that stopped the statement (the text after DEFINE).
  std::string run(const std::string &text) {
    set(text);
    return stops([&] { cm_pars_define(c); });
  }
  TRANCHE *tranche(const char *name) { return get_tranche_trp_choice(c, const_cast<char *>(name)); }
  PAYBLOCK *block(int no) {
    for (PAYBLOCK *b = c->cmo_blocks; b; b = b->pb_next)
      if (b->pb_blockno == no)
        return b;
    return nullptr;
  }
};

TEST(DefineTranche, BracketedCountMakesTheBlocksOfADeclaredOnlyTranche) {
  Define d;
  ASSERT_EQ(d.run(" TRANCHE \"A\" + \"T\"[3]"), "");
  TRANCHE *a = d.tranche("A"), *t = d.tranche("T");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(a->t_trancheno, 1);
  EXPECT_EQ(t->t_trancheno, 2);
  EXPECT_EQ(d.c->cmo_ntranches, 2);
  EXPECT_EQ(t->t_real, 99);
  ASSERT_EQ(t->t_nblocks, 3);
  ASSERT_EQ(d.c->cmo_nblocks, 4);
  int ith = 1;
  for (BLOCKPCT *bp = t->t_binfop; bp; bp = bp->bpct_next, ith++) {
    SCOPED_TRACE(ith);
    EXPECT_EQ(bp->bpct_blockno, ith + 1) << "numbered after A's block";
    EXPECT_EQ(bp->bpct_blkp, nullptr);
    PAYBLOCK *b = d.block(ith + 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->pb_trp, t);
    EXPECT_EQ(b->pb_tr_ith_bpct, ith);
    EXPECT_EQ(b->pb_real, 99);
    EXPECT_EQ(b->pb_cdi_stages.pbs_coupon_explicit_index_lag, -999);
    EXPECT_EQ(b->pb_curcoupon_for_reporting_at_parsing, -1e20);
    EXPECT_EQ(b->pb_closing_bal, -1e20);
    EXPECT_EQ(b->pb_cur_stagep, &b->pb_cdi_stages);
  }
  EXPECT_EQ(ith, 4);
}

TEST(DefineTranche, BlockNumbersInsideTheName) {
  struct Case {
    const char *what;
    const char *text;
    const char *stop;  // "" when the statement passes
    int nblocks;       // of T afterwards
  } cases[] = {
      {"the next block", " TRANCHE \"T\", \"T#2\"", "", 2},
      {"a block too far", " TRANCHE \"T\", \"T#3\"", "Bad block# (#3), (#2) expected", 1},
      {"a new tranche takes any number as its first block", " TRANCHE \"T#5\"", "", 1},
      {"the number as written", " TRANCHE \"T\" & \"T#02\"", "", 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Define d;
    const std::string stop = d.run(k.text);
    if (k.stop[0])
      EXPECT_THAT(stop, HasSubstr(k.stop));
    else
      EXPECT_EQ(stop, "");
    TRANCHE *t = d.tranche("T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->t_nblocks, k.nblocks);
    EXPECT_EQ(d.c->cmo_nblocks, k.nblocks);
    EXPECT_EQ(d.tranche("T#5"), nullptr);
  }
}

TEST(DefineTranche, BlockCountsThatDoNotFitAreRefusedBeforeAnyBlockIsMade) {
  for (const char *text :
       {" TRANCHE \"T\"[65537]", " TRANCHE \"T\"[32768]", " TRANCHE \"T\"[0]", " TRANCHE \"T\"[-1]"}) {
    SCOPED_TRACE(text);
    Define d;
    EXPECT_THAT(d.run(text), HasSubstr("Bad block count"));
    EXPECT_EQ(d.c->cmo_nblocks, 0);
  }
  // A tranche whose count stands just below the limit (as if its blocks
  // were there): the last block that fits is added, the next refused.
  Define d;
  ASSERT_EQ(d.run(" TRANCHE \"T\""), "");
  d.tranche("T")->t_nblocks = 32766;
  EXPECT_THAT(d.run(" TRANCHE \"T#32767\", \"T#32768\""), HasSubstr("Bad block count"));
  EXPECT_EQ(d.tranche("T")->t_nblocks, 32767);
  EXPECT_EQ(d.c->cmo_nblocks, 2);
}

TEST(DefineTranche, RepeatsResidualAndDescribedTranches) {
  Define d;
  ASSERT_EQ(d.run(" TRANCHE \"R\""), "");
  EXPECT_EQ(d.c->cmo_r_is_residual, 1);
  EXPECT_EQ(d.c->cmo_ntranches, 0) << "R is the residual slot";
  EXPECT_STREQ(d.c->cmo_tranches->t_name, "R");
  EXPECT_EQ(d.c->cmo_tranches->t_real, 99);
  // A repeated name changes nothing; only checking level 1 reports it.
  d.checking_level(0);
  EXPECT_EQ(d.run(" TRANCHE \"R\""), "");
  EXPECT_EQ(d.c->cmo_nblocks, 1);
  d.checking_level(1);
  EXPECT_THAT(d.run(" TRANCHE \"R\""), HasSubstr("Tranche defined more than once - R"));
  d.c->cmo_tranches->t_real = 1;
  EXPECT_THAT(d.run(" TRANCHE \"R#2\""), HasSubstr("Tranche already defined - R"));
  EXPECT_THAT(d.run(" TRANCHE \"Q\" X"), HasSubstr("Unexpected info after define tranche statement: X"));
  EXPECT_THAT(d.run(" TRANCHE Q"), HasSubstr("Tranche name with quote expected"));

  Define s;  // R as an ordinary tranche
  s.c->cmo_r_is_residual = 2;
  ASSERT_EQ(s.run(" TRANCHE \"R\""), "");
  EXPECT_EQ(s.c->cmo_ntranches, 1);
  EXPECT_EQ(s.tranche("R")->t_trancheno, 1);
}

TEST(DefineTranche, LongNamesAndTheDisplayOrder) {
  Define d;
  const std::string longname = "A_TRANCHE_NAME_LONGER_THAN_20";
  ASSERT_EQ(d.run(" TRANCHE \"" + longname + "\", \"" + longname + "#2\""), "");
  TRANCHE *t = d.tranche(longname.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(cm_longname(t->t_name), longname.c_str());
  EXPECT_EQ(t->t_nblocks, 2);
  ASSERT_EQ(d.run(" TRANCHE DISPLAY_ORDER \"B\", \"" + longname + "\" + \"A\""), "");
  ASSERT_EQ(d.c->cmo_ntrnames_define_display_order, 3);
  EXPECT_STREQ(d.c->cmo_vtrnames_define_display_order[1], longname.c_str());
  EXPECT_STREQ(d.c->cmo_vtrnames_define_display_order[2], "A");
  EXPECT_EQ(d.tranche("B"), nullptr) << "the display order makes no tranche";
  EXPECT_THAT(d.run(" TRANCHE DISPLAY_ORDER \"C\""), HasSubstr("Duplicated DEFINE TRANCHE DISPLAY_ORDER."));
}

TEST(DefineClass, ClassesNumberedAfterTheExistingOnes) {
  Define d;
  ASSERT_EQ(d.run(" CLASS \"SEN\""), "");
  ASSERT_EQ(d.run(" CLASS \"SUB\" + \"ROOT\""), "");
  ASSERT_EQ(d.c->cmo_nclasses, 3);
  int no = 1;
  for (const char *name : {"SEN", "SUB", "ROOT"}) {
    CLASS *cl = get_class_classp_choice(d.c, name);
    ASSERT_NE(cl, nullptr) << name;
    EXPECT_EQ(cl->class_classno, no++) << name;
    EXPECT_EQ(cl->class_vblocks, nullptr) << "declared, not yet defined";
  }
  d.checking_level(0);
  EXPECT_EQ(d.run(" CLASS \"SUB\""), "");
  EXPECT_EQ(d.c->cmo_nclasses, 3);
  d.checking_level(1);
  EXPECT_THAT(d.run(" CLASS \"SUB\""), HasSubstr("Class defined more than once - SUB"));
  EXPECT_THAT(d.run(" CLASS \"X\" Y"), HasSubstr("Unexpected info after define CLASS statement - Y"));
  EXPECT_THAT(d.run(" CLASS X"), HasSubstr("CLASS name with quote expected"));
}

TEST(DefineTranche, TheTrancheRecordCompletesTheDefinedBlocks) {
  loadtest::LoadDeal d;
  d.input(
      "! DEFINE TRANCHE \"T\"[3]\n"
      "! TRANCHE \"T\" SEN_FIX\n"
      "BLOCK 100 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n"
      "BLOCK 200 AT 5\n"
      "BLOCK 300 AT 5\n");
  ASSERT_EQ(d.trap([&] { cm_pars_cdiu_events(d.c, 0, 1); }), 0) << d.msg();
  TRANCHE *t = get_tranche_trp_choice(d.c, const_cast<char *>("T"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->t_real, 1);
  EXPECT_EQ(t->t_nblocks, 3);
  ASSERT_EQ(d.c->cmo_nblocks, 3);
  double bal = 100;
  for (PAYBLOCK *b = d.c->cmo_blocks; b; b = b->pb_next, bal += 100) {
    EXPECT_EQ(b->pb_orig_bal, bal);
    EXPECT_EQ(b->pb_real, 1);
    EXPECT_EQ(b->pb_trp, t);
  }
}

}  // namespace
