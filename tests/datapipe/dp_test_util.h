// Helpers shared by the record-file tests.
#ifndef OCMO_TESTS_DATAPIPE_DP_TEST_UTIL_H
#define OCMO_TESTS_DATAPIPE_DP_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datapipe/datapipe.h"
#include "sys/portable.h"

namespace dptest {

struct Msgs {
  std::vector<std::string> v;
  std::string all() const {
    std::string s;
    for (const auto &m : v)
      s += m + "\n";
    return s;
  }
  bool has(const std::string &m) const {
    for (const auto &x : v)
      if (x == m)
        return true;
    return false;
  }
};

inline void collect(void *userp, const char *msg) {
  static_cast<Msgs *>(userp)->v.emplace_back(msg ? msg : "");
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // Temporary paths are the system's, in mixed case: use them as given.
    ocmo_use_case_sensitive_path = 2;
    std::string tmpl = (std::filesystem::temp_directory_path() / "dptestXXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string write(const std::string &name, const std::string &content) const {
    const auto p = path / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string file(const std::string &name) const { return (path / name).string(); }
};

/* Opens a record file whose format heads the memory text. */
inline DATAPIPE *open_mem(const std::string &text, Msgs *msgs) {
  return dp_open_datapipe(text.c_str(), 4, nullptr, 1, collect, msgs);
}

/* Opens a record file whose format heads the file. */
inline DATAPIPE *open_file(const std::string &fn, Msgs *msgs) {
  return dp_open_datapipe(fn.c_str(), 0, fn.c_str(), 1, collect, msgs);
}

/* The value of a field as text: numbers with %g, "NA" when missing. */
inline std::string text_of(DATAPIPE *dpp, int fld) {
  const DATAVALUE *v = &dpp->datapipe_v_dataval[fld];
  char buf[64];
  switch (v->dataval_datatype) {
    case DP_DATATYPE_STR:
      return v->dataval_value.strval ? v->dataval_value.strval : "NA";
    case DP_DATATYPE_CHR:
      return v->dataval_value.chrval ? std::string(1, v->dataval_value.chrval) : "NA";
    default: {
      const double d = dp_fld_dblval(dpp, fld, nullptr);
      if (d == DP_NA_DBL)
        return "NA";
      snprintf(buf, sizeof buf, "%.10g", d);
      return buf;
    }
  }
}

/* Reads every record; each record as the texts of the named fields joined by ','. */
inline std::vector<std::string> read_all(DATAPIPE *dpp, const std::vector<std::string> &fields,
                                         int *last_rc = nullptr) {
  std::vector<int> nos;
  for (const auto &f : fields)
    nos.push_back(dp_fldname_to_fldno(dpp, f.c_str()));
  std::vector<std::string> out;
  int rc;
  while ((rc = dp_read_datapipe(dpp)) == DP_NO_ERROR) {
    std::string row;
    for (size_t i = 0; i < nos.size(); i++)
      row.append(i ? "," : "").append(nos[i] < 0 ? std::string("?") : text_of(dpp, nos[i]));
    out.push_back(row);
  }
  if (last_rc)
    *last_rc = rc;
  return out;
}

struct Fld {
  std::string name, rep, dec = "", calc = "";
};

inline std::string pad(const std::string &s, size_t w) {
  return s.size() >= w ? s + " " : s + std::string(w + 1 - s.size(), ' ');
}

/* A soft-position format with '|' marks over the given fields. */
inline std::string pipe_format(const std::vector<Fld> &flds, const std::string &extra_header = "",
                               const std::string &version = "=DATAPIPE_VERSION 1.2\n") {
  std::string f = version + "=END_WITH_NEWLINE\n=SOFT_FLDPOS\n" + extra_header + "=FORMAT\n";
  f +=
      "SNAME_______ SPOSMARK EPOSMARK REPTYPE_____ DECIMALS CALCEXPR________________________________________________\n";
  for (size_t i = 0; i < flds.size(); i++) {
    const auto &d = flds[i];
    f += pad(d.name, 12) + pad(i == 0 ? "\"\"" : ":\"|\"", 8) + pad("\"|\"", 8) + pad(d.rep, 12) + pad(d.dec, 8) +
         d.calc + "\n";
  }
  f += "=END\n";
  return f;
}

}  // namespace dptest

#endif
