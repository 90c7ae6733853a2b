// Subset groups: pools entering and leaving them, and additional subset
// groups that a caller adds to a loaded deal with an explicit pool list.
#include <cctype>
#include <cstring>
#include <string>

#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "payment/cmosymbl.h"

namespace {

constexpr int GROUP_LIMIT = 1151;

CMO__GROUP *group_of(CMO *cmop, int no) {
  if (cmop->cmo_vgroupp && no >= 0 && no <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[no])
    return cmop->cmo_vgroupp[no];
  return cm_group_errdieno(cmop, no);
}

template <class T> void grow(CMO *cmop, T **v, int have, int want) {
  T *n = orvelsys_alloc_n<T>(want, &cmop->cmo_orvelsys);
  if (*v && have > 0)
    memcpy(n, *v, (size_t)(have < want ? have : want) * sizeof(T));
  if (*v)
    orvelsys_free(*v, 0, &cmop->cmo_orvelsys, nullptr);
  *v = n;
}

// A pool pointing at a shared marker gets a private internal record first.
PI_SUBSETG *subset_record(CMO *cmop, POOL_INFO *pip) {
  char *shared_a = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
  char *shared_b = CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP;
  if ((char *)pip->pi_internalp == shared_a || (char *)pip->pi_internalp == shared_b) {
    auto *own = orvelsys_alloc_n<PI_INTERNAL>(1, &cmop->cmo_orvelsys);
    memcpy((void *)own, (const void *)&cmo_pi_internal_dummy_subset_groups_setup, sizeof(PI_INTERNAL));
    own->piinternal_subsetgp = nullptr;
    pip->pi_internalp = (decltype(pip->pi_internalp))own;
  }
  auto *in = (PI_INTERNAL *)pip->pi_internalp;
  if (!in->piinternal_subsetgp)
    in->piinternal_subsetgp = orvelsys_alloc_n<PI_SUBSETG>(1, &cmop->cmo_orvelsys);
  return in->piinternal_subsetgp;
}

const OCMO_CURRENCY *subset_rule_currency(CMO *cmop, const CMO__GROUP *g) {
  const OCMO_CURRENCY *cur = g->group_currencyp;
  if (!cur || (cmop->cmo_currency_subset_grp_info_only && g->group_subset_toptkn))
    cur = cmop->cmo_deal_currencyp;
  return cur;
}

}  // namespace

void cm_add_pip_to_subset_group(CMO *cmop, POOL_INFO *pip, CMO__GROUP *groupp, int belongs) {
  if (!pip->pi_internalp)
    return;
  PI_SUBSETG *t = subset_record(cmop, pip);
  const int n = t->pisubsetg_nsubsetgroups;
  for (int i = 1; i <= n; i++)
    if (t->pisubsetg_vsubsetgroups[i] == groupp->group_groupno) {
      t->pisubsetg_vsubsetgroup_belongs[i] = (char)belongs;
      return;
    }
  // Refused before the list changes.
  if (n >= 1 && (groupp->group_is_subset_option & 1)) {
    CMO__GROUP *first = group_of(cmop, t->pisubsetg_vsubsetgroups[1]);
    if (first->group_is_subset_option & 1)
      cm_fatalf(cmop, "asset (\"%s\") can't belong to multiple PRIMARY SUBSET groups: (%s) and (%s)", pip->pi_pnum,
                cm_longname(first->group_name), cm_longname(groupp->group_name));
  }
  grow(cmop, &t->pisubsetg_vsubsetgroups, n + 1, n + 2);
  grow(cmop, &t->pisubsetg_vsubsetgroup_belongs, n + 1, n + 2);
  t->pisubsetg_vsubsetgroups[n + 1] = (short)groupp->group_groupno;
  t->pisubsetg_vsubsetgroup_belongs[n + 1] = (char)belongs;
  if (t->pisubsetg_vexclude_collatper) {
    const bool computed = t->pisubsetg_vexclude_collatper[0] != 0;
    grow(cmop, &t->pisubsetg_vexclude_collatper, n + 1, n + 2);
    if (computed && groupp->group_subset_exclude_toptkn)
      cm_not_yet(cmop, "exclusion periods of subset groups");
  }
  t->pisubsetg_nsubsetgroups = (short)(n + 1);
  t->pisubsetg_vsubsetgroups[0] = -1;
  if (n + 1 > 1 && (groupp->group_is_subset_option & 1)) {
    auto swap_cells = [&](auto *v) {
      if (v) {
        auto keep = v[1];
        v[1] = v[n + 1];
        v[n + 1] = keep;
      }
    };
    swap_cells(t->pisubsetg_vsubsetgroups);
    swap_cells(t->pisubsetg_vsubsetgroup_belongs);
    swap_cells(t->pisubsetg_vexclude_collatper);
  }
}

int cm_remove_pip_from_subset_group(CMO *, POOL_INFO *pip, CMO__GROUP *groupp) {
  auto *in = (PI_INTERNAL *)pip->pi_internalp;
  if (!in || (char *)in == CMO_PI_INTERNAL_DUMMY_NOT_SETUP || !in->piinternal_subsetgp)
    return 0;
  PI_SUBSETG *t = in->piinternal_subsetgp;
  const int n = t->pisubsetg_nsubsetgroups;
  for (int i = 1; i <= n; i++) {
    if (t->pisubsetg_vsubsetgroups[i] != groupp->group_groupno)
      continue;
    for (int k = i; k < n; k++) {
      t->pisubsetg_vsubsetgroups[k] = t->pisubsetg_vsubsetgroups[k + 1];
      t->pisubsetg_vsubsetgroup_belongs[k] = t->pisubsetg_vsubsetgroup_belongs[k + 1];
      if (t->pisubsetg_vexclude_collatper)
        t->pisubsetg_vexclude_collatper[k] = t->pisubsetg_vexclude_collatper[k + 1];
    }
    t->pisubsetg_nsubsetgroups = (short)(n - 1);
    return 1;
  }
  return 0;
}

void cm_remove_addl_subset_groups_from_pip_subset_group_list(CMO *cmop, POOL_INFO *pip) {
  auto *in = (PI_INTERNAL *)pip->pi_internalp;
  if (!in || (char *)in == CMO_PI_INTERNAL_DUMMY_NOT_SETUP ||
      (char *)in == CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP || !in->piinternal_subsetgp)
    return;
  PI_SUBSETG *t = in->piinternal_subsetgp;
  int n = t->pisubsetg_nsubsetgroups;
  const int before = n;
  for (int k = 1; k <= n;) {
    if (t->pisubsetg_vsubsetgroups[k] <= cmop->cmo_init_max_groupno) {
      k++;
      continue;
    }
    t->pisubsetg_vsubsetgroups[k] = t->pisubsetg_vsubsetgroups[n];
    t->pisubsetg_vsubsetgroup_belongs[k] = t->pisubsetg_vsubsetgroup_belongs[n];
    if (t->pisubsetg_vexclude_collatper)
      t->pisubsetg_vexclude_collatper[k] = t->pisubsetg_vexclude_collatper[n];
    n--;
  }
  if (n == before)
    return;
  t->pisubsetg_nsubsetgroups = (short)n;
  grow(cmop, &t->pisubsetg_vsubsetgroups, before + 1, n + 1);
  grow(cmop, &t->pisubsetg_vsubsetgroup_belongs, before + 1, n + 1);
  if (t->pisubsetg_vexclude_collatper)
    grow(cmop, &t->pisubsetg_vexclude_collatper, before + 1, n + 1);
}

void cm_premake_addl_subset_groups(CMO *cmop, int n) {
  if (cmop->cmo_max_groupno + n > GROUP_LIMIT)
    n = GROUP_LIMIT - cmop->cmo_max_groupno;
  if (n < 1)
    return;
  cmop->cmo_max_n_addl_groups = (short)n;
  const int want = cmop->cmo_max_groupno + n;
  if (want > cmop->cmo_alloc_max_groupno) {
    const int64_t have = cmop->cmo_alloc_max_groupno + 1;
    auto *v = (CMO__GROUP **)orvelsys_extend_vect_loc((void **)&cmop->cmo_vgroupp, have, want + 1,
                                                      sizeof(CMO__GROUP *), 4, &cmop->cmo_orvelsys, nullptr);
    if (!v)
      cm_fatalf(cmop, "%s", "Out of memory for the deal's groups");
    cmop->cmo_vgroupp = v;
    cmop->cmo_alloc_max_groupno = (short)want;
  }
  cmop->cmo_max_n_addl_trs += n;
}

void cm_update_cmo_ocmo_after_addl_item_change(CMO *cmop) {
  make_vblocks(cmop);
  make_vtranches(cmop);
  cm_make_rtranches(cmop);
  if (cmop->cmo_root_classp)
    cm_not_yet(cmop, "class vectors of additional items");
  if (OCMO *o = cmop->cmo_assoc_ocmop) {
    o->ocmo_n_collat_grps = cmop->cmo_max_groupno;
    o->ocmo_n_tranches = cmop->cmo_ntranches;
    o->ocmo_deal_nblocks = cmop->cmo_nblocks;
    o->ocmo_n_classes = cmop->cmo_nclasses;
    o->ocmo_vclasses = cmop->cmo_vclasses;
    o->ocmo_expense_list = cmop->cmo_expense_list;
  }
}

int cmo_add_addl_subset_group(CMO *cmop, const char *name, int groupno, int make_new, POOL_INFO **pools) {
  CMO__GROUP *g;
  if (make_new) {
    std::string upper = name ? name : "";
    for (char &ch : upper)
      ch = (char)toupper((unsigned char)ch);
    // Names are stored upper-cased: compare the upper-cased name.
    if (get_group_int_choice(cmop, upper.c_str()) >= 0)
      cm_fatalf(cmop, "%s", "group name already used");
    char shortname[21] = "";
    if (upper.size() <= 20)
      memcpy(shortname, upper.c_str(), upper.size() + 1);
    else if (cm_embed_longname_in_shortname2(cmop, 1, shortname, 20, upper.c_str(), (int)upper.size(), 1))
      cm_fatalf(cmop, "%s", "group name too long");
    groupno = cmop->cmo_max_groupno + 1;
    if (groupno > cmop->cmo_init_max_groupno + cmop->cmo_max_n_addl_groups)
      cm_fatalf(cmop, "%s", "altu_max_n_addl_groups exceeded");
    cmop->cmo_max_groupno = groupno;
    g = cm_setup_group(cmop, groupno);
    memcpy(g->group_name, shortname, sizeof g->group_name);
    g->group_is_pseudo = 1;
    cmop->cmo_n_subset_groups++;
    g->group_subset_toptkn = cm_pars_expr_str_full(cmop, "0", 0);
    CMO__GROUP *g0 = group_of(cmop, 0);
    cm_add_subgroup(cmop, g, g0);
    g->group_accruedint_from_assets = g0->group_accruedint_from_assets;
    if (cmop->cmo_did_run_ocmo_pmt_to_pmt_freeze)
      cmop->cmo_need_realloc_cmostate_for_refreeze = 1;
  } else {
    g = group_of(cmop, groupno);
    if (g->group_collat_wavg)
      cm_not_yet(cmop, "summary pools of additional subset groups");
  }
  bool any_pool = false;
  for (int i = 0; pools && pools[i]; i++) {
    POOL_INFO *pip = pools[i];
    pip->pi_curbal = pip->pi_origbal == 0 && pip->pi_category != 9 ? pip->pi_factors[0]
                                                                     : pip->pi_factors[0] * pip->pi_origbal;
    cm_add_pip_to_subset_group(cmop, pip, g, 1);
    if (pip->pi_groupno > 0 && !(g->group_is_subset_option & 4) &&
        subset_rule_currency(cmop, group_of(cmop, pip->pi_groupno)) != subset_rule_currency(cmop, g))
      g->group_is_subset_option |= 4;
    any_pool = true;
  }
  if (pools)
    g->group_is_subset_option |= 2;
  if (any_pool)
    cm_not_yet(cmop, "summary pools of additional subset groups");
  if (make_new) {
    cm_build_group_association_map(cmop);
    if (cmop->cmo_dskio_include_collat)
      cm_not_yet(cmop, "collateral tranches of additional subset groups");
  }
  if (cm_groupno_to_collat_trp(cmop, groupno))
    cm_not_yet(cmop, "collateral tranches of additional subset groups");
  cm_update_cmo_ocmo_after_addl_item_change(cmop);
  for (CMOTH_POOLSCF *c = cmop->cmo_poolscf_list; c; c = c->cmoth_poolscf_next) {
    CMO *copy = c->cmoth_poolscf_cmop;
    if (!copy || copy == cmop)
      continue;
    if (cmo_add_addl_subset_group(copy, name, groupno, make_new, nullptr) != groupno)
      cm_fatalf(cmop, "%s", "TESSAL bug: ADD_ADDL_SUBSET_GROUP groupno mismatch");
    group_of(copy, groupno)->group_is_subset_option = g->group_is_subset_option;
  }
  return groupno;
}
