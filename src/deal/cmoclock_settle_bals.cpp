// Balances of blocks, tranches and the deal at issue, settlement, the latest
// update and the current period; the blocks' factors at issue, their settle
// balances, and the calibration of start factors to reported tranche
// factors.
#include <cmath>
#include <cstring>

#include "deal/cmoclock.h"
#include "deal/cmocurr.h"
#include "deal/cmoerr.h"
#include "payment/cmorule_codes.h"
#include "sys/datecalc.h"

namespace {

constexpr double NOT_GIVEN = -1e20;

// A block below this original balance keeps balances in its factor fields.
bool no_balance(const PAYBLOCK *blkp) { return blkp->pb_orig_bal < 5e-4; }
double balance_of(const PAYBLOCK *blkp, double f) { return no_balance(blkp) ? f : f * blkp->pb_orig_bal; }

bool skipped_pseudo_type(int pt) { return (pt >= 4 && pt <= 7) || pt == 10 || pt == 11 || pt == 14 || pt == 100; }

bool subloan(const char *type) {
  return type && (strstr(type, "_SUBLOAN") || strstr(type, "SUBLOAN_") || strcmp(type, "SUBLOAN") == 0);
}

double intrinsic_ratio(CMO *cmop, PAYBLOCK *blkp, int when) {
  return blkp->pb_intrinsic_balratio_info ? cm_calc_pb_intrinsic_balratio(cmop, blkp, when) : 1.0;
}

}  // namespace

/* ---- which blocks count ---- */

int cm_blk_contribute_to_dealbal(CMO *cmop, PAYBLOCK *blkp, int) {
  // Deals of several top classes count by their class trees.
  if (cmop->cmo_root_classp)
    cm_not_yet(cmop, "class trees after the parse");
  return blkp->pb_real ? 1 : 0;
}

double cm_calc_pb_intrinsic_balratio(CMO *cmop, PAYBLOCK *blkp, int when) {
  PB_INTRINSIC_BALRATIO *r = blkp->pb_intrinsic_balratio_info;
  if (!r)
    return 1.0;
  double v = 1.0;
  if (r->pbibr_type == 1) {
    v = r->pbibr_param.pbibr_param_constant.pbibr_param_constant;
  } else if (r->pbibr_type == 2) {
    OCMO_CURRENCY *to = r->pbibr_param.pbibr_param_exchange_rate.pbibr_param_to_currencyp;
    OCMO_CURRENCY *from = r->pbibr_param.pbibr_param_exchange_rate.pbibr_param_from_currencyp;
    if (to != from) {
      if (when == 1 || when == 2 || when == 4) {
        v = cm_deal_forex_exchange_rate_known(cmop, from, to, when);
      } else if (when == 16) {
        FOREX_DATA *fd = cmo_forex_get_data(cmop, nullptr, from, to, 0);
        v = fd ? cm_forex_exchange_rate(cmop, fd, cmop->cmo_cur_paydate, 1) : 1.0;
      }
      // A pair without a rate leaves the balance as it stands.
      if (v == 0)
        v = 1.0;
    }
  }
  switch (when) {
  case 1:
    r->pbibr_value_cdi = v;
    break;
  case 2:
    r->pbibr_value_cdu = v;
    break;
  case 4:
    r->pbibr_value_lastcdu = v;
    break;
  case 16:
    r->pbibr_value_curper = v;
    break;
  default:
    break;
  }
  return v;
}

double tot_vect(const double *dpvect, int n) {
  double sum = 0;
  for (int i = 0; i < n; i++)
    sum += dpvect[i];
  return sum;
}

/* ---- original balances ---- */

double cmo_get_blk_orig_bal(CMO *, PAYBLOCK *blkp, int for_deal, int ignore_creation_date, long cdu_date) {
  if (!ignore_creation_date && blkp->pb_creation_date > cdu_date && modiff_yyyymmdd(blkp->pb_creation_date, cdu_date) > 0)
    return 0;
  if (!for_deal)
    return blkp->pb_orig_bal;
  double v = blkp->pb_pbbr_list ? blkp->pb_pbbr_list->pbbr_origbal : blkp->pb_orig_bal;
  if (blkp->pb_orig_factor != 1)
    v *= blkp->pb_orig_factor;
  return v;
}

void cm_calc_tranche_py_factor(CMO *cmop, TRANCHE *trp) {
  double f = 0;
  if (trp->t_origbal >= 5e-4)
    f = trp->t_bal / trp->t_origbal;
  else if (trp->t_origbal_excl_pct >= 5e-4)
    f = trp->t_bal / trp->t_origbal_excl_pct;
  trp->t_py_factor = f;
  if (cmop->cmo_current_cdu_date == cmop->cmo_latest_cdu_date)
    trp->t_lastcdu_py_factor = f;
}

/* ---- the balance pass ---- */

double cmo_calc_bals(CMO *cmop, int what, int when, int *loc_t_flags, double *loc_t_bals) {
  const bool intrinsic = (what & (16 | 32)) && !(what & 8);
  if (what & (16 | 32))
    for (int i = 0; i <= cmop->cmo_ntranches; i++) {
      if (loc_t_flags)
        loc_t_flags[i] = 0;
      if (loc_t_bals)
        loc_t_bals[i] = 0;
    }
  double deal = 0, nosupport = 0, deal_latest = 0, nosupport_latest = 0, intrinsic_sum = 0;
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    const int pt = t->t_pseudo_type;
    if (skipped_pseudo_type(pt))
      continue;
    if (pt == 8) {
      if ((what & 2) && t->t_symvar_bucketno >= 0 && t->t_symvar_bucketno < cmop->cmo_n_symvars) {
        const SYMVAR *v = cmop->cmo_symvar_list[t->t_symvar_bucketno];
        t->t_bal = t->t_settle_bal = v->symvar_val;
        t->t_origbal = v->symvar_startval;
      }
      continue;
    }
    if (!t->t_binfop)
      continue;
    if (t->t_n_refi_dates > 0)
      cm_not_yet(cmop, "refinanced tranches");
    double s = 0, u = 0, closing = 0;
    bool has_closing = false;
    for (BLOCKPCT *bp = t->t_binfop; bp; bp = bp->bpct_next) {
      PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
      double bal = 0, bal_latest = 0, raw = 0;
      switch (when) {
      case 1:
        bal = cmo_get_blk_orig_bal(cmop, b, 0, 0, cmop->cmo_base_cdu_date);
        bal_latest = cmo_get_blk_orig_bal(cmop, b, 0, 0, cmop->cmo_latest_cdu_date);
        break;
      case 2:
        bal = b->pb_settle_bal;
        raw = bp->bpct_princ * balance_of(b, b->pb_start_factor);
        break;
      case 4:
        bal = balance_of(b, b->pb_lastcdu_factor);
        break;
      case 16:
        bal = b->pb_bal;
        break;
      case 32:
        bal = b->pb_creation_date > cmop->cmo_deal_settle_date
                  ? 0
                  : cmo_get_blk_orig_bal(cmop, b, 1, 0, cmop->cmo_base_cdu_date);
        break;
      default:
        break;
      }
      const bool left_out_notional = t->t_is_notional == 1 && b->pb_is_notional;
      if (what & 2) {
        if (!left_out_notional) {
          u += bal;
          s += bal * bp->bpct_princ;
        }
        if (when == 1) {
          if (b->pb_closing_bal != NOT_GIVEN) {
            has_closing = true;
            if (!left_out_notional)
              closing += b->pb_closing_bal;
          } else if (!left_out_notional) {
            closing += bal * bp->bpct_princ;
          }
        }
      }
      bal *= bp->bpct_princ;
      if (when == 1) {
        bal_latest *= bp->bpct_princ;
        if (t->t_refi_self_scaling_frac > 0) {
          bal /= t->t_refi_self_scaling_frac;
          bal_latest /= t->t_refi_self_scaling_frac;
        }
      }
      if (what & 8) {
        const bool counts = (pt == 0 || pt == 9) && cm_blk_contribute_to_dealbal(cmop, b, 0) && !b->pb_is_notional &&
                            (!t->t_is_io || cmop->cmo_deal_is_pure_io);
        if (counts) {
          deal += bal;
          if (b->pb_no_support_balance)
            nosupport += bal;
          if (when == 1) {
            deal_latest += bal_latest;
            if (b->pb_no_support_balance)
              nosupport_latest += bal_latest;
          }
        }
        continue;
      }
      if (!intrinsic || !((pt == 0 || pt == 9) && cm_blk_contribute_to_dealbal(cmop, b, 1)))
        continue;
      bool not_created = false;
      if (when == 32) {
        not_created = b->pb_creation_date > cmop->cmo_deal_settle_date;
      } else {
        const bool at_latest = when != 2 || cmop->cmo_base_cdu_date > cmop->cmo_latest_cdu_date;
        const long ref = at_latest ? cmop->cmo_latest_cdu_date : cmop->cmo_base_cdu_date;
        const double factor = at_latest ? b->pb_lastcdu_factor : b->pb_accruedint_factor;
        if (b->pb_creation_date > ref) {
          const int months = modiff_yyyymmdd(b->pb_creation_date, ref);
          not_created = months > 0 || (months == 0 && factor <= 0);
        }
      }
      if (((b->pb_is_notional || t->t_is_io) && !cmop->cmo_deal_is_pure_io_exclude_outside_deal_bal) ||
          t->t_is_modeling == 2 || (t->t_special_typename & (1 | 8)) || not_created || subloan(t->t_typename))
        continue;
      if (what & 32)
        cm_not_yet(cmop, "balances of partly loaded deals");
      const double v = when == 1 ? bal_latest : when == 2 ? raw : bal;
      const double add = v * intrinsic_ratio(cmop, b, when == 32 ? 1 : when);
      if (loc_t_flags && t->t_trancheno >= 0 && t->t_trancheno <= cmop->cmo_ntranches)
        loc_t_flags[t->t_trancheno] = 1;
      if (loc_t_bals && t->t_trancheno >= 0 && t->t_trancheno <= cmop->cmo_ntranches)
        loc_t_bals[t->t_trancheno] += add;
      intrinsic_sum += add;
    }
    if (what & 2) {
      const double io_or_share = t->t_is_io ? u : s;
      switch (when) {
      case 1:
        t->t_origbal = s;
        t->t_origbal_excl_pct = u;
        t->t_closing_bal = (pt != 0 && pt != 9) || !has_closing ? NOT_GIVEN : closing;
        break;
      case 2:
        t->t_settle_bal = io_or_share;
        cm_calc_tranche_py_factor(cmop, t);
        break;
      case 4:
        t->t_bal = t->t_lastcdu_bal = io_or_share;
        break;
      case 16:
        t->t_bal = io_or_share;
        cm_calc_tranche_py_factor(cmop, t);
        break;
      default:
        break;
      }
    }
  }
  if (what & 8) {
    switch (when) {
    case 1:
      cmop->cmo_deal_origbal = deal;
      cmop->cmo_deal_origbal_nosupport = nosupport;
      cmop->cmo_deal_origbal_asof_latest_cdu = deal_latest;
      cmop->cmo_deal_origbal_nosupport_asof_latest_cdu = nosupport_latest;
      break;
    case 2:
      cmop->cmo_deal_startbal = deal;
      break;
    case 4:
      cmop->cmo_lastcdu_dealbal = deal;
      cmop->cmo_lastcdu_dealbal_nosupport = nosupport;
      break;
    case 16:
      cmop->cmo_deal_curbal = deal;
      cmop->cmo_deal_curbal_nosupport = nosupport;
      break;
    case 32:
      cmop->cmo_deal_origbal_asof_origin = deal;
      break;
    default:
      break;
    }
    return deal;
  }
  if (intrinsic) {
    if (when == 1 || when == 32)
      cmop->cmo_deal_intrinsic_origbal = intrinsic_sum;
    else if (when == 2)
      cmop->cmo_deal_intrinsic_settlebal = intrinsic_sum;
    else if (when == 4)
      cmop->cmo_lastcdu_intrinsic_dealbal = intrinsic_sum;
    return intrinsic_sum;
  }
  return 0;
}

double cm_get_deal_intrinsic_origbal(CMO *cmop) {
  cmo_calc_bals(cmop, 16, 1, nullptr, nullptr);
  return cmop->cmo_deal_intrinsic_origbal;
}

/* ---- block factors and settle balances ---- */

void cm_reset_pre_creation_trblk_factors(CMO *cmop, PAYBLOCK *blkp, int cur_cdu_per) {
  if (blkp->pb_creation_date <= 0)
    return;
  if (cur_cdu_per < cm_cdu_date_to_curper(cmop, blkp->pb_creation_date))
    blkp->pb_start_factor = blkp->pb_orig_factor = blkp->pb_prev_factor = 0;
}

void cm_calc_block_known_notional_bal(CMO *cmop, PAYBLOCK *blkp) {
  // Notional balances formed from other blocks come with the notional
  // computation of the interest code.
  if (blkp->pb_is_couponbal_notional || (blkp->pb_is_notional && blkp->pb_bal < 5e-4))
    cm_not_yet(cmop, "notional balances formed from other blocks");
  blkp->pb_notional_bal = blkp->pb_bal;
}

void cm_calc_block_settle_bal(CMO *cmop, PAYBLOCK *this_blkp, int usefactor) {
  TRANCHE *t = this_blkp->pb_trp;
  double f;
  int dist_slot;
  if (usefactor == 0) {
    f = this_blkp->pb_start_factor;
    dist_slot = 6;
    if (t && t->t_py_basis_formula_toptkn && t->t_cdu_dist_vector[22] != 0 &&
        t->t_py_basis_formula_settle_bal != -9999999)
      t->t_py_basis_formula_settle_bal = t->t_cdu_dist_vector[22];
  } else if (usefactor == 1) {
    f = this_blkp->pb_prev_factor <= -1 ? this_blkp->pb_start_factor : this_blkp->pb_prev_factor;
    dist_slot = 7;
    if (t && t->t_py_basis_formula_toptkn && t->t_py_basis_formula_cdu_prevbal != 0)
      t->t_py_basis_formula_settle_bal = t->t_py_basis_formula_cdu_prevbal;
  } else {
    if (cm_checking(cmop, 0))
      cm_fatalf(cmop, "%s", "CM_CALC_BLOCK_SETTLE_BAL: unknown usefactor");
    f = 0;
    dist_slot = -1;
  }
  if (t && dist_slot >= 0) {
    if (!cmop->cmo_cdu_active) {
      t->t_settle_notbal = t->t_orignotbal;
    } else if (t->t_tranche_dist_provided) {
      t->t_settle_notbal = t->t_cdu_dist_vector[dist_slot];
    } else {
      // Which blocks another notional block stands on comes with the
      // notional computation of the interest code.
      if (this_blkp->pb_is_notional)
        cm_not_yet(cmop, "notional balances formed from other blocks");
      const bool counts = t->t_binfop && !this_blkp->pb_is_couponbal_notional && t->t_py_basis_type != 2;
      if (counts)
        t->t_settle_notbal += this_blkp->pb_orig_bal * f;
    }
  }
  this_blkp->pb_bal = balance_of(this_blkp, f);
  cm_calc_block_known_notional_bal(cmop, this_blkp);
  this_blkp->pb_settle_bal = this_blkp->pb_bal;
  this_blkp->pb_settle_notional_bal = this_blkp->pb_notional_bal;
}

void cm_init_trblk_factors(CMO *cmop) {
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    t->t_actual_factor = 1;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    const double f = no_balance(b) ? b->pb_orig_bal : 1.0;
    b->pb_prev_factor = b->pb_est_factor = b->pb_start_factor = f;
    b->pb_use_factor = 0;
    if (b->pb_creation_date > 0)
      cm_reset_pre_creation_trblk_factors(cmop, b, cm_cdu_date_to_curper(cmop, cmop->cmo_issue_cdu_date));
    cm_calc_block_settle_bal(cmop, b, 0);
    b->pb_in_blackout = 0;
  }
  for (IRR *irrp = cmop->cmo_irr_list; irrp; irrp = irrp->irr_next)
    irrp->irr_start_bal = irrp->irr_start_accrual_basis = irrp->irr_orig_bal;
}

void cm_set_use_tranche_cdu_actual_factor(CMO *cmop) {
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    if (t->t_actual_factor <= 0 || (t->t_pseudo_type != 0 && t->t_pseudo_type != 9) || t->t_nblocks != 1 ||
        t->t_is_notional == 1 || !t->t_binfop)
      continue;
    PAYBLOCK *b = cm_blockpct_blkp(cmop, t->t_binfop);
    if (!b || no_balance(b))
      continue;
    const double d = std::fabs(b->pb_start_factor - t->t_actual_factor);
    if (d == 0)
      continue;
    if (cm_checking(cmop, 10) && t->t_origbal * d > 500)
      cm_checkf(cmop, 10,
                "Variance of CDU reported tranche factor used in calibration is too large, Tranche %s factor balance "
                "variance:  %12.5f\n",
                t->t_name, t->t_origbal * d);
    b->pb_start_factor = t->t_actual_factor;
  }
}

/* ---- balance of a rule's argument list ---- */

PAY_RULE_ARG *agg_arg_blk_bal(CMO *cmop, PAY_RULE_ARG *prap_start, double *loc_agg_origbal, double *loc_agg_curbal) {
  double orig = 0, cur = 0;
  PAY_RULE_ARG *start = prap_start, *next = nullptr;
  for (PAY_RULE_ARG *a = prap_start; a; a = a->pra_next) {
    const int v = a->pra_intval;
    if (v == PR_ARG_THEN) {
      next = a->pra_next;
      break;
    }
    if (v == PR_ARG_HOLD_PLUS || v == PR_ARG_HOLD_MINUS || v == PR_ARG_HOLD) {
      if (!(a = a->pra_next))
        break;
      start = a->pra_next;  // a lone COLLECTION block may follow the account
      continue;
    }
    if (v == PR_ARG_ORIGINAL_RATIO || v == PR_ARG_PRO_RATA)
      continue;
    if (v < 0) {
      CLASS *c = -v <= cmop->cmo_nclasses ? cmop->cmo_vclasses ? cmop->cmo_vclasses[-v] : cmo_classno_p(cmop, -v) : nullptr;
      if (!c)
        c = cm_class_errdieno(cmop, -v);
      orig += c->class_origbal;
      cur += c->class_curbal;
      continue;
    }
    PAYBLOCK *b = v >= 1 && v <= cmop->cmo_nblocks ? cmo_blockno_p(cmop, v) : nullptr;
    if (!b)
      b = cm_block_errdieno(cmop, v);
    if (b->pb_is_collection) {
      if (a != start || a->pra_next)
        cm_prap_errdie(cmop, a, "COLLECTION mustn't be with reg blocks");
      orig = -9999999;
      break;
    }
    if (b->pb_is_notional)
      continue;
    orig += b->pb_orig_bal;
    cur += b->pb_bal;
  }
  *loc_agg_origbal = orig;
  *loc_agg_curbal = cur;
  return next;
}
