// dataudit from its command line: console lines, report, status file and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dealdb/cmodbinf.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"

namespace {

struct RunResult {
  int code;
  std::string out, err;
};

std::string slurp(const std::string &fn) {
  std::ifstream in(fn, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string quote(const std::string &s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class TempDir {
 public:
  TempDir() {
    // Temporary names carry upper-case letters: this process opens them as given.
    ocmo_use_case_sensitive_dir();
    char tmpl[] = "/tmp/dataudit_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { [[maybe_unused]] int rc = system(("rm -rf " + quote(path_)).c_str()); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

RunResult run_dataudit(const std::vector<std::string> &args, const std::string &cwd) {
  std::string cmd = "cd " + quote(cwd) + " && TZ=UTC " + quote(OCMO_DATAUDIT);
  for (const std::string &a : args)
    cmd += " " + quote(a);
  cmd += " >" + quote(cwd + "/.out") + " 2>" + quote(cwd + "/.err");
  const int st = system(cmd.c_str());
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(cwd + "/.out"), slurp(cwd + "/.err")};
}

bool has_line(const std::string &out, const std::string &line) {
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l == line)
      return true;
  return false;
}

std::string yymm(long yyyymmdd) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04d", conv_yyyymmdd_to_yymm(yyyymmdd));
  return buf;
}

const char *const HINT = "Run dataudit with no arguments to see usage";

TEST(DataauditArgs, CommandLinesAndExitCodes) {
  TempDir t;
  mkdir((t.path() + "/cdi").c_str(), 0777);
  mkdir((t.path() + "/cdu").c_str(), 0777);
  const std::string long_fn(40, 'x');
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> lines;  // lines the console must hold
    std::string err;                 // standard error
  } cases[] = {
      {{}, 2, {"--- Example: check cmo data:", "  -cdi_path c:\\orvel\\cmo_cdi", "--- Return codes"}, ""},
      {{"-cdi_path", "cdi"}, 2, {"arg: cdi path=cdi", "ERROR: the argument -cdu_path is required", HINT}, ""},
      {{"-cdu_path", "cdu"}, 2, {"ERROR: the argument -cdi_path is required", HINT}, ""},
      {{"cdi_path", "cdi"}, 2, {HINT}, "ERROR in command line argument; expected a leading dash; value=cdi_path\n"},
      {{"-cdi", "cdi"}, 2, {"ERROR: unable to recognize command line argument, value=-cdi", HINT}, ""},
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-rpt_fn"}, 2, {"ERROR: missing arg after rpt_fn", HINT}, ""},
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-RPT_FN"}, 2, {"ERROR: missing arg after rpt_fn", HINT}, ""},
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-qa_fn", long_fn}, 2, {HINT}, ""},
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-stat_file", "nodir/sub/st.txt"},
       3,
       {">>> About to open stat file: nodir/sub/st.txt", "ERROR: unable to open stat file nodir/sub/st.txt for output"},
       ""},
      // The QA file is looked for in the update directory; a missing one still ends with 99.
      {{"-CDI_PATH", "cdi", "-cdu_path", "cdu", "-check_size", "abc"},
       99,
       {"arg: cdi path=cdi", "arg: check_size=0", "ERROR: cannot find file=cmostat.qa in path=cdu"},
       ""},
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-qa_path", "elsewhere", "-check_n_months_back", " 3x"},
       99,
       {"arg: qa_path=elsewhere", "arg: check_n_months_back=3", "ERROR: cannot find file=cmostat.qa in path=elsewhere"},
       ""},
      // Month counts: none is negative, none past an int; text without digits is 0.
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-check_n_months_back", "abc", "-check_data_n_months_back",
        "2147483647"},
       99,
       {"arg: check_n_months_back=0", "arg: check_data_n_months_back=2147483647"},
       ""},
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-check_n_months_back", "-1"},
       2,
       {"ERROR: check_n_months_back takes a month count from 0 to 2147483647, value=-1", HINT},
       ""},
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-check_n_months_back", " -3x"},
       2,
       {"ERROR: check_n_months_back takes a month count from 0 to 2147483647, value= -3x", HINT},
       ""},
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-check_n_months_back", "99999999999999"},
       2,
       {"ERROR: check_n_months_back takes a month count from 0 to 2147483647, value=99999999999999", HINT},
       ""},
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-check_data_n_months_back", "-1"},
       2,
       {"ERROR: check_data_n_months_back takes a month count from 0 to 2147483647, value=-1", HINT},
       ""},
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-check_data_n_months_back", "2147483648"},
       2,
       {"ERROR: check_data_n_months_back takes a month count from 0 to 2147483647, value=2147483648", HINT},
       ""},
      // The report stays in -rpt_path.
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-rpt_fn", "../x.rpt"},
       2,
       {"ERROR: rpt_fn takes a file name without a directory, value=../x.rpt", HINT},
       ""},
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-rpt_fn", "/tmp/x.rpt"},
       2,
       {"ERROR: rpt_fn takes a file name without a directory, value=/tmp/x.rpt", HINT},
       ""},
      {{"-cdi_path", "cdi", "-cdu_path", "cdu", "-rpt_fn", "sub/x.rpt"},
       2,
       {"ERROR: rpt_fn takes a file name without a directory, value=sub/x.rpt", HINT},
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(no args)") : c.args[0] + " " + std::to_string(c.args.size()));
    RunResult r = run_dataudit(c.args, t.path());
    EXPECT_EQ(r.code, c.code) << r.out;
    for (const std::string &l : c.lines)
      EXPECT_TRUE(has_line(r.out, l)) << "missing line: " << l << "\n" << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(has_line(r.out, ">>> About to parse args")) << r.out;
  }
  // Nothing was written by the runs that stopped on their arguments.
  EXPECT_NE(access((t.path() + "/dataudit.rpt").c_str(), F_OK), 0);
}

TEST(DataauditArgs, UsageTextIsComplete) {
  TempDir t;
  RunResult r = run_dataudit({}, t.path());
  ASSERT_EQ(r.code, 2);
  const size_t at = r.out.find("\nUsage (version=1.27, build date = ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string tail = r.out.substr(r.out.find(":  args:\n", at) + 9);
  const std::string expected_tail =
      "  -check_signature <0/1/2>... default is 1\n"
      "     0: no checking\n"
      "     1: only if signature value is given in cmostat.qa file\n"
      "     2: every file (CPU intensive)\n"
      "\n"
      "  -keep_case <0 or 1> ... default is 0\n"
      "\n";
  EXPECT_NE(tail.find(expected_tail), std::string::npos) << tail;
  EXPECT_NE(tail.find("\n--- Return codes\n1  the Orvel subroutines returned an error (ocmo_errdie()); an error msg "
                      "was printed to STDOUT\n2  bad command line argument\n"),
            std::string::npos);
  EXPECT_NE(tail.find("99 no fundamental errors; see screen output for other possible errors\n   see report e.g. "
                      "dataudit.rpt for possible Orvel database errors\n\nExample: dataudit.exe -cdi_path "
                      "/home/orvel/cmo_cdi -cdu_path /home/orvel/cmo_cdu\n"),
            std::string::npos);
}

// The sample database shows every finding; its report is known to the byte.
TEST(DataauditSample, ReportStatusAndConsole) {
  TempDir t;
  ASSERT_EQ(system((quote(OCMO_MAKE_SAMPLE) + " " + quote(t.path() + "/db") + " >/dev/null").c_str()), 0);
  RunResult r = run_dataudit({"-cdi_path", "db/cmo_cdi", "-cdu_path", "db/cmo_cdu", "-check_exact_time", "1",
                              "-check_signature", "2", "-check_ver", "1", "-stat_file", "st.txt"},
                             t.path());
  ASSERT_EQ(r.code, 99) << r.out;
  const long today = today_yyyymmdd(0);
  const std::string m0 = yymm(today), m1 = yymm(addmo_yyyymmdd(today, -1));
  auto row = [](std::string name, const std::string &rest) {
    name.resize(std::max<size_t>(name.size(), 36), ' ');
    return "\n" + name + "|" + rest;
  };
  std::string expected =
      "! DATAUDIT.RPT           \n"
      "=N_DATA_FIELDS     20     \n"
      "=MAX_RECORD_LENGTH 2000   \n"
      "=END_WITH_NEWLINE         \n"
      "=SOFT_FLDPOS              \n"
      "=FORMAT                   \n"
      " SNAME_______ SPOSMARK EPOSMARK REPTYPE_    \n"
      " FNAME        \"\"       \"|\"      CHAR        \n"
      " ERRTYPE      \"|\"      \"|\"      CHAR        \n"
      " ERRMESSAGE   \"|\"      \"|\"      CHAR        "
      "\n!\n!               STATUS REPORT                    \n!         Comparison of Your Orvel Database in"
      "\n!       ===> db/cmo_cdi <=== & ===> db/cmo_cdu <===                    \n!         to "
      "\n!       ===> db/cmo_cdu/cmostat.qa <=== status file."
      "\n!\n! WARNING:  Latest version of ORVEL TESSALINE is not used: "
      "\n! You Should Use: Version == 3.5g ==  You Are Using: Version == 3.5f =="
      "\n!\n!\n!  Files                            |Err.Type | Should Be                On Your Orvel Database "
      "\n!" +
      std::string(89, '-') + "\n=END ";
  const std::string when = " 01/01/26 12:00 ";
  expected += row("cmo_cdu/" + m0 + "/beta.cdu", "MISSING  |" + when + "          " + " Missing   ");
  struct stat sb;
  ASSERT_EQ(stat((t.path() + "/db/cmo_cdu/" + m1 + "/alpha.cdu").c_str(), &sb), 0);
  char sizes[64];
  snprintf(sizes, sizeof sizes, " %-8ld |", (long)sb.st_size + 57);
  std::string size_row = std::string("SIZE     |") + when + (sizes + 0);
  size_row.pop_back();
  snprintf(sizes, sizeof sizes, " %-8ld ", (long)sb.st_size);
  expected += row("cmo_cdu/" + m1 + "/alpha.cdu", size_row + when + sizes);
  expected += row("cmo_cdu/" + m1 + "/beta.cdu", "DATETIME |" + when + "          " + " 01/01/26 14:30 ");
  expected += row("cmo_cdu/" + m0 + "/gamma.cdu", "SIGNATURE|" + when + "          " + when + " Bad Signature ");
  expected += row("cmo_cdu/" + m0 + "/delta.cdu", "SIGNATURE|" + when + "          " + when + " Missing Signature ");
  expected += row("cmo_cdu/" + m0 + "/old.cdu", "REMOVE   | Removed                  " + when);
  EXPECT_EQ(slurp(t.path() + "/dataudit.rpt"), expected);

  const std::string status = slurp(t.path() + "/st.txt");
  EXPECT_EQ(status.substr(0, 13), "version=1.27,");
  EXPECT_NE(status.find("\nremove_file_cnt=1\nerr_file_cnt=6 (includes remove errors)\nreturn_code=99 (includes "
                        "remove errors)\n"),
            std::string::npos)
      << status;
  for (const char *l :
       {"-------- start ocmo_dataud_check", "-------- end ocmo_dataud_check",
        ">>> Return code from running ocmo_dataud_check(): 0", "Wrote report file named dataudit.rpt in subdir=.",
        "ERROR: you have 5 missing or damaged file(s)",
        "ERROR: you have 1 file(s) that you should remove from the Orvel database",
        ">>> Adding three more lines to the stat file", "Wrote status file st.txt",
        ">>> Program ended w/o any problems (may have dataudit mismatches, or may not)",
        "Number of missing or outdated files or files to be removed: 6"})
    EXPECT_TRUE(has_line(r.out, l)) << l << "\n" << r.out;
}

// A small database made here: one QA entry per case, one mode per run.
class Fixture {
 public:
  explicit Fixture(const std::string &root) : root_(root) {
    mkdir((root + "/cmo_cdi").c_str(), 0777);
    mkdir((root + "/cmo_cdu").c_str(), 0777);
  }
  void file(const std::string &rel, const std::string &text, long utc) {
    const std::string fn = root_ + "/" + rel;
    std::ofstream(fn, std::ios::binary) << text;
    struct utimbuf tb = {(time_t)utc, (time_t)utc};
    utime(fn.c_str(), &tb);
  }
  void entry(const std::string &fname, long size, long utc, const std::string &sig = "") {
    qa_ += fname + "|size=" + std::to_string(size) + "|utc=" + std::to_string(utc) + "|signature=" + sig + "\n";
  }
  void raw(const std::string &record) { qa_ += record + "\n"; }
  // The QA file, signed in its first line as the provider signs it; keywords
  // are header lines placed before its layout.
  void write_qa(bool end_marker = true, const std::string &keywords = "") {
    const std::string fn = root_ + "/cmo_cdu/cmostat.qa";
    std::ofstream(fn, std::ios::binary)
        << "! FileCtrlno: 5 Seqno: 1 Created: 20260101 Last Modified: 20260101\n" << keywords
        << "=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n SNAME_______ SPOSMARK EPOSMARK REPTYPE_\n"
           " FNAME        \"\"       \"|\"      CHAR\n SIZE         \"|\"      \"|\"      CHAR\n"
           " UTC          \"|\"      \"|\"      CHAR\n SIGNATURE    \"|\"      \"|\"      CHAR\n=END\n"
        << qa_ << (end_marker ? "file=END|size=0|utc=0|signature=\n" : "");
    ocmo_use_case_sensitive_dir();
    CTRLNO_INFO info = {};
    info.ctrlno_recno = 1;
    orvel_create_file_signature(fn.c_str(), &info);
    std::string text = slurp(fn);
    char line[ORVEL_CTRLNO_RECORD_MAXLEN];
    CTRLNO_INFO rec = {};
    rec.ctrlno_ctrlno = 5;
    rec.ctrlno_seqno = 1;
    rec.ctrlno_create_date = rec.ctrlno_modify_date = 20260101;
    rec.ctrlno_signature = info.ctrlno_signature;
    format_orvel_file_ctrlno_record(line, &rec);
    std::ofstream(fn, std::ios::binary) << line << text.substr(text.find('\n'));
  }

 private:
  std::string root_, qa_;
};

// The rows of a report: "name|TYPE".
std::vector<std::string> report_rows(const std::string &report) {
  std::vector<std::string> rows;
  const size_t end = report.find("\n=END ");
  if (end == std::string::npos)
    return rows;
  std::istringstream in(report.substr(end + 6));
  for (std::string l; std::getline(in, l);) {
    if (l.empty())
      continue;
    const size_t bar = l.find('|');
    std::string name = l.substr(0, bar);
    name.erase(name.find_last_not_of(' ') + 1);
    std::string type = l.substr(bar + 1, 9);
    type.erase(type.find_last_not_of(' ') + 1);
    rows.push_back(name + "|" + type);
  }
  return rows;
}

TEST(DataauditModes, TimeWindows) {
  const long utc = 1700000000;
  struct Case {
    const char *mode;
    long d;  // file time minus QA time
    bool reported;
  } cases[] = {
      {"1", 0, false},     {"1", 60, false},   {"1", -61, true},      {"1", 3590, false},   {"1", -3660, false},
      {"1", 3661, true},   {"1", 7260, false}, {"1", -7140, false},   {"1", 7261, true},    {"0", 100000, false},
      {"0", -7260, false}, {"0", -7261, true}, {"2", -900000, false}, {"7", 900000, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode + " d=" + std::to_string(c.d));
    TempDir t;
    Fixture f(t.path());
    f.file("cmo_cdi/a.cdi", "hello\n", utc + c.d);
    f.entry("file=cmo_cdi/a.cdi", 6, utc);
    f.write_qa();
    RunResult r = run_dataudit({"-cdi_path", "cmo_cdi", "-cdu_path", "cmo_cdu", "-check_exact_time", c.mode}, t.path());
    ASSERT_EQ(r.code, 99) << r.out;
    const auto rows = report_rows(slurp(t.path() + "/dataudit.rpt"));
    EXPECT_EQ(rows, c.reported ? std::vector<std::string>{"cmo_cdi/a.cdi|DATETIME"} : std::vector<std::string>{});
  }
}

TEST(DataauditModes, SignaturesAndSizes) {
  const long utc = 1700000000;
  // A file carrying its own signature in a control record, and a plain one.
  const std::string body = "LINE ONE\nLINE TWO\n";
  TempDir t0;
  const std::string plain = t0.path() + "/plain";
  std::ofstream(plain, std::ios::binary) << body;
  CTRLNO_INFO info = {};
  orvel_create_file_signature(plain.c_str(), &info);
  const std::string good = std::to_string(info.ctrlno_signature);
  char ctrl[ORVEL_CTRLNO_RECORD_MAXLEN];
  CTRLNO_INFO rec = {};
  rec.ctrlno_ctrlno = 7;
  rec.ctrlno_seqno = 1;
  rec.ctrlno_signature = info.ctrlno_signature;
  format_orvel_file_ctrlno_record(ctrl, &rec);
  const std::string stored = std::string(ctrl) + "\n" + body;
  const std::string stored_bad = std::string(ctrl) + "\nLINE ONE\nLINE TWX\n";

  struct Case {
    const char *mode;
    std::string content;
    std::string listed_sig;
    long size_delta;
    const char *expect;  // report type, or "" for none
  } cases[] = {
      {"1", body, "", 0, ""},                // no listed signature: nothing to test
      {"1", body, good, 0, ""},              // content matches the listed value
      {"1", body, "12345", 0, "SIGNATURE"},  // wrong
      {"1", stored_bad, good, 0, "SIGNATURE"},
      {"2", body, "", 0, ""},                 // no stored one, none listed
      {"2", body, good, 0, "SIGNATURE"},      // no stored one, but one listed: missing
      {"2", stored, "", 0, ""},               // stored and good
      {"2", stored_bad, "", 0, "SIGNATURE"},  // stored, content altered
      {"0", stored_bad, "999", 0, ""},        // no signature checks
      {"1", body, "12345", 3, "SIZE"},        // a size mismatch hides the signature test
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode + " sig=" + c.listed_sig + " size+" + std::to_string(c.size_delta));
    TempDir t;
    Fixture f(t.path());
    f.file("cmo_cdi/a.cdi", c.content, utc);
    f.entry("file=cmo_cdi/a.cdi", (long)c.content.size() + c.size_delta, utc, c.listed_sig);
    f.write_qa();
    RunResult r = run_dataudit({"-cdi_path", "cmo_cdi", "-cdu_path", "cmo_cdu", "-check_signature", c.mode}, t.path());
    ASSERT_EQ(r.code, 99) << r.out;
    const std::string report = slurp(t.path() + "/dataudit.rpt");
    const auto rows = report_rows(report);
    if (!*c.expect) {
      EXPECT_TRUE(rows.empty()) << report;
    } else {
      ASSERT_EQ(rows.size(), 1u) << report;
      EXPECT_EQ(rows[0], std::string("cmo_cdi/a.cdi|") + c.expect);
      if (std::string(c.mode) == "2" && c.content == body) {
        EXPECT_NE(report.find(" Missing Signature "), std::string::npos);
      }
    }
  }
}

TEST(DataauditModes, EntriesThatStopTheCheck) {
  const long utc = 1700000000;
  struct Case {
    std::string record;
    bool end_marker;
    std::string console;
  } cases[] = {
      {"file=cmo_other/a.cdi|size=1|utc=1|signature=", true, "Bad field format:: file=cmo_other/a.cdi :: in "},
      {"file=cmo_cdi/../secret|size=1|utc=1|signature=", true, "Bad field format:: file=cmo_cdi/../secret :: in "},
      {"file=cmo_cdu/2401/../../etc/passwd|size=1|utc=1|signature=", true,
       "Bad field format:: file=cmo_cdu/2401/../../etc/passwd :: in "},
      {"file=cmo_cdi_evil/a|size=1|utc=1|signature=", true, "Bad field format:: file=cmo_cdi_evil/a :: in "},
      {"file=cmo_cdi/a.cdi|size1|utc=1|signature=", true, "Bad field format:: size1 :: in "},
      {"file=cmo_cdi/a.cdi", true, "Bad field format:: (empty):: in "},
      {"|size=1|utc=1|signature=", true, "Bad field format:: (empty):: in "},
      {"file=cmo_cdi/a.cdi|size=6|utc=1|sig", true, "Bad field format:: sig :: in "},
      {"file=cmo_cdi/a.cdi|size=6|utc=1|signature=", false, "QA File :: cmo_cdu/cmostat.qa :: is incomplete"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.record);
    TempDir t;
    Fixture f(t.path());
    f.file("cmo_cdi/a.cdi", "hello\n", utc);
    f.raw(c.record);
    f.write_qa(c.end_marker);
    RunResult r = run_dataudit({"-cdi_path", "cmo_cdi", "-cdu_path", "cmo_cdu"}, t.path());
    EXPECT_EQ(r.code, 99);
    EXPECT_NE(r.out.find(c.console), std::string::npos) << r.out;
    EXPECT_TRUE(has_line(r.out, ">>> Return code from running ocmo_dataud_check(): -4")) << r.out;
    EXPECT_TRUE(has_line(r.out, "ERROR: bad qa file (cmostat.qa)")) << r.out;
  }
}

TEST(DataauditModes, FiltersAndRemovals) {
  const long utc = 1700000000;
  TempDir t;
  Fixture f(t.path());
  const long today = today_yyyymmdd(0);
  const std::string in = yymm(addmo_yyyymmdd(today, -2)), out = yymm(addmo_yyyymmdd(today, -3));
  const std::string year_in = std::to_string(addmo_yyyymmdd(today, -2) / 10000);
  const std::string year_out = std::to_string(addmo_yyyymmdd(today, -2) / 10000 - 1);
  f.entry("file=cmo_cdu/" + in + "/a.cdu", 1, utc);
  f.entry("file=cmo_cdu/" + out + "/a.cdu", 1, utc);
  f.entry("file=cmo_cdu/mbspools/" + year_in + "/p.dat", 1, utc);
  f.entry("file=cmo_cdu/mbspools/" + year_out + "/p.dat", 1, utc);
  f.entry("file=cmo_cdu/data/" + in + "/l.dat", 1, utc);
  f.entry("file=cmo_cdu/data/" + out + "/l.dat", 1, utc);
  f.entry("file=cmo_cdu/data/0000/l.dat", 1, utc);
  f.entry("file=cmo_cdu/flash/a.cdu", 1, utc);
  f.entry("file=cmo_cdu/" + in + "/flash/a.cdu", 1, utc);
  f.entry("remove=cmo_cdi/gone.cdi", 1, utc);
  f.file("cmo_cdi/stale.cdi", "x", utc);
  f.entry("remove=cmo_cdi/stale.cdi", 1, utc);
  f.raw("# a comment row|size=|utc=|signature=");
  f.write_qa();
  RunResult r = run_dataudit({"-cdi_path", "cmo_cdi", "-cdu_path", "cmo_cdu"}, t.path());
  ASSERT_EQ(r.code, 99) << r.out;
  const std::vector<std::string> expected = {
      "cmo_cdu/" + in + "/a.cdu|MISSING",       "cmo_cdu/mbspools/" + year_in + "/p.dat|MISSING",
      "cmo_cdu/data/" + in + "/l.dat|MISSING",  "cmo_cdu/data/0000/l.dat|MISSING",
      "cmo_cdu/" + in + "/flash/a.cdu|MISSING", "cmo_cdi/stale.cdi|REMOVE",
  };
  EXPECT_EQ(report_rows(slurp(t.path() + "/dataudit.rpt")), expected);
  EXPECT_TRUE(has_line(r.out, "ERROR: you have 5 missing or damaged file(s)")) << r.out;

  // Flash updates are checked on request.
  r = run_dataudit({"-cdi_path", "cmo_cdi", "-cdu_path", "cmo_cdu", "-check_flash", "1", "-rpt_fn", "f.rpt"}, t.path());
  const auto rows = report_rows(slurp(t.path() + "/f.rpt"));
  EXPECT_NE(std::find(rows.begin(), rows.end(), "cmo_cdu/flash/a.cdu|MISSING"), rows.end());
}

TEST(DataauditModes, FailuresBeforeTheWalk) {
  TempDir t;
  Fixture f(t.path());
  f.write_qa();
  struct Case {
    std::vector<std::string> args;
    int check_code;
    std::string line;
  } cases[] = {
      {{"-cdi_path", "nocdi", "-cdu_path", "cmo_cdu"},
       -2,
       "ERROR: the Orvel subroutines returned an error: OCMODATAUD_NO_INPDIR (error accessing an input subdir)"},
      {{"-cdi_path", "cmo_cdi", "-cdu_path", "cmo_cdu", "-rpt_path", "no/such/dir"},
       -3,
       "ERROR: cannot access report subdirectory no/such/dir"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-stat_file", "st.txt"});
    RunResult r = run_dataudit(args, t.path());
    EXPECT_EQ(r.code, 99);
    EXPECT_TRUE(has_line(r.out, ">>> Return code from running ocmo_dataud_check(): " + std::to_string(c.check_code)))
        << r.out;
    EXPECT_TRUE(has_line(r.out, c.line)) << r.out;
  }
  EXPECT_NE(slurp(t.path() + "/st.txt").find("\nerror_msg=cannot access report subdirectory no/such/dir\n"),
            std::string::npos);
}

// Layout sizes in the QA file's header: a negative or absurd one makes the
// file unreadable, so the check stops before looking at any file.
TEST(DataauditModes, QaHeaderSizes) {
  const long utc = 1700000000;
  struct Case {
    std::string keywords;
    int check_code;
  } cases[] = {
      {"=N_DATA_FIELDS 20\n=MAX_RECORD_LENGTH 2000\n", 0},
      {"=N_DATA_FIELDS 0\n=MAX_RECORD_LENGTH 0\n", 0},
      {"=N_DATA_FIELDS 100000\n=MAX_RECORD_LENGTH 16777216\n", 0},
      {"=MAX_RECORD_LENGTH 2147483647\n", -1},
      {"=MAX_RECORD_LENGTH 16777217\n", -1},
      {"=MAX_RECORD_LENGTH 99999999999999\n", -1},
      {"=MAX_RECORD_LENGTH -1\n", -1},
      {"=N_DATA_FIELDS -1\n", -1},
      {"=N_DATA_FIELDS 100001\n", -1},
      {"=N_DATA_FIELDS 2147483647\n", -1},
      {"=N_DATA_FIELDS -99999999999999\n", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keywords);
    TempDir t;
    Fixture f(t.path());
    f.file("cmo_cdi/a.cdi", "hello\n", utc);
    f.entry("file=cmo_cdi/a.cdi", 6, utc);
    f.entry("file=cmo_cdi/gone.cdi", 6, utc);
    f.write_qa(true, c.keywords);
    RunResult r = run_dataudit({"-cdi_path", "cmo_cdi", "-cdu_path", "cmo_cdu", "-stat_file", "st.txt"}, t.path());
    EXPECT_EQ(r.code, 99) << r.out;
    EXPECT_TRUE(has_line(r.out, ">>> Return code from running ocmo_dataud_check(): " + std::to_string(c.check_code)))
        << r.out;
    const std::string status = slurp(t.path() + "/st.txt");
    if (c.check_code == 0) {
      EXPECT_EQ(report_rows(slurp(t.path() + "/dataudit.rpt")), std::vector<std::string>{"cmo_cdi/gone.cdi|MISSING"});
      EXPECT_NE(status.find("\nerr_file_cnt=1 "), std::string::npos) << status;
    } else {
      EXPECT_NE(r.out.find("\nCannot open cmo_cdu/cmostat.qa  \n"), std::string::npos) << r.out;
      EXPECT_TRUE(has_line(r.out, "ERROR: cannot find file=cmostat.qa in path=cmo_cdu")) << r.out;
      EXPECT_NE(status.find("\nerror_msg=cannot find file=cmostat.qa in path=cmo_cdu\n"), std::string::npos);
      EXPECT_NE(access((t.path() + "/dataudit.rpt").c_str(), F_OK), 0);
    }
  }
  // A QA name that is a directory cannot be read either.
  TempDir t;
  Fixture f(t.path());
  mkdir((t.path() + "/cmo_cdu/qa.dir").c_str(), 0777);
  RunResult r = run_dataudit({"-cdi_path", "cmo_cdi", "-cdu_path", "cmo_cdu", "-qa_fn", "qa.dir"}, t.path());
  EXPECT_EQ(r.code, 99);
  EXPECT_TRUE(has_line(r.out, ">>> Return code from running ocmo_dataud_check(): -1")) << r.out;
  EXPECT_TRUE(has_line(r.out, "ERROR: cannot find file=qa.dir in path=cmo_cdu")) << r.out;
}

// The month counts choose which update months are looked at; a refused
// count or report name stops before anything is checked or written.
TEST(DataauditModes, MonthCountsAndReportName) {
  const long utc = 1700000000;
  TempDir t;
  Fixture f(t.path());
  mkdir((t.path() + "/rpt").c_str(), 0777);
  const long today = today_yyyymmdd(0);
  const std::string m0 = yymm(today), m1 = yymm(addmo_yyyymmdd(today, -1));
  const std::string d0 = yymm(today), d2 = yymm(addmo_yyyymmdd(today, -2));
  f.entry("file=cmo_cdu/" + m0 + "/a.cdu", 1, utc);
  f.entry("file=cmo_cdu/" + m1 + "/b.cdu", 1, utc);
  f.entry("file=cmo_cdu/data/" + d0 + "/c.dat", 1, utc);
  f.entry("file=cmo_cdu/data/" + d2 + "/d.dat", 1, utc);
  f.write_qa();
  const std::string a = "cmo_cdu/" + m0 + "/a.cdu|MISSING", b = "cmo_cdu/" + m1 + "/b.cdu|MISSING";
  const std::string c = "cmo_cdu/data/" + d0 + "/c.dat|MISSING", d = "cmo_cdu/data/" + d2 + "/d.dat|MISSING";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> rows;  // of rpt/r.rpt when the check ran
  } cases[] = {
      {{"-check_n_months_back", "0", "-check_data_n_months_back", "0"}, 99, {a, c}},
      {{"-check_n_months_back", "1", "-check_data_n_months_back", "2"}, 99, {a, b, c, d}},
      {{"-check_n_months_back", "2147483647", "-check_data_n_months_back", "1"}, 99, {a, b, c}},
      {{"-check_n_months_back", "-1"}, 2, {}},
      {{"-check_n_months_back", "99999999999999"}, 2, {}},
      {{"-check_data_n_months_back", "-1"}, 2, {}},
      {{"-check_data_n_months_back", "-2147483648"}, 2, {}},
      {{"-rpt_fn", "../r.rpt"}, 2, {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.args[0] + " " + k.args[1]);
    unlink((t.path() + "/rpt/r.rpt").c_str());
    std::vector<std::string> args = {"-cdi_path", "cmo_cdi", "-cdu_path", "cmo_cdu", "-rpt_path", "rpt", "-rpt_fn",
                                     "r.rpt"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    RunResult r = run_dataudit(args, t.path());
    EXPECT_EQ(r.code, k.code) << r.out;
    EXPECT_EQ(r.out.find("You have all the files we have sent."), std::string::npos) << r.out;
    if (k.code == 2) {
      EXPECT_TRUE(has_line(r.out, HINT)) << r.out;
      EXPECT_EQ(r.out.find("-------- start ocmo_dataud_check"), std::string::npos) << r.out;
      EXPECT_NE(access((t.path() + "/rpt/r.rpt").c_str(), F_OK), 0);
    } else {
      EXPECT_EQ(report_rows(slurp(t.path() + "/rpt/r.rpt")), k.rows);
    }
  }
  EXPECT_NE(access((t.path() + "/r.rpt").c_str(), F_OK), 0);
}

}  // namespace
