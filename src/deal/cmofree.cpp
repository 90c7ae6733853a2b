// Teardown of a deal tree: the deal part of every deal (children first),
// the environment link, then what the top deal owns for the whole tree.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmostate.h"
#include "deal/cmoutil.h"
#include "formula/expr.h"

void cmo_clear_deal_specific(CMO *cmop) {
  memset((void *)cmop, 0, offsetof(CMO, cmo_dont_free_from_this_down));
}

/* ---- index records ---- */

static void free_vindex_info(CMO *cmop) {
  if (!cmop->cmo_vindex_info)
    return;
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmi = cmop->cmo_vindex_info[i];
    if (!cmi)
      continue;
    free_ptr(cmop, &cmi->cmi_name);
    free_ptr(cmop, &cmi->cmi_fullname);
    if (CINDEX_PROXY *px = cmi->cmi_proxyp) {
      if (px->proxy_index_derived_periodp_is_allocated)
        cmo_free_index_derived_periodp(cmop, &px->proxy_index_derived_periodp);
      px->proxy_index_derived_periodp = nullptr;
      free_ptr(cmop, &cmi->cmi_proxyp);
    }
    cmo_free_cmi_transitionp(cmop, cmi);
    cm_free_cmi_derivedp(cmop, cmi);
    cmo_index_reset(cmop, cmi);
    free_ptr(cmop, &cmop->cmo_vindex_info[i]);
  }
  free_ptr(cmop, &cmop->cmo_vindex_info);
}

/* ---- the deal part ---- */

/* Frees the REMIC tax trusts. Until the tax code lands nothing makes a trust
   with parts of its own: the list is one block. */
static void cmo_free_tax_trust_list(CMO *cmop, struct TAX_TRUST **loc_trustp_list) {
  free_ptr(cmop, loc_trustp_list);
}

static void free_deal_members(CMO *cmop, bool top) {
  // Tax trusts exist only on a top deal that runs taxable cash flows.
  if (top && cmop->cmo_alterusep && cmop->cmo_alterusep->altu_run_taxable_cf)
    cmo_free_tax_trust_list(cmop, &cmop->cmo_tax_trust_list);
  // The deal's identifier records.
  for (OCMO_TR_ALTID_INFO *&a : cmop->cmo_altidp)
    cm_free_altidp(cmop, &a);
  cm_free_cmoccphbp(cmop, &cmop->cmo_cmoccphbp);
  cmcpy_free_mod(cmop, &cmop->cmo_class_pvcf_freezp, 1);
  cm_free_cmo_pfilep(cmop);
  cm_deal_close(cmop);
  // The reader's buffers; its queue buffer goes back to the environment.
  cm_free_qbuff(cmop, &cmop->cmo_qbuffer_anchor);
  for (char **b : {&cmop->cmo_pars_rdrec, &cmop->cmo_pars_merge_anchor, &cmop->cmo_pars_save_body_rdrec,
                   &cmop->cmo_prepayscript_input_save_str, &cmop->cmo_altfile_fnbuff})
    free_ptr(cmop, b);
  cmop->cmo_pars_tknp = cmop->cmo_pars_rdrec_raw = nullptr;
  // Scenario result stores with their block stages.
  cm_free_all_scen_dskio(cmop);
  cm_free_asset_expr_n_hash_info(cmop);
  // Merge texts taken over from the caller are not the deal's.
  for (CMO_MERGE *&m : cmop->cmo_v_merge_into_cdi) {
    if (!m)
      continue;
    if (m->cmomerge_str_length)
      free_ptr(cmop, &m->cmomerge_string);
    free_ptr(cmop, &m);
  }
  for (char **t : {&cmop->cmo_dealname, &cmop->cmo_dealname_orig, &cmop->cmo_prefix_cdiname, &cmop->cmo_prefix_cduname,
                   &cmop->cmo_idx_directory})
    free_ptr(cmop, t);
  free_ptr(cmop, &cmop->cmo_trans_setp);
  cmo_free_errbuffs(cmop);
  // Parse-error texts and file names; they may hold the fixed
  // out-of-memory text, which is never freed.
  for (char **t : {&cmop->cmo_pars_errmsg1, &cmop->cmo_pars_errmsg2, &cmop->cmo_pars_errmsg3, &cmop->cmo_pars_errrec,
                   &cmop->cmo_pars_cdi_fn})
    orvelsys_errmsg_free(t, &cmop->cmo_orvelsys, nullptr);
  for (char **t : {&cmop->cmo_deal_userstr, &cmop->cmo_deal_comment_str, &cmop->cmo_deal_modeling_notes_str,
                   &cmop->cmo_deal_portfolio_str, &cmop->cmo_deal_bd_center, &cmop->cmo_features_required,
                   &cmop->cmo_def_idx_filename, &cmop->cmo_last_payrule_section_name,
                   &cmop->cmo_non_paymonth_section_name, &cmop->cmo_pars_idx_fn, &cmop->cmo_pars_cdu_fn,
                   &cmop->cmo_pars_cda_fn})
    free_ptr(cmop, t);
  orvelsys_strv_free_str(&cmop->cmo_obsolete_payrule_section_strv, &cmop->cmo_orvelsys, nullptr);
  cm_free_bd_centerp(cmop, &cmop->cmo_deal_bd_centerp, 1);
  free_ptr(cmop, &cmop->cmo_generic_instr_string);
  free_ptr(cmop, &cmop->cmo_pre_parsing_reinv_collat_delayed_errmsg);
  free_ptr(cmop, &cmop->cmo_vasset_types);
  for (char **t : {&cmop->cmo_skipto_label, &cmop->cmo_modeler_initial, &cmop->cmo_compatible_cmover,
                   &cmop->cmo_deal_country_code})
    free_ptr(cmop, t);
  orvelsys_strv_free_str(&cmop->cmo_requested_loandata, &cmop->cmo_orvelsys, nullptr);
  orvelsys_strv_free_str(&cmop->cmo_bv_addl_strv, &cmop->cmo_orvelsys, nullptr);
  free_ptr(cmop, &cmop->cmo_coll_paydates);
  free_ptr(cmop, &cmop->cmo_coll_paydate_to_determdate_cache);
  free_ptr(cmop, &cmop->cmo_tmp_pool_mb_vpreprates);
  free_ptr(cmop, &cmop->cmo_deal_vcurbal);
  free_formula(&cmop->cmo_cashflow_reinv_toptkn);
  cmo_orvelfile_free(cmop, &cmop->cmo_pars_cdu_orvelfilep);
  free_ptr(cmop, &cmop->cmo_vsupport_basis_groupnos);
  for (unsigned char ***m : {&cmop->cmo_class_support_matrix, &cmop->cmo_tranche_support_matrix}) {
    if (*m)
      free_ptr(cmop, &(*m)[0]);  // the one block the rows point into
    free_ptr(cmop, m);
  }
  free_ptr(cmop, &cmop->cmo_credit_curbals);
  free_ptr(cmop, &cmop->cmo_credit_accums);
  // The scenario centres belong to the environment: the vector only.
  orvelsys_strv_free(&cmop->cmo_dynamic_defined_bdcp_strv, &cmop->cmo_orvelsys, nullptr);
  // Debug watches and the parse and symbol work vectors.
  cm_free_addl_cmop(cmop);
  cmo_free_daycountp(cmop, &cmop->cmo_cashflows_force_daycountp);
  cmo_free_daycountp(cmop, &cmop->cmo_stats_force_daycountp);
  cmo_free_businessdayp(cmop, &cmop->cmo_cashflows_force_businessdayp);
  cmo_free_businessdayp(cmop, &cmop->cmo_stats_force_businessdayp);
  cmo_free_businessdayp(cmop, &cmop->cmo_dummy_daily_businessdayp);
  cm_free_cmostats_cache(cmop, &cmop->cmo_stats_till_next_coup_cache);
  cm_free_cmostats_cache(cmop, &cmop->cmo_stats_per_till_next_coup_cache);
  free_ptr(cmop, &cmop->cmo_waterfall_report);
  free_ptr(cmop, &cmop->cmo_save_cfassum_no_activityp);
  cmo_free_cmo_index_fcastp(cmop, &cmop->cmo_default_index_fcastp);
  cm_free_wtrap_list(cmop, &cmop->cmo_wtr_action_list);
  // Block stages and blocks.
  cm_free_all_pb_v_scen_stages(cmop);
  while (PAYBLOCK *b = cmop->cmo_blocks) {
    cmop->cmo_blocks = b->pb_next;
    cmo_free_blkp(cmop, &b);
  }
  // Pay rules and ratio vectors.
  cm_free_payrules(cmop, &cmop->cmo_payrules);
  cm_free_payrules(cmop, &cmop->cmo_temp_section_payrules);
  for (CLASSIC_PAYRULE_ANCHOR *&a : cmop->cmo_payrule_section_vpayrules)
    cm_free_payrules(cmop, &a);
  if (PAY_RULE *rules = cmop->cmo_tmp_prp) {
    cmop->cmo_tmp_prp = nullptr;
    cmo_alloc_free(cmop, rules);
  }
  free_ptr(cmop, &cmop->cmo_ratios_frac);
  free_ptr(cmop, &cmop->cmo_ratios_subjto);
  // Tranches, each freed once through the chain; the lookup vector holds no tranche of its own.
  while (TRANCHE *t = cmop->cmo_tranches) {
    cmop->cmo_tranches = t->t_next;
    cmo_free_tranche(cmop, &t);
  }
  cmop->cmo_rtranches = nullptr;
  // The name readers' scratch name owns the long name behind its key.
  cmo_free_embed_longname(cmop, cmop->cmo_tmp_trname);
  free_ptr(cmop, &cmop->cmo_vtranches);
  free_ptr(cmop, &cmop->cmo_vtranches_display_order);
  free_ptr(cmop, &cmop->cmo_pip_support_tranche_saved_tranche_retvals);
  if (cmop->cmo_vtrnames_define_display_order)
    Orvelsys_free_vector_of_strings(&cmop->cmo_vtrnames_define_display_order, cmop->cmo_ntrnames_define_display_order,
                                    &cmop->cmo_orvelsys, nullptr);
  cmop->cmo_vtrnames_define_display_order = nullptr;
  // Rating agencies, aggregation unions.
  cmo_free_rating_agencies(cmop);
  cmo_free_aggunions_lists(cmop);
  cm_free_deal_effective_collars(cmop);
  // Pools, before the option copies whose callbacks release their
  // user data; transactions also when no transaction set was ever made.
  cm_free_wavg_mpip(cmop);
  cm_free_mpip(cmop);
  cm_free_vpips_reinv_collat(cmop);
  if (cmop->cmo_v_collat_transact_sets || cmop->cmo_transact_list)
    cm_free_collat_transact_sets(cmop);
  cm_free_script_handle(cmop, &cmop->cmo_prepayscriptp);
  // What the deal writer kept of the part it was writing.
  // A body record is the writer's to free at once; one left behind by an
  // interrupted write goes here too.
  switch (cmop->cmo_pars_what_instruct) {
    case CMO_INSTRUCT_BODY:
      cm_free_ibdp(cmop);
      break;
    case CMO_INSTRUCT_TRBLK:
      cm_free_itrp(cmop);
      break;
    case CMO_INSTRUCT_TRBLKU:
      cm_free_itrup(cmop);
      break;
    case CMO_INSTRUCT_SCHED:
      cm_free_isap(cmop);
      break;
    case CMO_INSTRUCT_POOL:
      cm_free_ipip(cmop);
      break;
    default:
      break;
  }
  // Pay-what and pay-rule script definitions.
  for (int i = 0; cmop->cmo_paywhat_defp_strv && i < cmop->cmo_paywhat_defp_strv->strv_n; i++)
    cm_free_pwdefp(cmop, (PAYWHAT_DEF **)&cmop->cmo_paywhat_defp_strv->strv_str[i]);
  orvelsys_strv_free(&cmop->cmo_paywhat_defp_strv, &cmop->cmo_orvelsys, nullptr);
  // The names are the built-in list's and the definitions'.
  orvelsys_strv_free(&cmop->cmo_paywhat_list_strv, &cmop->cmo_orvelsys, nullptr);
  for (int i = 0; cmop->cmo_prscript_defp_strv && i < cmop->cmo_prscript_defp_strv->strv_n; i++)
    cm_free_prsdefp(cmop, (PAYRULE_SCRIPT_DEF **)&cmop->cmo_prscript_defp_strv->strv_str[i]);
  orvelsys_strv_free(&cmop->cmo_prscript_defp_strv, &cmop->cmo_orvelsys, nullptr);
  // Groups, names, DEFINE variables, credits, classes, exchanges, aliases.
  cmo_groups_free(cmop);
  cmo_varnames_free(cmop);
  cmo_definevars_free(cmop);
  // The standardized variables are records of the DEFINE chain just freed.
  cmop->cmo_standardvars = nullptr;
  cm_free_credit_list(cmop);
  cm_free_classes(cmop, &cmop->cmo_classes);
  cm_free_cmo_addlx_list(cmop);
  cm_free_cmolxfp(cmop, &cmop->cmo_ledger_xferp);
  cmo_abs_summary_info_free(cmop);
  cm_free_dealstats_info(cmop, &cmop->cmo_cdu_const_dealstats, 0);
  cm_free_dealstats_info(cmop, &cmop->cmo_ignore_cdu_const_dealstats, 0);
  cmo_exchange_free(cmop);
  cmo_alias_free(cmop);
  cmo_free_dealportstr_decode(cmop, &cmop->cmo_deal_portfolio_str_decode);
  cm_free_triggers(cmop);
  cm_free_deal_level_hashes(cmop);
  cm_free_cmobp_list(cmop);
  // Child contexts, redemptions, expenses, returns, house-price index.
  cm_free_childcontexts(cmop);
  cm_free_optredeems(cmop);
  cm_free_expenses(cmop, &cmop->cmo_expense_list);
  cm_free_mwa_list(cmop, &cmop->cmo_mwa_list);
  // Schedules (a DITTO schedule shares the vectors of the one it copies),
  // and the bond-amortisation rules.
  free_ptr(cmop, &cmop->cmo_vschedules);
  while (SCHED_ANCHOR *sa = cmop->cmo_schedules) {
    cmop->cmo_schedules = sa->sa_next;
    if (!sa->sa_copy_of_vects) {
      free_ptr(cmop, &sa->sa_sched_dates);
      free_ptr(cmop, &sa->sa_sched_vals);
    }
    free_ptr(cmop, &sa);
  }
  cmop->cmo_nschedules = 0;
  for (CMO_LOAN_INDEX *&x : cmop->cmo_buy_collat_loan_index)
    if (x) {
      free_ptr(cmop, &x->lidx_entries);
      free_ptr(cmop, &x);
    }
  if (BONDAM_RULES *br = cmop->cmo_bondam_rules) {
    free_ptr(cmop, &br->cmobr_rpl_method.rpl_amt_treated_as_other);
    free_ptr(cmop, &br->cmobr_xag_method.xag_intpmt_adj_amt);
    free_ptr(cmop, &cmop->cmo_bondam_rules);
  }
  for (int i = 0; i < cmop->cmo_nref_loan_ids; i++)
    free_ptr(cmop, &cmop->cmo_vref_loan_ids[i]);
  free_ptr(cmop, &cmop->cmo_vref_loan_ids);
  cmop->cmo_nref_loan_ids = 0;
  for (int i = 0; i < cmop->cmo_nindex_derived_periods; i++)
    cmo_free_index_derived_periodp(cmop, &cmop->cmo_vindex_derived_periods[i]);
  free_ptr(cmop, &cmop->cmo_vindex_derived_periods);
  cmop->cmo_nindex_derived_periods = 0;
  cm_free_irrs(cmop);
  cmo_free_hpi(cmop);
  // Tolerances.
  for (CMO_TOLERANCE *&tol : cmop->cmo_v_tolerancep)
    cm_free_toleracep(cmop, &tol);
  // Lookup vectors, per-deal vectors of the shared part. The class vector
  // only points to the classes freed above.
  free_ptr(cmop, &cmop->cmo_vblocks);
  free_ptr(cmop, &cmop->cmo_vclasses);
  free_ptr(cmop, &cmop->cmo_v_pseudo_classes);
  free_ptr(cmop, &cmop->cmo_v_classes_have_pass_payment_amt);
  free_ptr(cmop, &cmop->cmo_v_deal_paydd);
  free_ptr(cmop, &cmop->cmo_v_deal_currencies);
  free_ptr(cmop, &cmop->cmo_v_deal_currencies_all);
  free_ptr(cmop, &cmop->cmo_util_vpayment_dates);
  free_ptr(cmop, &cmop->cmo_util_vaddl_pmt_info);
  // The saved copy of the caller's assumptions is shallow: its vectors are
  // the interface record's or the deal's own assumptions'.
  free_ptr(cmop, &cmop->cmo_ocmo_cfassump);
  cmop->cmo_ocmo_cfassump_cmop = nullptr;
  cm_free_cmodrf_list(cmop, &cmop->cmo_cmodrf_list);
  cm_free_cmodrfqp(cmop, &cmop->cmo_cmodrfqp);
  cm_free_deal_amend_list(cmop, &cmop->cmo_cmoda_list);
  cmo_free_cmo_getda_v_items(cmop);
  cm_free_cmo_v_related_deals(cmop, cmop->cmo_v_related_deals, cmop->cmo_n_related_deals);
  cmop->cmo_v_related_deals = nullptr;
  // Tables, re-parse records and the alter-option copy.
  cm_free_cmo_cdu_aoi(cmop);
  cm_free_cmo_hedge_list(cmop);
  cm_free_cmotables(cmop);
  cm_free_v_reparse_params(cmop, &cmop->cmo_n_reparse_params, &cmop->cmo_v_reparse_params);
  cm_close_all_debug_files(cmop);
  free_ptr(cmop, &cmop->cmo_alteroptp);
  // The top deal's option copies and recording file name.
  if (top) {
    free_ptr(cmop, &cmop->cmo_altercollatp);
    if (cmop->cmo_alterusep)
      free_ptr(cmop, &cmop->cmo_alterusep->altu_ppmdl_dirpath);
    free_ptr(cmop, &cmop->cmo_alterusep);
  }
  free_ptr(cmop, &cmop->cmo_isr_fn);
  // Loan-level vectors. The status and forbearance slots point into the
  // result store: the slot vectors only.
  free_ptr(cmop, &cmop->cmo_partition_of);
  cmo_misc_mbp_free(cmop);
  cm_free_temp_zone_indrefp(cmop);
  free_ptr(cmop, &cmop->cmo_loancf_vcontrib_frac);
  free_ptr(cmop, &cmop->cmo_stl_status_vectors);
  free_ptr(cmop, &cmop->cmo_forb_recov_vectors);
  free_ptr(cmop, &cmop->cmo_forb_resolv_vectors);
  // Index information.
  free_vindex_info(cmop);
  // Update texts, exchange rates, loan-value anchors, single-tranche names.
  cm_free_v_cdu_sup_infos(cmop);
  cm_free_forex_data_strv(cmop, &cmop->cmo_forex_data_strv);
  cm_free_forex_data_strv(cmop, &cmop->cmo_forex_data_cdi_strv);
  cm_free_forex_data_strv(cmop, &cmop->cmo_forex_data_cdu_strv);
  for (DEFINEVAR_LOANVAL_ANCHOR **a :
       {&cmop->cmo_definevar_loanval_anchor, &cmop->cmo_definevar_staticloanval_anchor,
        &cmop->cmo_definevar_assetstickyloanval_anchor, &cmop->cmo_definevar_payruleloanval_anchor,
        &cmop->cmo_definevar_schedloanval_anchor})
    cm_free_loanval_anchor(cmop, a);
  cmo_free_businessdayp(cmop, &cmop->cmo_deal_clock_info.dci_deal_paydd_businessdayp);
  free_ptr(cmop, &cmop->cmo_single_tranche_only);
  // Snapshots, statistics, the deal clock, suspension anchors.
  cm_free_cmo_cmosnap_list(cmop);
  cm_free_cmo_trcfcomp_list(cmop);
  cmo_free_retval_buffs(cmop);
  cm_free_cmostatsp(cmop, &cmop->cmo_cmostatsp);
  for (double *&v : cmop->cmot_aux_vectors)
    free_ptr(cmop, &v);
  cm_free_deal_clock_info(cmop);
  cm_free_default_ARM_PREMOD_WAC_ratemodp(cmop);
  cm_free_cmo_csfap_list(cmop);
  cm_free_csfap(cmop, &cmop->cmo_tmp_csfap);
  // The expense vector is the caller's interface record's.
  cmop->cmo_vexpenses = nullptr;
}

namespace {
// The environment link is dropped under the link-count mutex while threads run.
struct EnvLinkLock {
  pthread_mutex_t *m = nullptr;
  explicit EnvLinkLock(CMO *cmop) {
    CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
    if (ctrl && ctrl->cmoth_ctrl_active) {
      m = &ctrl->cmoth_ctrl_mutex_cmoenv_n_links;
      cm_thread_mutex_lock(cmop, m);
    }
  }
  ~EnvLinkLock() {
    if (m)
      pthread_mutex_unlock(m);
  }
};

/* The errors kept by the teardown running on this thread. */
struct TeardownState {
  int depth = 0;
  int code = 0;
  char msg[CMOERR_ERRBUFF_SIZE] = "";
};
thread_local TeardownState t_teardown;

// One level of teardown; the outermost level reports what the inner ones kept.
struct TeardownScope {
  bool outermost = t_teardown.depth == 0;
  bool open = true;
  TeardownScope() {
    if (outermost) {
      t_teardown.code = 0;
      t_teardown.msg[0] = 0;
    }
    t_teardown.depth++;
  }
  // Closes this level; the outermost gives the first kept error (0 for none).
  int close(char *msg, size_t n) {
    if (open) {
      open = false;
      t_teardown.depth--;
    }
    if (!outermost || !t_teardown.code)
      return 0;
    snprintf(msg, n, "%s", t_teardown.msg);
    const int code = t_teardown.code;
    t_teardown.code = 0;
    return code;
  }
  ~TeardownScope() {
    if (open)
      t_teardown.depth--;
  }
};
}  // namespace

bool cm_teardown_active() {
  return t_teardown.depth > 0;
}

void cm_teardown_keep_error(CMO *cmop, int code) {
  if (t_teardown.code)
    return;
  t_teardown.code = code;
  snprintf(t_teardown.msg, sizeof t_teardown.msg, "%s", cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff);
}

// Puts the first kept error back into the error record and raises it.
static void raise_kept_error(CMO *cmop, int code, const char *msg) {
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, "%s", msg);
  CMO_LONGJMP(cmop, code);
}

void cm_free(CMO *cmop, int free_dealref_child) {
  if (!cmop)
    return;
  TeardownScope scope;
  const bool top = cmop->cmo_where_is_mommy == nullptr;
  if (top) {
    CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
    CMO *matriarch =
        ctrl && ctrl->cmoth_ctrl_active ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
    for (CMO *d = matriarch; d; d = d->cmo_next_cmop)
      d->cmo_in_progress = 0;
    cmop->cmo_in_progress = 1;
  }
  // Every step runs to its end or keeps its error. A step cut short leaves
  // what it had not reached to a second pass, which finds what is already
  // freed cleared.
  auto pass = [&] {
    int cut = 0;
    cut |= cm_teardown_step(cmop, [&] {
      // A child's own cluster; afterwards it holds the top deal's.
      CMO *matriarch = cmop->cmo_where_is_matriarch;
      if (!top && matriarch && cmop->cmo_clusterp != matriarch->cmo_clusterp) {
        free_ptr(cmop, &cmop->cmo_clusterp);
        cmop->cmo_clusterp = matriarch->cmo_clusterp;
      }
    });
    cut |= cm_teardown_step(cmop, [&] { cm_free_dealref_list(cmop, free_dealref_child); });
    if (top) {
      cut |= cm_teardown_step(cmop, [&] { cm_remove_transfer_parents_links(cmop, nullptr, 0); });
      while (CMO *child = cmop->cmo_next_cmop) {
        cut |= cm_teardown_step(cmop, [&] { cm_free_pi_cmop(cmop, child, 1); });
        // A child already being freed further up skips itself; it must still leave the chain.
        if (cmop->cmo_next_cmop == child)
          cmop->cmo_next_cmop = child->cmo_next_cmop;
      }
      cut |= cm_teardown_step(cmop, [&] { cm_free_cmo_recursive_bullet_list(cmop); });
    } else {
      cut |= cm_teardown_step(cmop, [&] { cm_remove_transfer_parents_links(cmop, nullptr, 1); });
    }
    cut |= cm_teardown_step(cmop, [&] { free_deal_members(cmop, top); });
    return cut;
  };
  if (pass())
    pass();
  cm_teardown_step(cmop, [&] {
    EnvLinkLock lock(cmop);
    if (CMOENV *envp = cmop->cmo_cmoenvp) {
      const int before = envp->cmoenv_n_links--;
      cmop->cmo_cmoenvp = nullptr;
      if (before == 1)
        cmo_free_cmoenvp(cmop, envp);
    }
  });
  cmo_clear_deal_specific(cmop);
  char msg[CMOERR_ERRBUFF_SIZE];
  if (const int code = scope.close(msg, sizeof msg))
    raise_kept_error(cmop, code, msg);
}

void cm_free_pi_cmop(CMO *cmop, CMO *child_cmop, int free_dealref_child) {
  if (!child_cmop || child_cmop->cmo_in_progress)
    return;
  // A stand-alone top record handed over as a child owns its shared part too.
  if (!child_cmop->cmo_where_is_mommy && child_cmop->cmo_where_is_matriarch == child_cmop) {
    cmo_ifini(&child_cmop);
    return;
  }
  child_cmop->cmo_in_progress = 1;
  // The record goes even when its teardown reports an error.
  struct FreeRecord {
    CMO *owner, *child;
    ~FreeRecord() { orvelsys_free(child, 0, owner ? &owner->cmo_orvelsys : nullptr, nullptr); }
  } record{cmop, child_cmop};
  cm_free(child_cmop, free_dealref_child);
}

void cm_free_cmo_stltsf_v_pool_mbps(CMO *cmop) {
  if (!cmop || !cmop->cmo_stltsf_v_pool_mbps)
    return;
  if (cmop != cmop->cmo_where_is_matriarch) {
    cmop->cmo_stltsf_v_pool_mbps = nullptr;
    return;
  }
  for (int i = 0; i < 4; i++) {
    cmo_mb_free(cmop, cmop->cmo_stltsf_v_pool_mbps[i], 0);
    free_ptr(cmop, &cmop->cmo_stltsf_v_pool_mbps[i]);
  }
  free_ptr(cmop, &cmop->cmo_stltsf_v_pool_mbps);
}

static void free_mb(CMO *cmop, MB **loc_mbp) {
  if (!*loc_mbp)
    return;
  cmo_mb_free(cmop, *loc_mbp, 0);
  free_ptr(cmop, loc_mbp);
}

/* The top deal's teardown. An error raised part-way (a missing group 0, a
   bad tranche number of a note, a caller's callback raising its own error)
   does not cut it short: the whole tree and the record are freed first.
   Then the first error comes back as the result to a caller inside a trap
   of its own, or ends the process as an untrapped error would. */
int cmo_ifini(CMO **loc_ch_cmop) {
  CMO *cmop = loc_ch_cmop ? *loc_ch_cmop : nullptr;
  if (!cmop)
    return 0;
  CMOERR *errp = cmop->cmo_cmoerrp;
  const bool caller_trapped = errp && errp->cmoerr_setup_longjmp_level > 0;
  int first_code = 0;
  char first_msg[CMOERR_ERRBUFF_SIZE] = "";
  {
    TeardownScope scope;
    cm_teardown_step(cmop, [&] {
      if (!cmop->cmo_vgroupp)
        return;
      CMO__GROUP *g0 = cmop->cmo_max_groupno >= 0 ? cmop->cmo_vgroupp[0] : nullptr;
      if (!g0)
        g0 = cm_group_errdieno(cmop, 0);
      if (g0)
        cmo_mb_free(cmop, &g0->group_mb, 0);
    });
    for (PREPCURVE *&ramp : cmop->cmo_default_ramps) {
      cmo_free_prepcurve(cmop, ramp);
      ramp = nullptr;
    }
    cm_teardown_step(cmop, [&] { cm_free(cmop, 1); });
    cm_teardown_step(cmop, [&] {
      free_mb(cmop, &cmop->cmo_pool_mbp);
      free_mb(cmop, &cmop->cmo_shifted_pool_mbp);
      free_mb(cmop, &cmop->cmo_freq_sm_pool_mbp);
      cm_free_cmo_stltsf_v_pool_mbps(cmop);
      free_mb(cmop, &cmop->cmo_util_mbp);
      free_ptr(cmop, &cmop->cmo_util_vsurplus);
      free_ptr(cmop, &cmop->cmo_prefix_dealname);
      free_ptr(cmop, &cmop->cmo_idx_filename);
      cm_cfassum_free(cmop, &cmop->cmo_save_cfassump);
      // Pointers only: the sub-records are the caller's assumptions'.
      free_ptr(cmop, &cmop->cmo_ptr_cfassump);
      if (cmop->cmo_pool_bdp) {
        cmobd_free(cmop, &cmop->cmo_pool_bdp);
        free_ptr(cmop, &cmop->cmo_pool_bdp);
      }
      free_ptr(cmop, &cmop->cmo_clusterp);
      chkfclose(&cmop->cmo_instruct_out_fp);
      if (char **v = cmop->cmo_override_full_cdu_paths) {
        for (int i = 0; v[i]; i++)
          free_ptr(cmop, &v[i]);
        free_ptr(cmop, &cmop->cmo_override_full_cdu_paths);
      }
      Orvelsys_alt_path_free(&cmop->cmo_override_paths_handle, &cmop->cmo_orvelsys, nullptr);
    });
    first_code = scope.close(first_msg, sizeof first_msg);
  }
  if (errp) {
    cm_free_cmoerr_pars_fn(cmop, errp);
    cmop->cmo_cmoerrp = nullptr;
    orvelsys_free(errp, 0, &cmop->cmo_orvelsys, nullptr);
  }
  cm_thread_free_cmoth_ctrlp(cmop);
  orvelsys_free(cmop, 0, nullptr, nullptr);
  *loc_ch_cmop = nullptr;
  if (first_code && !caller_trapped)
    cm_dead_errdie(first_msg);
  return first_code;
}
