// Teardown of tranches, classes, credits and pay rules. Borrowed records are
// placed on the stack, so freeing one fails under ASan; LeakSanitizer reports
// owned blocks left behind.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

using namespace dealtest;

char **strings(CMO *c, int n) {
  auto **v = mk<char *>(c, n);
  for (int i = 0; i < n; i++)
    v[i] = text(c, "AAA");
  return v;
}

CM_TR_ALTID_INFO *altid_chain(CMO *c, int n) {
  CM_TR_ALTID_INFO *head = nullptr;
  for (int i = 0; i < n; i++) {
    auto *h = mk<CM_TR_ALTID_INFO>(c);
    h->cm_tr_altidp = mk<OCMO_TR_ALTID_INFO>(c);
    h->cm_tr_altidp->tr_altid_val = text(c, "US1234567890");
    h->cm_tr_altidp->tr_altid_type = text(c, "ISIN");
    h->cm_tr_altid_next = head;
    head = h;
  }
  return head;
}

// A tranche owning something under each member, borrowing the rest.
TRANCHE *full_tranche(CMO *c, CREDIT *borrowed_credit) {
  auto *t = mk<TRANCHE>(c);
  t->t_binfop = mk<BLOCKPCT>(c);
  t->t_binfop->bpct_next = mk<BLOCKPCT>(c);
  t->t_tinfop = mk<TRPCT>(c);
  t->t_trcfcomp_strv = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
  t->t_pbbr_list = mk<PB_ORIGBAL_REDUCED_TO>(c);
  t->t_pbbr_list->pbbr_next = mk<PB_ORIGBAL_REDUCED_TO>(c);
  t->t_typename = text(c, "SEQ");
  t->t_hist_vpayment_dates = mk<long>(c, 4);
  t->t_n_hist_alloc = 2;
  t->t_hist_vreported = mk<TR_REPORTED>(c, 2);
  t->t_hist_vreported[1].tr_reported_next = mk<TR_REPORTED>(c);
  t->t_hist_vreported[1].tr_reported_next->tr_reported_next = mk<TR_REPORTED>(c);
  t->t_credit_support_curper_group_directed = mk<CREDIT_SUPPORT>(c);
  t->t_n_isins = 2;
  t->t_v_isins = strings(c, 2);
  t->t_n_ratings = 3;
  t->t_vratings_orig = strings(c, 3);
  t->t_vratings_curr = strings(c, 3);
  t->t_rating_watch_list = mk<RATING_WATCH_INFO>(c);
  t->t_wavg_pip = mk<POOL_INFO>(c);
  t->t_wavg_pip->pi_bv_factors = mk<double>(c, 2);
  t->t_writedown0loss_tolp = mk<CMO_TOLERANCE>(c);
  t->t_writedown0loss_tolp->tol_toptkn = formula("0.01");
  t->t_paid_down_when_toptkn = formula("1");
  t->t_list_altid_infop[1] = altid_chain(c, 2);
  t->t_set_altid_infop[2] = altid_chain(c, 1);
  t->t_vsaved_set_tr_altid_vals = mk<char *>(c, TR_N_SAVED_ALTID_VALS);
  t->t_vsaved_set_tr_altid_vals[5] = text(c, "X");
  t->t_credsupp_exchangep = mk<EXCHANGE>(c);
  t->t_credsupp_exchangep->eg_alt_vtrfrac = mk<double>(c, 2);
  t->t_n_collars_windows = 2;
  t->t_v_collars_windows = mk<OCMO_TR_COLLARS *>(c, 2);
  t->t_v_collars_windows[0] = mk<OCMO_TR_COLLARS>(c);
  t->t_credp = borrowed_credit;
  // The settlement copy: a byte copy owning its ratings and three records.
  auto *copy = mk<TRANCHE>(c);
  *copy = *t;
  copy->t_n_ratings = 1;
  copy->t_vratings_curr = strings(c, 1);
  copy->t_credp = (CREDIT *)mk<char>(c, 8);
  copy->t_expp = (EXPENSE *)mk<char>(c, 8);
  copy->t_irrp = (IRR *)mk<char>(c, 8);
  copy->t_saved_settle_cdu_trp = nullptr;
  t->t_saved_settle_cdu_trp = copy;
  return t;
}

TEST(Tranches, TrancheOwnsItsRecordsAndItsCopiesOwnTheirFour) {
  Deal d;
  CREDIT live_credit{};  // the deal's credit list owns it
  COMMERCIAL_PNOTE note{};
  note.pnote_assoc_trno = 4;
  TRANCHE *t = full_tranche(d.c, &live_credit);
  t->t_pnotep = &note;
  cmo_free_tranche(d.c, &t);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(note.pnote_assoc_trno, 0) << "the note stays, naming no tranche";
}

TEST(Tranches, CollarWindowsOnlyWhenCounted) {
  Deal d;
  TRANCHE t{};
  OCMO_TR_COLLARS w{};
  OCMO_TR_COLLARS *v[1] = {&w};
  t.t_v_collars_windows = v;
  cm_free_tr_collarsp(d.c, &t);
  EXPECT_EQ(t.t_v_collars_windows, v);
}

TEST(Tranches, IdentifierChains) {
  Deal d;
  for (int n : {0, 1, 3}) {
    CM_TR_ALTID_INFO *chain = altid_chain(d.c, n);
    cm_free_t_list_altid_infop(d.c, &chain);
    EXPECT_EQ(chain, nullptr);
  }
  cm_free_t_list_altid_infop(d.c, nullptr);
}

TEST(Tranches, DealTeardownFreesItsTranches) {
  Deal d;
  CREDIT live{};
  TRANCHE *a = full_tranche(d.c, &live);
  a->t_next = full_tranche(d.c, &live);
  d.c->cmo_tranches = a;
  d.c->cmo_vtranches = mk<TRANCHE *>(d.c, 3);
  d.c->cmo_vtranches[1] = a;
  d.c->cmo_vtranches[2] = a->t_next;
  d.c->cmo_n_rating_agency_used = 2;
  d.c->cmo_v_rating_agency_used = mk<int>(d.c, 2);
  EXPECT_EQ(cmo_ifini(&d.top.cmop), 0);
}

TEST(Credits, ListEndsAtTheFirstEmptySlot) {
  Deal d;
  CMO *c = d.c;
  CREDIT beyond[2]{};  // after the empty slot: not the destructor's to reach
  c->cmo_n_credits = 5;
  c->cmo_credit_list = mk<CREDIT *>(c, 5);
  for (int i = 0; i < 2; i++) {
    CREDIT *cr = c->cmo_credit_list[i] = mk<CREDIT>(c);
    cr->cred_claim_bucket_list = mk<CRED_CLAIM_BUCKET>(c);
    cr->cred_claim_bucket_list->cbt_name = text(c, "B1");
    cr->cred_claim_bucket_list->cbt_assocblk_strv = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
    cr->cred_claim_bucket_list->cbt_intrate.ir_rate_expr = formula("0.03");
    cr->cred_claim_bucket_list->cbt_next = mk<CRED_CLAIM_BUCKET>(c);
    cr->cred_covers_shortfalls_for_v_item_nums[11] = mk<int>(c, 2);
    cr->cred_covers_losses_for_v_item_nums[0] = mk<int>(c, 2);
    cr->cred_by = text(c, "INSURER");
    cr->cred_reinv_intrate.ir_daycountp = mk<DAYCOUNT>(c);
    cr->cred_reinv_pseudo_blkp = mk<PAYBLOCK>(c);
    cr->cred_reinv_pseudo_blkp->pb_cdi_stages.pbs_next = mk<PAYBLOCK_STAGE>(c);
    cr->cred_payout_when_toptkn = formula("2");
  }
  c->cmo_credit_list[3] = &beyond[0];
  c->cmo_credit_list[4] = &beyond[1];
  cm_free_credit_list(c);
  EXPECT_EQ(c->cmo_credit_list, nullptr);
}

TEST(Classes, ChainWithPresentValuesAndFormulas) {
  Deal d;
  CMO *c = d.c;
  CLASS *head = nullptr;
  CLASS parent{};  // borrowed links
  for (int i = 0; i < 3; i++) {
    auto *cl = mk<CLASS>(c);
    cl->class_vblocks = mk<PAYBLOCK *>(c, 2);
    cl->class_support_vgroupno = mk<int>(c, 2);
    cl->class_combineclasses_exchangep = mk<EXCHANGE>(c);
    cl->class_support_basis_toptkn = formula("3");
    cl->class_vpvcfp[6] = mk<PVCF>(c);
    cl->class_vpvcfp[6]->pvcf_vcashflow = mk<double>(c, 4);
    cl->class_up = &parent;
    cl->class_next = head;
    head = cl;
  }
  c->cmo_classes = head;
  cm_free_classes(c, &c->cmo_classes);
  EXPECT_EQ(c->cmo_classes, nullptr);
}

PAY_RULE *rule(CMO *c, int nsects) {
  auto *r = mk<PAY_RULE>(c);
  r->pr_line_num = 120;
  r->pr_nargsects = nsects;
  r->pr_argsects = mk<PAY_RULE_ARG *>(c, nsects);
  for (int s = 0; s < nsects; s++) {
    for (int i = 0; i < 2; i++) {
      auto *a = mk<PAY_RULE_ARG>(c);
      a->pra_toptkn = formula("4");
      a->pra_long_trname = text(c, "A_VERY_LONG_TRANCHE_NAME");
      a->pra_next = r->pr_argsects[s];
      r->pr_argsects[s] = a;
    }
  }
  r->pr_calcvar_list = mk<PR_CALCVAR>(c);
  r->pr_calcvar_list->prcalcvar_array_toptkn = formula("5");
  r->pr_toptkn = formula("6");
  r->pr_clnp = mk<PRCLN>(c);
  r->pr_clnp->prcln_next = mk<PRCLN>(c);
  r->pr_cmowtrp = mk<PR_CMOWTR>(c);
  r->pr_cmowtrp->prwtr_v_sub_prp = mk<PAY_RULE *>(c, 2);
  r->pr_cmowtrp->prwtr_v_sub_prp[0] = r;  // borrowed
  r->pr_argsect_ratios = mk<double>(c, nsects);
  r->pr_linenum_buff = text(c, "120");
  return r;
}

TEST(PayRules, ChainOfRules) {
  Deal d;
  PAY_RULE *r = rule(d.c, 3);
  r->pr_next = rule(d.c, 1);
  r->pr_next->pr_next = rule(d.c, 0);
  cmo_alloc_free(d.c, r);
}

TEST(PayRules, BadArgumentSectionRaisesAndFreesNothing) {
  struct Case {
    int sect;
    const char *msg;
  } cases[] = {{-1, "Bad arg sect# -1 at line 120"}, {2, "Bad arg sect# 2 at line 120"}};
  for (const Case &k : cases) {
    Deal d;
    PAY_RULE *r = rule(d.c, 2);
    PAY_RULE_ARG *first = r->pr_argsects[1];
    const int code = deal_trap(d.c, [&] { free_prap_list(d.c, r, k.sect); });
    EXPECT_NE(code, 0);
    EXPECT_NE(d.top.msg().find(k.msg), std::string::npos) << d.top.msg();
    EXPECT_EQ(r->pr_argsects[1], first);
    EXPECT_NE(first->pra_toptkn, nullptr) << "nothing was freed";
    cmo_alloc_free(d.c, r);
  }
  // A section in range is freed, its slot left as it was for the caller.
  Deal d;
  PAY_RULE *r = rule(d.c, 2);
  free_prap_list(d.c, r, 0);
  r->pr_argsects[0] = nullptr;
  cmo_alloc_free(d.c, r);
}

// A reset forecast with a tranche modification for each of the given tranche
// numbers, each with a balance schedule, and one collateral modification.
CMO_DEAL_RESET_FCAST *forecast(CMO *c, std::initializer_list<int> trnos) {
  auto *f = mk<CMO_DEAL_RESET_FCAST>(c);
  const int n = (int)trnos.size() + 2;
  f->cmodrf_ocmodrf.ocmodrf_n_modp = n;
  f->cmodrf_ocmodrf.ocmodrf_v_modp = mk<OCMODRF_MOD *>(c, n);
  f->cmodrf_v_mod = mk<OCMODRF_MOD>(c, n);
  int i = 0;
  for (int trno : trnos) {
    OCMODRF_MOD *m = f->cmodrf_ocmodrf.ocmodrf_v_modp[i] = &f->cmodrf_v_mod[i];
    m->ocmodrf_mod_type = 2;
    m->ocmodrf_mod_union.ocmodrfm_tranche.ocmodrfm_tr_trno = trno;
    m->ocmodrf_mod_union.ocmodrfm_tranche.ocmodrfm_tr_n_balance_sched = 2;
    m->ocmodrf_mod_union.ocmodrfm_tranche.ocmodrfm_tr_v_balance_sched = mk<double>(c, 2);
    i++;
  }
  f->cmodrf_ocmodrf.ocmodrf_v_modp[i] = &f->cmodrf_v_mod[i];
  f->cmodrf_v_mod[i].ocmodrf_mod_type = 3;
  // The last slot stays empty.
  return f;
}

TEST(Tranches, ResetForecastsForgetAFreedTranche) {
  Deal d;
  CMO *c = d.c;
  CMO_DEAL_RESET_FCAST *f1 = forecast(c, {7, 8});
  CMO_DEAL_RESET_FCAST *f2 = forecast(c, {8, 7});
  f1->cmodrf_next = f2;
  c->cmo_cmodrf_list = f1;
  auto *t7 = mk<TRANCHE>(c);
  t7->t_trancheno = 7;
  t7->t_typename = text(c, "SEQ");
  cmo_free_tranche(c, &t7);
  EXPECT_EQ(t7, nullptr);
  struct Expect {
    OCMODRF_MOD *m;
    int type;
    bool sched;
  } expect[] = {{&f1->cmodrf_v_mod[0], 0, false},
                {&f1->cmodrf_v_mod[1], 2, true},
                {&f2->cmodrf_v_mod[0], 2, true},
                {&f2->cmodrf_v_mod[1], 0, false},
                {&f1->cmodrf_v_mod[2], 3, false}};
  for (const Expect &e : expect) {
    EXPECT_EQ(e.m->ocmodrf_mod_type, e.type);
    if (e.type != 3) {
      EXPECT_EQ(e.m->ocmodrf_mod_union.ocmodrfm_tranche.ocmodrfm_tr_v_balance_sched != nullptr, e.sched);
    }
  }
  EXPECT_EQ(f1->cmodrf_ocmodrf.ocmodrf_v_modp[0], &f1->cmodrf_v_mod[0]) << "the record stays in its forecast";
  EXPECT_EQ(f1->cmodrf_ocmodrf.ocmodrf_n_modp, 4);
  // The deal's teardown frees the forecasts with what is left in them.
}

}  // namespace
