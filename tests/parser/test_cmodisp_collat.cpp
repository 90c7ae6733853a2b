// Which collateral section a deal file's reader keeps, by the caller's
// assumption and the deal mode, the section header's words, and the words of
// prepayment units.
#include <gmock/gmock.h>

#include <string>

#include "load_fixture.h"

using namespace loadtest;
using ::testing::StartsWith;

namespace {

// Types the first record (a collateral header) and asks whether its section
// is skipped; the text of the record current afterwards.
int select(LoadDeal &d, const std::string &text, std::string *current = nullptr) {
  d.input(text);
  int skipped = -1;
  const int code = d.trap([&] {
    cm_rdrec_v3(d.c, 1, 3, nullptr);
    EXPECT_EQ(cm_rectype(d.c), 11);
    skipped = maybe_skip_to_ok_collat_section(d.c);
  });
  if (code)
    return -100 - code;
  if (current)
    *current = d.c->cmo_pars_rdrec;
  return skipped;
}

TEST(CollateralSections, ChosenByAssumptionAndMode) {
  struct Case {
    int mode, assumption;
    int tax, pricing, closing;  // 1 skipped
  } cases[] = {
      {0, 0, 1, 0, 0},  // mode 0 reads as assumption 1
      {0, 1, 1, 0, 0}, {1, 0, 1, 1, 0}, {1, 1, 1, 0, 0}, {1, 2, 0, 1, 0}, {1, 3, 0, 0, 0},
  };
  for (const Case &k : cases) {
    const char *names[3] = {"TAX", "PRICING", "CLOSING"};
    const int want[3] = {k.tax, k.pricing, k.closing};
    for (int s = 0; s < 3; s++) {
      LoadDeal d(k.mode);
      d.c->cmo_seek_cdi_collat_assumption = (char)k.assumption;
      const std::string text = std::string("! COLLATERAL ") + names[s] + "\n POOL 1\n! TRANCHE \"A\"\n";
      EXPECT_EQ(select(d, text), want[s]) << "mode " << k.mode << " assumption " << k.assumption << " " << names[s];
    }
  }
}

TEST(CollateralSections, UnnamedIsClosingAndPrecalculatedNeedsMode7) {
  LoadDeal d(1);
  EXPECT_EQ(select(d, "! COLLATERAL\n POOL 1\n"), 0);
  LoadDeal w(1);
  w.c->cmo_seek_cdi_collat_assumption = 3;
  EXPECT_EQ(select(w, "! COLLATERAL WAVG_PRECALC CLOSING\n POOL 1\n! TRANCHE \"A\"\n"), 1);
}

TEST(CollateralSections, SkippingStopsAtTheFirstRecordThatEndsTheSection) {
  LoadDeal d(1);
  std::string current;
  ASSERT_EQ(select(d,
                   "! COLLATERAL TAX\n POOL 1\n! SCHEDULE X\n! CPR 6\n! STATE 1\n! a comment\n POOL 2\n"
                   "! TRANCHE \"A\"\n",
                   &current),
            1);
  EXPECT_EQ(current, "! TRANCHE \"A\"");
  LoadDeal eof(1);
  EXPECT_LT(select(eof, "! COLLATERAL TAX\n POOL 1\n"), -100);
  EXPECT_THAT(eof.msg(), StartsWith("EOF searching thru collat. Probably missing a \"! COLLATERAL xxxxx\" section"));
  LoadDeal bad(1);
  bad.c->cmo_seek_cdi_collat_assumption = 5;
  EXPECT_LT(select(bad, "! COLLATERAL TAX\n"), -100);
  EXPECT_THAT(bad.msg(), StartsWith("Bad seek_cdi_collat_assumption"));
}

TEST(CollateralSections, HeaderWordsOfTheDealFile) {
  LoadDeal d(0);
  ASSERT_EQ(select(d, "! COLLATERAL CLOSING OVER UNDER PLUG 20240101\n POOL 1\n"), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_explicit_over_collat, 3);
  EXPECT_EQ(d.c->cmo_collataccu_type, 4);
  EXPECT_EQ(d.c->cmo_collataccu_plug_asof, 20240101);
  LoadDeal r(0);
  ASSERT_EQ(select(r, "! COLLATERAL PRICING REALWAVG\n"), 0) << r.msg();
  EXPECT_EQ(r.c->cmo_collataccu_type, 3);
  EXPECT_EQ(r.c->cmo_updated_child_cdu_ok, 1);
  EXPECT_EQ(r.c->cmo_pricing_collat_exist, 1);
}

TEST(PrepaymentUnits, WordsAndCodes) {
  LoadDeal d;
  EXPECT_STREQ(cm_prepay_unit_name(d.c, 12), "CPR");
  EXPECT_STREQ(cm_prepay_unit_name(d.c, 80), "SCRIPT");
  EXPECT_STREQ(cm_prepay_unit_name(d.c, 99), "NONE");
  d.input("PSAX HDC NOUNIT\n");
  ASSERT_EQ(d.trap([&] {
    cm_rdrec_v3(d.c, 1, 3, nullptr);
    EXPECT_EQ(cm_pars_prepay_units(d.c, 0), 13);
    EXPECT_EQ(cm_pars_prepay_units(d.c, 0), 28);
    EXPECT_EQ(cm_pars_prepay_units(d.c, 0), -1);
  }),
            0);
}

}  // namespace
