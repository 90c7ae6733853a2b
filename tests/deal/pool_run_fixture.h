// A deal family about to run its pools: a top deal with group 0 and the
// family's pool MB, and children that get a group 0 of their own.
#ifndef OCMO_TESTS_DEAL_POOL_RUN_FIXTURE_H
#define OCMO_TESTS_DEAL_POOL_RUN_FIXTURE_H

#include <string>

#include "deal_fixture.h"

namespace pooltest {

inline void give_group0(CMO *c) {
  c->cmo_max_groupno = 0;
  c->cmo_vgroupp = dealtest::mk<CMO__GROUP *>(c, 1);
  c->cmo_vgroupp[0] = dealtest::mk<CMO__GROUP>(c);
}

// A child that holds every kind of asset that asks for loan-level vectors.
inline void give_every_loan_kind(CMO *kid) {
  kid->cmo_coll_has_student_loans = 1;
  kid->cmo_coll_has_reverse_mortgage = 1;
  kid->cmo_deal_has_swap_assets = 4;
  kid->cmo_deal_with_losses = 1;
  kid->cmo_vgroupp[0]->group_has_assets = 0x80;
}

struct Family {
  dealtest::Deal d;
  CMO *top = nullptr;
  // An MB that owns its vectors copies speeds; any other only points at them.
  explicit Family(bool mb_owns_vectors = true) {
    top = d.c;
    top->cmo_max_cf_vectsize = 27;
    give_group0(top);
    top->cmo_pool_mbp = cmomb_alloc_realloc(top, nullptr, mb_owns_vectors ? 0 : 3, 0);
  }
  MB *mb() const { return top->cmo_pool_mbp; }
  CMOENV *env() const { return top->cmo_cmoenvp; }
  OCMO *ocmo() { return &d.top.ocmo; }
  std::string msg() const { return d.top.msg(); }
  CMO *child(CMO *parent, const char *name) {
    CMO *k = make_child(parent, name);
    give_group0(k);
    return k;
  }
  int alloc_loancf(int reset = 0, int init_call = 1) {
    return deal_trap(top, [&] { cm_alloc_loancf_vects_mbp(top, mb(), env(), reset, init_call); });
  }
};

}  // namespace pooltest

#endif
