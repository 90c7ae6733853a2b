// Keyed seeks by every strategy (scan, sorted file, index in file order,
// sorted index, stored secondary index) against a model of the records, and
// stepping back over fixed and variable-length records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>

#include "datapipe/datapipe.h"
#include "dp_test_util.h"

using namespace dptest;

namespace {

struct Rec {
  std::string key;  // "" is a missing key
  int seq;
};

/* Keys with duplicates, missing keys and common prefixes. */
std::vector<Rec> sorted_records() {
  const char *keys[] = {"", "", "AA", "BB", "BB", "BD", "DD", "FA", "FB", "FB", "FB", "HH", "KK", "KZ"};
  std::vector<Rec> v;
  int seq = 1;
  for (const char *k : keys)
    v.push_back({k, seq++});
  return v;
}

std::vector<Rec> shuffled(std::vector<Rec> v) {
  std::mt19937 rng(11);
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

enum class Kind { Scan, Binary };

/* The record a seek must find, from the first record on. */
std::optional<int> expected(const std::vector<Rec> &file, Kind kind, int mode, const std::string &sought) {
  auto cmp = [&](const std::string &k) {
    if (mode == 7)
      return k.compare(0, sought.size(), sought);
    return k.compare(sought);
  };
  std::vector<Rec> order = file;
  if (kind == Kind::Binary)
    std::stable_sort(order.begin(), order.end(), [](const Rec &a, const Rec &b) { return a.key < b.key; });
  std::optional<int> eq, ge, le, last_less;
  for (const Rec &r : order) {
    if (r.key.empty())
      continue;
    const int c = cmp(r.key);
    if (c == 0 && !eq)
      eq = r.seq;
    if (c >= 0 && !ge)
      ge = r.seq;
    if (c <= 0 && !le)
      le = r.seq;
    if (c < 0)  // in key order the last one is the last of the greatest smaller key
      last_less = r.seq;
  }
  switch (mode) {
    case 4:
    case 7:
      return eq;
    case 5:
      return ge;
    default:
      if (kind == Kind::Scan)
        return le;
      return eq ? eq : last_less;
  }
}

std::string with_sort_field(std::string content) {
  content.insert(content.find("=END\n"), "=SORT_FIELD KEY\n");
  return content;
}

std::string soft_file(const std::vector<Rec> &recs, bool sorted = false) {
  std::string f = pipe_format({{"KEY", "CHAR"}, {"SEQ", "INT"}});
  if (sorted)
    f = with_sort_field(f);
  for (const Rec &r : recs)
    f += r.key + "|" + std::to_string(r.seq) + "|" + std::string((size_t)(r.seq % 5), ' ') + "\n";
  return f;
}

std::string fixed_file(const std::vector<Rec> &recs, bool sorted = false) {
  std::string f =
      "=DATAPIPE_VERSION 1.2\n=FORMAT\nSNAME SPOS LENGTH REPTYPE\nKEY   1    4      CHAR\nSEQ   5    4      "
      "INT\n=END\n";
  if (sorted)
    f = with_sort_field(f);
  for (const Rec &r : recs) {
    char buf[16];
    snprintf(buf, sizeof buf, "%-4s%4d", r.key.c_str(), r.seq);
    f += buf;
  }
  return f;
}

/* Seeks and reads the found record's SEQ, or nothing when not found. */
std::optional<int> seek_seq(DATAPIPE *dpp, int mode, const std::string &sought, int *rc_out = nullptr) {
  const int key = dp_fldname_to_fldno(dpp, "KEY");
  const int seq = dp_fldname_to_fldno(dpp, "SEQ");
  dp_seek_datapipe(dpp, 0, 0);
  DATAVALUE *v = &dpp->datapipe_v_dataval[key];
  dp_clear_dataval_fld(dpp, v);
  v->dataval_value.strval = const_cast<char *>(sought.c_str());  // referenced, not owned
  const int rc = dp_seek_datapipe(dpp, mode, key);
  // The sought value survives the seek untouched.
  EXPECT_EQ(dpp->datapipe_v_dataval[key].dataval_value.strval, sought.c_str());
  dpp->datapipe_v_dataval[key].dataval_value.strval = nullptr;
  if (rc_out)
    *rc_out = rc;
  if (rc != 0)
    return std::nullopt;
  EXPECT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  return (int)dp_fld_dblval(dpp, seq, nullptr);
}

std::string show(const std::optional<int> &v) {
  return v ? std::to_string(*v) : "not found";
}

struct Strategy {
  std::string name;
  Kind kind;
  bool sorted_file;
  bool scan_index;  // build an in-memory index first
};

}  // namespace

TEST(DpSeek, EveryKeyModeFindsTheModelsRecord) {
  const Strategy strategies[] = {
      {"sequential scan", Kind::Scan, false, false},
      {"sorted file", Kind::Binary, true, false},
      {"index in file order", Kind::Scan, false, true},
      {"sorted index", Kind::Binary, true, true},
  };
  const char *sought_keys[] = {"0", "AA", "B", "BB", "BC", "C", "FB", "FZ", "HH", "KZ", "ZZ", "K"};
  for (const bool fixed : {false, true}) {
    for (const Strategy &s : strategies) {
      TempDir dir;
      Msgs msgs;
      const std::vector<Rec> recs = s.sorted_file ? sorted_records() : shuffled(sorted_records());
      const std::string content = fixed ? fixed_file(recs, s.sorted_file) : soft_file(recs, s.sorted_file);
      DATAPIPE *dpp = open_file(dir.write("data.dat", content), &msgs);
      ASSERT_NE(dpp, nullptr) << msgs.all();
      if (s.scan_index) {
        dp_create_seek_index(dpp, dp_fldname_to_fldno(dpp, "KEY"));
        ASSERT_NE(dpp->datapipe_v_datafmt[0].datafldfmt_dataidx_list, nullptr);
      }
      for (const int mode : {4, 5, 6, 7}) {
        for (const char *k : sought_keys) {
          SCOPED_TRACE(s.name + (fixed ? " fixed" : " soft") + " mode " + std::to_string(mode) + " key " + k);
          const std::optional<int> want = expected(recs, s.kind, mode, k);
          int rc = -1;
          const std::optional<int> got = seek_seq(dpp, mode, k, &rc);
          EXPECT_EQ(show(got), show(want)) << msgs.all();
          EXPECT_EQ(rc, want ? 0 : 1);
        }
      }
      dp_close_datapipe(&dpp);
    }
  }
}

TEST(DpSeek, RepeatedExactSeeksStepThroughDuplicates) {
  const Strategy strategies[] = {
      {"sequential scan", Kind::Scan, false, false},
      {"sorted file", Kind::Binary, true, false},
      {"sorted index", Kind::Binary, true, true},
  };
  for (const Strategy &s : strategies) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    Msgs msgs;
    const std::vector<Rec> recs = s.sorted_file ? sorted_records() : shuffled(sorted_records());
    DATAPIPE *dpp = open_file(dir.write("d.dat", soft_file(recs, s.sorted_file)), &msgs);
    ASSERT_NE(dpp, nullptr) << msgs.all();
    if (s.scan_index)
      dp_create_seek_index(dpp, 0);
    std::vector<int> want, got;
    for (const Rec &r : recs)
      if (r.key == "FB")
        want.push_back(r.seq);
    std::string sought = "FB";
    dp_seek_datapipe(dpp, 0, 0);
    for (;;) {
      DATAVALUE *v = &dpp->datapipe_v_dataval[0];
      dp_clear_dataval_fld(dpp, v);
      v->dataval_value.strval = sought.data();
      const int rc = dp_seek_datapipe(dpp, 4, 0);
      dpp->datapipe_v_dataval[0].dataval_value.strval = nullptr;
      if (rc != 0)
        break;
      ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
      got.push_back((int)dp_fld_dblval(dpp, 1, nullptr));
      ASSERT_LE(got.size(), want.size());
    }
    EXPECT_EQ(got, want);
    dp_close_datapipe(&dpp);
  }
}

TEST(DpSeek, StoredSecondaryIndexFromTheConverter) {
  TempDir dir;
  Msgs msgs;
  const std::vector<Rec> recs = shuffled(sorted_records());
  const std::string in_fn = dir.write("in.dat", soft_file(recs));
  std::string out_fmt =
      "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n"
      "SNAME SPOSMARK EPOSMARK REPTYPE LENGTH\n"
      "IDX   \"\"       \"|\"      CHAR    60\n"
      "KEY   :\"|\"     \"|\"      CHAR\n"
      "SEQ   :\"|\"     \"|\"      INT\n"
      "=INDEX_FIELD IDX KEY SEQ\n=END\n";
  const std::string fmt_fn = dir.write("out.fmt", out_fmt);
  const std::string out_fn = dir.file("out.dat");
  DATAPIPE *inp = open_file(in_fn, &msgs);
  ASSERT_NE(inp, nullptr) << msgs.all();
  ASSERT_EQ(dp_convert_datafile(inp, out_fn.c_str(), fmt_fn.c_str(), nullptr), 0) << msgs.all();
  dp_close_datapipe(&inp);

  DATAPIPE *dpp = open_file(out_fn, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  // The stored order of each indexed field is its key order.
  const char *sought_keys[] = {"AA", "B", "BB", "BC", "FB", "FZ", "KZ", "ZZ", "0"};
  for (const int mode : {4, 5, 6, 7})
    for (const char *k : sought_keys) {
      SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + " key " + k);
      EXPECT_EQ(show(seek_seq(dpp, mode, k)), show(expected(recs, Kind::Binary, mode, k))) << msgs.all();
    }
  const DATAFLDFMT *kf = &dpp->datapipe_v_datafmt[dp_fldname_to_fldno(dpp, "KEY")];
  EXPECT_EQ(kf->datafldfmt_dataidx_len, (long)recs.size());
  EXPECT_EQ(dpp->datapipe_last_recnum, (long)recs.size() - 1);
  dp_close_datapipe(&dpp);
}

TEST(DpSeek, MissingSoughtValueIsAnError) {
  Msgs msgs;
  DATAPIPE *dpp = open_mem(soft_file({{"AA", 1}, {"", 2}}), &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  dp_clear_dataval_fld(dpp, &dpp->datapipe_v_dataval[0]);
  EXPECT_EQ(dp_seek_datapipe(dpp, 4, 0), DP_ERRDIE);
  EXPECT_TRUE(msgs.has("ERROR: seek failed because of: EMPTY_CMPVAL(2)")) << msgs.all();
  EXPECT_EQ(dp_seek_datapipe(dpp, 8, 3), 0);
  dp_close_datapipe(&dpp);
}

/* ------------------------------------------------------------------ */
/* Stepping back                                                        */
/* ------------------------------------------------------------------ */

TEST(DpSeek, SteppingBackAndFromTheEnd) {
  const int n_recs = 30;
  std::vector<Rec> recs;
  for (int i = 1; i <= n_recs; i++)
    recs.push_back({std::string(1, (char)('A' + i % 26)), i});
  TempDir dir;
  // Variable-length records through the writer: a record-length field.
  const std::string var_fmt = dir.write(
      "var.fmt",
      "=DATAPIPE_VERSION 1.2\n=MIN_RECORD_LENGTH 3\n=FORMAT\nSNAME SPOS LENGTH REPTYPE\nL     1    3      INT\n"
      "SEQ   4    4      INT\nKEY   8    30     CHAR\n=VAR_RECLEN_FIELD L\n=END\n");
  {
    Msgs msgs;
    DATAPIPE *w = dp_open_datapipe(dir.file("var.dat").c_str(), 2, var_fmt.c_str(), 0, collect, &msgs);
    ASSERT_NE(w, nullptr) << msgs.all();
    for (const Rec &r : recs) {
      dp_set_fld_dblval(w, 1, r.seq, nullptr);
      DATAVALUE *v = &w->datapipe_v_dataval[2];
      dp_clear_dataval_fld(w, v);
      // Records without a key are shorter.
      std::string key(1 + (size_t)(r.seq % 7), 'k');
      v->dataval_value.strval = r.seq % 3 ? key.data() : nullptr;
      ASSERT_EQ(dp_write_datapipe(w), DP_NO_ERROR) << msgs.all();
      v->dataval_value.strval = nullptr;
    }
    dp_close_datapipe(&w);
  }
  const std::pair<std::string, std::string> files[] = {
      {"newline", dir.write("soft.dat", soft_file(recs))},
      {"fixed", dir.write("fixed.dat", fixed_file(recs))},
      {"record-length field", dir.file("var.dat")},
  };
  for (const auto &[name, fn] : files) {
    Msgs msgs;
    DATAPIPE *dpp = open_file(fn, &msgs);
    ASSERT_NE(dpp, nullptr) << name << msgs.all();
    const int seq = dp_fldname_to_fldno(dpp, "SEQ");
    auto next_seq = [&]() -> int {
      const int rc = dp_read_datapipe(dpp);
      return rc == DP_NO_ERROR ? (int)dp_fld_dblval(dpp, seq, nullptr) : -rc;
    };
    for (const int at : {0, 1, 5, 19, 20, 21, 30}) {
      for (const int back : {0, 1, 2, 7, 19, 20, 25, 40}) {
        SCOPED_TRACE(name + " at " + std::to_string(at) + " back " + std::to_string(back));
        ASSERT_EQ(dp_seek_datapipe(dpp, 0, at), 0);
        EXPECT_EQ(dp_seek_datapipe(dpp, 3, back), 0);
        const int want = std::max(at - back, 0) + 1;
        EXPECT_EQ(next_seq(), want <= n_recs ? want : -DP_END_OF_FILE);
      }
    }
    for (const int from_end : {0, 1, 2, 19, 30, 31}) {
      SCOPED_TRACE(name + " from end " + std::to_string(from_end));
      EXPECT_EQ(dp_seek_datapipe(dpp, 1, from_end), 0);
      const int want = std::max(n_recs - from_end, 0) + 1;
      EXPECT_EQ(next_seq(), want <= n_recs ? want : -DP_END_OF_FILE);
    }
    dp_close_datapipe(&dpp);
  }
}

TEST(DpSeek, FromTheEndOfAnEmptyFile) {
  Msgs msgs;
  DATAPIPE *dpp = open_mem(soft_file({}), &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(dp_seek_datapipe(dpp, 1, 1), 0);
  EXPECT_EQ(dp_read_datapipe(dpp), DP_END_OF_FILE);
  dp_close_datapipe(&dpp);
}
