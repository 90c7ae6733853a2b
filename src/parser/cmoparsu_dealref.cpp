// After a deal's own files are read: the child deals its references need,
// its collateral horizon and vectors, and the checks of DEFINE
// DEAL_DATA_FROM_CHILD.
#include <cstring>

#include "deal/cmoindex.h"
#include "deal/cmoutil.h"
#include "parser/cmolex.h"

namespace {

bool needs_child(const DEALREF *r) {
  return !r->dealref_cmop && !r->dealref_deal_released && (r->dealref_ref_type & DEALREF_TYPES_NEED_CHILD) &&
         r->dealref_ref_type != DEALREF_TYPE_IMPORT;
}

// Histories kept without a sub-name stand for the index's "IAC" value.
void mark_unnamed_histories_used(CMO *cmop) {
  for (int i = 0; cmop->cmo_vindex_info && i < cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmi = cmop->cmo_vindex_info[i];
    if (!cmi || !cmi->cmi_referenced)
      continue;
    for (CMIHIST *h = cmi->cmi_cmihistp; h; h = h->cmih_next)
      if (h->cmih_subname[0] == '\0' || strcmp(h->cmih_subname, "NONAME") == 0) {
        cm_set_index_used2(cmop, i, "IAC", nullptr, 0, nullptr, nullptr);
        break;
      }
  }
}

bool bullet_reremic_asked(const CMO *cmop) {
  const OCMOMISC_ALTERUSE *u = cmop->cmo_alterusep;
  return u && u->altu_predefined_vars && strstr(u->altu_predefined_vars, "CDOCOLLAT_BULLET_REREMIC");
}

bool active_ref_named(const CMO *cmop, const char *name) {
  for (const DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next)
    if (!r->dealref_inactive && strcmp(r->dealref_dealname, name) == 0)
      return true;
  return false;
}

void check_deal_data_from_child(CMO *cmop, int n_active) {
  const int mode = cmop->cmo_has_deal_data_from_child;
  if (mode == 3)
    cm_not_yet(cmop, "child deals");
  if (mode != 1 && mode != 2)
    return;
  const bool skip = cmop->cmo_applied_pars_topdeal_only ||
                    (cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_keep_duplicated_reremics) ||
                    bullet_reremic_asked(cmop);
  const char *deal = cmop->cmo_dealname;
  if (cm_checking(cmop, 10) && !skip) {
    if (mode == 1) {
      CMO__GROUP *g0 = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[0] : nullptr;
      const char *child = g0 ? g0->group_deal_data_from_child_dealname : nullptr;
      CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
      if (child && !active_ref_named(cmop, child) && !top->cmo_has_child_skipped_by_override_asset_parse_fcn)
        cm_checkf(cmop, 10,
                  "For deal %.200s: DEFINE DEAL_DATA_FROM_CHILD \"%s\" refers to a child not presented in the collateral",
                  deal, child);
      if (child && n_active > 1)
        cm_checkf(cmop, 10,
                  "For deal %.200s: DEFINE DEAL_DATA_FROM_CHILD \"%s\" is used but collateral has more than one child deal",
                  deal, child);
    } else if (!cmop->cmo_single_tranche_only) {
      for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++) {
        CMO__GROUP *gp = cmop->cmo_vgroupp[g];
        const char *child = gp ? gp->group_deal_data_from_child_dealname : nullptr;
        if (!child)
          continue;
        // The entity name lives in a scratch buffer that the next message may reuse.
        char gname[256];
        snprintf(gname, sizeof gname, "%s", cm_entity_name(cmop, 1, g));
        if (!gp->group_is_ground_group)
          cm_checkf(cmop, 10, "For deal %.200s: DEFINE DEAL_DATA_FROM_CHILD %s \"%s\" could be used only for ground group ",
                    deal, gname, child);
        DEALREF *r = nullptr;
        const int has = cm_group_has_child_collat(cmop, gp, &r);
        if (has == 0 || (has == 1 && strcmp(r->dealref_dealname, child) != 0))
          cm_checkf(cmop, 10,
                    "For deal %.200s: DEFINE DEAL_DATA_FROM_CHILD %s \"%s\" refers to a child not presented in the "
                    "collateral for this group",
                    deal, gname, child);
        else if (has == 2)
          cm_checkf(cmop, 10,
                    "For deal %.200s: DEFINE DEAL_DATA_FROM_CHILD %s \"%s\" is used but collateral has more than one "
                    "child deal for this group",
                    deal, gname, child);
      }
    }
  }
  // A name whose group collateral does not hold exactly one child is dropped.
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++) {
    CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (!gp || !gp->group_deal_data_from_child_dealname)
      continue;
    if (cm_group_has_child_collat(cmop, gp, nullptr) != 1) {
      orvelsys_free(gp->group_deal_data_from_child_dealname, 0, &cmop->cmo_orvelsys, nullptr);
      gp->group_deal_data_from_child_dealname = nullptr;
    }
  }
}

}  // namespace

void cm_pars_all_dealref(CMO *cmop) {
  if (cm_deal_paid_down_by(cmop, cmop->cmo_latest_cdu_date))
    for (DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next)
      r->dealref_inactive = 1;
  mark_unnamed_histories_used(cmop);
  int n_active = 0;
  for (const DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next)
    n_active += !r->dealref_inactive;
  if (cmop->cmo_pars_topdeal_only == 1) {
    if (cmop->cmo_dealref_list && cmop->cmo_seek_cdi_collat_assumption != 2 &&
        cmop->cmo_seek_cdi_collat_assumption != 3)
      for (CMO *d = cmop; d; d = d->cmo_where_is_mommy)
        d->cmo_applied_pars_topdeal_only = 1;
  } else {
    for (DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next)
      if (!r->dealref_inactive && needs_child(r))
        cm_not_yet(cmop, "child deals");
    if (cmop->cmo_deal_has_swap_assets && n_active > 0)
      for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next)
        if (pip->pi_category == 8)
          cm_not_yet(cmop, "swap assets with child deals");
  }
  cm_setup_collat_terms(cmop, 1);
  if (!cmop->cmo_where_is_mommy) {
    cmo_free_filename_cache(cmop, cm_get_cur_cmoenvp(cmop));
    if (cmop->cmo_matriarch_need_update_all_child_max_collat_terms) {
      cmo_update_all_child_max_collat_terms(cmop, 0);
      cmop->cmo_matriarch_need_update_all_child_max_collat_terms = 0;
    }
  }
  cm_alloc_collat_vects(cmop);
  check_deal_data_from_child(cmop, n_active);
}
