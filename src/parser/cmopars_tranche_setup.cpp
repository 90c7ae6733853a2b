// Block-to-tranche set-up once a deal file's structure is read: the lookup
// vectors, the number-order chain, each tranche's notional kind and PY_BASIS,
// the blocks' cleanup tolerances and the check that every block is used and
// fully distributed; and the release of the parse state at the end.
#include <algorithm>
#include <cstring>

#include "parser/cmolex.h"
#include "parser/cmopars_tranche_int.h"

/* ---- lookup vectors ---- */

void make_vblocks(CMO *cmop) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (cmop->cmo_vblocks && cmop->cmo_n_vblocks != cmop->cmo_nblocks) {
    orvelsys_free(cmop->cmo_vblocks, (int64_t)(cmop->cmo_n_vblocks + 1) * (int64_t)sizeof(PAYBLOCK *), sysp, nullptr);
    cmop->cmo_vblocks = nullptr;
  }
  if (!cmop->cmo_vblocks) {
    cmop->cmo_vblocks = orvelsys_alloc_n<PAYBLOCK *>(cmop->cmo_nblocks + 1, sysp);
    cmop->cmo_n_vblocks = cmop->cmo_nblocks;
    int k = 1;
    for (PAYBLOCK *b = cmop->cmo_blocks; b && k <= cmop->cmo_nblocks; b = b->pb_next)
      cmop->cmo_vblocks[k++] = b;
  }
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    for (BLOCKPCT *s = t->t_binfop; s; s = s->bpct_next) {
      if (s->bpct_blkp)
        continue;
      const int no = s->bpct_blockno;
      PAYBLOCK *b = no >= 1 && no <= cmop->cmo_n_vblocks ? cmop->cmo_vblocks[no] : nullptr;
      if (!b)
        b = cm_block_errdieno(cmop, no);
      // A bad number that the lookup let pass stops here, not later.
      if (!b)
        cm_trpars_raisef(cmop, 0, "Bad block# %d ", no);
      s->bpct_blkp = b;
    }
}

void make_vtranches(CMO *cmop) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (cmop->cmo_vtranches && cmop->cmo_n_vtranches == cmop->cmo_ntranches)
    return;
  if (cmop->cmo_vtranches)
    orvelsys_free(cmop->cmo_vtranches, (int64_t)(cmop->cmo_n_vtranches + 1) * (int64_t)sizeof(TRANCHE *), sysp,
                  nullptr);
  cmop->cmo_vtranches = orvelsys_alloc_n<TRANCHE *>(cmop->cmo_ntranches + 1, sysp);
  cmop->cmo_n_vtranches = cmop->cmo_ntranches;
  int k = 0;
  for (TRANCHE *t = cmop->cmo_tranches; t && k <= cmop->cmo_ntranches; t = t->t_next)
    cmop->cmo_vtranches[k++] = t;
}

void make_vschedules(CMO *cmop) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  orvelsys_free(cmop->cmo_vschedules, 0, sysp, nullptr);
  cmop->cmo_vschedules = nullptr;
  // Without schedules lookups walk the list: schedules added later are found.
  const int n = cmop->cmo_nschedules;
  if (n <= 0)
    return;
  cmop->cmo_vschedules = orvelsys_alloc_n<SCHED_ANCHOR *>(n + 1, sysp);
  int k = 1;
  for (SCHED_ANCHOR *sa = cmop->cmo_schedules; sa && k <= n; sa = sa->sa_next)
    cmop->cmo_vschedules[k++] = sa;
}

/* ---- notional kind and PY_BASIS ---- */

void update_tranche_notional_type_from_block(TRANCHE *trp, PAYBLOCK *blkp, BLOCKPCT *bpctp) {
  const bool notional = blkp->pb_is_notional != 0;
  const bool couponbal = blkp->pb_is_couponbal_notional != 0;
  switch (trp->t_is_notional) {
  case 99:
    trp->t_is_notional = notional ? 2 : couponbal ? 1 : 0;
    break;
  case 0:
    if (notional || couponbal)
      trp->t_is_notional = 1;
    break;
  case 2:
    if (!notional)
      trp->t_is_notional = 1;
    break;
  default:
    break;
  }
  if (bpctp->bpct_princ > 0.00001)
    trp->t_is_io = 0;
}

static bool oc_checks_apply(CMO *cmop, long ctrl_threshold) {
  if (cmop->cmo_xinfo.xi_cdi_ctrlno == 0)
    return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
  return cmop->cmo_cdi_create_date > ctrl_threshold;
}

static void py_basis_default(CMO *cmop, TRANCHE *trp) {
  if (trp->t_py_basis_type)
    return;
  trp->t_py_basis_type = 1;
  if (!trp->t_typename)
    return;
  if (trp->t_is_wac_io && trp->t_is_notional == 1)
    trp->t_py_basis_type = 2;
  else if (trp->t_special_typename & (1 | 2)) {
    if (trp->t_is_notional == 1 || trp->t_is_notional == 2)
      trp->t_py_basis_type = 2;
    else
      cm_trpars_not_yet(cmop, "the group-balance PY_BASIS of OC and PEN tranches");
  }
  if (trp->t_py_basis_type == 2)
    cmop->cmo_deal_has_tranche_with_py_basis_notional_bal = 1;
}

// The cleanup tolerance in force: the deal's own one, else the default.
static double cleanup_tolerance(CMO *cmop) {
  CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[0];
  return tolp ? cm_tolerance_val(cmop, tolp, 0) : 5e-8;
}

// A deal below trading accuracy loads only when its caller allows that.
static void not_at_trading_accuracy(CMO *cmop, const char *msg) {
  if (!cmop->cmo_ocmomiscp || !cmop->cmo_ocmomiscp->ocmomisc_trading_accuracy_not_required)
    cm_trpars_raisef(cmop, 0, "%s %s ", msg, "To access, set ocmomisc_trading_accuracy_not_required = TRUE");
  cmop->cmo_not_at_trading_accuracy = 1;
}

void cm_bts_ptrs_create(CMO *cmop) {
  cmop->cmo_pars_tknp = nullptr;
  make_vtranches(cmop);
  make_vblocks(cmop);
  cm_make_rtranches(cmop);
  cmo_calc_bals(cmop, 10, 1, nullptr, nullptr);
  cmop->cmo_deal_is_pure_io = 1;
  cmop->cmo_deal_is_pure_io_exclude_outside_deal_bal = 1;
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    t->t_is_io = 1;
    t->t_is_notional = 99;
    PAYBLOCK *class_blkp = nullptr;
    if (t->t_classno) {
      CLASS *classp = nullptr;
      if (t->t_classno <= cmop->cmo_nclasses)
        for (CLASS *c = cmop->cmo_classes; c && !classp; c = c->class_next)
          if (c->class_classno == t->t_classno)
            classp = c;
      if (!classp)
        classp = cm_class_errdieno(cmop, t->t_classno);
      if (!classp)
        cm_trpars_raisef(cmop, 0, "Bad class# %d ", t->t_classno);
      class_blkp = classp->class_pseudo_blkp;
    }
    bool all_outside = t->t_binfop != nullptr;
    for (BLOCKPCT *s = t->t_binfop; s; s = s->bpct_next) {
      PAYBLOCK *b = s->bpct_blkp;
      b->pb_is_referenced = 1;
      if (b->pb_has_deferclaim)
        t->t_has_deferclaim = 1;
      if (b == class_blkp)
        continue;
      if (b->pb_outside_of_deal) {
        t->t_has_outside_of_deal_block = 1;
        t->t_support_bitflag |= 1 | 2;
      } else {
        all_outside = false;
        if (t->t_real == 1)
          b->pb_real = 1;
      }
      update_tranche_notional_type_from_block(t, b, s);
    }
    if (oc_checks_apply(cmop, 20070201) && (t->t_special_typename & 1) && t->t_is_notional == 2)
      cm_trpars_raisef(cmop, 12, "For deal %.200s \"%s\" tranche \"%s\" has type \"OC\" and is purely notional",
                       cm_trpars_dealname(cmop), t->t_typename ? t->t_typename : "", cm_trpars_trname(t));
    if (oc_checks_apply(cmop, 20070301) && t->t_typename && (strstr(t->t_typename, "_OC") || strstr(t->t_typename, "OC_")) &&
        !t->t_paid_down_when_toptkn)
      cm_trpars_raisef(cmop, 12, "For deal %.200s tranche \"%s\" has \"OC\" type but no PAID_DOWN_WHEN syntax",
                       cm_trpars_dealname(cmop), cm_trpars_trname(t));
    if (t->t_real == 1 && !t->t_is_io && t->t_is_notional != 2 && t->t_origbal >= 0.0005) {
      cmop->cmo_deal_is_pure_io = 0;
      if (!(t->t_has_outside_of_deal_block && all_outside))
        cmop->cmo_deal_is_pure_io_exclude_outside_deal_bal = 0;
    }
  }
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    py_basis_default(cmop, t);
    if (t->t_real != 1)
      continue;
    int n_formula = 0, n_without_end = 0;
    for (BLOCKPCT *s = t->t_binfop; s; s = s->bpct_next) {
      PAYBLOCK *b = s->bpct_blkp;
      b->pb_sum_princpct += (float)s->bpct_princ;
      b->pb_sum_intpct += (float)s->bpct_int;
      if (t->t_is_pass_thru)
        b->pb_no_cleanup = 1;
      if (b->pb_is_notional == 5 || b->pb_is_couponbal_notional == 5) {
        n_formula++;
        if (!b->pb_notional_end_toptkn)
          n_without_end++;
      }
    }
    if (n_without_end > 0 && n_without_end < n_formula)
      cm_trpars_raisef(cmop, 12,
                       "Deal %.200s tranche \"%s\" with NOTIONAL FORMULA BEGIN but without NOTIONAL FORMULA END requires all NOTIONAL FORMULA blocks with the same notation",
                       cm_trpars_dealname(cmop), cm_trpars_trname(t));
  }
  if (cmop->cmo_r_is_residual == 1 && cmop->cmo_tranches)
    snprintf(cmop->cmo_tranches->t_name, sizeof cmop->cmo_tranches->t_name, "R");
  cmop->cmo_clock_period_months = 1;
  if (cmop->cmo_deal_has_feature & 0x20) {
    not_at_trading_accuracy(cmop, "No pay rules modeled; deal is for info purposes only.");
    return;
  }
  const double tol = cleanup_tolerance(cmop);
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (b->pb_orig_bal > 0)
      b->pb_cleanup_tol = std::max(b->pb_orig_bal * tol, 0.0051);
    if (b->pb_no_cleanup)
      b->pb_cleanup_tol = 0;
    if (!b->pb_is_referenced)
      cm_trpars_raisef(cmop, 0, "Block %d never referenced by any tranche ", b->pb_blockno);
    if (!b->pb_real)
      continue;
    if (b->pb_sum_princpct < 0.99 || b->pb_sum_princpct > 1.01)
      cm_trpars_raisef(cmop, 0, "Bad allocation of blocks to tranches. Total Principal distributed from Block %d = %.1f %%",
                       b->pb_blockno, 100.0 * b->pb_sum_princpct);
    if (b->pb_sum_intpct < 0.99 || b->pb_sum_intpct > 1.01)
      cm_trpars_raisef(cmop, 0, "Bad allocation of blocks to tranches. Total Interest distributed from Block %d = %.1f %%",
                       b->pb_blockno, 100.0 * b->pb_sum_intpct);
  }
  make_vschedules(cmop);
}

/* ---- end of reading ---- */

static void release(CMO *cmop, char **loc) {
  if (*loc)
    orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

void cm_deal_close(CMO *cmop) {
  // A record buffer that the reader did not size is its caller's.
  if (cmop->cmo_pars_rdrec_size > 0) {
    release(cmop, &cmop->cmo_pars_rdrec);
    cmop->cmo_pars_rdrec_size = 0;
    cmop->cmo_pars_tknp = nullptr;
  }
  release(cmop, &cmop->cmo_pars_rdrec_raw_buff);
  cmop->cmo_pars_rdrec_raw = nullptr;
  release(cmop, &cmop->cmo_pars_save_body_rdrec);
  cmop->cmo_pars_save_body_rdrec_size = 0;
  release(cmop, &cmop->cmo_pars_merge_anchor);
  cm_free_qbuff(cmop, &cmop->cmo_qbuffer_anchor);
  cmop->cmo_pars_qbuffer = nullptr;
  // A deal body handed in through the caller's callback is the caller's.
  if (!cmop->cmo_instruct_body_fcn)
    cmo_orvelfile_free(cmop, &cmop->cmo_pars_cdi_orvelfilep);
  cmo_orvelfile_free(cmop, &cmop->cmo_pars_cdu_orvelfilep);
  release(cmop, &cmop->cmo_pars_cdu_fn);
  cmo_orvelfile_free(cmop, &cmop->cmo_pars_idx_orvelfilep);
  cmop->cmo_pars_orvelfilep = nullptr;
  cmop->cmo_pars_fn_initialized = nullptr;
  cmop->cmo_pars_fn = nullptr;
  cmop->cmo_parsing_what = 0;
}
