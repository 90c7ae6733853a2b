// Teardown of the sub-records of a pool or loan.
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"
#include "formula/expr.h"

void cm_free_loan_amstages_list(CMO *cmop, LOAN_AMORT_STAGE *first_amstagep) {
  while (first_amstagep) {
    LOAN_AMORT_STAGE *next = first_amstagep->amstage_next;
    orvelsys_free(first_amstagep, 0, sys_of(cmop), nullptr);
    first_amstagep = next;
  }
}

void cm_free_amort_info(CMO *cmop, LOAN_AMORT_INFO **loc_amort_info) {
  if (!loc_amort_info || !*loc_amort_info)
    return;
  LOAN_AMORT_INFO *a = *loc_amort_info;
  cm_free_loan_amstages_list(cmop, a->aminf_amstages_listp);
  a->aminf_amstages_listp = nullptr;
  free_ptr(cmop, &a->aminf_string);
  free_ptr(cmop, &a->aminf_formula_string);
  free_ptr(cmop, &a->aminf_expr_curpmt_string);
  free_ptr(cmop, &a->aminf_orig_intsched_vals);
  free_formula(&a->aminf_io_amt_toptkn);
  free_ptr(cmop, loc_amort_info);
}

void cmo_free_arrearagep(CMO *cmop, ARREARAGE_INFO *arrp) {
  if (!arrp)
    return;
  for (ARREARAGE_INFO *child : arrp->arr_v_def_arrp)
    cmo_free_arrearagep(cmop, child);
  orvelsys_free(arrp, 0, sys_of(cmop), nullptr);
}

void cm_free_ym(CMO *cmop, YIELDMAINT *ymp) {
  if (!ymp)
    return;
  free_ptr(cmop, &ymp->ym_vflags);
  // The common zero vector is shared by every record that points to it.
  if (ymp->ym_vpoints == CMO_ZEROVECT)
    ymp->ym_vpoints = nullptr;
  free_ptr(cmop, &ymp->ym_vpoints);
  free_ptr(cmop, &ymp->ym_vymval_in_points_units);
  free_formula(&ymp->ym_lockout_toptkn);
  free_formula(&ymp->ym_formula_toptkn);
  for (char *&f : ymp->ym_preplimit_toptkn)
    free_formula(&f);
  orvelsys_free(ymp, 0, sys_of(cmop), nullptr);
}

void cm_free_loan_strat(CMO *cmop, CMOSTRAT **loc_stratp) {
  if (!loc_stratp || !*loc_stratp)
    return;
  free_ptr(cmop, &(*loc_stratp)->cmostrat_v_vals);
  free_ptr(cmop, &(*loc_stratp)->cmostrat_v_fracs);
  free_ptr(cmop, loc_stratp);
}

void cm_free_stepup_infop(CMO *cmop, STEPUP_INFO **loc_stepup_infop) {
  if (!loc_stepup_infop || !*loc_stepup_infop)
    return;
  free_ptr(cmop, &(*loc_stepup_infop)->stepup_v_terms);
  free_ptr(cmop, &(*loc_stepup_infop)->stepup_v_values);
  free_ptr(cmop, &(*loc_stepup_infop)->stepup_v_serv_values);
  free_ptr(cmop, loc_stepup_infop);
}

void cmo_free_piserv_exprs(CMO * /*cmop*/, CMO_PISERV_INFO *s) {
  if (!s)
    return;
  for (char **f : {&s->cmpiserv_expr_grossrate,
                   &s->cmpiserv_expr_servfee,
                   &s->cmpiserv_expr_index_multiplier,
                   &s->cmpiserv_expr_netmargin,
                   &s->cmpiserv_expr_resetper,
                   &s->cmpiserv_expr_paym_resetper,
                   &s->cmpiserv_expr_caplife,
                   &s->cmpiserv_expr_capresetper,
                   &s->cmpiserv_expr_flrresetper,
                   &s->cmpiserv_expr_flrlife,
                   &s->cmpiserv_expr_paym_cap,
                   &s->cmpiserv_expr_minpmt_pct,
                   &s->cmpiserv_expr_curpmt,
                   &s->cmpiserv_expr_amort,
                   &s->cmpiserv_expr_lossamt,
                   &s->cmpiserv_expr_addlcash,
                   &s->cmpiserv_expr_maxdraw,
                   &s->cmpiserv_expr_intswap,
                   &s->cmpiserv_default_lockout_toptkn,
                   &s->cmpiserv_draw_lockout_toptkn,
                   &s->cmpiserv_maxdraw_amt_toptkn,
                   &s->cmpiserv_expr_termloan_nonpaym_intfrac,
                   &s->cmpiserv_expr_addl_schedp,
                   &s->cmpiserv_expr_addl_schedp_sac})
    free_formula(f);
}

void cmo_free_pi_armp(CMO *cmop, ARM_INFO *armp) {
  while (armp) {
    ARM_INFO *next = armp->armi_next;
    cm_free_stepup_infop(cmop, &armp->armi_stepup_info);
    if (CMO_PISERV_INFO *s = armp->armi_piservp) {
      cmo_free_piserv_exprs(cmop, s);
      cmo_free_daycountp(cmop, &s->cmpiserv_daycountp);
      cmo_free_businessdayp(cmop, &s->cmpiserv_businessdayp);
      cmo_free_businessdayp(cmop, &s->cmpiserv_pay_businessdayp);
      free_ptr(cmop, &armp->armi_piservp);
    }
    for (ARM_ROUND *r = armp->armi_roundp; r;) {
      ARM_ROUND *rn = r->armr_next;
      orvelsys_free(r, 0, sys_of(cmop), nullptr);
      r = rn;
    }
    armp->armi_roundp = nullptr;
    orvelsys_free(armp, 0, sys_of(cmop), nullptr);
    armp = next;
  }
}

void cmo_free_pikp(CMO *cmop, PIK_INFO **loc_pikp) {
  if (!loc_pikp || !*loc_pikp)
    return;
  PIK_INFO *p = *loc_pikp;
  free_formula(&p->cm_pik_expr_rate);
  cmo_free_daycountp(cmop, &p->cm_pik_daycountp);
  cmo_free_businessdayp(cmop, &p->cm_pik_businessdayp);
  free_ptr(cmop, loc_pikp);
}

void cm_free_loanstat_xlist(CMO *cmop, LOANSTAT *loanstatp) {
  if (!loanstatp)
    return;
  CMO_LOANSTATX *x = cm_loanstat_xlist(loanstatp);
  cm_loanstat_set_xlist(loanstatp, nullptr);
  while (x) {
    CMO_LOANSTATX *next = x->cmoloanstatx_next;
    orvelsys_free(x, 0, sys_of(cmop), nullptr);
    x = next;
  }
}

void cm_free_loanstatp(CMO *cmop, LOANSTAT **loc_loanstatp) {
  if (!loc_loanstatp || !*loc_loanstatp)
    return;
  LOANSTAT *ls = *loc_loanstatp;
  if (double **tbl = cm_loanstat_xrs_table(ls)) {
    for (int i = 0; i < LOANSTAT_N_STATUS; i++)
      free_ptr(cmop, &tbl[i]);
    orvelsys_free(tbl, 0, sys_of(cmop), nullptr);
    cm_loanstat_set_xrs_table(ls, nullptr);
  }
  cm_free_loanstat_xlist(cmop, ls);
  free_ptr(cmop, loc_loanstatp);
}

void cm_free_stl_status_change_list(CMO *cmop, WSTL_STCHG **loc_list) {
  if (!loc_list)
    return;
  WSTL_STCHG *n = *loc_list;
  *loc_list = nullptr;
  while (n) {
    WSTL_STCHG *next = n->wstlstchg_next;
    orvelsys_free(n, 0, sys_of(cmop), nullptr);
    n = next;
  }
}

void cm_free_stl_wstl(CMO *cmop, WORK_STUDENTLOAN_INFO *wstlp) {
  if (!wstlp)
    return;
  cm_free_stl_status_change_list(cmop, &wstlp->wstl_status_change_list);
  cm_free_stl_status_change_list(cmop, &wstlp->wstl_tsf_stchgp);
  cm_free_wstl_v_tsfp(cmop, wstlp);
  free_ptr(cmop, &wstlp->wstl_amort_v_balfrac);
  free_ptr(cmop, &wstlp->wstl_amort_v_pmtfrac);
  free_ptr(cmop, &wstlp->wstl_v_comp_bals);
  free_ptr(cmop, &wstlp->wstl_v_comp_begbals);
  free_ptr(cmop, &wstlp->wstl_v_paym_made_frac);
}

void cm_free_wstl_v_tsfp(CMO *cmop, WORK_STUDENTLOAN_INFO *wstlp) {
  if (!wstlp || !wstlp->wstl_v_tsfp)
    return;
  for (int i = 0; i < WSTL_N_TSF; i++)
    cm_free_stltsf_wstltsfp(cmop, &wstlp->wstl_v_tsfp[i]);
  free_ptr(cmop, &wstlp->wstl_v_tsfp);
}

void cm_free_stltsf_wstltsfp(CMO *cmop, WSTL_TSF **loc_tsfp) {
  if (!loc_tsfp || !*loc_tsfp)
    return;
  cm_free_stl_wstl(cmop, &(*loc_tsfp)->wstltsf_wstl);
  free_ptr(cmop, &(*loc_tsfp)->wstltsf_save_v_subsetg_belong);
  free_ptr(cmop, loc_tsfp);
}

void cm_free_loan_bp_info_v(CMO *cmop, LOAN_BP_INFO *bp) {
  if (!bp)
    return;
  // A saved first state that is the current state is one block, freed once.
  if (bp->loanbp_orig_v_benefit_programs == bp->loanbp_v_benefit_programs)
    bp->loanbp_orig_v_benefit_programs = nullptr;
  if (bp->loanbp_orig_v_bp_eligibility_fracs == bp->loanbp_v_bp_eligibility_fracs)
    bp->loanbp_orig_v_bp_eligibility_fracs = nullptr;
  free_ptr(cmop, &bp->loanbp_orig_v_benefit_programs);
  free_ptr(cmop, &bp->loanbp_orig_v_bp_eligibility_fracs);
  free_ptr(cmop, &bp->loanbp_v_benefit_programs);
  free_ptr(cmop, &bp->loanbp_v_bp_eligibility_fracs);
  bp->loanbp_orig_v_saved = 0;
}

void cm_free_loan_bp_info(CMO *cmop, LOAN_BP_INFO **loc_bp_info) {
  if (!loc_bp_info || !*loc_bp_info)
    return;
  cm_free_loan_bp_info_v(cmop, *loc_bp_info);
  free_ptr(cmop, loc_bp_info);
}
