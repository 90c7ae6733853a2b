// Loan-level cash-flow vectors: what a deal tree gets allocated, what a reset
// frees, and where the interface record's fields point for a pool.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pool_run_fixture.h"

namespace {

using dealtest::mk;
using pooltest::Family;
using pooltest::give_every_loan_kind;

// Every loan-level vector holds 1237 cells: the last one must be writable.
void expect_full_length(double *v, const std::string &what) {
  ASSERT_NE(v, nullptr) << what;
  v[CMO_FIXED_VECT_LEN - 1] = 1.0;
  EXPECT_EQ(v[0], 0.0) << what << " starts zeroed";
}

int count_set(double **v, int n) {
  if (!v)
    return -1;
  int k = 0;
  for (int i = 0; i < n; i++)
    k += v[i] != nullptr;
  return k;
}

int count_forb(double ***v) {
  if (!v)
    return -1;
  int k = 0;
  for (int t = 0; t < 3; t++)
    for (int i = 0; v[t] && i < 5; i++)
      k += v[t][i] != nullptr;
  return k;
}

TEST(LoanCfVects, WhatATreeGetsFollowsWhatItsDealsHold) {
  enum Where { TOP, CHILD, GRANDCHILD };
  struct Case {
    const char *name;
    Where where;
    char student, rml, losses;
    unsigned char swap_assets;
    int group_assets;
    int rml_n, stl_n, resid_n, forb_n;
    bool cds;
  } cases[] = {
      {"plain tree", TOP, 0, 0, 0, 0, 0, -1, -1, -1, -1, false},
      {"student loans in a child", CHILD, 1, 0, 0, 0, 0, -1, 9, -1, -1, false},
      {"reverse mortgages in a grandchild", GRANDCHILD, 0, 1, 0, 0, 0, 8, -1, -1, -1, false},
      {"losses on top", TOP, 0, 0, 1, 0, 0, -1, -1, -1, 15, false},
      {"unfunded CDS in a child", CHILD, 0, 0, 0, 4, 0, -1, -1, -1, -1, true},
      {"funded swaps only", CHILD, 0, 0, 0, 1, 0, -1, -1, -1, -1, false},
      {"residual assets in a grandchild", GRANDCHILD, 0, 0, 0, 0, 0x80, -1, -1, 3, -1, false},
      {"other group assets", TOP, 0, 0, 0, 0, 0x20, -1, -1, -1, -1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Family f;
    CMO *kid = f.child(f.top, "KID");
    CMO *grandkid = f.child(kid, "GRANDKID");
    CMO *holder = c.where == TOP ? f.top : c.where == CHILD ? kid : grandkid;
    holder->cmo_coll_has_student_loans = c.student;
    holder->cmo_coll_has_reverse_mortgage = c.rml;
    holder->cmo_deal_with_losses = c.losses;
    holder->cmo_deal_has_swap_assets = c.swap_assets;
    holder->cmo_vgroupp[0]->group_has_assets = c.group_assets;
    ASSERT_EQ(f.alloc_loancf(0), 0) << f.d.top.msg();
    CMOENV *e = f.env();

    // A shaped pool record has these already, at its own length; they stay.
    for (double *v : {f.mb()->mb_vservfeeamt, f.mb()->mb_vdefaultamt, f.mb()->mb_voptimalinterest}) {
      ASSERT_NE(v, nullptr);
      v[f.mb()->mb_alloc_max_cf_vectsize + 20] = 1.0;
    }
    expect_full_length(e->cmoenv_loancf_vgrossrate, "gross rate");
    expect_full_length(e->cmoenv_loancf_vgrossmargin, "gross margin");
    EXPECT_EQ(f.mb()->mb_vgrossrate, e->cmoenv_loancf_vgrossrate);
    EXPECT_EQ(f.mb()->mb_vgrossmargin, e->cmoenv_loancf_vgrossmargin);
    ASSERT_EQ(count_set(e->cmoenv_loancf_vcfadjvect, 7), 3);
    for (int i = 0; i < 3; i++)
      expect_full_length(e->cmoenv_loancf_vcfadjvect[i], "adjustment " + std::to_string(i));
    ASSERT_EQ(count_set(e->cmoenv_loancf_vdelinq_cfvect, 6), 6);
    for (int i = 0; i < 6; i++)
      expect_full_length(e->cmoenv_loancf_vdelinq_cfvect[i], "delinquency " + std::to_string(i));

    EXPECT_EQ(count_set(e->cmoenv_loancf_vrml_cfvect, 8), c.rml_n);
    EXPECT_EQ(count_set(e->cmoenv_loancf_vstl_cfvect, 9), c.stl_n);
    EXPECT_EQ(count_set(e->cmoenv_loancf_vresid_cfvect, 3), c.resid_n);
    EXPECT_EQ(count_forb(e->cmoenv_loancf_forb_resolv_vectors), c.forb_n);
    EXPECT_EQ(count_forb(e->cmoenv_loancf_forb_recov_vectors), c.forb_n);
    EXPECT_EQ(e->cmoenv_loancf_vcds_notional_amort != nullptr, c.cds);
    if (c.forb_n > 0)
      expect_full_length(e->cmoenv_loancf_forb_recov_vectors[2][4], "last forbearance vector");
    if (c.stl_n > 0)
      expect_full_length(e->cmoenv_loancf_vstl_cfvect[8], "last student-loan vector");

    // A second allocation keeps what is there.
    double *gross = e->cmoenv_loancf_vgrossrate;
    double *fee = f.mb()->mb_vservfeeamt;
    ASSERT_EQ(f.alloc_loancf(0), 0);
    EXPECT_EQ(e->cmoenv_loancf_vgrossrate, gross);
    EXPECT_EQ(f.mb()->mb_vservfeeamt, fee);
  }
}

TEST(LoanCfVects, ResetFreesWhatTheTreeStillNeedsAndKeepsTheRest) {
  struct Case {
    const char *name;
    bool losses_at_reset;
    bool forb_after;
  } cases[] = {{"losses still there", true, false}, {"losses gone by the reset", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Family f;
    CMO *kid = f.child(f.top, "KID");
    give_every_loan_kind(kid);
    // Residual assets are found in any deal's group 0.
    kid->cmo_vgroupp[0]->group_has_assets = 0;
    f.top->cmo_vgroupp[0]->group_has_assets = 0x80;
    CMOENV *e = f.env();
    // Slots the per-loan code fills itself are left alone.
    ASSERT_EQ(f.alloc_loancf(0), 0);
    e->cmoenv_loancf_vcfadjvect[5] = mk<double>(f.top, CMO_FIXED_VECT_LEN);
    double *fee = f.mb()->mb_vservfeeamt;

    kid->cmo_deal_with_losses = c.losses_at_reset;
    ASSERT_EQ(f.alloc_loancf(1), 0) << f.d.top.msg();
    EXPECT_EQ(f.mb()->mb_vservfeeamt, fee) << "a reset leaves the MB's vectors";
    EXPECT_NE(f.mb()->mb_vdefaultamt, nullptr);
    EXPECT_EQ(e->cmoenv_loancf_vgrossrate, nullptr);
    EXPECT_EQ(e->cmoenv_loancf_vgrossmargin, nullptr);
    EXPECT_EQ(f.mb()->mb_vgrossrate, nullptr);
    EXPECT_EQ(f.mb()->mb_vgrossmargin, nullptr);
    EXPECT_EQ(count_set(e->cmoenv_loancf_vcfadjvect, 7), 1);
    EXPECT_NE(e->cmoenv_loancf_vcfadjvect[5], nullptr);
    EXPECT_EQ(count_set(e->cmoenv_loancf_vrml_cfvect, 8), 0);
    EXPECT_EQ(count_set(e->cmoenv_loancf_vstl_cfvect, 9), 0);
    EXPECT_EQ(count_set(e->cmoenv_loancf_vresid_cfvect, 3), 0) << "the slot array stays, its vectors go";
    EXPECT_EQ(count_set(e->cmoenv_loancf_vdelinq_cfvect, 6), 0);
    EXPECT_EQ(e->cmoenv_loancf_vcds_notional_amort, nullptr);
    EXPECT_EQ(e->cmoenv_loancf_forb_resolv_vectors != nullptr, c.forb_after);
    EXPECT_EQ(e->cmoenv_loancf_forb_recov_vectors != nullptr, c.forb_after);

    // Allocating again brings every vector back.
    kid->cmo_deal_with_losses = 1;
    ASSERT_EQ(f.alloc_loancf(0), 0);
    EXPECT_EQ(count_set(e->cmoenv_loancf_vrml_cfvect, 8), 8);
    EXPECT_EQ(count_forb(e->cmoenv_loancf_forb_resolv_vectors), 15);
  }
}

TEST(LoanCfVects, ContributionVectorBelongsToDealsThatContributeOddly) {
  struct Case {
    const char *name;
    char unusual;
    int currency;
    int init_call;
    int reset;
    bool had;
    bool has_after;
  } cases[] = {
      {"unusual assets get one", 1, 0, 1, 0, false, true},
      {"a referenced currency gets one", 0, -1, 1, 0, false, true},
      {"nor unusual nor currency: freed", 0, 0, 1, 0, true, false},
      {"nor unusual nor currency: freed on a reset too", 0, 0, 1, 1, true, false},
      {"reset of a contributing deal frees it", 1, 0, 1, 1, true, false},
      {"only the initial call touches it", 0, 0, 0, 0, true, true},
      {"only the initial call makes it", 1, 0, 0, 0, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Family f;
    CMO *kid = f.child(f.top, "KID");
    kid->cmo_deal_has_unusual_contrib_assets = c.unusual;
    kid->cmo_currency_referenced = c.currency;
    if (c.had)
      kid->cmo_loancf_vcontrib_frac = mk<double>(kid, CMO_FIXED_VECT_LEN);
    ASSERT_EQ(f.alloc_loancf(c.reset, c.init_call), 0);
    EXPECT_EQ(kid->cmo_loancf_vcontrib_frac != nullptr, c.has_after);
    if (c.has_after && !c.had)
      expect_full_length(kid->cmo_loancf_vcontrib_frac, "contribution");
    EXPECT_EQ(f.top->cmo_loancf_vcontrib_frac, nullptr) << "the top deal contributes plainly";
    // The deal's own vector goes before its teardown.
    kid->cmo_deal_has_unusual_contrib_assets = 0;
    kid->cmo_currency_referenced = 0;
    ASSERT_EQ(f.alloc_loancf(0, 1), 0);
    EXPECT_EQ(kid->cmo_loancf_vcontrib_frac, nullptr);
  }
}

TEST(LoanCfVects, MissingGroupZeroIsTheGroupError) {
  Family f;
  CMO *kid = make_child(f.top, "KID");  // no groups at all
  EXPECT_EQ(f.alloc_loancf(0), CMO_JUMP_RUNTIME);
  EXPECT_NE(f.d.top.msg().find("can't find GROUP# 0"), std::string::npos) << f.d.top.msg();
  (void)kid;
}

// Fills every MB vector the interface can show with a vector of its own.
void fill_mb(CMO *c, MB *m) {
  for (double **v : {&m->mb_vschedprincipal, &m->mb_vprepaypenalty, &m->mb_vprepaypenalty_points, &m->mb_vpikcurbal,
                     &m->mb_vpikcuramt, &m->mb_vpikcurpmt, &m->mb_vballoon_as_prepay, &m->mb_vnotionalbal,
                     &m->mb_vunrealized_writedownaccum, &m->mb_vimplied_writedown, &m->mb_vdays_accrued,
                     &m->mb_vlossprincipal, &m->mb_vrecovprincipal, &m->mb_vdraws, &m->mb_vexcess_intloss,
                     &m->mb_vperforming_bal, &m->mb_vdeferint, &m->mb_vdefintbal})
    if (!*v)
      *v = mk<double>(c, c->cmo_max_cf_vectsize + CMO_VECT_PAD);
  for (double *&v : m->mb_vaddl_vects)
    if (!v)
      v = mk<double>(c, c->cmo_max_cf_vectsize + CMO_VECT_PAD);
}

int pool_cb(OCMO *, void *, int, double *, double *, double *, double *, int) {
  return 0;
}

TEST(LoanCfVects, InterfaceFieldsPointAtThePoolAndTheEnvironment) {
  struct Case {
    const char *name;
    char losses;
    bool pool_callback;
    char balloon_rules;
    bool student;
  } cases[] = {
      {"plain", 0, false, 0, false},
      {"losses without a pool callback", 1, false, 0, false},
      {"losses with a pool callback", 1, true, 1, false},
      {"pool callback without losses", 0, true, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Family f;
    f.top->cmo_deal_with_losses = c.losses;
    f.top->cmo_coll_has_student_loans = c.student;
    f.top->cmo_coll_has_reverse_mortgage = 1;
    f.top->cmo_deal_has_swap_assets = 4;
    ASSERT_EQ(f.alloc_loancf(0), 0);
    fill_mb(f.top, f.mb());
    OCMO *o = f.ocmo();
    o->ocmo_pool_cf_fcn = c.pool_callback ? pool_cb : nullptr;
    o->ocmo_collat_balloon_prin_per_rules = c.balloon_rules;
    f.top->cmo_prepare_pool_cf_deal_with_losses = 7;
    ASSERT_EQ(deal_trap(f.top, [&] { cm_set_loancf_vects_mbp(o, f.top, f.mb(), f.env()); }), 0);
    MB *m = f.mb();
    CMOENV *e = f.env();
    EXPECT_EQ(f.top->cmo_prepare_pool_cf_mbp, m);
    EXPECT_EQ(f.top->cmo_prepare_pool_cf_deal_with_losses, c.losses);

    const std::pair<double *, double *> same[] = {
        {o->ocmoloancf_vprincipal, m->mb_vprincipal},
        {o->ocmoloancf_vinterest, m->mb_vinterest},
        {o->ocmoloancf_vcashflow, m->mb_vcashflow},
        {o->ocmoloancf_vbalance, m->mb_vbalance},
        {o->ocmoloancf_vservfeeamt, m->mb_vservfeeamt},
        {o->ocmoloancf_vdefaultamt, m->mb_vdefaultamt},
        {o->ocmoloancf_vgrossrate, e->cmoenv_loancf_vgrossrate},
        {o->ocmoloancf_vgrossmargin, e->cmoenv_loancf_vgrossmargin},
        {o->ocmoloancf_vschedprincipal, m->mb_vschedprincipal},
        {o->ocmoloancf_vprepaypenalty, m->mb_vprepaypenalty},
        {o->ocmoloancf_vprepaypenalty_points, m->mb_vprepaypenalty_points},
        {o->ocmoloancf_vpikcurbal, m->mb_vpikcurbal},
        {o->ocmoloancf_vpikcuramt, m->mb_vpikcuramt},
        {o->ocmoloancf_vpikcurpmt, m->mb_vpikcurpmt},
        {o->ocmoloancf_voptimalint, m->mb_voptimalinterest},
        {o->ocmoloancf_vcds_notional_amort, e->cmoenv_loancf_vcds_notional_amort},
        {o->ocmoloancf_vnotional_bal, m->mb_vnotionalbal},
        {o->ocmoloancf_vunrealized_writedownaccum, m->mb_vunrealized_writedownaccum},
        {o->ocmoloancf_vimplied_writedown, m->mb_vimplied_writedown},
        {o->ocmoloancf_days_accrued, m->mb_vdays_accrued},
        {(double *)o->ocmoloancf_vresidual_cfvect, (double *)e->cmoenv_loancf_vresid_cfvect},
    };
    for (size_t i = 0; i < sizeof same / sizeof same[0]; i++) {
      EXPECT_EQ(same[i].first, same[i].second) << "pair " << i;
      if (i < 20) {
        EXPECT_NE(same[i].first, nullptr) << "pair " << i;
      }
    }
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(o->ocmoloancf_vrml_cfvect[i], e->cmoenv_loancf_vrml_cfvect[i]);
    for (int i = 0; i < 7; i++)
      EXPECT_EQ(o->ocmoloancf_vcfadjvect[i], e->cmoenv_loancf_vcfadjvect[i]);
    for (int i = 0; i < 6; i++)
      EXPECT_EQ(o->ocmoloancf_vdelinq_cfvect[i], e->cmoenv_loancf_vdelinq_cfvect[i]);
    for (int i = 0; i < 9; i++)
      EXPECT_EQ(o->ocmoloancf_vstl_cfvect[i], c.student ? e->cmoenv_loancf_vstl_cfvect[i] : nullptr);

    EXPECT_EQ(o->ocmoloancf_vballoon_as_prepay, c.balloon_rules ? m->mb_vballoon_as_prepay : nullptr);
    EXPECT_EQ(o->ocmoloancf_vliquidated, c.losses ? m->mb_vlossprincipal : nullptr);
    EXPECT_EQ(o->ocmoloancf_vrecovered, c.losses ? m->mb_vrecovprincipal : nullptr);
    EXPECT_EQ(o->ocmoloancf_vdraws, c.losses ? m->mb_vdraws : nullptr);
    EXPECT_EQ(o->ocmoloancf_vexcess_intloss, c.losses ? m->mb_vexcess_intloss : nullptr);
    EXPECT_EQ(o->ocmoloancf_vperforming_bal, c.losses ? m->mb_vperforming_bal : nullptr);
    const bool addl = c.losses && c.pool_callback;
    for (int i = 0; i < 10; i++)
      EXPECT_EQ(o->ocmoloancf_vaddl_cfvect[i], addl ? m->mb_vaddl_vects[i] : nullptr) << i;
    EXPECT_EQ(o->ocmoloancf_forb_resolv_vectors, addl ? e->cmoenv_loancf_forb_resolv_vectors : nullptr);
    EXPECT_EQ(o->ocmoloancf_forb_recov_vectors, addl ? e->cmoenv_loancf_forb_recov_vectors : nullptr);
    if (addl) {
      EXPECT_NE(o->ocmoloancf_forb_recov_vectors, nullptr);
    }
    // Deferred interest comes from the student-loan model when it runs.
    EXPECT_EQ(o->ocmoloancf_deferint, c.student ? e->cmoenv_loancf_vstl_cfvect[8] : m->mb_vdeferint);
    EXPECT_EQ(o->ocmoloancf_accumdeferint, c.student ? e->cmoenv_loancf_vstl_cfvect[0] : m->mb_vdefintbal);
  }
}

TEST(LoanCfVects, LossFlagChangeSetsOrClearsTheFiveLossVectors) {
  for (char losses : {0, 1}) {
    Family f;
    fill_mb(f.top, f.mb());
    OCMO *o = f.ocmo();
    double sentinel[1];
    o->ocmoloancf_vliquidated = o->ocmoloancf_vrecovered = o->ocmoloancf_vdraws = sentinel;
    o->ocmoloancf_vexcess_intloss = o->ocmoloancf_vperforming_bal = sentinel;
    o->ocmoloancf_vprincipal = sentinel;
    f.top->cmo_deal_with_losses = losses;
    cm_set_deal_with_losses_loancf_vects_mbp(o, f.top, f.mb(), f.env());
    EXPECT_EQ(f.top->cmo_prepare_pool_cf_deal_with_losses, losses);
    EXPECT_EQ(o->ocmoloancf_vliquidated, losses ? f.mb()->mb_vlossprincipal : nullptr);
    EXPECT_EQ(o->ocmoloancf_vrecovered, losses ? f.mb()->mb_vrecovprincipal : nullptr);
    EXPECT_EQ(o->ocmoloancf_vdraws, losses ? f.mb()->mb_vdraws : nullptr);
    EXPECT_EQ(o->ocmoloancf_vexcess_intloss, losses ? f.mb()->mb_vexcess_intloss : nullptr);
    EXPECT_EQ(o->ocmoloancf_vperforming_bal, losses ? f.mb()->mb_vperforming_bal : nullptr);
    EXPECT_EQ(o->ocmoloancf_vprincipal, sentinel) << "only the loss vectors change";
  }
}

// The user-callback lock keeps a callback on another thread from seeing half a set.
TEST(LoanCfVects, PointingWaitsForTheUserCallbackLockWhenThreadsRun) {
  Family f;
  int v_max[4] = {2, 2, 2, 2};
  cm_thread_init_cmoth_ctrlp(f.top, v_max);
  CMOTH_CTRL *ctrl = f.top->cmo_thread_ctrlp;
  ctrl->cmoth_ctrl_active = 2;
  std::atomic<int> stage{0};
  std::thread holder([&] {
    orvelsys_get_thlock(&ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN, 1, pthread_self());
    stage = 1;
    while (stage.load() < 2)
      std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    f.ocmo()->ocmoloancf_vprincipal = nullptr;  // the holder still writes
    stage = 3;
    ORVEL_RELEASE_THLOCK_QA(f.top, &ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN);
  });
  while (stage.load() < 1)
    std::this_thread::yield();
  stage = 2;
  ASSERT_EQ(deal_trap(f.top, [&] { cm_set_loancf_vects_mbp(f.ocmo(), f.top, f.mb(), f.env()); }), 0);
  EXPECT_EQ(stage.load(), 3) << "it ran only after the holder let go";
  holder.join();
  EXPECT_EQ(f.ocmo()->ocmoloancf_vprincipal, f.mb()->mb_vprincipal);
  EXPECT_EQ(ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN.thlock_in_use, 0u) << "and let go again";
  ctrl->cmoth_ctrl_active = 0;
}

TEST(LoanCfVects, AgencyAndCategoryNumbersAreTheNamedOnes) {
  EXPECT_STREQ(ocmoagency_name_mbs[91], "CDS");
  EXPECT_STREQ(ocmoagency_name_mbs[93], "TRS");
}

TEST(LoanCfVects, DynamicVectorsFollowThePoolsKind) {
  struct Case {
    const char *name;
    unsigned flags;
    int category, agency;
    bool rml, stl, resid;
    bool writedown, implied, cds;
  } cases[] = {
      {"plain pool", 0, 0, 0, false, false, false, false, false, false},
      {"pool with write-downs", 0x200, 0, 0, false, false, false, true, true, false},
      {"pseudo pool", 0, 13, 0, false, false, false, true, true, true},
      {"CDS pool", 0, 0, 91, false, false, false, true, false, true},
      {"TRS pool", 0, 0, 93, true, true, true, true, false, true},
      {"CPS pool", 0, 0, 92, false, true, false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Family f;
    f.top->cmo_coll_has_reverse_mortgage = 1;
    f.top->cmo_coll_has_student_loans = 1;
    f.top->cmo_deal_has_swap_assets = 4;
    f.top->cmo_vgroupp[0]->group_has_assets = 0x80;
    ASSERT_EQ(f.alloc_loancf(0), 0);
    fill_mb(f.top, f.mb());
    CMO_PISERV_INFO serv{};
    serv.cmpiserv_flags = c.flags;
    // Only whether the pool has these records matters here.
    serv.cmpiserv_rmlp = c.rml ? (struct REVERSE_MORTGAGE_INFO *)(void *)&serv : nullptr;
    serv.cmpiserv_stlp = c.stl ? (struct STUDENTLOAN_INFO *)(void *)&serv : nullptr;
    serv.cmpiserv_resid_info = c.resid ? (struct CMO_PIRESID_INFO *)(void *)&serv : nullptr;
    POOL_INFO pool{};
    pool.pi_servp = &serv;
    pool.pi_category = c.category;
    pool.pi_agency = c.agency;
    f.top->cmo_dskio_make_vectors[153] = 1;
    OCMO *o = f.ocmo();
    cm_repoint_ocmo_loancf_dynamic_vector(f.top, o, &pool, f.mb());
    CMOENV *e = f.env();
    EXPECT_EQ(o->ocmoloancf_vnotional_bal, f.mb()->mb_vnotionalbal);
    EXPECT_EQ(o->ocmoloancf_vunrealized_writedownaccum, c.writedown ? f.mb()->mb_vunrealized_writedownaccum : nullptr);
    EXPECT_EQ(o->ocmoloancf_vimplied_writedown, c.implied ? f.mb()->mb_vimplied_writedown : nullptr);
    EXPECT_EQ(o->ocmoloancf_vcds_notional_amort, c.cds ? e->cmoenv_loancf_vcds_notional_amort : nullptr);
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(o->ocmoloancf_vrml_cfvect[i], c.rml ? e->cmoenv_loancf_vrml_cfvect[i] : nullptr) << i;
    for (int i = 0; i < 9; i++)
      EXPECT_EQ(o->ocmoloancf_vstl_cfvect[i], c.stl ? e->cmoenv_loancf_vstl_cfvect[i] : nullptr) << i;
    EXPECT_EQ(o->ocmoloancf_vresidual_cfvect, c.resid ? e->cmoenv_loancf_vresid_cfvect : nullptr);
  }
}

TEST(LoanCfVects, SetsTheTreeDoesNotHaveAreLeftAsTheyWere) {
  Family f;
  ASSERT_EQ(f.alloc_loancf(0), 0);
  double sentinel[1];
  OCMO *o = f.ocmo();
  for (double *&v : o->ocmoloancf_vrml_cfvect)
    v = sentinel;
  for (double *&v : o->ocmoloancf_vstl_cfvect)
    v = sentinel;
  POOL_INFO pool{};
  cm_repoint_ocmo_loancf_dynamic_vector(f.top, o, &pool, f.mb());
  EXPECT_EQ(o->ocmoloancf_vrml_cfvect[7], sentinel);
  EXPECT_EQ(o->ocmoloancf_vstl_cfvect[8], sentinel);
}

TEST(LoanCfVects, DelinquencyVectorsNeedRatesAndRecoveryFractions) {
  struct Case {
    const char *name;
    bool rates;
    int n_rates;
    int n_recov;
    int shown;
  } cases[] = {
      {"no rates", false, 0, 3, 0},
      {"rates counted zero", true, 0, 3, 0},
      {"rates, no recovery fractions", true, 2, 0, 1},
      {"rates and recovery fractions", true, 2, 3, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Family f;
    ASSERT_EQ(f.alloc_loancf(0), 0);
    double rates[3] = {0, 1, 2};
    f.top->cmo_vdelinq_rates = c.rates ? rates : nullptr;
    f.top->cmo_ndelinq_rates = c.n_rates;
    f.mb()->mb_n_delinq_recov_frac = c.n_recov;
    POOL_INFO pool{};
    OCMO *o = f.ocmo();
    cm_repoint_ocmo_loancf_dynamic_vector(f.top, o, &pool, f.mb());
    for (int i = 0; i < 6; i++)
      EXPECT_EQ(o->ocmoloancf_vdelinq_cfvect[i], i < c.shown ? f.env()->cmoenv_loancf_vdelinq_cfvect[i] : nullptr) << i;
    f.top->cmo_vdelinq_rates = nullptr;
  }
}

TEST(LoanCfVects, ForbearanceSetsFollowTheSelectedResultVectors) {
  for (int resolv : {0, 1})
    for (int recov : {0, 1}) {
      Family f;
      f.top->cmo_deal_with_losses = 1;
      ASSERT_EQ(f.alloc_loancf(0), 0);
      f.top->cmo_dskio_make_vectors[151] = (char)resolv;
      f.top->cmo_dskio_make_vectors[152] = (char)(recov ? 2 : 0);
      POOL_INFO pool{};
      OCMO *o = f.ocmo();
      cm_repoint_ocmo_loancf_dynamic_vector(f.top, o, &pool, f.mb());
      EXPECT_EQ(o->ocmoloancf_forb_resolv_vectors, resolv ? f.env()->cmoenv_loancf_forb_resolv_vectors : nullptr);
      EXPECT_EQ(o->ocmoloancf_forb_recov_vectors, recov ? f.env()->cmoenv_loancf_forb_recov_vectors : nullptr);
    }
}

// Everything allocated for a tree goes with the MB and the environment that
// own it; the leak checker sees anything left.
TEST(LoanCfVects, TeardownLeavesNothing) {
  Family f;
  CMO *kid = f.child(f.top, "KID");
  give_every_loan_kind(kid);
  ASSERT_EQ(f.alloc_loancf(0), 0);
  ASSERT_EQ(deal_trap(f.top, [&] { cm_set_loancf_vects_mbp(f.ocmo(), f.top, f.mb(), f.env()); }), 0);
  EXPECT_EQ(cmo_ifini(&f.d.top.cmop), 0);
  EXPECT_EQ(f.d.top.cmop, nullptr);
}

}  // namespace
