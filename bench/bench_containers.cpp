// Sorts and hash lookups of the system layer against the standard library.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "sys/commutil.h"

namespace {

struct Rec {
  double key;
  int id;
};

int rec_cmp(void *, const void *a, const void *b) {
  double ka = static_cast<const Rec *>(a)->key, kb = static_cast<const Rec *>(b)->key;
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

bool rec_less(const void *a, const void *b) {
  return static_cast<const Rec *>(a)->key < static_cast<const Rec *>(b)->key;
}

// Keys with many repeats, as pool records sorted by coupon or maturity have.
std::vector<Rec> make_recs(size_t n) {
  std::mt19937 rng(42);
  std::vector<Rec> r(n);
  for (size_t i = 0; i < n; ++i)
    r[i] = {(double)(rng() % 2000) / 8.0, (int)i};
  return r;
}

std::vector<void *> pointers(std::vector<Rec> &r) {
  std::vector<void *> p;
  for (Rec &x : r)
    p.push_back(&x);
  return p;
}

void BM_qwiksort2(benchmark::State &st) {
  auto recs = make_recs((size_t)st.range(0));
  auto base = pointers(recs);
  std::vector<void *> scratch(base.size() + 1);
  for (auto _ : st) {
    auto p = base;
    orvelsys_qwiksort2((int64_t)p.size(), p.data(), scratch.data(), nullptr, rec_cmp, nullptr, nullptr);
    benchmark::DoNotOptimize(p.data());
  }
}

void BM_std_sort(benchmark::State &st) {
  auto recs = make_recs((size_t)st.range(0));
  auto base = pointers(recs);
  for (auto _ : st) {
    auto p = base;
    std::sort(p.begin(), p.end(), rec_less);
    benchmark::DoNotOptimize(p.data());
  }
}

void BM_mergesort(benchmark::State &st) {
  auto recs = make_recs((size_t)st.range(0));
  auto base = pointers(recs);
  std::vector<void *> scratch(base.size() + 1);
  for (auto _ : st) {
    auto p = base;
    orvelsys_mergesort(p.data(), scratch.data(), nullptr, rec_cmp, 0, (long)p.size() - 1, nullptr, nullptr);
    benchmark::DoNotOptimize(p.data());
  }
}

void BM_std_stable_sort(benchmark::State &st) {
  auto recs = make_recs((size_t)st.range(0));
  auto base = pointers(recs);
  for (auto _ : st) {
    auto p = base;
    std::stable_sort(p.begin(), p.end(), rec_less);
    benchmark::DoNotOptimize(p.data());
  }
}

std::vector<std::string> symbol_names(size_t n) {
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i)
    names.push_back("TRANCHE_BAL_" + std::to_string(i * 7919 % 100003));
  return names;
}

// A symbol table of the size a deal builds (2^9 buckets), probed with hits
// and misses.
void BM_hash_lookup(benchmark::State &st) {
  auto names = symbol_names((size_t)st.range(0));
  std::vector<const char *> list;
  for (auto &s : names)
    list.push_back(s.c_str());
  list.push_back(nullptr);
  HASH_TABLE *t = nullptr;
  orvelsys_make_hash_table(list.data(), 0, 9, nullptr, &t);
  auto probes = symbol_names((size_t)st.range(0) * 2);
  for (auto _ : st)
    for (auto &s : probes)
      benchmark::DoNotOptimize(orvelsys_hash_lookup(s.c_str(), (int)s.size(), t));
  Orvelsys_free_hash_table(&t, nullptr, nullptr);
}

void BM_unordered_map_lookup(benchmark::State &st) {
  auto names = symbol_names((size_t)st.range(0));
  std::unordered_map<std::string, int> m;
  for (size_t i = 0; i < names.size(); ++i)
    m.emplace(names[i], (int)i);
  auto probes = symbol_names((size_t)st.range(0) * 2);
  for (auto _ : st)
    for (auto &s : probes) {
      auto it = m.find(s);
      benchmark::DoNotOptimize(it == m.end() ? -1 : it->second);
    }
}

}  // namespace

BENCHMARK(BM_qwiksort2)->Arg(1000)->Arg(100000);
BENCHMARK(BM_std_sort)->Arg(1000)->Arg(100000);
BENCHMARK(BM_mergesort)->Arg(1000)->Arg(100000);
BENCHMARK(BM_std_stable_sort)->Arg(1000)->Arg(100000);
BENCHMARK(BM_hash_lookup)->Arg(500)->Arg(5000);
BENCHMARK(BM_unordered_map_lookup)->Arg(500)->Arg(5000);

BENCHMARK_MAIN();
