// Writes a small sample deal database that shows every kind of finding of
// dataudit. Month directories are named from today's date, so the findings
// are the same on whatever day the sample is made.
//
//   make_sample DIR      makes DIR/cmo_cdi and DIR/cmo_cdu (with the QA file)
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dealdb/cmodbinf.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "sys/portable.h"

namespace {

// Fixed file times keep the report the same from run to run.
constexpr long FILE_UTC = 1767268800;  // 2026-01-01 12:00:00 UTC

std::string root;

[[noreturn]] void fail(const std::string &what) {
  fprintf(stderr, "make_sample: %s\n", what.c_str());
  exit(1);
}

void mkdirs(const std::string &path) {
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/')
      mkdir(path.substr(0, i).c_str(), 0777);
}

void write_file(const std::string &rel, const std::string &text) {
  const std::string fn = root + "/" + rel;
  mkdirs(fn.substr(0, fn.rfind('/')));
  FILE *fp = fopen(fn.c_str(), "wb");
  if (!fp || fwrite(text.data(), 1, text.size(), fp) != text.size() || fclose(fp) != 0)
    fail("cannot write " + fn);
}

void set_time(const std::string &rel, long utc) {
  const std::string fn = root + "/" + rel;
  struct utimbuf tb = {(time_t)utc, (time_t)utc};
  if (utime(fn.c_str(), &tb) != 0)
    fail("cannot set the time of " + fn);
}

long file_size(const std::string &rel) {
  struct stat sb;
  if (stat((root + "/" + rel).c_str(), &sb) != 0)
    fail("cannot stat " + rel);
  return (long)sb.st_size;
}

std::string deal_text(const std::string &name, int n_lines) {
  std::string t;
  for (int i = 1; i <= n_lines; i++)
    t += "DEAL " + name + " LINE " + std::to_string(i) + " BALANCE " + std::to_string(1000000 + 37 * i) + "\n";
  return t;
}

std::string ctrl_line(unsigned long signature, unsigned long ctrlno) {
  CTRLNO_INFO info = {};
  info.ctrlno_ctrlno = ctrlno;
  info.ctrlno_seqno = 1;
  info.ctrlno_create_date = 20260101;
  info.ctrlno_modify_date = 20260101;
  info.ctrlno_signature = signature;
  char buf[ORVEL_CTRLNO_RECORD_MAXLEN];
  format_orvel_file_ctrlno_record(buf, &info);
  return buf;
}

// A file whose first line is a control record carrying the signature of the
// rest. Returns that signature.
unsigned long write_signed(const std::string &rel, const std::string &body, unsigned long ctrlno) {
  write_file(rel, ctrl_line(0, ctrlno) + "\n" + body);
  CTRLNO_INFO info = {};
  info.ctrlno_recno = 1;
  orvel_create_file_signature((root + "/" + rel).c_str(), &info);
  write_file(rel, ctrl_line(info.ctrlno_signature, ctrlno) + "\n" + body);
  return info.ctrlno_signature;
}

unsigned long content_signature(const std::string &rel) {
  CTRLNO_INFO info = {};
  orvel_create_file_signature((root + "/" + rel).c_str(), &info);
  return info.ctrlno_signature;
}

std::string yymm_dir(long yyyymmdd) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04d", conv_yyyymmdd_to_yymm(yyyymmdd));
  return buf;
}

struct Entry {
  std::string fname;  // the whole FNAME value
  long size;
  long utc;
  unsigned long signature;  // 0: none given
};

std::string qa_record(const Entry &e) {
  std::string sig = e.signature ? std::to_string(e.signature) : "";
  return e.fname + "|size=" + std::to_string(e.size) + "|utc=" + std::to_string(e.utc) + "|signature=" + sig + "\n";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_sample DIR\n");
    return 2;
  }
  root = argv[1];
  // Paths are taken as given, as dataudit takes them, but for the file name.
  ocmo_use_case_sensitive_dir();
  const long today = today_yyyymmdd(0);
  const std::string m0 = yymm_dir(today);
  const std::string m1 = yymm_dir(addmo_yyyymmdd(today, -1));
  const std::string m5 = yymm_dir(addmo_yyyymmdd(today, -5));
  const std::string m6 = yymm_dir(addmo_yyyymmdd(today, -6));
  std::vector<Entry> qa;
  auto listed = [&](const std::string &rel, unsigned long sig) {
    set_time(rel, FILE_UTC);
    qa.push_back({"file=" + rel, file_size(rel), FILE_UTC, sig});
  };

  // In order: signed, and unsigned without a listed signature.
  listed("cmo_cdi/alpha.cdi", write_signed("cmo_cdi/alpha.cdi", deal_text("ALPHA", 40), 1001));
  write_file("cmo_cdi/beta.cdi", deal_text("BETA", 25));
  listed("cmo_cdi/beta.cdi", 0);
  listed("cmo_cdu/" + m0 + "/alpha.cdu", write_signed("cmo_cdu/" + m0 + "/alpha.cdu", deal_text("ALPHA", 12), 1002));

  // MISSING: listed, never delivered.
  qa.push_back({"file=cmo_cdu/" + m0 + "/beta.cdu", 2048, FILE_UTC, 0});

  // SIZE: the file on disk is shorter than listed.
  write_file("cmo_cdu/" + m1 + "/alpha.cdu", deal_text("ALPHA", 11));
  listed("cmo_cdu/" + m1 + "/alpha.cdu", 0);
  qa.back().size += 57;

  // DATETIME: the file is 2.5 hours newer than listed.
  write_file("cmo_cdu/" + m1 + "/beta.cdu", deal_text("BETA", 9));
  listed("cmo_cdu/" + m1 + "/beta.cdu", 0);
  set_time("cmo_cdu/" + m1 + "/beta.cdu", FILE_UTC + 9000);

  // Bad SIGNATURE: signed, then altered without changing its size.
  {
    const std::string rel = "cmo_cdu/" + m0 + "/gamma.cdu";
    std::string body = deal_text("GAMMA", 8);
    const unsigned long sig = write_signed(rel, body, 1003);
    body[body.find("1000037")] = '9';
    write_file(rel, ctrl_line(sig, 1003) + "\n" + body);
    listed(rel, sig);
  }

  // Missing SIGNATURE: the QA file gives one, the file carries none.
  {
    const std::string rel = "cmo_cdu/" + m0 + "/delta.cdu";
    write_file(rel, deal_text("DELTA", 6));
    listed(rel, content_signature(rel));
  }

  // REMOVE: still present though withdrawn; and one already gone.
  write_file("cmo_cdu/" + m0 + "/old.cdu", deal_text("OLD", 3));
  set_time("cmo_cdu/" + m0 + "/old.cdu", FILE_UTC);
  qa.push_back({"remove=cmo_cdu/" + m0 + "/old.cdu", 0, 0, 0});
  qa.push_back({"remove=cmo_cdu/" + m0 + "/gone.cdu", 0, 0, 0});

  // Entries that give nothing: months before the window, flash updates,
  // loan-level data before its window, and a record of another kind.
  qa.push_back({"file=cmo_cdu/" + m5 + "/alpha.cdu", 100, FILE_UTC, 0});
  qa.push_back({"file=cmo_cdu/flash/alpha.cdu", 100, FILE_UTC, 0});
  qa.push_back({"file=cmo_cdu/data/" + m6 + "/loans.dat", 100, FILE_UTC, 0});
  qa.push_back({"note=files below are listed for information only", 0, 0, 0});
  qa.push_back({"file=END", 0, 0, 0});

  std::string body =
      "! Completeness list of the sample database\n"
      "=N_DATA_FIELDS 4\n"
      "=MAX_RECORD_LENGTH 2000\n"
      "=END_WITH_NEWLINE\n"
      "=SOFT_FLDPOS\n"
      "=FORMAT\n"
      " SNAME_______ SPOSMARK EPOSMARK REPTYPE_\n"
      " FNAME        \"\"       \"|\"      CHAR\n"
      " SIZE         \"|\"      \"|\"      CHAR\n"
      " UTC          \"|\"      \"|\"      CHAR\n"
      " SIGNATURE    \"|\"      \"|\"      CHAR\n"
      "=END\n";
  for (const Entry &e : qa)
    body += qa_record(e);
  write_signed("cmo_cdu/cmostat.qa", body, 1000);

  write_file("cmo_cdu/ocmolib.inf",
             "Orvel Tessaline library versions\n"
             "3.5g   - release 20261201\n"
             "3.5e\n");
  printf("Sample database written to %s (update months %s and %s)\n", root.c_str(), m0.c_str(), m1.c_str());
  return 0;
}
