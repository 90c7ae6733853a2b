// Teardown of the deal writer's records and of the work records of a
// collateral group: interest shortfalls, strips, CDO test data,
// over-collateralisation, parties, statistics, holdbacks, additional flows.
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"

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

static void free_strings(CMO *cmop, char ***loc, int n) {
  if (*loc)
    Orvelsys_free_vector_of_strings(loc, n, sys_of(cmop), nullptr);
  *loc = nullptr;
}

/* ---- deal-writer records ---- */

void cm_free_ibdp(CMO *cmop) {
  auto *b = (INSTRUCT_BODY_INFO *)cmop->cmo_instruct_anchor;
  if (b) {
    for (char **t : {&b->ibd_deal_dealer, &b->ibd_business_center_name, &b->ibd_optredeem_formula,
                     &b->ibd_payment_rules, &b->ibd_class_rules})
      free_ptr(cmop, t);
    orvelsys_free(b, 0, sys_of(cmop), nullptr);
  }
  cmop->cmo_instruct_anchor = nullptr;
}

void cm_free_itrp(CMO *cmop) {
  auto *tr = (INSTRUCT_TRBLK_INFO *)cmop->cmo_instruct_anchor;
  cmop->cmo_instruct_anchor = nullptr;
  while (tr) {
    INSTRUCT_TRBLK_INFO *next = tr->itr_next;
    free_ptr(cmop, &tr->itr_typename);
    INSTRUCT_BLK_INFO *b = tr->itr_blkp;
    tr->itr_blkp = nullptr;
    while (b) {
      INSTRUCT_BLK_INFO *bnext = b->ipb_next;
      for (char **t :
           {&b->ipb_float_formula, &b->ipb_notional_formula, &b->ipb_use_block_name, &b->ipb_business_center_name})
        free_ptr(cmop, t);
      orvelsys_free(b, 0, sys_of(cmop), nullptr);
      b = bnext;
    }
    orvelsys_free(tr, 0, sys_of(cmop), nullptr);
    tr = next;
  }
}

void cm_free_itrup(CMO *cmop) {
  auto *tr = (INSTRUCT_TRBLKU_INFO *)cmop->cmo_instruct_anchor;
  cmop->cmo_instruct_anchor = nullptr;
  while (tr) {
    INSTRUCT_TRBLKU_INFO *next = tr->itru_next;
    free_ptr(cmop, &tr->itru_imsvp);
    free_chain(cmop, &tr->itru_blkup, [](INSTRUCT_BLKU_INFO *b) { return b->ipbu_next; });
    orvelsys_free(tr, 0, sys_of(cmop), nullptr);
    tr = next;
  }
}

void cm_free_isap(CMO *cmop) {
  auto *sa = (INSTRUCT_SCHED_INFO *)cmop->cmo_instruct_anchor;
  cmop->cmo_instruct_anchor = nullptr;
  free_list(cmop, &sa, &INSTRUCT_SCHED_INFO::isa_next, [&](INSTRUCT_SCHED_INFO *s) {
    free_ptr(cmop, &s->isa_sched_dates);
    free_ptr(cmop, &s->isa_sched_vals);
  });
}

void cm_free_one_ipip(CMO *cmop, INSTRUCT_POOL_INFO **loc_ipip) {
  if (!loc_ipip || !*loc_ipip)
    return;
  INSTRUCT_POOL_INFO *ip = *loc_ipip;
  // The attributes are one block here; the terms are the pool's.
  free_ptr(cmop, &ip->ipi_loanattrp);
  free_ptr(cmop, &ip->ipi_factors);
  free_ptr(cmop, &ip->ipi_merge_string);
  ip->ipi_armp = nullptr;
  ip->ipi_servp = nullptr;
  free_ptr(cmop, loc_ipip);
}

void cm_free_ipip(CMO *cmop) {
  auto *ip = (INSTRUCT_POOL_INFO *)cmop->cmo_instruct_anchor;
  cmop->cmo_instruct_anchor = nullptr;
  while (ip) {
    INSTRUCT_POOL_INFO *next = ip->ipi_next;
    cm_free_one_ipip(cmop, &ip);
    ip = next;
  }
}

/* ---- group work records ---- */

void cm_free_intshort(CMO *cmop, INTSHORT **loc) {
  if (!loc || !*loc)
    return;
  free_formula(&(*loc)->intshort_compensate_upto_toptkn);
  free_ptr(cmop, &(*loc)->intshort_vect);
  free_ptr(cmop, loc);
}

void cm_xrs_free(CMO *cmop, XRS **loc) {
  if (!loc || !*loc)
    return;
  XRS *x = *loc;
  free_formula(&x->xrs_frac_expr);
  for (double *&v : x->xrs_vwtsum)
    free_ptr(cmop, &v);
  free_ptr(cmop, &x->xrs_vdelinq);
  if (x->xrs_vdelinqmon) {
    for (int i = 0; i < XRS_N_DELINQMON; i++)
      free_ptr(cmop, &x->xrs_vdelinqmon[i]);
    free_ptr(cmop, &x->xrs_vdelinqmon);
  }
  if (x->xrs_holdback_groupp)
    cm_free_group(cmop, &x->xrs_holdback_groupp);
  x->xrs_holdback_groupp = nullptr;
  free_ptr(cmop, loc);
}

void cm_free_cdotest_modiv(CMO *cmop, CDOTEST_MODIV **loc) {
  if (!loc || !*loc)
    return;
  CDOTEST_MODIV *m = *loc;
  free_strings(cmop, &m->cdotestmodiv_issuer_names, m->cdotestmodiv_n_issuer);
  free_ptr(cmop, &m->cdotestmodiv_issuer_indcode);
  free_ptr(cmop, &m->cdotestmodiv_issuer_bals);
  free_ptr(cmop, &m->cdotestmodiv_issuer_unitscore);
  free_ptr(cmop, &m->cdotestmodiv_indstry_codes);
  free_strings(cmop, &m->cdotestmodiv_indstry_names, m->cdotestmodiv_n_indstry);
  free_ptr(cmop, &m->cdotestmodiv_indstry_unitscores);
  free_ptr(cmop, &m->cdotestmodiv_indstry_divscores);
  free_ptr(cmop, loc);
}

void cm_free_cdotest_debtp(CMO *cmop, CDOTEST_DEBT_RATING **loc) {
  if (!loc || !*loc)
    return;
  CDOTEST_DEBT_RATING *d = *loc;
  free_strings(cmop, &d->cdotestdebt_asset_names, d->cdotestdebt_n_assets);
  free_ptr(cmop, &d->cdotestdebt_asset_balances);
  free_ptr(cmop, &d->cdotestdebt_asset_ratings);
  free_ptr(cmop, loc);
}

void cmo_free_oc_struct(CMO *cmop, OC_STRUCT **loc) {
  if (!loc || !*loc)
    return;
  OC_STRUCT *oc = *loc;
  if (oc->oc_vclass_targpct_expr)
    for (int i = 0; i < oc->oc_nclasses; i++)
      free_formula(&oc->oc_vclass_targpct_expr[i]);
  free_ptr(cmop, &oc->oc_vclassp);  // the classes are the deal's
  free_ptr(cmop, &oc->oc_vclass_targpct_init);
  free_ptr(cmop, &oc->oc_vclass_targpct_expr);
  for (char **f : {&oc->oc_stepdown_test_toptkn, &oc->oc_stepdown_oct_toptkn, &oc->oc_stepup_oct_init_toptkn,
                   &oc->oc_stepup_oct_stepdown_toptkn})
    free_formula(f);
  oc->oc_stepup_trigp = nullptr;
  free_ptr(cmop, loc);
}

void cm_free_one_deal_entity(CMO *cmop, CM_DEAL_ENTITY **loc) {
  if (!loc || !*loc)
    return;
  CM_DEAL_ENTITY *e = *loc;
  free_strings(cmop, &e->deal_entity_v_names, e->deal_entity_n_names);
  e->deal_entity_n_names = 0;
  free_ptr(cmop, &e->deal_entity_current_name);
  free_ptr(cmop, loc);
}

void cm_free_deal_entity_list(CMO *cmop, CM_DEAL_ENTITY **loc_list) {
  if (!loc_list)
    return;
  CM_DEAL_ENTITY *e = *loc_list;
  *loc_list = nullptr;
  while (e) {
    CM_DEAL_ENTITY *next = e->deal_entity_next;
    cm_free_one_deal_entity(cmop, &e);
    e = next;
  }
}

void cm_free_one_dealstats(CMO *cmop, CM_DEALSTATS **loc) {
  if (!loc || !*loc)
    return;
  CM_DEALSTATS *d = *loc;
  free_ptr(cmop, &d->dealstats_name);
  free_ptr(cmop, &d->dealstats_strval);
  // Borrowed footnotes belong to the statistic this one was copied from.
  if (!(d->dealstat_features & DEALSTAT_FEATURE_SHARED_FOOTNOTES))
    cmo_free_footnote_list(cmop, &d->dealstats_footnote_list);
  d->dealstats_footnote_list = nullptr;
  free_ptr(cmop, loc);
}

void cm_free_dealstats_info(CMO *cmop, CM_DEALSTATS **loc_dealstats_list, int skip_constant_dealstats) {
  if (!loc_dealstats_list)
    return;
  CM_DEALSTATS *d = *loc_dealstats_list;
  *loc_dealstats_list = nullptr;
  while (d) {
    CM_DEALSTATS *next = d->dealstats_next;
    // Constant statistics are the shared tail of a group's lists; their own list frees them.
    if (!(skip_constant_dealstats && (d->dealstat_features & DEALSTAT_FEATURE_CONSTANT)))
      cm_free_one_dealstats(cmop, &d);
    d = next;
  }
}

void cm_free_group_ahbp(CMO *cmop, ACCOUNT_HOLDBACK **loc) {
  if (!loc || !*loc)
    return;
  ACCOUNT_HOLDBACK *a = *loc;
  if (OCMO_ACCOUNT_HOLDBACK *req = a->ahb_ocmoahbp) {
    free_ptr(cmop, &req->ocmoahb_v_holdback);
    free_ptr(cmop, &req->ocmoahb_v_release_frac);
    free_ptr(cmop, &a->ahb_ocmoahbp);
  }
  a->ahb_v_release_frac = nullptr;  // the request copy's, shared by the groups that follow it
  free_ptr(cmop, &a->ahb_v_release_amt);
  free_ptr(cmop, &a->ahb_v_loss_amt);
  free_ptr(cmop, loc);
}

void cm_free_group_ocmoadcp(CMO *cmop, OCMO_ADDLCF **loc) {
  if (!loc || !*loc)
    return;
  free_ptr(cmop, &(*loc)->ocmoadc_v_addlcf);
  free_ptr(cmop, loc);
}

void cm_free_group_adcps(CMO *cmop, CMO__GROUP *groupp) {
  if (!groupp || !groupp->group_adcp[0])
    return;
  cm_free_group_ocmoadcp(cmop, &groupp->group_adcp[0]->adc_ocmoadcp);
  free_ptr(cmop, &groupp->group_adcp[0]);
}
