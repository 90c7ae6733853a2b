// Index set-up of a load: which indices need the IDX file, the latest month
// of known index values for the deal and its family, the check that the
// history is filled far enough, the first period that uses forecasts, dated
// history series of every sub-name, and the determination date of a period.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "deal/cmoclock.h"
#include "parser/cmodefine.h"
#include "parser/cmopars_collat.h"
#include "sys/datecalc.h"

namespace {

constexpr double kNoIndexValue = -1007.0;
constexpr int kFirstDealIndex = 26;
constexpr int kOwnReferences = 0x187;
constexpr int kOvernightSource = 256;
constexpr int kFollowing = 1;  // the second block business-day method
constexpr int kChildOnlyReferences = 8 | 16 | 64;

long with_day(long yyyymmdd, int dd) {
  return yyyymmdd / 100 * 100 + dd;
}

int checking_level(CMO *cmop) {
  const CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  return errp ? errp->cmoerr_error_checking_level : 0;
}

CMO *top_of(CMO *cmop) {
  CMO *top = cmop->cmo_thread_ctrlp ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  return top ? top : cmop;
}

CMINDEX *index_no(CMO *cmop, int i) {
  if (!cmop->cmo_vindex_info || i < 0 || i > cmop->cmo_max_n_index_info)
    return nullptr;
  return cmop->cmo_vindex_info[i];
}

bool averaged(const CMINDEX *cmip) {
  return (cmip->cmi_sofr_avg_flag & 3) != 0;
}

bool is_mbspool_kind1(const CMO *cmop) {
  return cmop->cmo_is_mbspool == 1;
}

void not_yet(CMO *cmop, const char *feature) {
  char msg[200];
  snprintf(msg, sizeof msg, "not yet supported: %s", feature);
  cm_errdie(cmop, 0, nullptr, msg, "", "");
}

const INDEXIDL *dictionary_entry(CMO *cmop, int i) {
  const CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  if (!envp || !envp->cmoenv_vindex_datas || i < 0 || i > envp->cmoenv_max_n_index_name)
    return nullptr;
  return envp->cmoenv_vindex_datas[i];
}

// The latest update month's first day, none without an update date.
long latest_month(const CMO *cmop) {
  return cmop->cmo_latest_cdu_date ? with_day(cmop->cmo_latest_cdu_date, 1) : 0;
}

}  // namespace

/* ---- the start index period ---- */

void cm_set_indexper_to_startper(CMO *cmop) {
  if (cmop->cmo_use_initial_index != 1)
    cmop->cmo_startindexper = cmop->cmo_startper;
  const int offset = cmop->cmo_deal_clock_info.dci_idx_deal_offset;
  cmop->cmo_latest_idx_date =
      with_day(addmo_yyyymmdd(cmop->cmo_curper_anchor_date, cmop->cmo_startindexper - offset - 2), 1);
  cmop->cmo_latest_idx_curper = cm_deal_paydate_to_curper(cmop, cmop->cmo_latest_idx_date);
}

int cm_latest_idx_date_to_startindexper(CMO *cmop) {
  const int adjust = cmop->cmo_idx_first_fcast_nmos_adjust;
  if (adjust == -2)
    cmop->cmo_idx_has_extra_mo_info = 0;
  else if (adjust != -1)
    cmop->cmo_idx_has_extra_mo_info += adjust;
  if (cmop->cmo_use_initial_index == 1)
    return cmop->cmo_startindexper;
  return cmop->cmo_deal_clock_info.dci_idx_deal_offset +
         modiff_yyyymmdd(cmop->cmo_latest_idx_date, cmop->cmo_curper_anchor_date) + 2;
}

void cm_update_startindexper(CMO *cmop, long known_idx_date) {
  const int offset = cmop->cmo_deal_clock_info.dci_idx_deal_offset;
  int s = offset + modiff_yyyymmdd(known_idx_date, cmop->cmo_curper_anchor_date) + 2;
  if (known_idx_date % 100 < cmop->cmo_deal_paydd)
    s--;
  s = std::max(s, cmop->cmo_startper);
  if (s < cmop->cmo_startindexper) {
    cmop->cmo_startindexper = s;
    cmop->cmo_latest_idx_curper = s - offset - 1;
    cmop->cmo_idx_has_extra_mo_info = 0;
  }
}

/* ---- dated history series ---- */

static void build_dates_vals(CMO *cmop, CMIHIST *h, bool cut, long cutoff) {
  const int months = modiff_yyyymmdd(h->cmih_idx_enddate, h->cmih_idx_startdate);
  cmo_free_dates_valsp(cmop, &h->cmih_dates_valsp);
  if (!h->cmih_vindexhist)
    return;
  const int room = months + 5;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  DATES_VALS *dv = orvelsys_alloc_n<DATES_VALS>(1, sysp);
  h->cmih_dates_valsp = dv;
  dv->dv_v_dates = orvelsys_alloc_n<long>(room, sysp);
  dv->dv_v_vals = orvelsys_alloc_n<double>(room, sysp);
  const long first = with_day(h->cmih_idx_startdate, 1);
  for (int k = 0; k <= months; k++) {
    dv->dv_v_dates[k] = addmo_yyyymmdd(first, k);
    dv->dv_v_vals[k] = h->cmih_vindexhist[k];
  }
  dv->dv_n_vals = months + 1;
  if (cut)
    while (dv->dv_n_vals > 1 && dv->dv_v_dates[dv->dv_n_vals - 1] > cutoff)
      dv->dv_v_dates[--dv->dv_n_vals] = 0;
  // The last value holds to the end of its month (day 32), or to the cut-off.
  const long last = dv->dv_v_dates[dv->dv_n_vals - 1];
  long end = with_day(last, 32);
  if (cut && cutoff < end)
    end = cutoff;
  if (end > last) {
    dv->dv_v_dates[dv->dv_n_vals] = end;
    dv->dv_v_vals[dv->dv_n_vals] = dv->dv_v_vals[dv->dv_n_vals - 1];
    dv->dv_n_vals++;
  }
  const long newest = dv->dv_v_dates[dv->dv_n_vals - 1];
  if (cut)
    cm_update_startindexper(cmop, newest);
  cmop->cmo_idx_max_hist_dates_vals_date = std::max(cmop->cmo_idx_max_hist_dates_vals_date, newest);
}

void cm_set_index_hist_dates_vals(CMO *cmop) {
  if (!cmop->cmo_index_referenced || is_mbspool_kind1(cmop))
    return;
  CMO *top = top_of(cmop);
  const bool new_deal = cmop->cmo_setup_idx_info_deal_new_flag != 0;
  const bool cut = (new_deal || top->cmo_mode == 5) && !cmop->cmo_use_idx_hist_explicit;
  const int offset = cmop->cmo_deal_clock_info.dci_idx_deal_offset;
  const long cutoff = offset != 1 ? addmo_yyyymmdd(top->cmo_deal_settle_date, -(offset - 1)) : top->cmo_deal_settle_date;
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmip = index_no(cmop, i);
    if (!cmip || !cmip->cmi_referenced || cmip->cmi_source_derived_from)
      continue;
    if (new_deal && !cmop->cmo_newdeal_idx) {
      const CMINDEX *top_cmip = index_no(top, i);
      if (top_cmip && top_cmip->cmi_n_init_index > 0)
        continue;
    }
    for (CMIHIST *h = cmip->cmi_cmihistp; h; h = h->cmih_next)
      if (h->cmih_idx_startdate > 0 && h->cmih_idx_enddate >= h->cmih_idx_startdate)
        build_dates_vals(cmop, h, cut, cutoff);
  }
}

/* ---- determination dates ---- */

long cmo_get_index_determ_date(CMO *cmop, CMINDEX *cmip, CINDEX_FCAST *cindex_fcastp, const char *subname,
                               int curper) {
  CMIHIST *h = nullptr;
  if (cmip && subname)
    for (h = cmip->cmi_cmihistp; h; h = h->cmih_next)
      if (strncmp(h->cmih_subname, subname, CMI_SUBNAME_LEN) == 0)
        break;
  long date = curper >= 2 ? cm_curper_to_deal_paydate(cmop, curper - 1)
                          : addmo_yyyymmdd(cm_curper_to_deal_paydate(cmop, 1), curper - 2);
  if (!h)
    return date;
  if (h->cmih_determ_dd > 0)
    date = with_day(date, h->cmih_determ_dd);
  if (BUSINESSDAY *bdp = h->cmih_determ_adj_businessdayp; bdp && bdp->bd_method > 0)
    date = cmo_adjust_bday(cmop, date, bdp, nullptr, nullptr, nullptr, 0);
  const bool outside_parse = (!cmop->cmo_pars_fn || cmop->cmo_parsing_what == 4) && cmop->cmo_parsing_what != 7;
  if (cindex_fcastp && cindex_fcastp->cinf_index_determ_date_method == 0 && outside_parse &&
      (!cmip->cmi_derivedp || cindex_fcastp->cinf_derived_index_forecast_directly) &&
      !h->cmih_cur_determ_offset_businessdayp && !cmop->cmo_poolsym_pip)
    not_yet(cmop, "default index determination offsets");
  BUSINESSDAY *offset = h->cmih_cur_determ_offset_businessdayp;
  if (offset && !(cmop->cmo_poolsym_pip && offset != h->cmih_parsed_determ_offset_businessdayp))
    date = cmo_adjust_bday(cmop, date, offset, nullptr, nullptr, nullptr, 0);
  return date;
}

/* ---- reports ---- */

void cmo_missed_init_indexes_err(CMO *cmop, int regular_index, const char *idx_fn, CMINDEX *current_cmip) {
  if (checking_level(cmop) < 1)
    return;
  char msg[600];
  snprintf(msg, sizeof msg,
           regular_index ? "Deal %.200s: IDX file %s has to be filled up to the topmost deal issue date"
                         : "Deal %.200s: IDX file %s has to be filled up to the date determined by the deal issue date",
           cmop->cmo_dealname ? cmop->cmo_dealname : "", idx_fn && idx_fn[0] ? idx_fn : " ");
  if (cmop->cmo_where_is_mommy) {
    // A child keeps the message with each index it concerns.
    for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
      CMINDEX *cmip = index_no(cmop, i);
      if (!cmip || !cmip->cmi_referenced || cmip->cmi_err_msg || cmip->cmi_source_derived_from)
        continue;
      if (!regular_index && cmip != current_cmip)
        continue;
      const int by = cmip->cmi_referenced_by_flag;
      if (by == 32 || by == 64 || by == 96 || (regular_index && averaged(cmip)))
        continue;
      cmip->cmi_err_msg = orvelsys_cpymalloc(msg, &cmop->cmo_orvelsys, nullptr);
    }
    return;
  }
  char *names = cmo_missed_init_indexes_msg(cmop, regular_index);
  char full[1200];
  snprintf(full, sizeof full, "%s. %s", msg, names ? names : "");
  if (names)
    orvelsys_free(names, 0, &cmop->cmo_orvelsys, nullptr);
  cm_errdie_checking(cmop, 1, full);
}

/* ---- the set-up ---- */

// Step 3: what each deal-defined index needs before the history is read.
static void mark_needs(CMO *cmop, CMO *top, bool new_deal) {
  for (int i = kFirstDealIndex; i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmip = index_no(cmop, i);
    if (!cmip)
      continue;
    if (cmip->cmi_source_derived_from && cmip->cmi_cmihistp) {
      CMIHIST *first = cmip->cmi_cmihistp;
      cmo_free_dates_valsp(cmop, &first->cmih_dates_valsp);
      const CMINDEX *top_cmip = index_no(top, i);
      if (new_deal && !cmop->cmo_newdeal_idx && top_cmip && top_cmip->cmi_init_index != kNoIndexValue) {
        ORVELSYS *sysp = &cmop->cmo_orvelsys;
        DATES_VALS *dv = orvelsys_alloc_n<DATES_VALS>(1, sysp);
        dv->dv_v_dates = orvelsys_alloc_n<long>(2, sysp);
        dv->dv_v_vals = orvelsys_alloc_n<double>(2, sysp);
        dv->dv_v_dates[1] = add_yyyymmdd_cal(top->cmo_deal_settle_date, -1);
        dv->dv_v_vals[0] = dv->dv_v_vals[1] = top_cmip->cmi_init_index;
        dv->dv_n_vals = 2;
        first->cmih_dates_valsp = dv;
        cmop->cmo_idx_max_hist_dates_vals_date = std::max(cmop->cmo_idx_max_hist_dates_vals_date, dv->dv_v_dates[1]);
      }
    }
    const INDEXIDL *idl = dictionary_entry(cmop, i);
    if (cmip->cmi_referenced && idl && idl->indexidl_known_history_since &&
        cmop->cmo_latest_cdu_date >= idl->indexidl_known_history_since &&
        (cmip->cmi_referenced_by_flag & kOwnReferences) && cmip->cmi_referenced_by_flag != kOvernightSource) {
      if (cmip->cmi_source_derived_from) {
        if (!new_deal || cmop->cmo_newdeal_idx)
          not_yet(cmop, "daily index files");
      } else {
        cmip->cmi_need_idx = 1;
      }
    }
    if (cmip->cmi_derivedp) {
      for (PAYBLOCK *blkp = cmop->cmo_blocks; blkp; blkp = blkp->pb_next) {
        bool depends = false;
        for (int k = 0; k < blkp->pb_n_index_deps && blkp->pb_v_index_deps; k++)
          depends = depends || blkp->pb_v_index_deps[k] == i;
        if (!depends)
          continue;
        blkp->pb_dep_from_derived_index = 1;
        const bool top_run = cmop == top && cmop->cmo_mode != 0 && cmop->cmo_mode != 5;
        if ((top_run || blkp->pb_init_coupon_uses_flt_expr) && blkp->pb_coupon_need_reeval != -1) {
          blkp->pb_coupon_need_reeval = 2;
          cmop->cmo_deal_requires_parsetime_cf_run = 2;
        }
      }
    }
    if (averaged(cmip))
      cmip->cmi_need_idx = 0;
  }
  if (!cmop->cmo_accept_extended_index_list && cmop->cmo_internal_idx_info) {
    CMINDEX *cmip = index_no(cmop, kFirstDealIndex - 1);
    if (cmip && cmip->cmi_referenced && (cmip->cmi_referenced_by_flag & kOwnReferences))
      cmip->cmi_need_idx = 1;
  }
}

// Step 4: whether the IDX file must be read.
static void decide_reset_status(CMO *cmop, CMO *top, bool new_deal) {
  if (!cmop->cmo_index_referenced || is_mbspool_kind1(cmop)) {
    if (cmop->cmo_read_whole_idx_file)
      cmop->cmo_index_reset_status = 1;
    return;
  }
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    const CMINDEX *cmip = index_no(cmop, i);
    if (!cmip || !cmip->cmi_referenced || !cmip->cmi_need_idx || !(cmip->cmi_referenced_by_flag & kOwnReferences))
      continue;
    if (new_deal && !cmop->cmo_newdeal_idx) {
      const bool pool_child = cmop->cmo_where_is_mommy && cmop->cmo_up_pip;
      if (!cmop->cmo_need_initial_index && pool_child)
        continue;
      if (!cmop->cmo_need_initial_index && cmop == top)
        continue;
      const CMINDEX *check = cmop == top ? cmip : index_no(top, i);
      const int by = check ? check->cmi_referenced_by_flag : 0;
      if (check && (check->cmi_n_init_index > 0 || by == 4 || by == 16 || by == 20))
        continue;
    }
    cmop->cmo_index_reset_status = 1;
    return;
  }
}

// Step 9's level-10 report of a history that ends too early.
static void check_fill(CMO *cmop, CMO *top, bool enddate_was_set) {
  if (checking_level(cmop) <= 9 || cmop->cmo_cdu_warncode || top->cmo_mode == 5 || !cmop->cmo_idx_enddate)
    return;
  if (modiff_yyyymmdd(cmop->cmo_latest_cdu_date, cmop->cmo_idx_enddate) <= 1 || cmop->cmo_use_vindex0)
    return;
  char msg[600];
  const char *name = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  if (!cmop->cmo_internal_idx_info) {
    snprintf(msg, sizeof msg,
             "Deal %.200s: IDX file %s has to be filled up to the month preceding latest cdu month (%ld).  Currently "
             "it's filled to %ld.",
             name, cmop->cmo_pars_idx_fn ? cmop->cmo_pars_idx_fn : "", cmop->cmo_latest_cdu_date,
             cmop->cmo_idx_enddate);
  } else if (enddate_was_set) {
    snprintf(msg, sizeof msg,
             "Deal %.200s: INTERNAL_IDX_INFO in CDU file has to be filled up to the month preceding latest cdu month "
             "(%ld).  Currently it's filled to %ld.",
             name, cmop->cmo_latest_cdu_date, cmop->cmo_idx_enddate);
  } else {
    return;
  }
  cm_errdie_checking(cmop, 10, msg);
}

static bool history_is_forecast_only(CMO *cmop) {
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    const CMINDEX *cmip = index_no(cmop, i);
    if (cmip && cmip->cmi_referenced && !averaged(cmip) && (cmip->cmi_referenced_by_flag & ~8) != kOvernightSource &&
        (cmip->cmi_referenced_by_flag & kOwnReferences) && !cmip->cmi_need_idx)
      return true;
  }
  return false;
}

void cm_setup_idx_info(CMO *cmop) {
  CMO *top = top_of(cmop);
  cmop->cmo_index_reset_status = 0;
  cmop->cmo_idx_need_curper = -999;
  if (cmop->cmo_deal_has_define_index_derived) {
    cmo_free_businessdayp(cmop, &cmop->cmo_dummy_daily_businessdayp);
    BUSINESSDAY *bdp = orvelsys_alloc_n<BUSINESSDAY>(1, &cmop->cmo_orvelsys);
    bdp->bd_method = kFollowing;
    cmop->cmo_dummy_daily_businessdayp = bdp;
    bdp->bd_centerp = cm_setup_bdcenter_TS(cm_get_cur_cmoenvp(cmop), cmop, CMO_DEAL_BDC_NAME, 1);
  }

  bool new_deal;
  switch (top->cmo_mode) {
    case 0:
      new_deal = true;
      break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
      new_deal = top->cmo_bond_settle_date < top->cmo_deal_settle_date;
      break;
    case 5:
      new_deal = false;
      break;
    default:
      cm_errdie(cmop, 0, nullptr, "CMOSETTLE: bad mode", "", "");
      return;
  }
  cmop->cmo_setup_idx_info_deal_new_flag = new_deal;

  if (cmop->cmo_index_referenced && !is_mbspool_kind1(cmop))
    mark_needs(cmop, top, new_deal);
  decide_reset_status(cmop, top, new_deal);

  const int offset = cmop->cmo_deal_clock_info.dci_idx_deal_offset;
  if (cmop->cmo_instruct_index_fcn) {
    cmop->cmo_startindexper = cmop->cmo_settltype == 1 ? cmop->cmo_startper : cmop->cmo_startper + 1;
    const int months = cmop->cmo_with_historical_collat ? cmop->cmo_max_cf_vectsize
                                                         : cmop->cmo_startindexper - offset - 2;
    cmop->cmo_latest_idx_date = with_day(addmo_yyyymmdd(cmop->cmo_curper_anchor_date, months), 1);
    cmop->cmo_latest_idx_curper = cm_deal_paydate_to_curper(cmop, cmop->cmo_latest_idx_date);
    if (cmop->cmo_index_reset_status == 1) {
      cmop->cmo_index_reset_status = 2;
      cmop->cmo_deal_or_child_have_idx_info = 1;
    }
    return;
  }

  if (cmop->cmo_index_reset_status == 1) {
    if (cmop->cmo_read_whole_idx_file && !cmop->cmo_internal_idx_info) {
      // A file the dictionary knows a daily history for is a daily file.
      if (cmop->cmo_accept_extended_index_list && cmop->cmo_idx_filename) {
        const CMOENV *envp = cmop->cmo_cmoenvp;
        const int k = cm_index_from_indexes_idl_file(cmop, cmop->cmo_idx_filename);
        const INDEXIDL *idl = k >= 0 && envp && envp->cmoenv_v_idl_indexes ? envp->cmoenv_v_idl_indexes[k] : nullptr;
        if (idl && idl->indexidl_known_history_since)
          not_yet(cmop, "daily index files");
      }
      cm_pars_idx_file(cmop, 1);
      cm_pars_idx_file(cmop, 2);
    } else {
      cm_pars_idx_file(cmop, 0);
    }
  }
  if (cmop->cmo_deal_has_extended_saved_internal_idx_hist)
    not_yet(cmop, "saved internal index history");
  cmop->cmo_idx_first_fcast_nmos_adjust = -1;

  bool startindex_from_startper = false;
  const bool enddate_was_set = cmop->cmo_idx_enddate != 0;
  long latest = 0;
  if (new_deal) {
    latest = latest_month(cmop);
    if (checking_level(cmop) > 0 && cmop->cmo_idx_enddate && latest && cmop->cmo_idx_enddate < latest &&
        !cmop->cmo_newdeal_idx)
      cmo_missed_init_indexes_err(cmop, 1, cmop->cmo_pars_idx_fn, nullptr);
  } else {
    const long base = latest_month(cmop);
    if (!cmop->cmo_idx_enddate && cmop->cmo_index_referenced && !is_mbspool_kind1(cmop)) {
      for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
        const CMINDEX *cmip = index_no(cmop, i);
        if (!cmip || !cmip->cmi_referenced || cmip->cmi_derivedp || cmip->cmi_source_derived_from || averaged(cmip))
          continue;
        for (const CMIHIST *h = cmip->cmi_cmihistp; h; h = h->cmih_next)
          if (h->cmih_vindexhist && h->cmih_idx_enddate &&
              (!cmop->cmo_idx_enddate || h->cmih_idx_enddate < cmop->cmo_idx_enddate))
            cmop->cmo_idx_enddate = h->cmih_idx_enddate;
      }
    }
    latest = cmop->cmo_idx_enddate;
    if (latest) {
      const int hist_months = std::max(0, modiff_yyyymmdd(latest, base));
      int extra = cmop->cmo_use_idx_hist - top->cmo_nmonths_hist;
      if (top->cmo_nmonths_hist < 0)
        extra = cmop->cmo_use_idx_hist;
      extra = std::max(extra, 0);
      const int top_extra = extra + top->cmo_n_empty_cdus_after_latest;
      extra += cmop->cmo_n_empty_cdus_after_latest + (cmop != top ? top->cmo_n_empty_cdus_after_latest : 0);
      const int cdu_offset = cmop->cmo_is_mbspool ? 0 : cmop->cmo_deal_clock_info.dci_cdu_deal_offset;
      if (hist_months > extra)
        latest = addmo_yyyymmdd(base, cdu_offset + extra);
      if (cmop->cmo_use_idx_hist != 999) {
        const long m = addmo_yyyymmdd(with_day(top->cmo_latest_cdu_date, 1),
                                      cmop->cmo_deal_clock_info.dci_cdu_deal_offset + top_extra);
        if (modiff_yyyymmdd(m, cmop->cmo_idx_enddate) < cmop->cmo_idx_has_extra_mo_info) {
          const long cap =
              modiff_yyyymmdd(m, latest) > cmop->cmo_idx_has_extra_mo_info ? latest : m;
          for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
            CMINDEX *cmip = index_no(cmop, i);
            if (!cmip || !cmip->cmi_referenced)
              continue;
            for (CMIHIST *h = cmip->cmi_cmihistp; h; h = h->cmih_next)
              if ((h->cmih_referenced_by_flag & kOwnReferences) && h->cmih_idx_enddate > m)
                h->cmih_idx_enddate = std::max(cap, h->cmih_idx_startdate);
          }
        }
      }
      check_fill(cmop, top, enddate_was_set);
    } else if (cmop->cmo_where_is_mommy) {
      startindex_from_startper = true;
    } else if (history_is_forecast_only(cmop)) {
      cm_set_indexper_to_startper(cmop);
      cmop->cmo_idx_enddate = latest = cmop->cmo_latest_idx_date;
    }
  }
  cmop->cmo_latest_idx_date = latest;

  if (cmop == top && !is_mbspool_kind1(cmop)) {
    cmop->cmo_matriarch_min_latest_idx_date = latest;
    cmop->cmo_matriarch_min_idx_enddate = cmop->cmo_idx_enddate;
    for (CMO *d = cmop->cmo_next_cmop; d; d = d->cmo_next_cmop) {
      const bool paid_down = d->cmo_deal_paid_down_cdu_date && d->cmo_latest_cdu_date >= d->cmo_deal_paid_down_cdu_date;
      if (paid_down)
        continue;
      if (d->cmo_idx_enddate && d->cmo_idx_enddate < cmop->cmo_matriarch_min_idx_enddate)
        cmop->cmo_matriarch_min_idx_enddate = d->cmo_idx_enddate;
      if (d->cmo_latest_idx_date && d->cmo_index_referenced &&
          (!cmop->cmo_matriarch_min_latest_idx_date || d->cmo_latest_idx_date < cmop->cmo_matriarch_min_latest_idx_date))
        cmop->cmo_matriarch_min_latest_idx_date = d->cmo_latest_idx_date;
    }
  }

  if (cmop->cmo_is_mbspool) {
    startindex_from_startper = true;
  } else {
    if (cmop == top && cmop->cmo_coll_has_cmo)
      not_yet(cmop, "index months of deals holding deals");
    if (!cmop->cmo_latest_idx_date)
      cmop->cmo_latest_idx_date = top->cmo_matriarch_min_latest_idx_date;
    cmop->cmo_startindexper = cm_latest_idx_date_to_startindexper(cmop);
  }

  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    const CMINDEX *cmip = index_no(cmop, i);
    if (cmip && cmip->cmi_referenced && averaged(cmip))
      not_yet(cmop, "averaged overnight rates");
  }
  if (startindex_from_startper || (cmop == top && !cmop->cmo_latest_idx_date))
    cm_set_indexper_to_startper(cmop);
  cmop->cmo_latest_idx_curper = cm_deal_paydate_to_curper(cmop, cmop->cmo_latest_idx_date);
  if (!cmop->cmo_use_idx_hist_explicit && (new_deal || top->cmo_mode == 5)) {
    cmop->cmo_latest_idx_curper = cmop->cmo_startindexper - offset - 1;
    cmop->cmo_idx_has_extra_mo_info = 0;
  }
  if (cmop->cmo_use_initial_index == 2) {
    const bool keep = (!top->cmo_matriarch_at_pricing && top->cmo_cdu_active) || cmop->cmo_is_mbspool ||
                      cmop->cmo_coll_cashflows_forced;
    if (!keep)
      cmop->cmo_use_initial_index = 1;
  }
  cm_set_index_hist_dates_vals(cmop);
}

/* ---- index values ---- */

static CMIHIST *subname_history(CMINDEX *cmip, const char *subname) {
  for (CMIHIST *h = cmip->cmi_cmihistp; h; h = h->cmih_next)
    if (strncmp(h->cmih_subname, subname, CMI_SUBNAME_LEN) == 0)
      return h;
  return nullptr;
}

void cm_calc_some_cmih_vals(CMO *cmop, int ith_index, CMIHIST *cmihp) {
  (void)ith_index;
  CMO *top = top_of(cmop);
  const int by = cmihp->cmih_referenced_by_flag;
  const bool child_kinds_only = (by & kChildOnlyReferences) && !(by & kOwnReferences);
  const bool top_at_pricing = cmop == top && cmop->cmo_matriarch_at_pricing;
  if (cmop->cmo_idx_has_extra_mo_info <= 0 && !(child_kinds_only && !top_at_pricing))
    return;
  if (!cmop->cmo_idx_enddate || !cmihp->cmih_vindexhist)
    return;
  if (!cmihp->cmih_idx_enddate)
    cmihp->cmih_idx_enddate = cmop->cmo_idx_enddate;
  cmihp->cmih_1st_fcast_is_known = std::max(0, modiff_yyyymmdd(cmihp->cmih_idx_enddate, cmop->cmo_idx_enddate));
}

// Values of a sub-name without index information: a pool's ARM index, the
// approximate history of a newly set index, or none.
static double value_without_history(const CMINDEX *cmip) {
  if (cmip->cmi_mbspool_arm_index > 0)
    return cmip->cmi_mbspool_arm_index;
  if (cmip->cmi_newly_set_index && cmip->cmi_newly_set_index_approx_hist_val != 0)
    return cmip->cmi_newly_set_index_approx_hist_val;
  return 0;
}

void cmo_fill_cmih_vals(CMO *cmop) {
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmip = index_no(cmop, i);
    if (!cmip)
      continue;
    cmip->cmi_subinfop = cmip->cmi_cmihistp;
    if (!cmip->cmi_referenced)
      continue;
    // Initial values by sub-name; the first known one serves the others.
    double fallback = kNoIndexValue;
    for (const CMIHIST *ih = cmip->cmi_init_index_cmihistp; ih; ih = ih->cmih_next) {
      if (fallback == kNoIndexValue)
        fallback = ih->cmih_init_index;
      if (CMIHIST *h = subname_history(cmip, ih->cmih_subname)) {
        h->cmih_init_index = ih->cmih_init_index;
        if (cmip->cmi_init_index == kNoIndexValue)
          cmip->cmi_init_index = ih->cmih_init_index;
      }
    }
    if (cmip->cmi_init_index == kNoIndexValue)
      cmip->cmi_init_index = fallback;
    if (averaged(cmip) || (cmip->cmi_referenced_by_flag & kOvernightSource))
      not_yet(cmop, "averaged overnight rates");
    const bool with_info = cmop->cmo_deal_or_child_have_idx_info || cmop->cmo_index_reset_status == 2 ||
                           cmop->cmo_internal_idx_info == 2;
    for (CMIHIST *h = cmip->cmi_cmihistp; h; h = h->cmih_next) {
      if (!cmip->cmi_source_derived_from)
        cm_calc_some_cmih_vals(cmop, i, h);
      if (with_info) {
        // Values from the history come with the historical index look-up.
        not_yet(cmop, "historical index values");
      } else {
        h->cmih_curval = h->cmih_latestval = value_without_history(cmip);
      }
      if (h->cmih_idx_enddate) {
        const int end_per = cm_deal_paydate_to_curper(cmop, h->cmih_idx_enddate);
        const long d = cmo_get_index_determ_date(cmop, cmip, nullptr, h->cmih_subname, end_per + 1);
        if (!cmip->cmi_known_date || cmip->cmi_known_date < d) {
          cmip->cmi_known_date = d;
          cmip->cmi_curval = h->cmih_curval;
        }
      }
      if (h->cmih_init_index == kNoIndexValue && cmip->cmi_init_index != kNoIndexValue && cmip->cmi_daily_idxp)
        h->cmih_init_index = cmip->cmi_init_index;
    }
    cmip->cmi_curval = value_without_history(cmip);
    cmip->cmi_taxval = cmoy_tax_index_val(cmop, i);
  }
}
