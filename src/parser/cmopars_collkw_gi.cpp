// A generic instrument's collateral tranches pay as its one loan does: once
// the loan's record is read, each collateral tranche's block takes the loan's
// day count, business-day rule, frequency, pay day and delay, and its accrual
// and next pay dates are laid on the loan's payment grid around settlement.
#include <string>

#include "deal/cmoclock.h"
#include "deal/cmoutil.h"
#include "parser/cmopars_collat.h"

namespace {

constexpr unsigned SERV_VAR_FREQ = 0x4000, SERV_VAR_DAYCOUNT = 0x8000;

[[noreturn]] void fatal(CMO *cmop, const std::string &msg) {
  cm_errdie(cmop, 0, nullptr, msg.c_str(), "", "");
  abort();  // level 0 never returns
}

long with_day(long yyyymmdd, int dd) { return yyyymmdd / 100 * 100 + dd; }
int day_of(long yyyymmdd) { return (int)(yyyymmdd % 100); }

// The dates of one block: a period back, and the move to a business day by
// the block's own rule.
struct Grid {
  CMO *cmop;
  BUSINESSDAY *bdp;
  int paymos;
  long move(long d) const {
    return bdp && bdp->bd_method > 0 ? cmo_adjust_bday(cmop, d, bdp, nullptr, nullptr, nullptr, 0) : d;
  }
  long back(long d) const { return addmo_yyyymmdd(d, -paymos); }
};

// Walks back from the last date of the grid to the first one before
// settlement; gives that one moved (the accrual start) and the one after it.
void walk_back(const Grid &g, long settle, long cand, long *loc_prev, long *loc_next) {
  long next = cand;
  while (g.move(cand) >= settle) {
    next = cand;
    cand = g.back(cand);
  }
  *loc_prev = g.move(cand);
  *loc_next = g.move(next);
}

}  // namespace

void cm_generic_instr_collat_tr_reset(CMO *cmop, POOL_INFO *pip, long issue_date, long next_paydate,
                                      long matur_date) {
  CMO_PISERV_INFO *hub = pip->pi_servp;
  if (hub && (hub->cmpiserv_flags & SERV_VAR_FREQ))
    fatal(cmop, "For USER# instruments: variable FREQ set using NEXTSTAGE is not supported");
  if (hub && (hub->cmpiserv_flags & SERV_VAR_DAYCOUNT))
    fatal(cmop, "For USER# instruments: variable DAYCOUNT set using NEXTSTAGE is not supported");
  DAYCOUNT *hub_dc = hub ? hub->cmpiserv_daycountp : nullptr;
  BUSINESSDAY *hub_bd = hub ? hub->cmpiserv_businessdayp : nullptr;
  const int freq = hub ? hub->cmpiserv_loan_freq : 0;
  const int pay_dd = pip->pi_loanattrp ? pip->pi_loanattrp->loanattr_pay_dd : 0;
  const bool coupon_method_1 = hub_dc && hub_dc->dc_coupon_method == 1;

  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next) {
    if (!cm_is_collat_pseudo_tranche(trp) || !trp->t_binfop)
      continue;
    PAYBLOCK *blkp = cm_blockpct_blkp(cmop, trp->t_binfop);
    PAYBLOCK_STAGE *st = &blkp->pb_cdi_stages;
    bool updated = false;
    cmop->cmo_deal_origbal = pip->pi_origbal;
    if (coupon_method_1)
      pip->pi_std_delay = 0;
    if (hub_bd && hub_bd->bd_method > 0) {
      if (st->pbs_businessdayp && st->pbs_businessdayp->bd_method > 0) {
        st->pbs_businessdayp->bd_method = hub_bd->bd_method;
      } else {
        cmo_free_businessdayp(cmop, &st->pbs_businessdayp);
        st->pbs_businessdayp = cm_cpymalloc_businessday(cmop, hub_bd);
      }
      updated = true;
    }
    if (hub_dc) {
      cmo_free_daycountp(cmop, &st->pbs_intrate.ir_daycountp);
      st->pbs_intrate.ir_daycountp = cm_cpymalloc_daycount(cmop, hub_dc);
      blkp->pb_init_daycount_method = st->pbs_intrate.ir_daycountp ? st->pbs_intrate.ir_daycountp->dc_method : 0;
      updated = true;
    }

    const bool non_monthly = freq > 0 && freq != 12;
    if (non_monthly || coupon_method_1) {
      if (non_monthly) {
        st->pbs_paymos = (unsigned char)(12 / freq);
        cmop->cmo_deal_has_non_monthly_blk = 1;
        blkp->pb_has_var_freq = 1;
        updated = true;
      }
      const long settle = cmop->cmo_bond_settle_date;
      // A block without months between payments steps monthly, so the walks end.
      const Grid g{cmop, st->pbs_businessdayp, st->pbs_paymos > 0 ? st->pbs_paymos : 1};
      const long N = next_paydate > settle ? next_paydate : 0;
      long prev = 0, next = 0;
      int paydd;
      if (N) {
        const long back = g.back(N);
        prev = back < issue_date ? issue_date : g.move(back);
        next = N;
        paydd = day_of(N);
      } else if (matur_date || issue_date) {
        long M = matur_date;
        if (M) {
          paydd = day_of(M);
        } else {
          paydd = pay_dd > 1 ? pay_dd : day_of(issue_date);
          M = with_day(addmo_yyyymmdd(blkp->pb_accrudate, pip->pi_remterm), paydd);
        }
        walk_back(g, settle, M, &prev, &next);
        if (prev <= issue_date)
          prev = issue_date;
        if (next >= M)
          next = M;
      } else {
        paydd = pay_dd > 0 ? pay_dd : 1;
        const long M = with_day(addmo_yyyymmdd(blkp->pb_accrudate, pip->pi_remterm), paydd);
        walk_back(g, settle, g.move(M), &prev, &next);
      }
      st->pbs_paydd = (char)paydd;
      blkp->pb_accrudate = blkp->pb_prev_intpay_date = prev;
      blkp->pb_nxtpay = next;
      blkp->pb_accruedint_factor = trp->t_accruedint_factor = 1.0;
      DAYCOUNT init_dc{};
      init_dc.dc_method = blkp->pb_init_daycount_method;
      blkp->pb_ndays_accrue_int_1st =
          cm_daycount(blkp->pb_init_daycount_method ? &init_dc : nullptr, nullptr, 0, settle, blkp->pb_accrudate);
      cm_calc_block_accr_int(cmop, blkp);
      trp->t_ndays_accrue_int_1st = blkp->pb_ndays_accrue_int_1st;
      trp->t_py_accrued_int = blkp->pb_accrued_int;
    } else if (pay_dd > 1 || issue_date + next_paydate + matur_date > 0) {
      int dd = pay_dd > 1 ? pay_dd : 1;
      if (pay_dd <= 1)
        for (long d : {next_paydate, matur_date, issue_date})
          if (d) {
            dd = day_of(d);
            break;
          }
      st->pbs_paydd = (char)dd;
    }
    if (updated) {
      blkp->pb_max_paymos = st->pbs_paymos;
      cm_init_current_stagep(cmop, blkp);
      st->pbs_coupon_explicit_index_lag = -999;
      blkp->pb_curcoupon_for_reporting_at_parsing = -1e20;
    }
    if (pip->pi_std_delay > 0)
      blkp->pb_delaydays = pip->pi_std_delay;
    trp->t_delaydays = (unsigned short)blkp->pb_delaydays;
  }
}
