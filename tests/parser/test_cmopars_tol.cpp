// Tolerance records: kinds by keyword, CLEANUP_TOLERANCE's bare value,
// duplicates and suspicious cleanup values at level 12, per-tranche
// tolerances, and formula values that never fall below zero.
#include <cstring>
#include <string>

#include "lex_fixture.h"

using lextest::Lex;

namespace {

struct Tol : Lex {
  Tol() {
    orvelsys_free(c->cmo_dealname, 0, &c->cmo_orvelsys, nullptr);
    c->cmo_dealname = dealtest::text(c, "TESTDEAL");
    c->cmo_parsing_what = 1;
  }
  std::string read(const std::string &t) {
    set(t);
    return stops([&] { cm_pars_tolerance(c); });
  }
  CMO_TOLERANCE *kind(int k) { return c->cmo_v_tolerancep[k]; }
};

bool has(const std::string &msg, const char *part) { return msg.find(part) != std::string::npos; }

TEST(Tolerance, DefaultsByKind) {
  Tol x;
  cm_set_tolerance_defvals(x.c);
  EXPECT_EQ(x.c->cmo_v_tolerance_defvals[0], 5e-8);
  EXPECT_EQ(x.c->cmo_v_tolerance_defvals[7], 500);
  EXPECT_EQ(x.c->cmo_v_tolerance_defvals[13], 0);
  EXPECT_EQ(x.c->cmo_v_tolerance_defvals[17], 100);
  EXPECT_EQ(x.c->cmo_v_tolerance_defvals[18], 20);
  EXPECT_STREQ(cmo_tolerance_list[18], "TR_CREATION_DATES");
  EXPECT_EQ(cmo_tolerance_list[19], nullptr);
}

TEST(Tolerance, BareValueIsCleanupAndClausesSetTheirKinds) {
  Tol x;
  ASSERT_EQ(x.read(" 1e-7"), "");
  ASSERT_NE(x.kind(0), nullptr);
  EXPECT_EQ(cm_tolerance_val(x.c, x.kind(0), 0), 1e-7);
  ASSERT_EQ(x.read(" COLLAT_WAC 200 INTEREST 1"), "");
  EXPECT_EQ(cm_tolerance_val(x.c, x.kind(17), 0), 200);
  EXPECT_EQ(cm_tolerance_val(x.c, x.kind(4), 0), 1);
  // A word that is no kind is read as a CLEANUP value and fails as a number.
  EXPECT_NE(x.read(" BOGUS 5"), "");
}

TEST(Tolerance, SuspiciousCleanupAndDuplicatesAtLevel12) {
  Tol x;
  ASSERT_EQ(x.read(" CLEANUP 0.01"), "");
  EXPECT_EQ(x.kind(0)->tol_val, 0.01);
  // Below level 12 the later clause replaces the earlier one, formula and all.
  ASSERT_EQ(x.read(" INTEREST (2+3)"), "");
  ASSERT_EQ(x.read(" INTEREST 4"), "");
  EXPECT_EQ(x.kind(4)->tol_toptkn, nullptr);
  EXPECT_EQ(cm_tolerance_val(x.c, x.kind(4), 0), 4);

  Tol y;
  y.checking_level(12);
  EXPECT_TRUE(has(y.read(" CLEANUP 0.01"), "CLEANUP tolerance 0.010000 looks suspicious"));
  EXPECT_EQ(y.read(" XRS_BAL 1"), "");
  EXPECT_TRUE(has(y.read(" XRS_BAL 2"), "For deal TESTDEAL duplicated TOLERANCE XRS_BAL"));
  Tol z;
  z.checking_level(12);
  EXPECT_EQ(z.read(" CLEANUP (0.5)"), "");
}

TEST(Tolerance, FormulaValuesNeverBelowZero) {
  Tol x;
  ASSERT_EQ(x.read(" NEGAM (0-3) EXCHANGE (3+4)"), "");
  EXPECT_EQ(x.kind(5)->tol_val, 0);
  EXPECT_EQ(cm_tolerance_val(x.c, x.kind(5), 0), 0);
  EXPECT_EQ(cm_tolerance_val(x.c, x.kind(8), 0), 7);
  EXPECT_EQ(x.c->cmo_eval_tolerance, 0);
  // Outside a file parse the value is kept until forced.
  x.c->cmo_parsing_what = 4;
  EXPECT_EQ(cm_tolerance_val(x.c, x.kind(8), 0), 7);
  EXPECT_EQ(x.kind(8)->tol_toptkn_evaluated, 1);
  x.kind(8)->tol_toptkn_val = 99;
  EXPECT_EQ(cm_tolerance_val(x.c, x.kind(8), 0), 99);
  EXPECT_EQ(cm_tolerance_val(x.c, x.kind(8), 1), 7);
}

TEST(Tolerance, PerTrancheWritedownNeedsTheTranche) {
  Tol x;
  EXPECT_TRUE(has(x.read(" TRANCHE_WRITEDOWN_0LOSS \"A1\" 3"),
                  "Tranche A1 not declared yet.  Either do a DEFINE TRANCHE \"A1\" or put tranche based tolerance "
                  "after the tranche declaration section."));
  TRANCHE *t = dealtest::mk<TRANCHE>(x.c);
  strcpy(t->t_name, "A1");
  x.c->cmo_tranches = t;
  ASSERT_EQ(x.read(" TRANCHE_WRITEDOWN_0LOSS \"A1\" 3"), "");
  ASSERT_NE(t->t_writedown0loss_tolp, nullptr);
  EXPECT_EQ(t->t_writedown0loss_tolp->tol_val, 3);
  x.checking_level(12);
  EXPECT_TRUE(has(x.read(" TRANCHE_WRITEDOWN_0LOSS \"A1\" 4"), "For deal TESTDEAL duplicated TOLERANCE "
                                                                 "TRANCHE_WRITEDOWN_0LOSS A1"));
  cm_free_toleracep(x.c, &t->t_writedown0loss_tolp);
  x.c->cmo_tranches = nullptr;
  orvelsys_free(t, 0, &x.c->cmo_orvelsys, nullptr);
}

}  // namespace
