// The two save slots of update-time state: the settle-month slot, which the
// replay of older months returns to, and the paid-down slot, which stands
// for the paid-down month's update when it is met again. A slot is a zeroed
// record of the object's own type; only the members copied here mean
// anything in it.
#include <algorithm>
#include <iterator>
#include <type_traits>

#include "deal/cmoclock_reported.h"

namespace {

// One direction for every member: live into the slot on a save, back on a
// restore.
struct Copier {
  bool save;
  template <class T> void operator()(T &live, T &slot) const {
    if constexpr (std::is_array_v<T>)
      save ? std::copy(std::begin(live), std::end(live), slot) : std::copy(std::begin(slot), std::end(slot), live);
    else
      save ? (void)(slot = live) : (void)(live = slot);
  }
};

// The slot record behind *loc: made on a save, none on a restore without one.
template <class T> T *slot_for(CMO *cmop, T **loc, bool save) {
  if (!*loc && save)
    *loc = orvelsys_alloc_n<T>(1, &cmop->cmo_orvelsys);
  return *loc;
}

void copy_block(const Copier &mv, PAYBLOCK &b, PAYBLOCK &s) {
  mv(b.pb_accruedint_factor, s.pb_accruedint_factor);
  mv(b.pb_accrued_int, s.pb_accrued_int);
  mv(b.pb_start_factor, s.pb_start_factor);
  mv(b.pb_prev_factor, s.pb_prev_factor);
  mv(b.pb_est_factor, s.pb_est_factor);
  mv(b.pb_bal, s.pb_bal);
  mv(b.pb_bal_prev, s.pb_bal_prev);
  mv(b.pb_notional_bal, s.pb_notional_bal);
  mv(b.pb_settle_bal, s.pb_settle_bal);
  mv(b.pb_settle_notional_bal, s.pb_settle_notional_bal);
  mv(b.pb_cdu_coupon, s.pb_cdu_coupon);
  mv(b.pb_coupon, s.pb_coupon);
  mv(b.pb_curcoupon, s.pb_curcoupon);
  mv(b.pb_cdu_couponcap_rate, s.pb_cdu_couponcap_rate);
  mv(b.pb_nxtpay, s.pb_nxtpay);
  mv(b.pb_nxtpay_hist_cdu_coupon, s.pb_nxtpay_hist_cdu_coupon);
  mv(b.pb_nxtpay_hist_cdu_coupon_reported, s.pb_nxtpay_hist_cdu_coupon_reported);
  mv(b.pb_cdu_idx_date, s.pb_cdu_idx_date);
  mv(b.pb_start_prev_intpay_date, s.pb_start_prev_intpay_date);
  mv(b.pb_start_1stprincpay, s.pb_start_1stprincpay);
  mv(b.pb_final_hist_accrual_rate, s.pb_final_hist_accrual_rate);
  mv(b.pb_cdu_opt_intpay_on_reduced_bal, s.pb_cdu_opt_intpay_on_reduced_bal);
  mv(b.pb_cdu_startbal_override, s.pb_cdu_startbal_override);
  mv(b.pb_in_blackout, s.pb_in_blackout);
  mv(b.pb_unrealized_writedown_accum, s.pb_unrealized_writedown_accum);
  // The last shortfall kind is not an update's: it stays as the run left it.
  for (int k = 0; k < PB_N_SHORTFALL_KINDS - 1; k++)
    mv(b.pb_shortfalls_cdu_accum[k], s.pb_shortfalls_cdu_accum[k]);
}

void copy_tranche(CMO *cmop, const Copier &mv, TRANCHE &t, TRANCHE &s) {
  mv(t.t_py_factor, s.t_py_factor);
  mv(t.t_accruedint_factor, s.t_accruedint_factor);
  mv(t.t_py_accrued_int, s.t_py_accrued_int);
  mv(t.t_netmoney_factor, s.t_netmoney_factor);
  mv(t.t_actual_factor, s.t_actual_factor);
  mv(t.t_actual_curbal, s.t_actual_curbal);
  mv(t.t_bal, s.t_bal);
  mv(t.t_settle_bal, s.t_settle_bal);
  mv(t.t_settle_notbal, s.t_settle_notbal);
  mv(t.t_incorrect_prevbal, s.t_incorrect_prevbal);
  mv(t.t_incorrect_prevbal_prin, s.t_incorrect_prevbal_prin);
  mv(t.t_incorrect_prevbal_int, s.t_incorrect_prevbal_int);
  mv(t.t_py_basis_formula_settle_bal, s.t_py_basis_formula_settle_bal);
  mv(t.t_py_basis_formula_cdu_prevbal, s.t_py_basis_formula_cdu_prevbal);
  mv(t.t_curbal_provided, s.t_curbal_provided);
  mv(t.t_curcoupon, s.t_curcoupon);
  mv(t.t_curcoupon_prinbal, s.t_curcoupon_prinbal);
  mv(t.t_cdu_dist_vector, s.t_cdu_dist_vector);
  mv(t.t_reported, s.t_reported);
  // The slot's own credit, expense and IRR records hold those records'
  // update-time members.
  if (t.t_credp)
    if (CREDIT *c = slot_for(cmop, &s.t_credp, mv.save)) {
      mv(t.t_credp->cred_cdu_bal, c->cred_cdu_bal);
      mv(t.t_credp->cred_totpayout_cdu_accum, c->cred_totpayout_cdu_accum);
      mv(t.t_credp->cred_balance_cap, c->cred_balance_cap);
      mv(t.t_credp->cred_totpayout_cap, c->cred_totpayout_cap);
    }
  if (t.t_expp)
    if (EXPENSE *e = slot_for(cmop, &s.t_expp, mv.save)) {
      mv(t.t_expp->exp_unpaid_amt, e->exp_unpaid_amt);
      mv(t.t_expp->exp_curpaid_amt, e->exp_curpaid_amt);
      mv(t.t_expp->exp_start_reported_paid_amt, e->exp_start_reported_paid_amt);
    }
  if (t.t_irrp)
    if (IRR *r = slot_for(cmop, &s.t_irrp, mv.save))
      mv(t.t_irrp->irr_start_bal, r->irr_start_bal);
}

}  // namespace

void cm_save_restore_cdu_info(CMO *cmop, int save, int save_location) {
  const Copier mv{save != 0};
  const bool paiddown = save_location == 2;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (PAYBLOCK *s = slot_for(cmop, paiddown ? &b->pb_saved_paiddown_cdu_blkp : &b->pb_saved_settle_cdu_blkp, mv.save))
      copy_block(mv, *b, *s);
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    if (TRANCHE *s = slot_for(cmop, paiddown ? &t->t_saved_paiddown_cdu_trp : &t->t_saved_settle_cdu_trp, mv.save))
      copy_tranche(cmop, mv, *t, *s);
  cm_for_each_group(cmop, [&](CMO__GROUP *g) {
    if (CMO__GROUP *s =
            slot_for(cmop, paiddown ? &g->group_saved_paiddown_cdu_groupp : &g->group_saved_settle_cdu_groupp, mv.save)) {
      mv(g->group_outstanding_coll_bal, s->group_outstanding_coll_bal);
      mv(g->group_origbal, s->group_origbal);
    }
  });
}
