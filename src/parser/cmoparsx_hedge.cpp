// The deal's hedges and their legs: lookups by number (run time) and by
// name (parse time), and the adding of a hedge.
#include <cstring>

#include "parser/cmopars_post.h"

namespace {
constexpr int MAX_N_HEDGES = 1000;
}  // namespace

HEDGE *cm_hedgeno_p(CMO *cmop, int hdgno) {
  for (HEDGE *h = cmop->cmo_hedge_list; h; h = h->hedge_next)
    if (h->hedge_hdgno == hdgno)
      return h;
  cm_fatalf(cmop, "bad hedge no - %d", hdgno);
}

HEDGELEG *cm_hedgelegno_p(CMO *cmop, HEDGE *hdgp, int hlegno) {
  for (HEDGELEG *l = hdgp ? hdgp->hedge_leg_list : nullptr; l; l = l->hleg_next)
    if (l->hleg_hlegno == hlegno)
      return l;
  cm_fatalf(cmop, "bad hedge legno - %d", hlegno);
}

HEDGE *cm_hedge_namep(CMO *cmop, char *name) {
  for (HEDGE *h = cmop->cmo_hedge_list; h && name; h = h->hedge_next)
    if (h->hedge_name && strcmp(h->hedge_name, name) == 0)
      return h;
  return nullptr;
}

HEDGELEG *cm_hedge_leg_namep(CMO *, HEDGE *hdgp, char *name) {
  for (HEDGELEG *l = hdgp ? hdgp->hedge_leg_list : nullptr; l && name; l = l->hleg_next)
    if (l->hleg_name && strcmp(l->hleg_name, name) == 0)
      return l;
  return nullptr;
}

HEDGE *cm_add_new_hedge(CMO *cmop, char *name) {
  HEDGE **tail = &cmop->cmo_hedge_list;
  while (*tail)
    tail = &(*tail)->hedge_next;
  auto *h = (HEDGE *)orvelsys_sizemalloc_exact(sizeof(HEDGE), &cmop->cmo_orvelsys, nullptr);
  *tail = h;
  h->hedge_name = orvelsys_cpymalloc(name, &cmop->cmo_orvelsys, nullptr);
  h->hedge_hdgno = cmop->cmo_n_hedges++;
  // Reported, and kept all the same.
  if (h->hedge_hdgno > MAX_N_HEDGES && cm_checking(cmop, 12))
    cm_checkf(cmop, 12, "OCMO_MAX_N_HEDGES (%d) exceeded", MAX_N_HEDGES);
  return h;
}
