// A whole hand-built deal tree torn down at once: every record freed exactly
// once (ASan reports a second free, LeakSanitizer anything left), child deals
// unlinked and shared children freed by their last parent, and teardown
// errors reported only after the whole tree is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <span>
#include <string>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

using namespace dealtest;

/* ---- the caller's pool callbacks ---- */

struct Callbacks {
  std::set<void *> user_data_pools;  // pools whose user data was released
  int user_data_calls = 0;
  int pi_user_calls = 0;
  CMOERR *raise_into = nullptr;  // set: the first release raises its own error
  bool raised = false;
};
Callbacks cb;

void *release_user_data(OCMO *, long, void *pip, int, int, void *, double) {
  cb.user_data_calls++;
  cb.user_data_pools.insert(pip);
  if (cb.raise_into && !cb.raised) {
    cb.raised = true;
    snprintf(cb.raise_into->cmoerr_errbuff, sizeof cb.raise_into->cmoerr_errbuff, "USER DATA RELEASE FAILED");
    cb.raise_into->cmoerr_errinfo.errinfo_errmsg = cb.raise_into->cmoerr_errbuff;
    cb.raise_into->cmoerr_has_runtime_error = 99;
  }
  return 0;
}

void release_pi_user(void *p) {
  cb.pi_user_calls++;
  orvelsys_free(p, 0, nullptr, nullptr);
}

/* ---- builders ---- */

void append(POOL_INFO **head, POOL_INFO *p) {
  while (*head)
    head = &(*head)->pi_next;
  *head = p;
}

struct Counts {
  int user_data = 0;  // pools with user data for the caller's release
  int pi_user = 0;    // pools with a caller's user block
};

// A loan with servicing record, special-asset records, internal record with
// loan data and user data, attributes with a property, work record and
// cluster-free sub-records.
POOL_INFO *loan(CMO *c, const char *name, Counts &n) {
  auto *p = mk<POOL_INFO>(c);
  snprintf(p->pi_pnum, sizeof p->pi_pnum, "%s", name);
  p->pi_bv_factors = mk<double>(c, 3);
  auto *s = p->pi_servp = mk<CMO_PISERV_INFO>(c);
  s->cmpiserv_expr_grossrate = formula("6");
  s->cmpiserv_daycountp = mk<DAYCOUNT>(c);
  s->cmpiserv_amortinfop = mk<LOAN_AMORT_INFO>(c);
  s->cmpiserv_amortinfop->aminf_string = text(c, "LEVEL");
  s->cmpiserv_cdsinfop = mk<CDSINFO>(c);
  s->cmpiserv_cdsinfop->cdsinfo_fund_at_expr = formula("1");
  s->cmpiserv_stlp = mk<STUDENTLOAN_INFO>(c);
  s->cmpiserv_stlp->stl_pistl.pistl_description = text(c, "STAFFORD");
  s->cmpiserv_stlp->stl_wstl.wstl_status_change_list = mk<WSTL_STCHG>(c);
  s->cmpiserv_rmlp = mk<REVERSE_MORTGAGE_INFO>(c);
  s->cmpiserv_rmlp->rml_init_pirmlp = mk<PI_REVERSE_MORTGAGE_INFO>(c);
  s->cmpiserv_wbp = mk<PIWB_INFO>(c);
  s->cmpiserv_wbp->piwb_expense_list = mk<PIWB_EXPENSE>(c);
  s->cmpiserv_wbp->piwb_expense_list->piwbe_name = text(c, "TAX");
  s->cmpiserv_ccf_list = mk<CCF>(c);
  s->cmpiserv_ccf_list->ccf_v_balance = mk<double>(c, 3);
  auto *pi = mk<PI_INTERNAL>(c);
  pi->piinternal_unique_id = text(c, name);
  pi->piinternal_n_loandata = 2;
  pi->piinternal_v_loandata = mk<LOANDATA>(c, 2);
  pi->piinternal_n_hash_indexes = 3;
  pi->piinternal_v_hash_to_loandata = mk<LOANDATA *>(c, 3);
  pi->piinternal_v_hash_to_loandata[1] = &pi->piinternal_v_loandata[1];
  pi->piinternal_v_loandata[1].loandata_forecast_info = mk<LOANDATA_FORECAST>(c);
  pi->piinternal_userdatap = &cb;  // the caller's
  n.user_data++;
  p->pi_internalp = (char *)pi;
  p->pi_workp = mk<MBWORK>(c);
  p->pi_armp = mk<ARM_INFO>(c);
  p->pi_ymp = mk<YIELDMAINT>(c);
  p->pi_ymp->ym_vpoints = CMO_ZEROVECT;
  p->pi_pibondp = mk<PIBOND_INFO>(c);
  p->pi_pibondp->pibond_call_dates = mk<long>(c, 2);
  p->pi_user = mk<char>(c, 8);
  n.pi_user++;
  auto *la = p->pi_loanattrp = mk<LOANATTR>(c);
  la->loanattr_name = text(c, name);
  la->loanattr_property_list = mk<COMMERCIAL_PROPERTY>(c);
  la->loanattr_property_list->commercialprop_name = text(c, "TOWER");
  p->pi_loanstatp = mk<LOANSTAT>(c);
  return p;
}

// A pool built by clustering, which the optimised list owns.
POOL_INFO *cluster_pool(CMO *c) {
  auto *p = mk<POOL_INFO>(c);
  p->pi_explodable = 99;
  p->pi_xrs_frac = mk<double>(c, 2);
  auto *pc = p->pi_clusterp = mk<PICLUSTER>(c);
  pc->picluster_amort_vsched = mk<double>(c, 3);
  auto *pcl = pc->picluster_pclp = mk<POOL_CLUSTER>(c);
  pcl->pcl_pibondp = mk<PIBOND_INFO>(c);
  pcl->pcl_n_collat_sched_dlvps = 1;
  pcl->pcl_collat_sched_dlvps = mk<DEFINEVAR_LOANVALS *>(c, 2);
  pcl->pcl_collat_sched_dlvps[1] = mk<DEFINEVAR_LOANVALS>(c);
  pcl->pcl_piservp = mk<PCL_PISERV_INFO>(c);
  pcl->pcl_piservp->pclpiserv_expr_netmargin = text(c, "2.5");
  pcl->pcl_arm.pcl_armi_next = mk<PCL_ARM_INFO>(c);
  pcl->pcl_arm.pcl_armi_next->pcl_armi_expr_netmargin = text(c, "2.75");
  return p;
}

// A commercial loan with two notes; the first note's pool lists that note
// as its own first note, so only the note list may free it.
POOL_INFO *commercial_loan(CMO *c, Counts &n, int note_trno) {
  POOL_INFO *cl = loan(c, "CML", n);
  auto *n1 = mk<COMMERCIAL_PNOTE>(c);
  auto *n2 = mk<COMMERCIAL_PNOTE>(c);
  n1->pnote_next = n2;
  n1->pnote_tag = text(c, "A-1");
  n2->pnote_tag = text(c, "A-2");
  n1->pnote_assoc_trno = note_trno;
  n1->pnote_pip = loan(c, "A-1", n);
  n1->pnote_pip->pi_loanattrp->loanattr_pnote_list = n1;
  n2->pnote_pip = loan(c, "A-2", n);
  n1->pnote_parent_pip = n2->pnote_parent_pip = cl;
  cl->pi_loanattrp->loanattr_pnote_list = n1;
  return cl;
}

TRANCHE *tranche(CMO *c, int trno, const char *name) {
  auto *t = mk<TRANCHE>(c);
  t->t_trancheno = trno;
  snprintf(t->t_name, sizeof t->t_name, "%s", name);
  t->t_typename = text(c, "SEQ");
  t->t_n_ratings = 2;
  t->t_vratings_curr = mk<char *>(c, 2);
  t->t_vratings_curr[0] = text(c, "AAA");
  t->t_vratings_curr[1] = text(c, "Aaa");
  t->t_binfop = mk<BLOCKPCT>(c);
  return t;
}

// A byte copy of a tranche that owns its own ratings and three records.
TRANCHE *byte_copy(CMO *c, const TRANCHE *t) {
  auto *copy = mk<TRANCHE>(c);
  *copy = *t;
  copy->t_n_ratings = 1;
  copy->t_vratings_curr = mk<char *>(c, 1);
  copy->t_vratings_curr[0] = text(c, "AA");
  copy->t_credp = (CREDIT *)mk<char>(c, 16);
  copy->t_expp = (EXPENSE *)mk<char>(c, 16);
  copy->t_irrp = (IRR *)mk<char>(c, 16);
  return copy;
}

PAY_RULE *rule(CMO *c, int nsects, int line) {
  auto *r = mk<PAY_RULE>(c);
  r->pr_line_num = line;
  r->pr_nargsects = nsects;
  r->pr_argsects = mk<PAY_RULE_ARG *>(c, nsects);
  for (int i = 0; i < nsects; i++) {
    r->pr_argsects[i] = mk<PAY_RULE_ARG>(c);
    r->pr_argsects[i]->pra_toptkn = formula("1");
    r->pr_argsects[i]->pra_next = mk<PAY_RULE_ARG>(c);
    r->pr_argsects[i]->pra_next->pra_long_trname = text(c, "A_VERY_LONG_TRANCHE_NAME");
  }
  r->pr_toptkn = formula("2");
  r->pr_linenum_buff = text(c, "12");
  return r;
}

SCEN_DSKIO *result_store(CMO *c) {
  auto *s = mk<SCEN_DSKIO>(c);
  s->scen_dskiofmt_list = mk<DSKIOFMT>(c);
  s->scen_dskiofmt_list->dskiofmt_vmemstores = mk<double>(c, 4);
  s->scen_dskiot[0] = mk<double>(c, 4);
  s->scen_dskiot[3] = CMO_ZEROVECT;
  s->scen_vsurplus = mk<double>(c, 4);
  return s;
}

CMO_DEAL_RESET_FCAST *reset_forecast(CMO *c, int trno) {
  auto *f = mk<CMO_DEAL_RESET_FCAST>(c);
  f->cmodrf_ocmodrf.ocmodrf_n_modp = 1;
  f->cmodrf_ocmodrf.ocmodrf_v_modp = mk<OCMODRF_MOD *>(c, 1);
  f->cmodrf_v_mod = mk<OCMODRF_MOD>(c, 1);
  f->cmodrf_ocmodrf.ocmodrf_v_modp[0] = &f->cmodrf_v_mod[0];
  f->cmodrf_v_mod[0].ocmodrf_mod_type = 2;
  f->cmodrf_v_mod[0].ocmodrf_mod_union.ocmodrfm_tranche.ocmodrfm_tr_trno = trno;
  f->cmodrf_v_mod[0].ocmodrf_mod_union.ocmodrfm_tranche.ocmodrfm_tr_v_balance_sched = mk<double>(c, 3);
  return f;
}

void add_definevar(CMO *c, int slot) {
  auto *dv = mk<DEFINEVAR>(c);
  dv->definevar_type = (signed char)slot;
  dv->definevar_next = c->cmo_definevars;
  c->cmo_definevars = dv;
  if (!c->cmo_v_definevar_strv[slot])
    c->cmo_v_definevar_strv[slot] = orvelsys_strv_init(4, &c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(c->cmo_v_definevar_strv[slot], (const char *)dv, &c->cmo_orvelsys, nullptr);
}

// The work records of a group: shortfall rule, strip with its holdback
// group, CDO test data, over-collateralisation, holdbacks sharing release
// fractions, additional flows, statistics with a shared constant tail, parties.
void group_work(CMO *c, CMO__GROUP *g) {
  g->group_vintshortp[1] = mk<INTSHORT>(c);
  g->group_vintshortp[1]->intshort_compensate_upto_toptkn = formula("5");
  g->group_vintshortp[1]->intshort_vect = mk<double>(c, 8);
  g->group_n_xrs = 1;
  g->group_v_xrsp = mk<XRS *>(c, 1);
  XRS *x = g->group_v_xrsp[0] = mk<XRS>(c);
  x->xrs_frac_expr = formula("0.5");
  x->xrs_vwtsum[2] = mk<double>(c, 8);
  x->xrs_vdelinqmon = mk<double *>(c, XRS_N_DELINQMON);
  x->xrs_vdelinqmon[1] = mk<double>(c, 8);
  x->xrs_holdback_groupp = mk<CMO__GROUP>(c);
  x->xrs_holdback_groupp->group_mb.mb_vcashflow = mk<double>(c, 8);
  g->group_v_cdotest = mk<CM_CDOTEST>(c, GROUP_N_CDOTEST);
  auto *div = mk<CDOTEST_MODIV>(c);
  div->cdotestmodiv_n_issuer = 1;
  div->cdotestmodiv_issuer_names = mk<char *>(c, 1);
  div->cdotestmodiv_issuer_names[0] = text(c, "ISSUER");
  g->group_v_cdotest[3].cdotest_detailp = div;
  g->group_v_cdotest[3].cdotest_detail_type = 1;
  auto *debt = mk<CDOTEST_DEBT_RATING>(c);
  debt->cdotestdebt_asset_balances = mk<double>(c, 2);
  g->group_v_cdotest[4].cdotest_detailp = debt;
  g->group_v_cdotest[4].cdotest_detail_type = 2;
  g->group_oc_struct = mk<OC_STRUCT>(c);
  g->group_oc_struct->oc_nclasses = 1;
  g->group_oc_struct->oc_vclass_targpct_expr = mk<char *>(c, 1);
  g->group_oc_struct->oc_vclass_targpct_expr[0] = formula("0.1");
  auto *ahb = g->group_ahbp[1] = mk<ACCOUNT_HOLDBACK>(c);
  ahb->ahb_ocmoahbp = mk<OCMO_ACCOUNT_HOLDBACK>(c);
  ahb->ahb_ocmoahbp->ocmoahb_v_release_frac = mk<double>(c, 3);
  ahb->ahb_v_release_frac = ahb->ahb_ocmoahbp->ocmoahb_v_release_frac;
  ahb->ahb_v_release_amt = mk<double>(c, 3);
  g->group_adcp[0] = mk<GROUP_ADDLCF>(c);
  g->group_adcp[0]->adc_ocmoadcp = mk<OCMO_ADDLCF>(c);
  g->group_adcp[0]->adc_ocmoadcp->ocmoadc_v_addlcf = mk<double>(c, 3);
  auto *constant = mk<CM_DEALSTATS>(c);
  constant->dealstats_name = text(c, "WAC");
  constant->dealstat_features = DEALSTAT_FEATURE_CONSTANT;
  auto *plain = mk<CM_DEALSTATS>(c);
  plain->dealstats_name = text(c, "WAM");
  plain->dealstats_next = constant;
  g->group_const_dealstats_info = constant;
  g->group_orig_dealstats_info = plain;
  auto *party = g->group_deal_entity_list[2] = mk<CM_DEAL_ENTITY>(c);
  party->deal_entity_n_names = 1;
  party->deal_entity_v_names = mk<char *>(c, 1);
  party->deal_entity_v_names[0] = text(c, "TRUSTEE BANK");
}

// A loan-value anchor with a chain in each of its n period slots.
DEFINEVAR_LOANVAL_ANCHOR *loanval_anchor(CMO *c, int n) {
  auto *a = mk<DEFINEVAR_LOANVAL_ANCHOR>(c);
  a->dlva_n_loanval_list = n;
  a->dlva_v_loanval_list = mk<DEFINEVAR_LOANVALS *>(c, n);
  for (int i = 0; i < n; i++)
    a->dlva_v_loanval_list[i] = mk<DEFINEVAR_LOANVALS>(c);
  return a;
}

// Storage that the deal only points into: the run's result store and the
// caller's interface record.
double result_store_cells[3][8];
double caller_expenses[4];
BDCENTER env_centre;

// What parsing and running leave on a deal besides its records: texts,
// lookup and loan-level vectors, the run's speed copy, the five loan-value
// anchors, a calendar, a script and a report, and views into storage that
// is not the deal's.
void run_members(CMO *c) {
  for (char **t :
       {&c->cmo_deal_userstr, &c->cmo_deal_comment_str, &c->cmo_deal_modeling_notes_str, &c->cmo_deal_portfolio_str,
        &c->cmo_deal_bd_center, &c->cmo_generic_instr_string, &c->cmo_single_tranche_only})
    *t = text(c, "TEXT");
  c->cmo_partition_of = text(c, "PARENT DEAL");
  c->cmo_vasset_types = mk<int>(c, 2);
  c->cmo_vsupport_basis_groupnos = mk<int>(c, 2);
  c->cmo_deal_bd_centerp = mk<BDCENTER>(c);
  c->cmo_deal_bd_centerp->bdcenter_fn = text(c, "nyc.cal");
  c->cmo_dynamic_defined_bdcp_strv = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(c->cmo_dynamic_defined_bdcp_strv, (const char *)&env_centre, &c->cmo_orvelsys, nullptr);
  c->cmo_waterfall_report = (OCMOWTR_CTRL *)(void *)mk<char>(c, 32);
  c->cmo_prepayscriptp = (SCRIPT_HANDLE *)(void *)mk<char>(c, 32);
  c->cmo_vclasses = mk<CLASS *>(c, 2);
  // The saved assumptions share the caller's vectors: only the record goes.
  static double callers_speeds[3];
  c->cmo_ocmo_cfassump = mk<CFASSUM>(c);
  c->cmo_ocmo_cfassump->cfa_n_speeds = 2;
  c->cmo_ocmo_cfassump->cfa_vspeeds = callers_speeds;
  c->cmo_ocmo_cfassump_cmop = c;
  c->cmo_loancf_vcontrib_frac = mk<double>(c, CMO_FIXED_VECT_LEN);
  c->cmo_stl_status_vectors = mk<double *>(c, 16);
  c->cmo_forb_recov_vectors = mk<double *>(c, 15);
  c->cmo_forb_resolv_vectors = mk<double *>(c, 15);
  for (int i = 0; i < 3; i++) {
    c->cmo_stl_status_vectors[i] = result_store_cells[i];
    c->cmo_forb_recov_vectors[i] = result_store_cells[i];
    c->cmo_forb_resolv_vectors[i] = result_store_cells[i];
  }
  for (DEFINEVAR_LOANVAL_ANCHOR **a : {&c->cmo_definevar_loanval_anchor, &c->cmo_definevar_staticloanval_anchor,
                                       &c->cmo_definevar_assetstickyloanval_anchor,
                                       &c->cmo_definevar_payruleloanval_anchor, &c->cmo_definevar_schedloanval_anchor})
    *a = loanval_anchor(c, 2);
  // A variable of the last type code; standardized, it is on both chains.
  add_definevar(c, CMO_N_DEFINEVAR_STRV - 1);
  c->cmo_standardvars = &c->cmo_definevars->definevar_standardvar;
  c->cmo_vexpenses = caller_expenses;
}

// The records of the deal itself besides its pools: tranches with byte
// copies, pay rules, result stores, group 0, DEFINE variables, a block,
// trigger, expense, hedge, statistics, reset forecast and amendment.
void deal_records(CMO *c, Counts &n) {
  TRANCHE *t1 = tranche(c, 1, "A1");
  TRANCHE *t2 = tranche(c, 2, "A2");
  TRANCHE *t3 = tranche(c, 3, "A3");
  t1->t_saved_settle_cdu_trp = byte_copy(c, t1);
  t1->t_saved_paiddown_cdu_trp = byte_copy(c, t1);
  t2->t_wavg_pip = loan(c, "T2WAVG", n);
  t1->t_next = t2;
  t2->t_next = t3;
  c->cmo_tranches = t1;
  c->cmo_ntranches = 3;
  c->cmo_vtranches = mk<TRANCHE *>(c, 4);
  c->cmo_vtranches[1] = t1;
  c->cmo_vtranches[2] = t2;
  c->cmo_vtranches[3] = t3;
  c->cmo_tmp_prp = rule(c, 2, 12);
  c->cmo_tmp_prp->pr_next = rule(c, 1, 13);
  c->cmo_v_tolerancep[4] = mk<CMO_TOLERANCE>(c);
  c->cmo_n_scen_dskiop = 2;
  c->cmo_v_scen_dskiop = mk<SCEN_DSKIO *>(c, 2);
  c->cmo_v_scen_dskiop[0] = result_store(c);
  c->cmo_v_scen_dskiop[1] = result_store(c);
  c->cmo_max_groupno = 0;
  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 1);
  CMO__GROUP *g0 = c->cmo_vgroupp[0] = mk<CMO__GROUP>(c);
  g0->group_collat_wavg = loan(c, "G0WAVG", n);
  g0->group_mb.mb_vcashflow = mk<double>(c, 8);
  group_work(c, g0);
  add_definevar(c, 0);
  add_definevar(c, 0);
  c->cmo_blocks = mk<PAYBLOCK>(c);
  c->cmo_blocks->pb_next = mk<PAYBLOCK>(c);
  c->cmo_trigger_list = mk<TRIGGER_INFO>(c);
  c->cmo_trigger_list->trig_name = text(c, "OC_TEST");
  c->cmo_expense_list = mk<EXPENSE>(c);
  c->cmo_expense_list->exp_full_name = text(c, "TRUSTEE FEE");
  c->cmo_hedge_list = mk<HEDGE>(c);
  c->cmo_hedge_list->hedge_name = text(c, "SWAP1");
  c->cmo_n_hedges = 1;
  c->cmo_cmostatsp = mk<CMOSTATS>(c);
  c->cmo_cmostatsp->cmostats_vcashflow = mk<double>(c, 8);
  c->cmo_cmodrf_list = reset_forecast(c, 1);
  c->cmo_cmodrf_list->cmodrf_next = reset_forecast(c, 3);
  c->cmo_cmoda_list = mk<CMO_DEAL_AMEND>(c);
  c->cmo_cdu_const_dealstats = mk<CM_DEALSTATS>(c);
  c->cmo_cdu_const_dealstats->dealstats_name = text(c, "WAC");
  // Index proxies: one owns its accrual window, one borrows it.
  static INDEX_DERIVED_PERIOD borrowed_window{};
  ASSERT_NE(c->cmo_vindex_info, nullptr);
  for (int i : {1, 2}) {
    ASSERT_NE(c->cmo_vindex_info[i], nullptr);
    CINDEX_PROXY *px = c->cmo_vindex_info[i]->cmi_proxyp = mk<CINDEX_PROXY>(c);
    px->proxy_index_derived_periodp_is_allocated = i == 1;
    px->proxy_index_derived_periodp = i == 1 ? mk<INDEX_DERIVED_PERIOD>(c) : &borrowed_window;
  }
  auto *ip = mk<INSTRUCT_POOL_INFO>(c);
  ip->ipi_factors = mk<double>(c, 2);
  c->cmo_instruct_anchor = ip;
  c->cmo_pars_what_instruct = CMO_INSTRUCT_POOL;
  run_members(c);
}

// Rating agencies and an exchange-rate table with one rate series.
void env_members(CMO *c, CMOENV *e) {
  e->cmoenv_n_rating_agencies = 2;
  e->cmoenv_v_rating_agencies = mk<RATING_AGENCY *>(c, 2);
  for (RATING_AGENCY *&a : std::span(e->cmoenv_v_rating_agencies, 2)) {
    a = mk<RATING_AGENCY>(c);
    for (char **t : {&a->rating_codestr, &a->rating_namestr, &a->rating_short_namestr, &a->rating_idl_codestr,
                     &a->rating_cop_name})
      *t = text(c, "AGENCY");
  }
  auto *fx = e->cmoenv_forexp = mk<OCMO_FOREX>(c);
  fx->forex_n_currencies = 2;
  fx->forex_table = mk<FOREX_DATA **>(c, 2);
  for (int i = 0; i < 2; i++)
    fx->forex_table[i] = mk<FOREX_DATA *>(c, 2);
  FOREX_DATA *rate = fx->forex_table[0][1] = mk<FOREX_DATA>(c);
  rate->forexdata_n_rates = 2;
  rate->forexdata_v_dates = mk<long>(c, 2);
  rate->forexdata_v_rates = mk<double>(c, 2);
}

/* The tree: TOP with children A and B; SHARED is a child of A that B
   references too. TOP, A and SHARED have pools; A has a pool backed by
   SHARED. */
struct Tree {
  TopDeal top;
  CMO *t = nullptr, *a = nullptr, *b = nullptr, *shared = nullptr;
  POOL_INFO *a_pool_of_shared = nullptr;
  Counts n;

  explicit Tree(int note_trno = 1) {
    EXPECT_EQ(top.setup(), 0) << top.msg();
    t = top.cmop;
    t->cmo_assoc_ocmop = &top.ocmo;
    if (!t->cmo_altercollatp)
      t->cmo_altercollatp = mk<OCMOMISC_ALTERCOLLAT>(t);
    if (!t->cmo_alterusep)
      t->cmo_alterusep = mk<OCMOMISC_ALTERUSE>(t);
    t->cmo_altercollatp->altc_userdata_fcn = release_user_data;
    t->cmo_alterusep->altu_pi_user_free_fcn = release_pi_user;
    cb = Callbacks{};
    a = make_child(t, "A");
    b = make_child(t, "B");
    shared = make_child(a, "SHARED");
    DEALREF *b_ref = add_reference(b, shared);
    b_ref->dealref_trnames[0] = text(b, "S1");
    for (CMO *d : {a, b, shared}) {
      d->cmo_altercollatp = t->cmo_altercollatp;
      d->cmo_alterusep = t->cmo_alterusep;
    }
    // Pools of every deal but B; the summary pool is the first main pool.
    for (CMO *d : {t, a, shared}) {
      append(&d->cmo_mpip, loan(d, "L1", n));
      append(&d->cmo_mpip, loan(d, "L2", n));
      d->cmo_wavg_mpip = d->cmo_mpip;
      // A shallow copy of the first pool and a cluster pool in the optimised list.
      auto *copy = mk<POOL_INFO>(d);
      *copy = *d->cmo_mpip;
      copy->pi_next = cluster_pool(d);
      d->cmo_opt_mpip = copy;
    }
    // A's pool backed by SHARED.
    a_pool_of_shared = loan(a, "SHARED_POOL", n);
    a_pool_of_shared->pi_endpad = shared;
    append(&a->cmo_mpip, a_pool_of_shared);
    for (DEALREF *r = a->cmo_dealref_list; r; r = r->dealref_next)
      if (r->dealref_cmop == shared)
        r->dealref_parent_pips[0] = a_pool_of_shared;
    shared->cmo_up_pip = a_pool_of_shared;
    // The top deal's commercial loan, reinvestment pool, transactions and records.
    append(&t->cmo_mpip, commercial_loan(t, n, note_trno));
    t->cmo_last_parsed_pip = t->cmo_mpip->pi_next->pi_next;
    POOL_INFO *reinv = loan(t, "REINV", n);
    append(&t->cmo_mpip, reinv);  // the reinvestment vector owns it
    t->cmo_npips_reinv_collat = 1;
    t->cmo_vpips_reinv_collat = mk<POOL_INFO *>(t, 1);
    t->cmo_vpips_reinv_collat[0] = reinv;
    t->cmo_n_collat_transact_sets = 1;
    t->cmo_v_collat_transact_sets = mk<TRANSACT_SET *>(t, 2);
    t->cmo_v_collat_transact_sets[1] = mk<TRANSACT_SET>(t);
    t->cmo_v_collat_transact_sets[1]->tset_fn = text(t, "buy.txt");
    t->cmo_transact_list = mk<TRANSACT>(t);
    t->cmo_transact_list->trans_pip = loan(t, "BOUGHT", n);
    t->cmo_transact_list->trans_need_free_pip = 1;
    t->cmo_transact_list->trans_next = mk<TRANSACT>(t);
    t->cmo_transact_list->trans_next->trans_pip = reinv;  // not this transaction's
    deal_records(t, n);
    deal_records(shared, n);
    // Tax trusts are the top deal's when it runs taxable cash flows.
    t->cmo_alterusep->altu_run_taxable_cf = 1;
    t->cmo_tax_trust_list = (TAX_TRUST *)(void *)mk<char>(t, 32);
    EXPECT_NE(t->cmo_cmoenvp, nullptr);
    if (t->cmo_cmoenvp)
      env_members(t, t->cmo_cmoenvp);
    add_tranche(shared, "S1", 1);
  }

  static TRANCHE *add_tranche(CMO *c, const char *name, int trno) {
    TRANCHE *tr = tranche(c, trno, name);
    tr->t_next = c->cmo_tranches;
    c->cmo_tranches = tr;
    return tr;
  }
};

DEALREF *ref_to(CMO *parent, CMO *kid) {
  for (DEALREF *r = parent->cmo_dealref_list; r; r = r->dealref_next)
    if (r->dealref_cmop == kid)
      return r;
  return nullptr;
}

bool on_chain(CMO *top, CMO *d) {
  for (CMO *x = top->cmo_next_cmop; x; x = x->cmo_next_cmop)
    if (x == d)
      return true;
  return false;
}

/* ---- the whole tree ---- */

TEST(DealTreeTeardown, EveryRecordOnceAndEachPoolsCallbackOnce) {
  Tree tree;
  const Counts n = tree.n;
  EXPECT_EQ(cmo_ifini(&tree.top.cmop), 0);
  EXPECT_EQ(tree.top.cmop, nullptr);
  EXPECT_EQ(cb.user_data_calls, n.user_data) << "once per pool";
  EXPECT_EQ((int)cb.user_data_pools.size(), n.user_data) << "no pool twice";
  EXPECT_EQ(cb.pi_user_calls, n.pi_user);
}

TEST(DealTreeTeardown, SharedChildGoesWithItsLastParent) {
  Tree tree;
  CMO *t = tree.t, *a = tree.a, *b = tree.b, *shared = tree.shared;
  // The top deal drops A: A goes with its pools, SHARED stays with B, its
  // main parent now, and no longer points at A's freed pool.
  cm_remove_cmop_from_dealref(t, ref_to(t, a), a, 1);
  EXPECT_FALSE(on_chain(t, a));
  EXPECT_TRUE(on_chain(t, shared));
  EXPECT_EQ(shared->cmo_where_is_mommy, b);
  EXPECT_EQ(shared->cmo_up_pip, nullptr);
  ASSERT_NE(ref_to(b, shared), nullptr);
  const int calls_after_a = cb.user_data_calls;
  EXPECT_GT(calls_after_a, 0);
  // B lets go of SHARED last: it is freed now, not by the top deal's sweep.
  cm_remove_cmop_from_dealref(b, ref_to(b, shared), shared, 1);
  EXPECT_FALSE(on_chain(t, shared));
  EXPECT_GT(cb.user_data_calls, calls_after_a);
  EXPECT_EQ(cmo_ifini(&tree.top.cmop), 0);
  EXPECT_EQ(cb.user_data_calls, tree.n.user_data);
  EXPECT_EQ((int)cb.user_data_pools.size(), tree.n.user_data);
}

TEST(DealTreeTeardown, ParentLinksMoveToAReplacementChild) {
  Tree tree;
  CMO *t = tree.t, *a = tree.a, *b = tree.b, *shared = tree.shared;
  CMO *fresh = make_child(t, "FRESH");
  cm_remove_cmop_from_dealref(t, ref_to(t, fresh), fresh, 0);
  TRANCHE *s1 = Tree::add_tranche(fresh, "S1", 1);
  cm_remove_transfer_parents_links(shared, fresh, 1);
  EXPECT_EQ(ref_to(a, shared), nullptr);
  EXPECT_NE(ref_to(a, fresh), nullptr);
  EXPECT_NE(ref_to(b, fresh), nullptr);
  EXPECT_EQ(tree.a_pool_of_shared->pi_endpad, fresh);
  EXPECT_EQ(s1->t_is_backing_parent_deal, 1) << "B's reference names S1";
  EXPECT_FALSE(on_chain(t, shared));
  // The replaced child is its owner's to free; the rest goes with the tree.
  cm_free_pi_cmop(t, shared, 1);
  EXPECT_EQ(cmo_ifini(&tree.top.cmop), 0);
}

/* ---- errors raised part-way ---- */

// The caller's release of a pool's user data raises its own error on the
// first pool: every other pool of the tree is still released and freed, and
// the error comes back when the teardown is done.
TEST(DealTreeTeardown, UserDataCallbackErrorIsReportedAfterTheWholeTree) {
  Tree tree;
  cb.raise_into = tree.t->cmo_cmoerrp;
  tree.t->cmo_cmoerrp->cmoerr_setup_longjmp_level = 1;  // the caller is inside a trap
  EXPECT_EQ(cmo_ifini(&tree.top.cmop), CMO_JUMP_RUNTIME);
  EXPECT_EQ(tree.top.cmop, nullptr);
  EXPECT_TRUE(cb.raised);
  EXPECT_EQ(cb.user_data_calls, tree.n.user_data);
  EXPECT_EQ((int)cb.user_data_pools.size(), tree.n.user_data);
}

// A child dropped by its parent raises while it is freed: the child is
// still freed whole, then its parent's trap sees the error.
TEST(DealTreeTeardown, ChildFreedWholeBeforeItsErrorReachesTheParent) {
  Tree tree;
  CMO *t = tree.t, *a = tree.a;
  cb.raise_into = t->cmo_cmoerrp;
  const int code = deal_trap(t, [&] { cm_remove_cmop_from_dealref(t, ref_to(t, a), a, 1); });
  EXPECT_EQ(code, CMO_JUMP_RUNTIME);
  EXPECT_NE(tree.top.msg().find("USER DATA RELEASE FAILED"), std::string::npos) << tree.top.msg();
  EXPECT_FALSE(on_chain(t, a));
  EXPECT_TRUE(on_chain(t, tree.shared)) << "B still holds SHARED";
  cb.raise_into = nullptr;
  EXPECT_EQ(cmo_ifini(&tree.top.cmop), 0);
  EXPECT_EQ(cb.user_data_calls, tree.n.user_data);
}

// A promissory note naming a tranche the deal does not have, on the summary
// pool of a tranche: the rest of that tranche and of the tree is freed, then
// the bad tranche number is reported.
TEST(DealTreeTeardown, BadNoteTrancheIsReportedAfterTheWholeTree) {
  Tree tree;
  auto *note = mk<COMMERCIAL_PNOTE>(tree.t);
  note->pnote_assoc_trno = 9;
  note->pnote_pip = loan(tree.t, "NOTE9", tree.n);
  tree.t->cmo_vtranches[2]->t_wavg_pip->pi_loanattrp->loanattr_pnote_list = note;
  // What follows the bad note's tranche in the same deal, and a child deal.
  tree.t->cmo_vtranches[3]->t_comment = text(tree.t, "after the bad note");
  tree.t->cmo_cmoerrp->cmoerr_setup_longjmp_level = 1;
  EXPECT_EQ(cmo_ifini(&tree.top.cmop), CMO_JUMP_RUNTIME);
  EXPECT_EQ(cb.user_data_calls, tree.n.user_data);
}

TEST(DealTreeTeardown, BadNoteTrancheMessageOnceTheTreeIsGone) {
  Tree tree;
  CMO *t = tree.t, *a = tree.a;
  // The bad note is on the summary pool of the first tranche of child A;
  // the note is looked up while the deal still has tranches.
  Tree::add_tranche(a, "Y", 2)->t_comment = text(a, "freed after the bad note");
  TRANCHE *ta = Tree::add_tranche(a, "X", 1);
  a->cmo_ntranches = 2;
  ta->t_wavg_pip = loan(a, "XWAVG", tree.n);
  auto *note = mk<COMMERCIAL_PNOTE>(a);
  note->pnote_assoc_trno = 9;
  ta->t_wavg_pip->pi_loanattrp->loanattr_pnote_list = note;
  const int code = deal_trap(t, [&] { cm_remove_cmop_from_dealref(t, ref_to(t, a), a, 1); });
  EXPECT_EQ(code, CMO_JUMP_RUNTIME);
  EXPECT_NE(tree.top.msg().find("Bad tranche# 9"), std::string::npos) << tree.top.msg();
  EXPECT_FALSE(on_chain(t, a));
  EXPECT_EQ(cmo_ifini(&tree.top.cmop), 0);
}

TEST(DealTreeTeardown, ErrorWithoutATrapEndsTheProcessAfterTheTeardown) {
  EXPECT_EXIT(
      {
        ocmo_set_global_errfcn([](char *message) { fprintf(stderr, "fatal: %s\n", message); });
        Tree tree;
        auto *note = mk<COMMERCIAL_PNOTE>(tree.t);
        note->pnote_assoc_trno = 9;
        tree.t->cmo_vtranches[2]->t_wavg_pip->pi_loanattrp->loanattr_pnote_list = note;
        cmo_ifini(&tree.top.cmop);
        fprintf(stderr, "not reached\n");
      },
      testing::ExitedWithCode(1), "Bad tranche# 9");
}

// A rule's argument list asked for a section it does not have raises and
// frees nothing; the rule chain stays whole and goes with the deal.
TEST(DealTreeTeardown, BadArgumentSectionLeavesTheRulesToTheTeardown) {
  Tree tree;
  PAY_RULE *r = tree.t->cmo_tmp_prp;
  PAY_RULE_ARG *first = r->pr_argsects[0];
  for (int sect : {-1, 2}) {
    const int code = deal_trap(tree.t, [&] { free_prap_list(tree.t, r, sect); });
    EXPECT_EQ(code, CMO_JUMP_RUNTIME);
    EXPECT_NE(tree.top.msg().find("Bad arg sect# " + std::to_string(sect) + " at line 12"), std::string::npos)
        << tree.top.msg();
    EXPECT_EQ(r->pr_argsects[0], first);
    EXPECT_NE(first->pra_toptkn, nullptr);
  }
  EXPECT_EQ(cmo_ifini(&tree.top.cmop), 0);
}

}  // namespace
