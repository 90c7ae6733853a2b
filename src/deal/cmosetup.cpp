// Set-up of a freshly allocated top deal from the caller's options record:
// threads, environment, option copies, directories, the default treasury curve.
#include <cstring>
#include <initializer_list>

#include "deal/cmoutil.h"
#include "formula/expr.h"
#include "parser/cmolex.h"

BALLOON_EXTENSION cmo_empty_balloon_extension;

static constexpr int DEFAULT_MAX_CF_VECTSIZE = 27;
static constexpr int OVERRIDE_VECTSIZE_MARK = -9988;
static constexpr int USE_HIST_ALL = 999;
static constexpr int USE_HIST_AT_SETTLE = 1000;
static constexpr int USE_HIST_INDEX_ONLY = 1001;
static constexpr int TRADING_ACCURACY_NO_MERGE = 66;  // 'B'
static constexpr int EXTENDED_CMT_20YR = 9998;

template <class T>
static T *alloc_n(CMO *cmop, int64_t n) {
  return (T *)orvelsys_sizemalloc_exact(n * (int64_t)sizeof(T), &cmop->cmo_orvelsys, nullptr);
}

template <class T>
static T *copy_record(CMO *cmop, const T &src) {
  T *copy = alloc_n<T>(cmop, 1);
  memcpy((void *)copy, (const void *)&src, sizeof(T));
  return copy;
}

static char *copy_text(CMO *cmop, const char *text) {
  return text ? orvelsys_cpymalloc(text, &cmop->cmo_orvelsys, nullptr) : nullptr;
}

// Adding an index name belongs to the index definitions; until they land,
// the one extended index the treasury curve may need is added here.
static int add_extended_index(CMO *cmop, const char *name, const char *fullname) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  for (int i = 0; i <= e->cmoenv_max_n_index_name; i++)
    if (e->cmoenv_vindex_names[i] && strcmp(e->cmoenv_vindex_names[i], name) == 0)
      return i;
  const int n_old = e->cmoenv_max_n_index_name + 2;
  const int n_new = n_old + 1;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  e->cmoenv_vindex_names = (char **)orvelsys_realloc(e->cmoenv_vindex_names, n_old * (int64_t)sizeof(char *),
                                                     n_new * (int64_t)sizeof(char *), sysp, nullptr);
  e->cmoenv_vindex_datas = (INDEXIDL **)orvelsys_realloc(e->cmoenv_vindex_datas, n_old * (int64_t)sizeof(INDEXIDL *),
                                                         n_new * (int64_t)sizeof(INDEXIDL *), sysp, nullptr);
  const int no = ++e->cmoenv_max_n_index_name;
  e->cmoenv_vindex_names[no] = copy_text(cmop, name);
  INDEXIDL *d = alloc_n<INDEXIDL>(cmop, 1);
  d->indexidl_name = copy_text(cmop, name);
  d->indexidl_fullname = copy_text(cmop, fullname);
  d->indexidl_type = copy_text(cmop, "S");
  e->cmoenv_vindex_datas[no] = d;
  cm_alloc_cmo_vindex_info(cmop);
  return no;
}

int cm_is_us_treas_index(CMO *cmop, int index_no, int *loc_actual_index_no) {
  const int nodes = cmop->cmo_alterusep ? cmop->cmo_alterusep->altu_yldcrv_nodes : 0;
  int actual = index_no;
  int yes = 0;
  switch (index_no) {
    case 4:
    case 6:
    case 8:
    case 12:
    case 13:
    case 15:
      yes = 1;
      break;
    case 5:
      yes = (nodes & ALTU_YLDCRV_ALSO1YR) != 0;
      break;
    case 7:
      yes = (nodes & ALTU_YLDCRV_ALSO7YR) != 0;
      break;
    case 11:
      yes = (nodes & ALTU_YLDCRV_ALSO3YR) != 0;
      break;
    case EXTENDED_CMT_20YR:
      if (nodes & ALTU_YLDCRV_ALSO20YR) {
        if (!cmop->cmo_accept_extended_index_list)
          cm_errdie(cmop, 0, nullptr,
                    "Setting ALTU_YLDCRV_ALSO20YR requires ocmomisc_accept_extended_index_list = TRUE", "", "");
        actual = add_extended_index(cmop, "CMT_20YR", "20 Year US Treasury Rate");
        yes = 1;
      }
      break;
    default:
      break;
  }
  if (yes && loc_actual_index_no)
    *loc_actual_index_no = actual;
  return yes;
}

static const double v_supported_treas_nodes_vals[10] = {0.25, 0.5, 1, 2, 3, 5, 7, 10, 20, 30};
static const int v_supported_treas_nodes_refs[10] = {4, 13, 5, 12, 11, 6, 7, 8, EXTENDED_CMT_20YR, 15};

static void setup_default_curve(CMO *cmop) {
  RATE_CURVE *c = cmo_alloc_ratecrvp(cmop, cm_get_cur_cmoenvp(cmop), 10);
  cmop->cmo_rate_curvep = c;
  for (int i = 0; i < 10; i++) {
    int actual = -1;
    if (cm_is_us_treas_index(cmop, v_supported_treas_nodes_refs[i], &actual)) {
      c->ratecrv_v_nodes_vals[c->ratecrv_n_nodes] = v_supported_treas_nodes_vals[i];
      c->ratecrv_v_nodes_refs[c->ratecrv_n_nodes] = actual;
      c->ratecrv_n_nodes++;
    }
  }
}

static void setup_override_paths(CMO *cmop, char **entries) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  char *prime =
      copy_text(cmop, cmop->cmo_prefix_cduname && cmop->cmo_prefix_cduname[0] ? cmop->cmo_prefix_cduname : "????");
  orvelsys_fix_directory(&prime, 0, sysp, nullptr);
  int n = 0;
  while (entries[n])
    n++;
  char **v = alloc_n<char *>(cmop, n + 4);
  v[0] = prime;
  cmop->cmo_override_full_cdu_paths = v;
  const size_t prime_len = strlen(prime);
  for (int i = 0; i < n; i++) {
    const char *entry = entries[i];
    const size_t entry_len = strlen(entry);
    char *out = alloc_n<char>(cmop, (int64_t)(prime_len + entry_len + 11));
    v[i + 1] = out;
    const char *path = entry_len >= 2 ? entry + 2 : "";
    if (entry[0] == 'A') {
      memcpy(out, path, strlen(path));
    } else if (entry[0] == 'R') {
      memcpy(out, prime, prime_len);
      if (path[0]) {
        out[prime_len] = '/';
        memcpy(out + prime_len + 1, path, strlen(path));
      }
    }
  }
  cmop->cmo_override_paths_handle = orvelsys_alt_path_init2(nullptr, v[0], v + 1, 0, sysp, nullptr);
}

void cm_setup_cmop(OCMO *ocmop, OCMOMISC *ocmomiscp, int ngrossrates, int nremterms, double *vgrossrates,
                   int *vremterms, char *dir_prefix, char *deal_name, int deal_mode, long settle_date) {
  CMO *cmop = ocmop->ocmo_cmop;
  OCMOMISC_ALTERUSE *alt = &ocmomiscp->ocmomisc_alteruse;

  // 1-4: threads, then the environment (a recording run stays on one thread).
  bool any_threads = false;
  for (int n : alt->altu_v_max_threads)
    any_threads = any_threads || n != 0;
  if (any_threads && !ocmomiscp->ocmomisc_isr_fn)
    cm_thread_init_cmoth_ctrlp(cmop, alt->altu_v_max_threads);
  CMOENV *candidate = nullptr;
  if (alt->altu_loc_cache_ocmop && *alt->altu_loc_cache_ocmop && !cmop->cmo_thread_ctrlp) {
    CMO *cached = (*alt->altu_loc_cache_ocmop)->ocmo_cmop;
    if (cached) {
      CMOTH_CTRL *cctrl = cached->cmo_thread_ctrlp;
      candidate = cctrl && cctrl->cmoth_ctrl_active ? cm_thread_get_cmoenvp(cached) : cached->cmo_cmoenvp;
    }
  }
  const bool took_cached = candidate && !cmop->cmo_cmoenvp;
  cm_link_cmoenvp(cmop, candidate, ocmomiscp);
  if (took_cached && cmop->cmo_cmoenvp->cmoenv_strvar_toptkn)
    parseval_set_sysp(cmop->cmo_cmoenvp->cmoenv_strvar_toptkn, cmop, &cmop->cmo_orvelsys);
  cm_init_char_types(cm_get_cur_cmoenvp(cmop)->cmoenv_pars_dbl_chrs);

  // 6: fixed defaults, the records, the names.
  cmop->cmo_max_pools_origterm = 1;
  cmop->cmo_max_pools_remterm = 1;
  cmop->cmo_p_frac_to_matriarch = 1.0;
  cmop->cmo_max_cf_vectsize = DEFAULT_MAX_CF_VECTSIZE;
  cmop->cmo_at_init_max_cf_vectsize = 1;
  cmop->cmo_stats_prev_run_trno = -1002;
  cmop->cmo_stats_prev_run_scenario = -1;
  cmop->cmo_stats_prev_disc_margin_index_lag = -999;
  cmop->cmo_subacct_pda_active = -1; // no sub-account pays until a FROM rule names one
  cmop->cmo_grandma_cdu_date = ocmo_YyyyMmDd_addmo(ocmo_YyyyMmDd_today(), -12, 0);
  cmop->cmo_ocmomiscp = ocmomiscp;
  cmop->cmo_assoc_ocmop = ocmop;
  cmop->cmo_where_is_matriarch = cmop;
  cmop->cmo_dealname = copy_text(cmop, deal_name);
  cmop->cmo_prefix_dealname = copy_text(cmop, dir_prefix);
  cmop->cmo_mode = deal_mode;
  cmop->cmo_use_hist = ocmomiscp->ocmomisc_use_hist;

  // 7: settlement.
  if (deal_mode != 0 && deal_mode != 5) {
    cmop->cmo_bond_settle_date = settle_date;
    if (cmop->cmo_use_hist == USE_HIST_AT_SETTLE) {
      cmop->cmo_use_hist = 0;
      cmop->cmo_ignore_cdu_asofdate = settle_date;
    }
  } else {
    cmop->cmo_bond_settle_date = 0;
    if (cmop->cmo_use_hist > 0)
      cmop->cmo_use_hist = 0;
    cmop->cmo_matriarch_at_pricing = 1;
  }

  // 8: plain options (one-character members keep the low eight bits).
  cmop->cmo_idx_directory = copy_text(cmop, ocmomiscp->ocmomisc_idx_directory);
  cmop->cmo_idx_filename = copy_text(cmop, ocmomiscp->ocmomisc_idx_filename);
  cmop->cmo_use_duebill = (char)ocmomiscp->ocmomisc_use_duebill;
  cmop->cmo_use_vindex0 = (char)ocmomiscp->ocmomisc_use_vindex0;
  cmop->cmo_newdeal_idx = (char)ocmomiscp->ocmomisc_newdeal_idx;
  cmop->cmo_cmoerrp->cmoerr_pars_hide_errmsgs = ocmomiscp->ocmomisc_hide_errmsgs;
  cmop->cmo_cmoerrp->cmoerr_error_checking_level = (signed char)ocmomiscp->ocmomisc_error_checking_level;
  cmop->cmo_nuservals = ocmomiscp->ocmomisc_nuservals;
  cmop->cmo_uservals = ocmomiscp->ocmomisc_uservals;
  cmop->cmo_settle_with_cdu_date = (char)ocmomiscp->ocmomisc_settle_with_cdu_date;
  cmop->cmo_trading_accuracy_not_required = (char)ocmomiscp->ocmomisc_trading_accuracy_not_required;
  cmop->cmo_accept_currency = (char)ocmomiscp->ocmomisc_accept_currency;
  cmop->cmo_accept_extended_index_list = (char)ocmomiscp->ocmomisc_accept_extended_index_list;
  cmop->cmo_dskio_include_collat = (char)ocmomiscp->ocmomisc_make_collat_tranche;
  cmop->cmo_orvel_app_spec = (char)ocmomiscp->ocmomisc_closing_sched_case;
  cmop->cmo_with_historical_collat =
      ocmomiscp->ocmomisc_closing_sched_case == 1 || ocmomiscp->ocmomisc_closing_sched_case == 2;
  cmop->cmo_explode_pools = (char)ocmomiscp->ocmomisc_explode_pools;
  cmop->cmo_clamp_floaters = (char)ocmomiscp->ocmomisc_clamp_floaters;
  cmop->cmo_seek_cdi_collat_assumption = (char)ocmomiscp->ocmomisc_seek_cdi_collat_assumption;
  cmop->cmo_read_whole_idx_file = (char)ocmomiscp->ocmomisc_read_whole_idx_file;
  cmop->cmo_index_forecast_resolution = ocmomiscp->ocmomisc_index_forecast_resolution;
  cmop->cmo_orig_index_forecast_resolution = ocmomiscp->ocmomisc_index_forecast_resolution;
  cmop->cmo_instruct_body_fcn = ocmomiscp->ocmomisc_instruct_body_fcn;
  cmop->cmo_instruct_trblk_fcn = ocmomiscp->ocmomisc_instruct_trblk_fcn;
  cmop->cmo_instruct_trblk_updt_fcn = ocmomiscp->ocmomisc_instruct_trblk_updt_fcn;
  cmop->cmo_instruct_sched_fcn = ocmomiscp->ocmomisc_instruct_sched_fcn;
  cmop->cmo_instruct_collat_fcn = ocmomiscp->ocmomisc_instruct_collat_fcn;
  cmop->cmo_instruct_index_fcn = ocmomiscp->ocmomisc_instruct_index_fcn;
  cmop->cmo_instruct_latest_cdu_yymm = ocmomiscp->ocmomisc_instruct_latest_cdu_yymm;
  cmop->cmo_cdi_user_fcn = ocmomiscp->ocmomisc_cdi_user_fcn;
  cmop->cmo_parse_progress_fcn = ocmomiscp->ocmomisc_parse_progress_fcn;

  // 9: the merge text is the caller's and stays so.
  if (ocmomiscp->ocmomisc_merge_into_cdi && cmop->cmo_trading_accuracy_not_required != TRADING_ACCURACY_NO_MERGE) {
    CMO_MERGE *m = alloc_n<CMO_MERGE>(cmop, 1);
    m->cmomerge_string = ocmomiscp->ocmomisc_merge_into_cdi;
    m->cmomerge_str_length = 0;
    m->cmomerge_status = 1;
    cmop->cmo_v_merge_into_cdi[0] = m;
  }

  // 10: horizon.
  const int ovr = ocmomiscp->ocmomisc_override_max_cf_vectsize;
  if (ovr > 0 || ovr == OVERRIDE_VECTSIZE_MARK)
    cmop->cmo_override_max_cf_vectsize = ovr;
  else
    cmop->cmo_add_to_max_cf_vectsize = -ovr;

  // 11: recording file, ratios, sub-records.
  cmop->cmo_isr_fn = copy_text(cmop, ocmomiscp->ocmomisc_isr_fn);
  cmop->cmo_ratios_frac = alloc_n<double>(cmop, 1);
  cmop->cmo_ratios_subjto = alloc_n<double>(cmop, 1);
  cmop->cmo_nratios = 1;
  cmop->cmo_altercollatp = copy_record(cmop, ocmomiscp->ocmomisc_altercollat);
  cmop->cmo_alteroptp = copy_record(cmop, ocmomiscp->ocmomisc_alteropt);
  cmop->cmo_alterusep = copy_record(cmop, *alt);
  cmop->cmo_alterusep->altu_ppmdl_dirpath = nullptr;
  cmop->cmo_alterusep->altu_ppmdl_dirpath = copy_text(cmop, alt->altu_ppmdl_dirpath);
  cmop->cmo_clusterp = copy_record(cmop, ocmomiscp->ocmomisc_cluster);
  OCMOMISC_ALTERUSE *altc = cmop->cmo_alterusep;

  // 12: child cash-flow access.
  cmop->cmo_allow_scen_cf_access = 1;
  int access = altc->altu_allow_child_cf_access;
  if (access & ALTU_ALLOW_CHILD_SCEN_CF) {
    access &= ~ALTU_ALLOW_CHILD_SCEN_CF;
    if (access != 2)
      cm_errdie(cmop, 0, nullptr,
                " ALTU_ALLOW_CHILD_SCEN_CF modifier could apply only to ALTU_ALLOW_CHILD_DEAL_DATA_FROM", "", "");
  }
  cmop->cmo_allow_cf_access = access == 1 ? 3 : access == 2 ? 2 : 1;

  // 13, 14: single tranche, cluster grids.
  cmop->cmo_single_tranche_only = copy_text(cmop, altc->altu_single_tranche_only);
  CLUSTER *cl = cmop->cmo_clusterp;
  if (ngrossrates) {
    if (cl->cluster_ngrossrates)
      cm_errdie(cmop, 0, nullptr, "Can't set ngrossrates in both ocmomisc and ocmo_deal", "", "");
    cl->cluster_ngrossrates = ngrossrates;
    cl->cluster_vgrossrates = vgrossrates;
  }
  if (nremterms) {
    if (cl->cluster_nremterms)
      cm_errdie(cmop, 0, nullptr, "Can't set nremterm in both ocmomisc and ocmo_deal", "", "");
    cl->cluster_nremterms = nremterms;
    cl->cluster_vremterms = vremterms;
  }

  // 15, 16: defaults of a record the initialiser did not set up.
  CMO_OCMOMISC_INTERNAL_INFO internal;
  memcpy(&internal, ocmomiscp->ocmomisc_internal_info.internal_info_buff, sizeof internal);
  if (internal.misc_setup_mode == 0) {
    if (ocmomiscp->ocmomisc_alteropt.alto_explode_contribution_min == 0)
      cmop->cmo_alteroptp->alto_explode_contribution_min = 500;
    if (alt->altu_limit_hist_lookback == 0)
      altc->altu_limit_hist_lookback = 999;
  }
  if (cmop->cmo_seek_cdi_collat_assumption == 2 || cmop->cmo_seek_cdi_collat_assumption == 3)
    cmop->cmo_alteroptp->alto_ignore_paiddown_collat = 0;

  // 17: history, in this order.
  cmop->cmo_use_idx_hist = cmop->cmo_use_hist;
  if (cmop->cmo_use_hist == USE_HIST_INDEX_ONLY)
    cmop->cmo_use_idx_hist = USE_HIST_ALL;
  if (cmop->cmo_use_idx_hist < 0) {
    cmop->cmo_use_idx_hist = USE_HIST_ALL;
    cmop->cmo_use_idx_hist_explicit = 1;
  }
  if (cmop->cmo_use_hist < 0)
    cmop->cmo_use_hist = cmop->cmo_use_hist == -USE_HIST_ALL ? USE_HIST_ALL : 0;
  if (cmop->cmo_with_historical_collat) {
    cmop->cmo_use_idx_hist = USE_HIST_ALL;
    cmop->cmo_use_idx_hist_explicit = 1;
  }

  // 18: derived members.
  cmop->cmo_max_n_addl_trs = (altc->altu_max_n_addl_items[1] > 0 ? altc->altu_max_n_addl_items[1] : 0) +
                             (altc->altu_max_n_addl_items[2] > 0 ? altc->altu_max_n_addl_items[2] : 0);
  cmop->cmo_dskio_make_all_collat_tranches = cmop->cmo_dskio_include_collat == 7;
  cmop->cmo_current_include_prepaypenalty = cmop->cmo_altercollatp->altc_include_prepaypenalty;
  cmop->cmo_dont_optimize_rules = cmop->cmo_alteroptp->alto_dont_optimize_rules;
  int topdeal_only = altc->altu_pars_topdeal_only;
  if (topdeal_only < 0) {
    topdeal_only = -topdeal_only;
    cmop->cmo_pars_skip_collat = (char)topdeal_only;
  }
  cmop->cmo_pars_topdeal_only = (char)topdeal_only;

  // 19: INSTRUCT debug output.
  if (ocmomiscp->ocmomisc_instruct_out_fn && ocmomiscp->ocmomisc_instruct_out_fn[0])
    cmop->cmo_instruct_out_fp = orvelsys_chkfopen(ocmomiscp->ocmomisc_instruct_out_fn, "w",
                                                  " INSTRUCT debug output file", &cmop->cmo_orvelsys, nullptr);

  // 20: directories.
  orvelsys_split_directories(cmop->cmo_prefix_dealname, &cmop->cmo_prefix_cdiname, &cmop->cmo_prefix_cduname,
                             &cmop->cmo_orvelsys, nullptr);
  if (altc->altu_base_cdi_path) {
    if (!altc->altu_base_cdu_path)
      cm_errdie(cmop, 0, nullptr, " setting OCMOMISC field altu_base_cdu_path required when altu_base_cdi_path is used",
                "", "");
    orvelsys_free(cmop->cmo_prefix_cdiname, 0, &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_prefix_cdiname = copy_text(cmop, altc->altu_base_cdi_path);
    orvelsys_free(cmop->cmo_prefix_cduname, 0, &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_prefix_cduname = copy_text(cmop, altc->altu_base_cdu_path);
  } else if (altc->altu_base_cdu_path) {
    cm_errdie(cmop, 0, nullptr, " setting OCMOMISC field altu_base_cdi_path required when altu_base_cdu_path is used",
              "", "");
  }

  // 21-24: override directories, balloon extensions, index records, curve.
  if (altc->altu_override_cdu_paths)
    setup_override_paths(cmop, altc->altu_override_cdu_paths);
  cmop->cmo_cur_balloon_extension = &cmo_empty_balloon_extension;
  cmop->cmo_vballoon_extensions = &cmo_empty_balloon_extension;
  cm_alloc_cmo_vindex_info(cmop);
  setup_default_curve(cmop);
}
