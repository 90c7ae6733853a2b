// Teardown of cash-flow state. What is owned must go (LeakSanitizer reports
// what stays), what is borrowed must stay (the test reads and frees it
// afterwards, so a wrong free shows as a double free).
#include <gtest/gtest.h>

#include <cstring>

#include "deal_fixture.h"

namespace {

using namespace dealtest;

// Every owned vector of an MB is set, its work record too.
void fill_mb(CMO *c, MB *mb) {
  for (double **v = &mb->mb_vnetrates; v <= &mb->mb_vtermin_proceeds; v++)
    *v = mk<double>(c, 4);
  mb->mb_vpayment_dates = mk<int64_t>(c, 4);
  for (double *&v : mb->mb_vaddl_vects)
    v = mk<double>(c, 4);
  mb->mb_addl_vects_bitflag = 0x3ff;
  mb->mb_v_armround = mk<MBARMROUND>(c, MB_N_ARMROUND);
  mb->mb_ppc = mk<MBPPC>(c);
  mb->mb_ppc->mbppc_name = text(c, "PSA");
  mb->mb_ppc->mbppc_ramp = mk<double>(c, 30);
  mb->mb_workp = mk<MBWORK>(c);
  mb->mb_workp->w_vnetloss = mk<double>(c, 4);
}

TEST(CashFlowState, MbFreesWhatItOwnsAndKeepsItsInputsUnlessCopied) {
  for (int copied : {0, 1}) {
    Deal d;
    CMO *c = d.c;
    MB mb{};
    fill_mb(c, &mb);
    mb.mb_made_by_cpymalloc_mbp = (char)copied;
    double *inputs[3] = {mk<double>(c, 4), mk<double>(c, 4), mk<double>(c, 4)};
    mb.mb_vpreprates = inputs[0];
    mb.mb_vlossrates = inputs[1];
    mb.mb_vseverity_rates = inputs[2];
    double paydown[2] = {0.5, 0.5};
    mb.mb_ps_vpaydown_frac = paydown;
    double notional[2] = {1, 2};
    mb.mb_vintloss_severity_rates = notional;  // borrowed
    cmo_mb_free(c, &mb, 0);
    for (double **v = &mb.mb_vnetrates; v <= &mb.mb_vtermin_proceeds; v++)
      EXPECT_EQ(*v, nullptr) << "result vector " << (v - &mb.mb_vnetrates);
    for (double *v : mb.mb_vaddl_vects)
      EXPECT_EQ(v, nullptr);
    EXPECT_EQ(mb.mb_vpayment_dates, nullptr);
    EXPECT_EQ(mb.mb_addl_vects_bitflag, 0u);
    EXPECT_EQ(mb.mb_ps_vpaydown_frac, nullptr);
    EXPECT_EQ(mb.mb_v_armround, nullptr);
    EXPECT_EQ(mb.mb_ppc, nullptr);
    EXPECT_EQ(mb.mb_workp, nullptr);
    EXPECT_EQ(mb.mb_vintloss_severity_rates, notional);
    EXPECT_EQ(mb.mb_vpreprates == nullptr, copied == 1);
    EXPECT_EQ(mb.mb_vlossrates == nullptr, copied == 1);
    EXPECT_EQ(mb.mb_vseverity_rates == nullptr, copied == 1);
    cmo_mb_free(c, &mb, 0);  // a second pass finds nothing
    cmo_mb_free(c, nullptr, 0);
    if (!copied)
      for (double *v : inputs)
        orvelsys_free(v, 0, &c->cmo_orvelsys, nullptr);
  }
}

TEST(CashFlowState, AssumptionsWithEveryPart) {
  Deal d;
  CMO *c = d.c;
  auto *cfa = mk<CFASSUM>(c);
  cfa->cfa_vspeeds = mk<double>(c, 3);
  cfa->cfa_loss_vdeftypes = mk<int>(c, 3);
  cfa->cfa_loss_vinit_severity = CMO_ZEROVECT;
  cfa->cfa_non_performing_vflags = mk<int>(c, 3);
  cfa->cfa_ratemod.cfaratemod_vrate = mk<double>(c, 3);
  cfa->cfa_v_addl_ratemodp = mk<CFASSUM_RATEMOD *>(c, 3);  // two records and the NULL end
  for (int i = 0; i < 2; i++) {
    cfa->cfa_v_addl_ratemodp[i] = mk<CFASSUM_RATEMOD>(c);
    cfa->cfa_v_addl_ratemodp[i]->cfaratemod_vrate = mk<double>(c, 2);
  }
  cfa->cfa_v_addl_forb_recovp = mk<CFASSUM_FORB_RECOV *>(c, CFASSUM_N_FORB_RECOV);
  cfa->cfa_v_addl_forb_recovp[2] = mk<CFASSUM_FORB_RECOV>(c);  // the first two are empty
  cfa->cfa_v_addl_forb_recovp[2]->cfaforb_recov_vfrac = mk<double>(c, 2);
  cfa->cfa_stlp = mk<CFASSUM_STL>(c);
  cfa->cfa_stlp->cfastl_tsfp[1] = mk<CFASSUM_STL_TSF>(c);
  cfa->cfa_stlp->cfastl_tsfp[1]->cfastltsf_vfrac = mk<double>(c, 2);
  cfa->cfa_stlp->cfastl_tsfp[1]->cfastltsf_vpayfrac = mk<double>(c, 2);
  cfa->cfa_rmlp = mk<CFASSUM_RML>(c);
  cfa->cfa_residp = mk<CFASSUM_RESID>(c);
  cfa->cfa_residp->cfaresid_v_pmtdelay_term = mk<int>(c, 2);
  cfa->cfa_residp->cfaresid_v_pmtdelay_hc_frac = mk<double>(c, 2);
  cfa->cfa_forb_recov.cfaforb_recov_vfrac = mk<double>(c, 2);
  for (int i = 0; i < CFASSUM_N_CFADJ; i += 3)
    cfa->cfa_v_cfadj[i].cfadj_vfrac = mk<double>(c, 2);
  // Borrowed members stay with their owners.
  double mon[3][2] = {};
  for (int i = 0; i < 3; i++)
    cfa->cfa_vdelinqmon_rates[i] = mon[i];
  double util[2] = {};
  cfa->cfa_draw_vutilizations = util;
  CFASSUM *keep = cfa;
  cm_cfassum_vects_free(c, cfa);
  EXPECT_EQ(keep->cfa_loss_vinit_severity, nullptr) << "the zero vector is dropped, not freed";
  EXPECT_EQ(keep->cfa_v_addl_ratemodp, nullptr);
  EXPECT_EQ(keep->cfa_stlp, nullptr);
  EXPECT_EQ(keep->cfa_draw_vutilizations, util);
  EXPECT_EQ(keep->cfa_vdelinqmon_rates[1], mon[1]);
  EXPECT_EQ(cZEROVECT[CMO_FIXED_VECT_LEN - 1], 0.0);
  cm_cfassum_free(c, &cfa);
  EXPECT_EQ(cfa, nullptr);
  cm_cfassum_free(c, &cfa);
  cm_cfassum_free(c, nullptr);
}

TEST(CashFlowState, WorkRecordNestIsFreedDepthFirst) {
  Deal d;
  CMO *c = d.c;
  W_PPC defer{};  // not the work record's: only its ramp goes
  defer.wppc_ramp = mk<double>(c, 12);
  auto *w = mk<MBWORK>(c);
  w->w_defer_ppcp = &defer;
  w->w_cur_ppcp = &w->w_prp_ppc;
  w->w_draw_ppcp = mk<W_PPC>(c);
  w->w_draw_ppcp->wppc_ramp = mk<double>(c, 5);
  w->w_wadp = mk<MBWORK_ADDL>(c);
  w->w_wadp->wad_vect_p = mk<MBWORK_ADDL>(c, 4);
  w->w_wadp->wad_ratemod.wadratemod_next = mk<WAD_RATEMOD>(c);
  w->w_wadp->wad_ratemod.wadratemod_next->wadratemod_next = mk<WAD_RATEMOD>(c);
  w->w_savemp = mk<MBWORK_SAVEM>(c);
  w->w_cfassump = mk<CFASSUM>(c);
  w->w_cfassump->cfa_vspeeds = mk<double>(c, 2);
  w->w_vforbs_liqs[2] = mk<double>(c, 2);
  w->w_vforbs_recs[0] = mk<double>(c, 2);
  w->w_vdelrec_hc_residpmt = mk<double>(c, 2);
  double sched[2] = {};
  w->w_amort_vsched = sched;
  // A sub-work record whose override MB has a work record of its own.
  w->w_sm_wp = mk<MBWORK>(c);
  w->w_sm_wp->w_override_asset_mbp = mk<MB>(c);
  fill_mb(c, w->w_sm_wp->w_override_asset_mbp);
  w->w_sm_wp->w_override_asset_mbp->mb_workp->w_sm_wp = mk<MBWORK>(c);
  cmombwork_free(c, &w);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(defer.wppc_ramp, nullptr);
  cmombwork_free(c, &w);
}

TEST(CashFlowState, AdditionalWorkRecordContentOnly) {
  Deal d;
  CMO *c = d.c;
  for (int only_content : {1, 0}) {
    auto *wad = mk<MBWORK_ADDL>(c);
    wad->wad_ratemod.wadratemod_next = mk<WAD_RATEMOD>(c);
    wad->wad_vect_p = mk<MBWORK_ADDL>(c, 3);
    MBWORK_ADDL *loc = wad;
    cm_free_wadp(c, &loc, only_content);
    if (only_content) {
      ASSERT_EQ(loc, wad);
      EXPECT_EQ(wad->wad_ratemod.wadratemod_next, nullptr);
      EXPECT_EQ(wad->wad_vect_p, nullptr);
      orvelsys_free(wad, 0, &c->cmo_orvelsys, nullptr);
    } else {
      EXPECT_EQ(loc, nullptr);
    }
  }
}

TEST(CashFlowState, BondDescriptorVectorsAndTemporaryMbs) {
  Deal d;
  CMO *c = d.c;
  BD *bd = cmobd_alloc(c, nullptr);
  ASSERT_NE(bd->bd_vholydays, nullptr);
  bd->bd_vholydays[c->cmo_max_cf_vectsize + CMO_VECT_PAD - 1] = 1;  // n + 21 cells
  BD *again = cmobd_alloc(c, bd);                                   // remade in place: the old vectors go first
  EXPECT_EQ(again, bd);
  EXPECT_EQ(bd->bd_vholydays[c->cmo_max_cf_vectsize + CMO_VECT_PAD - 1], 0);
  double balance[2] = {};
  bd->bd_vbalance = balance;
  cmobd_free(c, &bd);
  EXPECT_NE(bd, nullptr) << "the record stays with its caller";
  EXPECT_EQ(bd->bd_vcouprates, nullptr);
  EXPECT_EQ(bd->bd_vholydays, nullptr);
  EXPECT_EQ(bd->bd_vbalance, balance);
  orvelsys_free(bd, 0, &c->cmo_orvelsys, nullptr);

  c->cmo_temp_mbp = mk<MB>(c);
  fill_mb(c, c->cmo_temp_mbp);
  c->cmo_conv_prep_mbp = mk<MB>(c);
  cmo_misc_mbp_free(c);
  EXPECT_EQ(c->cmo_temp_mbp, nullptr);
  EXPECT_EQ(c->cmo_conv_prep_mbp, nullptr);
}

TEST(CashFlowState, RateFileRecord) {
  Deal d;
  CMO *c = d.c;
  for (int free_structure : {0, 1}) {
    auto *info = mk<OCMO_CRF_INFO>(c);
    char fname[] = "rates.crf";
    info->crf_filename = fname;  // the caller's
    for (int i = 0; i < 2; i++) {
      auto *ix = mk<OCMO_CRF_INDEX>(c);
      ix->crfind_name = text(c, "SOFR");
      ix->crfind_v_rates = mk<double>(c, 3);
      ix->crfind_next = info->crf_index_list;
      info->crf_index_list = ix;
    }
    auto *yc = mk<OCMO_CRF_YLDCRV>(c);
    yc->crfyc_name = text(c, "UST");
    yc->crfyc_v_node_dates = mk<long>(c, 3);
    info->crf_yldcrv_list = yc;
    auto *fx = mk<OCMO_CRF_FOREX>(c);
    fx->crf_forex_curr_code_from = text(c, "EUR");
    fx->crf_forex_v_rates = mk<double>(c, 3);
    info->crf_forex_list = fx;
    OCMO_CRF_INFO *loc = info;
    cm_free_crf_info(c, &loc, free_structure);
    if (!free_structure) {
      ASSERT_EQ(loc, info);
      EXPECT_EQ(info->crf_index_list, nullptr);
      EXPECT_EQ(info->crf_yldcrv_list, nullptr);
      EXPECT_EQ(info->crf_forex_list, nullptr);
      EXPECT_EQ(info->crf_filename, fname);
      orvelsys_free(info, 0, &c->cmo_orvelsys, nullptr);
    } else {
      EXPECT_EQ(loc, nullptr);
    }
  }
}

TEST(CashFlowState, TopDealTeardownTakesRampsAssumptionsAndBond) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *c = top.cmop;
  for (PREPCURVE *&r : c->cmo_default_ramps) {
    r = mk<PREPCURVE>(c);
    r->ppc_name = text(c, "RAMP");
    r->ppc_ramp = mk<double>(c, 10);
  }
  c->cmo_save_cfassump = mk<CFASSUM>(c);
  c->cmo_save_cfassump->cfa_vspeeds = mk<double>(c, 3);
  c->cmo_pool_bdp = cmobd_alloc(c, nullptr);
  c->cmo_temp_pool_mbp = mk<MB>(c);
  fill_mb(c, c->cmo_temp_pool_mbp);
  EXPECT_EQ(cmo_ifini(&top.cmop), 0);
  EXPECT_EQ(top.cmop, nullptr);
}

}  // namespace
