// The credit-support basis: the default basis, the list of support basis
// groups when the basis works by groups, and the checks that the list fits
// the group tree.
#include <string>
#include <vector>

#include "parser/cmolex.h"
#include "parser/cmopars_credit.h"

namespace {

CMO__GROUP *group_at(CMO *cmop, int g) {
  if (g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[g])
    return cm_group_errdieno(cmop, g);
  return cmop->cmo_vgroupp[g];
}

std::string group_label(CMO *cmop, int g) {
  CMO__GROUP *gp = group_at(cmop, g);
  if (gp && gp->group_name[0])
    return cm_longname(gp->group_name);
  return std::to_string(g);
}

bool deal_paid_down(const CMO *cmop) {
  return cm_deal_paid_down_by(cmop, cmop->cmo_latest_cdu_date);
}

void store_list(CMO *cmop, const std::vector<int> &list) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  int *v = orvelsys_alloc_n<int>((int64_t)list.size() + 1, sysp);
  for (size_t i = 0; i < list.size(); i++)
    v[i] = list[i];
  if (cmop->cmo_vsupport_basis_groupnos)
    orvelsys_free(cmop->cmo_vsupport_basis_groupnos, 0, sysp, nullptr);
  cmop->cmo_vsupport_basis_groupnos = v;
  cmop->cmo_nsupport_basis_groupnos = (int)list.size();
}

// The groups a group basis stands on when the deal file named none.
void build_list(CMO *cmop) {
  std::vector<int> list;
  for (int i = 0; cmop->cmo_vsupport_basis_groupnos && i < cmop->cmo_nsupport_basis_groupnos; i++)
    list.push_back(cmop->cmo_vsupport_basis_groupnos[i]);
  CLASS *root = cmop->cmo_root_classp;
  CMO__GROUP *rg = cmop->cmo_root_groupp;
  const int nsub = rg ? rg->group_nsubgroups : 0;
  if (root && root->class_distrib_type == 4) {
    if (root->class_nsubclasses == nsub || cmop->cmo_root_group_type != 1) {
      for (int i = 0; i < root->class_nsubclasses; i++) {
        if (cmop->cmo_root_group_type != 5) {
          list.push_back(i + 1);
        } else if (i < nsub && rg->group_vsubgroups) {
          list.push_back(rg->group_vsubgroups[i]);
        } else {
          // A ROOT_LIST group with fewer subgroups than the root class has
          // subclasses names no group for this one.
          cm_group_errdieno(cmop, -1);
        }
      }
    } else {
      for (int i = 0; i < nsub && rg->group_vsubgroups; i++)
        list.push_back(rg->group_vsubgroups[i]);
    }
  } else {
    const int level = deal_paid_down(cmop) ? 20 : 10;
    if (!cmop->cmo_where_is_mommy && root && root->class_nsubclasses > 1 && cm_checking(cmop, level))
      cm_checkf(cmop, level, "%s", "CREDIT_SUPPORT_BASIS is CREDIT_BASIS_GROUP_xxx, but support groups are not declared.");
    list.push_back(0);
  }
  store_list(cmop, list);
}

void check_independent_list(CMO *cmop) {
  const int n = cmop->cmo_nsupport_basis_groupnos;
  const int *v = cmop->cmo_vsupport_basis_groupnos;
  const bool crossed = cmop->cmo_credit_basis & 8;
  bool has_assoc = false;
  for (int i = 0; i < n; i++) {
    const int g = v[i];
    CMO__GROUP *gp = group_at(cmop, g);
    if (cmop->cmo_deal_has_independent_groups && !has_assoc &&
        (gp->group_nsubgroups > 0 || gp->group_nassoc_groups > 1))
      has_assoc = true;
    int containing = 0;
    for (int j = i + 1; j < n; j++) {
      const int h = v[j];
      if (!cm_group_is_in_groupX(cmop, g, h, 0))
        continue;
      if (!crossed && !(gp->group_pnote_tag_strv && gp->group_pnote_tag_strv->strv_n > 0)) {
        const std::string msg = "Support basis groups must be independent: group " + group_label(cmop, g) +
                                " is contained in group " + group_label(cmop, h);
        cm_checkf(cmop, 12, "%s", msg.c_str());
      }
      if (h != 0)
        containing++;
    }
    if (crossed && containing > 1)
      cm_checkf(cmop, 12, "Invalid support basis group list: group %d is contained in multiple groups", g);
  }
  if (crossed && cmop->cmo_deal_has_independent_groups && !has_assoc)
    cm_checkf(cmop, 12, "%s", "GROUP_CROSSED support basis is incompatible with independent support basis groups");
}

}  // namespace

void cm_validate_credit_support_basis(CMO *cmop) {
  CLASS *root = cmop->cmo_root_classp;
  if (cmop->cmo_credit_basis == 0)
    cmop->cmo_credit_basis = root && root->class_distrib_type == 4 ? 6 : 5;
  if (!cmop->cmo_support_basis_groups_set_up && (cmop->cmo_credit_basis & 2)) {
    build_list(cmop);
    cmop->cmo_support_basis_groups_set_up = 1;
  }
  const int n = cmop->cmo_vsupport_basis_groupnos ? cmop->cmo_nsupport_basis_groupnos : 0;
  for (int i = 0; i < n; i++)
    group_at(cmop, cmop->cmo_vsupport_basis_groupnos[i])->group_is_support_group = 1;
  if (n == 0 && cmop->cmo_vgroupp && cmop->cmo_max_groupno >= 0 && cmop->cmo_vgroupp[0])
    cmop->cmo_vgroupp[0]->group_is_support_group = 1;

  if (!cm_checking(cmop, 12))
    return;
  if (!cmop->cmo_where_is_mommy && n > 1)
    check_independent_list(cmop);
  std::vector<int> basis((size_t)cmop->cmo_max_groupno + (size_t)n + 2);
  int nbasis = 0;
  bool have_basis = false;
  for (int g = 0; g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp; g++) {
    CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (!gp || !gp->group_excessint_stdvarp)
      continue;
    if (!have_basis) {
      cmo_get_support_basis_groups(cmop, &nbasis, basis.data(), 0);
      have_basis = true;
    }
    bool listed = false;
    for (int i = 0; i < nbasis && !listed; i++)
      listed = basis[(size_t)i] == g;
    if (!listed)
      cm_checkf(cmop, 12, "STANDARDIZE EXCESS_INTEREST not allowed for non-credit-support group %s",
                cm_entity_name(cmop, CM_ENTITY_GROUP, g));
  }
  const bool restricted = cmop->cmo_applied_pars_topdeal_only || deal_paid_down(cmop) ||
                          (!cmop->cmo_where_is_mommy && cmop->cmo_single_tranche_only);
  if (!restricted && cmop->cmo_credit_basis == 64 && root && !(root->class_writedown_bal_type & 1))
    cm_checkf(cmop, 12, "%s", "CREDIT_SUPPORT_BASIS SHARE_COLLBAL requires class ROOT to be WRITEDOWN_BAL PRORATA");
}
