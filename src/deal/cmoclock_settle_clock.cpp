// The deal's settlement clock: the first pay event a buyer settling on a
// given date receives, its period and the date from which index history is
// needed.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "deal/cmoclock.h"
#include "parser/cmocdu.h"
#include "parser/cmolex.h"
#include "sys/datecalc.h"

namespace {

bool positive_bday_rule(const BUSINESSDAY *bdp) { return bdp && bdp->bd_method > 0; }

// A settle date before the business-day adjusted previous event still
// receives that event: the event moves back and is no longer soft.
long soft_previous_event(CMO *cmop, long settle, long next, bool *soft) {
  const DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
  const bool chained = dci.dci_next || dci.dci_payrule_explicit_dates_strv;
  if (!chained && !positive_bday_rule(dci.dci_deal_paydd_businessdayp))
    return next;
  long prev = addmo_yyyymmdd(next, -1);
  if (chained)
    prev = cm_adj_deal_payevent_date(cmop, prev);
  if (prev < cmop->cmo_deal_first_paydate)
    return next;
  long adj = prev;
  if (positive_bday_rule(dci.dci_deal_paydd_businessdayp)) {
    // Amended business-day centres come with deal amendments.
    if (cmop->cmo_deal_has_amended_impacting_cdu_search && cmop->cmo_cmoda_list)
      cm_not_yet(cmop, "deal amendments");
    adj = cmo_adjust_bday(cmop, prev, dci.dci_deal_paydd_businessdayp, nullptr, nullptr, nullptr, 0);
  }
  if (settle < adj) {
    *soft = false;
    return prev;
  }
  return next;
}

bool chained_clock(const CMO *cmop) {
  const DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
  return dci.dci_next || (dci.dci_payrule_explicit_dates_strv && dci.dci_payrule_explicit_dates_strv->strv_n > 0);
}

long with_day(long yyyymmdd, int dd) { return yyyymmdd / 100 * 100 + dd; }

bool has_stage_info(const PAYBLOCK *blkp) {
  return blkp->pb_cdi_stages.pbs_next || blkp->pb_v_scen_stages || blkp->pb_hist_stagep;
}

// The first period from entitled_per on in which the block pays.
int first_pay_period(CMO *cmop, PAYBLOCK *blkp, int entitled_per) {
  const PAYBLOCK_STAGE &parsed = blkp->pb_cdi_stages;
  for (int p = entitled_per;; p++) {
    if (p > entitled_per + 1200)
      return entitled_per;
    bool pays;
    if (blkp->pb_has_var_freq) {
      pays = cm_is_block_nominal_pay_per(cmop, blkp, p) != 0;
    } else {
      const int paymos = blkp->pb_cur_stagep ? blkp->pb_cur_stagep->pbs_paymos : parsed.pbs_paymos;
      pays = p >= parsed.pbs_firstpay_period && (paymos <= 1 || (p - parsed.pbs_firstpay_period) % paymos == 0);
    }
    if (pays || (blkp->pb_pay_when_toptkn && cm_force_curper_eval_expr(cmop, p, blkp->pb_pay_when_toptkn) > 1e-5))
      return p;
    const long paid_down = cmop->cmo_deal_paid_down_date;
    if (paid_down && (paid_down == 99999999 || cm_curper_to_deal_paydate(cmop, p) >= paid_down))
      return p;
    if (p == cmop->cmo_current_deal_terminate_curper ||
        (p == cmop->cmo_deal_terminal_curper && (cmop->cmo_treat_deal_terminal_curper_as & 1)))
      return p;
  }
}

}  // namespace

void cm_setup_settle_clock_info(CMO *cmop, long bond_settle_date, int settle_clock_option) {
  const long initial = cm_next_deal_paydate(cmop, bond_settle_date);
  long next = initial;
  bool soft = !(settle_clock_option & 2) && !cmop->cmo_settle_with_cdu_date;
  if (soft)
    next = soft_previous_event(cmop, bond_settle_date, next, &soft);
  cmop->cmo_next_payevent = next;
  const char *prefix =
      cmop->cmo_running_horizon_return ? "OCMO_HORIZON_RETURN: incorrect horizon date" : "Invalid settlement date";
  if (bond_settle_date > 21700101)
    cm_fatalf(cmop, "%s (%ld) after year 2170", prefix, bond_settle_date);
  if (modiff_yyyymmdd(next, cmop->cmo_deal_settle_date) > 1200)
    cm_fatalf(cmop, "%s (%ld)  %d year since deal issue (%ld)", prefix, bond_settle_date,
          modiff_yyyymmdd(bond_settle_date, cmop->cmo_deal_settle_date) / 12, cmop->cmo_deal_settle_date);
  if (!(settle_clock_option & 1)) {
    // A block entitled earlier than the deal moves the deal's event back;
    // every block is then set up again.
    for (bool again = true; again;) {
      again = false;
      cmop->cmo_max_blk_entitled_per = 0;
      for (PAYBLOCK *b = cmop->cmo_blocks; b && !again; b = b->pb_next) {
        const long got = cm_setup_block_settle_clock_info(cmop, b, bond_settle_date, soft);
        if (got < cmop->cmo_next_payevent) {
          cmop->cmo_next_payevent = got;
          soft = false;
          again = true;
          break;
        }
        if (has_stage_info(b)) {
          cm_block_settle_may_change_by_cdu_stage_info(cmop, b, bond_settle_date, initial);
          const long back = addmo_yyyymmdd(cmop->cmo_next_payevent, -1);
          if ((b->pb_settle_may_change_by_cdu_stage_info & 1) && soft && back >= cmop->cmo_deal_first_paydate) {
            cmop->cmo_next_payevent = back;
            soft = false;
            again = true;
            break;
          }
        }
        if (b->pb_entitled_per > cmop->cmo_max_blk_entitled_per)
          cmop->cmo_max_blk_entitled_per = b->pb_entitled_per;
      }
    }
  }
  next = cmop->cmo_next_payevent;
  cmop->cmo_idx_need_date = addmo_yyyymmdd(next, -cmop->cmo_deal_clock_info.dci_idx_deal_offset);
  cmop->cmo_entitled_per = cm_deal_paydate_to_curper(cmop, next);
  cmop->cmo_settleper = cmop->cmo_entitled_per - 1;
  if (!(settle_clock_option & 1))
    for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
      cm_setup_tr_settle_clock_info(cmop, t, bond_settle_date);
}

/* ---- blocks and tranches ---- */

long cm_setup_block_settle_clock_info(CMO *cmop, PAYBLOCK *blkp, long bond_settle_date, int soft_cmo_next_payevent) {
  const bool terminal_on = (cmop->cmo_treat_deal_terminal_curper_as & 1) && cmop->cmo_deal_terminal_curper > 0;
  const long terminal_event = terminal_on ? cm_curper_to_deal_paydate(cmop, cmop->cmo_deal_terminal_curper) : 0;
  cmop->cmo_treat_deal_terminal_curper_as &= (unsigned char)~4;
  long settle = std::max(bond_settle_date, blkp->pb_settle_date);
  const bool top = !cmop->cmo_where_is_mommy;
  const long start =
      soft_cmo_next_payevent && top && blkp->pb_real ? addmo_yyyymmdd(cmop->cmo_next_payevent, -1) : cmop->cmo_next_payevent;
  const bool chained = chained_clock(cmop);
  const PAYBLOCK_STAGE &parsed = blkp->pb_cdi_stages;
  const long deal_term = cmop->cmo_deal_terminate_info.cmo_deal_terminate_date;
  const long cur_term = cmop->cmo_current_deal_terminate_date;
  const bool duebill = cmop->cmo_use_duebill == 1 ||
                       (cmop->cmo_assoc_ocmop && cmop->cmo_assoc_ocmop->ocmo_force_use_duebill == 1);
  long e = start, p = 0, a = 0;
  for (int step = 0;; step++, e = addmo_yyyymmdd(e, 1)) {
    if (step > 1200 + modiff_yyyymmdd(start, cmop->cmo_deal_settle_date))
      cm_fatalf(cmop, "Settlement clock of block %d finds no entitled pay event within 1200 months of %ld",
                blkp->pb_blockno, cmop->cmo_deal_settle_date);
    if (chained)
      e = cm_adj_deal_payevent_date(cmop, e);
    if (e < cmop->cmo_deal_first_paydate)
      continue;
    p = with_day(e, parsed.pbs_paydd);
    if (p < parsed.pbs_firstpay && (deal_term <= 0 || deal_term > p)) {
      bool staged = false;
      for (const PAYBLOCK_STAGE *st = parsed.pbs_next; st && !staged; st = st->pbs_next)
        staged = st->pbs_firstpay > 0 && st->pbs_firstpay <= p;
      if (!staged) {
        if (!terminal_event || modiff_yyyymmdd(terminal_event, p) > 0)
          continue;
        cmop->cmo_treat_deal_terminal_curper_as |= 4;
      }
    }
    cmo_set_current_stagep(cmop, blkp, p, 1);
    const int e_per = cm_deal_paydate_to_curper(cmop, e);
    if (blkp->pb_pay_at_payrule_dates)
      p = with_day(p, cm_get_block_paydd(cmop, blkp, e_per));
    else if (blkp->pb_cur_stagep)
      p = with_day(p, blkp->pb_cur_stagep->pbs_paydd);
    a = p;
    if (positive_bday_rule(blkp->pb_cur_businessdayp) || (blkp->pb_cur_businessdayp && deal_term))
      a = cmo_adjust_bday(cmop, p, blkp->pb_cur_businessdayp, nullptr, nullptr, nullptr, 0);
    if (cur_term && cur_term < a)
      a = cmo_adjust_terminate_date(cmop, a, p);
    if (cmop->cmo_startper > 0 && blkp->pb_trp && blkp->pb_trp->t_has_reported_hist_payment_date)
      cm_not_yet(cmop, "reported historical payment dates");
    long r = a;
    if (blkp->pb_entitle_delay != 0 || blkp->pb_has_delay_businessday) {
      const long raw = add_yyyymmdd_valid(p, -blkp->pb_entitle_delay);
      long d = raw;
      if (positive_bday_rule(blkp->pb_cur_delay_businessdayp))
        d = cmo_adjust_bday(cmop, d, blkp->pb_cur_delay_businessdayp, nullptr, nullptr, nullptr, 0);
      if (cur_term && cur_term < d)
        d = cmo_adjust_terminate_date(cmop, d, raw);
      if (d <= a) {
        r = d;
      } else if (cm_checking(cmop, 10)) {
        TRANCHE *real = trp_from_blockno(cmop, blkp->pb_blockno, 0, nullptr);
        if (real && (real->t_pseudo_type == 0 || real->t_pseudo_type == 9))
          cm_checkf(cmop, 10,
                    "For deal %.200s tranche/block %s real tranche businessday adjusted accrual end date %ld later "
                    "than %s paydate %ld ",
                    cmop->cmo_dealname, dbgname_from_blockno(cmop, blkp->pb_blockno), d,
                    blkp->pb_cur_businessdayp ? "businessday adjusted" : "", a);
      }
    }
    const int start_uv = cmop->cmo_init_start_uservect_per;
    if (settle < r || !top)
      break;
    if (duebill && settle < a) {
      if (start_uv <= 0 || e_per >= start_uv + 1)
        break;
      continue;
    }
    if (blkp->pb_settle_date == settle && a >= settle)
      break;
  }
  if (e < 0 || modiff_yyyymmdd(e, cmop->cmo_deal_settle_date) > 1200)
    cm_fatalf(cmop, "Settlement clock of block %d: entitled pay event %ld out of range", blkp->pb_blockno, e);
  if (blkp->pb_creation_date > 0 && modiff_yyyymmdd(e, parsed.pbs_firstpay) == 0) {
    if (blkp->pb_creation_asof_date > 0 && blkp->pb_creation_asof_date == blkp->pb_creation_date)
      blkp->pb_creation_date = addmo_yyyymmdd(
          cm_deal_paydate_to_cdu_date(cmop, cm_next_deal_paydate(cmop, blkp->pb_creation_asof_date)), -1);
    const long k = cm_cdu_date_to_deal_paydate(cmop, blkp->pb_creation_date);
    const long kp = with_day(k, parsed.pbs_paydd);
    if (kp > settle && k >= start && k >= cmop->cmo_deal_first_paydate && k < e) {
      e = k;
      p = kp;
    }
  }
  const long n = std::min(e, cmop->cmo_next_payevent);
  blkp->pb_entitled_per = cm_deal_paydate_to_curper(cmop, e);
  blkp->pb_delaydays = diff_yyyymmdd(a, settle);
  blkp->pb_entitled_to_nxtpmt = e == n ? 1 : 0;
  blkp->pb_accrudate = cm_blk_paydate_to_accr_start_date(cmop, blkp, p, 1, 1, 0);
  blkp->pb_nxtpay = p;
  const int first = first_pay_period(cmop, blkp, blkp->pb_entitled_per);
  if (first != blkp->pb_entitled_per)
    blkp->pb_nxtpay = addmo_yyyymmdd(p, first - blkp->pb_entitled_per);
  if (has_stage_info(blkp)) {
    cmo_set_current_stagep(cmop, blkp, cmop->cmo_real_bond_settle_date, 1);
    const PAYBLOCK_STAGE *st = blkp->pb_cur_stagep;
    blkp->pb_first_ref_indexno = st ? st->pbs_coupon_first_ref_indexno : 0;
    if (blkp->pb_first_ref_indexsubname)
      cm_drop(cmop, blkp->pb_first_ref_indexsubname);
    blkp->pb_first_ref_indexsubname = st && st->pbs_coupon_first_ref_indexsubname
                                          ? orvelsys_cpymalloc(st->pbs_coupon_first_ref_indexsubname,
                                                               &cmop->cmo_orvelsys, nullptr)
                                          : nullptr;
    cmo_set_current_stagep(cmop, blkp, blkp->pb_nxtpay, 1);
  }
  const DAYCOUNT *dc = blkp->pb_cur_intratep ? blkp->pb_cur_intratep->ir_daycountp : nullptr;
  int method = 0;
  if (dc) {
    if (dc->dc_method == 7) {
      method = first < 0 || !dc->dc_vmethods ? 0 : dc->dc_vmethods[std::min(first, dc->dc_n_methods)];
    } else {
      method = dc->dc_method;
    }
  }
  blkp->pb_init_daycount_method = (char)method;
  if (blkp->pb_accrudate >= settle) {
    blkp->pb_ndays_accrue_int_1st = 0;
  } else {
    DAYCOUNT one{};
    one.dc_method = (signed char)method;
    const int days = cm_daycount(method ? &one : nullptr, nullptr, 0, settle, blkp->pb_accrudate);
    blkp->pb_ndays_accrue_int_1st = days < 0 ? 0 : days;
  }
  if (blkp->pb_cred_maturbal_curper) {
    TRANCHE *t = blkp->pb_trp;
    if (!t || !t->t_stated_maturity) {
      const char *name = t ? (t->t_name[0] == '@' ? cm_longname(t->t_name) : t->t_name)
                           : cm_entity_name(cmop, 2, blkp->pb_blockno);
      cm_fatalf(cmop, "Tranche stated maturity date missing while covered with MATURITY_BAL credit - %s",
                name ? name : "");
    }
    blkp->pb_cred_maturbal_curper = cm_deal_paydate_to_curper(cmop, t->t_stated_maturity);
  }
  return n;
}

void cm_setup_tr_settle_clock_info(CMO *cmop, TRANCHE *trp, long) {
  trp->t_next_payevent_is_hist = cmop->cmo_next_payevent_is_hist;
  if (!trp->t_binfop) {
    const int per = cm_deal_paydate_to_curper(cmop, cmop->cmo_next_payevent);
    trp->t_entitled_per = (unsigned short)per;
    trp->t_entitled_to_nxtpmt = per <= cmop->cmo_entitled_per ? 1 : 0;
    trp->t_delaydays = (unsigned short)diff_yyyymmdd(cmop->cmo_next_payevent, cmop->cmo_real_bond_settle_date);
    return;
  }
  const PAYBLOCK *first = cm_blockpct_blkp(cmop, trp->t_binfop);
  trp->t_entitled_per = (unsigned short)first->pb_entitled_per;
  trp->t_ndays_accrue_int_1st = first->pb_ndays_accrue_int_1st;
  trp->t_delaydays = (unsigned short)first->pb_delaydays;
  trp->t_entitled_to_nxtpmt = first->pb_entitled_to_nxtpmt;
  trp->t_is_floater = 0;
  for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next)
    if (cm_blockpct_blkp(cmop, bp)->pb_is_floater)
      trp->t_is_floater = 1;
}

void cm_block_settle_may_change_by_cdu_stage_info(CMO *cmop, PAYBLOCK *blkp, long settle_date, long next_paydate) {
  if (!has_stage_info(blkp))
    return;
  const long prev = addmo_yyyymmdd(next_paydate, -1);
  bool untriggered = false;
  for (PAYBLOCK_STAGE *st = blkp->pb_cdi_stages.pbs_next; st; st = st->pbs_next) {
    if (!st->pbs_when_toptkn || st->pbs_cdi_condition_triggered)
      continue;
    untriggered = true;
    if (positive_bday_rule(st->pbs_businessdayp) && settle_date >= prev &&
        settle_date < cmo_adjust_bday(cmop, prev, st->pbs_businessdayp, nullptr, nullptr, nullptr, 0)) {
      blkp->pb_settle_may_change_by_cdu_stage_info |= 1;
      break;
    }
  }
  if (blkp->pb_has_var_freq && untriggered)
    blkp->pb_settle_may_change_by_cdu_stage_info |= 2;
}

void cm_maybe_recalc_entitleper(CMO *cmop) {
  const int terminal = cmop->cmo_deal_terminal_curper;
  if ((cmop->cmo_treat_deal_terminal_curper_as & 1) && terminal > 0 &&
      terminal != cmop->cmo_deal_terminal_curper_applied_to_recalc_entitleper &&
      terminal <= cmop->cmo_max_blk_entitled_per) {
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      cm_setup_block_settle_clock_info(cmop, b, cmop->cmo_real_bond_settle_date, 0);
    for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
      cm_setup_tr_settle_clock_info(cmop, t, cmop->cmo_real_bond_settle_date);
    cmop->cmo_deal_terminal_curper_applied_to_recalc_entitleper = terminal;
  }
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    if (t->t_has_reported_hist_payment_date && t->t_entitled_per < cmop->cmo_startper)
      cm_not_yet(cmop, "reported historical payment dates");
}

void cm_refresh_block_settle_clock_info_for_dynamic_bdc(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    const BUSINESSDAY *bdp = b->pb_cur_delay_businessdayp ? b->pb_cur_delay_businessdayp : b->pb_cur_businessdayp;
    if (bdp && bdp->bd_centerp && bdp->bd_centerp->bdcenter_v_comp_whenexpr)
      cm_setup_block_settle_clock_info(cmop, b, cmop->cmo_real_bond_settle_date, 0);
  }
}

// The last date of a daily index file (0 for an empty one).
static long daily_last_date(CMO *cmop, CMINDEX *) {
  // Daily index files are read with the overnight-rate averaging.
  cm_not_yet(cmop, "daily index files");
}

long cm_smallest_daily_known_date(const long *known_dates, int n) {
  // An empty daily file has no date to give: it is passed over wherever it
  // stands, so that the dated files alone decide.
  long smallest = 0;
  for (int i = 0; i < n; i++)
    if (known_dates[i] > 0 && (smallest == 0 || known_dates[i] < smallest))
      smallest = known_dates[i];
  return smallest;
}

void cm_init_deal_settle_info(CMO *cmop) {
  const long settle = cmop->cmo_real_bond_settle_date;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (b->pb_entitled_per == 0) {
      cm_setup_block_abs_clock_info(cmop, b);
      cm_setup_block_settle_clock_info(cmop, b, settle, 0);
    }
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    if (t->t_entitled_per == 0)
      cm_setup_tr_settle_clock_info(cmop, t, settle);
  cmop->cmo_first_speed_forecast_date = cm_curper_to_deal_paydate(cmop, cmop->cmo_startper);
  cmop->cmo_first_index_forecast_date = cm_curper_to_deal_paydate(cmop, cmop->cmo_startindexper);
  const bool fresh = cmop->cmo_setup_idx_info_deal_new_flag != 0;
  for (int i = 0; fresh && cmop->cmo_vindex_info && i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmi = cmop->cmo_vindex_info[i];
    if (cmi && cmi->cmi_referenced && !cmi->cmi_known_date && !cmi->cmi_source_derived_from && !cmi->cmi_derivedp)
      cmi->cmi_known_date = addmo_yyyymmdd(cmop->cmo_first_index_forecast_date, -2);
  }
  if (cmop->cmo_deal_has_define_index_derived) {
    std::vector<long> daily;
    for (int i = 26; cmop->cmo_vindex_info && i <= cmop->cmo_max_n_index_info; i++) {
      CMINDEX *cmi = cmop->cmo_vindex_info[i];
      if (!cmi)
        continue;
      if (cmi->cmi_daily_idxp) {
        cmi->cmi_known_date = daily_last_date(cmop, cmi);
        daily.push_back(cmi->cmi_known_date);
      } else if (cmi->cmi_source_derived_from && fresh) {
        cmi->cmi_known_date = add_yyyymmdd_valid(cmop->cmo_deal_settle_date, -1);
      }
    }
    const long smallest = cm_smallest_daily_known_date(daily.data(), (int)daily.size());
    if (smallest > 0 && !fresh) {
      long l = cm_next_deal_paydate(cmop, smallest);
      while (l > smallest)
        l = addmo_yyyymmdd(l, -1);
      cmop->cmo_first_index_forecast_date = std::min(cmop->cmo_first_index_forecast_date, addmo_yyyymmdd(l, 2));
      const int per = cm_deal_paydate_to_curper(cmop, l);
      if (per < cmop->cmo_latest_idx_curper) {
        cmop->cmo_idx_has_extra_mo_info += cmop->cmo_latest_idx_curper - per;
        cmop->cmo_latest_idx_curper = per;
      }
    }
  }
  cm_old_cmoshare_info(cmop);
}

void cm_reset_settle_info(CMO *cmop) {
  if (cmop->cmo_deal_has_block_stages)
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      b->pb_settle_may_change_by_cdu_stage_info = 0;
  cm_setup_settle_clock_info(cmop, cmop->cmo_real_bond_settle_date, cmop->cmo_where_is_mommy ? 2 : 0);
  cmop->cmo_base_cdu_date = cm_base_cdu_date_calc(cmop, cmop->cmo_real_bond_settle_date,
                                                  cm_curper_to_deal_paydate(cmop, cmop->cmo_entitled_per));
  cm_setup_coll_clock_info(cmop);
}
