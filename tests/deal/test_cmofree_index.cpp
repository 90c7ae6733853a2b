// Teardown of index, calendar, stage and run sub-records. LeakSanitizer
// reports what stays; ASan reports a shared block freed twice.
#include <gtest/gtest.h>

#include <vector>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

using namespace dealtest;

DEFINEVAR_LOANVAL_ANCHOR *loanval_anchor(CMO *c, int n) {
  auto *a = mk<DEFINEVAR_LOANVAL_ANCHOR>(c);
  a->dlva_n_loanval_list = n;
  a->dlva_v_loanval_list = mk<DEFINEVAR_LOANVALS *>(c, n);
  for (int i = 0; i < n; i++) {
    a->dlva_v_loanval_list[i] = mk<DEFINEVAR_LOANVALS>(c);
    a->dlva_v_loanval_list[i]->dlv_next = mk<DEFINEVAR_LOANVALS>(c);
  }
  a->dlva_loanval_active = a->dlva_v_loanval_list[0];
  return a;
}

TEST(IndexRecords, StoredLoanValuesByPeriod) {
  struct Case {
    int per;
    std::vector<bool> left;  // which of the 4 slots still hold a chain
    int want;
  } cases[] = {
      {-1, {true, false, false, false}, 0}, {-2, {false, false, false, false}, 0}, {2, {true, true, false, true}, 1},
      {4, {true, true, true, true}, 0},     {9, {true, true, true, true}, 0},
  };
  for (const Case &k : cases) {
    Deal d;
    DEFINEVAR_LOANVAL_ANCHOR *a = loanval_anchor(d.c, 4);
    EXPECT_EQ(cm_free_loanval_list(d.c, a, k.per), k.want) << k.per;
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(a->dlva_v_loanval_list[i] != nullptr, k.left[i]) << k.per << " slot " << i;
    EXPECT_EQ(a->dlva_loanval_active, nullptr);
    cm_free_loanval_anchor(d.c, &a);
    EXPECT_EQ(a, nullptr);
  }
}

TEST(IndexRecords, OwnLoanValuesClearThePoolsPointers) {
  for (char has_pv : {0, 1}) {
    Deal d;
    d.c->cmo_definevar_loanval_anchor = loanval_anchor(d.c, 4);
    d.c->cmo_deal_has_collat_loanvalpv = has_pv;
    DEFINEVAR_LOANVALS *pv[4];
    for (int i = 0; i < 4; i++)
      pv[i] = d.c->cmo_definevar_loanval_anchor->dlva_v_loanval_list[i];
    CMO_PISERV_INFO serv{};
    serv.cmpiserv_collat_loanvalpv = pv;
    POOL_INFO pool{};
    pool.pi_servp = &serv;
    d.c->cmo_mpip = &pool;
    DEFINEVAR_LOANVALS *before = pv[3];
    EXPECT_EQ(cm_free_loanval_list(d.c, nullptr, 3), has_pv);
    EXPECT_EQ(pv[3], has_pv ? nullptr : before) << "only a deal that keeps loan values points pools into them";
    EXPECT_EQ(pv[2], d.c->cmo_definevar_loanval_anchor->dlva_v_loanval_list[2]);
    d.c->cmo_mpip = nullptr;  // the teardown frees the anchor
  }
}

TEST(IndexRecords, HistoryWithOneCalendarForBothOffsets) {
  Deal d;
  for (bool same : {true, false}) {
    auto *h = mk<CMIHIST>(d.c);
    h->cmih_vindexhist = mk<double>(d.c, 4);
    h->cmih_dates_valsp = mk<DATES_VALS>(d.c);
    h->cmih_dates_valsp->dv_v_dates = mk<long>(d.c, 2);
    h->cmih_parsed_determ_offset_businessdayp = mk<BUSINESSDAY>(d.c);
    h->cmih_cur_determ_offset_businessdayp = same ? h->cmih_parsed_determ_offset_businessdayp : mk<BUSINESSDAY>(d.c);
    h->cmih_derived_subname_idfcnp = mk<INDEX_DERIVED_FCN_INFO>(d.c);
    h->cmih_derived_subname_idfcnp->idfcni_periodp = mk<INDEX_DERIVED_PERIOD>(d.c);
    h->cmih_derived_subname_idfcnp->idfcni_periodp_is_allocated = 1;
    h->cmih_derived_subname_idfcnp->idfcni_periodp->idp_from_exprdbl.exprdbl_toptkn = formula("2");
    cm_free_cmihistp(d.c, &h);
    EXPECT_EQ(h, nullptr);
  }
  // A derived period the function record does not own stays.
  INDEX_DERIVED_PERIOD period{};
  auto *f = mk<INDEX_DERIVED_FCN_INFO>(d.c);
  f->idfcni_periodp = &period;
  cm_free_index_derived_fcn_infop(d.c, &f);
  EXPECT_EQ(f, nullptr);
}

TEST(IndexRecords, ResetKeepsDerivationTransitionsAndForecast) {
  Deal d;
  CMINDEX cmi{};
  cmi.cmi_trigger = cmi.cmi_init_trigger = cmi.cmi_referenced = 1;
  cmi.cmi_cmihistp = mk<CMIHIST>(d.c);
  cmi.cmi_cmihistp->cmih_next = mk<CMIHIST>(d.c);
  cmi.cmi_cmihistp->cmih_next->cmih_vindexhist = mk<double>(d.c, 3);
  cmi.cmi_init_index_cmihistp = mk<CMIHIST>(d.c);
  cmi.cmi_init_index_cmihistp->cmih_next = mk<CMIHIST>(d.c);
  CINDEX_FCAST fcast{};
  cmi.cmi_index_fcastp = &fcast;
  cmi.cmi_cmifcastp = mk<CMIFCAST>(d.c);
  cmi.cmi_cmifcastp->cmif_index_fcastp = &fcast;
  cmi.cmi_warn_cmihist = text(d.c, "warn");
  cmi.cmi_derivedp = mk<CINDEX_DERIVED>(d.c);
  cmi.cmi_derivedp->derived_formula_toptkn = formula("1+1");
  cmi.cmi_derivedp->derived_daycountp = mk<DAYCOUNT>(d.c);
  cmi.cmi_ocmo_derivedp = cmi.cmi_derivedp;  // one block for both
  cmi.cmi_transitionp = mk<CINDEX_TRANSITION>(d.c);
  cmi.cmi_transitionp->indtrans_to_subname = text(d.c, "1MO");
  cmi.cmi_transitionp->indtrans_next = mk<CINDEX_TRANSITION>(d.c);
  CINDEX_DERIVED *derived = cmi.cmi_derivedp;
  CINDEX_TRANSITION *trans = cmi.cmi_transitionp;
  cmo_index_reset(d.c, &cmi);
  EXPECT_EQ(cmi.cmi_trigger + cmi.cmi_init_trigger + cmi.cmi_referenced, 0);
  EXPECT_EQ(cmi.cmi_cmihistp, nullptr);
  EXPECT_EQ(cmi.cmi_init_index_cmihistp, nullptr);
  EXPECT_EQ(cmi.cmi_cmifcastp, nullptr);
  EXPECT_EQ(cmi.cmi_warn_cmihist, nullptr);
  EXPECT_EQ(cmi.cmi_index_fcastp, nullptr);
  EXPECT_EQ(cmi.cmi_derivedp, derived);
  EXPECT_EQ(cmi.cmi_transitionp, trans);
  cm_free_cmi_derivedp(d.c, &cmi);
  EXPECT_EQ(cmi.cmi_derivedp, nullptr);
  EXPECT_EQ(cmi.cmi_ocmo_derivedp, nullptr);
  cmo_free_cmi_transitionp(d.c, &cmi);
  EXPECT_EQ(cmi.cmi_transitionp, nullptr);
}

TEST(IndexRecords, CombinedCalendarsNest) {
  Deal d;
  // A combines B and C; B combines D.
  auto comb = [&](BUSINESSDAY *owner, BUSINESSDAY *member) {
    auto *e = mk<OCMO_BDCOMB>(d.c);
    e->ocmobdcomb_bdp = member;
    e->ocmobdcomb_next = owner->bd_bdcomb_list;
    owner->bd_bdcomb_list = e;
  };
  BDCENTER center{};  // the environment's: never freed here
  auto *a = mk<BUSINESSDAY>(d.c), *b = mk<BUSINESSDAY>(d.c), *cc = mk<BUSINESSDAY>(d.c), *dd = mk<BUSINESSDAY>(d.c);
  for (BUSINESSDAY *x : {a, b, cc, dd})
    x->bd_centerp = &center;
  comb(a, b);
  comb(a, cc);
  comb(b, dd);
  cmo_free_businessdayp(d.c, &a);
  EXPECT_EQ(a, nullptr);
}

TEST(IndexRecords, StagesRatesAndResets) {
  Deal d;
  PAYBLOCK_STAGE *first = nullptr;
  for (int i = 0; i < 3; i++) {
    auto *s = mk<PAYBLOCK_STAGE>(d.c);
    s->pbs_name = text(d.c, "STAGE");
    s->pbs_coupon_formula_toptkn = formula("0.05");
    s->pbs_coupon_margin_exprdbl.exprdbl_toptkn = formula("0.01");
    s->pbs_coupon_margin_exprdbl.exprdbl_dblval = 0.01;
    s->pbs_when_toptkn = formula("1");
    s->pbs_intrate.ir_daycountp = mk<DAYCOUNT>(d.c);
    s->pbs_intrate.ir_daycountp->dc_vmethods = mk<int>(d.c, 3);
    s->pbs_businessdayp = mk<BUSINESSDAY>(d.c);
    s->pbs_drsf_pbaddlintrestp = mk<PB_ADDL_INT_RESET_INFO>(d.c);
    s->pbs_drsf_pbaddlintrestp->pbaddlintrest_work_list = mk<PBADDLRESET_WORK>(d.c);
    s->pbs_drsf_pbaddlintrestp->pbaddlintrest_recycle_list = mk<PBADDLRESET_WORK>(d.c);
    s->pbs_next = first;
    if (first)
      first->pbs_prev = s;  // borrowed back-link
    first = s;
  }
  cmo_free_stages_list(d.c, first);

  auto *ir = mk<INTRATE>(d.c);
  ir->ir_rate_expr = formula("3");
  ir->ir_businessdayp = mk<BUSINESSDAY>(d.c);
  INTRATE embedded = *ir;
  cm_clean_intratep(d.c, &embedded);
  EXPECT_EQ(embedded.ir_rate_expr, nullptr);
  ir->ir_rate_expr = nullptr;
  ir->ir_businessdayp = nullptr;
  cm_free_intratep(d.c, &ir);
  EXPECT_EQ(ir, nullptr);
}

TEST(IndexRecords, DealLevelRunRecords) {
  Deal d;
  CMO *c = d.c;
  for (int i = 0; i < 2; i++) {
    auto *a = mk<CSF_ANCHOR>(c);
    a->csfa_n_links = 3;  // freed all the same: the chain owns it
    a->csfa_csf_vect = mk<COLLAT_SUSP_FCST>(c, 2);
    a->csfa_v_csfp = mk<COLLAT_SUSP_FCST *>(c, 2);
    a->csfa_v_csfp[0] = &a->csfa_csf_vect[1];
    a->csfa_next = c->cmo_csfap_list;
    c->cmo_csfap_list = a;
  }
  cm_free_cmo_csfap_list(c);
  EXPECT_EQ(c->cmo_csfap_list, nullptr);
  for (int k = 0; k < CMO_N_AGGUNION_KINDS; k++) {
    for (int i = 0; i <= k; i++) {
      auto *u = mk<AGG_UNION>(c);
      u->aggun_next = c->cmo_aggunions_list[k];
      c->cmo_aggunions_list[k] = u;
    }
    c->cmo_n_aggunions[k] = k + 1;
  }
  cmo_free_aggunions_lists(c);
  for (int k = 0; k < CMO_N_AGGUNION_KINDS; k++) {
    EXPECT_EQ(c->cmo_aggunions_list[k], nullptr);
    EXPECT_EQ(c->cmo_n_aggunions[k], 0);
  }
  // What the deal teardown reaches on its own.
  c->cmo_hpip = mk<HPI>(c);
  c->cmo_hpip->hpi_file_name = text(c, "hpi.dat");
  c->cmo_hpip->hpi_vect = mk<double>(c, 4);
  c->cmo_hpip->hpi_dpp = (DATAPIPE *)&d;  // the file cache's: never touched
  c->cmo_temp_zone_indrefp = mk<INDREF>(c);
  c->cmo_temp_zone_indrefp->indref_subname = text(c, "3MO");
  c->cmo_temp_zone_indrefp->indref_next = mk<INDREF>(c);
  c->cmo_tmp_csfap = mk<CSF_ANCHOR>(c);
  c->cmo_deal_clock_info.dci_deal_paydd_businessdayp = mk<BUSINESSDAY>(c);
  c->cmo_definevar_loanval_anchor = loanval_anchor(c, 2);
  CMINDEX *cmi = c->cmo_vindex_info[1];
  ASSERT_NE(cmi, nullptr);
  cmi->cmi_derivedp = mk<CINDEX_DERIVED>(c);
  cmi->cmi_transitionp = mk<CINDEX_TRANSITION>(c);
  cmi->cmi_cmihistp = mk<CMIHIST>(c);
  EXPECT_EQ(cmo_ifini(&d.top.cmop), 0);
}

}  // namespace
