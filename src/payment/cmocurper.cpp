// The current period's status: saved before the deal is evaluated at another
// point of the period and put back afterwards, so that the period goes on as
// if nothing had happened; and the end-of-period save of block balances.
#include "payment/cmoint.h"
#include "payment/cmopayrun.h"

namespace {

template <class T>
T *alloc_n(CMO *cmop, int64_t n) {
  return orvelsys_alloc_n<T>(n, &cmop->cmo_orvelsys);
}

template <class T>
void free_ptr(CMO *cmop, T **loc) {
  if (*loc)
    orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

// A save vector must hold every number up to the largest plus one spare; a
// shorter one is made anew, its earlier values are not kept.
template <class T>
void fit_vector(CMO *cmop, T **loc_v, int *loc_n, int need) {
  if (*loc_n >= need && *loc_v)
    return;
  free_ptr(cmop, loc_v);
  *loc_v = alloc_n<T>(cmop, need);
  *loc_n = need;
}

// The slot of number k in a save vector of n entries; a number outside it is
// a fault of the deal's numbering, never a write past the vector.
int slot(CMO *cmop, int k, int n, const char *what) {
  if (k < 0 || k >= n)
    cm_fatalf(cmop, "CM_RESET_CURPER: %s number %d outside its save vector of %d", what, k, n);
  return k;
}

}  // namespace

/* ---- expenses ---- */

EXP_SAVE_CURVALS_LIST *cm_alloc_exp_save_curval_listp(CMO *cmop) {
  if (!cmop->cmo_have_expenses)
    return nullptr;
  EXP_SAVE_CURVALS_LIST *l = cmop->cmo_tmp_v_exp_save_curvals_xlist;
  if (l) {
    cmop->cmo_tmp_v_exp_save_curvals_xlist = l->expsavelist_next;
    l->expsavelist_next = nullptr;
  } else {
    l = alloc_n<EXP_SAVE_CURVALS_LIST>(cmop, 1);
  }
  fit_vector(cmop, &l->expsavelist_v_expsave, &l->expsavelist_n_expsave, cmop->cmo_max_expno + 2);
  return l;
}

void cm_free_exp_save_curval_listp(CMO *cmop, EXP_SAVE_CURVALS_LIST **loc_listp) {
  if (!loc_listp || !*loc_listp)
    return;
  (*loc_listp)->expsavelist_next = cmop->cmo_tmp_v_exp_save_curvals_xlist;
  cmop->cmo_tmp_v_exp_save_curvals_xlist = *loc_listp;
  *loc_listp = nullptr;
}

void cm_reset_exps_curper(CMO *cmop, int mode, EXP_SAVE_CURVALS_LIST *listp) {
  if (!cmop->cmo_have_expenses || !listp)
    return;
  if (mode == 1)
    fit_vector(cmop, &listp->expsavelist_v_expsave, &listp->expsavelist_n_expsave, cmop->cmo_max_expno + 2);
  for (EXPENSE *e = cmop->cmo_expense_list; e; e = e->exp_next) {
    EXP_SAVE_CURVALS &s =
        listp->expsavelist_v_expsave[slot(cmop, e->exp_expno, listp->expsavelist_n_expsave, "expense")];
    if (mode == 1) {
      s.expsave_curdue_amt = e->exp_curdue_amt;
      s.expsave_curpaid_amt = e->exp_curpaid_amt;
      s.expsave_unpaid_amt = e->exp_unpaid_amt;
    } else if (mode == 2) {
      e->exp_curdue_amt = s.expsave_curdue_amt;
      e->exp_curpaid_amt = s.expsave_curpaid_amt;
      e->exp_unpaid_amt = s.expsave_unpaid_amt;
    }
  }
}

/* ---- triggers ---- */

TRIG_SAVE_CURVALS_LIST *cm_alloc_trig_save_curval_listp(CMO *cmop) {
  TRIG_SAVE_CURVALS_LIST *l = cmop->cmo_tmp_v_trig_save_curvals_xlist;
  if (l) {
    cmop->cmo_tmp_v_trig_save_curvals_xlist = l->trigsavelist_next;
    l->trigsavelist_next = nullptr;
  } else {
    l = alloc_n<TRIG_SAVE_CURVALS_LIST>(cmop, 1);
  }
  fit_vector(cmop, &l->trigsavelist_v_trigsave, &l->trigsavelist_n_trigsave, cmop->cmo_n_triggers + 2);
  return l;
}

void cm_free_trig_save_curval_listp(CMO *cmop, TRIG_SAVE_CURVALS_LIST **loc_listp) {
  if (!loc_listp || !*loc_listp)
    return;
  (*loc_listp)->trigsavelist_next = cmop->cmo_tmp_v_trig_save_curvals_xlist;
  cmop->cmo_tmp_v_trig_save_curvals_xlist = *loc_listp;
  *loc_listp = nullptr;
}

void cm_reset_triggers_curper(CMO *cmop, int mode, TRIG_SAVE_CURVALS_LIST *listp) {
  if (mode == 1 && listp)
    fit_vector(cmop, &listp->trigsavelist_v_trigsave, &listp->trigsavelist_n_trigsave, cmop->cmo_n_triggers + 2);
  for (TRIGGER_INFO *t = cmop->cmo_trigger_list; t; t = t->trig_next) {
    if (mode == 0 || mode == 2)
      t->trig_curper = -1;
    if (!listp || mode == 0)
      continue;
    TRIG_SAVE_CURVALS &s =
        listp->trigsavelist_v_trigsave[slot(cmop, t->trig_trigno, listp->trigsavelist_n_trigsave, "trigger")];
    if (mode == 1) {
      s.trigsave_testval_curval = t->trig_testval.trigv_curval;
      s.trigsave_targetval_curval = t->trig_targetval.trigv_curval;
      s.trigsave_trigval_curval = t->trig_trigval.trigv_curval;
      s.trigsave_effective_flags = t->trig_effective_flag;
    } else if (mode == 2) {
      t->trig_testval.trigv_curval = s.trigsave_testval_curval;
      t->trig_targetval.trigv_curval = s.trigsave_targetval_curval;
      t->trig_trigval.trigv_curval = s.trigsave_trigval_curval;
      t->trig_effective_flag = s.trigsave_effective_flags;
    }
  }
}

/* ---- blocks ---- */

void cm_reset_blocks_curper(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    b->pb_optimalint_calc_curper = 0;
    b->pb_shortfall_couponcap_calc_curper = 0;
    b->pb_intshort_earnint_calc_curper = 0;
    b->pb_intshort_pending_compound = -1e20;
  }
}

void cm_save_prev_per(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (b->pb_intbal_delay == 1)
      b->pb_notional_bal = b->pb_bal_prev;
    b->pb_bal_prev = b->pb_bal;
  }
  cm_refresh_class_trees(cmop, nullptr, 2);
}

/* ---- the whole status ---- */

void cm_reset_deal_curper_status(CMO *cmop, int mode, DEAL_CURPER_STATUS **loc_dcsp) {
  if (mode & 1) {
    if (!*loc_dcsp) {
      CMOENV *envp = cm_thread_get_cmoenvp(cmop);
      DEAL_CURPER_STATUS *d = envp ? envp->cmoenv_dcs_recycle_list : nullptr;
      if (d) {
        envp->cmoenv_dcs_recycle_list = d->dcs_next;
        *d = DEAL_CURPER_STATUS{};
      } else {
        d = alloc_n<DEAL_CURPER_STATUS>(cmop, 1);
      }
      *loc_dcsp = d;
    }
    DEAL_CURPER_STATUS *d = *loc_dcsp;
    d->dcs_curper = cmop->cmo_curper;
    d->dcs_collatper = cmop->cmo_collatper;
    if (!d->dcs_exp_curval_listp)
      d->dcs_exp_curval_listp = cm_alloc_exp_save_curval_listp(cmop);
    cm_reset_exps_curper(cmop, 1, d->dcs_exp_curval_listp);
    if (!d->dcs_trig_curval_listp)
      d->dcs_trig_curval_listp = cm_alloc_trig_save_curval_listp(cmop);
    cm_reset_triggers_curper(cmop, 1, d->dcs_trig_curval_listp);
    cmo_reset_definevar_flags(cmop, 2);
  }
  if ((mode & 2) && *loc_dcsp) {
    DEAL_CURPER_STATUS *d = *loc_dcsp;
    cmop->cmo_curper = d->dcs_curper;
    cmop->cmo_collatper = d->dcs_collatper;
    cm_reset_exps_curper(cmop, 2, d->dcs_exp_curval_listp);
    cm_reset_triggers_curper(cmop, 2, d->dcs_trig_curval_listp);
    cmo_reset_definevar_flags(cmop, 8);
    cm_reset_blocks_curper(cmop);
  }
  if ((mode & 4) && *loc_dcsp) {
    DEAL_CURPER_STATUS *d = *loc_dcsp;
    cm_free_exp_save_curval_listp(cmop, &d->dcs_exp_curval_listp);
    cm_free_trig_save_curval_listp(cmop, &d->dcs_trig_curval_listp);
    CMOENV *envp = cm_thread_get_cmoenvp(cmop);
    if (envp) {
      d->dcs_next = envp->cmoenv_dcs_recycle_list;
      envp->cmoenv_dcs_recycle_list = d;
    } else {
      orvelsys_free(d, 0, &cmop->cmo_orvelsys, nullptr);
    }
    *loc_dcsp = nullptr;
  }
}
