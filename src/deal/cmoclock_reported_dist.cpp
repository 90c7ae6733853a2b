// An update month's distribution row written over a tranche's reported
// fields, by kind of tranche, and the sum of a reported value over the
// tranches of a class.
#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"
#include "payment/cmocredit.h"

namespace {

// A collateral distribution value the update did not give.
constexpr double kCollatNotGiven = -8888888.0;

struct FieldSlot {
  int field, slot;
};

constexpr FieldSlot kCollatRow[] = {{0, 0},  {1, 1},  {4, 2},   {12, 3},  {13, 4}, {14, 5}, {11, 6},
                                    {16, 8}, {17, 9}, {6, 10},  {18, 11}, {5, 12}, {7, 13}, {19, 14},
                                    {8, 15}, {9, 16}, {10, 18}, {22, 20}, {23, 21}};
constexpr FieldSlot kCreditRow[] = {{7, 13}, {19, 14}, {4, 2},  {12, 3}, {13, 4},
                                    {16, 8}, {14, 5},  {11, 6}, {17, 9}, {6, 10}};
constexpr FieldSlot kOrdinaryRow[] = {{0, 0},   {1, 1},   {4, 2},   {12, 3},  {13, 4},  {14, 5},  {11, 6},
                                      {16, 8},  {17, 9},  {6, 10},  {18, 11}, {5, 12},  {7, 13},  {19, 14},
                                      {43, 26}, {8, 15},  {9, 16},  {20, 17}, {10, 18}, {21, 19}, {22, 20},
                                      {23, 21}, {91, 22}, {24, 23}, {29, 24}, {25, 25}};

template <size_t N>
void copy_row(double *v, const double *row, const FieldSlot (&map)[N]) {
  for (const FieldSlot &m : map)
    v[m.field] = row[m.slot];
}

// Deal category 2 ("WL") reports the beginning notional balance (or the
// negative amortisation of collateral) in slot 7.
bool whole_loan_deal(const CMO *cmop) {
  return cmop->cmo_deal_category == 2;
}

void collat_row(CMO *cmop, TRANCHE *trp, double *v, const double *row) {
  copy_row(v, row, kCollatRow);
  if (whole_loan_deal(cmop))
    v[15] = row[7];
  v[24] = v[1];
  v[2] = v[24] + v[0];
  v[3] = trp->t_bal;
  v[52] = trp->t_is_notional == 2 ? 0.0 : trp->t_bal;
  if (v[9] != kCollatNotGiven)
    return;
  // The delinquent amount of the collateral's group stands in for it.
  const PAYBLOCK *b = cm_blockno_to_blkp(cmop, trp->t_binfop ? trp->t_binfop->bpct_blockno : 0);
  if (!b)
    return;
  if (const CMO__GROUP *g = cm_group_of(cmop, b->pb_groupno))
    v[9] = g->group_cdu_delinq_amt;
}

void credit_row(CMO *cmop, TRANCHE *trp, double *v, const double *row) {
  copy_row(v, row, kCreditRow);
  v[18] = row[8] + row[2] + row[3] + row[4];  // every kind of withdrawal
  v[3] = row[5];
  trp->t_bal = trp->t_settle_bal = row[5];
  cm_calc_tranche_py_factor(cmop, trp);
  v[2] = v[1] = cm_calc_credit_net_claim(cmop, trp->t_credp, v[18], v[19], v[7]);
}

void expense_row(CMO *cmop, TRANCHE *trp, double *v, const double *row) {
  const EXPENSE *e = trp->t_expp;
  v[6] = row[1];
  v[1] = row[0];
  v[4] = row[2];
  if (e->exp_curpaid_amt > 0)
    v[1] = e->exp_curpaid_amt == CM_REPORTED_ZERO ? 0.0 : e->exp_curpaid_amt;
  double bal = 0;
  if (e->exp_pmtcalc_trno >= 1)
    if (const TRANCHE *on = cm_trancheno_to_trp(cmop, e->exp_pmtcalc_trno))
      bal = on->t_cdu_dist_vector[6];
  trp->t_bal = trp->t_settle_bal = bal;
  v[3] = trp->t_settle_bal;
  cm_calc_tranche_py_factor(cmop, trp);
  v[2] = v[1];
}

void ordinary_row(CMO *cmop, TRANCHE *trp, double *v, const double *row) {
  const double optimal_int = cmop->cmo_deal_with_losses ? 0.0 : v[5];
  copy_row(v, row, kOrdinaryRow);
  if (whole_loan_deal(cmop))
    v[15] = row[7];
  // What the update reports paid wins over the row, except where the
  // payments come from elsewhere: a parent deal's run or historical collateral.
  if (!cmop->cmo_where_is_mommy && !cmop->cmo_with_historical_collat) {
    if (trp->t_reported[0] != CM_NOT_REPORTED)
      v[1] = cm_scale_tr_reported_amt(cmop, trp, trp->t_reported[0]);
    if (trp->t_reported[1] != CM_NOT_REPORTED)
      v[0] = cm_scale_tr_reported_amt(cmop, trp, trp->t_reported[1]);
  }
  if (!cmop->cmo_deal_with_losses)
    v[5] = trp->t_trancheno == cmop->cmo_surplus_trancheno || trp->t_paid_as_int ? optimal_int : v[1];
  v[2] = v[1] + v[0];
  v[3] = trp->t_bal;
  // A row without a balance: the notional balance it gives is the balance.
  const bool takes_notional = trp->t_is_notional == 2 || (!trp->t_is_notional && !cmop->cmo_where_is_mommy);
  if (trp->t_bal < 5e-4 && takes_notional && !cm_deal_paid_down_by(cmop, cmop->cmo_current_cdu_date)) {
    trp->t_bal = v[3] = v[11];
    cm_calc_tranche_py_factor(cmop, trp);
  }
}

}  // namespace

void cm_t_dist_to_dskiofld(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp) {
  double *v = dskiofldsp->dskiofld_vector;
  const double *row = trp->t_cdu_dist_vector;
  if (cm_is_collat_pseudo_tranche(trp))
    collat_row(cmop, trp, v, row);
  else if (trp->t_credp)
    credit_row(cmop, trp, v, row);
  else if (trp->t_expp)
    expense_row(cmop, trp, v, row);
  else
    ordinary_row(cmop, trp, v, row);
}

double cm_calc_tr_pseudo_class_reported_pmt(CMO *cmop, TRANCHE *trp, int reported_type, int) {
  const int no = trp->t_classno;
  CLASS *c = nullptr;
  if (no >= 1 && no <= cmop->cmo_nclasses)
    c = cmop->cmo_vclasses ? cmop->cmo_vclasses[no] : cmo_classno_p(cmop, no);
  if (!c) {
    cm_class_errdieno(cmop, no);
    return CM_NOT_REPORTED;
  }
  if (reported_type < 0 || reported_type >= TR_N_REPORTED)
    return CM_NOT_REPORTED;
  double sum = 0;
  // Only whole tranches that each report the value add up to the class's.
  for (int i = 0; i < c->class_nblocks; i++) {
    const PAYBLOCK *b = c->class_vblocks ? c->class_vblocks[i] : nullptr;
    const TRANCHE *t = b ? b->pb_trp : nullptr;
    if (!t || !b->pb_real || b->pb_tr_ith_bpct != 1 || t->t_need_pbbr_scale ||
        t->t_reported[reported_type] == CM_NOT_REPORTED)
      return CM_NOT_REPORTED;
    sum += t->t_reported[reported_type];
  }
  return sum;
}
