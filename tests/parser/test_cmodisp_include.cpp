// INCLUDE records: files found in the deal and update directories and their
// bracketed subdirectories, names that would leave them refused, missing
// optional files, nesting, the standard text, and control lines.
#include <gmock/gmock.h>

#include <string>
#include <sys/stat.h>

#include "load_fixture.h"

using namespace loadtest;
using ::testing::AnyOf;
using ::testing::StartsWith;

namespace {

int dispatch(LoadDeal &d, const std::string &text, int parsing_what = 0) {
  d.input(text, parsing_what == 1 ? 2 : 1);
  return d.trap([&] { cm_pars_cdiu_events(d.c, parsing_what, 1); });
}

TEST(IncludeFiles, BareNamesComeFromTheDealDirectory) {
  for (int what : {0, 1}) {
    LoadDeal d;
    d.write("size.inc", "! DEAL SIZE 12\n! RECORD DATE 4\n");
    ASSERT_EQ(dispatch(d, "INCLUDE \"size.inc\"\n! UPSIZE 1 2\n", what), 0) << d.msg();
    EXPECT_EQ(d.c->cmo_recdate_delay, 4);
    EXPECT_EQ(d.c->cmo_add_to_max_cf_vectsize, 2);  // the record after the INCLUDE
    EXPECT_EQ(d.c->cmo_pfilep == nullptr || d.c->cmo_pfilep[0].pf_in_use == 0, true);
  }
}

TEST(IncludeFiles, BracketedSubdirectoriesAreLowerCased) {
  LoadDeal d;
  mkdir(d.dir.file("sub").c_str(), 0700);
  mkdir(d.dir.file("sub/dir").c_str(), 0700);
  d.write("sub/dir/x.inc", "! RECORD DATE 9\n");
  ASSERT_EQ(dispatch(d, "INCLUDE \"CDUPATH[Sub][Dir]:x.inc\"\n"), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_recdate_delay, 9);
}

TEST(IncludeFiles, NestedFilesAndOptionalOnes) {
  LoadDeal d;
  d.write("a.inc", "INCLUDE \"b.inc\"\n! RECORD DATE 1\n");
  d.write("b.inc", "! UPSIZE 1 5\n");
  ASSERT_EQ(dispatch(d, "INCLUDE MAYBE_FILE \"none.inc\"\nINCLUDE FILE \"a.inc\"\n! DEAL SIZE 6\n"), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_add_to_max_cf_vectsize, 5);
  EXPECT_EQ(d.c->cmo_recdate_delay, 1);
  EXPECT_EQ(d.c->cmo_deal_origsize, 6.0);
}

TEST(IncludeFiles, BadAndMissingNames) {
  struct Case {
    const char *name;
    const char *msg;
  } cases[] = {
      {"none.inc", "Can't open include file"},
      {"../x.inc", "Can't open include file"},
      {"/etc/passwd", "Can't open include file"},
      {"sub/x.inc", "Can't open include file"},
      {"a\\\\b", "Can't open include file"},
      {"C:x.inc", "Can't open include file"},
      {"CDIPATH[..]:x.inc", "Can't open include file"},
      {"CDUPATH[Sub:x.inc", "closing ']' expected in CDUPATH[Sub:x.inc"},
      {"CDUPATH[]:x.inc", "empty subdir not allowed in CDUPATH[]:x.inc"},
      {"CDUPATH[Sub]x/:x.inc", "path closing ':' expected in"},
      {"CDUPATH[Sub][Dir]:x/y.inc", "unexpected info after closing ':' in"},
  };
  for (const Case &k : cases) {
    LoadDeal d;
    EXPECT_NE(dispatch(d, std::string("INCLUDE \"") + k.name + "\"\n"), 0) << k.name;
    EXPECT_THAT(d.msg(), StartsWith(k.msg)) << k.name;
  }
}

TEST(IncludeFiles, TooDeepNestingRunsOutOfSlots) {
  LoadDeal d;
  d.write("self.inc", "INCLUDE \"self.inc\"\n");
  EXPECT_NE(dispatch(d, "INCLUDE \"self.inc\"\n"), 0);
  // Each level holds a slot for the including text and one for its file.
  EXPECT_THAT(d.msg(), AnyOf(StartsWith("OPEN_FILE_LIMIT_EXCEEDED, too many include files"),
                             StartsWith("CMO_MAX_PFILE_NUMBER exceeded")));
}

TEST(IncludeFiles, StandardTextIsReadBeforeTheNextRecord) {
  LoadDeal d;
  EXPECT_NE(dispatch(d, "INCLUDE STANDARD HYPERAM\n! DEAL SIZE 1\n"), 0);
  // Its first statement is a DEFINE of a #variable, whose parser comes later.
  EXPECT_THAT(d.msg(), StartsWith("not yet supported: DEFINE SYMVAR"));
  EXPECT_EQ(d.c->cmo_include_standard_flags[0], 1);
}

TEST(ControlLines, OnlyTheDealFilesFirstCounts) {
  LoadDeal d;
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = 1;
  EXPECT_NE(dispatch(d, "!\n!\n!\n!\n!\n! CTRLNO 5\n"), 0);
  EXPECT_THAT(d.msg(), StartsWith("CTRLNO record must be the first 5 record of a file"));
  EXPECT_EQ(d.c->cmo_xinfo.xi_cdi_ctrlno, 0u);
}

}  // namespace
