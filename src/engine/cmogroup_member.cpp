// Whether one collateral group lies within another: through the subgroup
// tree, subset groups, participation-note tags and association maps.
#include <cstring>
#include <vector>

#include "deal/cmoutil.h"
#include "payment/cmosymbl.h"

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

/* ---- pools in groups ---- */

static PI_SUBSETG *subset_table_of(const POOL_INFO *pip) {
  if (!pip->pi_internalp)
    return nullptr;
  return ((const PI_INTERNAL *)pip->pi_internalp)->piinternal_subsetgp;
}

// A pool without a table: the subset formula decides for each subgroup that holds the pool.
static int pool_in_subset_by_formula(CMO *cmop, POOL_INFO *pip, CMO__GROUP *gp, int collatper) {
  for (int i = 0; i < gp->group_nsubgroups; i++) {
    const int s = gp->group_vsubgroups[i];
    if (s != pip->pi_groupno && !cm_group_is_in_groupX(cmop, pip->pi_groupno, s, 0))
      continue;
    const double v = cm_eval_pool_expr_collatper(cmop, pip, nullptr, gp->group_subset_toptkn, collatper);
    if (v == 0)
      continue;
    if (collatper < 0 || !gp->group_subset_exclude_toptkn)
      return 1;
    if (cm_eval_subset_group_exclude(cmop, pip, gp, collatper, -1, 0))
      return 1;
  }
  return 0;
}

// A pool with a table: the stored statuses, refreshed once per period where
// an exclusion formula applies.
static int pool_in_subset_by_table(CMO *cmop, POOL_INFO *pip, PI_SUBSETG *t, int groupno, int collatper) {
  const int n = t->pisubsetg_nsubsetgroups;
  short *v = t->pisubsetg_vsubsetgroups;
  for (int i = 1; i <= n; i++) {
    const int sg = v[i];
    if (sg < 0 || sg > cmop->cmo_max_groupno || !cmop->cmo_vgroupp[sg])
      continue;
    CMO__GROUP *sgp = cmop->cmo_vgroupp[sg];
    int belongs;
    if (collatper < 0) {
      belongs = 1;
    } else if (!sgp->group_subset_exclude_toptkn) {
      belongs = t->pisubsetg_vsubsetgroup_belongs[i];
    } else {
      if (v[0] != collatper) {
        const int prev = v[0] == collatper - 1 ? t->pisubsetg_vsubsetgroup_belongs[i] : -1;
        v[0] = -1;
        const int excl_per = t->pisubsetg_vexclude_collatper && t->pisubsetg_vexclude_collatper[0]
                                 ? t->pisubsetg_vexclude_collatper[i]
                                 : 0;
        t->pisubsetg_vsubsetgroup_belongs[i] =
            (char)cm_eval_subset_group_exclude(cmop, pip, sgp, collatper, prev, excl_per);
      }
      belongs = t->pisubsetg_vsubsetgroup_belongs[i];
    }
    if (belongs && sg == groupno)
      return 1;
  }
  if (n >= 1 && collatper >= 0)
    v[0] = (short)collatper;
  return -1;
}

int cm_pool_is_in_group_collatper(CMO *cmop, POOL_INFO *pip, int groupno, int collatper) {
  if (groupno == 0 || groupno == pip->pi_groupno)
    return 1;
  CMO__GROUP *gp = group_of(cmop, groupno);
  if (!gp || gp->group_is_ground_group)
    return 0;
  if (!gp->group_subset_toptkn) {
    for (int i = 0; i < gp->group_nsubgroups; i++)
      if (cm_pool_is_in_group_collatper(cmop, pip, gp->group_vsubgroups[i], -1))
        return 1;
    return 0;
  }
  if (gp->group_nsubgroups == 1) {
    const int f = gp->group_vsubgroups[0];
    CMO__GROUP *fp = group_of(cmop, f);
    if (f != pip->pi_groupno && fp && fp->group_is_ground_group)
      return 0;
  }
  PI_SUBSETG *t = subset_table_of(pip);
  if (!t)
    return pool_in_subset_by_formula(cmop, pip, gp, collatper);
  if (cmop->cmo_n_subset_groups && pool_in_subset_by_table(cmop, pip, t, groupno, collatper) == 1)
    return 1;
  return cm_group_is_in_groupX(cmop, pip->pi_groupno, groupno, 0);
}

/* ---- credit-support basis groups and enclosing groups ---- */

void cmo_get_support_basis_groups(CMO *cmop, int *loc_n, int *vgroupnos, int add_explicit_support_basis_group) {
  const int *expl = cmop->cmo_vsupport_basis_groupnos;
  const int n_expl = expl ? cmop->cmo_nsupport_basis_groupnos : 0;
  int n = 0;
  if (!(cmop->cmo_credit_basis & 2)) {
    vgroupnos[n++] = 0;
    if (add_explicit_support_basis_group)
      for (int i = 0; i < n_expl; i++)
        if (expl[i])
          vgroupnos[n++] = expl[i];
    *loc_n = n;
    return;
  }
  bool root = false;
  for (int i = 0; i < n_expl; i++) {
    if (expl[i] == 0)
      root = true;
    else
      vgroupnos[n++] = expl[i];
  }
  // A listed group that lies in a later-listed one adds nothing of its own.
  for (int j = 1; j < n; j++) {
    const int pivot = vgroupnos[n - j];
    int k = 0;
    for (int i = 0; i < n; i++)
      if (i == n - j || !cm_group_is_in_groupX(cmop, vgroupnos[i], pivot, 0))
        vgroupnos[k++] = vgroupnos[i];
    n = k;
  }
  if (root && n == n_expl - 1) {
    vgroupnos[0] = 0;
    n = 1;
  }
  *loc_n = n;
}

static bool group_exists(CMO *cmop, int g) {
  return cmop->cmo_vgroupp && g >= 0 && g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[g];
}

// Candidates are kept in growing lists: a deal may have any number of groups.
int cm_find_smallest_supergroup(CMO *cmop, const int *vgroupnos, int n, int start_groupno) {
  if (start_groupno != 0)
    for (int i = 0; i < n; i++)
      if (!cm_group_is_in_groupX(cmop, vgroupnos[i], start_groupno, 0))
        return start_groupno;
  std::vector<int> cand;
  for (int g = 1; g <= cmop->cmo_max_groupno; g++) {
    if (!group_exists(cmop, g) || !cm_group_is_in_groupX(cmop, g, start_groupno, 0))
      continue;
    bool holds_all = true;
    for (int i = 0; i < n && holds_all; i++)
      holds_all = cm_group_is_in_groupX(cmop, vgroupnos[i], g, 0);
    if (holds_all)
      cand.push_back(g);
  }
  if (cand.empty())
    return start_groupno;
  if (cand.size() == 1)
    return cand[0];
  std::vector<int> minimal;
  for (int g : cand) {
    bool is_min = true;
    for (int h : cand)
      if (h != g && cm_group_is_in_groupX(cmop, h, g, 0)) {
        is_min = false;
        break;
      }
    if (is_min)
      minimal.push_back(g);
  }
  if (minimal.empty())
    return cand[0];
  if (minimal.size() == 1)
    return minimal[0];
  // Prefer a group made of nothing but the listed groups.
  for (int g : minimal) {
    bool only_listed = true;
    for (int h = 0; h <= cmop->cmo_max_groupno && only_listed; h++) {
      if (!group_exists(cmop, h) || !cm_group_is_in_groupX(cmop, h, g, 0))
        continue;
      bool listed = false;
      for (int i = 0; i < n && !listed; i++)
        listed = vgroupnos[i] == h;
      only_listed = listed;
    }
    if (only_listed)
      return g;
  }
  return minimal[0];
}
