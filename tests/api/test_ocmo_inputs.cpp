// Bad input through the public calls: a deal-file error while standard input
// is a pipe nobody writes to, collateral rates without a meaning, speeds and
// prices that are no numbers, and INCLUDE links that leave the deal's
// directories.
#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "api/ocmo.h"
#include "deal_files.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

constexpr int PSA = 13;
constexpr int NEW_DEAL = 0;
constexpr long DATED = 20240101;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// PT100's deal file with one text replaced.
std::string pt100_with(const std::string &from, const std::string &to) {
  std::string text = readtest::read_file(std::string(OCMO_TEST_DATA) + "/deals/pt100.cdi");
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

const char *const PT100_COLLAT = "M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360 STD_DELAY 30";

// A load of a deal of a directory; what it left in the options record.
struct Load : DealHandles {
  Load(const DealFiles &files, const char *name, int hide_errmsgs = 1) {
    misc = ocmo_setup_ocmomiscp(nullptr, 1);
    misc->ocmomisc_hide_errmsgs = hide_errmsgs;
    std::string dirs = files.dirs(), n = name;
    ocmop = ocmo_deal(misc, dirs.data(), n.data(), NEW_DEAL, DATED, 0, 0, nullptr, nullptr);
  }
  std::string msg1() const { return misc->ocmomisc_pars_errmsg1 ? misc->ocmomisc_pars_errmsg1 : ""; }
};

// Standard input a pipe whose writing end stays open: a read waits forever.
struct OpenPipeAsStdin {
  int fds[2] = {-1, -1};
  int saved = -1;
  OpenPipeAsStdin() {
    EXPECT_EQ(pipe(fds), 0);
    saved = dup(0);
    EXPECT_EQ(dup2(fds[0], 0), 0);
    clearerr(stdin);
  }
  ~OpenPipeAsStdin() {
    dup2(saved, 0);
    close(saved);
    close(fds[0]);
    close(fds[1]);
    clearerr(stdin);
  }
  // Ends a wait on the pipe, so that a test that found one can finish.
  void answer() const { EXPECT_EQ(write(fds[1], "\n", 1), 1); }
};

TEST(BadInput, ADealFileErrorReturnsAtOnceWhileStandardInputIsAnOpenPipe) {
  DealFiles files;
  readtest::write_file(files.dir.file("badpay.cdi"), pt100_with("SEQUENTIAL(\"A\")", "SEQUENTIAL(\"Z\")"));
  OpenPipeAsStdin in;
  testing::internal::CaptureStdout();
  // The default options: the report is printed.
  auto load = std::async(std::launch::async, [&] {
    Load l(files, "BADPAY", 0);
    return std::make_pair(l.ocmop != nullptr, l.msg1());
  });
  const bool returned = load.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!returned)
    in.answer();
  const auto [loaded, msg] = load.get();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(returned) << "the load waited for standard input";
  EXPECT_FALSE(loaded);
  EXPECT_THAT(msg, StartsWith("Bad tranche name in pay rule argument Z"));
  EXPECT_THAT(out, HasSubstr("*** CMO DESCRIPTION ERROR:"));
  EXPECT_THAT(out, Not(HasSubstr("Push <Return>")));
}

TEST(BadInput, CollateralRatesWithoutAMeaningAreRefused) {
  struct Case {
    const char *line;
    const char *msg;  // "" loads
  } cases[] = {
      {"M P1 MTG 00 -7.5 1 400000000 0.625 0 357:3 357 360 STD_DELAY 30", "Pool P1 has a negative coupon (-7.500000)"},
      {"M P1 MTG 00 WAC -0.5 1 400000000 0 0 357:3 357 360 STD_DELAY 30", "Pool P1 has a negative coupon (-0.500000)"},
      {"M P1 MTG 00 7.5 1 400000000 -0.25 0 357:3 357 360 STD_DELAY 30",
       "Pool P1 has a negative servicing fee (-0.250000)"},
      {"M P1 MTG 00 WAC 8.125 1 400000000 9 0 357:3 357 360 STD_DELAY 30",
       "Pool P1's servicing fee (9.000000) exceeds its gross coupon (8.125000)"},
      // Zero rates, and a fee that takes the whole gross coupon, mean something.
      {"M P1 MTG 00 0 1 400000000 0 0 357:3 357 360 STD_DELAY 30", ""},
      {"M P1 MTG 00 WAC 0.625 1 400000000 0.625 0 357:3 357 360 STD_DELAY 30", ""},
      {"M P1 MTG 00 7.5 1 400000000 9 0 357:3 357 360 STD_DELAY 30", ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.line);
    DealFiles files;
    readtest::write_file(files.dir.file("rates.cdi"), pt100_with(PT100_COLLAT, k.line));
    Load l(files, "RATES");
    if (*k.msg) {
      EXPECT_EQ(l.ocmop, nullptr);
      EXPECT_THAT(l.msg1(), HasSubstr(k.msg));
    } else {
      EXPECT_NE(l.ocmop, nullptr) << l.msg1();
    }
  }
}

// PT100 loaded as a new deal, its tranche A found.
struct Pt100 {
  DealFiles files;
  Load l{files, "PT100"};
  int a = -1;
  Pt100() {
    if (!l.ocmop) {
      ADD_FAILURE() << l.msg1();
      return;
    }
    l.ocmop->ocmo_return_if_error = 1;
    for (int i = 0; i <= l.ocmop->ocmo_n_tranches; i++)
      if (l.ocmop->ocmo_tranche_names[i] && std::string(l.ocmop->ocmo_tranche_names[i]) == "A")
        a = i;
  }
  std::string msg() const {
    ERRINFO *e = ocmo_errinfo(l.ocmop);
    return e && e->errinfo_errmsg ? e->errinfo_errmsg : "";
  }
  void run(int n_speeds, double *speeds) {
    ocmo_cashflows(l.ocmop, DATED, PSA, n_speeds, speeds, nullptr, nullptr, OCMOCFS_MEMSTORE, nullptr);
  }
};

TEST(BadInput, SpeedsThatAreNoNumbersAreRefused) {
  double nan_first[] = {0, NaN}, inf_second[] = {0, 100, Inf}, minus_inf[] = {0, -Inf, 100};
  struct Case {
    int n;
    double *speeds;
    const char *msg;
  } cases[] = {
      {-1, nan_first, "OCMO_CASHFLOWS: n_speeds (-1) must not be negative"},
      {1, nullptr, "OCMO_CASHFLOWS: speed_vect is NULL with n_speeds = 1"},
      {1, nan_first, "OCMO_CASHFLOWS: speed_vect[1] (nan) is not a finite number"},
      {2, inf_second, "OCMO_CASHFLOWS: speed_vect[2] (inf) is not a finite number"},
      {2, minus_inf, "OCMO_CASHFLOWS: speed_vect[1] (-inf) is not a finite number"},
  };
  Pt100 d;
  ASSERT_NE(d.l.ocmop, nullptr);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.msg);
    d.run(k.n, k.speeds);
    EXPECT_EQ(d.msg(), k.msg);
    EXPECT_EQ(d.l.ocmop->ocmo_step, 1) << "the step before the call";
  }
  // Only the speeds the run reads are checked.
  double read_one[] = {NaN, 100, NaN};
  d.run(1, read_one);
  EXPECT_EQ(d.l.ocmop->ocmo_step, 4) << d.msg();
}

TEST(BadInput, PricesAndYieldsThatAreNoNumbersAreRefused) {
  Pt100 d;
  ASSERT_NE(d.l.ocmop, nullptr);
  double speeds[] = {0, 100};
  d.run(1, speeds);
  ASSERT_EQ(d.l.ocmop->ocmo_step, 4) << d.msg();
  struct Case {
    int mode;
    double value;
    const char *msg;
  } cases[] = {
      {5, NaN, "OCMO_STATS: py_val (nan) is not a finite number"},
      {5, -Inf, "OCMO_STATS: py_val (-inf) is not a finite number"},
      {3, Inf, "OCMO_STATS: py_val (inf) is not a finite number"},
      {1, NaN, "OCMO_STATS: py_val (nan) is not a finite number"},
      {7, NaN, "OCMO_STATS: py_val (nan) is not a finite number"},
      {13, Inf, "OCMO_STATS: py_val (inf) is not a finite number"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.mode);
    EXPECT_EQ(ocmo_stats(d.l.ocmop, d.a, 0, k.mode, k.value), 1);
    EXPECT_THAT(d.msg(), StartsWith(k.msg));
  }
  // A mode that reads no value takes any; a yield prices.
  EXPECT_EQ(ocmo_stats(d.l.ocmop, d.a, 0, 0, NaN), 0) << d.msg();
  ASSERT_EQ(ocmo_stats(d.l.ocmop, d.a, 0, 5, 7.618169), 0) << d.msg();
  EXPECT_NEAR(d.l.ocmop->ocmot_price100, 100.0, 0.001);
}

// The deal's directory with an INCLUDE in place of the deal-size record, and
// a directory beside it that deal texts must not reach.
struct IncludeDeal {
  DealFiles files;
  readtest::TempDir outside;
  IncludeDeal(const std::string &include) {
    readtest::write_file(files.dir.file("inc.cdi"), pt100_with("! DEAL SIZE 400000000\n", include + "\n"));
    readtest::write_file(outside.file("secret.inc"), "TOP SECRET RECORD\n");
    readtest::write_file(files.dir.file("size.inc"), "! DEAL SIZE 400000000\n");
    EXPECT_EQ(mkdir(files.dir.file("sub").c_str(), 0700), 0);
    readtest::write_file(files.dir.file("sub/size.inc"), "! DEAL SIZE 400000000\n");
    EXPECT_EQ(symlink(outside.file("secret.inc").c_str(), files.dir.file("out.inc").c_str()), 0);
    EXPECT_EQ(symlink(outside.path.c_str(), files.dir.file("outdir").c_str()), 0);
    EXPECT_EQ(symlink(files.dir.file("sub/size.inc").c_str(), files.dir.file("in.inc").c_str()), 0);
    EXPECT_EQ(symlink("../size.inc", files.dir.file("sub/up.inc").c_str()), 0);
  }
};

TEST(BadInput, IncludeLinksThatLeaveTheDealDirectoriesAreRefusedUnread) {
  struct Case {
    const char *include;
    const char *msg;  // "" loads
  } cases[] = {
      {"INCLUDE \"out.inc\"", "lies outside the deal-file directories"},
      {"INCLUDE MAYBE_FILE \"out.inc\"", "lies outside the deal-file directories"},
      {"INCLUDE \"CDIPATH[outdir]:secret.inc\"", "lies outside the deal-file directories"},
      // Links that stay inside, and a plain file, are read.
      {"INCLUDE \"in.inc\"", ""},
      {"INCLUDE \"CDIPATH[sub]:up.inc\"", ""},
      {"INCLUDE \"size.inc\"", ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.include);
    IncludeDeal deal(k.include);
    // The default options: a report would show a record of the file.
    testing::internal::CaptureStdout();
    Load l(deal.files, "INC", 0);
    const std::string out = testing::internal::GetCapturedStdout();
    if (*k.msg) {
      EXPECT_EQ(l.ocmop, nullptr);
      EXPECT_THAT(l.msg1(), HasSubstr(k.msg));
      EXPECT_THAT(l.msg1(), Not(HasSubstr(deal.outside.path)));
      EXPECT_THAT(out, Not(HasSubstr("SECRET RECORD")));
    } else {
      EXPECT_NE(l.ocmop, nullptr) << l.msg1();
    }
  }
}

}  // namespace
