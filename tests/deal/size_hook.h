// An allocation hook for deal tests that need to know how large a block is.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "deal/cmo.h"

namespace dealtest {

// Serves the deal's allocations and remembers the size of every block, so a
// test can tell how many cells a vector holds.
struct SizeHook {
  CMO *c;
  ORVELSYS_THALLOC rec{};
  ORVELSYS_THALLOC *saved;
  std::map<const void *, int64_t> sizes;
  explicit SizeHook(CMO *cmop) : c(cmop), saved(cmop->cmo_orvelsys.orvelsys_thallocp) {
    rec.orvelsys_thalloc_fcn = &SizeHook::serve;
    rec.orvelsys_thalloc_userp = this;
    c->cmo_orvelsys.orvelsys_thallocp = &rec;
  }
  ~SizeHook() { c->cmo_orvelsys.orvelsys_thallocp = saved; }
  SizeHook(const SizeHook &) = delete;
  SizeHook &operator=(const SizeHook &) = delete;
  static void *serve(void *userp, void *old, int64_t n_old, int64_t n, int zero_out) {
    auto *h = (SizeHook *)userp;
    if (n == 0) {
      h->sizes.erase(old);
      free(old);
      return nullptr;
    }
    void *p;
    if (!old) {
      p = zero_out ? calloc((size_t)n, 1) : malloc((size_t)n);
    } else {
      h->sizes.erase(old);
      p = realloc(old, (size_t)n);
      if (n > n_old)
        memset((char *)p + n_old, 0, (size_t)(n - n_old));
    }
    h->sizes[p] = n;
    return p;
  }
  // Cells of a vector made while the hook served, -1 for any other.
  int64_t cells(const void *v) const {
    auto it = sizes.find(v);
    return it == sizes.end() ? -1 : it->second / (int64_t)sizeof(double);
  }
  int64_t elements(const void *v, size_t elt = sizeof(double)) const {
    auto it = sizes.find(v);
    return it == sizes.end() ? -1 : it->second / (int64_t)elt;
  }
  bool live(const void *v) const { return sizes.count(v) != 0; }
};

}  // namespace dealtest
