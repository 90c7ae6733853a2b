// Deal files in a temporary directory, read record by record through the
// deal-file reader of a set-up deal.
#ifndef OCMO_TESTS_PARSER_READ_FIXTURE_H
#define OCMO_TESTS_PARSER_READ_FIXTURE_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../deal/deal_fixture.h"
#include "parser/cmoread.h"

namespace readtest {

struct TempDir {
  std::string path;
  // Lower case throughout: names are lower-cased on their way to the disk.
  TempDir() {
    static int serial = 0;
    for (;;) {
      char name[64];
      snprintf(name, sizeof name, "/tmp/ocmo_read_%ld_%d", (long)getpid(), ++serial);
      if (mkdir(name, 0700) == 0) {
        path = name;
        return;
      }
      if (errno != EEXIST)
        abort();
    }
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0)
      fprintf(stderr, "could not remove %s\n", path.c_str());
  }
  std::string file(const std::string &name) const { return path + "/" + name; }
};

inline void write_file(const std::string &fn, const std::string &bytes) {
  FILE *fp = fopen(fn.c_str(), "wb");
  ASSERT_NE(fp, nullptr) << fn;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), fp), bytes.size());
  fclose(fp);
}

inline std::string read_file(const std::string &fn) {
  std::string out;
  FILE *fp = fopen(fn.c_str(), "rb");
  if (!fp)
    return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    out.append(buf, n);
  fclose(fp);
  return out;
}

// Compresses with the lz4 command, so the frames are not our own making.
inline std::string lz4_file(const std::string &plain_fn) {
  const std::string out = plain_fn + ".lz4";
  const std::string cmd = "lz4 -q -f '" + plain_fn + "' '" + out + "'";
  if (system(cmd.c_str()) != 0)
    ADD_FAILURE() << "lz4 failed: " << cmd;
  return out;
}

// One record as the reader delivered it.
struct Rec {
  std::string text;
  std::string raw;  // the written copy; empty when the record was not upper-cased
  bool has_raw = false;
  int recnum = 0;
};

// A set-up deal that reads files.
struct Reader {
  TopDeal top;
  CMO *c = nullptr;
  char *fn = nullptr;  // the name being read, owned here
  Reader() {}
  // Sets the deal up (after the caller has filled top.misc).
  void setup() {
    ASSERT_EQ(top.setup(), 0) << top.msg();
    c = top.cmop;
  }
  ~Reader() {
    if (c) {
      // The input is the deal file; an include file is its slot's.
      c->cmo_pars_orvelfilep = nullptr;
      cmo_orvelfile_free(c, &c->cmo_pars_cdi_orvelfilep);
      cm_pars_file_close(c, nullptr);
    }
    free(fn);
  }
  // Opens name through the deal's opener and makes it the current input.
  bool start(const std::string &name, int parsing_what = 1, uint64_t init_read_size = 65536) {
    // The input is the deal file, which a parse error closes with the deal.
    c->cmo_pars_orvelfilep = nullptr;
    cmo_orvelfile_free(c, &c->cmo_pars_cdi_orvelfilep);
    ORVELFILE *f = cm_orvelfile_fopen(c, name.c_str(), "rb", init_read_size);
    if (!f)
      return false;
    free(fn);
    fn = strdup(name.c_str());
    c->cmo_pars_cdi_orvelfilep = f;
    cmo_pars_file_start(c, fn, f, parsing_what, nullptr);
    return true;
  }
  // The next record; false at the end of the input.
  bool next(Rec &r, int skip = 1, int expand = 3) {
    const int ended = cm_rdrec_v3(c, skip, expand, nullptr);
    if (ended)
      return false;
    r.text = c->cmo_pars_rdrec;
    r.has_raw = c->cmo_pars_rdrec_raw != nullptr;
    r.raw = r.has_raw ? c->cmo_pars_rdrec_raw : "";
    r.recnum = c->cmo_pars_recnum;
    return true;
  }
  // Every record to the end; the trap code of an error that stopped it.
  int all(std::vector<Rec> &out, int skip = 1, int expand = 3) {
    return deal_trap(c, [&] {
      Rec r;
      while (next(r, skip, expand))
        out.push_back(r);
    });
  }
  std::vector<std::string> texts(int *code = nullptr) {
    std::vector<Rec> recs;
    const int rc = all(recs);
    if (code)
      *code = rc;
    else
      EXPECT_EQ(rc, 0) << top.msg();
    std::vector<std::string> t;
    for (auto &r : recs)
      t.push_back(r.text);
    return t;
  }
  std::string msg() const { return top.msg(); }
};

}  // namespace readtest

#endif
