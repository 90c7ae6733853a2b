// Teardown of tranches, classes, credits, pay rules and their small records.
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"
#include "formula/expr.h"

static void free_embedded_name(CMO *cmop, char *shortname) {
  if (shortname[0] == '@' && shortname[1] != 0)
    cmo_free_embed_longname(cmop, shortname);
}

template <class T, class Next>
static void free_chain(CMO *cmop, T **loc_head, Next next_of) {
  T *n = *loc_head;
  *loc_head = nullptr;
  while (n) {
    T *next = next_of(n);
    orvelsys_free(n, 0, sys_of(cmop), nullptr);
    n = next;
  }
}

/* ---- small records ---- */

void cm_free_toleracep(CMO *cmop, CMO_TOLERANCE **loc_tolp) {
  if (!loc_tolp || !*loc_tolp)
    return;
  free_formula(&(*loc_tolp)->tol_toptkn);
  free_ptr(cmop, loc_tolp);
}

void cm_free_altidp(CMO *cmop, OCMO_TR_ALTID_INFO **loc_altidp) {
  if (!loc_altidp || !*loc_altidp)
    return;
  OCMO_TR_ALTID_INFO *a = *loc_altidp;
  for (char **t : {&a->tr_altid_val, &a->tr_altid_tk, &a->tr_altid_deal, &a->tr_altid_type})
    free_ptr(cmop, t);
  free_ptr(cmop, loc_altidp);
}

void cm_free_t_list_altid_infop(CMO *cmop, CM_TR_ALTID_INFO **loc_list) {
  free_list(cmop, loc_list, &CM_TR_ALTID_INFO::cm_tr_altid_next,
            [&](CM_TR_ALTID_INFO *n) { cm_free_altidp(cmop, &n->cm_tr_altidp); });
}

void cm_free_exchangep(CMO *cmop, EXCHANGE **loc_egp) {
  if (!loc_egp || !*loc_egp)
    return;
  EXCHANGE *e = *loc_egp;
  free_ptr(cmop, &e->eg_orig_vtrnum);
  free_ptr(cmop, &e->eg_orig_vtrfrac);
  free_ptr(cmop, &e->eg_alt_vtrnum);
  free_ptr(cmop, &e->eg_alt_vtrfrac);
  free_ptr(cmop, loc_egp);
}

void cm_free_tr_collarsp(CMO *cmop, TRANCHE *trp) {
  if (!trp || trp->t_n_collars_windows == 0)
    return;
  if (trp->t_v_collars_windows) {
    for (int i = 0; i < trp->t_n_collars_windows; i++)
      free_ptr(cmop, &trp->t_v_collars_windows[i]);
    free_ptr(cmop, &trp->t_v_collars_windows);
  }
  trp->t_n_collars_windows = 0;
}

void cm_free_t_hist_vreported(CMO *cmop, TRANCHE *trp) {
  if (!trp || !trp->t_hist_vreported)
    return;
  // The heads live in the vector; their followers are blocks of their own.
  for (int i = 0; i < trp->t_n_hist_alloc; i++)
    free_chain(cmop, &trp->t_hist_vreported[i].tr_reported_next, [](TR_REPORTED *r) { return r->tr_reported_next; });
  free_ptr(cmop, &trp->t_hist_vreported);
}

void cm_free_pbbr_list(CMO *cmop, PB_ORIGBAL_REDUCED_TO **loc_list) {
  if (loc_list)
    free_chain(cmop, loc_list, [](PB_ORIGBAL_REDUCED_TO *b) { return b->pbbr_next; });
}

static constexpr int kTrancheModification = 2;

// The deal's reset forecasts stop modifying a tranche that goes; the
// modification records stay in their forecast.
void cm_remove_tr_from_cmo_cmodrf_list(CMO *cmop, TRANCHE *trp) {
  if (!cmop || !trp)
    return;
  for (CMO_DEAL_RESET_FCAST *f = cmop->cmo_cmodrf_list; f; f = f->cmodrf_next) {
    OCMO_DEAL_RESET_FCAST *req = &f->cmodrf_ocmodrf;
    if (!req->ocmodrf_v_modp)
      continue;
    for (int i = 0; i < req->ocmodrf_n_modp; i++) {
      OCMODRF_MOD *m = req->ocmodrf_v_modp[i];
      if (!m || m->ocmodrf_mod_type != kTrancheModification)
        continue;
      OCMODRF_MOD_TRANCHE *tm = &m->ocmodrf_mod_union.ocmodrfm_tranche;
      if (tm->ocmodrfm_tr_trno != trp->t_trancheno)
        continue;
      m->ocmodrf_mod_type = 0;
      free_ptr(cmop, &tm->ocmodrfm_tr_v_balance_sched);
    }
  }
}

void cmo_free_rating_agencies(CMO *cmop) {
  if (!cmop)
    return;
  free_ptr(cmop, &cmop->cmo_v_rating_agency_used);
  cmop->cmo_n_rating_agency_used = 0;
}

/* ---- tranches ---- */

// A saved copy owns its current ratings and its credit, expense and IRR records.
static void free_saved_copy(CMO *cmop, TRANCHE **loc) {
  TRANCHE *copy = *loc;
  if (!copy)
    return;
  if (copy->t_vratings_curr)
    Orvelsys_free_vector_of_strings(&copy->t_vratings_curr, copy->t_n_ratings, sys_of(cmop), nullptr);
  free_ptr(cmop, &copy->t_credp);
  free_ptr(cmop, &copy->t_expp);
  free_ptr(cmop, &copy->t_irrp);
  free_ptr(cmop, loc);
}

static void free_strings(CMO *cmop, char ***loc, int n) {
  if (*loc)
    Orvelsys_free_vector_of_strings(loc, n, sys_of(cmop), nullptr);
  *loc = nullptr;
}

void cmo_free_tranche(CMO *cmop, TRANCHE **loc_trp) {
  TRANCHE *t = *loc_trp;
  if (cmop && cmop->cmo_cmodrf_list)
    cm_remove_tr_from_cmo_cmodrf_list(cmop, t);
  free_chain(cmop, &t->t_binfop, [](BLOCKPCT *b) { return b->bpct_next; });
  free_chain(cmop, &t->t_tinfop, [](TRPCT *p) { return p->tpct_next; });
  orvelsys_strv_free(&t->t_trcfcomp_strv, sys_of(cmop), nullptr);
  cm_free_pbbr_list(cmop, &t->t_pbbr_list);
  free_embedded_name(cmop, t->t_name);
  // The note stays with its loan; it only stops naming this tranche.
  if (t->t_pnotep)
    t->t_pnotep->pnote_assoc_trno = 0;
  t->t_pnotep = nullptr;
  free_ptr(cmop, &t->t_taxinfo);
  free_ptr(cmop, &t->t_typename);
  free_ptr(cmop, &t->t_full_name);
  free_ptr(cmop, &t->t_hist_surplus);
  free_ptr(cmop, &t->t_hist_vpayment_dates);
  free_ptr(cmop, &t->t_hist_vdskioflds);
  free_ptr(cmop, &t->t_hist_dist_provided);
  free_ptr(cmop, &t->t_dskiofldsp);
  cm_free_t_hist_vreported(cmop, t);
  for (CREDIT_SUPPORT **cs : {&t->t_credit_support_orig, &t->t_credit_support_start, &t->t_credit_support_curper,
                              &t->t_credit_support_orig_group_directed, &t->t_credit_support_start_group_directed,
                              &t->t_credit_support_curper_group_directed})
    free_ptr(cmop, cs);
  free_ptr(cmop, &t->t_supporting_credit_flags);
  free_ptr(cmop, &t->t_comment);
  free_strings(cmop, &t->t_v_alt_cusips, t->t_n_alt_cusips);
  free_strings(cmop, &t->t_v_isins, t->t_n_isins);
  free_strings(cmop, &t->t_v_cins, t->t_n_cins);
  free_strings(cmop, &t->t_v_csi, t->t_n_csi);
  free_strings(cmop, &t->t_vratings_orig, t->t_n_ratings);
  free_strings(cmop, &t->t_vratings_curr, t->t_n_ratings);
  free_strings(cmop, &t->t_vratings_at_paydate, t->t_n_ratings);
  free_ptr(cmop, &t->t_vratings_curr_date);
  free_chain(cmop, &t->t_rating_watch_list, [](RATING_WATCH_INFO *r) { return r->rw_next; });
  if (t->t_wavg_pip) {
    POOL_INFO *pool = t->t_wavg_pip;
    t->t_wavg_pip = nullptr;
    cm_free_pip(cmop, pool);
  }
  cm_free_toleracep(cmop, &t->t_writedown0loss_tolp);
  free_formula(&t->t_py_basis_formula_toptkn);
  free_formula(&t->t_paid_down_when_toptkn);
  for (int k = 0; k < TR_N_ALTID_KINDS; k++) {
    cm_free_t_list_altid_infop(cmop, &t->t_list_altid_infop[k]);
    cm_free_t_list_altid_infop(cmop, &t->t_set_altid_infop[k]);
  }
  if (t->t_vsaved_set_tr_altid_vals) {
    for (int i = 0; i < TR_N_SAVED_ALTID_VALS; i++)
      free_ptr(cmop, &t->t_vsaved_set_tr_altid_vals[i]);
    free_ptr(cmop, &t->t_vsaved_set_tr_altid_vals);
  }
  free_ptr(cmop, &t->t_v_index_deps);
  free_ptr(cmop, &t->t_v_assoc_groupnos);
  free_ptr(cmop, &t->t_credsupp_tname);
  free_ptr(cmop, &t->t_corresponding_series_dealname);
  free_ptr(cmop, &t->t_pari_passu_v_tranches);
  free_ptr(cmop, &t->t_pari_passu_v_tranches_group_directed);
  free_ptr(cmop, &t->t_v_refi_dates);
  free_ptr(cmop, &t->t_v_refi_types);
  cm_free_exchangep(cmop, &t->t_credsupp_exchangep);
  cm_free_tr_collarsp(cmop, t);
  free_saved_copy(cmop, &t->t_saved_settle_cdu_trp);
  free_saved_copy(cmop, &t->t_saved_paiddown_cdu_trp);
  free_ptr(cmop, loc_trp);
}

/* ---- classes and credits ---- */

void cm_free_classes(CMO *cmop, CLASS **loc_class_list) {
  if (!loc_class_list)
    return;
  CLASS *c = *loc_class_list;
  *loc_class_list = nullptr;
  while (c) {
    CLASS *next = c->class_next;
    for (void **v :
         {(void **)&c->class_vsubclasses, (void **)&c->class_vblocks, (void **)&c->class_vsupportclasses,
          (void **)&c->class_vsupportcredits, (void **)&c->class_vsubclasses_negflag,
          (void **)&c->class_vblocks_negflag, (void **)&c->class_supporting_credit_flags,
          (void **)&c->class_vcombineclasses, (void **)&c->class_vcombine_fracs, (void **)&c->class_vsubclass_fracs,
          (void **)&c->class_vrelated_po, (void **)&c->class_support_vgroupno})
      free_ptr(cmop, v);
    cm_free_exchangep(cmop, &c->class_combineclasses_exchangep);
    for (char **f : {&c->class_wdown_limit_toptkn, &c->class_writedown_target_bal_toptkn, &c->class_nsint_base_toptkn,
                     &c->class_support_balance_toptkn, &c->class_support_super_balance_toptkn,
                     &c->class_support_basis_toptkn, &c->class_pvcf_calc_when_expr})
      free_formula(f);
    for (PVCF *pv : c->class_vpvcfp) {
      if (!pv)
        continue;
      free_ptr(cmop, &pv->pvcf_vcashflow);
      orvelsys_free(pv, 0, sys_of(cmop), nullptr);
    }
    free_embedded_name(cmop, c->class_name);
    orvelsys_free(c, 0, sys_of(cmop), nullptr);
    c = next;
  }
}

void cm_free_cred_claim_bucket(CMO *cmop, CRED_CLAIM_BUCKET **loc_cbtp) {
  if (!loc_cbtp || !*loc_cbtp)
    return;
  CRED_CLAIM_BUCKET *b = *loc_cbtp;
  free_ptr(cmop, &b->cbt_name);
  orvelsys_strv_free(&b->cbt_assocblk_strv, sys_of(cmop), nullptr);
  cm_clean_intratep(cmop, &b->cbt_intrate);
  free_ptr(cmop, loc_cbtp);
}

void cm_free_credit_list(CMO *cmop) {
  if (!cmop || !cmop->cmo_credit_list)
    return;
  for (int i = 0; i < cmop->cmo_n_credits && cmop->cmo_credit_list[i]; i++) {
    CREDIT *cr = cmop->cmo_credit_list[i];
    while (CRED_CLAIM_BUCKET *b = cr->cred_claim_bucket_list) {
      cr->cred_claim_bucket_list = b->cbt_next;
      cm_free_cred_claim_bucket(cmop, &b);
    }
    cr->cred_currencyp = nullptr;
    free_ptr(cmop, &cr->cred_on_v_item_types);
    free_ptr(cmop, &cr->cred_on_v_item_nums);
    for (int *&v : cr->cred_covers_shortfalls_for_v_item_nums)
      free_ptr(cmop, &v);
    for (int *&v : cr->cred_covers_losses_for_v_item_nums)
      free_ptr(cmop, &v);
    free_ptr(cmop, &cr->cred_covers_maturity_bal_for_v_item_nums);
    free_ptr(cmop, &cr->cred_covers_maturity_int_for_v_item_nums);
    free_ptr(cmop, &cr->cred_by);
    free_ptr(cmop, &cr->cred_full_name);
    free_ptr(cmop, &cr->cred_description);
    cmo_free_daycountp(cmop, &cr->cred_reinv_intrate.ir_daycountp);
    cmo_free_blkp(cmop, &cr->cred_reinv_pseudo_blkp);
    free_ptr(cmop, &cr->cred_impwtr_actions);
    free_ptr(cmop, &cr->cred_v_index_deps);
    for (char **f :
         {&cr->cred_fund_at_toptkn, &cr->cred_fund_amount_toptkn, &cr->cred_fund_bal_toptkn,
          &cr->cred_balance_cap_toptkn, &cr->cred_payment_cap_toptkn, &cr->cred_reinv_rate_toptkn,
          &cr->cred_totpayout_cap_toptkn, &cr->cred_payout_when_toptkn, &cr->cred_excess_release_when_toptkn})
      free_formula(f);
    free_embedded_name(cmop, cr->cred_name);
    free_ptr(cmop, &cmop->cmo_credit_list[i]);
  }
  free_ptr(cmop, &cmop->cmo_credit_list);
}

/* ---- pay rules ---- */

static void free_arg_chain(CMO *cmop, PAY_RULE_ARG *a) {
  while (a) {
    PAY_RULE_ARG *next = a->pra_next;
    free_formula(&a->pra_toptkn);
    free_ptr(cmop, &a->pra_long_trname);
    orvelsys_free(a, 0, sys_of(cmop), nullptr);
    a = next;
  }
}

void free_prap_list(CMO *cmop, PAY_RULE *prp, int ith_argsect) {
  if (!prp || ith_argsect < 0 || ith_argsect >= prp->pr_nargsects) {
    cm_argsect_errdieno(cmop, prp, ith_argsect);
    return;
  }
  if (prp->pr_argsects)
    free_arg_chain(cmop, prp->pr_argsects[ith_argsect]);
}

void free_prp_cleanup(CMO *cmop, PAY_RULE *prp) {
  if (prp)
    free_chain(cmop, &prp->pr_clnp, [](PRCLN *c) { return c->prcln_next; });
}

void cm_free_pr_calcvar_list(CMO *cmop, PAY_RULE *prp) {
  if (!prp)
    return;
  PR_CALCVAR *v = prp->pr_calcvar_list;
  prp->pr_calcvar_list = nullptr;
  while (v) {
    PR_CALCVAR *next = v->prcalcvar_next;
    free_formula(&v->prcalcvar_array_toptkn);
    orvelsys_free(v, 0, sys_of(cmop), nullptr);
    v = next;
  }
}

void cmo_alloc_free(CMO *cmop, PAY_RULE *prp) {
  while (prp) {
    PAY_RULE *next = prp->pr_next;
    if (prp->pr_argsects)
      for (int i = 0; i < prp->pr_nargsects; i++)
        free_prap_list(cmop, prp, i);
    free_ptr(cmop, &prp->pr_argsects);
    cm_free_pr_calcvar_list(cmop, prp);
    free_formula(&prp->pr_toptkn);
    free_prp_cleanup(cmop, prp);
    if (prp->pr_cmowtrp) {
      free_ptr(cmop, &prp->pr_cmowtrp->prwtr_v_sub_wtrap);
      free_ptr(cmop, &prp->pr_cmowtrp->prwtr_v_sub_prp);
      free_ptr(cmop, &prp->pr_cmowtrp);
    }
    free_ptr(cmop, &prp->pr_argsect_ratios);
    free_ptr(cmop, &prp->pr_linenum_buff);
    orvelsys_free(prp, 0, sys_of(cmop), nullptr);
    prp = next;
  }
}
