// Whole-loan diagnostics: a loss-side check reports only when the deal's
// collateral has no feature that explains money going missing; and the
// deal's crossover date.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/cmogroup.h"
#include "parser/cmoread.h"
#include "payment/cmoint.h"
#include "payment/cmopay_int.h"

using namespace cmopay;

namespace {

constexpr int kTolWritedown0Loss = 1;

bool threads_active(const CMO *cmop) { return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active; }

CFASSUM *assumptions(CMO *cmop) {
  if (threads_active(cmop))
    return cm_thread_get_cfassump(cmop);
  return cmop->cmo_assoc_ocmop ? &cmop->cmo_assoc_ocmop->ocmo_cfassum : nullptr;
}

CMO *top_deal(CMO *cmop) {
  CMO *t = cmop;
  while (t->cmo_where_is_mommy)
    t = t->cmo_where_is_mommy;
  return t;
}

// Group 0's remaining term, bounded by the cells its vectors have.
int remaining_term(CMO *cmop, const CMO__GROUP *g0) {
  long term = (long)g0->group_mb.mb_ncoups - g0->group_mb.mb_curage;
  for (int g = 0; g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp; g++) {
    const CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (gp && gp->group_is_ground_group && gp->group_paid_down_collatper > term)
      term = gp->group_paid_down_collatper;
  }
  return (int)std::min(term, (long)cmop->cmo_max_cf_vectsize + 20);
}

bool any_loss(const double *v, int term) {
  if (!v)
    return false;
  for (int p = 0; p <= term; p++)
    if (v[p] >= kNothing)
      return true;
  return false;
}

// The no-loss checks stay silent when one of these explains the difference.
bool no_loss_excused(CMO *cmop, int test_when) {
  if (cmop->cmo_collat_cf_suspend_forecast & 4)
    return true;
  if (cmop->cmo_max_payrulemos > 1 && cmop->cmo_special_redemption)
    return true;
  if (!(test_when & 4) && (cmop->cmo_deal_with_outstanding_intshort || cmop->cmo_child_deal_with_outstanding_intshort))
    return true;
  if (!cmop->cmo_accept_extended_index_list || cmop->cmo_use_class_pvcf == 2)
    return true;
  CFASSUM *cfa = assumptions(cmop);
  if (cfa && ((cmop->cmo_deal_use_coll_feature & 0x80) || (cmop->cmo_xrs_status & 1)) &&
      (cfa->cfa_ratemod.cfaratemod_nrate || cmop->cmo_deal_has_unmod_wac_collat))
    return true;
  if (cfa && (cfa->cfa_v_cfadj[1].cfadj_nfrac > 0 || cfa->cfa_n_delinq_recov_frac > 0))
    return true;
  if (cmop->cmo_where_is_mommy) {
    CMO *top = top_deal(cmop);
    const int step = top->cmo_assoc_ocmop ? top->cmo_assoc_ocmop->ocmo_step : 0;
    if ((cmop->cmo_running_cfs_when_parsing || step == 2 || step == 3) &&
        cmop->cmo_latest_cdu_date < cmop->cmo_grandma_cdu_date && top->cmo_mode && top->cmo_mode != 5 &&
        cmop->cmo_cdu_warncode == 0)
      return true;
  }
  CMO__GROUP *g0 = group_of(cmop, 0);
  const MB &mb = g0->group_mb;
  const int term = remaining_term(cmop, g0);
  if (mb.mb_vlossprincipal &&
      (any_loss(mb.mb_vdefaultamt, term) || any_loss(mb.mb_vlossprincipal, term) ||
       any_loss(mb.mb_vimplied_writedown, term)))
    return true;
  if (cmop->cmo_coll_1calcflow_fcn && mb.mb_vperforming_bal && mb.mb_vbalance) {
    double diff = 0;
    for (int p = 0; p <= term; p++)
      diff += std::fabs(mb.mb_vbalance[p] - mb.mb_vperforming_bal[p]);
    if (diff >= kNothing)
      return true;
  }
  for (int g = 0; g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp; g++) {
    const CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (gp && strcmp(gp->group_name, "DEFAULTED") == 0 && gp->group_curbal > 0.01)
      return true;
  }
  return false;
}

bool balance_excused(CMO *cmop) {
  return (cmop->cmo_mode && cmop->cmo_mode != 5) || cmop->cmo_unsched_pay_dd > 0 || cmop->cmo_coll_1calcflow_fcn ||
         cmop->cmo_use_class_pvcf == 2;
}

double writedown_0loss_tolerance(CMO *cmop) {
  CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[kTolWritedown0Loss];
  return tolp ? cm_tolerance_val(cmop, tolp, 0) : cmop->cmo_v_tolerance_defvals[kTolWritedown0Loss];
}

}  // namespace

void test_whole_loan_if_xxxx(CMO *cmop, const char *errmsg, int test_when, int add_writedown_msgs) {
  if ((test_when & 2) && no_loss_excused(cmop, test_when))
    return;
  if ((test_when & 1) && balance_excused(cmop))
    return;
  // The caller's message may sit in the error record's buffer, which the
  // raise below fills again.
  std::string msg = errmsg ? errmsg : "";
  if (add_writedown_msgs) {
    char group_text[120] = "";
    for (int g = 0; g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp; g++) {
      const CMO__GROUP *gp = cmop->cmo_vgroupp[g];
      if (!gp || !gp->group_is_ground_group || gp->group_is_pure_io)
        continue;
      const double wd = (cm_coll_prev_bal(cmop, g) - cm_coll_bal_lagmon(cmop, g, 0)) - cm_coll_princ(cmop, g, 0);
      if (wd > 0.01)
        snprintf(group_text, sizeof group_text, "Group %d collat writedown this per = $ %.2f, check CURPMT?", g, wd);
    }
    char tail[160];
    snprintf(tail, sizeof tail, "\n  Currently, ! TOLERANCE WRITEDOWN_0LOSS $ %.2f", writedown_0loss_tolerance(cmop));
    msg = msg + " " + group_text + tail;
  }
  CFASSUM *cfa = assumptions(cmop);
  if (cfa && !cfa->cfa_speed_fcn && cfa->cfa_vspeeds) {
    const int i = std::max(0, std::min(cfa->cfa_n_speeds, cmop->cmo_curper));
    char speed[120];
    snprintf(speed, sizeof speed, "  Prepay speed = %.5f %s.", cfa->cfa_vspeeds[i],
             cm_prepay_unit_name(cmop, cfa->cfa_speed_type));
    msg += speed;
  }
  if (cm_checking(cmop, 10))
    cm_errdie_checking(cmop, 10, msg.c_str());
}

void cm_signal_crossover(CMO *cmop) {
  if (cmop->cmo_crossover_date || cmop->cmo_deal_curbal < 1)
    return;
  cmop->cmo_crossover_date = cmop->cmo_cur_paydate;
  if (cmop->cmo_crossover_nocheck)
    return;
  // A jump trace: shown in any period while the debugger jumps.
  const DBG_INFO *dbg = cmop->cmo_dbginfop;
  if (cm_dbg_tracing(cmop) || (dbg && dbg->dbg_on && !dbg->dbg_clock_only && dbg->dbg_jump_only))
    cm_dbg_trace(cmop, "!!!! Crossover date %ld\n", cmop->cmo_crossover_date);
  if (cm_checking(cmop, 10))
    test_whole_loan_if_xxxx(cmop, "Crossover Date occurs with no losses. Check original deal/collat sizes.", 3, 1);
}
