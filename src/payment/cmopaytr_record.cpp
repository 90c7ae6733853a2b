// Stored period records of tranches: the current period's record from the
// deal's work record, its cash-flow attribute, and rewrites of earlier
// records when later knowledge corrects them.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "payment/cmoint.h"
#include "payment/cmopaytr_int.h"
#include "sys/datecalc.h"

using namespace paytr;

namespace paytr {

int vector_index(const char *name) {
  for (int k = 0; k < CMO_N_DSKIO_VECTORS && ocmotv_name_list[k]; k++)
    if (!strcmp(ocmotv_name_list[k], name))
      return k;
  return -1;
}

int block_pays_at(CMO *cmop, PAYBLOCK *blkp, int per) {
  const int kept = cmop->cmo_curper;
  cmop->cmo_curper = per;
  const int pays = cm_block_pays_int_this_per(cmop, blkp);
  cmop->cmo_curper = kept;
  return pays;
}

}  // namespace paytr

namespace {

constexpr double ACTUAL_CF = 0.005;

bool selected(CMO *cmop, const TRANCHE *trp) {
  if (cmop->cmo_pay_tranches_where == -1)
    return true;
  return cmop->cmo_pay_tranches_where == -2 && trp->t_trancheno == cmop->cmo_pay_util_trancheno;
}

bool any_above(const DSKIO_FIELDS *f, std::initializer_list<int> fields) {
  for (int k : fields)
    if (std::abs(f->dskiofld_vector[k]) > ACTUAL_CF)
      return true;
  return false;
}

CMO__GROUP *first_block_group(CMO *cmop, TRANCHE *trp) {
  int g = 0;
  if (trp->t_binfop)
    g = cm_blockpct_blkp(cmop, trp->t_binfop)->pb_groupno;
  if (g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[g])
    return cm_group_errdieno(cmop, g);
  return cmop->cmo_vgroupp[g];
}

// Codes 16 and 17: three treatments of five kinds each from field `base`.
void forb_fields(double *v, double **const *sets, int base) {
  for (int t = 0; t < GROUP_N_FORB_TREATMENTS; t++) {
    double **set = sets[t];
    if (!set)
      continue;
    for (int f = 0; f < GROUP_N_FORB_TYPES; f++)
      v[base + GROUP_N_FORB_TYPES * t + f] = set[f] ? set[f][0] : 0;
  }
}

}  // namespace

void cm_set_dskiofld_cf_attrib(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, int curper) {
  int bits = trp->t_pseudo_type == 8 ? 8 : 0;
  if (curper > 0) {
    const bool payrule = cm_is_payrule_per(cmop, curper, nullptr) != 0;
    if (payrule)
      bits |= 1;
    if (!trp->t_binfop) {
      if (payrule)
        bits |= 2;
    } else if (!(bits & 8)) {
      bool any = false;
      for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
        PAYBLOCK *blkp = cm_blockpct_blkp(cmop, bp);
        if (!any && block_pays_at(cmop, blkp, curper))
          any = true;
      }
      if (any || is_collat_pseudo(trp))
        bits |= 2;
    }
  }
  if (!(bits & 8)) {
    bool actual;
    if (trp->t_credp)
      actual = any_above(dskiofldsp, {18, 19, 7, 37, 38});
    else if (trp->t_expp)
      actual = any_above(dskiofldsp, {1});
    else
      actual = any_above(dskiofldsp, {0, 1, 2});
    if (!actual && (trp->t_is_resid || trp->t_trancheno == cmop->cmo_surplus_trancheno) &&
        cmop->cmo_symvar_r_cf_attrib_actual_always)
      actual = true;
    if (actual)
      bits |= 4;
  }
  dskiofldsp->dskiofld_vector[93] = bits;
}

void wr_one_tranche_per(CMO *cmop, TRANCHE *trp, double tr_intpmt, double tr_princpmt, double tr_cfpmt, double tr_bal) {
  if (!selected(cmop, trp))
    return;
  DSKIO_FIELDS *w = &cmop->cmo_dskioflds;
  w->dskiofld_vector[0] = tr_princpmt;
  w->dskiofld_vector[1] = tr_intpmt;
  w->dskiofld_vector[2] = tr_cfpmt;
  w->dskiofld_vector[3] = tr_bal;
  if (cmop->cmo_have_t_dskiofldsp && trp->t_dskiofldsp) {
    *w = *trp->t_dskiofldsp;
    if (trp->t_paid_down_curper == cmop->cmo_curper)
      w->dskiofld_vector[3] = 0;
  }
  cm_set_dskiofld_cf_attrib(cmop, trp, w, cmop->cmo_curper);
  cm_write_tranche(cmop, trp->t_trancheno, cmop->cmo_curper);
}

void cm_rewrite_one_tranche_per(CMO *cmop, TRANCHE *trp, int *v_rewrite_whats, double *v_rewrite_amts) {
  if (!selected(cmop, trp) || !cmop->cmo_v_scen_dskiop)
    return;
  // The period is checked before anything is read back from the store.
  const int per = cmop->cmo_curper;
  const int i = cmop->cmo_dskio_ith_scenario;
  const SCEN_DSKIO *s = i >= 0 && i < cmop->cmo_n_scen_dskiop ? cmop->cmo_v_scen_dskiop[i] : nullptr;
  if (per < 0 || !s || !s->scen_dskiofmt_list || per > s->scen_dskiofmt_list->dskiofmt_ncoups)
    cm_errdieno(cmop, "REWRITE_ONE_TRANCHE_PER: Illegal CURPER", per);
  cm_read_tranche_extended_dskiofldsp(cmop, trp->t_trancheno, per, 1.0, 0, nullptr);
  double *v = cmop->cmo_dskioflds.dskiofld_vector;
  const double prin = v[0];
  double interest = v[1], cf = v[2], bal = v[3];
  for (int k = 0; v_rewrite_whats[k] >= 0; k++) {
    const double amt = v_rewrite_amts[k];
    switch (v_rewrite_whats[k]) {
    case 0:
      interest = amt;
      cf = amt + prin;
      break;
    case 1:
      v[11] = amt;
      break;
    case 2:
      v[15] = amt;
      break;
    case 3:
    case 13:
      bal = amt;
      v[11] = amt;
      break;
    case 4:
      v[89] = amt;
      break;
    case 5:
      v[52] = amt;
      break;
    case 6:
      v[28] = amt;
      break;
    case 7:
      v[77] = amt;
      break;
    case 8:
      v[63] = amt;
      break;
    case 9:
      v[8] = amt;
      break;
    case 10:
      v[9] = amt;
      break;
    case 11:
      v[34] = amt;
      break;
    case 12:
      v[35] = amt;
      break;
    case 14: {
      CMO__GROUP *g = first_block_group(cmop, trp);
      for (int st = 0; st < GROUP_N_STL_STATUS; st++)
        for (int vec = 0; vec < 2; vec++) {
          double **pair = g->group_vstl_status_cfvects[st];
          if (!pair || !pair[vec])
            continue;
          const double x = pair[vec][0];
          v[102 + 2 * st + vec] = x;
          if (st >= 6)
            v[112 + vec] += x;
          if (st == 7)
            v[114 + vec] += x;
        }
      break;
    }
    case 15:
      v[39] = amt;
      break;
    case 16:
      forb_fields(v, first_block_group(cmop, trp)->group_vforb_recov_cfvects, 133);
      break;
    case 17:
      forb_fields(v, first_block_group(cmop, trp)->group_vforb_resolv_cfvects, 118);
      break;
    case 18:
      v[97] = amt;
      break;
    default:
      break;
    }
  }
  wr_one_tranche_per(cmop, trp, interest, prin, cf, bal);
}

void rewrite_one_tranche_per(CMO *cmop, TRANCHE *trp, int rewrite_what, double rewrite_amt, double rewrite_coupon,
                             double rewrite_coupon_prinbal, int is_pay_per) {
  int whats[5];
  double amts[5];
  int n = 0;
  auto add = [&](int what, double amt) {
    whats[n] = what;
    amts[n++] = amt;
  };
  add(rewrite_what, rewrite_what == 4 ? rewrite_coupon : rewrite_what == 18 ? rewrite_coupon_prinbal : rewrite_amt);
  if ((rewrite_what == 1 || rewrite_what == 3) && !is_pay_per) {
    add(2, rewrite_amt);
    if (rewrite_coupon > 0)
      add(4, rewrite_coupon);
    if (rewrite_coupon_prinbal > 0)
      add(18, rewrite_coupon_prinbal);
  } else if (rewrite_what == 4 && rewrite_coupon_prinbal > 0) {
    add(18, rewrite_coupon_prinbal);
  }
  whats[n] = -1;
  amts[n] = 0;
  cm_rewrite_one_tranche_per(cmop, trp, whats, amts);
}

void rewrite_tr_int(CMO *cmop, TRANCHE *trp, int lag) {
  if (cmop->cmo_settltype != 1 || cmop->cmo_max_payrulemos > 1 || lag != 1) {
    if (cm_checking(cmop, 0))
      cm_errdie_checking(cmop, 0, "REWRITE_TR_INT: Should never be here!");
    return;
  }
  KeepCurper keep(cmop);
  cmop->cmo_curper -= lag;
  const DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
  long paydate = addmo_yyyymmdd(cmop->cmo_cur_paydate, -lag);
  if (dci.dci_next || dci.dci_payrule_explicit_dates_strv)
    paydate = paydate / 100 * 100 + cm_get_deal_paydd(cmop, cmop->cmo_curper);
  cmop->cmo_cur_paydate = paydate;
  double interest = 0;
  PAYBLOCK *last = nullptr;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *blkp = last = cm_blockpct_blkp(cmop, bp);
    double coupon;
    {
      struct NeedDates {
        CMO *c;
        long d, e;
        ~NeedDates() {
          c->cmo_idx_need_date = d;
          c->cmo_idx_need_date_for_explicit_index_lag = e;
        }
      } kept{cmop, cmop->cmo_idx_need_date, cmop->cmo_idx_need_date_for_explicit_index_lag};
      const PAYBLOCK_STAGE &first = blkp->pb_cdi_stages;
      cmop->cmo_idx_need_date =
          cm_blk_paydate_to_idx_need_date(cmop, blkp, cmop->cmo_cur_paydate / 100 * 100 + first.pbs_paydd, 1, 0);
      if (cmop->cmo_has_explicit_index_lag && cmop->cmo_max_paymos > 1) {
        const long N = cmo_blk_paydate_to_int_paydate(cmop, blkp, cmop->cmo_cur_paydate, 1);
        cmop->cmo_idx_need_date_for_explicit_index_lag =
            cm_blk_paydate_to_idx_need_date(cmop, blkp, N / 100 * 100 + first.pbs_paydd, 0, 1);
      }
      coupon = cm_get_coupon_val_lock_stage(cmop, blkp, 0, 0, nullptr);
      coupon = cm_proceed_caps(cmop, blkp, blkp->pb_curcoupon, coupon, 0, 0);
    }
    auto scaled = [&](double factor) { return blkp->pb_orig_bal >= ZERO_BAL ? factor * blkp->pb_orig_bal : factor; };
    double B;
    if (lag < cmop->cmo_nmonths_hist)
      B = scaled(blkp->pb_lastcdu_prev_factor);
    else if (lag == cmop->cmo_nmonths_hist)
      B = scaled(blkp->pb_start_factor);
    else
      B = blkp->pb_settle_bal;
    const PAYBLOCK_STAGE *st = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
    double i = coupon * B * bp->bpct_int / 1200;
    if (st->pbs_paymos > 1)
      i *= st->pbs_paymos;
    interest += i;
  }
  if (!last) {
    interest = 0;
  } else {
    const unsigned char kept_as = cmop->cmo_treat_deal_terminal_curper_as;
    cmop->cmo_treat_deal_terminal_curper_as |= 1;
    const int pays = cm_block_pays_int_this_per(cmop, last);
    cmop->cmo_treat_deal_terminal_curper_as = kept_as;
    if (!pays)
      interest = 0;
  }
  rewrite_one_tranche_per(cmop, trp, 0, interest, 0, 0, 0);
}

void cm_rewrite_optimalinterest_presetadj(CMO *cmop, TRANCHE *trp) {
  constexpr int N_ADJ = 24;
  double a[N_ADJ] = {};
  int top = -1;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *blkp = cm_blockpct_blkp(cmop, bp);
    if (blkp->pb_is_floater != 2 || !blkp->pb_addl_int_reset_info)
      continue;
    int i = 0;
    for (PBADDLRESET_WORK *w = blkp->pb_addl_int_reset_info->pbaddlintrest_work_list; w && i < N_ADJ;
         w = w->pbaddlresetw_next, i++) {
      a[i] += bp->bpct_int * w->pbaddlresetw_optint_prevadj;
      top = std::max(top, i);
    }
  }
  KeepCurper keep(cmop);
  for (int i = 1; i <= top; i++) {
    if (a[i] == 0)
      continue;
    cmop->cmo_curper = keep.curper.saved - i;
    int whats[2] = {15, -1};
    double amts[2] = {a[i], 0};
    cm_rewrite_one_tranche_per(cmop, trp, whats, amts);
  }
}

void cm_rewrite_tr_prev_notional_end_bal(CMO *cmop, TRANCHE *trp, PAYBLOCK *blkp, int rewrite_trper_flag,
                                         double tr_prev_notional_end_bal, double tr_coupon, double tr_coupon_prinbal,
                                         int skip_rewrite_for_pay_per) {
  const PAYBLOCK_STAGE &first = blkp->pb_cdi_stages;
  int depth = blkp->pb_max_paymos;
  if (cmop->cmo_curper - depth < first.pbs_firstpay_period)
    depth = cmop->cmo_curper - 1;
  const PAYBLOCK_STAGE *cur = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &first;
  KeepCurper keep(cmop);
  for (int lag = 1; lag <= depth; lag++) {
    const int p = keep.curper.saved - lag;
    bool pay;
    if (blkp->pb_has_var_freq)
      pay = cm_is_block_nominal_pay_per(cmop, blkp, p) != 0;
    else
      pay = p >= first.pbs_firstpay_period && (cur->pbs_paymos <= 1 || (p - first.pbs_firstpay_period) % cur->pbs_paymos == 0);
    pay = pay || (blkp->pb_pay_when_toptkn && cm_force_curper_eval_expr(cmop, p, blkp->pb_pay_when_toptkn) > 1e-5);
    pay = pay || (cmop->cmo_deal_paid_down_date &&
                  (cmop->cmo_deal_paid_down_date == 99999999 ||
                   cm_curper_to_deal_paydate(cmop, p) >= cmop->cmo_deal_paid_down_date));
    pay = pay || p == cmop->cmo_current_deal_terminate_curper;
    pay = pay || (p == cmop->cmo_deal_terminal_curper && (cmop->cmo_treat_deal_terminal_curper_as & 1));
    if (p >= cmop->cmo_startper && !(skip_rewrite_for_pay_per && pay)) {
      cmop->cmo_curper = p;
      rewrite_one_tranche_per(cmop, trp, rewrite_trper_flag, tr_prev_notional_end_bal, tr_coupon, tr_coupon_prinbal,
                              pay ? 1 : 0);
      cmop->cmo_curper = keep.curper.saved;
    }
    if (pay)
      break;
  }
}
