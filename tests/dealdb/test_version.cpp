// Library version check, the text version file and the check's entry points.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "dealdb/cmodbinf.h"
#include "sys/datecalc.h"

namespace {

std::string temp_file(const std::string &name, const std::string &text) {
  // Temporary directories carry upper-case letters: keep the path as given.
  ocmo_use_case_sensitive_dir();
  char tmpl[] = "/tmp/ocmover_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string fn = dir + "/" + name;
  std::ofstream(fn) << text;
  return fn;
}

std::string release_date(int months_back) {
  return std::to_string(addmo_yyyymmdd(today_yyyymmdd(0), -months_back));
}

// Runs fn in a child process; gives its exit code and what it printed on stdout.
template <class F>
std::pair<int, std::string> in_child(F fn) {
  int fds[2];
  if (pipe(fds) != 0)
    return {-1, ""};
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    fn();
    fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, (size_t)n);
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(VersionCheck, InterfaceVersion) {
  EXPECT_STREQ(ocmo_version_chk("3.5f"), "3.5f");
  EXPECT_STREQ(cmoy_version(), "3.5f");
  auto [code, out] = in_child([] { ocmo_version_chk("3.5e"); });
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("Your version of ocmo.h (3.5e) doesn't match the version of the Orvel Tessaline library (3.5f)"),
            std::string::npos)
      << out;
}

TEST(VersionCheck, FatalHookEndsWithCodeOne) {
  auto [code, out] = in_child([] { cmodbinf_errdie("no memory"); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "ERROR: ocmo_errdie error: msg=no memory\n");
}

TEST(VersionFile, StatusModes) {
  struct Case {
    std::string text;
    int mode;
    std::string summary_start;
  } cases[] = {
      {"head\n3.5f   - rel " + release_date(1) + "\n3.5e\n", 0, ""},
      {"head\n3.5g   - rel " + release_date(9) + "\n3.5e\n", 1, ""},
      {"head\n3.5g   - rel " + release_date(3) + "\n3.5g\n", 2, ""},
      {"head\n3.5G   - rel " + release_date(3) + "\n3.5F\n", 1, ""},
      {"head\n3.5g   - rel " + release_date(3) + "\n", 2, ""},
      {"head\n3.5g   - rel " + release_date(10) + "\n3.5e\n", 3,
       "WARNING: The ocmolib.inf file in provided CDU directory is stale!\n"},
      {"head\n3.5g release\n3.5e\n", 3, "WARNING: The ocmolib.inf file in provided CDU directory is stale!\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string fn = temp_file("ocmolib.inf", c.text);
    int mode = -1;
    char summary[OCMO_VERSION_SUMMARY_LEN] = "";
    cm_pars_version_info_file(fn.c_str(), 1, 0, &mode, summary, nullptr);
    EXPECT_EQ(mode, c.mode);
    std::istringstream in(c.text);
    std::string l1, l2, l3;
    std::getline(in, l1);
    std::getline(in, l2);
    std::getline(in, l3);
    EXPECT_EQ(std::string(summary), c.summary_start + l2 + "|" + l3);
  }
  int mode = -1;
  char summary[OCMO_VERSION_SUMMARY_LEN] = "";
  cm_pars_version_info_file("/nonexistent/ocmolib.inf", 1, 0, &mode, summary, nullptr);
  EXPECT_EQ(mode, 3);
  EXPECT_STREQ(summary, "WARNING: The ocmolib.inf file in provided CDU directory not found!!!\n");
}

TEST(VersionFile, ReportComparison) {
  struct Case {
    std::string text;
    std::string report;
  } cases[] = {
      {"x\n3.5f - r 20260101\n3.5a\n", ""},
      {"x\n3.5g - r 20260101\n3.5a\n",
       "\n!\n! WARNING:  Latest version of ORVEL TESSALINE is not used: "
       "\n! You Should Use: Version == 3.5g ==  You Are Using: Version == 3.5f =="},
      {"x\n3.6a - r 20260101\n3.5h\n",
       "\n!\n! ERROR: You are using UNSUPPORTED (earlier than 3.5H) version of ORVEL TESSALINE: "
       "\n! You Should Use: Version == 3.6a ==  You Are Using: Version == 3.5f =="},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string fn = temp_file("ocmolib.inf", c.text);
    char *buf = nullptr;
    size_t len = 0;
    FILE *fw = open_memstream(&buf, &len);
    testing::internal::CaptureStdout();
    cm_pars_version_info_file(fn.c_str(), 0, 0, nullptr, nullptr, fw);
    const std::string console = testing::internal::GetCapturedStdout();
    fclose(fw);
    EXPECT_EQ(std::string(buf, len), c.report);
    // The "You Should Use" line reaches the console even when printing is off.
    EXPECT_EQ(console.find("You Should Use") != std::string::npos, !c.report.empty());
    free(buf);
  }
}

TEST(DataudPrint, RowLayouts) {
  setenv("TZ", "UTC", 1);
  tzset();
  const long t = 1709301900;  // 2024-03-01 14:05 UTC
  struct Case {
    const char *name;
    long qa_size, file_size, file_utc;
    int type;
    std::string row;
  } cases[] = {
      {"cmo_cdi/a.cdi", 1234, 0, 0, 4,
       "cmo_cdi/a.cdi                       |MISSING  | 03/01/24 14:05            Missing   "},
      {"cmo_cdi/a.cdi", 1234, 1200, t, 1,
       "cmo_cdi/a.cdi                       |SIZE     | 03/01/24 14:05  1234      03/01/24 14:05  1200     "},
      {"cmo_cdi/a.cdi", 10, 10, t + 7261, 0,
       "cmo_cdi/a.cdi                       |DATETIME | 03/01/24 14:05            03/01/24 16:06 "},
      {"cmo_cdi/a.cdi", 0, 10, t, 5,
       "cmo_cdi/a.cdi                       |REMOVE   | Removed                   03/01/24 14:05 "},
      {"cmo_cdu/2403/a_very_long_relative_name_of_40.cdu", 10, 10, t, 2,
       "cmo_cdu/2403/a_very_long_relative_name_of_40.cdu|SIGNATURE| 03/01/24 14:05            03/01/24 14:05  Bad "
       "Signature "},
  };
  for (const Case &c : cases) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *fw = open_memstream(&buf, &len);
    dataud_print(fw, 1, c.name, t, c.file_utc, c.qa_size, c.file_size, c.type);
    fclose(fw);
    EXPECT_EQ(std::string(buf, len), "\n" + c.row);
    free(buf);
  }
  // The first row brings the table head, which ends the report's format header.
  char *buf = nullptr;
  size_t len = 0;
  FILE *fw = open_memstream(&buf, &len);
  dataud_print(fw, 0, "x", t, 0, 1, 0, 4);
  fclose(fw);
  const std::string head = std::string(buf, len);
  free(buf);
  EXPECT_EQ(head.rfind("\n!\n!\n!  Files ", 0), 0u) << head;
  const size_t files = head.find("!  Files");
  ASSERT_NE(files, std::string::npos);
  EXPECT_EQ(head[files + 36], '|');
  EXPECT_EQ(head[files + 46], '|');
  EXPECT_NE(head.find("\n!" + std::string(89, '-') + "\n=END \nx"), std::string::npos);
}

TEST(DataudEntry, OlderOneCallEntry) {
  // The older entry splits "cdi cdu", runs without signature and time tests and
  // gives the error count; a QA file it cannot find gives -1.
  ocmo_use_case_sensitive_dir();
  // The checker lower-cases the last part of a path: keep this name lower-case.
  const std::string dir = "/tmp/ocmoaud_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0777);
  std::string prefix = dir + " " + dir;
  EXPECT_EQ(ocmo_dataudit(prefix.data(), (char *)dir.c_str(), 1 | 4, 0), -1);
  std::ofstream(dir + "/cmostat.qa") << "=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n"
                                        " SNAME_______ SPOSMARK EPOSMARK REPTYPE_\n"
                                        " FNAME        \"\"       \"|\"      CHAR\n"
                                        " SIZE         \"|\"      \"|\"      CHAR\n"
                                        " UTC          \"|\"      \"|\"      CHAR\n=END\n"
                                        "file=cmo_cdi/missing.cdi|size=1|utc=1\n"
                                        "file=cmo_cdu/also_missing.cdu|size=1|utc=1\n"
                                        "remove=cmo_cdi/x|size=1|utc=1\n"
                                        "file=END|size=0|utc=0\n";
  // Bit 4 keeps the case of the (mixed-case) temporary directory.
  EXPECT_EQ(ocmo_dataudit(prefix.data(), (char *)dir.c_str(), 1 | 4, 0), 2);
  OCMODATAUD *d = ocmo_dataud_init((char *)"a", (char *)"b", 0);
  EXPECT_STREQ(d->dbs_qa_fn, "cmostat.qa");
  EXPECT_STREQ(d->dbs_sub_ver_fn, "ocmolib.inf");
  EXPECT_EQ(d->dbs_check_remove, 1);
  ocmo_dataud_free(&d);
  EXPECT_EQ(d, nullptr);
  ocmo_dataud_free(&d);
  [[maybe_unused]] int rc = system(("rm -rf " + dir).c_str());
}

}  // namespace
