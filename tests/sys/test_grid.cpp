// Cluster grids: refining a clustering by cut values, widths and target counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sys/commutil.h"

namespace {

struct Rec {
  int id;
  char pad;  // leaves the keys below at offsets that suit no wider type
  char tkey[24];
  int32_t ikey;
  float fkey;
  double dkey;
};

enum KeyKind { KEY_INT = 1, KEY_FLOAT = 3, KEY_DOUBLE = 4, KEY_TEXT = 5 };

int key_offset(int type) {
  switch (type) {
    case KEY_FLOAT:
      return offsetof(Rec, fkey);
    case KEY_DOUBLE:
      return offsetof(Rec, dkey);
    case KEY_TEXT:
      return offsetof(Rec, tkey);
    default:
      return offsetof(Rec, ikey);
  }
}

// The records of one fixture, with every key kind holding the same value.
struct Items {
  std::vector<Rec> recs;
  std::vector<void *> para;

  explicit Items(const std::vector<double> &keys) : recs(keys.size()) {
    for (size_t i = 0; i < keys.size(); ++i) {
      Rec &r = recs[i];
      memset(&r, 0, sizeof r);
      r.id = (int)i;
      snprintf(r.tkey, sizeof r.tkey, "%.17g", keys[i]);
      r.ikey = (int32_t)keys[i];
      r.fkey = (float)keys[i];
      r.dkey = keys[i];
    }
    for (Rec &r : recs)
      para.push_back(&r);
  }
  const Rec &at(long i) const { return *(const Rec *)para[(size_t)i]; }
};

// Keys of each cluster in para order.
std::vector<std::vector<double>> cluster_keys(const Items &items, const std::vector<long> &g, int n) {
  std::vector<std::vector<double>> out;
  for (int c = 0; c < n; ++c) {
    const long end = c + 1 < n ? g[(size_t)c + 1] : (long)items.para.size();
    std::vector<double> keys;
    for (long i = g[(size_t)c]; i < end; ++i)
      keys.push_back(items.at(i).dkey);
    out.push_back(keys);
  }
  return out;
}

struct Refined {
  int n_clusters;
  std::vector<long> g;
  int n_out;
  double d_out;
};

Refined refine(Items &items, std::vector<long> g, int type, int n_in, double d_in, const std::vector<double> *cuts,
               double margin = 0, char preserve_order = 0, ORVELSYS *sysp = nullptr) {
  g.resize(items.para.size() + 1);
  const long n_clusters = (long)std::count_if(g.begin() + 1, g.end(), [](long v) { return v > 0; }) + 1;
  Refined r{};
  r.n_out = n_in;
  r.d_out = d_in;
  r.n_clusters = orvelsys_cluster_new_dim(items.para.data(), (long)items.para.size(), g.data(), n_clusters,
                                          key_offset(type), type, &r.n_out, &r.d_out, cuts ? cuts->data() : nullptr,
                                          margin, preserve_order, sysp, nullptr);
  g.resize((size_t)r.n_clusters);
  r.g = g;
  return r;
}

TEST(ClusterGrid, CutsOneDimension) {
  using V = std::vector<double>;
  struct Case {
    const char *what;
    V keys;
    std::vector<long> g;  // starts of the clustering before refining
    int type;
    int n_in;
    double d_in;
    V cuts;  // empty: no cut values
    double margin;
    std::vector<long> want_g;
    std::vector<V> want_keys;
    int want_n;
    double want_d;
  } cases[] = {
      {"width 0 groups equal keys",
       {5, 1, 2, 1, 5},
       {0},
       KEY_DOUBLE,
       0,
       0,
       {},
       0,
       {0, 2, 3},
       {{1, 1}, {2}, {5, 5}},
       3,
       0},
      {"width 1.5", {5, 1, 2, 1, 5}, {0}, KEY_DOUBLE, 0, 1.5, {}, 0, {0, 3}, {{1, 1, 2}, {5, 5}}, 2, 1.5},
      {"a cut below every key is passed over",
       {4, 2, 1},
       {0},
       KEY_DOUBLE,
       2,
       7,
       {0, 3},
       0,
       {0, 2},
       {{1, 2}, {4}},
       2,
       7},
      {"cuts above every key", {4, 2, 1}, {0}, KEY_DOUBLE, 2, 0, {5, 6}, 0, {0}, {{1, 2, 4}}, 1, 0},
      {"a key equal to a cut stays below it", {3, 2, 1}, {0}, KEY_DOUBLE, 1, 0, {2}, 0, {0, 2}, {{1, 2}, {3}}, 2, 0},
      {"-999 takes every remaining key",
       {30, 2, 1, 0},
       {0},
       KEY_DOUBLE,
       3,
       0,
       {1, -999, 10},
       0,
       {0, 2},
       {{0, 1}, {2, 30}},
       2,
       0},
      {"empty buckets between cuts are not made",
       {1, 9, 2, 8},
       {0},
       KEY_DOUBLE,
       4,
       0,
       {2, 4, 6, 8},
       0,
       {0, 2, 3},
       {{1, 2}, {8}, {9}},
       3,
       0},
      {"no cut values: one cluster", {3, 1, 2}, {0}, KEY_DOUBLE, 0, 0, {-5}, 0, {0}, {{1, 2, 3}}, 1, 0},
      {"target 2 with margin 0", {20, 0, 10}, {0}, KEY_DOUBLE, 2, 0, {}, 0, {0, 2}, {{0, 10}, {20}}, 2, 10},
      {"target above the item count", {3, 1, 2}, {0}, KEY_DOUBLE, 5, 0, {}, 0.5, {0, 1, 2}, {{1}, {2}, {3}}, 3, 0.5},
      {"range within the margin: one cluster",
       {1.004, 1, 1.002},
       {0},
       KEY_DOUBLE,
       1,
       0,
       {},
       0,
       {0},
       {{1, 1.002, 1.004}},
       1,
       1.004 - 1},
      {"all single items stay", {3, 1, 2}, {0, 1, 2}, KEY_DOUBLE, 4, 2.5, {}, 0, {0, 1, 2}, {{3}, {1}, {2}}, 0, 0},
      {"a single item keeps its start",
       {5, 1, 5, 1, 9},
       {0, 4},
       KEY_DOUBLE,
       0,
       0,
       {},
       0,
       {0, 2, 4},
       {{1, 1}, {5, 5}, {9}},
       2,
       0},
      {"later cluster starts shift",
       {9, 4, 4, 7, 3, 7},
       {0, 1, 3},
       KEY_DOUBLE,
       0,
       0,
       {},
       0,
       {0, 1, 3, 4},
       {{9}, {4, 4}, {3}, {7, 7}},
       2,
       0},
      {"integers with width 0.5",
       {3, 1, 3, 2, -4},
       {0},
       KEY_INT,
       0,
       0.5,
       {},
       0,
       {0, 1, 2, 3},
       {{-4}, {1}, {2}, {3, 3}},
       4,
       0.5},
      {"text keys order as numbers",
       {10, 2.5, -1, 100},
       {0},
       KEY_TEXT,
       0,
       0,
       {},
       0,
       {0, 1, 2, 3},
       {{-1}, {2.5}, {10}, {100}},
       4,
       0},
      {"text keys by width", {10, 2.5, -1, 11}, {0}, KEY_TEXT, 0, 5, {}, 0, {0, 2}, {{-1, 2.5}, {10, 11}}, 2, 5},
      {"float keys",
       {0.25, 0.75, 0.5, 3},
       {0},
       KEY_FLOAT,
       0,
       0.3,
       {},
       0,
       {0, 2, 3},
       {{0.25, 0.5}, {0.75}, {3}},
       3,
       0.3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Items items(c.keys);
    const Refined r = refine(items, c.g, c.type, c.n_in, c.d_in, c.cuts.empty() ? nullptr : &c.cuts, c.margin);
    EXPECT_EQ(r.n_clusters, (int)c.want_g.size());
    EXPECT_EQ(r.g, c.want_g);
    EXPECT_EQ(cluster_keys(items, r.g, r.n_clusters), c.want_keys);
    EXPECT_EQ(r.n_out, c.want_n);
    EXPECT_NEAR(r.d_out, c.want_d, 0.01);
  }
}

TEST(ClusterGrid, KeyTypesOutsideTheTableReadIntegers) {
  for (int type : {0, 2, 6, 99, -1}) {
    Items items({7, -2, 7, 5});
    // The int key sits at its own offset; any of these types must read it as such.
    std::vector<long> g(items.para.size() + 1);
    int n = 0;
    double d = 0;
    const int n_clusters = orvelsys_cluster_new_dim(items.para.data(), (long)items.para.size(), g.data(), 1,
                                                    offsetof(Rec, ikey), type, &n, &d, nullptr, 0, 0, nullptr, nullptr);
    ASSERT_EQ(n_clusters, 3) << "type " << type;
    EXPECT_EQ(cluster_keys(items, {g[0], g[1], g[2]}, 3), (std::vector<std::vector<double>>{{-2}, {5}, {7, 7}}))
        << "type " << type;
  }
}

// The width of a target count is the smallest that gives at most that many
// sub-clusters, to within the margin.
TEST(ClusterGrid, TargetCountFindsTheSmallestWidth) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> key(0, 400);
  for (int round = 0; round < 40; ++round) {
    std::vector<double> keys(25);
    for (double &k : keys)
      k = key(rng) / 4.0;
    std::vector<double> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    auto count_at = [&](double d) {
      int n = 0;
      double bound = 0;
      for (size_t i = 0; i < sorted.size(); ++i)
        if (i == 0 || sorted[i] > bound)
          ++n, bound = sorted[i] + d;
      return n;
    };
    const int target = 1 + round % 6;
    const double margin = round % 2 ? 0.001 : 0;
    Items items(keys);
    const Refined r = refine(items, {0}, KEY_DOUBLE, target, 0, nullptr, margin);
    const double eff = margin == 0 ? 0.01 : margin;
    EXPECT_LE(r.n_clusters, target);
    EXPECT_EQ(r.n_out, r.n_clusters);
    EXPECT_EQ(r.n_clusters, count_at(r.d_out));
    if (r.d_out > eff) {
      EXPECT_GT(count_at(r.d_out - eff), target) << "width " << r.d_out << " is not the smallest";
    }
    for (auto &cl : cluster_keys(items, r.g, r.n_clusters))
      EXPECT_LE(cl.back() - cl.front(), r.d_out);
  }
}

TEST(ClusterGrid, WidthSearchEndsWithoutARoomyMargin) {
  struct Case {
    const char *what;
    std::vector<double> keys;
    int target;
    double margin;
    int want_clusters;
  } cases[] = {
      {"margin below the spacing of doubles", {0, 0.5, 1}, 2, 1e-300, 2},
      {"negative margin", {0, 0.5, 1}, 2, -1, 2},
      {"large keys, tiny margin", {1e12, 1e12 + 1, 1e12 + 5}, 2, 1e-12, 2},
      {"infinite range", {0, 1, std::numeric_limits<double>::infinity()}, 1, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Items items(c.keys);
    const Refined r = refine(items, {0}, KEY_DOUBLE, c.target, 0, nullptr, c.margin);
    EXPECT_EQ(r.n_clusters, c.want_clusters);
  }
}

// Refining once per key, starting from one cluster, gives one cluster per
// distinct key pair; every cluster holds one pair only.
TEST(ClusterGrid, TwoDimensionsMakeAGrid) {
  struct Pair {
    double x;
    int32_t y;
  };
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> small(0, 4);
  std::vector<Pair> recs(200);
  for (Pair &p : recs)
    p = {(double)small(rng), (int32_t)small(rng) - 2};
  std::vector<void *> para;
  for (Pair &p : recs)
    para.push_back(&p);
  for (char preserve : {0, 1}) {
    std::vector<void *> work = para;
    std::vector<long> g(work.size() + 1);
    long n_clusters = 1;
    int n = 0;
    double d = 0;
    n_clusters = orvelsys_cluster_new_dim(work.data(), (long)work.size(), g.data(), n_clusters, offsetof(Pair, x), 4,
                                          &n, &d, nullptr, 0, preserve, nullptr, nullptr);
    d = 0.5;
    n = 0;
    n_clusters = orvelsys_cluster_new_dim(work.data(), (long)work.size(), g.data(), n_clusters, offsetof(Pair, y), 1,
                                          &n, &d, nullptr, 0, preserve, nullptr, nullptr);
    std::set<std::pair<double, int>> distinct;
    for (const Pair &p : recs)
      distinct.insert({p.x, p.y});
    ASSERT_EQ((size_t)n_clusters, distinct.size());
    std::set<std::pair<double, int>> seen;
    for (long c = 0; c < n_clusters; ++c) {
      const long end = c + 1 < n_clusters ? g[c + 1] : (long)work.size();
      ASSERT_LT(g[c], end);
      const Pair *first = (const Pair *)work[g[c]];
      for (long i = g[c]; i < end; ++i) {
        const Pair *p = (const Pair *)work[i];
        EXPECT_EQ(p->x, first->x);
        EXPECT_EQ(p->y, first->y);
      }
      EXPECT_TRUE(seen.insert({first->x, first->y}).second) << "pair split over two clusters";
    }
    std::vector<void *> a = para, b = work;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "the para array must stay a permutation";
  }
}

TEST(ClusterGrid, PreservedOrderKeepsEqualKeysInPlace) {
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> key(0, 3);
  std::vector<double> keys(150);
  for (double &k : keys)
    k = key(rng);
  Items items(keys);
  const Refined r = refine(items, {0}, KEY_DOUBLE, 0, 0, nullptr, 0, 1);
  ASSERT_EQ(r.n_clusters, 4);
  for (long i = 1; i < (long)items.para.size(); ++i) {
    const Rec &a = items.at(i - 1), &b = items.at(i);
    ASSERT_LE(a.dkey, b.dkey);
    if (a.dkey == b.dkey) {
      EXPECT_LT(a.id, b.id) << "equal keys out of their first order at " << i;
    }
  }
}

// Scratch comes from the context's allocator and all of it goes back.
struct HookCount {
  long live = 0;
  long taken = 0;
};

void *count_alloc(void *userp, void *old_block, int64_t, int64_t n_bytes, int zero_out) {
  auto *hc = (HookCount *)userp;
  if (n_bytes == 0) {
    if (old_block)
      --hc->live;
    free(old_block);
    return nullptr;
  }
  if (old_block)
    return nullptr;
  ++hc->live;
  ++hc->taken;
  return zero_out ? calloc((size_t)n_bytes, 1) : malloc((size_t)n_bytes);
}

TEST(ClusterGrid, ScratchGoesThroughTheContext) {
  HookCount hc;
  ORVELSYS_THALLOC th = {count_alloc, &hc};
  ORVELSYS sys = {nullptr, nullptr, &th};
  Items items({4, 4, 1, 3, 9, 3, 1});
  for (int n_in : {0, 2}) {
    const Refined r = refine(items, {0}, KEY_DOUBLE, n_in, 0, nullptr, 0, (char)n_in, &sys);
    EXPECT_GE(r.n_clusters, 2);
  }
  EXPECT_GT(hc.taken, 0);
  EXPECT_EQ(hc.live, 0);
}

}  // namespace
