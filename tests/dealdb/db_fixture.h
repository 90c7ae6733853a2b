// A small database directory made for the lookup tests.
#ifndef OCMO_TESTS_DEALDB_DB_FIXTURE_H
#define OCMO_TESTS_DEALDB_DB_FIXTURE_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dealdb/cmodbinf.h"
#include "sys/commutil.h"

namespace dbtest {

// A lower-case directory: the file-name case policy may lower-case whole paths.
struct TempDb {
  std::string dir;
  TempDb() {
    static int serial = 0;
    dir = "/tmp/ocmodb_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    mkdir(dir.c_str(), 0777);
  }
  ~TempDb() { [[maybe_unused]] int rc = system(("rm -rf " + dir).c_str()); }
  std::string write(const std::string &name, const std::string &text) const {
    const std::string fn = dir + "/" + name;
    const size_t slash = fn.find_last_of('/');
    [[maybe_unused]] int rc = system(("mkdir -p " + fn.substr(0, slash)).c_str());
    std::ofstream(fn, std::ios::binary) << text;
    return fn;
  }
  char *path() { return dir.data(); }
};

inline std::string pad(const std::string &text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A record file with its format in its head: '|'-separated text columns.
inline std::string table(const std::vector<std::string> &cols, const std::vector<std::string> &rows,
                         const std::string &head_extra = "") {
  size_t width = 12;
  for (const auto &c : cols)
    width = std::max(width, c.find(':') == std::string::npos ? c.size() : c.find(':'));
  std::string s = head_extra + "=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n SNAME" + std::string(width - 5, '_') +
                  " SPOSMARK EPOSMARK REPTYPE_\n";
  for (size_t i = 0; i < cols.size(); i++) {
    std::string name = cols[i];
    std::string type = "CHAR";
    const size_t colon = name.find(':');
    if (colon != std::string::npos) {
      type = name.substr(colon + 1);
      name = name.substr(0, colon);
    }
    const std::string smark = i == 0 ? "\"\"" : ":\"|\"";
    const std::string emark = "\"|\"";
    s.append(" ").append(pad(name, width)).append(" ").append(pad(smark, 8)).append(" ").append(pad(emark, 8));
    s.append(" ").append(type).append("\n");
  }
  s += "=END\n";
  for (const auto &r : rows)
    s += r + "\n";
  return s;
}

// A published CUSIP with its check digit, from the first eight characters.
inline std::string with_check_digit(const std::string &cusip8) {
  return cusip8 + std::to_string(cusip_chk_digit_calc(cusip8.c_str()));
}

}  // namespace dbtest

#endif
