// The parse of one update file into a deal whose deal file is read: the
// values of one update are cleared, the blocks' ORIGBAL_REDUCED_TO entries
// of the month chosen, the first lines and the body read, and the steps
// after the body run.
#include <cstdio>
#include <cstring>

#include "deal/cmoclock.h"
#include "parser/cmocdu.h"
#include "parser/cmolex.h"
#include "sys/datecalc.h"

namespace {

PB_ORIGBAL_REDUCED_TO *entry_at(CMO *cmop, PAYBLOCK *blkp, long paydate) {
  return const_cast<PB_ORIGBAL_REDUCED_TO *>(cm_get_pbbrp(cmop, blkp, paydate));
}

// The first block of a tranche scaled by its blocks' reductions.
PAYBLOCK *scaled_first_block(CMO *cmop, TRANCHE *trp) {
  if (trp->t_need_pbbr_scale != 1 || !trp->t_binfop)
    return nullptr;
  return cm_blockpct_blkp(cmop, trp->t_binfop);
}

bool latest(CMO *cmop, int opening_latest_cdu) { return opening_latest_cdu && cmop; }

bool settle_or_later(CMO *cmop) {
  return cmop->cmo_simulated_paiddown_cdu == 1 || cmop->cmo_current_cdu_date >= cmop->cmo_saved_settle_cdu_date;
}

}  // namespace

/* ---- ORIGBAL_REDUCED_TO ---- */

void cm_apply_block_origbal_reduced_to(CMO *cmop, long cdu_date, int apply_flag) {
  const long d = cm_cdu_date_to_deal_paydate(cmop, cdu_date);
  long prev_cdu = addmo_yyyymmdd(cdu_date, -1);
  if (prev_cdu < cmop->cmo_issue_cdu_date)
    prev_cdu = cmop->cmo_issue_cdu_date;
  const long p = cm_cdu_date_to_deal_paydate(cmop, prev_cdu);
  for (PAYBLOCK *blkp = cmop->cmo_blocks; blkp; blkp = blkp->pb_next) {
    if (!blkp->pb_pbbr_list)
      continue;
    PB_ORIGBAL_REDUCED_TO *e = entry_at(cmop, blkp, d);
    if (apply_flag & 1) {
      blkp->pb_curcdu_pbbrp = e;
      blkp->pb_prevcdu_pbbrp = entry_at(cmop, blkp, p);
    }
    if ((apply_flag & 2) && !blkp->pb_latestcdu_pbbrp) {
      blkp->pb_latestcdu_pbbrp = e;
      if (e->pbbr_origbal > 0)
        blkp->pb_orig_bal = e->pbbr_origbal;
      else
        cmop->cmo_deal_has_feature |= 0x10000;
      cmop->cmo_evaluating_orig_not_bal |= 2;
    }
  }
}

int cm_tr_reduced_to_zero_curper(CMO *cmop, TRANCHE *trp, int curper) {
  PAYBLOCK *blkp = scaled_first_block(cmop, trp);
  if (!blkp)
    return 0;
  const PB_ORIGBAL_REDUCED_TO *now = cm_get_pbbrp(cmop, blkp, cm_curper_to_deal_paydate(cmop, curper));
  const PB_ORIGBAL_REDUCED_TO *before = cm_get_pbbrp(cmop, blkp, cm_curper_to_deal_paydate(cmop, curper - 1));
  return now && now->pbbr_origbal <= 0 && (!before || before->pbbr_origbal > 0) ? 1 : 0;
}

/* ---- clean-up before each update ---- */

void cm_clean_miscvar_stl_accounts(CMO *cmop) {
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
    if (CMO__GROUP *gp = cmop->cmo_vgroupp[g])
      gp->group_stl_start_accounts[0] = gp->group_stl_start_accounts[1] = 0;
  cmop->cmo_has_aggregate_isp_sap_adj = 0;
}

void cm_cleanup_for_pars_cdu(CMO *cmop) {
  if (cmop->cmo_is_mbspool && cmop->cmo_pars_skip_cdu_collat)
    return;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  cmop->cmo_current_cdu_ctrlno = 0;
  const bool settle = settle_or_later(cmop);
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    t->t_tranche_dist_provided = 0;
    t->t_cdu_dist_vector[22] = 0;
    t->t_actual_factor = 0;
    cm_reset_t_reported(cmop, t);
    if (settle && cmop->cmo_simulated_paiddown_cdu != 1 && t->t_vratings_at_paydate) {
      for (int i = 0; i < t->t_n_ratings; i++)
        if (t->t_vratings_at_paydate[i])
          cm_drop(cmop, t->t_vratings_at_paydate[i]);
      orvelsys_free(t->t_vratings_at_paydate, 0, sysp, nullptr);
      t->t_vratings_at_paydate = nullptr;
    }
  }
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    b->pb_cdu_couponcap_rate = 999999.0;
  for (EXPENSE *e = cmop->cmo_expense_list; e; e = e->exp_next)
    e->exp_unpaid_amt = e->exp_curpaid_amt = 0;
  cmop->cmo_parsing_forecasted_cdu = 0;
  if (!settle)
    return;
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
    if (CMO__GROUP *gp = cmop->cmo_vgroupp[g]) {
      gp->group_cdu_shiftint_frac = -1.0;
      gp->group_outstanding_coll_bal = 0;
      gp->group_cdu_delinq_amt = 0;
      if (gp->group_abs_info_collat_pi_reported) {
        orvelsys_free(gp->group_abs_info_collat_pi_reported, 0, sysp, nullptr);
        gp->group_abs_info_collat_pi_reported = nullptr;
      }
    }
  for (HEDGE *h = cmop->cmo_hedge_list; h; h = h->hedge_next)
    for (HEDGELEG *leg = h->hedge_leg_list; leg; leg = leg->hleg_next)
      leg->hleg_amt_unpaid = 0;
  for (int i = 0; cmop->cmo_symvar_list && i < cmop->cmo_n_symvars; i++) {
    SYMVAR *v = cmop->cmo_symvar_list[i];
    if (!v)
      continue;
    if (v->symvar_is_systemvar) {
      v->symvar_cdu_startval = v->symvar_val;
      continue;
    }
    v->symvar_val = v->symvar_cdu_startval = 0;
    if (v->symvar_array_rolling_anchor_bucketno)
      v->symvar_cdu_startval = -1e20;
    if (DEFINEVAR *dv = v->symvar_definevarp)
      if (dv->definevar_type != 4)
        dv->definevar_standardvar.standardvar_val = 0;
  }
  for (double &a : cmop->cmo_cdu_init_accounts)
    a = 0;
  cmop->cmo_cdu_init_surplus = cmop->cmo_cdu_init_expenses = cmop->cmo_cdu_prevpmt_bv = 0;
  if (cmop->cmo_current_cdu_date == cmop->cmo_latest_cdu_date) {
    if (cmop->cmo_has_aggregate_isp_sap_adj)
      cm_clean_miscvar_stl_accounts(cmop);
    for (TRIGGER_INFO *t = cmop->cmo_trigger_list; t; t = t->trig_next)
      cm_init_trigger(cmop, t, 1);
  }
  cmop->cmo_tranche_dist_provided = 0;
}

/* ---- obsolete groups ---- */

void cm_setup_obsolete_groups(CMO *cmop, int *loc_saved_allow_flag) {
  cmop->cmo_allow_setup_obsolete_groups = 1;
  *loc_saved_allow_flag = cmop->cmo_dont_allow_more_groups;
  const STRVECT *names = cmop->cmo_obsolete_groupnames_strv;
  if (!names)
    return;
  cmop->cmo_dont_allow_more_groups = 0;
  for (int i = 0; i < names->strv_n; i++) {
    const char *name = names->strv_str[i];
    if (!name || get_group_int_choice(cmop, name) != -1)
      continue;
    CMO__GROUP *g = cm_setup_group(cmop, cmop->cmo_max_groupno + 1);
    snprintf(g->group_name, sizeof g->group_name, "%s", name);
  }
  cmop->cmo_dont_allow_more_groups = *loc_saved_allow_flag == 2 ? 2 : 1;
}

void cm_remove_obsolete_groups(CMO *cmop, int *loc_saved_allow_flag) {
  cmop->cmo_allow_setup_obsolete_groups = 0;
  const STRVECT *names = cmop->cmo_obsolete_groupnames_strv;
  if (!names)
    return;
  cmop->cmo_dont_allow_more_groups = (signed char)*loc_saved_allow_flag;
  for (int i = 0; i < names->strv_n; i++) {
    if (!names->strv_str[i])
      continue;
    for (int g = cmop->cmo_max_groupno; cmop->cmo_vgroupp && g >= 0; g--)
      if (cmop->cmo_vgroupp[g] && strcmp(cmop->cmo_vgroupp[g]->group_name, names->strv_str[i]) == 0)
        cm_remove_group(cmop, g);
  }
}

/* ---- two-in-one updates ---- */

void cm_pars_cdu_two_in_one_addl_pmts(CMO *cmop) {
  char header[CM_CDA_HEADER_SIZE];
  cmo_build_cda_header(cmop, header, 0);
  const size_t hlen = strlen(header);
  bool active = false;
  while (!cm_rdrec_v3(cmop, 1, 3, nullptr)) {
    if (strncmp(cmop->cmo_pars_tknp, header, hlen) == 0)
      return;
    for (bool again = true; again;) {
      again = false;
      const int kind = cm_rectype_resolve(cmop);
      if (kind == 100) {
        active = true;
      } else if (kind == 101) {
        active = false;
      } else if (kind == 2 && active) {
        if (pars_peek_len(cmop, "FACTOR"))
          cm_not_yet(cmop, "additional payments of two-in-one updates");
      } else if (kind == CM_RECTYPE_COND_TRUE && active && pars_data_remains(cmop)) {
        again = true;
      }
    }
  }
}

/* ---- start, prepare and restore ---- */

void cm_cdu_drive_start(CMO *cmop, int opening_latest_cdu) {
  cmop->cmo_pars_fn = cmop->cmo_pars_cdu_fn;
  cmop->cmo_pars_orvelfilep = cmop->cmo_pars_cdu_orvelfilep;
  cmop->cmo_parsing_what = 2;
  cmop->cmo_pars_do_upcase = 1;
  if (latest(cmop, opening_latest_cdu)) {
    // The collateral's age at the latest update comes with the loan
    // sub-records; no cutoff is known before the AS OF line.
    cmop->cmo_xinfo.xi_collat_cutoff_date = 0;
  }
  if (cmop->cmo_pars_recnum < 0) {
    cmop->cmo_pars_recnum = -cmop->cmo_pars_recnum;
  } else {
    if (cmop->cmo_instruct_trblk_updt_fcn)
      cm_not_yet(cmop, "INSTRUCT callbacks");
    cmop->cmo_rdbody_from = 0;
    cm_initialize_rdrec_from_body(cmop);
    cmop->cmo_pars_recnum = 0;
  }
  short *groups = nullptr, n = 0;
  struct Groups {
    CMO *cmop;
    short *&v;
    short &n;
    ~Groups() {
      if (v)
        orvelsys_extend_vect_loc((void **)&v, n, -1, sizeof *v, 4, &cmop->cmo_orvelsys, nullptr);
    }
  } owned{cmop, groups, n};
  cmo_pars_cdu_1st_line(cmop, &groups, &n);
  if (n > 0) {
    cmop->cmo_use_partial_cdu++;
    if (opening_latest_cdu)
      cmop->cmo_latest_cdu_is_partial = 1;
    if (!cmop->cmo_accessed_partial_cdu_qa)
      cm_fatalf(cmop, "Partial CDU is not under \"partial\" directory: %.400s ",
                cmop->cmo_pars_cdu_fn ? cmop->cmo_pars_cdu_fn : "");
  }
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  if (cmop->cmo_cdu_version <= 8) {
    if (!pars_maybe_char(cmop, '!'))
      cm_pars_cdu_asof_line(cmop, opening_latest_cdu);
    return;
  }
  if (cmop->cmo_cdu_ident)
    cm_drop(cmop, cmop->cmo_cdu_ident);
  cmop->cmo_cdu_ident = orvelsys_cpymalloc(cmop->cmo_pars_tknp, &cmop->cmo_orvelsys, nullptr);
  cmop->cmo_pars_cdu_two_in_one = 1;
}

void cm_pars_cdu_prepare(CMO *cmop, int opening_latest_cdu) {
  cm_cleanup_for_pars_cdu(cmop);
  if (opening_latest_cdu)
    cm_apply_block_origbal_reduced_to(cmop, cmop->cmo_current_cdu_date, 3);
  for (IRR *irrp = cmop->cmo_irr_list; irrp; irrp = irrp->irr_next)
    if (irrp->irr_addl_bal_list)
      cm_not_yet(cmop, "additional IRR balances");
}

void cm_pars_cdu_restore(CMO *cmop) {
  cmo_reset_definevar_flags(cmop, 4);
  cmop->cmo_pars_cdu_two_in_one = 0;
}

/* ---- one update ---- */

void cm_pars_cdu(CMO *cmop, int opening_latest_cdu) {
  cm_pars_cdu_prepare(cmop, opening_latest_cdu);
  if (cmop->cmo_is_mbspool)
    cm_not_yet(cmop, "agency pool deals");
  int saved_allow = 0;
  cm_setup_obsolete_groups(cmop, &saved_allow);
  if (cmop->cmo_common_asset_values_pip) {
    cm_free_pip(cmop, cmop->cmo_common_asset_values_pip);
    cmop->cmo_common_asset_values_pip = nullptr;
  }
  cm_cdu_drive_start(cmop, opening_latest_cdu);
  cmop->cmo_ith_cdu_block = 1;
  if (cmop->cmo_current_cdu_date == cmop->cmo_issue_cdu_date)
    cmop->cmo_deal_has_feature |= 0x4000;
  cm_pars_cdiu_events(cmop, 1, 1);
  if (cmop->cmo_pars_cdu_two_in_one == 2)
    cm_pars_cdu_two_in_one_addl_pmts(cmop);
  cm_remove_obsolete_groups(cmop, &saved_allow);
  const bool at_latest = cmop->cmo_current_cdu_date == cmop->cmo_latest_cdu_date;
  if (cmop->cmo_deal_category == 0 && at_latest && cmop->cmo_cdu_auto == 0 && cmop->cmo_symvar_name_list) {
    const int k = cmpclist("#_CALIBRATE_USING_REPORTED_TR_FACTORS", cmop->cmo_symvar_name_list);
    if (k >= 0 && k < cmop->cmo_n_symvars && cmop->cmo_symvar_list[k] && cmop->cmo_symvar_list[k]->symvar_startval >= 1)
      cm_set_use_tranche_cdu_actual_factor(cmop);
  }
  if (cmop->cmo_v_cdu_sup_infos) {
    const int yymm = conv_yyyymmdd_to_yymm(cmop->cmo_current_cdu_date);
    if (yymm < 0 || yymm >= CMO_N_CDU_SUP_INFOS)
      cm_fatalf(cmop, "For deal %.200s incorrect for CDU %ld ", cmop->cmo_dealname, cmop->cmo_current_cdu_date);
    for (CDU_SUP_INFO *s = cmop->cmo_v_cdu_sup_infos[yymm]; s; s = s->cdusupi_next)
      if (s->cdusupi_ctrlno > (int64_t)cmop->cmo_current_cdu_ctrlno && s->cdusupi_str)
        cm_not_yet(cmop, "supplemental update texts");
  }
  if (cm_checking(cmop, 1) && cmop->cmo_cdu_variance == -9999999.0)
    cm_checkf(cmop, 1, "CDU file %.400s incomplete ( no CDU variance line at the end)! ",
              cmop->cmo_pars_fn ? cmop->cmo_pars_fn : "");
  if (cm_checking(cmop, 20) && at_latest && cmop->cmo_deal_category == 0 && !cmop->cmo_matriarch_at_pricing &&
      !cmop->cmo_collars_asof_yymm)
    cm_checkf(cmop, 20, "Collars missing in CDU (%.400s)", cmop->cmo_pars_fn ? cmop->cmo_pars_fn : "");
  if (cm_checking(cmop, 10))
    cm_QA_miscvar_accounts(cmop, 10);
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (b->pb_classp && b->pb_classp->class_shortfalls_earnint[1] == 4 && b->pb_bal < b->pb_shortfalls_cdu_accum[1])
      b->pb_shortfalls_cdu_accum[1] = b->pb_bal;
  int which = 0;
  if (cmop->cmo_current_cdu_date == cmop->cmo_base_cdu_date)
    which |= 2;
  if (at_latest) {
    which |= 4;
    if (cmop->cmo_latest_cdu_date < cmop->cmo_base_cdu_date)
      which |= 2;
  }
  if (which) {
    struct Dates {
      CMO *cmop;
      long cur, start;
      ~Dates() {
        cmop->cmo_cur_paydate = cur;
        cmop->cmo_start_paydate = start;
      }
    } kept{cmop, cmop->cmo_cur_paydate, cmop->cmo_start_paydate};
    cmop->cmo_cur_paydate = cmop->cmo_start_paydate = cm_cdu_date_to_deal_paydate(cmop, cmop->cmo_current_cdu_date);
    cm_update_miscvals(cmop, which);
  }
  if (cmop->cmo_deal_has_dealstats_info & 2)
    cm_not_yet(cmop, "deal statistics");
  cm_pars_cdu_restore(cmop);
  if (cmop->cmo_port_at_cdu_line1 && cmop->cmo_coll_has_cmo && cmop->cmo_pars_topdeal_only == 1) {
    if (!cmop->cmo_ocmomiscp || !cmop->cmo_ocmomiscp->ocmomisc_trading_accuracy_not_required)
      cm_fatalf(cmop, "%s %s ", "CDU collateral is at PORTFOLIO level of accuracy.",
                "To access, set ocmomisc_trading_accuracy_not_required = TRUE");
    cmop->cmo_not_at_trading_accuracy = 1;
  }
}
