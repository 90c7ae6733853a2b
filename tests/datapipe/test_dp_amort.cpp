// Amortization fractions of a reinvesting pool: recovering known profiles
// from the payments they produce, the checks of the input and the output.
#include <cmath>
#include <filesystem>

#include "dp_test_util.h"

using namespace dptest;

namespace {

/* A '|'-separated newline format whose names may be 20 characters long. */
std::string amort_format(const std::vector<Fld> &flds, const std::string &extra_header = "") {
  std::string f = "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n" + extra_header + "=FORMAT\n";
  f += "SNAME_______________ SPOSMARK EPOSMARK REPTYPE_____ DECIMALS CALCEXPR__________________________________\n";
  for (size_t i = 0; i < flds.size(); i++) {
    const auto &d = flds[i];
    f += pad(d.name, 20) + pad(i == 0 ? "\"\"" : ":\"|\"", 8) + pad("\"|\"", 8) + pad(d.rep, 12) + pad(d.dec, 8) +
         d.calc + "\n";
  }
  return f + "=END\n";
}

const std::string kOutFmt = amort_format({{"PER", "INT", "", ""},
                                          {"REINV_BAL", "FLOAT", "", ""},
                                          {"PRINC_PMT", "FLOAT", "", ""},
                                          {"INIT_AMORT_FRAC", "FLOAT", "9", ""},
                                          {"REINV_AMORT_FRAC", "FLOAT", "9", ""}});

std::string in_format(const std::string &env) {
  return amort_format({{"PER", "INT", "", ""}, {"REINV_BAL", "FLOAT", "", ""}, {"PRINC_PMT", "FLOAT", "", ""}}, env);
}

std::string env_lines(double init_bal, int reinv_per) {
  char buf[128];
  snprintf(buf, sizeof buf, "=ENV INIT_BAL %.10g\n=ENV REINV_PER %d\n", init_bal, reinv_per);
  return buf;
}

std::string data_rows(const std::vector<double> &r, const std::vector<double> &p) {
  std::string s;
  char buf[128];
  for (size_t i = 0; i < p.size(); i++) {
    snprintf(buf, sizeof buf, "%zu|%.12g|%.12g\n", i + 1, r[i], p[i]);
    s += buf;
  }
  return s;
}

struct Out {
  int rc = -1;
  Msgs msgs;
  std::vector<double> init_frac, reinv_frac;  // by period, from index 0 = period 1; NaN when missing
  std::vector<std::string> rows;              // PER,REINV_BAL,PRINC_PMT as read back
};

Out run_amort(const TempDir &dir, const std::string &input, const std::string &out_fmt = kOutFmt) {
  Out o;
  const std::string in = dir.write("in.dat", input);
  const std::string fmt = dir.write("out.fmt", out_fmt);
  DATAPIPE *dpp = open_file(in, &o.msgs);
  EXPECT_NE(dpp, nullptr) << o.msgs.all();
  if (!dpp)
    return o;
  o.rc = dp_util_calc_amort_frac(dpp, dir.file("out.dat").c_str(), fmt.c_str());
  dp_close_datapipe(&dpp);
  if (o.rc != 0 || !std::filesystem::exists(dir.file("out.dat")))
    return o;
  DATAPIPE *out = open_file(dir.file("out.dat"), &o.msgs);
  EXPECT_NE(out, nullptr) << o.msgs.all();
  if (!out)
    return o;
  const int fi = dp_fldname_to_fldno(out, "INIT_AMORT_FRAC"), ff = dp_fldname_to_fldno(out, "REINV_AMORT_FRAC");
  while (dp_read_datapipe(out) == DP_NO_ERROR) {
    auto val = [&](int f) {
      const double d = dp_fld_dblval(out, f, nullptr);
      return d == DP_NA_DBL ? NAN : d;
    };
    o.init_frac.push_back(val(fi));
    o.reinv_frac.push_back(val(ff));
    o.rows.push_back(text_of(out, 0) + "," + text_of(out, 1) + "," + text_of(out, 2));
  }
  dp_close_datapipe(&out);
  return o;
}

/* Principal paid each period by the initial balance and every reinvestment
   repaid along the given profiles (index k = lag k; NaN or beyond the end: 0). */
std::vector<double> payments(double bal, const std::vector<double> &r, int per, const std::vector<double> &init_frac,
                             const std::vector<double> &reinv_frac) {
  const size_t n = r.size();
  auto at = [](const std::vector<double> &v, size_t k) { return k < v.size() && !std::isnan(v[k]) ? v[k] : 0.0; };
  std::vector<double> p(n);
  for (size_t i = 1; i <= n; i++) {
    double s = bal * at(init_frac, i);
    for (size_t j = 1; j < i && j <= (size_t)per; j++)
      s += r[j - 1] * at(reinv_frac, i - j);
    p[i - 1] = s;
  }
  return p;
}

/* Profiles chosen by hand are turned into payments; the utility must give
   the same profiles back, and leave unset exactly the fractions no period
   determines. Fractions written with six decimals. */
TEST(DpAmort, RecoversTheProfilesBehindThePayments) {
  const struct {
    int per;
    std::vector<double> r;          // reinvested, per period (ignored after per)
    std::vector<double> init_frac;  // index 1..n (1 is worked out below); NaN where it stays unset
    std::vector<double> reinv_frac;
  } cases[] = {
      // n = p + 1: only lag 1 of the reinvestments is seen.
      {2, {10, 20, 0}, {NAN, 0.3, 0.3, 0.4}, {NAN, 1, NAN, NAN}},
      // p = 2, n = 6, L = 4: lag-4 profile shared by the initial balance, lags 5 and 6 unset.
      {2, {30, 50, 0, 0, 0, 0}, {NAN, 0, 0.15, 0.25, 0.4, NAN, NAN}, {NAN, 0.1, 0.2, 0.3, 0.4, NAN, NAN}},
      // p = 1, n = 4, L = 3: the initial balance amortizes like the reinvestment after period 2.
      {1, {40, 0, 0, 0}, {NAN, 0.25, 0.25, 0.5, NAN}, {NAN, 0.125, 0.375, 0.5, NAN}},
      // p = 2, n = 12, L = 10: more periods than the vectors first hold.
      {2,
       {100, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {NAN, 0, 0.1, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, NAN, NAN},
       {NAN, 0.55, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, NAN, NAN}},
      // p = 3, n = 5, L = 2.
      {3, {10, 20, 40, 0, 0}, {NAN, 0, 0.2, 0.3, 0.25, NAN}, {NAN, 0.6, 0.4, NAN, NAN, NAN}},
  };
  for (const auto &c : cases) {
    // Lag 1 and period 1 take what the other lags leave.
    auto init_frac = c.init_frac, reinv_frac = c.reinv_frac;
    double si = 0, sf = 0;
    for (size_t k = 2; k < init_frac.size(); k++)
      si += std::isnan(init_frac[k]) ? 0 : init_frac[k];
    for (size_t k = 2; k < reinv_frac.size(); k++)
      sf += std::isnan(reinv_frac[k]) ? 0 : reinv_frac[k];
    init_frac[1] = 1 - si;
    if (std::isnan(reinv_frac[1]))
      reinv_frac[1] = 1 - sf;
    const double bal = 1000;
    const auto p = payments(bal, c.r, c.per, init_frac, reinv_frac);
    TempDir dir;
    const Out o = run_amort(dir, in_format(env_lines(bal, c.per)) + data_rows(c.r, p));
    ASSERT_EQ(o.rc, 0) << o.msgs.all();
    ASSERT_EQ(o.init_frac.size(), p.size());
    for (size_t i = 1; i <= p.size(); i++) {
      for (const auto &[got, want, name] : {std::tuple{o.init_frac[i - 1], init_frac[i], "INIT"},
                                            std::tuple{o.reinv_frac[i - 1], reinv_frac[i], "REINV"}}) {
        if (std::isnan(want))
          EXPECT_TRUE(std::isnan(got)) << name << " period " << i << " per " << c.per << ": " << got;
        else
          EXPECT_NEAR(got, want, 1e-6) << name << " period " << i << " per " << c.per;
      }
    }
  }
}

TEST(DpAmort, OutputKeepsTheInputFields) {
  TempDir dir;
  const Out o = run_amort(dir, in_format(env_lines(100, 2)) + "1|10|30\n2|20|40\n3|-5|60\n");
  ASSERT_EQ(o.rc, 0) << o.msgs.all();
  // The negative reinvestment after the reinvestment period is ignored and kept as it was.
  EXPECT_EQ(o.rows, (std::vector<std::string>{"1,10,30", "2,20,40", "3,-5,60"}));
  EXPECT_NEAR(o.init_frac[1], (40 - 10) / 100.0, 1e-6);
  EXPECT_NEAR(o.init_frac[2], (60 - 20) / 100.0, 1e-6);
}

TEST(DpAmort, SumsMustAgreeWithinOne) {
  // Payments 130 against reinvestments 30: the initial balance is 100 whatever INIT_BAL says within 1.
  const struct {
    double init_bal;
    int rc;
  } cases[] = {{100.9, 0}, {99.1, 0}, {101.5, 1}};
  for (const auto &c : cases) {
    TempDir dir;
    const Out o = run_amort(dir, in_format(env_lines(c.init_bal, 2)) + "1|10|30\n2|20|40\n3|0|60\n");
    EXPECT_EQ(o.rc, c.rc) << c.init_bal << o.msgs.all();
    if (c.rc == 0) {
      ASSERT_EQ(o.init_frac.size(), 3u);
      EXPECT_NEAR(o.init_frac[1], 0.3, 1e-9) << c.init_bal;
      EXPECT_NEAR(o.init_frac[0], 0.3, 1e-9) << c.init_bal;
    } else {
      EXPECT_TRUE(
          o.msgs.has("ERROR: DP_UTIL_CALC_AMORT_FRAC: sum of PRINC_PMT (130.00) not match sum of INIT_BAL, "
                     "REINV_BAL (131.50)"))
          << o.msgs.all();
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.dat")));
    }
  }
}

TEST(DpAmort, InputChecksReportAndFail) {
  const std::string good_rows = "1|10|30\n2|20|40\n3|0|60\n";
  const std::string no_reinv =
      amort_format({{"PER", "INT", "", ""}, {"PRINC_PMT", "FLOAT", "", ""}}, env_lines(100, 2)) + "1|30\n";
  const struct {
    std::string input;
    std::string msg;
  } cases[] = {
      {in_format("=ENV REINV_PER 2\n") + good_rows, "ERROR: DP_UTIL_CALC_AMORT_FRAC: ENV INIT_BAL missing"},
      {in_format("=ENV INIT_BAL \"abc\"\n=ENV REINV_PER 2\n") + good_rows,
       "ERROR: DP_UTIL_CALC_AMORT_FRAC: ENV INIT_BAL must be a number"},
      {in_format("=ENV INIT_BAL 100\n") + good_rows, "ERROR: DP_UTIL_CALC_AMORT_FRAC: ENV REINV_PER missing"},
      {no_reinv, "ERROR: DP_UTIL_CALC_AMORT_FRAC: field REINV_BAL missing"},
      {in_format(env_lines(100, 2)) + "1|10|30\n2|-1|40\n3|0|60\n",
       "ERROR: DP_UTIL_CALC_AMORT_FRAC: bad/missing REINV_BAL(2)"},
      {in_format(env_lines(100, 2)) + "1|10|30\n2|20|\n3|0|60\n",
       "ERROR: DP_UTIL_CALC_AMORT_FRAC: bad/missing PRINC_PMT(2)"},
      {in_format(env_lines(100, 3)) + good_rows,
       "ERROR: DP_UTIL_CALC_AMORT_FRAC: # of records (3) not longer than REINV_PER (3)"},
      {amort_format({{"PER", "INT", "", ""}, {"REINV_BAL", "FLOAT", "", ""}, {"PRINC_PMT", "INT", "", ""}},
                    env_lines(100, 2)) +
           good_rows,
       "ERROR: DP_GET_DATAVAL: data type mismatch"},
      {in_format(env_lines(100, 0)) + good_rows, "ERROR: DP_UTIL_CALC_AMORT_FRAC: REINV_PER (0) must be at least 1"},
      {in_format(env_lines(0, 1)) + "1|10|0\n2|0|10\n",
       "ERROR: DP_UTIL_CALC_AMORT_FRAC: initial balance (0.00) is zero"},
      {in_format(env_lines(100, 1)) + "1|0|30\n2|0|40\n3|0|30\n",
       "ERROR: DP_UTIL_CALC_AMORT_FRAC: REINV_BAL(1) of the last reinvestment period is zero"},
  };
  for (const auto &c : cases) {
    TempDir dir;
    const Out o = run_amort(dir, c.input);
    EXPECT_EQ(o.rc, 1) << c.msg;
    EXPECT_TRUE(o.msgs.has(c.msg)) << c.msg << "\ngot:\n" << o.msgs.all();
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.dat"))) << c.msg;
  }
}

TEST(DpAmort, OutputChecks) {
  const std::string input = in_format(env_lines(100, 2)) + "1|10|30\n2|20|40\n3|0|60\n";
  {
    TempDir dir;
    const Out o = run_amort(dir, input, amort_format({{"PER", "INT", "", ""}, {"INIT_AMORT_FRAC", "FLOAT", "", ""}}));
    EXPECT_EQ(o.rc, 1);
    EXPECT_TRUE(o.msgs.has("ERROR: DP_UTIL_CALC_AMORT_FRAC: field REINV_AMORT_FRAC missing")) << o.msgs.all();
  }
  {
    // A fraction field that holds no doubles is left empty, with the message, and the run goes on.
    TempDir dir;
    const Out o = run_amort(
        dir, input,
        amort_format(
            {{"PER", "INT", "", ""}, {"INIT_AMORT_FRAC", "FLOAT", "9", ""}, {"REINV_AMORT_FRAC", "INT", "", ""}}));
    EXPECT_EQ(o.rc, 0) << o.msgs.all();
    EXPECT_TRUE(o.msgs.has("ERROR: DP_SET_DATAVAL: data type mismatch")) << o.msgs.all();
    ASSERT_EQ(o.reinv_frac.size(), 3u);
    EXPECT_TRUE(std::isnan(o.reinv_frac[0]));
    EXPECT_NEAR(o.init_frac[1], 0.3, 1e-9);
  }
  {
    TempDir dir;
    Msgs msgs;
    DATAPIPE *dpp = open_file(dir.write("in.dat", input), &msgs);
    ASSERT_NE(dpp, nullptr);
    const std::string out = dir.file("out.dat");
    EXPECT_EQ(dp_util_calc_amort_frac(dpp, out.c_str(), dir.file("nosuch.fmt").c_str()), 1);
    EXPECT_TRUE(msgs.has("ERROR: DP_UTIL_CALC_AMORT_FRAC: failed to open output file (" + out + ")")) << msgs.all();
    dp_close_datapipe(&dpp);
  }
}

TEST(DpAmort, ReadErrorEndsTheRunWithoutTheCallersTrap) {
  // Computed fields that use each other fail at the first read. No trap of
  // the caller is open: the failure must still come back as a result.
  TempDir dir;
  const std::string input = amort_format({{"PER", "INT", "", ""},
                                          {"REINV_BAL", "FLOAT", "", "FLDVAL(\"PRINC_PMT\")"},
                                          {"PRINC_PMT", "FLOAT", "", "FLDVAL(\"REINV_BAL\")"}},
                                         env_lines(100, 1)) +
                            "1||\n2||\n";
  const Out o = run_amort(dir, input);
  EXPECT_EQ(o.rc, 1);
  EXPECT_FALSE(o.msgs.v.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.dat")));
}

}  // namespace
