// Stored records of the months before a run's start whose payments are
// known from the deal's update files, and the copies of a record's flow or
// state fields by tranche kind.
#include <algorithm>
#include <initializer_list>

#include "deal/cmoclock_reported.h"
#include "engine/cmogroup.h"
#include "payment/cmopaytr_int.h"

using namespace paytr;

namespace {

constexpr int CATEGORY_WL = 2;
constexpr int ASSET_TYPE_20 = 20;
constexpr int COLLAT_NET_OF_SERVICING = 2;

// Field lists of the flow and state fields by kind.
constexpr int kCollatFlow[] = {0,  1,  2,  4,  5,  6,  7,  8,  10, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                               27, 29, 30, 31, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 51,
                               53, 54, 55, 56, 57, 58, 59, 60, 72, 73, 74, 75, 76, 78, 79, 80, 81, 82, 83, 84, 93};
constexpr int kCollatState[] = {3, 9, 11, 13, 14, 28, 50, 52, 63, 77, 85};
constexpr int kAddlVects[] = {64, 65, 66, 67, 68, 69, 61, 62, 63, 70};
constexpr int kCreditFlow[] = {0, 1, 2, 4, 7, 12, 13, 16, 18, 19, 20, 37, 38, 93};
constexpr int kCreditState[] = {3, 6, 8, 9, 11, 14, 17};
constexpr int kExpenseFlow[] = {1, 6, 90, 93};
constexpr int kExpenseState[] = {3, 4};
constexpr int kOtherFlow[] = {0,  1,  2,  4,  5,  6,  7,  8,  10, 12, 13, 14, 16, 17, 19, 20, 21, 22,
                              23, 24, 25, 27, 28, 30, 32, 33, 37, 38, 40, 43, 88, 89, 90, 92, 93, 97};
constexpr int kOtherState[] = {3, 9, 11, 15, 18, 26, 29, 31, 34, 35, 85, 86, 87};

template <size_t N>
bool listed(const int (&list)[N], int k) {
  for (int x : list)
    if (x == k)
      return true;
  return false;
}

template <size_t N>
void copy_fields(DSKIO_FIELDS *to, const DSKIO_FIELDS *from, const int (&list)[N]) {
  for (int k : list)
    to->dskiofld_vector[k] = from ? from->dskiofld_vector[k] : 0;
}

bool at_least(const double *v, std::initializer_list<int> fields, double limit) {
  for (int k : fields)
    if (v[k] >= limit)
      return true;
  return false;
}

// The tranche's saved record of a history month; months outside what was
// allocated read as zeros.
DSKIO_FIELDS hist_record(TRANCHE *trp, int m) {
  const DSKIO_FIELDS *r = cm_tr_hist_record(trp, m);
  return r ? *r : DSKIO_FIELDS{};
}

void rebuild_from_previous(CMO *cmop, TRANCHE *trp, const DSKIO_FIELDS &P) {
  DSKIO_FIELDS *W = &cmop->cmo_dskioflds;
  memset((void *)W, 0, sizeof *W);
  double *w = W->dskiofld_vector;
  const double *p = P.dskiofld_vector;
  const bool settle = cmop->cmo_curper == cmop->cmo_settleper;
  const signed char kind = trp->t_pseudo_type;
  if (kind == 8) {
    w[2] = p[36];
  } else if (trp->t_hdgp || trp->t_expp || trp->t_irrp) {
    w[3] = settle ? trp->t_settle_bal : p[3];
    w[11] = w[3];
  } else {
    w[3] = w[11] = p[36];
    if (settle)
      w[15] = p[36];
  }
  if (trp->t_credp && !cmop->cmo_to_ocmo_deal_paid_down_date) {
    w[3] = w[14] = p[14];
    w[11] = p[11];
    w[17] = p[17];
    w[6] = p[6];
  }
  w[91] = p[91];
  if (settle && trp->t_py_basis_formula_settle_bal > 1e-8)
    w[91] = trp->t_py_basis_formula_settle_bal;
  if (kind != 3 && !trp->t_is_io) {
    w[11] = p[15];
    if (settle) {
      double sum = 0;
      bool all_factor = true;
      for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
        const PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
        all_factor = all_factor && b->pb_use_factor == 1;
        if (trp->t_py_basis_type == 2 && !b->pb_is_notional && !b->pb_is_couponbal_notional)
          continue;
        sum += b->pb_settle_notional_bal * bp->bpct_princ;
      }
      if ((kind != 0 && kind != 2) || all_factor) {
        w[11] = sum;
        if (trp->t_is_notional == 2)
          w[3] = sum;
      }
    }
  }
  if (is_collat_pseudo(trp))
    w[3] = w[11] = w[52] = p[14];
}

}  // namespace

void cm_cpy_action_cfs(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, DSKIO_FIELDS *from_dskiofldsp,
                       int reverse_action) {
  (void)cmop;
  const bool state = reverse_action != 0;
  if (trp->t_pseudo_type == 8)
    return;
  if (is_collat_pseudo(trp)) {
    if (state)
      copy_fields(dskiofldsp, from_dskiofldsp, kCollatState);
    else
      copy_fields(dskiofldsp, from_dskiofldsp, kCollatFlow);
    for (int k : kAddlVects)
      if (listed(kCollatState, k) == state)
        dskiofldsp->dskiofld_vector[k] = from_dskiofldsp ? from_dskiofldsp->dskiofld_vector[k] : 0;
  } else if (trp->t_credp) {
    if (state)
      copy_fields(dskiofldsp, from_dskiofldsp, kCreditState);
    else
      copy_fields(dskiofldsp, from_dskiofldsp, kCreditFlow);
  } else if (trp->t_expp) {
    if (state)
      copy_fields(dskiofldsp, from_dskiofldsp, kExpenseState);
    else
      copy_fields(dskiofldsp, from_dskiofldsp, kExpenseFlow);
  } else if (state) {
    copy_fields(dskiofldsp, from_dskiofldsp, kOtherState);
  } else {
    copy_fields(dskiofldsp, from_dskiofldsp, kOtherFlow);
  }
}

void cm_init_known_tr_cfs_per(CMO *cmop, TRANCHE *trp, int ith_month, int zero_out_action_cfs) {
  DSKIO_FIELDS *W = &cmop->cmo_dskioflds;
  double *w = W->dskiofld_vector;
  const int per = cmop->cmo_curper;
  if (w[0] < ZERO_PMT) {
    if (w[1] >= ZERO_PMT)
      trp->t_matur_int = per;
  } else {
    trp->t_matur_princ = per;
    if (!trp->t_lockout_princ)
      trp->t_lockout_princ = per;
  }
  if (per < cmop->cmo_lastper && (w[3] >= ZERO_BAL || w[11] >= ZERO_BAL))
    trp->t_matur_princ = per + 1;
  if (trp->t_expp && at_least(w, {1, 6, 4}, ZERO_PMT))
    trp->t_matur_int = per;
  if (trp->t_credp) {
    if (at_least(w, {18, 0, 7, 19, 12, 13, 16, 6, 1, 4, 8, 9, 20, 37, 38, 2}, ZERO_PMT))
      trp->t_matur_int = per;
    if (per < cmop->cmo_lastper && at_least(w, {14, 11, 17}, ZERO_BAL))
      trp->t_matur_princ = per + 1;
  }
  if (zero_out_action_cfs)
    cm_cpy_action_cfs(cmop, trp, W, nullptr, 0);
  const bool collat = is_collat_pseudo(trp);
  if (collat) {
    const CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
    if (cmop->cmo_deal_has_prepricing_reremic ||
        (top->cmo_has_child_skipped_by_override_asset_parse_fcn && !trp->t_curbal_provided)) {
      if (!cmop->cmo_deal_has_prepricing_reremic)
        cm_not_yet(cmop, "collateral balances of skipped child deals");
      const int g = trp->t_binfop ? cm_blockpct_blkp(cmop, trp->t_binfop)->pb_groupno : 0;
      w[11] = w[3] = cm_coll_bal_lagmon(cmop, g, 0);
    }
    w[13] = trp->t_origbal;
  }
  if (trp->t_py_basis_formula_toptkn) {
    if (ith_month <= 0)
      trp->t_py_basis_formula_curbal = 0;
    if (w[91] != 0)
      trp->t_py_basis_formula_curbal = w[91];
    else
      w[91] = trp->t_py_basis_formula_curbal;
  }
  if (cmop->cmo_v_scen_dskiop) {
    const int i = cmop->cmo_dskio_ith_scenario;
    const SCEN_DSKIO *s = i >= 0 && i < cmop->cmo_n_scen_dskiop ? cmop->cmo_v_scen_dskiop[i] : nullptr;
    if (per < 0 || !s || !s->scen_dskiofmt_list || per > s->scen_dskiofmt_list->dskiofmt_ncoups)
      cm_errdieno(cmop, "CM_INIT_KNOWN_TR_CFS_PER: Illegal CURPER", per);
    const double fee =
        trp->t_pseudo_type == 4 && cmop->cmo_dskio_include_collat == COLLAT_NET_OF_SERVICING ? w[6] : 0;
    wr_one_tranche_per(cmop, trp, w[1] + fee, w[0], w[2] + fee, w[3]);
    if (trp->t_trancheno == cmop->cmo_surplus_trancheno && cmop->cmo_vsurplus) {
      if (zero_out_action_cfs)
        cmop->cmo_vsurplus[per] = 0;
      else if (ith_month >= 0 && trp->t_hist_surplus && ith_month < trp->t_n_hist_alloc)
        cmop->cmo_vsurplus[per] = trp->t_hist_surplus[ith_month];
    }
  } else if (cm_checking(cmop, 0)) {
    cm_errdie_checking(cmop, 0, "CM_INIT_KNOWN_TR_CFS_PER: No DSKIOFMT structures allocated");
  }
}

void cm_init_known_cfs(CMO *cmop) {
  const bool known = cmop->cmo_nmonth_known_cf >= 0;
  const int S = known ? cmop->cmo_settleper : cmop->cmo_startper - 1;
  if (cmop->cmo_nmonth_allow_addl_known_cf > 0) {
    cmop->cmo_nmonth_allow_addl_known_cf = std::min(cmop->cmo_nmonth_allow_addl_known_cf, std::max(S, 0));
    cmop->cmo_curper = S - cmop->cmo_nmonth_allow_addl_known_cf;
    cmop->cmo_cur_paydate = cm_curper_to_deal_paydate(cmop, cmop->cmo_curper);
  }
  const int a = std::max(cmop->cmo_nmonth_allow_addl_known_cf, 0);
  const int months = known ? a + cmop->cmo_nmonth_known_cf : a;
  const int latest_cdu_per = cmop->cmo_latest_cdu_date ? cm_cdu_date_to_curper(cmop, cmop->cmo_latest_cdu_date) : -1;
  for (int cnt = 0; cnt <= months; cnt++) {
    const int m = cmop->cmo_curper + cmop->cmo_nmonth_allow_addl_known_cf - cmop->cmo_init_start_uservect_per;
    const int saved = cmop->cmo_last_saved_dskio_hist_month;
    for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next) {
      if (m >= 0)
        cmop->cmo_dskioflds = hist_record(trp, m);
      if (m < saved) {
        rebuild_from_previous(cmop, trp, hist_record(trp, m + 1 < saved ? saved : m + 1));
      } else if (cmop->cmo_curper == latest_cdu_per) {
        const CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
        const bool gd =
            (cmop->cmo_where_is_mommy && top->cmo_settings_group_directed_child_implied_writedown) ||
            (cmop->cmo_credsupp_use_group_directed && trp->t_credit_support_curper &&
             trp->t_credit_support_curper->credsupp_basis_type == -3);
        cmop->cmo_dskioflds.dskiofld_vector[87] = cm_get_unrealized_writedownaccum(cmop, trp, 4, gd ? 1 : 0, 0);
      }
      const bool provided = m >= 0 && trp->t_hist_dist_provided && m < trp->t_n_hist_alloc && trp->t_hist_dist_provided[m];
      const bool zero = is_collat_pseudo(trp) && cmop->cmo_deal_category == CATEGORY_WL && cmop->cmo_vasset_types &&
                        cmop->cmo_vasset_types[0] == ASSET_TYPE_20 && !provided;
      cm_init_known_tr_cfs_per(cmop, trp, m, zero ? 1 : 0);
    }
    cm_next_month(cmop);
  }
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (b->pb_1stprincpay > cmop->cmo_cur_paydate)
      b->pb_1stprincpay = 99999999;
}
