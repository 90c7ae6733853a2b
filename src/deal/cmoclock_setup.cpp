// Set-up of the deal clock after the deal file is read: old-style offsets,
// defaults, the period anchor, named clock entries and explicit pay-rule
// dates, every block's first pay and reset periods, blocks paying off the
// deal's pay-rule months, and the collateral clock of the latest update.
#include <algorithm>
#include <cstdio>

#include "deal/cmoclock.h"
#include "parser/cmolex.h"
#include "sys/datecalc.h"

namespace {

constexpr int kCategoryAgency = 0, kCategoryPrivate = 1, kCategoryWl = 2, kCategoryMbspool = 3,
              kCategoryDebenture = 6, kCategoryCoveredBond = 7, kCategoryAgencyCredit = 8,
              kCategoryAgencyCreditInsurance = 9, kCategoryAgencyReperforming = 10;
constexpr int kAssetWholeLoan = 0, kAssetHomeEquity = 3;
constexpr int kMaxExplicitGap = 16;
constexpr int kLastCheckedPer = 9999;

long with_day(long yyyymmdd, int dd) {
  return yyyymmdd / 100 * 100 + dd;
}

int day_of(long yyyymmdd) {
  return (int)(yyyymmdd % 100);
}

int checking_level(CMO *cmop) {
  const CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  return errp ? errp->cmoerr_error_checking_level : 0;
}

template <class... A>
void raise(CMO *cmop, int errlevel, const char *fmt, A... args) {
  char msg[600];
  snprintf(msg, sizeof msg, fmt, args...);
  cm_errdie(cmop, errlevel, nullptr, msg, "", "");
}

const char *deal_name(const CMO *cmop) {
  return cmop->cmo_dealname ? cmop->cmo_dealname : "";
}

bool has_explicit_dates(const DEAL_CLOCK_INFO *dcip) {
  return dcip->dci_payrule_explicit_dates_strv && dcip->dci_payrule_explicit_dates_strv->strv_n > 0;
}

void take_in_payrulemos(CMO *cmop, int months) {
  if (months <= 0)
    return;
  if (cmop->cmo_min_payrulemos <= 0 || months < cmop->cmo_min_payrulemos)
    cmop->cmo_min_payrulemos = months;
  if (months > cmop->cmo_max_payrulemos)
    cmop->cmo_max_payrulemos = months;
}

int default_collat_determ_dd(CMO *cmop) {
  const int paydd = day_of(cmop->cmo_deal_first_paydate);
  switch (cmop->cmo_deal_category) {
    case kCategoryAgency:
    case kCategoryPrivate:
    case kCategoryMbspool:
    case kCategoryDebenture:
    case kCategoryCoveredBond:
    case kCategoryAgencyCredit:
    case kCategoryAgencyCreditInsurance:
    case kCategoryAgencyReperforming:
      return 1;
    case kCategoryWl: {
      const int asset = cmop->cmo_vasset_types ? cmop->cmo_vasset_types[0] : -1;
      return asset == kAssetWholeLoan || asset == kAssetHomeEquity ? 1 : paydd;
    }
    default:
      return paydd;
  }
}

}  // namespace

/* ---- the deal clock ---- */

void cm_convert_old_cdi_clock(CMO *cmop) {
  if (cmop->cmo_cdi_format_version != 0)
    return;
  cmop->cmo_cdi_format_version = 1;
  DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
  dci.dci_cdu_coll_offset = 0;
  dci.dci_cdu_deal_offset = 0;
  dci.dci_idx_deal_offset = 1;
  if (cmop->cmo_settltype == 1) {
    dci.dci_cdu_deal_offset = 1;
  } else if (cmop->cmo_deal_category == kCategoryPrivate && cmop->cmo_deal_paydd <= 14) {
    dci.dci_cdu_deal_offset = 1;
    dci.dci_idx_deal_offset = 2;
  }
  dci.dci_bond_first_paydate = 0;
  cmop->cmo_deal_first_paydate = 0;
  cmop->cmo_issue_cdu_date = 0;
  if (cmop->cmo_is_swap_deal) {
    const long first = addmo_yyyymmdd(with_day(cmop->cmo_deal_settle_date, cmop->cmo_deal_paydd), 1);
    dci.dci_bond_first_paydate = first;
    cmop->cmo_deal_first_paydate = first;
  }
}

void cm_default_clock_info(CMO *cmop) {
  DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
  if (cmop->cmo_cdi_format_version == 0)
    cm_convert_old_cdi_clock(cmop);
  if (dci.dci_payrulemos == 0) {
    dci.dci_payrulemos = 1;
    cmop->cmo_min_payrulemos = 1;
  }
  take_in_payrulemos(cmop, dci.dci_payrulemos);
  if ((dci.dci_bond_first_paydate <= 0 || cmop->cmo_is_exploded_pool) && cmop->cmo_blocks)
    dci.dci_bond_first_paydate = cmop->cmo_blocks->pb_cdi_stages.pbs_firstpay;
  if (cmop->cmo_issue_cdu_date <= 0 || cmop->cmo_is_exploded_pool) {
    cmop->cmo_deal_first_paydate = addmo_yyyymmdd(dci.dci_bond_first_paydate, -(dci.dci_payrulemos - 1));
    cmop->cmo_issue_cdu_date = with_day(addmo_yyyymmdd(cmop->cmo_deal_first_paydate, -(dci.dci_cdu_deal_offset + 1)), 1);
  }
  cmop->cmo_deal_first_paydate =
      with_day(addmo_yyyymmdd(cmop->cmo_issue_cdu_date, dci.dci_cdu_deal_offset + 1), day_of(dci.dci_bond_first_paydate));
  cmop->cmo_idx_need_date = addmo_yyyymmdd(cmop->cmo_deal_first_paydate, -dci.dci_idx_deal_offset);
  if (cmop->cmo_deal_agency_type == 1 && cmop->cmo_use_child_first_paydate <= 0) {
    cmop->cmo_use_child_first_paydate = with_day(cmop->cmo_deal_first_paydate, 25);
    if (cmop->cmo_deal_clock_has_child_first_paydate == 0)
      cmop->cmo_deal_clock_has_child_first_paydate = 3;
  }
  if (cmop->cmo_xinfo.xi_collat_determ_dd > 0)
    return;
  const int determ_dd = default_collat_determ_dd(cmop);
  cmop->cmo_xinfo.xi_collat_determ_dd = determ_dd;
  for (DEAL_CLOCK_INFO *d = &dci; d; d = d->dci_next)
    if (d->dci_collat_determ_dd == 0)
      d->dci_collat_determ_dd = determ_dd;
}

static void validate_explicit_dates(CMO *cmop, DEAL_CLOCK_INFO *dcip, bool primary) {
  const STRVECT *dates = dcip->dci_payrule_explicit_dates_strv;
  int prev_per = dcip->dci_from_curper;
  bool first = true;
  for (int i = 0; i < dates->strv_n; i++) {
    DCIPEXPD *e = (DCIPEXPD *)dates->strv_str[i];
    if (!e)
      continue;
    if (first && primary && e->dcipexpd_date != dcip->dci_bond_first_paydate)
      raise(cmop, 0, "first date in DEAL_PAYRULE_EXPLICIT_DATES (%ld) must match DEAL_FIRSTPAY_DATE (%ld)",
            e->dcipexpd_date, dcip->dci_bond_first_paydate);
    if (first && dcip->dci_starting_dealpay_date > 0 && e->dcipexpd_date != dcip->dci_starting_dealpay_date)
      raise(cmop, 0, "\"STARTING\" date (%ld) must match first date in DEAL_PAYRULE_EXPLICIT_DATES (%ld)",
            dcip->dci_starting_dealpay_date, e->dcipexpd_date);
    first = false;
    e->dcipexpd_curper = cm_deal_paydate_to_curper(cmop, e->dcipexpd_date);
    const int gap = e->dcipexpd_curper - prev_per;
    if (gap < 1)
      raise(cmop, 0, "DEAL_PAYRULE_EXPLICIT_DATES %ld not later than prev paydate", e->dcipexpd_date);
    if (gap > kMaxExplicitGap)
      raise(cmop, 0, "DEAL_PAYRULE_EXPLICIT_DATES %ld can't be %d months later than prev paydate", e->dcipexpd_date,
            kMaxExplicitGap);
    take_in_payrulemos(cmop, gap);
    dcip->dci_pay_dd = day_of(e->dcipexpd_date);
    prev_per = e->dcipexpd_curper;
  }
}

void cm_validate_deal_clock_info(CMO *cmop) {
  DEAL_CLOCK_INFO *prev = nullptr;
  for (DEAL_CLOCK_INFO *d = &cmop->cmo_deal_clock_info; d; prev = d, d = d->dci_next) {
    const bool primary = prev == nullptr;
    if (primary) {
      d->dci_from_curper = 0;
      d->dci_bond_firstpay_period = cmop->cmo_bond_firstpay_period;
      d->dci_pay_dd = day_of(d->dci_bond_first_paydate);
    } else {
      const char *name = d->dci_name ? d->dci_name : "";
      const bool after_primary = prev == &cmop->cmo_deal_clock_info;
      if (d->dci_from_dealpay_date <= 0)
        raise(cmop, 0, "DEAL_CLOCK \"%s\" missing/bad FROM_DEALPAY_DATE", name);
      d->dci_from_curper = cm_deal_paydate_to_curper(cmop, d->dci_from_dealpay_date);
      d->dci_bond_firstpay_period = d->dci_from_curper;
      if (prev->dci_from_curper >= d->dci_from_curper)
        raise(cmop, 0,
              "DEAL_CLOCK \"%s\" FROM_DEALPAY_DATE %ld must be later than previous DEAL_CLOCK FROM_DEALPAY_DATE %ld ",
              name, d->dci_from_dealpay_date, prev->dci_from_dealpay_date);
      if (!cm_is_payrule_per(cmop, d->dci_from_curper, nullptr)) {
        if (after_primary)
          raise(cmop, 0, "DEAL_CLOCK \"%s\" FROM_DEALPAY_DATE %ld must be a payrule date from previous (primary) DEAL_CLOCK ",
                name, d->dci_from_dealpay_date);
        raise(cmop, 0,
              "DEAL_CLOCK \"%s\" FROM_DEALPAY_DATE %ld must be a payrule date from previous DEAL_CLOCK with DEAL_CLOCK "
              "FROM_DEALPAY_DATE %ld ",
              name, d->dci_from_dealpay_date, prev->dci_from_dealpay_date);
      }
      if (day_of(d->dci_from_dealpay_date) != prev->dci_pay_dd) {
        if (after_primary)
          raise(cmop, 0, "DEAL_CLOCK \"%s\" FROM_DEALPAY_DATE %ld must have DD matching from previous (primary) DEAL_CLOCK ",
                name, d->dci_from_dealpay_date);
        raise(cmop, 0,
              "DEAL_CLOCK \"%s\" FROM_DEALPAY_DATE %ld must have DD matching from previous DEAL_CLOCK with DEAL_CLOCK "
              "FROM_DEALPAY_DATE %ld ",
              name, d->dci_from_dealpay_date, prev->dci_from_dealpay_date);
      }
      d->dci_pay_dd = prev->dci_pay_dd;
      take_in_payrulemos(cmop, d->dci_payrulemos);
    }
    if (has_explicit_dates(d)) {
      validate_explicit_dates(cmop, d, primary);
    } else if (d->dci_starting_dealpay_date > 0) {
      const long expected = addmo_yyyymmdd(d->dci_from_dealpay_date, d->dci_payrulemos);
      if (d->dci_starting_dealpay_date != expected)
        raise(cmop, 0, "\"STARTING\" date (%ld) must match first real paydate after (%ld)", d->dci_starting_dealpay_date,
              d->dci_from_dealpay_date);
    }
    d->dci_starting_curper = d->dci_starting_dealpay_date > 0
                                 ? cm_deal_paydate_to_curper(cmop, d->dci_starting_dealpay_date)
                                 : d->dci_from_curper + 1;
  }
}

void cm_setup_deal_abs_clock_info(CMO *cmop) {
  DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
  cm_default_clock_info(cmop);
  cmop->cmo_curper_anchor_date = cmop->cmo_deal_first_paydate;
  cmop->cmo_bond_firstpay_period = cm_deal_paydate_to_curper(cmop, dci.dci_bond_first_paydate);
  if (cmop->cmo_bond_firstpay_period <= 0) {
    if (checking_level(cmop) > 0)
      cm_errdie(cmop, 1, nullptr, "bad DEAL_CLOCK: deal pays before collat pays", "", "");
    dci.dci_bond_first_paydate = cmop->cmo_deal_first_paydate;
    cmop->cmo_bond_firstpay_period = 1;
  }
  cmop->cmo_deal_paydd = (char)day_of(cmop->cmo_deal_first_paydate);
  if (day_of(cmop->cmo_issue_cdu_date) != 1)
    cmop->cmo_issue_cdu_date = with_day(cmop->cmo_issue_cdu_date, 1);
  const long first_coll_paydate =
      cm_cdu_date_to_coll_paydate(cmop, cm_deal_paydate_to_cdu_date(cmop, cmop->cmo_deal_first_paydate));
  cmop->cmo_collat_delay = diff_yyyymmdd(cmop->cmo_deal_first_paydate, first_coll_paydate);
  if (const long term = cmop->cmo_deal_terminate_info.cmo_deal_terminate_date) {
    cmop->cmo_deal_terminate_curper = cm_deal_terminate_date_to_curper(cmop, term);
    cmop->cmo_current_deal_terminate_curper = cmop->cmo_deal_terminate_curper;
  }
  cm_validate_deal_clock_info(cmop);
  if (const long paid_down = cmop->cmo_to_ocmo_deal_paid_down_date) {
    const long next = cm_next_deal_paydate(cmop, paid_down);
    const long prev = cm_next_deal_paydate(cmop, addmo_yyyymmdd(paid_down, -1));
    long prev_adj = prev;
    if (BUSINESSDAY *bdp = dci.dci_deal_paydd_businessdayp; bdp && bdp->bd_method > 0)
      prev_adj = cmo_adjust_bday(cmop, prev, bdp, nullptr, nullptr, nullptr, 0);
    cmop->cmo_deal_paid_down_cdu_date = cm_deal_paydate_to_cdu_date(cmop, prev_adj < paid_down ? next : prev);
  }
}

/* ---- block stages on deal periods ---- */

void cm_setup_block_stage_anchor_per(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, PAYBLOCK_STAGE *prev_stagep) {
  const int s = cm_deal_paydate_to_curper(cmop, stagep->pbs_stage_start_date);
  const int b = prev_stagep->pbs_stage_start_date ? cm_deal_paydate_to_curper(cmop, prev_stagep->pbs_stage_start_date) : 1;
  stagep->pbs_lastpay_prev_stage = prev_stagep->pbs_lastpay_prev_stage;
  const int anchor = prev_stagep->pbs_paymos_anchor_per;
  const int paymos = prev_stagep->pbs_paymos;
  for (int n = s; n >= b; n--) {
    if (n < anchor || (paymos > 1 && (n - anchor) % paymos != 0))
      continue;
    stagep->pbs_lastpay_prev_stage = n;
    break;
  }
  if (stagep->pbs_lastpay_prev_stage > 0) {
    stagep->pbs_paymos_anchor_per = stagep->pbs_lastpay_prev_stage;
    stagep->pbs_firstpay_period = prev_stagep->pbs_firstpay_period;
  } else if (stagep->pbs_firstpay) {
    stagep->pbs_firstpay_period = stagep->pbs_paymos_anchor_per = cm_deal_paydate_to_curper(cmop, stagep->pbs_firstpay);
  } else {
    stagep->pbs_firstpay_period = stagep->pbs_paymos_anchor_per = blkp->pb_cdi_stages.pbs_firstpay_period;
  }
  if (stagep->pbs_paymos_anchor_date > 0)
    stagep->pbs_paymos_anchor_per = cm_deal_paydate_to_curper(cmop, stagep->pbs_paymos_anchor_date);
}

static long bd_adjusted_in_stage(CMO *cmop, PAYBLOCK *blkp, long date) {
  cmo_set_current_stagep(cmop, blkp, date, 1);
  BUSINESSDAY *bdp = blkp->pb_cur_businessdayp;
  if (!bdp || bdp->bd_method <= 0)
    return date;
  return cmo_adjust_bday(cmop, date, bdp, nullptr, nullptr, nullptr, 0);
}

void cm_setup_block_cdi_stages_clock_info(CMO *cmop, PAYBLOCK *blkp) {
  PAYBLOCK_STAGE *first = &blkp->pb_cdi_stages;
  first->pbs_paymos_anchor_per = first->pbs_firstpay_period;
  PAYBLOCK_STAGE *prev = first;
  for (PAYBLOCK_STAGE *t = first->pbs_next; t; t = t->pbs_next) {
    if (t->pbs_firstpay && cm_deal_paydate_to_curper(cmop, t->pbs_firstpay) < 1)
      raise(cmop, 0, "Block %d stage first paydate %ld earlier than deal first pay date %ld", blkp->pb_blockno,
            t->pbs_firstpay, cmop->cmo_deal_first_paydate);
    if (t->pbs_when_toptkn) {
      t->pbs_firstpay_period = t->pbs_paymos_anchor_per = first->pbs_firstpay_period;
      continue;
    }
    cm_setup_block_stage_anchor_per(cmop, blkp, t, prev);
    prev = t;
    if (checking_level(cmop) >= 10) {
      const long d = with_day(t->pbs_stage_start_date, first->pbs_paydd);
      const long adjusted = bd_adjusted_in_stage(cmop, blkp, d);
      const long prev_adjusted = bd_adjusted_in_stage(cmop, blkp, addmo_yyyymmdd(d, -1));
      if (adjusted < prev_adjusted)
        raise(cmop, 10,
              "For deal %.200s tranche/block %s NEXTSTAGE %ld businessday adjusted date %ld is earlier than previous "
              "month businessday adjusted date %ld ",
              deal_name(cmop), dbgname_from_blkp(cmop, blkp), t->pbs_raw_stage_start_date, adjusted, prev_adjusted);
    }
  }
  cmo_set_current_stagep(cmop, blkp, first->pbs_firstpay, 1);
}

/* ---- a block's clock ---- */

// The first reset period of a reset anchor date R, counted from the first
// accrual end E and the first pay period P.
static int first_reset_period(long r, long e, int p, bool always_on_paydate) {
  const int later_day = !always_on_paydate && day_of(e) < day_of(r) ? 1 : 0;
  if (r > e)
    return p + modiff_yyyymmdd(r, e) + later_day;
  return p - modiff_yyyymmdd(e, r) + later_day;
}

static void make_plain_floater(PAYBLOCK *blkp, int paymos) {
  blkp->pb_is_floater = 1;
  blkp->pb_first_intreset_period += paymos;
  blkp->pb_intresetoffset += paymos;
  blkp->pb_anchor_intreset_period = blkp->pb_first_intreset_period;
}

static void setup_reset_anchors(CMO *cmop, PAYBLOCK *blkp) {
  PB_ADDL_INT_RESET_INFO *info = blkp->pb_addl_int_reset_info;
  const PAYBLOCK_STAGE &cdi = blkp->pb_cdi_stages;
  const int paymos = blkp->pb_cur_stagep ? blkp->pb_cur_stagep->pbs_paymos : cdi.pbs_paymos;
  const long e = add_yyyymmdd_standard(cdi.pbs_firstpay, -blkp->pb_intdelay, 1, 1, nullptr, nullptr, nullptr);
  const long a = info->pbaddlintrest_reset_anchor_date;
  const int p = cdi.pbs_firstpay_period;
  const bool always = info->pbaddlintrest_reset_always_on_paydate != 0;
  blkp->pb_first_intreset_period = blkp->pb_anchor_intreset_period = first_reset_period(a, e, p, always);
  const int n_addl = info->pbaddlintrest_v_addl_reset_anchor_dates ? info->pbaddlintrest_n_addl_reset_anchor_dates : 0;
  if (n_addl > 0) {
    if (blkp->pb_v_first_intreset_pers)
      orvelsys_free(blkp->pb_v_first_intreset_pers, 0, &cmop->cmo_orvelsys, nullptr);
    blkp->pb_v_first_intreset_pers = orvelsys_alloc_n<int>(n_addl + 1, &cmop->cmo_orvelsys);
    blkp->pb_n_first_intreset_pers = n_addl + 1;
    blkp->pb_v_first_intreset_pers[0] = blkp->pb_first_intreset_period;
    long prev = a;
    for (int i = 0; i < n_addl; i++) {
      const long r = info->pbaddlintrest_v_addl_reset_anchor_dates[i];
      if (r <= prev)
        raise(cmop, 0, "Deal %.200s block %s RESET ANCHOR_DATE list invalid (.. %ld, %ld ..)", deal_name(cmop),
              dbgname_from_blkp(cmop, blkp), prev, r);
      blkp->pb_v_first_intreset_pers[i + 1] = first_reset_period(r, e, p, always);
      prev = r;
    }
    blkp->pb_anchor_intreset_period = blkp->pb_v_first_intreset_pers[n_addl];
  }
  blkp->pb_intresetoffset = blkp->pb_anchor_intreset_period - p - blkp->pb_intresetmos;
  if (always) {
    if (day_of(cdi.pbs_firstpay) != day_of(a) && checking_level(cmop) > 11)
      raise(cmop, 12, "Deal %.200s block %s has RESET OFFSET PAYDATE %ld which does not match paydd (%d)",
            deal_name(cmop), dbgname_from_blkp(cmop, blkp), a, day_of(cdi.pbs_firstpay));
    make_plain_floater(blkp, paymos);
    return;
  }
  const bool on_pay_cycle = blkp->pb_first_intreset_period >= p &&
                            (paymos <= 1 || (blkp->pb_first_intreset_period - p) % paymos == 0);
  if (blkp->pb_intdelay == 0 && paymos > 0 && blkp->pb_intresetmos % paymos == 0 &&
      day_of(cdi.pbs_firstpay) == day_of(a) && on_pay_cycle) {
    if (cdi.pbs_businessdayp && cdi.pbs_businessdayp->bd_method > 0) {
      if (checking_level(cmop) > 11)
        raise(cmop, 12, "Deal %.200s block %s has RESET ANCHOR_DATE %ld and BUSINESS_DAY method for payment date",
              deal_name(cmop), dbgname_from_blkp(cmop, blkp), a);
    } else {
      make_plain_floater(blkp, paymos);
      info->pbaddlintrest_reset_always_on_paydate = 1;
    }
  }
}

static int first_pay_check_level(const PAYBLOCK *blkp) {
  if (blkp->pb_real)
    return 0;
  const TRANCHE *trp = blkp->pb_trp;
  if (!trp)
    return 999;
  const int pt = trp->t_pseudo_type;
  return pt == 4 || pt == 11 || pt == 14 || pt > 99 ? 999 : 12;
}

void cm_setup_block_abs_clock_info(CMO *cmop, PAYBLOCK *blkp) {
  PAYBLOCK_STAGE &cdi = blkp->pb_cdi_stages;
  blkp->pb_entitle_delay = blkp->pb_intdelay;
  cdi.pbs_paydd = (char)day_of(cdi.pbs_firstpay);
  cdi.pbs_firstpay_period = cm_deal_paydate_to_curper(cmop, cdi.pbs_firstpay);
  if (cdi.pbs_firstpay_period < 1)
    raise(cmop, 0, "Block %d first paydate %ld earlier than deal first pay date %ld", blkp->pb_blockno, cdi.pbs_firstpay,
          cmop->cmo_deal_first_paydate);
  cm_setup_block_cdi_stages_clock_info(cmop, blkp);
  if (blkp->pb_intresetmos == 0)
    blkp->pb_intresetmos = blkp->pb_cur_stagep ? blkp->pb_cur_stagep->pbs_paymos : cdi.pbs_paymos;
  blkp->pb_first_intreset_period = blkp->pb_anchor_intreset_period =
      cdi.pbs_firstpay_period + blkp->pb_intresetmos + blkp->pb_intresetoffset;
  if (blkp->pb_is_floater == 2 && blkp->pb_addl_int_reset_info)
    setup_reset_anchors(cmop, blkp);

  long adjusted = cdi.pbs_firstpay;
  BUSINESSDAY *bdp = blkp->pb_cur_businessdayp;
  const bool bd_adjusted = bdp && bdp->bd_method > 0;
  if (bd_adjusted)
    adjusted = cmo_adjust_bday(cmop, adjusted, bdp, nullptr, nullptr, nullptr, 0);
  const int level = first_pay_check_level(blkp);
  if (checking_level(cmop) >= level) {
    const long earliest = add_yyyymmdd_valid(blkp->pb_dated, blkp->pb_entitle_delay);
    if (adjusted < earliest)
      raise(cmop, level, "For deal %.200s tranche/block %s first paydate %ld %s earlier than dated date %ld plus delay %d",
            deal_name(cmop), dbgname_from_blkp(cmop, blkp), adjusted, bd_adjusted ? "(bd-adjusted)" : "",
            blkp->pb_dated, blkp->pb_entitle_delay);
  }
  cmop->cmo_max_paymos = std::max(cmop->cmo_max_paymos, (int)blkp->pb_max_paymos);
  if (blkp->pb_real && adjusted < cmop->cmo_deal_settle_date)
    raise(cmop, 0, "For deal %.200s tranche/block %s first paydate %ld %s earlier than deal settle date %ld ",
          deal_name(cmop), dbgname_from_blkp(cmop, blkp), adjusted, bd_adjusted ? "(bd-adjusted)" : "",
          cmop->cmo_deal_settle_date);
  if (cmop->cmo_max_payrulemos >= 2)
    cm_set_deal_has_offfreq_blocks(cmop, blkp);
}

/* ---- blocks off the deal's pay-rule months ---- */

template <class... A>
static void report_offfreq(CMO *cmop, PAYBLOCK *blkp, const char *fmt, A... args) {
  if (blkp->pb_real) {
    cmop->cmo_deal_has_offfreq_blocks |= 1;
    if (!cmop->cmo_non_paymonth_section_name)
      raise(cmop, 0, fmt, args...);
  } else if (!blkp->pb_is_collat) {
    cmop->cmo_deal_has_offfreq_blocks |= 2;
  }
}

static int months_of(const PAYBLOCK_STAGE *s) {
  return s->pbs_paymos > 0 ? s->pbs_paymos : 1;
}

void cm_set_deal_has_offfreq_blocks(CMO *cmop, PAYBLOCK *blkp) {
  if (cmop->cmo_max_payrulemos < 2)
    return;
  const char *name = dbgname_from_blkp(cmop, blkp);
  if (blkp->pb_real && blkp->pb_pay_when_toptkn)
    raise(cmop, 0, "Block %s has PAY_WHEN formula, but deal is not monthly clock", name);
  if (blkp->pb_pay_at_payrule_dates)
    return;
  const PAYBLOCK_STAGE &cdi = blkp->pb_cdi_stages;
  if (blkp->pb_real && cdi.pbs_firstpay_period != 0 && cdi.pbs_firstpay_period < cmop->cmo_bond_firstpay_period)
    cmop->cmo_deal_has_offfreq_blocks |= 4;
  const bool terminates = cmop->cmo_deal_terminate_info.cmo_deal_terminate_date != 0;

  if (cmop->cmo_min_payrulemos == cmop->cmo_max_payrulemos) {
    const int f = cmop->cmo_deal_clock_info.dci_payrulemos;
    const PAYBLOCK_STAGE *cur = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &cdi;
    if (cur->pbs_paymos < f) {
      report_offfreq(cmop, blkp, "Block %s payment frequency is less than deal payment frequency ", name);
    } else if (blkp->pb_has_var_freq) {
      for (const PAYBLOCK_STAGE *s = &cdi; s; s = s->pbs_next) {
        if (s->pbs_paymos % f == 0)
          continue;
        // A stage that cannot pay again before the deal ends is harmless.
        if (terminates && s->pbs_stage_start_date &&
            cmop->cmo_deal_terminate_curper - cm_deal_paydate_to_curper(cmop, s->pbs_stage_start_date) <= s->pbs_paymos)
          continue;
        report_offfreq(cmop, blkp,
                       "Block %s with NEXTSTAGE frequency results in a payment on deal's non-payment month, which "
                       "requires PAYRULE_SECTION_NON_PAYMONTH",
                       name);
        break;
      }
    }
    if ((cdi.pbs_firstpay_period - cmop->cmo_bond_firstpay_period) % f != 0)
      report_offfreq(cmop, blkp, "Block %s first pay month not match deal first month", name);
    return;
  }

  for (const PAYBLOCK_STAGE *s = &cdi; s; s = s->pbs_next) {
    if (s->pbs_when_toptkn)
      continue;
    const PAYBLOCK_STAGE *next = s->pbs_next;
    while (next && next->pbs_when_toptkn)
      next = next->pbs_next;
    int end = next ? next->pbs_lastpay_prev_stage : kLastCheckedPer;
    if (terminates && end > cmop->cmo_deal_terminate_curper)
      end = cmop->cmo_deal_terminate_curper;
    if (const int bad = cm_check_payrule_pers(cmop, s->pbs_paymos_anchor_per, end, months_of(s)))
      report_offfreq(cmop, blkp, "Block %s payment date %ld is not a deal payrule date", name,
                     cm_curper_to_deal_paydate(cmop, bad) / 100);
  }
  for (const PAYBLOCK_STAGE *s = &cdi; s; s = s->pbs_next) {
    if (!s->pbs_when_toptkn)
      continue;
    for (int k = 0; k < months_of(s); k++) {
      if (const int bad = cm_check_payrule_pers(cmop, cdi.pbs_firstpay_period + k, kLastCheckedPer, months_of(s))) {
        report_offfreq(cmop, blkp, "Block %s (stage \"%s\") possible payment date %ld is not a deal payrule date", name,
                       s->pbs_name ? s->pbs_name : "", cm_curper_to_deal_paydate(cmop, bad) / 100);
        break;
      }
    }
  }
}

int cm_check_payrule_pers(CMO *cmop, int start_per, int end_per, int freqmos) {
  const int term = cmop->cmo_deal_terminate_info.cmo_deal_terminate_date ? cmop->cmo_deal_terminate_curper : -1;
  if (freqmos < 1)
    freqmos = 1;
  DEAL_CLOCK_INFO *cached = nullptr;
  for (int curper = start_per; curper <= end_per; curper += freqmos) {
    if (curper == term)
      continue;
    if (cached && cached->dci_next && cached->dci_next->dci_from_curper < curper)
      cached = nullptr;
    if (cached) {
      const int months = cached->dci_payrulemos > 1 ? cached->dci_payrulemos : 1;
      if (freqmos % months != 0)
        return curper;
      // Within one periodic entry every later step lands on a pay-rule period.
      const int limit = cached->dci_next ? cached->dci_next->dci_from_curper : end_per;
      if (limit > curper)
        curper += (limit - curper) / freqmos * freqmos;
      continue;
    }
    if (!cm_is_payrule_per(cmop, curper, &cached))
      return curper;
  }
  return 0;
}

/* ---- the collateral clock ---- */

void cm_update_start_deal_clock_info(CMO *cmop) {
  const DEAL_CLOCK_INFO *dcip = cm_get_deal_clock_info(cmop, cmop->cmo_startper, 0);
  cmop->cmo_xinfo.xi_collat_determ_dd = dcip->dci_collat_determ_dd;
  cmop->cmo_deal_paydd = (char)cm_get_deal_paydd(cmop, cmop->cmo_startper);
  for (PAYBLOCK *blkp = cmop->cmo_blocks; blkp; blkp = blkp->pb_next) {
    if (blkp->pb_pay_at_payrule_dates) {
      PAYBLOCK_STAGE *s = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
      s->pbs_paymos = (unsigned char)dcip->dci_payrulemos;
    }
    const long asof = blkp->pb_creation_asof_date;
    if (asof > 0 && blkp->pb_creation_date == asof)
      blkp->pb_creation_date =
          addmo_yyyymmdd(cm_deal_paydate_to_cdu_date(cmop, cm_next_deal_paydate(cmop, asof)), -1);
  }
}

void cm_setup_coll_clock_info(CMO *cmop) {
  cmop->cmo_startper = cm_cdu_date_to_curper(cmop, cmop->cmo_latest_cdu_date) + 1;
  if (cmop->cmo_startper < 1 && checking_level(cmop) >= 0)
    cm_errdie(cmop, 0, nullptr, "STARTPER unexpected to be less than 1", "", "");
  cmop->cmo_start_paydate = cm_curper_to_deal_paydate(cmop, cmop->cmo_startper);
  if (cmop->cmo_deal_terminate_info.cmo_deal_terminate_date)
    cmop->cmo_deal_terminate_collatper = cmop->cmo_deal_terminate_curper - cmop->cmo_startper + 1;
  cmop->cmo_nmonth_known_cf = cmop->cmo_startper - cmop->cmo_settleper - 1;
  cmop->cmo_nmonths_hist = modiff_yyyymmdd(cmop->cmo_latest_cdu_date, cmop->cmo_base_cdu_date);
  cm_update_start_deal_clock_info(cmop);
  cmop->cmo_start_gc_fdate = cm_cdu_date_to_coll_paydate(cmop, cmop->cmo_latest_cdu_date);
  cmop->cmo_gc_fdate = cm_cdu_date_to_coll_paydate(cmop, cmop->cmo_base_cdu_date);
  cmop->cmo_mkt_factors_date = cm_cdu_date_to_deal_paydate(cmop, cmop->cmo_base_cdu_date);
  cmop->cmo_next_payevent_is_hist = cmop->cmo_nmonth_known_cf > 0 ? 1 : 0;
  // Pay-rule periods recur within the longest explicit gap.
  cmop->cmo_1st_pay_collatper = 1;
  for (int collatper = 1; collatper <= kLastCheckedPer; collatper++)
    if (cm_is_payrule_per(cmop, collatper + cmop->cmo_startper - 1, nullptr)) {
      cmop->cmo_1st_pay_collatper = collatper;
      break;
    }
  cm_date0(cmop);
}

/* ---- the clocks of an opened update ---- */

void cm_setup_giant_clock(CMO *cmop) {
  if (!cmop->cmo_mega_cdu_settle_date && cmop->cmo_where_is_mommy)
    cmop->cmo_deal_settle_date = cmop->cmo_where_is_mommy->cmo_deal_settle_date;
  long first = addmo_yyyymmdd(with_day(cmop->cmo_deal_settle_date, cmop->cmo_deal_paydd), 1);
  if (cmop->cmo_settltype == 1)
    first = addmo_yyyymmdd(first, 1);
  cmop->cmo_firstpay = first;
  for (PAYBLOCK *blkp = cmop->cmo_blocks; blkp; blkp = blkp->pb_next) {
    blkp->pb_settle_date = cmop->cmo_deal_settle_date;
    blkp->pb_cdi_stages.pbs_firstpay = first;
    blkp->pb_dated = addmo_yyyymmdd(add_yyyymmdd_standard(first, -blkp->pb_intdelay, 1, 1, nullptr, nullptr, nullptr), -1);
  }
  OCMOMISC_ALTERUSE *alt = cmop->cmo_alterusep;
  if (cmop->cmo_where_is_mommy || !alt || alt->altu_limit_hist_lookback != 999)
    return;
  const long settle = cmop->cmo_real_bond_settle_date > 0 ? cmop->cmo_real_bond_settle_date
                      : cmop->cmo_bond_settle_date > 0    ? cmop->cmo_bond_settle_date
                                                          : 0;
  if (!settle)
    return;
  const long today = today_yyyymmdd(0);
  alt->altu_limit_hist_lookback = settle / 100 < today / 100 ? 6 : modiff_yyyymmdd(settle, today) + 6;
}

void cm_open_cdu_set_clock(CMO *cmop) {
  if (cmop->cmo_is_exploded_pool)
    cm_setup_giant_clock(cmop);
  cm_setup_deal_abs_clock_info(cmop);
  for (PAYBLOCK *blkp = cmop->cmo_blocks; blkp; blkp = blkp->pb_next)
    cm_setup_block_abs_clock_info(cmop, blkp);
  for (IRR *irrp = cmop->cmo_irr_list; irrp; irrp = irrp->irr_next)
    cm_setup_block_abs_clock_info(cmop, &irrp->irr_pseudo_block);
  for (int i = 0; i < cmop->cmo_n_credits && cmop->cmo_credit_list; i++) {
    CREDIT *credp = cmop->cmo_credit_list[i];
    if (!credp)
      break;
    if (credp->cred_reinv_pseudo_blkp)
      cm_setup_block_abs_clock_info(cmop, credp->cred_reinv_pseudo_blkp);
  }
}
