// Finding and opening deal files: withdrawn files, the name cache, the
// host's alternate-file callback with its memory windows, LZ4 frames, call
// recording and information-only update files.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "pooldata/dataconn.h"
#include "read_fixture.h"

using namespace readtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A first line with the withdrawn-file mark, padded to n bytes.
std::string torpedo_file(size_t n, const std::string &first = "! TORPEDO this file is withdrawn") {
  std::string s = first + "\n";
  while (s.size() < n)
    s += s.size() + 1 == n ? "\n" : "x";
  s.resize(n);
  return s;
}

// ---- the host's alternate-file callback ----

struct HostCall {
  std::string fn;
  bool has_mode;
  bool has_altfile;
  size_t read_pos, read_size;
};

struct Host {
  std::vector<HostCall> calls;
  std::string rename_to;                 // non-empty: the name handed back
  const std::string *content = nullptr;  // non-null: handed in memory
  size_t piece = 4096;
  bool absent = false;
  std::string name_buff;
};

char *host_fcn(void *userp, const char *fn, const char *mode, void *altfilep) {
  Host *h = static_cast<Host *>(userp);
  auto *alt = static_cast<OCMO_ALTFILE *>(altfilep);
  h->calls.push_back(
      {fn, mode != nullptr, alt != nullptr, alt ? alt->altfile_read_pos : 0, alt ? alt->altfile_read_size : 0});
  if (h->absent)
    return nullptr;
  h->name_buff = h->rename_to.empty() ? fn : h->rename_to;
  if (h->content && alt) {
    alt->altfile_file_size = h->content->size();
    if (alt->altfile_read_pos < h->content->size()) {
      alt->altfile_membuff = const_cast<char *>(h->content->data()) + alt->altfile_read_pos;
      alt->altfile_buff_size = std::min(h->piece, h->content->size() - alt->altfile_read_pos);
    } else {
      alt->altfile_membuff = nullptr;
      alt->altfile_buff_size = 0;
    }
  }
  return h->name_buff.data();
}

struct Files : ::testing::Test {
  TempDir dir;
  Host host;
  Reader rd;
  void setup(bool with_host) {
    if (with_host) {
      rd.top.misc.ocmomisc_alteruse.altu_altfile_fcn = host_fcn;
      rd.top.misc.ocmomisc_alteruse.altu_altfile_userp = &host;
    }
    rd.setup();
  }
};

// ---- withdrawn files ----

TEST_F(Files, OnlyA100To199ByteFileWithTheMarkIsWithdrawn) {
  setup(false);
  struct Case {
    size_t size;
    int absent;
  };
  for (Case c : {Case{99, 0}, Case{100, 1}, Case{150, 1}, Case{199, 1}, Case{200, 0}}) {
    SCOPED_TRACE(c.size);
    const std::string fn = dir.file("t" + std::to_string(c.size) + ".cdu");
    write_file(fn, torpedo_file(c.size));
    EXPECT_EQ(cmo_access(rd.c, fn.c_str()), c.absent);
    EXPECT_EQ(cm_is_torpedo_file(fn.c_str()), c.absent);
  }
  EXPECT_EQ(cmo_access(rd.c, dir.file("missing.cdu").c_str()), 1);
}

TEST_F(Files, TheMarkIsLookedForInTheFirst79Characters) {
  setup(false);
  const std::string late = dir.file("late.cdu"), early = dir.file("early.cdu");
  write_file(late, torpedo_file(150, "!" + std::string(79, ' ') + "TORPEDO"));
  write_file(early, torpedo_file(150, "!" + std::string(71, ' ') + "TORPEDO"));
  EXPECT_EQ(cmo_access(rd.c, late.c_str()), 0);
  EXPECT_EQ(cmo_access(rd.c, early.c_str()), 1);
}

TEST_F(Files, AWithdrawnFileOpensButStaysAbsentAfterwards) {
  setup(false);
  const std::string fn = dir.file("w.cdu");
  write_file(fn, torpedo_file(150));
  ORVELFILE *f = cm_orvelfile_fopen(rd.c, fn.c_str(), "rb", 0);
  ASSERT_NE(f, nullptr);
  cmo_orvelfile_free(rd.c, &f);
  // Mended: the cache keeps the verdict, not only the name.
  EXPECT_EQ(cmo_access(rd.c, fn.c_str()), 1);
  EXPECT_EQ(cmo_access(rd.c, fn.c_str()), 1);
  f = cm_orvelfile_fopen(rd.c, fn.c_str(), "rb", 0);
  EXPECT_NE(f, nullptr);
  cmo_orvelfile_free(rd.c, &f);
}

TEST_F(Files, AWithdrawnFileHandedInMemoryIsAbsent) {
  setup(true);
  const std::string content = torpedo_file(150);
  host.content = &content;
  EXPECT_EQ(cmo_access(rd.c, "MEM.CDU"), 1);
  const std::string plain(150, 'x');
  host.content = &plain;
  EXPECT_EQ(cmo_access(rd.c, "MEM2.CDU"), 0);
  // The host heard that the window was complete.
  ASSERT_FALSE(host.calls.empty());
  EXPECT_EQ(host.calls.back().read_pos, 150u);
  EXPECT_EQ(host.calls.back().read_size, 0u);
}

// ---- the name cache and the host ----

TEST_F(Files, ASecondExistenceQuestionIsAnsweredFromTheCache) {
  setup(true);
  const std::string fn = dir.file("a.cdu");
  write_file(fn, "A\n");
  EXPECT_EQ(cmo_access(rd.c, fn.c_str()), 0);
  const size_t n = host.calls.size();
  EXPECT_GE(n, 1u);
  EXPECT_EQ(cmo_access(rd.c, fn.c_str()), 0);
  EXPECT_EQ(host.calls.size(), n);
  // A question with a mode asks the host again.
  char *name = cmo_maybe_altfile2(rd.c, fn.c_str(), 0, "rb", nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), fn);
  EXPECT_EQ(host.calls.size(), n + 1);
  // An absent file is cached as absent.
  host.absent = true;
  EXPECT_EQ(cmo_access(rd.c, dir.file("none.cdu").c_str()), 1);
  host.absent = false;
  EXPECT_EQ(cmo_access(rd.c, dir.file("none.cdu").c_str()), 1);
}

TEST_F(Files, TheHostMayRenameAFile) {
  setup(true);
  const std::string real = dir.file("real.cdi");
  write_file(real, "Line one\n");
  host.rename_to = real;
  ASSERT_TRUE(rd.start("DEAL1.CDI"));
  EXPECT_THAT(rd.texts(), ElementsAre("LINE ONE"));
  ASSERT_FALSE(host.calls.empty());
  EXPECT_EQ(host.calls[0].fn, "DEAL1.CDI");
  EXPECT_TRUE(host.calls[0].has_mode);
}

TEST_F(Files, AFileHandedInPiecesFillsItsFirstWindowThenTellsTheHost) {
  setup(true);
  std::string content;
  for (int i = 0; content.size() < 20000; i++)
    content += "REC " + std::to_string(i) + " abc\n";
  content.resize(19999);
  content += "\n";
  ASSERT_EQ(content.size(), 20000u);
  host.content = &content;
  ORVELFILE *f = cm_orvelfile_fopen(rd.c, "BIG.CDI", "rb", 8000);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[0].read_pos, 0u);
  EXPECT_EQ(host.calls[0].read_size, 8000u);
  EXPECT_EQ(host.calls[1].read_pos, 4096u);
  EXPECT_EQ(host.calls[1].read_size, 3904u);
  EXPECT_EQ(host.calls[2].read_pos, 20000u);
  EXPECT_EQ(host.calls[2].read_size, 0u);
  EXPECT_EQ(f->orvelfile_membuff_size, 8000u);
  EXPECT_EQ(std::string(f->orvelfile_membuff, 8000), content.substr(0, 8000));
  EXPECT_STREQ(f->orvelfile_fn, "BIG.CDI");
  // The rest comes window by window as the file is read.
  std::string all;
  char buf[3000];
  size_t n;
  while ((n = orvelfile__fread(buf, 1, sizeof buf, f)) > 0)
    all.append(buf, n);
  EXPECT_EQ(all, content);
  cmo_orvelfile_free(rd.c, &f);
}

TEST_F(Files, AStingyHostGivesAWindowOfOnlyWhatItHanded) {
  setup(true);
  const std::string content(5000, 'Q');
  host.content = &content;
  host.piece = 1000;
  ORVELFILE *f = cm_orvelfile_fopen(rd.c, "S.CDI", "rb", 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->orvelfile_membuff_size, 5000u);
  cmo_orvelfile_free(rd.c, &f);
}

// ---- LZ4 ----

TEST_F(Files, AnLz4FrameReadsDecompressedWithADealAndRawWithout) {
  setup(false);
  const std::string plain = dir.file("deal.cdi");
  std::string text;
  for (int i = 0; i < 5000; i++)
    text += "TRANCHE \"A" + std::to_string(i) + "\" balance " + std::to_string(i * 7) + "\n";
  write_file(plain, text);
  const std::string packed = lz4_file(plain);
  const std::string packed_bytes = read_file(packed);
  ASSERT_GT(packed_bytes.size(), 4u);

  ASSERT_TRUE(rd.start(packed));
  EXPECT_EQ(rd.c->cmo_pars_orvelfilep->orvelfile_compress_flag, 1);
  const auto recs = rd.texts();
  ASSERT_EQ(recs.size(), 5000u);
  EXPECT_EQ(recs[4999], "TRANCHE \"A4999\" BALANCE 34993");

  ORVELFILE *f = cm_orvelfile_fopen(nullptr, packed.c_str(), "rb", 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->orvelfile_compress_flag, 0);
  std::string raw;
  char buf[4096];
  size_t n;
  while ((n = orvelfile__fread(buf, 1, sizeof buf, f)) > 0)
    raw.append(buf, n);
  EXPECT_EQ(raw, packed_bytes);
  orvelfile__free(&f, nullptr, nullptr);
}

TEST_F(Files, AnLz4FrameHandedInMemoryReadsDecompressed) {
  setup(true);
  const std::string plain = dir.file("m.cdi");
  write_file(plain, "Alpha\nBeta _\nGamma\n");
  const std::string packed = read_file(lz4_file(plain));
  host.content = &packed;
  host.piece = 7;
  ASSERT_TRUE(rd.start("M.CDI", 1, 8000));
  EXPECT_THAT(rd.texts(), ElementsAre("ALPHA", "BETA GAMMA"));
}

// ---- call recording ----

TEST_F(Files, AnOpenIsRecordedOnce) {
  setup(false);
  const std::string isr = dir.file("calls.isr");
  rd.c->cmo_isr_fn = orvelsys_cpymalloc(isr.c_str(), &rd.c->cmo_orvelsys, nullptr);
  const std::string fn = dir.file("r.cdi");
  write_file(fn, "A\n");
  ORVELFILE *f = cm_orvelfile_fopen(rd.c, fn.c_str(), "rb", 0);
  ASSERT_NE(f, nullptr);
  cmo_orvelfile_free(rd.c, &f);
  const std::string log = read_file(isr);
  EXPECT_THAT(log, HasSubstr("OPEN FILE|" + fn));
  EXPECT_EQ(log.find("OPEN FILE"), log.rfind("OPEN FILE"));
  // Nothing is recorded for a file that is not there.
  EXPECT_EQ(cm_orvelfile_fopen(rd.c, dir.file("gone.cdi").c_str(), "rb", 0), nullptr);
  EXPECT_EQ(read_file(isr), log);
}

TEST_F(Files, AnOpenThroughThePoolFileHookIsRecordedOnce) {
  setup(false);
  const std::string isr = dir.file("pool.isr");
  rd.c->cmo_isr_fn = orvelsys_cpymalloc(isr.c_str(), &rd.c->cmo_orvelsys, nullptr);
  const std::string fn = dir.file("2304.dat");
  write_file(fn, "P 1\n");
  MPL mpl{};
  mpl.mpl_altpath_userp = rd.c;
  mpl.mpl_altpath_fcn = cm_mbspool_altpath_fcn;
  ORVELFILE *f = nullptr;
  char *name = mpl.mpl_altpath_fcn(&mpl, fn.c_str(), "rb", &f);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(name, fn.c_str());
  cmo_orvelfile_free(rd.c, &f);
  std::string log = read_file(isr);
  // Mended: once by the opener, not again by the hook.
  EXPECT_EQ(log.find("OPEN FILE|" + fn), log.rfind("OPEN FILE"));
  EXPECT_NE(log.find("OPEN FILE|" + fn), std::string::npos);
  // Resolving without opening records it once too.
  unlink(isr.c_str());
  name = mpl.mpl_altpath_fcn(&mpl, fn.c_str(), "rb", nullptr);
  EXPECT_STREQ(name, fn.c_str());
  log = read_file(isr);
  EXPECT_EQ(log.find("OPEN FILE|" + fn), log.rfind("OPEN FILE"));
  EXPECT_NE(log.find("OPEN FILE|" + fn), std::string::npos);
}

// ---- information-only update files ----

TEST_F(Files, InformationOnlyUpdateFiles) {
  setup(false);
  struct Case {
    const char *what;
    std::string text;
    int info_only;
  };
  const std::vector<Case> cases = {
      {"the keyword", "! header\nPORTFOLIO_STRING \"INFO_ONLY\"\n", 1},
      {"in lower case", "portfolio_string \"info_only\"\n", 1},
      {"said to be not first", "X NOT_INFO_ONLY\nPORTFOLIO_STRING \"INFO_ONLY\"\n", 0},
      {"a !! record is passed over", "!! PORTFOLIO_STRING \"INFO_ONLY\"\nA\n", 0},
      {"no keyword", "A\nB\n", 0},
  };
  int i = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fn = dir.file("u" + std::to_string(i++) + ".cdu");
    write_file(fn, c.text);
    EXPECT_EQ(cm_is_info_only_cdu(rd.c, fn.c_str()), c.info_only);
  }
  EXPECT_EQ(cm_is_info_only_cdu(rd.c, dir.file("absent.cdu").c_str()), 0);
}

TEST_F(Files, TheScanLeavesTheCurrentInputAsItWas) {
  setup(false);
  const std::string cdi = dir.file("d.cdi"), cdu = dir.file("d.cdu");
  write_file(cdi, "First lower\nSecond\n");
  write_file(cdu, "portfolio_string \"info_only\"\n");
  ASSERT_TRUE(rd.start(cdi));
  Rec r;
  ASSERT_TRUE(rd.next(r));
  const char *rec = rd.c->cmo_pars_rdrec;
  EXPECT_EQ(cm_is_info_only_cdu(rd.c, cdu.c_str()), 1);
  EXPECT_EQ(rd.c->cmo_pars_rdrec, rec);
  EXPECT_STREQ(rd.c->cmo_pars_rdrec_raw, "First lower");
  EXPECT_EQ(rd.c->cmo_pars_fn, rd.fn);
  EXPECT_THAT(rd.texts(), ElementsAre("SECOND"));
}

}  // namespace
