// The deal entities that deal files name on one line each (issuer, dealer,
// trustee ...): their current text per group.
#include <cstring>
#include <string>

#include "deal/cmoutil.h"

template <class T>
static void cm_drop(CMO *cmop, T *&p) {
  orvelsys_free((void *)p, 0, &cmop->cmo_orvelsys, nullptr);
  p = nullptr;
}

static CMO__GROUP *entity_group(CMO *cmop, int groupno) {
  if (groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[groupno])
    return cm_group_errdieno(cmop, groupno);
  return cmop->cmo_vgroupp[groupno];
}

char *cm_get_deal_entity_legacy_current_value(CMO *cmop, int groupno, int entity_type, long cutoff_date) {
  if (entity_type < 0 || entity_type >= GROUP_N_DEAL_ENTITY_TYPES)
    return nullptr;
  if (groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[groupno])
    return nullptr;
  CM_DEAL_ENTITY *best = nullptr;
  for (CM_DEAL_ENTITY *e = cmop->cmo_vgroupp[groupno]->group_deal_entity_list[entity_type]; e; e = e->deal_entity_next)
    if (e->deal_entity_effective_date <= cutoff_date && (!best || e->deal_entity_effective_date > best->deal_entity_effective_date))
      best = e;
  if (!best || best->deal_entity_n_names <= 0)
    return nullptr;
  if (best->deal_entity_n_names == 1)
    return best->deal_entity_v_names[0];
  std::string joined;
  for (int i = 0; i < best->deal_entity_n_names; i++) {
    if (i)
      joined += " / ";
    joined += best->deal_entity_v_names[i] ? best->deal_entity_v_names[i] : "";
  }
  cm_drop(cmop, best->deal_entity_current_name);
  best->deal_entity_current_name = orvelsys_cpymalloc(joined.c_str(), &cmop->cmo_orvelsys, nullptr);
  return best->deal_entity_current_name;
}

void cm_set_deal_entity_legacy_current_value(CMO *cmop, int groupno, int entity_type, const char *value) {
  CMO__GROUP *g = entity_group(cmop, groupno);
  if (!g || entity_type < 0 || entity_type >= GROUP_N_DEAL_ENTITY_TYPES)
    return;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  CM_DEAL_ENTITY *e = g->group_deal_entity_list[entity_type];
  while (e && !e->deal_entity_legacy_cdi)
    e = e->deal_entity_next;
  if (!e) {
    e = (CM_DEAL_ENTITY *)orvelsys_sizemalloc_exact(sizeof(CM_DEAL_ENTITY), sysp, nullptr);
    e->deal_entity_type = entity_type;
    e->deal_entity_legacy_cdi = 1;
    e->deal_entity_next = g->group_deal_entity_list[entity_type];
    g->group_deal_entity_list[entity_type] = e;
  }
  for (int i = 0; i < e->deal_entity_n_names; i++)
    cm_drop(cmop, e->deal_entity_v_names[i]);
  cm_drop(cmop, e->deal_entity_v_names);
  cm_drop(cmop, e->deal_entity_current_name);
  e->deal_entity_n_names = 1;
  e->deal_entity_v_names = (char **)orvelsys_sizemalloc_exact(sizeof(char *), sysp, nullptr);
  e->deal_entity_v_names[0] = orvelsys_cpymalloc(value ? value : "", sysp, nullptr);
}
