// A set-up deal whose deal and update directories are a temporary
// directory, for the load driver, record typing and the dispatcher.
#ifndef OCMO_TESTS_PARSER_LOAD_FIXTURE_H
#define OCMO_TESTS_PARSER_LOAD_FIXTURE_H

#include <string>
#include <vector>

#include "parser/cmolex.h"
#include "read_fixture.h"

namespace loadtest {

using readtest::TempDir;
using readtest::write_file;

struct LoadDeal {
  TempDir dir;
  TopDeal top;
  CMO *c = nullptr;
  char *fn = nullptr;
  explicit LoadDeal(int mode = 0, const char *name = "PT100", long settle = 20240115) {
    const std::string dirs = dir.path + " " + dir.path;
    EXPECT_EQ(top.setup(dirs.c_str(), name, mode, settle), 0) << top.msg();
    c = top.cmop;
  }
  ~LoadDeal() {
    if (c) {
      // The input is the deal file; an include file is its slot's.
      c->cmo_pars_orvelfilep = nullptr;
      cmo_orvelfile_free(c, &c->cmo_pars_cdi_orvelfilep);
      cm_pars_file_close(c, nullptr);
      // The interface record's name, which the loader frees with the record.
      orvelsys_free(top.ocmo.ocmo_dealname, 0, &c->cmo_orvelsys, nullptr);
      top.ocmo.ocmo_dealname = nullptr;
    }
    free(fn);
  }
  LoadDeal(const LoadDeal &) = delete;
  LoadDeal &operator=(const LoadDeal &) = delete;
  std::string msg() const { return top.msg(); }
  // Writes a file of the deal directory (names are lower case on disk).
  void write(const std::string &name, const std::string &text) { write_file(dir.file(name), text); }
  // Makes text the deal's current input, read as a deal file.
  void input(const std::string &text, int parsing_what = 1) {
    write("input.cdi", text);
    ORVELFILE *f = cm_orvelfile_fopen(c, dir.file("input.cdi").c_str(), "rb", 65536);
    ASSERT_NE(f, nullptr);
    free(fn);
    fn = strdup(dir.file("input.cdi").c_str());
    // The input is the deal file, which a parse error closes with the deal.
    c->cmo_pars_orvelfilep = nullptr;
    cmo_orvelfile_free(c, &c->cmo_pars_cdi_orvelfilep);
    c->cmo_pars_cdi_orvelfilep = f;
    cmo_pars_file_start(c, fn, f, parsing_what, nullptr);
  }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, [&] { body(); });
  }
};

}  // namespace loadtest

#endif
