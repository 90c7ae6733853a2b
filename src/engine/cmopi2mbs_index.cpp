// The index cells of an adjustable-rate loan record: for every reset period
// the index value of the date that sets it, from the stage's forecast, its
// proxy, its derived-index definition or its history.
#include <algorithm>
#include <cstring>

#include "deal/cmoclock.h"
#include "deal/cmoindex.h"
#include "engine/cmopi2mbs_int.h"
#include "parser/cmodefine.h"
#include "parser/cmopars_collat.h"
#include "sys/datecalc.h"

namespace {

constexpr unsigned SERV2_DERIVED_SLOW_PAY = 0x400;
constexpr int DERIVED_FORMULA = 2;
constexpr int DERIVED_SUBNAME_PERIOD_MODE = 5000;

bool has_index(const ARM_INFO *a) { return a->armi_index >= 0 && a->armi_index != 9999; }

// The index record of a number, or none where the checked lookup would raise.
CMINDEX *find_cmip(CMO *cmop, int indextype) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (indextype > cmop->cmo_max_n_index_info && e && indextype < e->cmoenv_max_n_index_name)
    cm_fill_deal_extended_index_info(cmop);
  if (indextype < 0 || indextype > cmop->cmo_max_n_index_info || !cmop->cmo_vindex_info)
    return nullptr;
  return cmop->cmo_vindex_info[indextype];
}

// A stage without subname reads the index's NONAME history.
bool history_of(const CMIHIST *h, const char *subname) {
  if (!subname || !*subname || !strcmp(subname, "NONAME"))
    return !h->cmih_subname[0] || !strcmp(h->cmih_subname, "NONAME");
  return !strcmp(h->cmih_subname, subname);
}

char *stage_subname(ARM_INFO *armp) { return armp->armi_index_subname[0] ? armp->armi_index_subname : nullptr; }

// A paid-off pool that cannot draw reads its index without subname.
char *loan_subname(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp) {
  return cm_pool_is_zero_balance(cmop, pip) ? nullptr : stage_subname(armp);
}

}  // namespace

int cm_pi2mbs_fcast_n_vals(const CINDEX_FCAST *f, const CINDEX_DFCAST *d) {
  if (!f)
    return 0;
  if (d && d->dcinf_trimmed_dv_n_vals > 0)
    return d->dcinf_trimmed_dv_n_vals;
  return f->cinf_dates_valsp ? f->cinf_dates_valsp->dv_n_vals : 0;
}

long cm_pi2mbs_fcast_last_date(const CINDEX_FCAST *f, const CINDEX_DFCAST *d) {
  const int n = cm_pi2mbs_fcast_n_vals(f, d);
  const DATES_VALS *dv = f ? f->cinf_dates_valsp : nullptr;
  return n > 0 && dv && n <= dv->dv_n_vals ? dv->dv_v_dates[n - 1] : 0;
}

namespace {

// The deal's default forecast: no values but the settlement date, once per deal.
CINDEX_FCAST *default_forecast(CMO *cmop) {
  if (cmop->cmo_default_index_fcastp)
    return cmop->cmo_default_index_fcastp;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  CINDEX_FCAST *f = orvelsys_alloc_n<CINDEX_FCAST>(1, sysp);
  f->cinf_index_fcast_method = 2;
  DATES_VALS *dv = orvelsys_alloc_n<DATES_VALS>(1, sysp);
  dv->dv_v_dates = orvelsys_alloc_n<long>(2, sysp);
  dv->dv_v_vals = orvelsys_alloc_n<double>(2, sysp);
  dv->dv_v_dates[1] = cmop->cmo_deal_settle_date;
  dv->dv_n_vals = 2;
  f->cinf_dates_valsp = dv;
  cmop->cmo_default_index_fcastp = f;
  return f;
}

// The deal clock moved to an index date; put back on every way out.
struct ClockAt {
  CMO *cmop;
  int curper, collatper;
  long paydate;
  MBWORK *wp = nullptr;
  explicit ClockAt(CMO *c) : cmop(c), curper(c->cmo_curper), collatper(c->cmo_collatper), paydate(c->cmo_cur_paydate) {}
  ~ClockAt() {
    cmop->cmo_curper = curper;
    cmop->cmo_collatper = collatper;
    cmop->cmo_cur_paydate = paydate;
    if (wp)
      wp->w_cur_per = (int16_t)collatper;
  }
};

}  // namespace

CINDEX_FCAST *cm_get_arm_index_fcast(CMO *cmop, ARM_INFO *armp, CINDEX_DFCAST **loc_dfcastp, int *loc_use_proxy) {
  CMINDEX *cmip = has_index(armp) ? find_cmip(cmop, armp->armi_index) : nullptr;
  CINDEX_FCAST *f = nullptr;
  CINDEX_DFCAST *d = nullptr;
  if (cmip && cmip->cmi_index_fcastp) {
    f = cmip->cmi_index_fcastp;
    d = &cmip->cmi_index_dfcast;
    if (cmip->cmi_cmifcastp)
      if (CMIFCAST *s = cm_subname_to_cmifcast(cmop, armp->armi_index, stage_subname(armp));
          s && s->cmif_index_fcastp) {
        f = s->cmif_index_fcastp;
        d = &s->cmif_index_dfcast;
      }
  } else {
    const bool parsing = cmop->cmo_parsing_what == 7 || (cmop->cmo_pars_fn && cmop->cmo_parsing_what != 4);
    // A later stage must not run on nothing: it gets the deal's default.
    if (!parsing && cmip && armp->armi_next) {
      f = cmip->cmi_index_fcastp = default_forecast(cmop);
      d = &cmop->cmo_default_index_dfcast;
    }
  }
  if (loc_dfcastp)
    *loc_dfcastp = d;
  if (loc_use_proxy)
    *loc_use_proxy =
        cmip && cmip->cmi_proxyp && cmip->cmi_proxyp->proxy_indextype != -999 && (!f || f->cinf_use_proxy);
  return f;
}

long cm_loan_arm_resetper_to_idx_need_date(CMO *cmop, CMINDEX *cmip, POOL_INFO *pip, ARM_INFO *armp, int ith_coup,
                                           int ignore_lookback) {
  const LOANATTR *la = pip->pi_loanattrp;
  const int pay_dd = la && la->loanattr_pay_dd >= 1 ? la->loanattr_pay_dd : 1;
  int k = ith_coup;
  if (cmip && cmip->cmi_derivedp && pay_dd > cmop->cmo_xinfo.xi_collat_determ_dd)
    k++;
  const int offset = cmop->cmo_deal_clock_info.dci_idx_deal_offset;
  if (offset != 1)
    k += 1 - offset;
  long paydate;
  // Cells beyond the vector are computed, never stored.
  if (k > 0 && cmop->cmo_coll_paydates && k - 1 < cmop->cmo_max_cf_vectsize + 21) {
    long &cell = cmop->cmo_coll_paydates[k - 1];
    if (cell <= 0)
      cell = addmo_yyyymmdd(cmop->cmo_start_gc_fdate, k - 1);
    paydate = cell;
  } else {
    paydate = addmo_yyyymmdd(cmop->cmo_start_gc_fdate, k - 1);
  }
  long date = cm_coll_paydate_to_loandate(cmop, paydate, pay_dd);
  if (!ignore_lookback && armp && armp->armi_lookback)
    date = add_yyyymmdd_standard(date, -armp->armi_lookback, 1, 1, nullptr, nullptr, nullptr);
  return date;
}

double cm_get_index_val_for_loan_arm_resetper(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp) {
  char *subname = loan_subname(cmop, pip, armp);
  ClockAt clock(cmop);
  const int offset = cmop->cmo_deal_clock_info.dci_idx_deal_offset;
  const long need = cmop->cmo_idx_need_date;
  cmop->cmo_curper = cm_deal_paydate_to_curper(cmop, need) + offset;
  cmop->cmo_collatper = modiff_yyyymmdd(need, cmop->cmo_start_gc_fdate) + offset;
  cmop->cmo_cur_paydate = addmo_yyyymmdd(cmop->cmo_curper_anchor_date, cmop->cmo_curper - 1);
  const CMINDEX *cmip = find_cmip(cmop, armp->armi_index);
  const bool formula = cmip && cmip->cmi_derivedp && cmip->cmi_derivedp->derived_method == DERIVED_FORMULA;
  if (formula || cmop->cmo_eval_expr_index_derived_mode == DERIVED_SUBNAME_PERIOD_MODE)
    if (MB *mbp = cmop->cmo_poolsym_mbp; mbp && mbp->mb_workp) {
      clock.wp = mbp->mb_workp;
      clock.wp->w_cur_per = (int16_t)cmop->cmo_collatper;
    }
  return cm_get_index_val3(cmop, armp->armi_index, subname, nullptr, cmop->cmo_eval_expr_blkp, 0, nullptr);
}

INDEX_DERIVED_PERIOD *cmo_get_derived_subname_index_derived_period(CMO *, CMINDEX *cmip, const char *subname) {
  for (const CMIHIST *h = cmip->cmi_cmihistp; h; h = h->cmih_next)
    if (history_of(h, subname)) {
      const INDEX_DERIVED_FCN_INFO *i = h->cmih_derived_subname_idfcnp;
      return i && i->idfcni_mode == DERIVED_SUBNAME_PERIOD_MODE ? i->idfcni_periodp : nullptr;
    }
  return nullptr;
}

void cmo_fill_mb_vindexrates(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, MB *mbp, CMINDEX *cmip, CINDEX_FCAST *fcastp,
                             CINDEX_DFCAST *dfcastp, long max_fcast_dates_vals_date, int calc_mode, int pool_per,
                             int init_loan_age, int pip_has_index_use_proxy, int pip_has_derived_index,
                             int pip_has_derived_index_period_base) {
  double *cells = mbp->mb_vindexrates;
  if (!cells)
    cm_fatalf(cmop, "CM_PI_TO_MBS_ARM: need malloc'ed indexvect");
  const int maxper = cmop->cmo_max_cf_vectsize;
  const CMO_PISERV_INFO *own = pip->pi_servp;

  if (own && (own->cmpiserv2_flags & SERV2_DERIVED_SLOW_PAY) && !cmop->cmo_running_cfs_when_parsing &&
      (calc_mode == 1 || pool_per <= 1)) {
    MB *scratch = cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active ? cm_thread_get_pool_mbp(cmop)
                                                                                      : cmop->cmo_pool_mbp;
    MBWORK *wp = cmop->cmo_coll_1calcflow_fcn ? pip->pi_workp : scratch ? scratch->mb_workp : nullptr;
    if (wp)
      wp->w_cpd_rate = 1;
    if (mbp->mb_next_pmt_month > 0) {
      const int freq = mbp->mb_freq > 0 ? mbp->mb_freq : 12;
      const int from = mbp->mb_last_pmt_month != 0 ? 1 - mbp->mb_last_pmt_month : mbp->mb_next_pmt_month - 12 / freq;
      struct Keep {
        CMO *c;
        int collatper;
        ~Keep() { c->cmo_collatper = collatper; }
      } keep{cmop, cmop->cmo_collatper};
      // Periods before the first sit past the vector's end; no loan looks
      // back more than ten.
      for (int p = std::max(from + 1, -10); p <= 0; p++) {
        cmop->cmo_collatper = p;
        ARM_INFO *a = cm_get_current_armp(cmop, armp, init_loan_age, p);
        cells[maxper + 5 - p] = cm_get_index_val3(cmop, a->armi_index, nullptr, nullptr, nullptr, 0, nullptr);
      }
    }
  }

  int first = 1, last = maxper;
  if (calc_mode != 1)
    first = last = std::max(pool_per, 1);
  const bool start_is_final = !armp->armi_next;
  ARM_INFO *stage = armp;
  char *subname = start_is_final ? loan_subname(cmop, pip, stage) : stage_subname(stage);
  int use_proxy = pip_has_index_use_proxy;
  if (dfcastp)
    dfcastp->dcinf_fcast_val_used = 0;
  int reset_start = mbp->mb_ntillreset;
  bool known_rate_done = false;
  const ARM_INFO *first_stage = pip->pi_armp;
  int filled = first - 1;

  for (int k = first; k <= last; k++) {
    bool changed = false;
    if (stage->armi_next && stage->armi_next->armi_stage_start_mo > 0) {
      ARM_INFO *at_k = cm_get_current_armp(cmop, stage, init_loan_age, k);
      if (at_k != stage) {
        if (has_index(at_k)) {
          CINDEX_DFCAST *d = nullptr;
          int proxy = 0;
          CINDEX_FCAST *f = cm_get_arm_index_fcast(cmop, at_k, &d, &proxy);
          CMINDEX *ip = cm_index_no_to_cmip(cmop, at_k->armi_index);
          // A stage whose index has nothing to read keeps the stage before.
          if (!f || (cm_pi2mbs_fcast_n_vals(f, d) <= 0 && !proxy && !ip->cmi_derivedp)) {
            fcastp = cm_get_arm_index_fcast(cmop, stage, &dfcastp, &use_proxy);
          } else {
            stage = at_k;
            changed = true;
            fcastp = f;
            dfcastp = d;
            use_proxy = proxy;
            cmip = ip;
          }
          subname = loan_subname(cmop, pip, stage);
          cmop->cmo_poolsym_armp = stage;
        } else {
          stage = at_k;
          changed = true;
        }
      }
    }
    if (changed || reset_start == 0)
      reset_start = stage->armi_ntillreset + k;
    filled = k;
    if (!has_index(stage)) {
      cells[k] = 0;
      if (!stage->armi_next)
        break;
      continue;
    }

    cmip = cm_index_no_to_cmip(cmop, stage->armi_index);
    const bool derived = cmip->cmi_derivedp != nullptr;
    if (derived)
      for (const CMIHIST *h = cmip->cmi_cmihistp; h; h = h->cmih_next)
        if (history_of(h, stage->armi_index_subname)) {
          if (const INDEX_DERIVED_FCN_INFO *i = h->cmih_derived_subname_idfcnp) {
            cmop->cmo_eval_expr_index_derived_mode = i->idfcni_mode;
            cmop->cmo_eval_expr_blkp = i->idfcni_blkp;
            cmop->cmo_eval_expr_index_derived_periodp = i->idfcni_periodp;
          }
          break;
        }
    // With an averaging period the lookback already sits in its lag.
    cmop->cmo_idx_need_date =
        cm_loan_arm_resetper_to_idx_need_date(cmop, cmip, pip, stage, k, pip_has_derived_index_period_base);
    const bool from_schedule = dfcastp && dfcastp->dcinf_fcast_val_used && cm_pi2mbs_fcast_n_vals(fcastp, dfcastp) > 0 &&
                               calc_mode == 1 && start_is_final && !use_proxy && !derived;
    cells[k] = from_schedule ? cm_get_index_val_with_schedule(cmop, cmip, fcastp, dfcastp, cmop->cmo_idx_need_date,
                                                              stage->armi_index, subname, nullptr, nullptr, 0)
                             : cm_get_index_val_for_loan_arm_resetper(cmop, pip, stage);

    if (!known_rate_done && first_stage && first_stage->armi_known_next_netrate > 0 && k == reset_start &&
        !(dfcastp && dfcastp->dcinf_fcast_val_used) && !cmop->cmo_use_vindex0) {
      const double mult = stage->armi_index_multiplier == 0 ? 1 : stage->armi_index_multiplier;
      cells[k] = (first_stage->armi_known_next_netrate - stage->armi_netmargin) / mult;
      known_rate_done = true;
    }

    // Past the last known or forecast date the last stage's index no longer moves.
    if (!use_proxy && !pip_has_derived_index && !derived && cmop->cmo_idx_need_date > max_fcast_dates_vals_date &&
        !stage->armi_next)
      break;
  }
  mbp->mb_nindexrates = (int16_t)filled;
}

int cm_add_new_extended_index_if_needed(CMO *cmop, int idl_index_no, const char *ext_index_name) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (!e || !e->cmoenv_idl_indexes_names_list || idl_index_no < 0 || idl_index_no >= e->cmoenv_n_idl_indexes) {
    cm_index_errdieno(cmop, idl_index_no);
    cm_fatalf(cmop, "Bad index# %d ", idl_index_no);
  }
  const char *name = e->cmoenv_idl_indexes_names_list[idl_index_no];
  if (e->cmoenv_vindex_names)
    for (int k = 0; k <= e->cmoenv_max_n_index_name; k++)
      if (e->cmoenv_vindex_names[k] && !strcmp(e->cmoenv_vindex_names[k], name))
        return k;
  INDEXIDL *idl = e->cmoenv_v_idl_indexes ? e->cmoenv_v_idl_indexes[idl_index_no] : nullptr;
  return cm_add_new_extended_index(cmop, ext_index_name, idl ? idl->indexidl_fullname : nullptr, idl);
}
