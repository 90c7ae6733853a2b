// Participation notes after the parse: the tranches that pay the notes of
// each fully associated PNOTE group, loans replaced by their notes when the
// PNOTE main group stands for the collateral, and the re-linking of notes
// and tranches around a collateral replacement.
#include <cmath>
#include <cstring>

#include "deal/cmoloan.h"
#include "parser/cmopars_post.h"

namespace {

constexpr int PNOTE_MAIN_GROUP = 5, PNOTE_TYPE_MAIN = 4, TOLERANCE_PNOTE_ORIGBAL = 12;

CMO__GROUP *group_no(CMO *cmop, int no) {
  if (cmop->cmo_vgroupp && no >= 0 && no <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[no])
    return cmop->cmo_vgroupp[no];
  return cm_group_errdieno(cmop, no);
}

COMMERCIAL_PNOTE *pnote_list(const POOL_INFO *pip) {
  return pip->pi_loanattrp ? pip->pi_loanattrp->loanattr_pnote_list : nullptr;
}

// A note's own pool heads its list with itself.
COMMERCIAL_PNOTE *own_pnote(POOL_INFO *pip) {
  COMMERCIAL_PNOTE *n = pnote_list(pip);
  return n && n->pnote_pip == pip ? n : nullptr;
}

double tolerance(CMO *cmop, int which) {
  CMO_TOLERANCE *t = cmop->cmo_v_tolerancep[which];
  return t ? cm_tolerance_val(cmop, t, 0) : cmop->cmo_v_tolerance_defvals[which];
}

// The group's tranche list holds its entries and a NULL end, with room for
// the deal's associated tranches; past that it grows by one entry a note.
void append_tranche(CMO *cmop, CMO__GROUP *s, TRANCHE *t) {
  const int n = s->group_pnote_assoc_ntrp;
  if (n > cmop->cmo_deal_has_n_pnote_assoc_trs) {
    auto *v = orvelsys_alloc_n<TRANCHE *>(n + 2, &cmop->cmo_orvelsys);
    memcpy(v, s->group_pnote_assoc_vtrp, (size_t)n * sizeof *v);
    orvelsys_free(s->group_pnote_assoc_vtrp, 0, &cmop->cmo_orvelsys, nullptr);
    s->group_pnote_assoc_vtrp = v;
  }
  s->group_pnote_assoc_vtrp[n] = t;
  s->group_pnote_assoc_ntrp = n + 1;
}

void collect_pnote(CMO *cmop, CMO__GROUP *s, POOL_INFO *candidate, COMMERCIAL_PNOTE *note) {
  if (note->pnote_assoc_trno <= 0) {
    cm_fatalf(cmop, "fully associated PNOTE group \"%s\" contains a pnote %s(%s) that is not associated",
              cm_longname(s->group_name), candidate->pi_pnum, note->pnote_tag ? note->pnote_tag : "");
  }
  if (!s->group_pnote_assoc_vtrp) {
    s->group_pnote_assoc_vtrp =
        orvelsys_alloc_n<TRANCHE *>(cmop->cmo_deal_has_n_pnote_assoc_trs + 2, &cmop->cmo_orvelsys);
    s->group_pnote_assoc_ntrp = 0;
  }
  TRANCHE *t = cm_trancheno_to_trp(cmop, note->pnote_assoc_trno);
  append_tranche(cmop, s, t);
  if (cmop->cmo_latest_cdu_date == cmop->cmo_issue_cdu_date && cm_checking(cmop, 10)) {
    const double bal = candidate->pi_origbal * candidate->pi_factors[0];
    if (std::fabs(t->t_origbal - bal) > tolerance(cmop, TOLERANCE_PNOTE_ORIGBAL))
      cm_checkf(cmop, 10, "PNOTE \"%s\" (%s) origbal %.2f not matching its associated tranche %.2f",
                note->pnote_tag ? note->pnote_tag : "", candidate->pi_pnum, bal, t->t_origbal);
  }
}

}  // namespace

POOL_INFO *cm_find_pnote_pip(CMO *, POOL_INFO *pip, STRVECT *tags, int *loc_tag_pos) {
  const int ntags = tags ? tags->strv_n : 0;
  for (int i = loc_tag_pos ? *loc_tag_pos : 0; i < ntags; i++)
    for (COMMERCIAL_PNOTE *n = pnote_list(pip); n; n = n->pnote_next)
      if (n->pnote_tag && tags->strv_str[i] && strcmp(n->pnote_tag, tags->strv_str[i]) == 0) {
        if (loc_tag_pos)
          *loc_tag_pos = i + 1;
        return n->pnote_pip;
      }
  if (loc_tag_pos)
    *loc_tag_pos = ntags;
  return nullptr;
}

void cm_setup_group_pnote_assoc_vtrno(CMO *cmop, POOL_INFO *pip) {
  if (cmop->cmo_n_subset_groups <= 0)
    return;
  PI_INTERNAL *temp = nullptr;
  if (!pip->pi_internalp) {
    cmo_setup_pip_subset_groups(cmop, group_no(cmop, pip->pi_groupno), pip, 1, 0);
    if (cm_pi_own_internal(pip))
      temp = (PI_INTERNAL *)pip->pi_internalp;
  }
  struct Drop {
    CMO *cmop;
    POOL_INFO *pip;
    PI_INTERNAL *temp;
    ~Drop() {
      if (temp) {
        cmopiinternal_free(cmop, pip, &temp);
        pip->pi_internalp = nullptr;
      }
    }
  } drop{cmop, pip, temp};
  if (!cm_pi_own_internal(pip))
    return;
  const PI_SUBSETG *m = ((PI_INTERNAL *)pip->pi_internalp)->piinternal_subsetgp;
  for (int i = 1; m && i <= m->pisubsetg_nsubsetgroups; i++) {
    CMO__GROUP *s = group_no(cmop, m->pisubsetg_vsubsetgroups[i]);
    if (s->group_pnote_assoc_ntrp <= 0)
      continue;
    int pos = 0;
    POOL_INFO *candidate = cm_find_pnote_pip(cmop, pip, s->group_pnote_tag_strv, &pos);
    bool itself = false;
    if (!candidate && (!own_pnote(pip) || !s->group_pnote_tag_strv)) {
      candidate = pip;
      itself = true;
    }
    while (candidate) {
      if (COMMERCIAL_PNOTE *note = own_pnote(candidate))
        collect_pnote(cmop, s, candidate, note);
      if (itself)
        break;
      candidate = cm_find_pnote_pip(cmop, pip, s->group_pnote_tag_strv, &pos);
    }
  }
}

void cm_use_pnote_main_as_collat(CMO *cmop) {
  if (!(cmop->cmo_pnote_types & PNOTE_TYPE_MAIN))
    return;
  CMO__GROUP *main_group = nullptr;
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno && !main_group; g++)
    if (cmop->cmo_vgroupp[g] && cmop->cmo_vgroupp[g]->group_is_pseudo == PNOTE_MAIN_GROUP)
      main_group = cmop->cmo_vgroupp[g];
  if (!main_group)
    return;
  STRVECT *tags = main_group->group_pnote_tag_strv;
  POOL_INFO **link = &cmop->cmo_mpip;
  while (POOL_INFO *q = *link) {
    int pos = 0;
    POOL_INFO *first = cm_find_pnote_pip(cmop, q, tags, &pos);
    if (!first) {
      link = &q->pi_next;
      continue;
    }
    POOL_INFO *const after = q->pi_next;
    POOL_INFO *last = nullptr;
    for (POOL_INFO *r = first; r; r = cm_find_pnote_pip(cmop, q, tags, &pos)) {
      if (COMMERCIAL_PNOTE *note = own_pnote(r))
        note->pnote_main_as_collat = 1;
      if (last)
        last->pi_next = r;
      else
        *link = r;
      last = r;
    }
    last->pi_next = after;
    q->pi_next = cmop->cmo_pnote_substed_pip_list;
    cmop->cmo_pnote_substed_pip_list = q;
    if (cmop->cmo_last_pip == q)
      cmop->cmo_last_pip = last;
    link = &last->pi_next;
  }
}

void cm_reconnect_group_pnote_assoc(CMO *cmop) {
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next)
    for (COMMERCIAL_PNOTE *n = pnote_list(pip); n; n = n->pnote_next)
      if (n->pnote_assoc_trno > 0)
        cm_trancheno_to_trp(cmop, n->pnote_assoc_trno)->t_pnotep = n;
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++) {
    CMO__GROUP *s = cmop->cmo_vgroupp[g];
    if (!s || !s->group_pnote_assoc_vtrp || s->group_pnote_assoc_ntrp >= 1)
      continue;
    int n = 0;
    bool all = true;
    for (; s->group_pnote_assoc_vtrp[n]; n++)
      all = all && s->group_pnote_assoc_vtrp[n]->t_pnotep;
    s->group_pnote_assoc_ntrp = all ? n : 0;
    if (s->group_pnote_assoc_ntrp > 0)
      cmop->cmo_deal_has_fully_assoc_pnote_groups = 1;
  }
}

void cm_remove_group_pnote_assoc(CMO *, CMO__GROUP *groupp) {
  if (!groupp->group_pnote_assoc_vtrp)
    return;
  for (TRANCHE **t = groupp->group_pnote_assoc_vtrp; *t; t++)
    (*t)->t_pnotep = nullptr;
  groupp->group_pnote_assoc_ntrp = 0;
}
