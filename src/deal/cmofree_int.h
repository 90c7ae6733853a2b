// Small helpers shared by the teardown units of the deal model.
#ifndef OCMO_DEAL_CMOFREE_INT_H
#define OCMO_DEAL_CMOFREE_INT_H

#include "deal/cmoutil.h"
#include "formula/expr.h"

inline ORVELSYS *sys_of(CMO *cmop) { return cmop ? &cmop->cmo_orvelsys : nullptr; }

// Frees a block of the deal and clears the owner's pointer.
template <class T>
inline void free_ptr(CMO *cmop, T **loc) {
  if (*loc)
    orvelsys_free((void *)*loc, 0, sys_of(cmop), nullptr);
  *loc = nullptr;
}

// Drops this holder's link to a formula and clears the pointer.
inline void free_formula(char **loc) {
  if (*loc)
    free_expr_unlink(*loc);
  *loc = nullptr;
}

#endif  // OCMO_DEAL_CMOFREE_INT_H
