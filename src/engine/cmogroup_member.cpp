// Whether one collateral group lies within another: through the subgroup
// tree, subset groups, participation-note tags and association maps.
#include <cstring>

#include "deal/cmoutil.h"

static CMO__GROUP *group_of(CMO *cmop, int groupno) {
  if (!cmop->cmo_vgroupp || groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp[groupno])
    return cm_group_errdieno(cmop, groupno);
  return cmop->cmo_vgroupp[groupno];
}

static const char *first_pnote_tag(const CMO__GROUP *g) {
  const STRVECT *v = g->group_pnote_tag_strv;
  return v && v->strv_n > 0 ? v->strv_str[0] : nullptr;
}

// A group tree that holds itself would never end the walk; no sound tree is
// deeper than the number of groups.
static int is_in_group(CMO *cmop, int g1, int g2, int for_assoc_ground_groups, int depth);

// Group 1 is one of group 2's subgroups or lies in one of them.
static bool in_a_subgroup_of(CMO *cmop, int g1, const CMO__GROUP *gp2, int flag, int depth) {
  for (int i = 0; i < gp2->group_nsubgroups; i++) {
    const int sub = gp2->group_vsubgroups[i];
    if (sub == g1 || is_in_group(cmop, g1, sub, flag, depth + 1))
      return true;
  }
  return false;
}

// Every subgroup of group 1 lies in group 2.
static bool all_subgroups_in(CMO *cmop, const CMO__GROUP *gp1, int g2, int depth) {
  for (int i = 0; i < gp1->group_nsubgroups; i++)
    if (!is_in_group(cmop, gp1->group_vsubgroups[i], g2, 0, depth + 1))
      return false;
  return true;
}

static int is_in_group(CMO *cmop, int g1, int g2, int for_assoc_ground_groups, int depth) {
  if (g2 == 0 || g1 == g2)
    return 1;
  CMO__GROUP *gp1 = group_of(cmop, g1);
  if (!gp1)
    return 0;
  if (cmop->cmo_init_max_groupno >= 1 && g2 <= cmop->cmo_init_max_groupno && !for_assoc_ground_groups &&
      gp1->group_is_in_group_flags)
    return gp1->group_is_in_group_flags[g2];
  CMO__GROUP *gp2 = group_of(cmop, g2);
  if (!gp2 || depth > cmop->cmo_max_groupno + 1)
    return 0;
  if (gp2->group_subset_toptkn) {
    if (for_assoc_ground_groups && in_a_subgroup_of(cmop, g1, gp2, 0, depth))
      return 1;
    const char *tag1 = first_pnote_tag(gp1), *tag2 = first_pnote_tag(gp2);
    return tag1 && tag2 && gp2->group_is_pseudo == 5 && gp1->group_is_pseudo == 4 && strcmp(tag1, tag2) == 0;
  }
  if (gp1->group_is_pseudo == 0) {
    if (in_a_subgroup_of(cmop, g1, gp2, for_assoc_ground_groups, depth))
      return 1;
    return gp2->group_association_map && (gp2->group_association_map[g1] & 2) ? 1 : 0;
  }
  if (!gp1->group_subset_toptkn)
    return all_subgroups_in(cmop, gp1, g2, depth) ? 1 : 0;
  if (all_subgroups_in(cmop, gp1, g2, depth))
    return 1;
  return in_a_subgroup_of(cmop, g1, gp2, 0, depth) ? 1 : 0;
}

int cm_group_is_in_groupX(CMO *cmop, int g1, int g2, int for_assoc_ground_groups) {
  return is_in_group(cmop, g1, g2, for_assoc_ground_groups, 0);
}
