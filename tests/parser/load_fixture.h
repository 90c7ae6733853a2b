// A set-up deal whose deal and update directories are a temporary
// directory, for the load driver, record typing and the dispatcher.
#ifndef OCMO_TESTS_PARSER_LOAD_FIXTURE_H
#define OCMO_TESTS_PARSER_LOAD_FIXTURE_H

#include <cstring>
#include <fstream>
#include <sstream>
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

// Reads a section up to the next "!" record and leaves it for the dispatcher.
inline void skip_section(CMO *c) {
  while (!cm_rdrec_v3(c, 1, 3, nullptr))
    if (c->cmo_pars_tknp[0] == '!')
      return;
  c->cmo_pars_rdrec[0] = 0;
  c->cmo_pars_tknp = c->cmo_pars_rdrec;
}

// What a tranche section "A" with one 400,000,000 block first paying
// 20240125 leaves in the deal, for tests that stand in for the tranche parser.
inline void add_pt100_tranche_a(CMO *c) {
  auto *b = (PAYBLOCK *)orvelsys_sizemalloc_exact(sizeof(PAYBLOCK), &c->cmo_orvelsys, nullptr);
  b->pb_blockno = 1;
  b->pb_real = 1;
  b->pb_orig_bal = 400000000;
  b->pb_sum_princpct = b->pb_sum_intpct = 1;
  b->pb_cdi_stages.pbs_firstpay = 20240125;
  b->pb_next = c->cmo_blocks;
  c->cmo_blocks = b;
  c->cmo_nblocks++;
  auto *t = (TRANCHE *)orvelsys_sizemalloc_exact(sizeof(TRANCHE), &c->cmo_orvelsys, nullptr);
  strcpy(t->t_name, "A");
  t->t_binfop = (BLOCKPCT *)orvelsys_sizemalloc_exact(sizeof(BLOCKPCT), &c->cmo_orvelsys, nullptr);
  t->t_binfop->bpct_blockno = 1;
  t->t_binfop->bpct_blkp = b;
  t->t_binfop->bpct_princ = t->t_binfop->bpct_int = 1;
  t->t_next = c->cmo_tranches;
  c->cmo_tranches = t;
  c->cmo_ntranches++;
}

// PT100 with its one tranche A paid by SEQUENTIAL, settled before its first
// pay date.
inline const char *const kPt100 =
    "! PT100.CDI\n"
    "! DEAL SIZE 400000000\n"
    "! SETTLEMENT DATE: 20231228\n"
    "! TRANCHE \"A\" SEN_FIX\n"
    " BLOCK 400000000 AT 7.5 DELAY 0 FREQ M DATED 20231225 NEXT 20240125\n"
    "! CMO BLOCK PAYMENT RULES\n"
    " pay: SEQUENTIAL(\"A\")\n"
    "! COLLATERAL\n"
    "GNMA 1/1/2024 55 54\n"
    "M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n";

// A file of the PT100 fixtures in tests/data/pt100.
inline std::string pt100_fixture(const std::string &name) {
  std::ifstream in(std::string(OCMO_TEST_DATA) + "/pt100/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace loadtest

#endif
