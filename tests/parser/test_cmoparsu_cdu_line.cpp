// The first line and the AS OF line of an update file: the deal's name,
// version, partial groups and portfolio flag; the update's dates and their
// checks against the directory month and the deal clock.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "lex_fixture.h"
#include "load_fixture.h"
#include "parser/cmocdu.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

struct FirstLine {
  loadtest::LoadDeal d;
  short *groups = nullptr;
  short n = 0;
  explicit FirstLine(const char *deal = "DEAL1") : d(0, deal) {
    cm_setup_group(d.c, 0);  // the deal's root group
  }
  ~FirstLine() {
    if (groups)
      orvelsys_extend_vect_loc((void **)&groups, n, -1, sizeof *groups, 4, &d.c->cmo_orvelsys, nullptr);
  }
  // Parses line as an update's first line; gives the stopping message or "".
  std::string parse(const std::string &line, int level = 0) {
    d.input(line + "\n");
    d.c->cmo_parsing_what = 2;  // an update body is being read
    d.c->cmo_cmoerrp->cmoerr_error_checking_level = level;
    return d.trap([&] { cmo_pars_cdu_1st_line(d.c, &groups, &n); }) ? d.msg() : "";
  }
  std::vector<int> list() const { return std::vector<int>(groups, groups + n); }
};

TEST(UpdateFirstLine, TheDealsNameInEitherFormPasses) {
  for (const char *line : {"! DEAL1.CDU", "! DEAL1.CDA", "!DEAL1.CDU VERSION 9"}) {
    FirstLine f;
    EXPECT_EQ(f.parse(line, 1), "") << line;
  }
  FirstLine other;
  EXPECT_THAT(other.parse("! DEAL2.CDU", 1), HasSubstr("DEAL1.CDU expected at first line of CDU"));
  FirstLine unchecked;
  EXPECT_EQ(unchecked.parse("! DEAL2.CDU", 0), "") << "the check belongs to checking level 1";
  FirstLine bang;
  EXPECT_NE(bang.parse("DEAL1.CDU", 0), "") << "a first line begins with !";
}

TEST(UpdateFirstLine, VersionPartialAndPortfolioAreLookedForInThatOrder) {
  FirstLine all;
  ASSERT_EQ(all.parse("! DEAL1.CDU VERSION 9 PARTIAL FOR 1 2 GROUPS PORTFOLIO"), "");
  EXPECT_EQ(all.d.c->cmo_cdu_version, 9);
  EXPECT_THAT(all.list(), ElementsAre(1, 2));
  EXPECT_EQ(all.d.c->cmo_port_at_cdu_line1, 1);

  FirstLine late;
  ASSERT_EQ(late.parse("! DEAL1.CDU PORTFOLIO VERSION 9"), "");
  EXPECT_EQ(late.d.c->cmo_port_at_cdu_line1, 1);
  EXPECT_EQ(late.d.c->cmo_cdu_version, 0) << "VERSION comes before PORTFOLIO only";
  EXPECT_EQ(late.n, 0);
}

TEST(UpdateFirstLine, PartialGroupLists) {
  FirstLine dup;
  ASSERT_EQ(dup.parse("! DEAL1.CDU PARTIAL FOR 1 2 2 3 GROUPS"), "");
  EXPECT_THAT(dup.list(), ElementsAre(1, 2, 3));

  FirstLine top;
  ASSERT_EQ(top.parse("! DEAL1.CDU PARTIAL FOR 1024 GROUPS"), "");
  EXPECT_THAT(top.list(), ElementsAre(1024));

  struct Case {
    const char *line, *message;
  } fatal[] = {
      {"! DEAL1.CDU PARTIAL FOR 1025 GROUPS", "# of groups for PARTIAL CDU exceeds allowed max OCMO_MAX_CDI_GROUPS (1024)"},
      {"! DEAL1.CDU PARTIAL FOR 1 2", "List of groups for PARTIAL CDU should be closed by GROUPS keyword in: "},
      {"! DEAL1.CDU PARTIAL FOR GROUPS", "List of groups for PARTIAL CDU should have at least one group: "},
  };
  for (const Case &k : fatal) {
    FirstLine f;
    EXPECT_THAT(f.parse(k.line), HasSubstr(k.message)) << k.line;
  }
  FirstLine no_for;
  EXPECT_NE(no_for.parse("! DEAL1.CDU PARTIAL 1 GROUPS"), "") << "FOR is required";
}

TEST(UpdateFirstLine, GroupsTheCallerPassedCountAndAreNotRepeated) {
  FirstLine f;
  ASSERT_EQ(f.parse("! DEAL1.CDU PARTIAL FOR 4 GROUPS"), "");
  ASSERT_EQ(f.parse("! DEAL1.CDU PARTIAL FOR GROUPS"), "") << "the caller's groups make the list non-empty";
  ASSERT_EQ(f.parse("! DEAL1.CDU PARTIAL FOR 4 5 GROUPS"), "");
  EXPECT_THAT(f.list(), ElementsAre(4, 5));
}

// A deal paying on the 25th whose update months are determined on the
// given day; day 28 falls in the month before the update month.
struct AsOf : lextest::Lex {
  explicit AsOf(int determ_dd = 28) {
    c->cmo_curper_anchor_date = 20240125;
    c->cmo_deal_first_paydate = 20240125;
    c->cmo_deal_paydd = 25;
    c->cmo_deal_clock_info.dci_payrulemos = 1;
    c->cmo_deal_clock_info.dci_bond_firstpay_period = 1;
    c->cmo_deal_clock_info.dci_pay_dd = 25;
    c->cmo_deal_clock_info.dci_cdu_deal_offset = 0;
    c->cmo_deal_clock_info.dci_cdu_coll_offset = 0;
    c->cmo_xinfo.xi_collat_determ_dd = determ_dd;
    c->cmo_current_cdu_date = 20240401;  // the deal is DEAL1
  }
  std::string apply(const std::string &line, int latest = 1, int level = 0) {
    set(line);
    checking_level(level);
    return stops([&] { cm_pars_cdu_asof_line(c, latest); });
  }
};

TEST(UpdateAsOfLine, DatesOnly) {
  struct Case {
    const char *line;
    long date, asof, determ;
  } cases[] = {
      {"AS OF 20240401", 20240401, 0, 0},
      {"AS OF 20240401 (20240325)", 20240401, 20240325, 0},
      {"AS OF 4/1/2024 (20240325) DETERMINATION 20240320", 20240401, 20240325, 20240320},
      {"AS OF 20240401 DETERMINATION 20240320", 20240401, 0, 20240320},
  };
  for (const Case &k : cases) {
    AsOf a;
    a.set(k.line);
    long d = -1, as = -1, t = -1;
    ASSERT_EQ(a.stops([&] { cm_pars_cdu_asof_line_info(a.c, &d, &as, &t); }), "") << k.line;
    EXPECT_EQ(d, k.date) << k.line;
    EXPECT_EQ(as, k.asof) << k.line;
    EXPECT_EQ(t, k.determ) << k.line;
  }
  AsOf late;
  late.set("AS OF 20240301 (20240229) DETERMINATION 20240315");
  late.checking_level(1);
  long d, as, t;
  EXPECT_THAT(late.stops([&] { cm_pars_cdu_asof_line_info(late.c, &d, &as, &t); }),
              HasSubstr("collat asof date (20240229) is inconsistent with Determination date (20240315)"));
  AsOf unclosed;
  unclosed.set("AS OF 20240401 (20240325");
  EXPECT_NE(unclosed.stops([&] { cm_pars_cdu_asof_line_info(unclosed.c, &d, &as, &t); }), "");
}

TEST(UpdateAsOfLine, TheMonthMustBeTheDirectorysAndTheCopyIsReleased) {
  AsOf other;
  EXPECT_THAT(other.apply("AS OF 20240501", 0),
              HasSubstr("For deal DEAL1 line AS OF 20240501 CDU/CDA date conflicts with directory"));
  EXPECT_EQ(other.c->cmo_cdu_ident, nullptr);
  AsOf older;
  older.c->cmo_cdu_asofdate = 77;
  EXPECT_EQ(older.apply("AS OF 20240415 (20240301)", 0), "");
  EXPECT_EQ(older.c->cmo_cdu_ident, nullptr);
  EXPECT_EQ(older.c->cmo_cdu_asofdate, 77) << "an older update changes nothing";
}

TEST(UpdateAsOfLine, TheLatestUpdateSetsTheCollateralDate) {
  AsOf plain;
  ASSERT_EQ(plain.apply("AS OF 20240401", 1, 12), "");
  EXPECT_EQ(plain.c->cmo_cdu_asofdate, 20240328) << "the clock's determination date";

  AsOf same;
  ASSERT_EQ(same.apply("AS OF 20240401 (20240328)", 1, 1), "");
  EXPECT_EQ(same.c->cmo_cdu_asofdate, 20240328);
  EXPECT_EQ(same.c->cmo_xinfo.xi_collat_cutoff_date, 20240328);

  AsOf early;
  EXPECT_THAT(early.apply("AS OF 20240401 (20240327)", 1, 1),
              HasSubstr("collat asof date (20240327) is inconsistent with CDU date (20240401) - should be in CDU"));
  AsOf early_unchecked;
  ASSERT_EQ(early_unchecked.apply("AS OF 20240401 (20240327)", 1, 0), "");
  EXPECT_EQ(early_unchecked.c->cmo_cdu_asofdate, 20240327) << "the update's as-of date wins";

  AsOf determ;
  EXPECT_THAT(determ.apply("AS OF 20240401 DETERMINATION 20240320", 1, 12),
              HasSubstr("determination date in CDU (20240320) does not match CDI (20240328)"));
  AsOf determ_unchecked;
  ASSERT_EQ(determ_unchecked.apply("AS OF 20240401 DETERMINATION 20240320", 1, 11), "");
  EXPECT_EQ(determ_unchecked.c->cmo_cdu_asofdate, 20240320) << "the update's determination date wins";
}

}  // namespace
