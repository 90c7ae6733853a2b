// The version-information record file: statuses, the records of the version
// in use and the latest, additional information and the text-file fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_fixture.h"
#include "sys/datecalc.h"

using dbtest::TempDb;

namespace {

long months_from_today(int months) {
  return addmo_yyyymmdd(today_yyyymmdd(0), months);
}

struct Ver {
  std::string type, name;
  long release, support_end;
  int patch;
  std::string notes;
};

std::string ocmover(const std::vector<Ver> &vers, long updated, const std::string &addl = "NOTES;LEVEL;NOSUCH") {
  std::string s = "=ENV UPDATED_DATE " + std::to_string(updated) + "\n";
  if (!addl.empty())
    s += "=ENV ADDL_INFO_FIELDS \"" + addl + "\"\n";
  std::vector<std::string> rows;
  for (const auto &v : vers)
    rows.push_back(v.type + "|" + v.name + "|" + std::to_string(v.release) + "|" + std::to_string(v.support_end) + "|" +
                   std::to_string(v.patch) + "|" + v.notes + "|" + std::to_string(v.name.size()));
  return dbtest::table({"VERSION_TYPE", "VERSION_NAME", "RELEASE_DATE:YYYYMMDD", "SUPPORT_END_DATE:YYYYMMDD",
                        "IS_PATCH:INT", "NOTES", "LEVEL:INT"},
                       rows, s);
}

std::vector<Ver> three_versions() {
  return {{"SUBS", "3.5g", months_from_today(-1), months_from_today(24), 0, "newest"},
          {"SUBS", "3.5f", months_from_today(-12), months_from_today(6), 0, "ours"},
          {"SUBS", "3.5e", months_from_today(-30), months_from_today(-1), 0, "old"},
          {"OTHER", "9.9", months_from_today(-1), months_from_today(24), 0, "other product"}};
}

}  // namespace

TEST(VersionRecords, SplitVersionTexts) {
  struct Case {
    const char *text, *type, *name;
  } cases[] = {{"SUBS:3.5g", "SUBS", "3.5g"},
               {"3.5g", "SUBS", "3.5g"},
               {nullptr, "", ""},
               {"X:Y:Z", "X", "Y:Z"},
               {":3.5f", "", "3.5f"}};
  for (const auto &c : cases) {
    char type[256] = "junk", name[256] = "junk";
    cm_pars_version_string(c.text, type, name);
    EXPECT_STREQ(type, c.type);
    EXPECT_STREQ(name, c.name);
  }
  std::string longtext(400, 'v');
  char type[256], name[256];
  cm_pars_version_string(longtext.c_str(), type, name);
  EXPECT_EQ(strlen(name), 255u);
}

TEST(VersionRecords, StatusOfEachCase) {
  struct Case {
    const char *what;
    std::vector<Ver> vers;
    long updated;
    int status;
    const char *errmsg;  // NULL: none
  } cases[] = {
      {"later version exists", three_versions(), months_from_today(0), 1, nullptr},
      {"latest",
       {{"SUBS", "3.5f", months_from_today(-1), months_from_today(6), 0, ""},
        {"SUBS", "3.5e", months_from_today(-12), months_from_today(2), 0, ""}},
       months_from_today(0),
       0,
       nullptr},
      {"no longer supported",
       {{"SUBS", "3.5g", months_from_today(-1), months_from_today(24), 0, ""},
        {"SUBS", "3.5f", months_from_today(-24), months_from_today(-1), 0, ""}},
       months_from_today(0),
       2,
       nullptr},
      {"stale", three_versions(), months_from_today(-13), 3,
       "WARNING: The ocmover.inf file in provided CDU directory is stale!"},
      {"all unsupported",
       {{"SUBS", "3.5f", months_from_today(-24), months_from_today(-1), 0, ""}},
       months_from_today(0),
       3,
       "WARNING: The ocmover.inf file in provided CDU directory is stale, all version not supported!"},
      {"not listed",
       {{"SUBS", "3.5g", months_from_today(-1), months_from_today(24), 0, ""}},
       months_from_today(0),
       3,
       "WARNING: CMO version not found in ocmover.inf file in provided CDU directory!"},
      {"other product only",
       {{"OTHER", "3.5f", months_from_today(-1), months_from_today(24), 0, ""}},
       months_from_today(0),
       3,
       "WARNING: The ocmover.inf file in provided CDU directory contains no version information for product SUBS!"},
      {"future release is not the latest",
       {{"SUBS", "3.6a", months_from_today(2), months_from_today(30), 0, ""},
        {"SUBS", "3.5f", months_from_today(-1), months_from_today(6), 0, ""}},
       months_from_today(0),
       0,
       nullptr},
  };
  for (const auto &c : cases) {
    TempDb db;
    db.write("ocmover.inf", ocmover(c.vers, c.updated));
    OCMO_VERSION_INFO vi{};
    vi.ocmo_version_cdu_path = db.path();
    char *name = ocmo_version_info_chk("3.5f", &vi);
    EXPECT_EQ(vi.ocmo_version_status, c.status) << c.what;
    EXPECT_STREQ(vi.ocmo_version_errmsg, c.errmsg) << c.what;
    if (vi.ocmo_version_currentp) {
      EXPECT_STREQ(name, "3.5f") << c.what;
      EXPECT_EQ(name, vi.ocmo_version_currentp->ocmover_name) << c.what;
    }
    int mode = -1;
    char summary[OCMO_VERSION_SUMMARY_LEN];
    EXPECT_STREQ(ocmo_version_validate("3.5f", db.path(), &mode, summary), "3.5f");
    if (!c.errmsg) {
      EXPECT_EQ(mode, c.status) << c.what;
    }
    OCMO_VERSION_INFO *vip = (OCMO_VERSION_INFO *)orvelsys_sizemalloc_exact(sizeof vi, nullptr, nullptr);
    *vip = vi;
    cm_free_version_info(&vip);
    EXPECT_EQ(vip, nullptr);
  }
}

TEST(VersionRecords, RecordsSummaryAndAdditionalInformation) {
  TempDb db;
  db.write("ocmover.inf", ocmover(three_versions(), months_from_today(0)));
  auto *vi = (OCMO_VERSION_INFO *)orvelsys_sizemalloc_exact(sizeof(OCMO_VERSION_INFO), nullptr, nullptr);
  vi->ocmo_version_cdu_path = db.path();
  ocmo_version_info_chk("3.5f", vi);
  ASSERT_NE(vi->ocmo_version_latestp, nullptr);
  ASSERT_NE(vi->ocmo_version_currentp, nullptr);
  EXPECT_STREQ(vi->ocmo_version_latestp->ocmover_name, "3.5g");
  EXPECT_EQ(vi->ocmo_version_latestp->ocmover_release_date, months_from_today(-1));
  const OCMOVER *cur = vi->ocmo_version_currentp;
  EXPECT_EQ(cur->ocmover_support_end_date, months_from_today(6));
  ASSERT_EQ(cur->ocmover_n_addl_info_fields, 2);  // NOSUCH is no field
  EXPECT_STREQ(cur->ocmover_v_addl_info_fields[0], "NOTES");
  EXPECT_EQ(cur->ocmover_v_addl_info_datavals[0]->data_type, 2);
  EXPECT_STREQ(cur->ocmover_v_addl_info_datavals[0]->data_val.dataval_str, "ours");
  EXPECT_STREQ(cur->ocmover_v_addl_info_fields[1], "LEVEL");
  EXPECT_EQ(cur->ocmover_v_addl_info_datavals[1]->data_type, 3);
  EXPECT_EQ(cur->ocmover_v_addl_info_datavals[1]->data_val.dataval_int, 4);
  EXPECT_STREQ(vi->ocmo_version_latestp->ocmover_v_addl_info_datavals[0]->data_val.dataval_str, "newest");
  // A second query replaces the records of the first.
  vi->ocmo_version_current_name = (char *)"SUBS:3.5e";
  EXPECT_STREQ(ocmo_version_info_chk("3.5f", vi), "3.5e");
  EXPECT_EQ(vi->ocmo_version_status, 2);
  cm_free_version_info(&vi);

  int mode = -1;
  char summary[OCMO_VERSION_SUMMARY_LEN];
  ocmo_version_validate("3.5f", db.path(), &mode, summary);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(std::string(summary),
            "3.5g    - latest " + std::to_string(months_from_today(-1)) + "|3.5f    - latest supported");
}

TEST(VersionRecords, PatchesIgnoredStillInUse) {
  std::vector<Ver> vers = {{"SUBS", "3.5f_p1", months_from_today(-1), months_from_today(30), 1, ""},
                           {"SUBS", "3.5g", months_from_today(-2), months_from_today(24), 0, ""},
                           {"SUBS", "3.5e", months_from_today(-12), months_from_today(12), 0, ""}};
  TempDb db;
  db.write("ocmover.inf", ocmover(vers, months_from_today(0)));
  for (int ignore : {1, 0}) {
    OCMO_VERSION_INFO vi{};
    vi.ocmo_version_cdu_path = db.path();
    vi.ocmo_version_ignore_patches = ignore;
    vi.ocmo_version_current_name = (char *)"SUBS:3.5f_p1";
    ocmo_version_info_chk("3.5f", &vi);
    ASSERT_NE(vi.ocmo_version_latestp, nullptr);
    EXPECT_STREQ(vi.ocmo_version_latestp->ocmover_name, ignore ? "3.5g" : "3.5f_p1");
    ASSERT_NE(vi.ocmo_version_currentp, nullptr) << ignore;
    // Nearer the head of the file than the latest: the status by position.
    EXPECT_EQ(vi.ocmo_version_status, 0);
    auto *vip = (OCMO_VERSION_INFO *)orvelsys_sizemalloc_exact(sizeof vi, nullptr, nullptr);
    *vip = vi;
    cm_free_version_info(&vip);
  }
}

TEST(VersionRecords, TextFileFallbackAndMissingFiles) {
  TempDb db;
  std::string summary(OCMO_VERSION_SUMMARY_LEN, 'x');
  int mode = -1;
  ocmo_version_validate("3.5f", db.path(), &mode, summary.data());
  EXPECT_EQ(mode, 3);
  EXPECT_STREQ(summary.c_str(), "WARNING: The ocmolib.inf file in provided CDU directory not found!!!\n");
  db.write("ocmolib.inf", "ORVEL\n3.5g - release " + std::to_string(months_from_today(-1)) + "\n3.5e\n");
  ocmo_version_validate("3.5f", db.path(), &mode, summary.data());
  EXPECT_EQ(mode, 1);
  mode = -1;
  ocmo_version_validate("3.5f", nullptr, &mode, nullptr);
  EXPECT_EQ(mode, 3);

  OCMODBMISC misc{};
  misc.ocmodbmisc_dirpath_or_fn = db.path();
  OCMO_VERSION_INFO vi{};
  vi.ocmo_version_dbmiscp = &misc;
  ocmo_version_info_chk("3.5f", &vi);
  EXPECT_EQ(vi.ocmo_version_status, 3);
  EXPECT_STREQ(misc.ocmodbmisc_errmsg, "WARNING: unable to read ocmover.inf file in provided CDU directory!!!");
  orvelsys_free(misc.ocmodbmisc_errmsg, 0, nullptr, nullptr);
  orvelsys_free(vi.ocmo_version_errmsg, 0, nullptr, nullptr);
  EXPECT_EQ(ocmo_version_info_chk("3.5f", nullptr), std::string("3.5f"));
}

namespace {
// Sends every file of the database to another directory.
struct Redirect {
  std::string dir;
  std::string last;
};
char *redirect(void *userp, char *fn, char *, void *) {
  auto *r = static_cast<Redirect *>(userp);
  std::string s = fn;
  r->last = r->dir + s.substr(s.find_last_of('/'));
  return r->last.data();
}
}  // namespace

TEST(VersionRecords, AlternateFileCallbackOpensTheFile) {
  TempDb elsewhere;
  elsewhere.write("ocmover.inf", ocmover(three_versions(), months_from_today(0)));
  Redirect r{elsewhere.dir, ""};
  OCMODBMISC misc{};
  misc.ocmodbmisc_dirpath_or_fn = (char *)"/nonexistent_dir";
  misc.ocmodbmisc_altfile_fcn = redirect;
  misc.ocmodbmisc_altfile_userp = &r;
  OCMO_VERSION_INFO vi{};
  vi.ocmo_version_dbmiscp = &misc;
  ocmo_version_info_chk("3.5f", &vi);
  EXPECT_EQ(vi.ocmo_version_status, 1);
  EXPECT_EQ(misc.ocmodbmisc_errmsg, nullptr);
  auto *vip = (OCMO_VERSION_INFO *)orvelsys_sizemalloc_exact(sizeof vi, nullptr, nullptr);
  *vip = vi;
  cm_free_version_info(&vip);
}
