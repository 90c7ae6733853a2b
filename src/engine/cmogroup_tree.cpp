// The group tree finished after the collateral is parsed: group 0 made the
// root, the tree checked, properties carried between parents and subgroups,
// association maps and the is-in-group and independence tables built.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "parser/cmorule.h"

namespace {

constexpr int MAX_TREE_DEPTH = 1152;

CMO__GROUP *slot(CMO *cmop, int no) {
  return cmop->cmo_vgroupp && no >= 0 && no <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[no] : nullptr;
}

CMO__GROUP *group_of(CMO *cmop, int no) {
  CMO__GROUP *g = slot(cmop, no);
  return g ? g : cm_group_errdieno(cmop, no);
}

bool is_subset(const CMO__GROUP *g) { return g->group_subset_toptkn != nullptr; }
bool is_parent(const CMO__GROUP *g) { return !g->group_is_ground_group && !is_subset(g); }

const char *long_name(CMO__GROUP *g) { return cm_longname(g->group_name); }

// The entity name lives in a scratch buffer: keep a copy.
std::string display_name(CMO *cmop, const CMO__GROUP *g) {
  return cm_entity_name(cmop, CM_ENTITY_GROUP, g->group_groupno);
}

bool is_root_list_deal(const CMO *cmop) {
  return cmop->cmo_root_classp && cmop->cmo_root_classp->class_distrib_type == 4;
}

void add_unique(CMO *cmop, int **v, int *n, int value) {
  for (int i = 0; i < *n; i++)
    if ((*v)[i] == value)
      return;
  int *grown = orvelsys_alloc_n<int>(*n + 1, &cmop->cmo_orvelsys);
  if (*n > 0)
    memcpy(grown, *v, (size_t)*n * sizeof(int));
  if (*v)
    orvelsys_free(*v, 0, &cmop->cmo_orvelsys, nullptr);
  grown[(*n)++] = value;
  *v = grown;
}

void clear_assoc(CMO__GROUP *g) { g->group_nassoc_groups = 0; }

}  // namespace

/* ---- checks shared with the properties ---- */

int cm_deal_file_dated_after(CMO *cmop, long cutover) {
  if (!cmop->cmo_xinfo.xi_cdi_ctrlno)
    return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430L : 19980430L);
  return cmop->cmo_cdi_create_date > cutover;
}

/* ---- root ---- */

void cm_make_root_group(CMO *cmop) {
  CMO__GROUP *g0 = cm_setup_group(cmop, 0);
  if (cmop->cmo_root_groupp == g0) {
    if (!is_root_list_deal(cmop) && cmop->cmo_root_group_type == 5 && cm_checking(cmop, 12))
      cm_checkf(cmop, 12, "%s", "non-ROOT_LIST deal can't have explicit \"GROUP 0 ROOT_LIST\" declaration.");
    return;
  }
  if (g0->group_nsubgroups > 0)
    cm_fatalf(cmop, "%s", "Group 0 declared, but not as ROOT group");
  if (CMO__GROUP *declared = cmop->cmo_root_groupp) {
    cm_add_subgroup(cmop, g0, declared);
    cmop->cmo_root_groupp = g0;
    return;
  }
  cmop->cmo_root_groupp = g0;
  if (g0->group_is_ground_group)
    return;
  for (int i = 1; i <= cmop->cmo_max_groupno; i++)
    if (CMO__GROUP *g = slot(cmop, i); g && g->group_is_ground_group)
      cm_add_subgroup(cmop, g0, g);
}

/* ---- validation ---- */

// Paths stop counting at two: stacked diamonds would otherwise cost 2^k.
int count_paths_to_root(CMO *cmop, CMO__GROUP *groupp, int depth) {
  if (groupp == cmop->cmo_root_groupp)
    return 1;
  if (depth > MAX_TREE_DEPTH)
    cm_fatalf(cmop, "Maximum group tree depth of %d exceeded at group %s, probably because of circular group reference",
              MAX_TREE_DEPTH, groupp->group_name);
  int n = 0;
  for (int i = 0; i < groupp->group_n_ups && n < 2; i++)
    n += count_paths_to_root(cmop, group_of(cmop, groupp->group_v_ups[i]), depth + 1);
  return n;
}

int cm_validate_subgroups_impl(CMO *cmop, int groupno, char *marks, int reset) {
  if (reset)
    memset(marks, 0, (size_t)cmop->cmo_max_groupno + 1);
  if (marks[groupno])
    return groupno;
  marks[groupno] = 1;
  CMO__GROUP *g = group_of(cmop, groupno);
  if (is_subset(g))
    return 0;
  for (int i = 0; i < g->group_nsubgroups; i++) {
    const int sub = g->group_vsubgroups[i];
    group_of(cmop, sub);
    if (const int found = cm_validate_subgroups_impl(cmop, sub, marks, 0))
      return found;
  }
  return 0;
}

void cm_validate_subgroups(CMO *cmop) {
  std::vector<char> marks((size_t)cmop->cmo_max_groupno + 1);
  for (int i = 0; i <= cmop->cmo_max_groupno; i++) {
    CMO__GROUP *g = slot(cmop, i);
    if (!g)
      continue;
    const int dup = cm_validate_subgroups_impl(cmop, i, marks.data(), 1);
    if (dup > 0 && cm_checking(cmop, 1)) {
      CMO__GROUP *d = group_of(cmop, dup);
      cm_checkf(cmop, 1, "For deal %.200s Group %s(%d) has a duplicate sub group %s(%d) and should be removed",
                cmop->cmo_dealname, long_name(g), i, long_name(d), dup);
    }
  }
}

void cm_validate_prospectus_groups_tree(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *cur_prospectus_groupp) {
  if (groupp->group_prospectus_group == 1) {
    if (cur_prospectus_groupp && cm_checking(cmop, 10)) {
      const std::string a = display_name(cmop, groupp), b = display_name(cmop, cur_prospectus_groupp);
      cm_checkf(cmop, 10, "conflicting PROSPECTUS_GROUP setting for %s and group %s", a.c_str(), b.c_str());
    }
    groupp->group_prospectus_group = 64;
    cur_prospectus_groupp = groupp;
  }
  if (is_subset(groupp))
    return;
  if (groupp->group_is_ground_group) {
    if (!cur_prospectus_groupp && cm_checking(cmop, 10))
      cm_checkf(cmop, 10, "%s not covered by PROSPECTUS_GROUP list", display_name(cmop, groupp).c_str());
    return;
  }
  for (int i = 0; i < groupp->group_nsubgroups; i++)
    cm_validate_prospectus_groups_tree(cmop, group_of(cmop, groupp->group_vsubgroups[i]), cur_prospectus_groupp);
}

void cm_validate_prospectus_groups(CMO *cmop) {
  // Marks of the walk go back to "listed" however the walk ends.
  struct Restore {
    CMO *cmop;
    ~Restore() {
      for (int i = 0; i <= cmop->cmo_max_groupno; i++)
        if (CMO__GROUP *g = slot(cmop, i); g && g->group_prospectus_group == 64)
          g->group_prospectus_group = 1;
    }
  } restore{cmop};
  cm_validate_prospectus_groups_tree(cmop, cmop->cmo_root_groupp, nullptr);
  for (int i = 0; i <= cmop->cmo_max_groupno; i++) {
    CMO__GROUP *g = slot(cmop, i);
    if (g && g->group_prospectus_group == 1 && cm_checking(cmop, 10))
      cm_checkf(cmop, 10, "%s in PROSPECTUS_GROUP list but not in primary group tree", display_name(cmop, g).c_str());
  }
}

static const OCMO_CURRENCY *subset_rule_currency(CMO *cmop, const CMO__GROUP *g) {
  const OCMO_CURRENCY *cur = g->group_currencyp;
  if (!cur || (cmop->cmo_currency_subset_grp_info_only && is_subset(g)))
    cur = cmop->cmo_deal_currencyp;
  if (!cur)
    cm_deal_currency_errdie(cmop);
  return cur;
}

static void check_subset_currency(CMO *cmop, CMO__GROUP *g) {
  const OCMO_CURRENCY *mine = subset_rule_currency(cmop, g);
  for (int i = 0; i < g->group_nsubgroups; i++) {
    const int sub = g->group_vsubgroups[i];
    for (int k = 0; k <= cmop->cmo_max_groupno; k++) {
      CMO__GROUP *ground = slot(cmop, k);
      if (!ground || !ground->group_is_ground_group || !cm_group_is_in_groupX(cmop, k, sub, 0))
        continue;
      if (subset_rule_currency(cmop, ground) != mine) {
        const std::string a = display_name(cmop, g), b = display_name(cmop, ground);
        cm_fatalf(cmop, "SUBSET %s and GROUND %s must have same currency designation", a.c_str(), b.c_str());
      }
    }
  }
}

static bool same_subgroups(const CMO__GROUP *a, const CMO__GROUP *b) {
  return a->group_nsubgroups == b->group_nsubgroups &&
         std::equal(a->group_vsubgroups, a->group_vsubgroups + a->group_nsubgroups, b->group_vsubgroups);
}

static bool all_digits(const char *s) {
  if (!*s)
    return false;
  for (; *s; s++)
    if (*s < '0' || *s > '9')
      return false;
  return true;
}

void cm_validate_group_tree(CMO *cmop) {
  CMO__GROUP *root = cmop->cmo_root_groupp;
  if (!root)
    cm_fatalf(cmop, "%s", "ROOT group not defined");
  CMO__GROUP *g0 = slot(cmop, 0);
  if (g0 && g0->group_is_ground_group)
    for (int i = 1; i <= cmop->cmo_max_groupno; i++)
      if (CMO__GROUP *g = slot(cmop, i); g && g->group_is_ground_group)
        cm_fatalf(cmop, "%s",
                  "Deal uses GROUPs, so each collateral item must relate to a GROUP. At least one collateral item "
                  "has no GROUP tag.");
  cm_validate_cash_collat(cmop);
  const bool has_prospectus = cmop->cmo_deal_has_feature & 0x20000;
  for (int i = 0; i <= cmop->cmo_max_groupno; i++) {
    CMO__GROUP *g = slot(cmop, i);
    if (!g)
      cm_fatalf(cmop, "GROUP %d is missing in deal %.200s - should have all groups up to GROUP %d ", i,
                cmop->cmo_dealname, cmop->cmo_max_groupno);
    if (has_prospectus && g->group_prospectus_group == 0)
      g->group_prospectus_group = 2;
    const int paths = count_paths_to_root(cmop, g, 0);
    if (paths >= 2)
      cm_fatalf(cmop, "Multiple paths to root at %s(%d)", g->group_name, i);
    if (paths == 0 && g->group_is_ground_group)
      cm_fatalf(cmop, "No path from ground group %s(%d) to root", g->group_name, i);
    if (paths == 0 && cm_checking(cmop, 12) && (cmop->cmo_root_group_type == 1 || cmop->cmo_root_group_type == 5) &&
        !is_subset(g) && !g->group_pnote_tag && !g->group_pnote_v_tags && same_subgroups(g, root))
      cm_checkf(cmop, 12, "Group %s(%d) duplicates group 0 and should be removed", long_name(g), i);
    if (cm_checking(cmop, 12) && cm_deal_file_dated_after(cmop, 20020906L) && all_digits(long_name(g))) {
      const char *name = long_name(g);
      if (strlen(name) < 8) {
        const int named = atoi(name);
        if (named <= cmop->cmo_max_groupno && named != i)
          cm_checkf(cmop, 12,
                    "Group number %d was given the name \"%s\" - groups with numerical names must not disagree with "
                    "their assigned group numbers.",
                    i, name);
      }
    }
    if (g->group_is_ground_group && g->group_nsubgroups > 0)
      cm_fatalf(cmop, "(%s) GROUND group may not have subgroups", display_name(cmop, g).c_str());
    if (is_parent(g)) {
      if (g->group_nsubgroups == 0 && cm_checking(cmop, 0))
        cm_checkf(cmop, 0, "%s used in deal %.200s, but has no collateral", display_name(cmop, g).c_str(),
                  cmop->cmo_dealname);
      if (!g->group_is_pseudo && g->group_n_xrs > 0)
        cm_validate_xrs(cmop, g);
      if (g->group_has_extern_credit || g->group_has_intshort_rule)
        cm_validate_cf_adjustment(cmop, g);
    }
    if (is_subset(g) && cmop->cmo_currency_referenced && !(g->group_is_subset_option & (2 | 4)))
      check_subset_currency(cmop, g);
  }
  if (cm_checking(cmop, 1))
    cm_validate_subgroups(cmop);
  if (has_prospectus && cm_checking(cmop, 10))
    cm_validate_prospectus_groups(cmop);
}

/* ---- independent groups ---- */

void cm_add_group_to_all_my_ground_subroups_assoc(CMO *cmop, int groupno, int parent_groupno) {
  for (int k = 1; k <= cmop->cmo_max_groupno; k++) {
    CMO__GROUP *g = slot(cmop, k);
    if (g && g->group_nsubgroups == 0 && cm_group_is_in_groupX(cmop, k, parent_groupno, 0))
      add_unique(cmop, &g->group_vassoc_groups, &g->group_nassoc_groups, groupno);
  }
}

void cm_finalize_independent_groups(CMO *cmop) {
  if (!cmop->cmo_deal_has_independent_groups_for_qa)
    return;
  const int max = cmop->cmo_max_groupno;
  auto names_parent = [&](int no) {
    const CMO__GROUP *a = slot(cmop, no);
    return a && a->group_nsubgroups > 0;
  };
  bool non_ground = false;
  for (int i = 1; i <= max; i++) {
    CMO__GROUP *g = slot(cmop, i);
    if (!g)
      continue;
    if (g->group_nsubgroups > 0) {
      if (g->group_nassoc_groups == 1)
        for (int k = 1; k <= max; k++) {
          const CMO__GROUP *d = slot(cmop, k);
          if (d && d->group_nsubgroups == 0 && d->group_nassoc_groups > 0 && cm_group_is_in_groupX(cmop, k, i, 0)) {
            clear_assoc(g);
            break;
          }
        }
      if (g->group_nassoc_groups > 0)
        non_ground = true;
    } else if (g->group_nassoc_groups == 0) {
      if (cm_checking(cmop, 1))
        cm_checkf(cmop, 1, "For deal %.200s ground %s is missing from COLLAT_GROUPS INDEPENDENT list",
                  cmop->cmo_dealname, display_name(cmop, g).c_str());
      add_unique(cmop, &g->group_vassoc_groups, &g->group_nassoc_groups, i);
    } else if (!non_ground) {
      for (int k = 0; k < g->group_nassoc_groups; k++)
        if (names_parent(g->group_vassoc_groups[k]))
          non_ground = true;
    }
  }
  if (!non_ground)
    return;
  for (int i = 1; i <= max; i++) {
    CMO__GROUP *g = slot(cmop, i);
    if (!g || g->group_nsubgroups == 0)
      continue;
    for (int k = 0; k < g->group_nassoc_groups; k++)
      cm_add_group_to_all_my_ground_subroups_assoc(cmop, g->group_vassoc_groups[k], i);
    clear_assoc(g);
  }
  for (int i = 1; i <= max; i++) {
    CMO__GROUP *g = slot(cmop, i);
    if (!g || g->group_nsubgroups > 0)
      continue;
    const std::vector<int> entries(g->group_vassoc_groups, g->group_vassoc_groups + g->group_nassoc_groups);
    for (int a : entries)
      if (names_parent(a))
        for (int k = 1; k <= max; k++) {
          const CMO__GROUP *d = slot(cmop, k);
          if (d && d->group_nsubgroups == 0 && cm_group_is_in_groupX(cmop, k, a, 0))
            add_unique(cmop, &g->group_vassoc_groups, &g->group_nassoc_groups, k);
        }
    add_unique(cmop, &g->group_vassoc_groups, &g->group_nassoc_groups, i);
  }
  for (int i = 1; i <= max; i++) {
    CMO__GROUP *g = slot(cmop, i);
    if (!g)
      continue;
    bool has_parent_entry = false;
    for (int k = 0; k < g->group_nassoc_groups; k++)
      has_parent_entry |= names_parent(g->group_vassoc_groups[k]);
    if (!has_parent_entry)
      continue;
    const std::vector<int> entries(g->group_vassoc_groups, g->group_vassoc_groups + g->group_nassoc_groups);
    clear_assoc(g);
    for (int a : entries)
      if (!names_parent(a))
        add_unique(cmop, &g->group_vassoc_groups, &g->group_nassoc_groups, a);
  }
}

/* ---- association maps ---- */

static unsigned char *map_of(CMO *cmop, CMO__GROUP *g) {
  if (!g->group_association_map)
    g->group_association_map = orvelsys_alloc_n<unsigned char>((int64_t)cmop->cmo_max_groupno + 2, &cmop->cmo_orvelsys);
  return g->group_association_map;
}

void cm_walk_group_association_tree(CMO *cmop, CMO__GROUP **stack, int level) {
  CMO__GROUP *g = stack[level];
  const int gno = g->group_groupno;
  const int max = cmop->cmo_max_groupno;
  unsigned char *mine = map_of(cmop, g);
  mine[gno] |= 1;
  CMO__GROUP *root = cmop->cmo_root_groupp;
  if (g != root && !g->group_is_pseudo) {
    mine[root->group_groupno] |= 4;
    map_of(cmop, root)[gno] |= 2;
  }
  for (int a = 0; a < level; a++) {
    map_of(cmop, stack[a])[gno] |= 2;
    mine[stack[a]->group_groupno] |= 4;
  }
  // A stack as deep as the group count means a loop through subset groups.
  const bool room = level + 1 <= max;
  if (!is_subset(g)) {
    for (int i = 0; room && i < g->group_nsubgroups; i++) {
      stack[level + 1] = group_of(cmop, g->group_vsubgroups[i]);
      cm_walk_group_association_tree(cmop, stack, level + 1);
    }
    if (g->group_is_pseudo) {
      for (int k = 0; k <= max; k++) {
        bool first = true;
        unsigned char combined = 0;
        for (int i = 0; i < g->group_nsubgroups; i++) {
          const int sub = g->group_vsubgroups[i];
          if (sub == k)
            continue;
          const unsigned char e = map_of(cmop, group_of(cmop, sub))[k];
          combined = first ? (unsigned char)(e & ~1u) : (unsigned char)(combined & e);
          first = false;
        }
        mine[k] |= combined;
      }
    }
    for (int k = 0; k <= max; k++) {
      CMO__GROUP *kg = slot(cmop, k);
      if (!kg || k == gno)
        continue;
      if (mine[k] & 4)
        map_of(cmop, kg)[gno] |= 2;
      else if (mine[k] & 2)
        map_of(cmop, kg)[gno] |= 4;
    }
  }
  for (int i = 0; room && i < g->group_nsubsetgroups; i++) {
    CMO__GROUP *s = group_of(cmop, g->group_vsubsetgroups[i]);
    stack[level + 1] = s;
    cm_walk_group_association_tree(cmop, stack, level + 1);
    mine[s->group_groupno] |= 8;
    map_of(cmop, s)[gno] |= 0x10;
  }
}

void cm_build_group_association_map(CMO *cmop) {
  const int max = cmop->cmo_max_groupno;
  if (cmop->cmo_root_groupp && cmop->cmo_root_groupp->group_association_map)
    for (int i = 0; i <= max; i++)
      if (CMO__GROUP *g = slot(cmop, i); g && g->group_association_map) {
        orvelsys_free(g->group_association_map, 0, &cmop->cmo_orvelsys, nullptr);
        g->group_association_map = nullptr;
      }
  std::vector<CMO__GROUP *> stack((size_t)max + 1);
  for (int i = 0; i <= max; i++) {
    CMO__GROUP *g = slot(cmop, i);
    if (!g || g->group_n_ups > 0 || is_subset(g))
      continue;
    stack[0] = g;
    cm_walk_group_association_tree(cmop, stack.data(), 0);
  }
}

/* ---- shortfall records, tranche references ---- */

void cm_finalize_intshort(CMO *cmop) {
  const int ntypes = cmop->cmo_deal_has_ssra_intshort ? 4 : 3;
  for (int i = 0; i <= cmop->cmo_max_groupno; i++) {
    CMO__GROUP *g = slot(cmop, i);
    if (!g || g->group_has_intshort_rule ||
        (is_subset(g) && g->group_is_pseudo != 2 && g->group_is_pseudo != 3))
      continue;
    for (int k = 0; k < ntypes; k++)
      if (!g->group_vintshortp[k]) {
        g->group_vintshortp[k] = orvelsys_alloc_n<INTSHORT>(1, &cmop->cmo_orvelsys);
        g->group_vintshortp[k]->intshort_type = k;
      }
  }
}

int cm_group_is_referenced_by_tranches(CMO *cmop, int groupno) {
  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next)
    if ((!trp->t_pseudo_type || trp->t_pseudo_type == 9) && cm_tranche_groupno(cmop, trp->t_trancheno) == groupno)
      return 1;
  return 0;
}

/* ---- strips of blocks that waited for their bands ---- */

static void link_block_band(CMO *cmop, PAYBLOCK *b, CMO__GROUP *g, int band, int depth) {
  if (g->group_nsubgroups > 0) {
    if (is_subset(g) || depth > cmop->cmo_max_groupno + 1)
      return;
    for (int i = 0; i < g->group_nsubgroups; i++)
      link_block_band(cmop, b, group_of(cmop, g->group_vsubgroups[i]), band, depth + 1);
    return;
  }
  if (g->group_n_xrs <= 0)
    cm_setup_default_xrs_1grp(cmop, g);
  if (band < 1 || band > g->group_n_xrs)
    cm_fatalf(cmop, "XRS %d for group %d does not exist", band, g->group_groupno);
  if (!b->pb_xrsp_strv)
    b->pb_xrsp_strv = orvelsys_strv_init(2, &cmop->cmo_orvelsys, nullptr);
  orvelsys_strv_add(b->pb_xrsp_strv, (const char *)g->group_v_xrsp[band - 1], &cmop->cmo_orvelsys, nullptr);
}

void cm_setup_delayed_blk_vxrsp(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (b->pb_is_xrs > 0 && !(b->pb_xrsp_strv && b->pb_xrsp_strv->strv_n > 0))
      link_block_band(cmop, b, group_of(cmop, b->pb_groupno), b->pb_is_xrs, 0);
}

/* ---- the whole finish ---- */

void cm_finalize_groups(CMO *cmop) {
  cm_make_root_group(cmop);
  if (cmop->cmo_xrs_status & 1)
    cm_setup_delayed_blk_vxrsp(cmop);
  else if ((cmop->cmo_deal_use_coll_feature & (0x100 | 0x400)) && cm_checking(cmop, 1))
    cm_checkf(cmop, 1, "%s", "XRS_IO_RATE functions cannot be used in deals without XRS");
  if (cmop->cmo_has_intshort)
    cm_finalize_intshort(cmop);
  cm_validate_group_tree(cmop);
  if (cmop->cmo_currency_referenced)
    cm_refresh_group_tree(cmop, 1, 0, nullptr, cm_resetg_currency_qa, cm_collectg_currency_qa);
  cm_refresh_group_tree(cmop, 0, 0, nullptr, cm_resetg_group_has_assets, cm_collectg_group_has_assets);
  cm_finalize_setup_start_group_rules(cmop);
  for (int i = 0; i <= cmop->cmo_max_groupno; i++) {
    CMO__GROUP *g = slot(cmop, i);
    if (!g || !is_subset(g))
      continue;
    for (int k = 0; k < g->group_nsubgroups; k++)
      g->group_has_assets |= group_of(cmop, g->group_vsubgroups[k])->group_has_assets;
  }
  cm_refresh_group_tree(cmop, 1, 0, nullptr, nullptr, nullptr);
  cm_build_group_association_map(cmop);
  cm_refresh_group_sevicer_advance(cmop);
  cm_refresh_pricing_units(cmop);
  cmop->cmo_dont_allow_more_groups = 2;
  const OCMOMISC_ALTERUSE *altu = cmop->cmo_alterusep;
  const bool top_or_its_copy = !cmop->cmo_where_is_mommy || (cmop->cmo_poolscf_parent_cmop &&
                                                              !cmop->cmo_poolscf_parent_cmop->cmo_where_is_mommy);
  if (altu && altu->altu_max_n_addl_items[0] > 0 && top_or_its_copy)
    cm_premake_addl_subset_groups(cmop, altu->altu_max_n_addl_items[0]);
  const int max = cmop->cmo_max_groupno;
  if (max > 0) {
    // Filled from the tree first, then attached, so the lookups never read a
    // half-built table.
    const size_t n = (size_t)max + 2;
    std::vector<std::vector<signed char>> in(n), indep(n);
    const bool with_indep = cmop->cmo_deal_has_independent_groups;
    for (int i = 0; i <= max; i++) {
      if (!slot(cmop, i))
        continue;
      in[(size_t)i].assign(n, 0);
      if (with_indep)
        indep[(size_t)i].assign(n, 0);
      for (int k = 0; k <= max; k++) {
        in[(size_t)i][(size_t)k] = (signed char)cm_group_is_in_groupX(cmop, i, k, 0);
        if (with_indep)
          indep[(size_t)i][(size_t)k] = (signed char)cm_independent_groups(cmop, i, k);
      }
    }
    for (int i = 0; i <= max; i++) {
      CMO__GROUP *g = slot(cmop, i);
      if (!g)
        continue;
      auto attach = [&](signed char **loc, const std::vector<signed char> &v) {
        if (!*loc)
          *loc = orvelsys_alloc_n<signed char>((int64_t)n, &cmop->cmo_orvelsys);
        memcpy(*loc, v.data(), n);
      };
      attach(&g->group_is_in_group_flags, in[(size_t)i]);
      if (with_indep)
        attach(&g->group_is_indep_flags, indep[(size_t)i]);
    }
  }
  cmop->cmo_init_max_groupno = cmop->cmo_max_groupno;
}
