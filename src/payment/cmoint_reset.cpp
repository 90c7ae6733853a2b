// Interest resets inside one accrual period: which reset information
// applies, the reset date of a period and the pieces of an accrual window.
#include "deal/cmoerr.h"
#include "payment/cmoint.h"
#include "payment/cmosymbl.h"
#include "sys/datecalc.h"

PB_ADDL_INT_RESET_INFO *cm_get_pbaddlintrestp(CMO *, PAYBLOCK *blkp, int *loc_drsf_type, int only_with_work) {
  const PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep;
  if (stagep && stagep->pbs_drsf_pbaddlintrestp) {
    if (loc_drsf_type)
      *loc_drsf_type = stagep->pbs_type_drsf;
    PB_ADDL_INT_RESET_INFO *p = stagep->pbs_drsf_pbaddlintrestp;
    return only_with_work && !p->pbaddlintrest_work_list ? nullptr : p;
  }
  if (loc_drsf_type)
    *loc_drsf_type = 0;
  if (blkp->pb_is_floater == 2 && blkp->pb_addl_int_reset_info) {
    PB_ADDL_INT_RESET_INFO *p = blkp->pb_addl_int_reset_info;
    return only_with_work && !p->pbaddlintrest_work_list ? nullptr : p;
  }
  return nullptr;
}

long cm_pbaddlintrest_reset_date(CMO *, PAYBLOCK *blkp, PB_ADDL_INT_RESET_INFO *infop, int curper) {
  const int n = infop->pbaddlintrest_n_addl_reset_anchor_dates;
  const long last = n > 0 ? infop->pbaddlintrest_v_addl_reset_anchor_dates[n - 1] : infop->pbaddlintrest_reset_anchor_date;
  if (curper >= blkp->pb_anchor_intreset_period)
    return addmo_yyyymmdd(last, curper - blkp->pb_anchor_intreset_period);
  for (int i = 1; i < blkp->pb_n_first_intreset_pers && i <= n; i++)
    if (blkp->pb_v_first_intreset_pers[i] == curper)
      return infop->pbaddlintrest_v_addl_reset_anchor_dates[i - 1];
  return infop->pbaddlintrest_reset_anchor_date;
}

void cm_release_pbaddlrestw_list(CMO *, PB_ADDL_INT_RESET_INFO *infop) {
  PBADDLRESET_WORK *w = infop->pbaddlintrest_work_list;
  if (!w)
    return;
  while (w->pbaddlresetw_next)
    w = w->pbaddlresetw_next;
  w->pbaddlresetw_next = infop->pbaddlintrest_recycle_list;
  infop->pbaddlintrest_recycle_list = infop->pbaddlintrest_work_list;
  infop->pbaddlintrest_work_list = nullptr;
}

PBADDLRESET_WORK *cm_alloc_pbaddlrestwp(CMO *cmop, PB_ADDL_INT_RESET_INFO *infop) {
  PBADDLRESET_WORK *w = infop->pbaddlintrest_recycle_list;
  if (w) {
    infop->pbaddlintrest_recycle_list = w->pbaddlresetw_next;
    *w = PBADDLRESET_WORK{};
  } else {
    w = (PBADDLRESET_WORK *)orvelsys_sizemalloc_exact(sizeof(PBADDLRESET_WORK), &cmop->cmo_orvelsys, nullptr);
  }
  w->pbaddlresetw_prev_balance = -1e-20;
  return w;
}

namespace {

int days_between(CMO *cmop, DAYCOUNT *dcp, long from, long to) {
  return cm_daycount(dcp, cmop->cmo_cashflows_force_daycountp, 0, to, from);
}

bool is_reset_period(CMO *cmop, PAYBLOCK *blkp, int q) {
  bool reset;
  if (blkp->pb_has_var_freq) {
    reset = cm_is_block_nominal_pay_per(cmop, blkp, q) != 0;
  } else if (q >= blkp->pb_anchor_intreset_period) {
    reset = blkp->pb_intresetmos < 2 || (q - blkp->pb_anchor_intreset_period) % blkp->pb_intresetmos == 0;
  } else {
    reset = false;
    for (int i = 0; i < blkp->pb_n_first_intreset_pers; i++)
      reset = reset || blkp->pb_v_first_intreset_pers[i] == q;
  }
  if (reset)
    return true;
  if (blkp->pb_pay_when_toptkn && cm_force_curper_eval_expr(cmop, q, blkp->pb_pay_when_toptkn) > 1e-5)
    return true;
  // A closing period, where the deal's terminal period counts by bit 2.
  const bool terminal = q == cmop->cmo_deal_terminal_curper;
  if (terminal && (cmop->cmo_treat_deal_terminal_curper_as & 2))
    return true;
  const char saved = cmop->cmo_treat_deal_terminal_curper_as;
  cmop->cmo_treat_deal_terminal_curper_as &= (char)~1;
  const int closing = cm_is_closing_curper(cmop, q);
  cmop->cmo_treat_deal_terminal_curper_as = saved;
  return closing != 0;
}

}  // namespace

void cm_setup_block_int_reset_addl_info(CMO *cmop, PAYBLOCK *blkp, long paydate, long accrue_start, long accrue_end,
                                        DAYCOUNT *daycountp) {
  int drsf = 0;
  PB_ADDL_INT_RESET_INFO *infop = cm_get_pbaddlintrestp(cmop, blkp, &drsf, 0);
  if (!infop)
    return;
  const int p = cm_deal_paydate_to_curper(cmop, paydate / 100 * 100 + cmop->cmo_deal_paydd);
  infop->pbaddlintrest_curper = p;
  cm_release_pbaddlrestw_list(cmop, infop);
  const long S = accrue_start, E = accrue_end;
  if (infop != blkp->pb_addl_int_reset_info) {
    // The stage's own reset from a deal reset forecast.
    long R = infop->pbaddlintrest_reset_anchor_date;
    if (infop->pbaddlintrest_reset_always_on_paydate) {
      const PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep;
      const int dd = blkp->pb_pay_at_payrule_dates ? cm_get_block_paydd(cmop, blkp, cm_deal_paydate_to_curper(cmop, R))
                                                   : stagep->pbs_paydd;
      R = R / 100 * 100 + dd;
      BUSINESSDAY *bdp = blkp->pb_cur_businessdayp;
      if ((bdp && bdp->bd_method > 0) || R % 100 > 28)
        R = cmo_adjust_bday(cmop, R, bdp, nullptr, nullptr, nullptr, 0);
    }
    if (R > S) {
      cm_not_yet(cmop, "deal-reset stages");
    }
    if (blkp->pb_is_floater != 2 || !blkp->pb_addl_int_reset_info)
      return;
    infop = blkp->pb_addl_int_reset_info;
    infop->pbaddlintrest_curper = p;
    cm_release_pbaddlrestw_list(cmop, infop);
  }
  BUSINESSDAY *bdp = infop->pbaddlintrest_businessdayp;
  for (int q = p + 1; q >= blkp->pb_first_intreset_period; q--) {
    if (!is_reset_period(cmop, blkp, q))
      continue;
    long d = cm_pbaddlintrest_reset_date(cmop, blkp, infop, q);
    if (bdp && bdp->bd_method > 0)
      d = cmo_adjust_bday(cmop, d, bdp, nullptr, nullptr, nullptr, 0);
    if (d >= E)
      continue;
    if (d < S)
      break;
    PBADDLRESET_WORK *first = infop->pbaddlintrest_work_list;
    PBADDLRESET_WORK *w = cm_alloc_pbaddlrestwp(cmop, infop);
    w->pbaddlresetw_reset_date = d;
    const long next = first ? first->pbaddlresetw_reset_date : E;
    w->pbaddlresetw_ndays_accrue_int_till_next = days_between(cmop, daycountp, d, next);
    w->pbaddlresetw_ndays_accrue_int_from_prev = days_between(cmop, daycountp, S, d);
    if (first)
      first->pbaddlresetw_ndays_accrue_int_from_prev = w->pbaddlresetw_ndays_accrue_int_till_next;
    w->pbaddlresetw_next = first;
    infop->pbaddlintrest_work_list = w;
  }
}
