// Reported fields of an update month for the kinds of tranche that are not
// computed from block factors: credits, expenses, IRR accounts, hedges and
// their legs, variable tranches and combinations; and the two rules every
// kind shares, the reported coupon and the move of a reported amount to the
// latest update's original-balance reduction.
#include <utility>

#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"
#include "parser/cmolex.h"
#include "payment/cmocredit.h"
#include "payment/cmosymbl.h"

namespace {


// A component tranche's share of these fields is added into a combination.
constexpr int kCombinationFields[] = {0,  1,  2,  4,  5,  6,  7,  8,  9,  10, 12, 13, 14, 16, 17, 18, 19, 20, 21,
                                      24, 25, 29, 30, 31, 32, 33, 34, 35, 37, 38, 40, 43, 85, 87, 88, 93, 97};

double *fields(DSKIO_FIELDS *d) {
  return d->dskiofld_vector;
}

PAYBLOCK *first_block(CMO *cmop, TRANCHE *trp) {
  return trp->t_binfop ? cm_blockpct_blkp(cmop, trp->t_binfop) : nullptr;
}

void set_bal_and_settle(CMO *cmop, TRANCHE *trp, double bal) {
  trp->t_bal = trp->t_settle_bal = bal;
  cm_calc_tranche_py_factor(cmop, trp);
}

void credit_fields(CMO *cmop, TRANCHE *trp, double *v) {
  CREDIT *cr = trp->t_credp;
  // At issue no update has moved the credit off its original balance.
  const bool issue_month =
      cmop->cmo_issue_cdu_date > 0 && modiff_yyyymmdd(cmop->cmo_current_cdu_date, cmop->cmo_issue_cdu_date) == 0;
  const double bal = issue_month ? cr->cred_orig_bal : cr->cred_cdu_bal;
  v[14] = cm_credit_val(cmop, cr, bal, cr->cred_totpayout_cdu_accum);
  v[3] = v[14];
  set_bal_and_settle(cmop, trp, v[3]);
  v[11] = cr->cred_orig_bal;
  if (cr->cred_have_balance_cap)
    v[17] = cm_eval_num_or_expr(cmop, cr->cred_balance_cap, cr->cred_balance_cap_toptkn);
  if (cr->cred_have_totpayout_cap)
    v[6] = cm_eval_num_or_expr(cmop, cr->cred_totpayout_cap, cr->cred_totpayout_cap_toptkn);
  for (const CRED_CLAIM_BUCKET *cb = cr->cred_claim_bucket_list; cb; cb = cb->cbt_next) {
    v[8] += cb->cbt_lastcdu_deferclaim_old;
    v[9] += cb->cbt_lastcdu_deferclaim_int;
  }
}

void expense_fields(CMO *cmop, TRANCHE *trp, double *v, int ith_month) {
  EXPENSE *e = trp->t_expp;
  const double paid = e->exp_curpaid_amt == CM_REPORTED_ZERO ? 0.0 : e->exp_curpaid_amt;
  v[4] = e->exp_unpaid_amt;
  v[1] = v[2] = paid;
  v[90] = 0;
  double bal = 0;
  if (e->exp_pmtcalc_trno >= 1) {
    if (TRANCHE *on = cm_trancheno_to_trp(cmop, e->exp_pmtcalc_trno)) {
      bal = on->t_settle_bal;
      if (e->exp_pmtcalc_method == 1)
        if (DSKIO_FIELDS *r = cm_tr_hist_record(on, ith_month))
          v[90] = fields(r)[90];
    }
  }
  set_bal_and_settle(cmop, trp, bal);
  v[3] = trp->t_settle_bal;
}

// A swap's notional that follows the tranche its first leg pays on is read
// from that tranche, for this computation only.
struct HedgeBlockAsNotional {
  PAYBLOCK *b = nullptr;
  unsigned char is_notional = 0;
  int notional_trblk = 0;
  double bal = 0;
  HedgeBlockAsNotional(PAYBLOCK *blkp, const HEDGELEG *leg) {
    if (!leg || leg->hleg_optpmt_method != 1 || blkp->pb_is_notional != 5 || blkp->pb_notional_end_toptkn)
      return;
    b = blkp;
    is_notional = b->pb_is_notional;
    notional_trblk = b->pb_notional_trblk;
    bal = b->pb_bal;
    b->pb_is_notional = 2;
    b->pb_notional_trblk = leg->hleg_optpmt_trno;
    b->pb_bal = 0;
  }
  ~HedgeBlockAsNotional() {
    if (!b)
      return;
    b->pb_is_notional = is_notional;
    b->pb_notional_trblk = notional_trblk;
    b->pb_bal = bal;
  }
  HedgeBlockAsNotional(const HedgeBlockAsNotional &) = delete;
  HedgeBlockAsNotional &operator=(const HedgeBlockAsNotional &) = delete;
};

void hedge_fields(CMO *cmop, TRANCHE *trp, double *v, int ith_month) {
  HEDGE *h = trp->t_hdgp;
  if (PAYBLOCK *b = first_block(cmop, trp)) {
    HedgeBlockAsNotional as_notional(b, h->hedge_leg_list);
    if (b->pb_notional_end_toptkn || b->pb_notional_trblk || b->pb_notional_trblks || b->pb_notional_schedno > 0) {
      cm_calc_block_known_notional_bal(cmop, b);
      v[11] = b->pb_notional_bal;
      v[3] = v[11];
      trp->t_bal = v[3];
    }
  }
  cm_calc_tranche_py_factor(cmop, trp);
  // The swap's net payment: what the deal receives less what it pays.
  v[1] = 0;
  for (const HEDGELEG *leg = h->hedge_leg_list; leg; leg = leg->hleg_next) {
    if (leg->hleg_pseudo_trno <= 0)
      continue;
    TRANCHE *lt = cm_trancheno_to_trp(cmop, leg->hleg_pseudo_trno);
    if (!lt)
      continue;
    const DSKIO_FIELDS *r = cm_tr_hist_record(lt, ith_month);
    const double leg_int = r ? r->dskiofld_vector[1] : 0.0;
    if (leg->hleg_cf_direction == 1)
      v[1] -= leg_int;
    else if (leg->hleg_cf_direction == 2)
      v[1] += leg_int;
    v[2] = v[1];
  }
}

void variable_fields(CMO *cmop, TRANCHE *trp, double *v) {
  if (trp->t_symvar_bucketno < 0)
    trp->t_symvar_bucketno = cmop->cmo_symvar_name_list
                                 ? cmpclist(cm_longname(trp->t_name), (const char *const *)cmop->cmo_symvar_name_list)
                                 : -1;
  const int no = trp->t_symvar_bucketno;
  if (no < 0 || no >= cmop->cmo_n_symvars || !cmop->cmo_symvar_list || !cmop->cmo_symvar_list[no])
    return;
  STANDARDVAR *sv = nullptr;
  cm_definevarp_from_bucketno(cmop, no, nullptr, &sv);
  if (sv && sv->standardvar_description && !trp->t_full_name)
    trp->t_full_name = orvelsys_cpymalloc(sv->standardvar_description, &cmop->cmo_orvelsys, nullptr);
  v[2] = cmop->cmo_symvar_list[no]->symvar_val;
}

// Adds a component's record of one month, stripped to its shares, into a
// combination's record.
void add_component(CMO *cmop, TRANCHE *comp, const TRPCT *pct, int ith_month, DSKIO_FIELDS *into) {
  const DSKIO_FIELDS *r = cm_tr_hist_record(comp, ith_month);
  if (!r)
    return;
  DSKIO_FIELDS part = *r;
  cmo_strip_dskiot_cf(cmop, comp, &part, pct->tpct_pct, pct->tpct_int, pct->tpct_pct, pct->tpct_pct);
  for (int f : kCombinationFields)
    fields(into)[f] += part.dskiofld_vector[f];
}

}  // namespace

bool cm_tr_uses_reported_coupon(CMO *cmop, TRANCHE *trp) {
  if (cm_reported_tranche_cdu_coupon(cmop, trp) <= 0)
    return false;
  if (cmop->cmo_is_exploded_pool)
    return true;
  const PAYBLOCK *first = first_block(cmop, trp);
  // Only a coupon the deal file cannot know ahead (losses, a derived index)
  // on a tranche whose coupon moves (a floater, a varying pay frequency).
  const bool unknowable = cmop->cmo_deal_with_losses || (first && first->pb_dep_from_derived_index);
  return unknowable && (!first || first->pb_has_var_freq || trp->t_is_floater);
}

double cm_scale_tr_reported_amt(CMO *cmop, TRANCHE *trp, double amt) {
  if (!trp->t_need_pbbr_scale)
    return amt;
  if (trp->t_need_pbbr_scale == 3) {
    if (cm_checking(cmop, 10))
      cm_checkf(cmop, 10,
                "For deal %.200s class tranche %s, blocks have different ORIGBAL_REDUCED_TO structure, CDU can't have "
                "tranche level reported info",
                cmop->cmo_dealname, cm_longname(trp->t_name));
  } else if (trp->t_need_pbbr_scale == 2) {
    cm_fatalf(cmop,
              "For deal %.200s tranche %s, blocks have different ORIGBAL_REDUCED_TO structure, CDU can't have tranche "
              "level reported info",
              cmop->cmo_dealname, cm_longname(trp->t_name));
  }
  const PAYBLOCK *b = first_block(cmop, trp);
  if (!b)
    return amt;
  const PB_ORIGBAL_REDUCED_TO *in_force = b->pb_curcdu_pbbrp;
  if (in_force && in_force->pbbr_after_pmt)
    in_force = b->pb_prevcdu_pbbrp;
  if (in_force && in_force->pbbr_frac > 0)
    amt /= in_force->pbbr_frac;
  if (const PB_ORIGBAL_REDUCED_TO *latest = b->pb_latestcdu_pbbrp; latest && latest->pbbr_origbal > 0)
    amt *= latest->pbbr_frac;
  return amt;
}

void cm_calc_t_dskiofld_no_blocks(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, int ith_month) {
  double *v = fields(dskiofldsp);
  if (trp->t_credp) {
    credit_fields(cmop, trp, v);
  } else if (trp->t_expp) {
    expense_fields(cmop, trp, v, ith_month);
  } else if (trp->t_irrp) {
    v[3] = trp->t_irrp->irr_start_bal;
    set_bal_and_settle(cmop, trp, v[3]);
  } else if (trp->t_hdgp) {
    hedge_fields(cmop, trp, v, ith_month);
  } else if (trp->t_pseudo_type == 8) {
    variable_fields(cmop, trp, v);
  }
}

void cm_calc_t_dskiofld_hedge_leg(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp) {
  double *v = fields(dskiofldsp);
  if (trp->t_reported[0] != CM_NOT_REPORTED) {
    v[1] = cm_scale_tr_reported_amt(cmop, trp, trp->t_reported[0]);
    v[2] = v[1];
  }
  v[9] = trp->t_hlegp->hleg_amt_unpaid;
}

void cm_calc_t_dskiofld_combination(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, DSKIO_FIELDS *prev_dskiofldsp,
                                    int ith_month, int prev_ith_month) {
  for (DSKIO_FIELDS *d : {dskiofldsp, prev_dskiofldsp})
    if (d)
      for (int f : kCombinationFields)
        fields(d)[f] = 0;
  for (const TRPCT *pct = trp->t_tinfop; pct; pct = pct->tpct_next) {
    TRANCHE *comp = pct->tpct_trp ? pct->tpct_trp : cm_trancheno_to_trp(cmop, pct->tpct_trancheno);
    if (!comp)
      continue;
    add_component(cmop, comp, pct, ith_month, dskiofldsp);
    if (prev_dskiofldsp)
      add_component(cmop, comp, pct, prev_ith_month, prev_dskiofldsp);
  }
}
