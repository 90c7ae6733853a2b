// The update file's closing CDU VARIANCE record and the COLLARS record's
// month forms.
#include <string>

#include "lex_fixture.h"
#include "parser/cmoread.h"

using dealtest::mk;
using lextest::Lex;

namespace {

TEST(CduVariance, TheVarianceAndTheCheckKind) {
  struct Case {
    const char *text;
    double variance;
    int auto_kind;
    const char *rest;
  } cases[] = {
      {" $0.00", 0.0, 9, ""},
      {" 12.5 FLASH", 12.5, 2, ""},
      {" 3 EECOL", 3.0, 6, ""},
      // Whole words only: an unknown word keeps the earlier kind and is left.
      {" 3 FLASHY", 3.0, 9, "FLASHY"},
      {" 1 AUTO MAX_TRANCHE_PCT A 5", 1.0, 1, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x;
    x.c->cmo_cdu_auto = 9;
    x.set(k.text);
    ASSERT_EQ(x.stops([&] { cm_pars_cdu_variance(x.c); }), "");
    EXPECT_EQ(x.c->cmo_cdu_variance, k.variance);
    EXPECT_EQ(x.c->cmo_cdu_auto, k.auto_kind);
    std::string rest = x.rest();
    rest.erase(0, rest.find_first_not_of(' '));
    EXPECT_EQ(rest, k.rest);
  }
}

TEST(Collars, AsOfAndWantedResetEveryTranche) {
  struct Case {
    const char *text;
    int asof;
  } cases[] = {{" AS_OF 9712", 9712}, {" WANTED", 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x;
    CMO *c = x.c;
    c->cmo_collars_asof_yymm = 2401;
    TRANCHE *trs[2];
    for (TRANCHE *&t : trs) {
      t = mk<TRANCHE>(c);
      t->t_collars_lo = 100;
      t->t_collars_hi = 300;
      t->t_n_collars_windows = 1;
      t->t_v_collars_windows = mk<OCMO_TR_COLLARS *>(c);
      t->t_v_collars_windows[0] = mk<OCMO_TR_COLLARS>(c);
      t->t_next = c->cmo_tranches;
      c->cmo_tranches = t;
    }
    x.set(k.text);
    ASSERT_EQ(x.stops([&] { cm_pars_collars(c); }), "");
    EXPECT_EQ(c->cmo_collars_asof_yymm, k.asof);
    for (TRANCHE *t : trs) {
      EXPECT_EQ(t->t_collars_lo, 9999999.0);
      EXPECT_EQ(t->t_collars_hi, 9999999.0);
      EXPECT_EQ(t->t_n_collars_windows, 0);
      EXPECT_EQ(t->t_v_collars_windows, nullptr);
    }
  }
}

TEST(Collars, TrancheWindowsAreNotReadYet) {
  Lex x(" A 100 300");
  EXPECT_EQ(x.stops([&] { cm_pars_collars(x.c); }), "not yet supported: COLLARS windows");
}

}  // namespace
