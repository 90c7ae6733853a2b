// Shares of a tranche: the fraction a face stands for, and a period record
// scaled to a strip's fractions by the kind of tranche.
#include <gmock/gmock.h>

#include <string>

#include "../deal/result_store_fixture.h"

namespace {

using storetest::StoreDeal;
using testing::HasSubstr;

TEST(FaceToFraction, AgainstTheOriginalBalance) {
  struct Case {
    const char *what;
    double face, origbal, excl_pct;
    bool io, force;
    double want;
  } cases[] = {
      {"a quarter of the tranche", 250, 1000, 0, false, true, 0.25},
      {"the whole-tranche face", 1e-21, 1000, 0, false, true, 1},
      {"a negative face", -1, 1000, 0, false, true, 1},
      {"a face of 0", 0, 1000, 0, false, true, 0},
      {"no original balance", 250, 0.01, 0, false, true, 1},
      {"an interest-only tranche without one", 250, 0, 500, true, true, 0.5},
      {"not interest-only: no base", 250, 0, 500, false, true, 1},
  };
  for (const Case &k : cases) {
    StoreDeal d;
    TRANCHE *t = d.tranche(1, {d.block(1)});
    t->t_origbal = k.origbal;
    t->t_origbal_excl_pct = k.excl_pct;
    t->t_is_io = k.io;
    double got = -7;
    ASSERT_EQ(deal_trap(d.c, [&] { got = cmo_face_to_frac_of_tranche(d.c, t, k.face, k.force); }), 0) << k.what;
    EXPECT_DOUBLE_EQ(got, k.want) << k.what;
  }
}

TEST(FaceToFraction, ThePriceYieldBasisUnlessTheDealIgnoresIt) {
  StoreDeal d;
  TRANCHE *t = d.tranche(1, {d.block(1)});
  t->t_origbal = 1000;
  double origbals[3] = {0, 800, 0};
  d.o->ocmo_tranche_origbals = origbals;
  double basis = 0, own = 0, whole = 0;
  ASSERT_EQ(deal_trap(d.c,
                      [&] {
                        basis = cmo_face_to_frac_of_tranche(d.c, t, 200, 0);
                        whole = cmo_face_to_frac_of_tranche(d.c, t, 1e-21, 0);
                        d.c->cmo_ignore_pybasis_for_face = 1;
                        own = cmo_face_to_frac_of_tranche(d.c, t, 200, 0);
                      }),
            0);
  d.o->ocmo_tranche_origbals = nullptr;
  EXPECT_DOUBLE_EQ(basis, 0.25) << "the interface's original balance";
  EXPECT_DOUBLE_EQ(whole, 1);
  EXPECT_DOUBLE_EQ(own, 0.2) << "the tranche's own";
}

// A record whose field f holds f + 1, stripped with four distinct fractions.
struct Stripped {
  DSKIO_FIELDS rec{};
  int code = -1;
  std::string msg;
  Stripped(TRANCHE *t, CMO *c, double field96 = 97) {
    for (int f = 0; f < SCEN_N_DSKIOT; f++)
      rec.dskiofld_vector[f] = f + 1;
    rec.dskiofld_vector[96] = field96;
    code = deal_trap(c, [&] { cmo_strip_dskiot_cf(c, t, &rec, 0.5, 0.25, 0.125, 0.0625); });
    msg = c->cmo_cmoerrp->cmoerr_errbuff;
  }
  // The fraction field f was multiplied by.
  double frac(int f, double field96 = 97) const {
    return rec.dskiofld_vector[f] / (f == 96 ? field96 : f + 1);
  }
};

TEST(Strip, EachKindOfTrancheByItsTable) {
  struct Case {
    const char *what;
    int pseudo;
    bool credit;
    std::vector<std::pair<int, double>> want;  // field, fraction
  } cases[] = {
      {"ordinary",
       0,
       false,
       {{0, 0.5}, {95, 0.5}, {1, 0.25}, {43, 0.25}, {96, 0.25}, {3, 0.125}, {85, 0.125}, {11, 0.0625}, {15, 0.0625},
        {2, 1}, {21, 1}, {91, 1}}},
      {"credit", 0, true, {{0, 0.25}, {2, 0.25}, {38, 0.25}, {3, 0.125}, {17, 0.125}, {5, 1}, {15, 1}}},
      {"collateral",
       4,
       false,
       {{0, 0.5}, {57, 0.5}, {61, 0.5}, {1, 0.25}, {64, 0.25}, {84, 0.25}, {3, 0.125}, {85, 0.125}, {2, 1}, {32, 1},
        {71, 1}, {77, 1}, {86, 1}, {93, 1}}},
      {"collateral of a group", 100, false, {{0, 0.5}, {70, 0.25}, {52, 0.125}}},
      {"a #variable bucket", 8, false, {{0, 1}, {1, 1}, {3, 1}}},
  };
  for (const Case &k : cases) {
    StoreDeal d;
    TRANCHE *t = d.tranche(1, {d.block(1)});
    t->t_pseudo_type = (char)k.pseudo;
    CREDIT cred{};
    if (k.credit)
      t->t_credp = &cred;
    Stripped s(t, d.c);
    ASSERT_EQ(s.code, 0) << k.what << ": " << s.msg;
    for (auto [f, frac] : k.want)
      EXPECT_DOUBLE_EQ(s.frac(f), frac) << k.what << ", field " << f;
  }
}

TEST(Strip, UncomputedFieldAndExpenses) {
  StoreDeal d;
  TRANCHE *t = d.tranche(1, {d.block(1)});
  Stripped kept(t, d.c, -1e20);
  EXPECT_EQ(kept.rec.dskiofld_vector[96], -1e20) << "the missing-value mark is kept";

  EXPENSE exp{};
  t->t_expp = &exp;
  Stripped e(t, d.c);
  EXPECT_NE(e.code, 0);
  EXPECT_EQ(e.msg, "STRIP_ACTION_CFS_EXPENSE: Incorrect case 90");
  EXPECT_DOUBLE_EQ(e.frac(3), 0.125) << "the balance is scaled before the refusal";
}

}  // namespace
