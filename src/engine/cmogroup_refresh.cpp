// The group refresh: parents rebuilt from their subgroups, ground groups
// first, with pluggable override, reset and collect callbacks. A walk marks
// the groups, so it is not reentrant for one deal.
#include <cstdio>
#include <cstring>

#include "engine/cmogroup.h"
#include "parser/cmolex.h"

namespace {

CMO__GROUP *group_of(CMO *cmop, int groupno) {
  if (groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[groupno])
    return cm_group_errdieno(cmop, groupno);
  return cmop->cmo_vgroupp[groupno];
}

bool is_subset(const CMO__GROUP *g) { return g->group_subset_toptkn != nullptr; }

}  // namespace

void cm_refresh_group(CMO *cmop, int groupno, int allper, int n_coup, CM_REFRESH_RESET_FCN reset_fcn,
                      CM_REFRESH_COLLECT_FCN collect_fcn) {
  if (!cmop->cmo_refresh_group_default_reset_fcn)
    cmop->cmo_refresh_group_default_reset_fcn = cm_reset_group;
  if (!cmop->cmo_refresh_group_default_collect_fcn)
    cmop->cmo_refresh_group_default_collect_fcn = cm_collect_from_subgroup;
  if (!reset_fcn)
    reset_fcn = cmop->cmo_refresh_group_default_reset_fcn;
  if (!collect_fcn)
    collect_fcn = cmop->cmo_refresh_group_default_collect_fcn;
  if (groupno < 0)
    return;
  CMO__GROUP *g = group_of(cmop, groupno);
  if (g->group_is_ground_group) {
    g->group_refresh_flag = 2;
    return;
  }
  g->group_refresh_flag = 1;
  reset_fcn(cmop, groupno, allper, n_coup);
  g->group_orig_npools = 0;
  bool inherit = (cmop->cmo_has_deal_data_from_child == 2 || cmop->cmo_has_deal_data_from_child == 3) &&
                 !g->group_deal_data_from_child_dealname;
  const char *candidate = nullptr;
  int candidate_groupno = 0;
  if (!is_subset(g)) {
    const bool indep = cmop->cmo_deal_has_independent_groups &&
                       !(cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_keep_independent_groups);
    for (int i = 0; i < g->group_nsubgroups; i++) {
      CMO__GROUP *sub = group_of(cmop, g->group_vsubgroups[i]);
      if (sub->group_refresh_flag == 1) {
        // Copy the name at once: the entity name is a scratch buffer.
        char name[256];
        snprintf(name, sizeof name, "%s", cm_entity_name(cmop, CM_ENTITY_GROUP, sub->group_groupno));
        char msg[300];
        snprintf(msg, sizeof msg, "%.200s is dependent directly/indirectly on itself", name);
        cm_errdie(cmop, 0, nullptr, msg, "", "");
        CMO_LONGJMP(cmop, CMO_JUMP_RUNTIME);
      }
      if (sub->group_refresh_flag == 0)
        cm_refresh_group(cmop, sub->group_groupno, allper, n_coup, reset_fcn, collect_fcn);
      collect_fcn(cmop, g, sub, allper, n_coup);
      g->group_orig_npools += sub->group_orig_npools;
      if (!inherit)
        continue;
      const char *name = sub->group_deal_data_from_child_dealname;
      if ((indep && cm_group_not_in_single_tranche_assoc_group(cmop, sub->group_groupno)) || !name ||
          (candidate && strcmp(candidate, name) != 0)) {
        inherit = false;
      } else if (!candidate) {
        candidate = name;
        candidate_groupno = sub->group_groupno;
      }
    }
  }
  if (inherit && candidate) {
    g->group_deal_data_from_child_dealname = orvelsys_cpymalloc(candidate, &cmop->cmo_orvelsys, nullptr);
    g->group_deal_data_from_child_ref_sub_groupno = candidate_groupno;
  }
  g->group_refresh_flag = 2;
}

void cm_refresh_group_tree(CMO *cmop, int allper, int n_coup, CM_REFRESH_OVERRIDE_FCN override_fcn,
                           CM_REFRESH_RESET_FCN reset_fcn, CM_REFRESH_COLLECT_FCN collect_fcn) {
  if (cmop->cmo_max_groupno == 0)
    return;
  for (int i = 0; i <= cmop->cmo_max_groupno; i++) {
    CMO__GROUP *g = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[i] : nullptr;
    if (!g || is_subset(g))
      continue;
    g->group_refresh_flag = 0;
    if (override_fcn)
      override_fcn(cmop, g);
  }
  for (int i = 0; i <= cmop->cmo_max_groupno; i++) {
    CMO__GROUP *g = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[i] : nullptr;
    if (g && !is_subset(g) && g->group_refresh_flag == 0)
      cm_refresh_group(cmop, i, allper, n_coup, reset_fcn, collect_fcn);
  }
}
