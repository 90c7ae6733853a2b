// How far a run must reach past a period: to the next pay-rule period and
// the next pay period of blocks that pay less often than monthly, and the
// months to the deal's termination.
#include <algorithm>

#include "deal/cmoclock.h"
#include "deal/cmoutil.h"
#include "sys/datecalc.h"

namespace {

// Blocks created after the latest update do not pay yet.
bool block_not_yet_created(const CMO *cmop, const PAYBLOCK *b) {
  if (b->pb_creation_date <= 0 || b->pb_creation_date <= cmop->cmo_latest_cdu_date)
    return false;
  const long created_mo = b->pb_creation_date / 100, cdu_mo = cmop->cmo_latest_cdu_date / 100;
  return created_mo > cdu_mo || (created_mo == cdu_mo && b->pb_lastcdu_factor <= 0);
}

bool block_pays_in(CMO *cmop, PAYBLOCK *b, int per) {
  if (b->pb_has_var_freq)
    return cm_is_block_nominal_pay_per(cmop, b, per) != 0;
  const int first = b->pb_cdi_stages.pbs_firstpay_period;
  if (per < first)
    return false;
  const PAYBLOCK_STAGE *st = b->pb_cur_stagep ? b->pb_cur_stagep : &b->pb_cdi_stages;
  return st->pbs_paymos < 2 || (per - first) % st->pbs_paymos == 0;
}

}  // namespace

int cm_calc_nonmonthly_remterm_ext(CMO *cmop, int last_abs_period, int do_non_monthly_blks) {
  int ext = 0;
  if (cmop->cmo_max_payrulemos != 1) {
    // No horizon reaches past 1200 periods: a clock without pay-rule periods stops there.
    int per = last_abs_period;
    while (per < last_abs_period + 1200 && !cm_is_payrule_per(cmop, per, nullptr))
      per++;
    ext = per - last_abs_period;
  }
  if (do_non_monthly_blks && cmop->cmo_deal_has_non_monthly_blk) {
    int blk_ext = 0;
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
      if (!b->pb_real || block_not_yet_created(cmop, b))
        continue;
      int e = 0;
      while (e < 12 && !block_pays_in(cmop, b, last_abs_period + e))
        e++;
      blk_ext = std::max(blk_ext, e);
    }
    ext = std::max(ext, blk_ext);
  }
  if (cmop->cmo_deal_terminate_curper > 0)
    ext = std::max(0, std::min(ext, cmop->cmo_deal_terminate_curper - last_abs_period));
  return ext;
}

int cm_nmos_till_termdate(CMO *cmop) {
  const long term = std::max(cmop->cmo_deal_terminate_info.cmo_deal_terminate_date, cmop->cmo_xinfo.xi_deal_terminate_date);
  int n = modiff_yyyymmdd(term, cmop->cmo_start_paydate) + 1;
  if (cm_need_extend_deal_terminate_curper(cmop, term))
    n++;
  return n;
}
