// A pool's flows completed after its calculation and before they reach the
// groups: termination proceeds, notional balances and the deal's share of
// the balances, accrued interest, the hand-over to the caller and the
// termination payment.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "deal/cmocurr.h"
#include "deal/cmoerr.h"
#include "engine/cmoccf.h"
#include "engine/cmogroup.h"
#include "engine/cmopool.h"
#include "parser/cmopars_post.h"
#include "payment/cmosym.h"
#include "payment/cmosymbl.h"

namespace {

constexpr int CATEGORY_PSEUDO = 13;
constexpr int COLLAT_CF_MODE_TRANSACT = 0x2;
constexpr int TILL_END_BITS = 4 | 8;
constexpr int APPLYTO_WHOLE_RUN = 1, APPLYTO_NOT_TERMINATING = 4, APPLYTO_TRANSACT = 4;
constexpr int STRIP_BY_FRACTIONS = 2, STRIP_WAC_IO = 3;
constexpr unsigned SUBSET_CONVERTS_CURRENCY = 4;

bool threads_active(CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
}

int collat_cf_mode(CMO *cmop) {
  CMO *top = threads_active(cmop) ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  OCMO *o = top ? top->cmo_assoc_ocmop : nullptr;
  return o ? o->ocmo_get_collat_cf_mode : 0;
}

bool reports_termination(CMO *cmop) {
  return (collat_cf_mode(cmop) & COLLAT_CF_MODE_TRANSACT) && !(cmop->cmo_run_asset_cf_till_end_mode & TILL_END_BITS);
}

CMO__GROUP *group_by_number(CMO *cmop, int groupno) {
  CMO__GROUP *g =
      cmop->cmo_vgroupp && groupno >= 0 && groupno <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[groupno] : nullptr;
  return g ? g : cm_group_errdieno(cmop, groupno);
}

int standardvar_index(const char *name) {
  for (int i = 0; i < CMO_N_UNIQ_STANDARDVARNO && ocmo_standardvar_type_namelist[i]; i++)
    if (strcmp(ocmo_standardvar_type_namelist[i], name) == 0)
      return i;
  return -1;
}

// The price a terminating deal sells the pool at, as a fraction of balance.
double termination_price(CMO *cmop, const CM_POOLCF_AFTER *runp) {
  if (runp->pure_io)
    return 0;
  static const int k = standardvar_index("TERMINATE_PRICE");
  if (k < 0 || !cmop->cmo_uniq_standardvarno || cmop->cmo_uniq_standardvarno[k] <= 0)
    return 1.0;
  cm_not_yet(cmop, "standard variables");
}

double *alloc_vect(CMO *cmop, int cells) {
  return (double *)orvelsys_sizemalloc_exact(sizeof(double) * cells, &cmop->cmo_orvelsys, nullptr);
}

int mb_cells(CMO *cmop, const MB *mbp) {
  return (mbp->mb_alloc_max_cf_vectsize > 0 ? mbp->mb_alloc_max_cf_vectsize : cmop->cmo_max_cf_vectsize) + CMO_VECT_PAD;
}

void drop_notional(CMO *cmop, MB *mbp) {
  if (mbp->mb_vnotionalbal)
    orvelsys_free(mbp->mb_vnotionalbal, 0, &cmop->cmo_orvelsys, nullptr);
  mbp->mb_vnotionalbal = nullptr;
}

void scale(double *v, int last, double f) {
  if (v)
    for (int p = 0; p <= last; p++)
      v[p] *= f;
}

double *balance_vector(const CM_POOLCF_AFTER *runp, MB *mbp) {
  return runp->notional_from_override ? mbp->mb_vnotionalbal : mbp->mb_vbalance;
}

void proceeds(CMO *cmop, POOL_INFO *pip, CM_POOLCF_AFTER *runp) {
  MB *shifted = runp->shifted_mbp;
  double *vbal = balance_vector(runp, shifted);
  const bool every = cmop->cmo_calc_vtermin_proceeds;
  const int beginbal = cmop->cmo_deal_terminate_with_beginbal;
  if (every && !shifted->mb_vtermin_proceeds)
    shifted->mb_vtermin_proceeds = alloc_vect(cmop, mb_cells(cmop, shifted));
  for (int p = every ? 1 : runp->redeem_ncoups; p <= runp->redeem_ncoups; p++) {
    const double price = termination_price(cmop, runp);
    const double q = cm_redeem_collat(cmop, pip, shifted, vbal, p, price, beginbal, 0, &runp->redeem);
    if (runp->terminating && p == runp->redeem_ncoups) {
      shifted->mb_termin_proceeds = q;
    } else {
      shifted->mb_vtermin_proceeds[p] = q;
      if (p == 1 && every && cmop->cmo_collat_cf_suspend_forecast)
        shifted->mb_vtermin_proceeds[0] =
            cm_redeem_collat(cmop, pip, shifted, vbal, 0, price, beginbal, 0, &runp->redeem);
    }
  }
}

void notional_and_share(CMO *cmop, POOL_INFO *pip, CM_POOLCF_AFTER *runp) {
  MB *shifted = runp->shifted_mbp, *pool = runp->pool_mbp;
  const bool other = pool != shifted;
  const bool pseudo = pip->pi_category == CATEGORY_PSEUDO;
  const int last = runp->raw_ncoups;
  if (runp->notional_from_override) {
    if (std::fabs(runp->int_frac - 1) >= 1e-8) {
      scale(shifted->mb_vnotionalbal, last, runp->int_frac);
      if (other)
        scale(pool->mb_vnotionalbal, last, runp->int_frac);
    }
  } else if (runp->pure_io) {
    if (!shifted->mb_vnotionalbal)
      shifted->mb_vnotionalbal = alloc_vect(cmop, mb_cells(cmop, shifted));
    const double f = std::fabs(runp->int_frac - 1) < 1e-8 ? 1 : runp->int_frac;
    for (int p = 0; p <= last; p++)
      shifted->mb_vnotionalbal[p] = shifted->mb_vbalance[p] * f;
    if (cmop->cmo_pool_cashflows_fcn && !runp->skip_group && other) {
      if (!pool->mb_vnotionalbal)
        pool->mb_vnotionalbal = alloc_vect(cmop, mb_cells(cmop, pool));
      for (int p = 0; p <= last; p++)
        pool->mb_vnotionalbal[p] = pool->mb_vbalance[p] *= runp->int_frac;
    }
  } else if (!pseudo) {
    drop_notional(cmop, shifted);
    if (other)
      drop_notional(cmop, pool);
  }

  if (runp->prn_frac < 0.99999999 && !pseudo) {
    scale(shifted->mb_vbalance, last, runp->prn_frac);
    scale(shifted->mb_vperforming_bal, last, runp->prn_frac);
    if (other) {
      scale(pool->mb_vbalance, last, runp->prn_frac);
      scale(pool->mb_vperforming_bal, last, runp->prn_frac);
    }
  }
}

void accrued_interest(CMO *cmop, POOL_INFO *pip, CM_POOLCF_AFTER *runp) {
  if (!cmop->cmo_pool_cashflows_fcn && !cmop->cmo_coll_has_accruedint_from_assets)
    return;
  int days = 0;
  const double ai = cmo_get_pip_accruedint(cmop, pip, &days);
  if (cmop->cmo_coll_has_accruedint_from_assets)
    cm_update_group_accruedint_from_assets(cmop, pip, runp->pool_mbp, ai);
  if (cmop->cmo_pool_cashflows_fcn) {
    PI_INTERNAL_UTIL *u = cm_own_piinternal_util(cmop, pip);
    u->piinternalu_accruedint = ai;
    u->piinternalu_accruedint_ndays = days;
  }
}

void handover(CMO *cmop, POOL_INFO *pip, CM_POOLCF_AFTER *runp) {
  if (!cmop->cmo_pool_cashflows_fcn || runp->skip_group)
    return;
  MB *pool = runp->pool_mbp;
  cmop->cmoloancf_applyto = APPLYTO_WHOLE_RUN;
  cmop->cmoloancf_init_frac = 1.0;
  if (!runp->terminating && reports_termination(cmop))
    cmop->cmoloancf_applyto += APPLYTO_NOT_TERMINATING;
  cm_provide_pool_cashflows(cmop, pip, pool, runp->ith_pool, 0, pool->mb_timeseries_actual_remterm, 1);
  if (!runp->terminating || !reports_termination(cmop))
    return;

  const int n = runp->n_coups;
  runp->termin_pool_per = runp->last_pool_per = runp->redeem_ncoups;
  if (cmop->cmo_deal_with_pool_to_coll_shift) {
    runp->termin_pool_per = runp->last_pool_per = n - 1;
    for (int p = n + 1; p >= n - 1 && p >= 0; p--) {
      const int c = cm_pool_per_to_coll_per(cmop, pip, p, nullptr, 0);
      if (c == n) {
        runp->termin_pool_per = runp->last_pool_per = p;
      } else if (c < n) {
        runp->last_pool_per = p;
        runp->termin_pool_per = p + 1;
        break;
      }
    }
  }
  cmop->cmoloancf_applyto = APPLYTO_TRANSACT;
  cm_provide_pool_cashflows(cmop, pip, pool, runp->ith_pool, 0, runp->last_pool_per, 1);
}

void termination_payment(CMO *cmop, POOL_INFO *pip, CM_POOLCF_AFTER *runp) {
  MB *shifted = runp->shifted_mbp;
  const int n = runp->n_coups;
  if (!cmop->cmo_deal_with_pool_to_coll_shift && runp->redeem_ncoups < n)
    cm_cleanup_mb_1per(cmop, shifted, n);
  cm_redeem_collat(cmop, pip, shifted, balance_vector(runp, shifted), n, termination_price(cmop, runp),
                   cmop->cmo_deal_terminate_with_beginbal, 1, &runp->redeem);
  if (shifted->mb_vnotionalbal)
    shifted->mb_vnotionalbal[n] = 0;
}

// The fraction of the pool that a strip group takes; 0 without fractions.
double strip_fraction(CMO *cmop, POOL_INFO *pip, MB *mbp, const CMO__GROUP *g) {
  const double *v = mbp && mbp->mb_xrs_vfrac ? mbp->mb_xrs_vfrac : pip->pi_xrs_frac;
  const XRS *band = g->group_v_xrsp && g->group_n_xrs > 0 ? g->group_v_xrsp[0] : nullptr;
  const CMO__GROUP *own = group_by_number(cmop, pip->pi_groupno);
  const int bands = own->group_v_xrsp && own->group_n_xrs > 0 ? own->group_n_xrs : 0;
  if (!v || !band || band->xrs_xrsno < 1 || band->xrs_xrsno > bands)
    return 0;
  return v[band->xrs_xrsno - 1];
}

}  // namespace

int cm_pool_per_to_coll_per(CMO *cmop, POOL_INFO *pip, int pool_per, int64_t *, int) {
  if (pip->pi_category == CATEGORY_PSEUDO || !cmop->cmo_deal_with_pool_to_coll_shift)
    return pool_per;
  cm_not_yet(cmop, "the pool-period shift");
}

void cm_poolcf_after_calc(CMO *cmop, POOL_INFO *pip, CM_POOLCF_AFTER *runp) {
  MB *shifted = runp->shifted_mbp;
  shifted->mb_termin_proceeds = 0;
  runp->raw_ncoups = runp->redeem_ncoups = runp->n_coups;
  runp->termin_pool_per = runp->last_pool_per = 0;
  runp->redeem.redeem_pure_io = runp->pure_io;
  runp->redeem.redeem_wp = runp->pool_mbp->mb_workp;
  runp->terminating = cmop->cmo_optr_as_terminate_date_collatper == 0 &&
                      cmop->cmo_deal_terminate_info.cmo_deal_terminate_date != 0 &&
                      pip->pi_category != CATEGORY_PSEUDO && cmop->cmo_deal_terminate_collatper > 0 &&
                      cmop->cmo_deal_terminate_collatper <= runp->n_coups;
  if (runp->terminating) {
    runp->n_coups = runp->redeem_ncoups = cmop->cmo_deal_terminate_collatper;
    if (!cmop->cmo_deal_with_pool_to_coll_shift &&
        cm_pool_per_to_coll_per(cmop, pip, runp->n_coups, nullptr, 0) > runp->n_coups)
      runp->redeem_ncoups = runp->n_coups - 1;
  }
  if (runp->terminating || cmop->cmo_calc_vtermin_proceeds)
    proceeds(cmop, pip, runp);
  notional_and_share(cmop, pip, runp);
  accrued_interest(cmop, pip, runp);
  handover(cmop, pip, runp);
  if (runp->terminating)
    termination_payment(cmop, pip, runp);
}

void cm_poolcf_keep_prepay_symbol_bals(CMO *cmop, POOL_INFO *pip, CM_POOLCF_AFTER *runp) {
  if (!cmop->cmo_has_prepay_symbol)
    return;
  PI_INTERNAL_UTIL *u = cm_own_piinternal_util(cmop, pip);
  if (!u->piinternalu_psp)
    u->piinternalu_psp =
        (PIINTERNALU_PS *)orvelsys_sizemalloc_exact(sizeof(PIINTERNALU_PS), &cmop->cmo_orvelsys, nullptr);
  PIINTERNALU_PS *ps = u->piinternalu_psp;
  const int cells = cm_bv_vect_cells(cmop);
  if (!ps->piinternalu_ps_vbalance)
    ps->piinternalu_ps_vbalance = alloc_vect(cmop, cells);
  const MB *mb = runp->pool_mbp;
  const double *from = cmop->cmo_deal_with_losses && mb->mb_vperforming_bal ? mb->mb_vperforming_bal : mb->mb_vbalance;
  for (int p = 0; runp->n_coups > 0 && p <= runp->n_coups && p < cells; p++)
    ps->piinternalu_ps_vbalance[p] = from[p];
}

void cm_poolcf_termin_handover(CMO *cmop, POOL_INFO *pip, CM_POOLCF_AFTER *runp) {
  if (!runp->terminating || !reports_termination(cmop) || !cmop->cmo_pool_cashflows_fcn || runp->skip_group)
    return;
  MB *pool = runp->pool_mbp;
  double *vbal = balance_vector(runp, pool);
  const double price = termination_price(cmop, runp);
  const int beginbal = cmop->cmo_deal_terminate_with_beginbal;
  if (pool != runp->shifted_mbp)
    pool->mb_termin_proceeds =
        cm_redeem_collat(cmop, pip, pool, vbal, runp->last_pool_per, price, beginbal, 0, &runp->redeem);
  cm_cleanup_mb_1per(cmop, pool, runp->termin_pool_per);
  cm_redeem_collat(cmop, pip, pool, vbal, runp->termin_pool_per, price, beginbal, 1, &runp->redeem);
  cmop->cmoloancf_applyto = APPLYTO_TRANSACT;
  cmop->cmoloancf_init_frac = 1.0;
  cm_provide_pool_cashflows(cmop, pip, pool, runp->ith_pool, runp->termin_pool_per, runp->termin_pool_per, 1);
}

void cm_update_group_accruedint_from_assets(CMO *cmop, POOL_INFO *pip, MB *mbp, double accruedint) {
  CMO__GROUP *own = group_by_number(cmop, pip->pi_groupno);
  own->group_accruedint_from_assets += accruedint;
  if (cmop->cmo_n_subset_groups <= 0)
    return;
  // A pool without an internal record finds its subset groups in a
  // temporary one, let go however the addition ends.
  struct Temporary {
    CMO *cmop;
    POOL_INFO *pip;
    bool made;
    ~Temporary() {
      PI_INTERNAL *pi = (PI_INTERNAL *)pip->pi_internalp;
      if (!made || !pi || pip->pi_internalp == CMO_PI_INTERNAL_DUMMY_NOT_SETUP ||
          pip->pi_internalp == CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP)
        return;
      cmopiinternal_free(cmop, pip, &pi);
      pip->pi_internalp = nullptr;
    }
  } temp{cmop, pip, !pip->pi_internalp};
  if (temp.made) {
    cmo_setup_pip_subset_groups(cmop, own, pip, 1, 1);
    if (!pip->pi_internalp)
      return;  // in no subset group
  }
  if (pip->pi_internalp == CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP)
    return;  // set up, and in no subset group
  PI_INTERNAL *pi = pip->pi_internalp != CMO_PI_INTERNAL_DUMMY_NOT_SETUP ? (PI_INTERNAL *)pip->pi_internalp : nullptr;
  PI_SUBSETG *t = pi ? pi->piinternal_subsetgp : nullptr;
  if (!t)
    cm_not_yet(cmop, "subset-group membership of pools");
  short *v = t->pisubsetg_vsubsetgroups;
  const int n = v ? t->pisubsetg_nsubsetgroups : 0;
  const short cached = n > 0 ? v[0] : 0;
  for (int i = 1; i <= n; i++) {
    CMO__GROUP *g = group_by_number(cmop, v[i]);
    char flag = t->pisubsetg_vsubsetgroup_belongs[i];
    if (g->group_subset_exclude_toptkn && cached != 0) {
      const int excl_per = t->pisubsetg_vexclude_collatper ? t->pisubsetg_vexclude_collatper[i] : 0;
      v[0] = -1;
      flag = (char)cm_eval_subset_group_exclude(cmop, pip, g, 0, cached == -1 ? flag : -1, excl_per);
      t->pisubsetg_vsubsetgroup_belongs[i] = flag;
    }
    if (!flag)
      continue;
    double add = 0;
    if (g->group_is_pseudo == STRIP_BY_FRACTIONS) {
      add = accruedint * strip_fraction(cmop, pip, mbp, g);
    } else if (g->group_is_pseudo == STRIP_WAC_IO) {
      const XRS *band = g->group_v_xrsp && g->group_n_xrs > 0 ? g->group_v_xrsp[0] : nullptr;
      const double pt = band ? band->xrs_pass_thru_rate : 0;
      const double net =
          cm_eval_pool_rate(cmop, pip, nullptr, nullptr, 0, cmop->cmo_settings_use_unmodified_netrate_for_xrs_wac_io);
      if (pt > 0 && net > pt)
        add = accruedint * (net - pt) / pt;
    } else if (g->group_pnote_assoc_ntrp > 0) {
      cm_not_yet(cmop, "participation-note groups");
    } else if (flag == 1 || flag == 2) {
      add = accruedint;
      if (g->group_is_subset_option & SUBSET_CONVERTS_CURRENCY)
        add *= cm_group_currency_convert_frac_collatper(cmop, own, g, 0);
    }
    g->group_accruedint_from_assets += add;
  }
  if (n >= 1)
    v[0] = 0;
}

int cm_bv_vect_cells(CMO *cmop) {
  // A caller's maximum vector size may run pools past the fixed table.
  return std::max(CMO_FIXED_VECT_LEN, cmop->cmo_max_cf_vectsize + CMO_VECT_PAD);
}
