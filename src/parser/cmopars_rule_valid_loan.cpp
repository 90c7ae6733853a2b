// Loans by identifier: BUY_COLLAT rules name the loan they buy, and the pay
// method looks it up every period, so the lists are indexed.
#include <algorithm>
#include <cstring>

#include "deal/cmoutil.h"
#include "parser/cmorule.h"

namespace {

struct Stamp {
  const void *head;
  const void *last;
  int count;
};

Stamp stamp_of(CMO *cmop, int reinv) {
  if (reinv)
    return {cmop->cmo_vpips_reinv_collat, nullptr, cmop->cmo_npips_reinv_collat};
  return {cmop->cmo_mpip, cmop->cmo_last_pip, cmop->cmo_npools};
}

template <class F>
void each_loan(CMO *cmop, int reinv, F &&f) {
  if (reinv) {
    for (int i = 0; cmop->cmo_vpips_reinv_collat && i < cmop->cmo_npips_reinv_collat; i++)
      if (POOL_INFO *p = cmop->cmo_vpips_reinv_collat[i])
        f(p);
  } else {
    for (POOL_INFO *p = cmop->cmo_mpip; p; p = p->pi_next)
      f(p);
  }
}

POOL_INFO *linear(CMO *cmop, int reinv, const char *id) {
  POOL_INFO *hit = nullptr;
  each_loan(cmop, reinv, [&](POOL_INFO *p) {
    if (!hit && strcmp(cm_longname(p->pi_pnum), id) == 0)
      hit = p;
  });
  return hit;
}

bool by_id(const CMO_LOAN_IDX_ENTRY &a, const CMO_LOAN_IDX_ENTRY &b) { return strcmp(a.lie_id, b.lie_id) < 0; }

// The index of a list, built when the list has changed; none when the list
// does not keep its count (then the list is searched).
CMO_LOAN_INDEX *index_of(CMO *cmop, int reinv) {
  CMO_LOAN_INDEX *&x = cmop->cmo_buy_collat_loan_index[reinv ? 1 : 0];
  const Stamp s = stamp_of(cmop, reinv);
  if (x && x->lidx_head == s.head && x->lidx_last == s.last && x->lidx_count == s.count)
    return x;
  int n = 0;
  each_loan(cmop, reinv, [&](POOL_INFO *) { n++; });
  if (!reinv && n != s.count)
    return nullptr;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (!x)
    x = orvelsys_alloc_n<CMO_LOAN_INDEX>(1, sysp);
  orvelsys_free(x->lidx_entries, 0, sysp, nullptr);
  x->lidx_entries = n ? orvelsys_alloc_n<CMO_LOAN_IDX_ENTRY>(n, sysp) : nullptr;
  int k = 0;
  each_loan(cmop, reinv, [&](POOL_INFO *p) { x->lidx_entries[k++] = {cm_longname(p->pi_pnum), p}; });
  // The first loan of an identifier wins, as a search of the list finds it.
  std::stable_sort(x->lidx_entries, x->lidx_entries + n, by_id);
  x->lidx_n = n;
  x->lidx_head = s.head;
  x->lidx_last = s.last;
  x->lidx_count = s.count;
  return x;
}

}  // namespace

POOL_INFO *cm_find_loan_by_id(CMO *cmop, int reinv, const char *id) {
  CMO_LOAN_INDEX *x = index_of(cmop, reinv);
  if (!x)
    return linear(cmop, reinv, id);
  CMO_LOAN_IDX_ENTRY key{id, nullptr};
  CMO_LOAN_IDX_ENTRY *end = x->lidx_entries + x->lidx_n;
  CMO_LOAN_IDX_ENTRY *e = std::lower_bound(x->lidx_entries, end, key, by_id);
  return e != end && strcmp(e->lie_id, id) == 0 ? e->lie_pip : nullptr;
}
