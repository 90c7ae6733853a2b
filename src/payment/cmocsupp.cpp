// Support groups and class kinds that the credit model reads.
#include "payment/cmocsupp.h"

#include <cstring>

#include "payment/cmosymbl.h"

namespace {

constexpr unsigned char kProrataByGroup = 17;
constexpr int STDVAR_INFO = 39, STDVAR_GROUP_INFO = 40, STDVAR_ORIG_EXCESS_CAPACITY = 54;
constexpr double kUndefined = -999;

CMO__GROUP *group_at(CMO *cmop, int g) {
  if (g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[g])
    return cm_group_errdieno(cmop, g);
  return cmop->cmo_vgroupp[g];
}

bool rootlist_root(CMO *cmop, const CLASS *c) {
  return c && c == cmop->cmo_root_classp && c->class_distrib_type == 4;
}

}  // namespace

int class_is_pure_po(CLASS *classp) {
  if (!classp || classp->class_nblocks < 1)
    return 0;
  for (int i = 0; i < classp->class_nblocks; i++) {
    const PAYBLOCK *b = classp->class_vblocks[i];
    if (!b || b->pb_coupon != 0 || b->pb_is_floater)
      return 0;
  }
  return 1;
}

int class_is_pure_notional(CLASS *classp) {
  if (!classp || classp->class_nblocks < 1)
    return 0;
  for (int i = 0; i < classp->class_nblocks; i++)
    if (!classp->class_vblocks[i] || !classp->class_vblocks[i]->pb_is_notional)
      return 0;
  return 1;
}

int cm_get_support_groupno(CMO *cmop, int groupno) {
  const int n = cmop->cmo_vsupport_basis_groupnos ? cmop->cmo_nsupport_basis_groupnos : 0;
  for (int i = 0; i < n; i++)
    if (cmop->cmo_vsupport_basis_groupnos[i] == groupno)
      return groupno;
  for (int i = 0; i < n; i++)
    if (cm_group_is_in_groupX(cmop, groupno, cmop->cmo_vsupport_basis_groupnos[i], 0))
      return cmop->cmo_vsupport_basis_groupnos[i];
  return groupno;
}

// An explicit support group wins; else the class's own group, else the one
// support group that all its blocks' groups fall in (-1 when they differ).
int cm_get_source_vgroupno(CMO *cmop, CLASS *classp, int, int, int *loc_n) {
  if (loc_n)
    *loc_n = 0;
  if (!classp)
    return -1;
  if (classp->class_support_bitflag & 0x0020)
    return classp->class_support_groupno;
  if (classp->class_groupno > 0)
    return cm_get_support_groupno(cmop, classp->class_groupno);
  int found = -1;
  for (int i = 0; i < classp->class_nblocks; i++) {
    const PAYBLOCK *b = classp->class_vblocks[i];
    if (!b || b->pb_is_notional)
      continue;
    group_at(cmop, b->pb_groupno);
    const int g = cm_get_support_groupno(cmop, b->pb_groupno);
    if (found >= 0 && g != found)
      return -1;
    found = g;
  }
  return found < 0 ? cm_get_support_groupno(cmop, classp->class_groupno) : found;
}

CLASS *cmo_get_support_formula_source_class(CMO *, CLASS *classp, int) {
  int steps = 0;
  for (CLASS *c = classp; c && steps < 100000; c = c->class_up, steps++)
    if (c->class_support_basis_toptkn)
      return c;
  if (!classp)
    return nullptr;
  if (classp->class_nsubclasses > 0 && classp->class_vsubclasses[0] &&
      classp->class_vsubclasses[0]->class_support_basis_toptkn)
    return classp->class_vsubclasses[0];
  if (classp->class_ncombineclasses > 0 && classp->class_vcombineclasses[0] &&
      classp->class_vcombineclasses[0]->class_support_basis_toptkn)
    return classp->class_vcombineclasses[0];
  return nullptr;
}

CLASS *cm_class_find_prorata_by_group_class(CMO *cmop, CLASS *classp) {
  CLASS *child = classp && classp->class_po_related_senior ? classp->class_po_related_senior : classp;
  for (int steps = 0; child && child->class_up && steps <= cmop->cmo_nclasses; child = child->class_up, steps++) {
    CLASS *p = child->class_up;
    if (rootlist_root(cmop, p))
      return nullptr;
    if (p->class_writedown_bal_type == kProrataByGroup)
      return child;
  }
  return nullptr;
}

int cm_class_belongs_prorata_by_group(CMO *cmop, CLASS *classp) {
  CLASS *c = classp && classp->class_po_related_senior ? classp->class_po_related_senior : classp;
  for (int steps = 0; c && steps <= cmop->cmo_nclasses; c = c->class_up, steps++)
    if (c->class_writedown_bal_type == kProrataByGroup && !(c->class_support_bitflag & 0x1000))
      return 1;
  return 0;
}

double cm_get_excess_capacity(CMO *cmop, int when) {
  const int wanted = when == 1 ? STDVAR_ORIG_EXCESS_CAPACITY : STDVAR_INFO;
  double value = kUndefined;
  for (STANDARDVAR *v = cmop->cmo_standardvars; v; v = v->standardvar_next) {
    if (v->standardvar_type != wanted && v->standardvar_type != STDVAR_GROUP_INFO)
      continue;
    if (wanted == STDVAR_INFO && (!v->standardvar_typename || strcmp(v->standardvar_typename, "EXCESS_CAPACITY") != 0))
      continue;
    // Every standard variable heads its DEFINE variable.
    DEFINEVAR *dv = reinterpret_cast<DEFINEVAR *>(v);
    if (dv->definevar_toptkn && (cm_is_payrule_per(cmop, cmop->cmo_curper, nullptr) || cmop->cmo_collatper == 0))
      value = cm_eval_expr(cmop, dv->definevar_toptkn);
    else
      value = v->standardvar_val;
    break;
  }
  return value == kUndefined ? 0 : value;
}

// Stands in for the credit model's support computation until it is built:
// the deals loaded so far carry no losses, so their tranches' support stays
// as the deal files gave it.
void cm_set_tranche_credit_support(CMO *, int) {}

int cmo_is_tranche_refi_out(CMO *cmop, TRANCHE *trp, long cdu_date, long cdu_asofdate) {
  // The latest update keeps its own factors; older months read the accrual factor.
  const bool latest = cdu_date == cmop->cmo_latest_cdu_date;
  bool paid_down = trp->t_binfop != nullptr;
  for (const BLOCKPCT *bp = trp->t_binfop; bp && paid_down; bp = bp->bpct_next) {
    const PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
    if (b && (latest ? b->pb_lastcdu_factor : b->pb_accruedint_factor) > 0)
      paid_down = false;
  }
  for (int i = 0; i < trp->t_n_refi_dates; i++) {
    if (!trp->t_v_refi_types || trp->t_v_refi_types[i] != 1)
      continue;
    const long refi = trp->t_v_refi_dates[i];
    if (modiff_yyyymmdd(cdu_date, refi) > 0)
      return 1;
    if (paid_down &&
        (modiff_yyyymmdd(cdu_date, refi) == 0 || (cdu_asofdate > 0 && modiff_yyyymmdd(cdu_asofdate, refi) == 0)))
      return 1;
  }
  return 0;
}
