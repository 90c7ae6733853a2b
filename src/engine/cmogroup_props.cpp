// Properties carried over the group tree while it is finished: cash
// collateral, credit and shortfall rules below a group, servicer advances,
// pricing units and curves, currencies along the collection paths, asset
// kinds and the START_GROUP_RULES group of parents.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "parser/cmorule.h"

namespace {

CMO__GROUP *slot(CMO *cmop, int no) {
  return cmop->cmo_vgroupp && no >= 0 && no <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[no] : nullptr;
}

CMO__GROUP *group_of(CMO *cmop, int no) {
  CMO__GROUP *g = slot(cmop, no);
  return g ? g : cm_group_errdieno(cmop, no);
}

bool is_subset(const CMO__GROUP *g) { return g->group_subset_toptkn != nullptr; }

std::string display_name(CMO *cmop, const CMO__GROUP *g) {
  return cm_entity_name(cmop, CM_ENTITY_GROUP, g->group_groupno);
}

const OCMO_CURRENCY *effective_currency(CMO *cmop, const CMO__GROUP *g) {
  const OCMO_CURRENCY *cur = g->group_currencyp;
  if (!cur || (cmop->cmo_currency_subset_grp_info_only && is_subset(g)))
    cur = cmop->cmo_deal_currencyp;
  if (!cur && cmop->cmo_currency_referenced)
    cm_deal_currency_errdie(cmop);
  return cur;
}

double *copy_speeds(CMO *cmop, const double *v, int n) {
  double *c = orvelsys_alloc_n<double>((int64_t)n + 2, &cmop->cmo_orvelsys);
  memcpy(c, v, ((size_t)n + 1) * sizeof(double));
  return c;
}

bool same_speeds(const double *a, const double *b, int n) {
  for (int i = 1; i <= n; i++)
    if (!(a[i] == b[i]))  // a NaN differs
      return false;
  return true;
}

constexpr int ASSET_TYPE_CLN = 19;
constexpr int ASSET_TYPE_CDO = 20;
constexpr int DEAL_CATEGORY_RMBS = 2;

}  // namespace

/* ---- cash collateral ---- */

void cm_validate_cash_collat(CMO *cmop) {
  for (int i = 0; i <= cmop->cmo_max_groupno; i++) {
    CMO__GROUP *g = slot(cmop, i);
    if (!g || !g->group_is_ground_group)
      continue;
    const int first_type = cmop->cmo_vasset_types ? cmop->cmo_vasset_types[0] : -1;
    if ((first_type == ASSET_TYPE_CLN || first_type == ASSET_TYPE_CDO) &&
        cmop->cmo_deal_category == DEAL_CATEGORY_RMBS && !g->group_cashp)
      cm_not_yet(cmop, "CASH pools of CLN/CDO deals");
    if (g->group_cashp && g->group_cashp->grpcash_changeto_pip) {
      const POOL_INFO *a = g->group_cashp->grpcash_pip;
      const std::string name = display_name(cmop, g);
      cm_fatalf(cmop, "%s couldn't have two CASH collateral elements (loan %s and loan %s)", name.c_str(),
                a ? a->pi_pnum : "", g->group_cashp->grpcash_changeto_pip->pi_pnum);
    }
  }
}

/* ---- credit and shortfall rules below a group ---- */

static void check_cf_adjustment_below(CMO *cmop, CMO__GROUP *top, CMO__GROUP *g, int depth) {
  for (int i = 0; i < g->group_nsubgroups; i++) {
    CMO__GROUP *d = group_of(cmop, g->group_vsubgroups[i]);
    if (d->group_has_extern_credit || d->group_has_intshort_rule) {
      const std::string dn = display_name(cmop, d), tn = display_name(cmop, top);
      cm_fatalf(cmop, "%s may not %s, because its parent %s %s", dn.c_str(),
                d->group_has_extern_credit ? "be a target of an external credit enhancement"
                                           : "have INTEREST_SHORTFALL rules",
                tn.c_str(),
                top->group_has_extern_credit ? "is already a target of an external credit enhancement"
                                             : "has INTEREST_SHORTFALL rules");
    }
    if (!d->group_is_ground_group && !is_subset(d) && depth <= cmop->cmo_max_groupno)
      check_cf_adjustment_below(cmop, top, d, depth + 1);
  }
}

void cm_validate_cf_adjustment(CMO *cmop, CMO__GROUP *groupp) {
  if (groupp->group_groupno == 0 && cmop->cmo_root_classp && cmop->cmo_root_classp->class_distrib_type == 4)
    cm_fatalf(cmop, "%s may not have %s, because its subgroups are ROOT_LIST", display_name(cmop, groupp).c_str(),
              groupp->group_has_extern_credit ? "EXTERNAL CREDIT" : "INTEREST_SHORTFALL Compensate RULES");
  check_cf_adjustment_below(cmop, groupp, groupp, 0);
}

/* ---- servicer advances ---- */

void cm_refresh_group_sevicer_advance(CMO *cmop) {
  const int max = cmop->cmo_max_groupno;
  auto each_parent_pair = [&](auto &&step) {
    bool changed = true;
    while (changed) {
      changed = false;
      for (int i = 0; i <= max; i++) {
        CMO__GROUP *g = slot(cmop, i);
        if (!g || is_subset(g))
          continue;
        changed |= step(g);
      }
    }
  };
  each_parent_pair([&](CMO__GROUP *g) {
    bool changed = false;
    if (g->group_servicer_advance <= 0)
      return false;
    for (int k = 0; k < g->group_nsubgroups; k++) {
      CMO__GROUP *s = group_of(cmop, g->group_vsubgroups[k]);
      if (s->group_servicer_advance == 0) {
        s->group_servicer_advance = g->group_servicer_advance;
        changed = true;
      } else if (s->group_servicer_advance != g->group_servicer_advance) {
        cm_fatalf(cmop, "SERVICER_ADVANCE flag of %s mismatch with parent group", display_name(cmop, s).c_str());
      }
    }
    return changed;
  });
  each_parent_pair([&](CMO__GROUP *g) {
    if (g->group_servicer_advance != 0)
      return false;
    for (int k = 0; k < g->group_nsubgroups; k++) {
      const CMO__GROUP *s = group_of(cmop, g->group_vsubgroups[k]);
      if (s->group_servicer_advance != 0) {
        g->group_servicer_advance = s->group_servicer_advance;
        return true;
      }
    }
    return false;
  });
  each_parent_pair([&](CMO__GROUP *g) {
    if (g->group_servicer_advance == -1)
      return false;
    for (int k = 0; k < g->group_nsubgroups; k++)
      if (group_of(cmop, g->group_vsubgroups[k])->group_servicer_advance != g->group_servicer_advance) {
        g->group_servicer_advance = -1;
        return true;
      }
    return false;
  });
}

/* ---- pricing units and curves ---- */

PREPCURVE *cm_cpymalloc_ppcp(CMO *cmop, PREPCURVE *ppcp) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  PREPCURVE *c = orvelsys_alloc_n<PREPCURVE>(1, sysp);
  c->ppc_speed_type = ppcp->ppc_speed_type;
  c->ppc_rising_pers = ppcp->ppc_rising_pers;
  c->ppc_start_cpr = ppcp->ppc_start_cpr;
  c->ppc_end_cpr = ppcp->ppc_end_cpr;
  c->ppc_step_cpr = ppcp->ppc_step_cpr;
  c->ppc_max_cpr = ppcp->ppc_max_cpr;
  c->ppc_ignore_age_dep = ppcp->ppc_ignore_age_dep;
  if (ppcp->ppc_ramp) {
    const int n = ppcp->ppc_rising_pers > 0 ? ppcp->ppc_rising_pers : 0;
    // The ramp block may be shorter than its period count says: copy what is there.
    const int have = ppcp->ppc_nramp > 0 && ppcp->ppc_nramp < n ? ppcp->ppc_nramp : n;
    c->ppc_ramp = orvelsys_alloc_n<double>((int64_t)n + 2, sysp);
    memcpy(c->ppc_ramp, ppcp->ppc_ramp, (size_t)have * sizeof(double));
    c->ppc_nramp = n;
  }
  if (ppcp->ppc_name)
    c->ppc_name = orvelsys_cpymalloc(ppcp->ppc_name, sysp, nullptr);
  return c;
}

void cm_refresh_group_pricing_units(CMO *cmop, CMO__GROUP *g) {
  if (g->group_is_ground_group || is_subset(g))
    return;
  int unit = 0, n = 0;
  const double *v = nullptr;
  for (int k = 0; k < g->group_nsubgroups; k++) {
    CMO__GROUP *s = group_of(cmop, g->group_vsubgroups[k]);
    bool took = false;
    if (s->group_pricing_units <= 0) {
      s->group_pricing_units = g->group_pricing_units;
      if (!s->group_pricing_vspeed && g->group_pricing_vspeed) {
        s->group_pricing_nspeed = g->group_pricing_nspeed;
        s->group_pricing_vspeed = copy_speeds(cmop, g->group_pricing_vspeed, g->group_pricing_nspeed);
      }
      took = true;
    }
    if (g->group_pricing_draw_units > 0 && s->group_pricing_draw_units <= 0) {
      s->group_pricing_draw_units = g->group_pricing_draw_units;
      if (!s->group_pricing_draw_rate_vspeed && g->group_pricing_draw_rate_vspeed) {
        s->group_pricing_draw_nspeed = g->group_pricing_draw_nspeed;
        s->group_pricing_draw_rate_vspeed =
            copy_speeds(cmop, g->group_pricing_draw_rate_vspeed, g->group_pricing_draw_nspeed);
      }
      took = true;
    }
    if (g->group_ppc_info && !s->group_ppc_info) {
      s->group_ppc_info = cm_cpymalloc_ppcp(cmop, g->group_ppc_info);
      took = true;
    }
    if (g->group_draw_ppc_info && !s->group_draw_ppc_info) {
      s->group_draw_ppc_info = cm_cpymalloc_ppcp(cmop, g->group_draw_ppc_info);
      took = true;
    }
    if (took)
      cm_refresh_group_pricing_units(cmop, s);
    if (k == 0) {
      unit = s->group_pricing_units;
      n = s->group_pricing_nspeed;
      v = s->group_pricing_vspeed;
    } else if (s->group_pricing_units != unit) {
      unit = 0;
      n = 0;
      v = nullptr;
    } else if (!(v && s->group_pricing_vspeed && s->group_pricing_nspeed == n &&
                 same_speeds(v, s->group_pricing_vspeed, n))) {
      n = 0;
      v = nullptr;
    }
  }
  if (g->group_nsubgroups == 0)
    return;
  if (g->group_pricing_units <= 0) {
    g->group_pricing_units = unit;
    if (!g->group_pricing_vspeed && v) {
      g->group_pricing_nspeed = n;
      g->group_pricing_vspeed = copy_speeds(cmop, v, n);
    }
  } else if (g->group_pricing_units != unit) {
    if (cm_checking(cmop, 20))
      cm_checkf(cmop, 20, "Pricing unit of group %s different from its subgroups", display_name(cmop, g).c_str());
    if (!g->group_pricing_vspeed)
      g->group_pricing_units = 0;
  }
}

void cm_refresh_pricing_units(CMO *cmop) {
  for (int i = 0; i <= cmop->cmo_max_groupno; i++)
    if (CMO__GROUP *g = slot(cmop, i); g && !is_subset(g))
      cm_refresh_group_pricing_units(cmop, g);
  for (int i = 0; i <= cmop->cmo_max_groupno; i++) {
    CMO__GROUP *g = slot(cmop, i);
    if (!g || is_subset(g) || g->group_pricing_units > 0)
      continue;
    if (g->group_speed_in_pricing_units)
      orvelsys_free(g->group_speed_in_pricing_units, 0, &cmop->cmo_orvelsys, nullptr);
    g->group_speed_in_pricing_units = nullptr;
    if (g->group_1mo_speed_in_pricing_units_hist)
      orvelsys_free(g->group_1mo_speed_in_pricing_units_hist, 0, &cmop->cmo_orvelsys, nullptr);
    g->group_1mo_speed_in_pricing_units_hist = nullptr;
  }
}

/* ---- refresh callbacks ---- */

void cm_resetg_currency_qa(CMO *, int, int, int) {}

void cm_collectg_currency_qa(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int, int) {
  const OCMO_CURRENCY *target = effective_currency(cmop, groupp);
  const OCMO_CURRENCY *source = effective_currency(cmop, subgroupp);
  if (target != source)
    cm_not_yet(cmop, "currency conversion");
}

void cm_resetg_group_has_assets(CMO *, int, int, int) {}

void cm_collectg_group_has_assets(CMO *, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int, int) {
  groupp->group_has_assets |= subgroupp->group_has_assets;
}

void cm_refresh_group_override_start_group_rules(CMO *, CMO__GROUP *groupp) {
  if (groupp->group_start_group_rules_groupp || groupp->group_is_ground_group || is_subset(groupp))
    groupp->group_refresh_flag = 2;
}

void cm_refresh_group_reset_start_group_rules(CMO *cmop, int groupno, int, int) {
  CMO__GROUP *g = group_of(cmop, groupno);
  g->group_start_group_rules_groupp = g;  // nothing collected yet
}

void cm_refresh_group_collect_start_group_rules(CMO *, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int, int) {
  if (groupp->group_start_group_rules_groupp == groupp)
    groupp->group_start_group_rules_groupp = subgroupp->group_start_group_rules_groupp;
  if (subgroupp->group_start_group_rules_groupp != groupp->group_start_group_rules_groupp)
    groupp->group_start_group_rules_groupp = nullptr;
}

void cm_finalize_setup_start_group_rules(CMO *cmop) {
  cm_refresh_group_tree(cmop, 0, 0, cm_refresh_group_override_start_group_rules,
                        cm_refresh_group_reset_start_group_rules, cm_refresh_group_collect_start_group_rules);
  const int max = cmop->cmo_max_groupno;
  for (int i = 0; i <= max; i++) {
    CMO__GROUP *s = slot(cmop, i);
    if (!s || s->group_start_group_rules_groupp != s)
      continue;
    for (int k = 0; k <= max; k++) {
      CMO__GROUP *g = slot(cmop, k);
      if (!g || !g->group_is_ground_group || g->group_start_group_rules_groupp == s ||
          cm_independent_groups(cmop, i, k))
        continue;
      CMO__GROUP *rules = g->group_start_group_rules_groupp;
      CMO__GROUP **&list = s->group_v_assoc_start_group_rules_groupp;
      if (rules) {
        if (!list)
          list = orvelsys_alloc_n<CMO__GROUP *>((int64_t)max + 2, &cmop->cmo_orvelsys);
        int n = 0;
        while (list[n] && list[n] != rules)
          n++;
        if (!list[n] && n < max + 1)
          list[n] = rules;
        continue;
      }
      if (list)
        list[0] = nullptr;
      if (!cmop->cmo_where_is_mommy && cm_deal_file_dated_after(cmop, 20200101L) && cm_checking(cmop, 10)) {
        const std::string a = display_name(cmop, s), b = display_name(cmop, g);
        cm_checkf(cmop, 10,
                  "group %s has START_GROUP_RULES/END_GROUP_RULES section while a dependent group %s has no "
                  "START_GROUP_RULES/END_GROUP_RULES section",
                  a.c_str(), b.c_str());
      }
      break;
    }
  }
}
