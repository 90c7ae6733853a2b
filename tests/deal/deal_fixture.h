// A top deal set up from an options record, and children built by hand the
// way the deal-tree code builds them.
#ifndef OCMO_TESTS_DEAL_DEAL_FIXTURE_H
#define OCMO_TESTS_DEAL_DEAL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "deal/cmoutil.h"
#include "formula/expr.h"

/* Runs body under a trap of the deal and gives the code that arrived. */
template <class F>
int deal_trap(CMO *cmop, F &&body) {
  return CMO_SETUP_LONGJMP(cmop, [&] { body(); });
}

/* Marks an options record as set up in mode, as the library's set-up would. */
inline void set_misc_setup_mode(OCMOMISC &misc, int mode) {
  CMO_OCMOMISC_INTERNAL_INFO info;
  memcpy(&info, misc.ocmomisc_internal_info.internal_info_buff, sizeof info);
  info.misc_setup_mode = mode;
  memcpy(misc.ocmomisc_internal_info.internal_info_buff, &info, sizeof info);
}

struct TopDeal {
  OCMOMISC misc{};
  OCMO ocmo{};
  CMO *cmop = nullptr;
  int setup_code = -1;
  TopDeal() { set_misc_setup_mode(misc, 1); }
  ~TopDeal() { cmo_ifini(&cmop); }
  TopDeal(const TopDeal &) = delete;
  TopDeal &operator=(const TopDeal &) = delete;
  /* Allocates the deal and sets it up; gives the trap code of the set-up. */
  int setup(const char *dir = "cdi_dir cdu_dir", const char *name = "DEAL1", int mode = 1, long settle = 20240115) {
    cmop = cmo_allocate_cmop();
    ocmo.ocmo_id = OCMO_VALID_ID;
    ocmo.ocmo_cmop = cmop;
    ocmo.ocmo_return_if_error = 1;
    cmop->cmo_where_is_matriarch = cmop;
    std::string d = dir, n = name;
    setup_code =
        deal_trap(cmop, [&] { cm_setup_cmop(&ocmo, &misc, 0, 0, nullptr, nullptr, d.data(), n.data(), mode, settle); });
    return setup_code;
  }
  std::string msg() const { return cmop->cmo_cmoerrp->cmoerr_errbuff; }
};

/* A new reference of parent to child; parent joins the child's parents. */
inline DEALREF *add_reference(CMO *parent, CMO *kid) {
  auto *ref = (DEALREF *)orvelsys_sizemalloc_exact(sizeof(DEALREF), &parent->cmo_orvelsys, nullptr);
  ref->dealref_cmop = kid;
  ref->dealref_next = parent->cmo_dealref_list;
  parent->cmo_dealref_list = ref;
  if (!kid->cmo_mommy_cmop_strv)
    kid->cmo_mommy_cmop_strv = orvelsys_strv_init(4, &kid->cmo_orvelsys, nullptr);
  for (int i = 0; i < kid->cmo_mommy_cmop_strv->strv_n; i++)
    if (kid->cmo_mommy_cmop_strv->strv_str[i] == (char *)parent)
      return ref;
  orvelsys_strv_add(kid->cmo_mommy_cmop_strv, (const char *)parent, &kid->cmo_orvelsys, nullptr);
  return ref;
}

/* A child of parent, on the top deal's chain and referenced by parent. */
inline CMO *make_child(CMO *parent, const char *name) {
  CMO *top = parent->cmo_where_is_matriarch;
  auto *kid = (CMO *)orvelsys_sizemalloc_exact(sizeof(CMO), &parent->cmo_orvelsys, nullptr);
  memcpy((void *)kid, (const void *)parent, sizeof(CMO));
  kid->cmo_orvelsys.orvelsys_errdie_userp = kid;
  cmo_clear_deal_specific(kid);
  cm_link_cmoenvp(kid, parent->cmo_cmoenvp, nullptr);
  cm_addl_alloc_cmop(kid);
  kid->cmo_where_is_mommy = parent;
  kid->cmo_max_cf_vectsize = 27;
  kid->cmo_dealname = orvelsys_cpymalloc(name, &kid->cmo_orvelsys, nullptr);
  cm_alloc_cmo_vindex_info(kid);
  kid->cmo_next_cmop = top->cmo_next_cmop;
  top->cmo_next_cmop = kid;
  add_reference(parent, kid);
  return kid;
}

// Small builders of the teardown tests: records, texts and formulas owned by
// a deal, and a set-up top deal.
namespace dealtest {

template <class T>
T *mk(CMO *cmop, int n = 1) {
  return (T *)orvelsys_sizemalloc_exact((int64_t)n * (int64_t)sizeof(T), &cmop->cmo_orvelsys, nullptr);
}

inline char *text(CMO *c, const char *s) { return orvelsys_cpymalloc(s, &c->cmo_orvelsys, nullptr); }

inline char *formula(const char *t) {
  char msg[256] = "";
  int end = 0;
  char *h = pars_expr_full(t, nullptr, nullptr, msg, &end, nullptr, nullptr, nullptr);
  EXPECT_NE(h, nullptr) << msg;
  return h;
}

struct Deal {
  TopDeal top;
  CMO *c = nullptr;
  Deal() {
    EXPECT_EQ(top.setup(), 0);
    c = top.cmop;
  }
};

}  // namespace dealtest

#endif
