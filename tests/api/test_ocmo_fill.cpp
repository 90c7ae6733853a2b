// Filling the interface record from a hand-built deal, its defaults, and
// freeing the record with its deal.
#include <cstring>
#include <string>

#include "api_fixture.h"

namespace {

TRANCHE *add_tranche(CMO *c, const char *name) {
  auto *t = deal_mk<TRANCHE>(c);
  snprintf(t->t_name, sizeof t->t_name, "%s", name);
  if (!c->cmo_tranches) {
    c->cmo_tranches = t;
    return t;
  }
  TRANCHE *last = c->cmo_tranches;
  while (last->t_next)
    last = last->t_next;
  last->t_next = t;
  t->t_trancheno = ++c->cmo_ntranches;
  return t;
}

PAYBLOCK *add_block(CMO *c) {
  auto *b = deal_mk<PAYBLOCK>(c);
  b->pb_blockno = ++c->cmo_nblocks;
  b->pb_cdi_stages.pbs_paymos = 1;
  cm_init_current_stagep(c, b);
  PAYBLOCK **link = &c->cmo_blocks;
  while (*link)
    link = &(*link)->pb_next;
  *link = b;
  return b;
}

/* A deal of five tranches after the residual slot, with room for two more. */
struct FilledDeal : ApiDeal {
  FilledDeal() {
    add_block(cmop);
    add_tranche(cmop, "");
    for (const char *n : {"A1", "A2", "A3", "A4", "A5"})
      add_tranche(cmop, n)->t_orig_lossposition = 3;
    cmop->cmo_max_n_addl_trs = 2;
    cmop->cmo_start_remterm = 357;
    cmop->cmo_curper_anchor_date = 20240125;
    cmop->cmo_start_gc_fdate = 20240301;
    cmop->cmo_dealname_orig = orvelsys_cpymalloc("deal1", &cmop->cmo_orvelsys, nullptr);
  }
  int fill() {
    return api_trap(cmop, [&] { ocmo_deal_fill_ocmop(ocmop, cmop); });
  }
};

TEST(Fill, PerTrancheVectorsHaveRoomForTheExtraTranchesAndTheDefaultsApply) {
  FilledDeal d;
  OCMO *o = d.ocmop;
  o->ocmo_stats_pct_princ = 50;
  o->ocmo_do_optredeems[1] = 7;
  ASSERT_EQ(d.fill(), 0) << d.msg();
  EXPECT_EQ(o->ocmo_n_tranches, 5);
  EXPECT_STREQ(o->ocmo_dealname, "DEAL1");
  EXPECT_STREQ(o->ocmo_dealname_orig, "deal1");
  EXPECT_EQ(o->ocmo_remterm, 357);
  EXPECT_EQ(o->ocmo_collat_curmonth, 3);
  for (int t = 0; t < 8; t++) {
    SCOPED_TRACE(t);
    EXPECT_EQ(d.cmop->cmo_tranche_scale_frac_init[t], 1.0);
    EXPECT_EQ(o->ocmo_tranche_curbals[t], 0.0);
    EXPECT_EQ(o->ocmo_tranchedist_vectors[26][t], 0.0);
    EXPECT_EQ(o->ocmo_tranche_cur_losspositions[t], t >= 1 && t <= 5 ? 0 : 0);
    EXPECT_EQ(o->ocmo_tranche_orig_losspositions[t], t >= 1 && t <= 5 ? 3 : 0) << "extra entries stay zero";
    EXPECT_EQ(o->ocmo_tranche_memstore_offsets[t], t <= 5 ? 1 - o->ocmo_tranche_entitleds[t] : 0);
    EXPECT_EQ(o->ocmo_tranche_statedmatdates[t], 0);
  }
  EXPECT_EQ(d.cmop->cmo_tranche_scale_frac, d.cmop->cmo_tranche_scale_frac_init);
  EXPECT_EQ(o->ocmo_tranche_curbals, d.cmop->cmo_tranche_curbals_at_fill_ocmop);
  EXPECT_EQ(o->ocmo_tranche_accruedints, d.cmop->cmo_tranche_accruedints_at_fill_ocmop);

  EXPECT_EQ(o->ocmo_do_optredeems[0], 0);
  EXPECT_EQ(o->ocmo_do_optredeems[1], 2);
  EXPECT_EQ(o->ocmo_cashflows_force_daycount_method, -1);
  EXPECT_EQ(o->ocmo_cashflows_force_businessday_method, -1);
  EXPECT_EQ(o->ocmo_stats_force_daycount_method, -2);
  EXPECT_EQ(o->ocmo_stats_force_businessday_method, -2);
  EXPECT_EQ(o->ocmo_stats_pct_princ, 100.0);
  EXPECT_EQ(o->ocmo_stats_pct_int, 100.0);
  EXPECT_EQ(o->ocmo_calc_disc_margin_index_floor, 8888888.0);
  EXPECT_EQ(o->ocmo_force_use_duebill, -1);
  EXPECT_EQ(o->ocmo_step, 1);
  EXPECT_EQ(o->ocmo_cfassum.cfa_n_balloon_extensions, 1);
  for (const BALLOON_EXTENSION &b : o->ocmo_cfassum.cfa_vballoon_extensions) {
    EXPECT_EQ(b.balloonext_pct_extend, 100.0);
    EXPECT_EQ(b.balloonext_amort_type, 99);
    EXPECT_EQ(b.balloonext_matured_nmonths, -1);
  }
}

TEST(Fill, ASecondFillRenewsTheTrancheVectorsAndKeepsTheRest) {
  FilledDeal d;
  OCMO *o = d.ocmop;
  ASSERT_EQ(d.fill(), 0) << d.msg();
  double *expenses = o->ocmo_vexpenses;
  OCMOADDLINFO *addl = o->ocmo_addl_infop;
  o->ocmo_tranche_coupons[1] = 4.5;
  o->ocmo_stats_pct_princ = 50;
  d.cmop->cmo_altercollatp->altc_include_prepaypenalty = 0x108;
  ASSERT_EQ(d.fill(), 0) << d.msg();
  EXPECT_EQ(o->ocmo_vexpenses, expenses);
  EXPECT_EQ(o->ocmo_addl_infop, addl);
  EXPECT_EQ(o->ocmo_tranche_coupons[1], 0.0) << "a new vector";
  EXPECT_EQ(o->ocmo_tranche_curbals, d.cmop->cmo_tranche_curbals_at_fill_ocmop);
  EXPECT_EQ(o->ocmo_stats_pct_princ, 100.0);
  EXPECT_EQ(o->ocmo_cfassum.cfa_include_prepaypenalty, 0x108);
}

TEST(Fill, TheExpensesVectorCoversALongHorizon) {
  for (int horizon : {27, 1216, 1500}) {
    FilledDeal d;
    d.cmop->cmo_max_cf_vectsize = horizon;
    ASSERT_EQ(d.fill(), 0) << d.msg();
    const int n = horizon + 21 > 1237 ? horizon + 21 : 1237;
    // AddressSanitizer sees a write beyond the vector.
    d.ocmop->ocmo_vexpenses[n - 1] = 1.0;
    EXPECT_EQ(d.ocmop->ocmo_vexpenses[0], d.cmop->cmo_cdu_init_expenses);
  }
}

TEST(Fill, TheFirstCallOptionReachesTheRecord) {
  FilledDeal d;
  CMOPTREDEEM *optr = deal_mk<CMOPTREDEEM>(d.cmop);
  optr->cmoptr_optredeem.optr_when.optrw_coll_frac = 0.1;
  optr->cmoptr_optredeem.optr_when.optrw_date = 20290125;
  d.cmop->cmo_cmoptredeems = optr;
  ASSERT_EQ(d.fill(), 0) << d.msg();
  OCMO *o = d.ocmop;
  EXPECT_EQ(o->ocmo_optredeems, &optr->cmoptr_optredeem);
  EXPECT_EQ(o->ocmo_have_optredeem, 1);
  EXPECT_EQ(o->ocmo_optredeem_frac, 0.1);
  EXPECT_EQ(o->ocmo_optredeem_date, 20290125);
  EXPECT_EQ(o->ocmo_optredeem_exprs, 0);
  o->ocmo_optredeems = nullptr;
  orvelsys_free(d.cmop->cmo_cmoptredeems, 0, &d.cmop->cmo_orvelsys, nullptr);
  d.cmop->cmo_cmoptredeems = nullptr;
}

TEST(ReleaseOfTheRecord, ANeverFilledRecordFreesNothing) {
  OCMO o{};
  ocmo_deal_free_ocmop(&o);
  OCMO zero{};
  EXPECT_EQ(memcmp((const void *)&o, (const void *)&zero, sizeof o), 0);
}

TEST(FreeDeal, NullsTheCallersPointerAndLeavesNothingBehind) {
  ocmo_free(nullptr);
  OCMO *none = nullptr;
  ocmo_free(&none);
  FilledDeal d;
  ASSERT_EQ(d.fill(), 0) << d.msg();
  OCMO *o = d.ocmop;
  o->ocmot_vtaxcf = deal_mk<double>(d.cmop, 4);
  o->ocmo_outsrcp = orvelsys_sizemalloc_exact(sizeof(OUTSRC_FCNS), nullptr, nullptr);
  o->ocmoloancf_vprincipal = o->ocmo_tranche_coupons;  // pool state, never freed here
  ocmo_free(&d.ocmop);
  EXPECT_EQ(d.ocmop, nullptr);
}

TEST(FreeDeal, ARumpRecordIsRefusedAndStaysUsable) {
  ApiDeal d;
  OCMO parent{};
  d.ocmop->ocmo_up_ocmop = &parent;
  OCMO *keep = d.ocmop;
  ocmo_free(&d.ocmop);
  EXPECT_EQ(d.ocmop, keep);
  ASSERT_NE(ocmo_errinfo(keep), nullptr);
  EXPECT_STREQ(ocmo_errinfo(keep)->errinfo_errmsg,
               "OCMO_FREE: attempt to free \"rump\" ocmo;  you only may free topmost deal.");
}

TEST(FreeDeal, ARecordingDealIsNotFreedYet) {
  ApiDeal d;
  const std::string path = testing::TempDir() + "ocmo_free_calls.isr";
  d.cmop->cmo_isr_fn = orvelsys_cpymalloc(path.c_str(), &d.cmop->cmo_orvelsys, nullptr);
  OCMO *keep = d.ocmop;
  ocmo_free(&d.ocmop);
  EXPECT_EQ(d.ocmop, keep);
  EXPECT_EQ(d.msg(), "not yet supported: call recording");
  orvelsys_free(d.cmop->cmo_isr_fn, 0, &d.cmop->cmo_orvelsys, nullptr);
  d.cmop->cmo_isr_fn = nullptr;
  remove(path.c_str());
}

struct FreeSeen {
  int hook_calls = 0;
  OCMO_FCN_ID hook_id = OCMO_FCNID_OCMO_DEAL;
  std::string trapped;
};
FreeSeen free_seen;
int free_hook(OCMO_CALL_START_CONTROL *ctl) {
  free_seen.hook_calls++;
  free_seen.hook_id = ctl->callctl_fcnid;
  return 0;
}
int trap_seen(CMO *, void *, int, const char *msg) {
  free_seen.trapped = msg;
  return 0;
}

TEST(FreeDeal, TheHookIsToldAndAnOpenCheckingBracketIsReportedWithoutStoppingTheFree) {
  ApiDeal d;
  free_seen = {};
  d.cmop->cmo_alterusep->altu_call_start_fcn = free_hook;
  d.cmop->cmo_trap_errdie_fcn = trap_seen;
  d.cmop->cmo_cmoerrp->cmoerr_begin_error_checking = 1;
  ocmo_free(&d.ocmop);
  EXPECT_EQ(d.ocmop, nullptr);
  EXPECT_EQ(free_seen.hook_calls, 1);
  EXPECT_EQ(free_seen.hook_id, OCMO_FCNID_OCMO_FREE);
  EXPECT_EQ(free_seen.trapped, "Internal error: BEGIN_ERROR_CHECKING without END_ERROR_CHECKING ");
}

int outsourced_frees = 0;
int outsourced_free(OCMO **loc_ocmop) {
  outsourced_frees++;
  // The caller's side releases its own record.
  orvelsys_free(*loc_ocmop, sizeof(OCMO), nullptr, nullptr);
  *loc_ocmop = nullptr;
  return 0;
}

TEST(FreeDeal, AnOutsourcedRecordGoesToTheTableAndTheLibraryFreesItsDealShell) {
  ApiDeal d;
  static OUTSRC_FCNS table{};
  table.outsrc_ocmo_free = outsourced_free;
  d.ocmop->ocmo_use_outsrc = 1;
  d.ocmop->ocmo_outsrcp = &table;
  outsourced_frees = 0;
  CMOERR *errp = d.err();
  ocmo_free(&d.ocmop);
  EXPECT_EQ(outsourced_frees, 1);
  EXPECT_EQ(d.ocmop, nullptr);
  // The shell is gone with its error record: LeakSanitizer checks the rest.
  (void)errp;
}

TEST(FreeDeal, APortfolioDummyRecordIsFreedWithoutADeal) {
  auto *o = (OCMO *)orvelsys_sizemalloc_exact(sizeof(OCMO), nullptr, nullptr);
  o->ocmo_id = 65125;
  o->ocmo_dealname = try_cpymalloc("PORTF");
  o->ocmo_tranche_names = (char **)orvelsys_sizemalloc_exact(2 * sizeof(char *), nullptr, nullptr);
  o->ocmo_tranche_names[0] = try_cpymalloc("T");
  o->ocmot_vprincipal = (double *)orvelsys_sizemalloc_exact(8 * sizeof(double), nullptr, nullptr);
  o->ocmot_vpayment_dates = (long *)orvelsys_sizemalloc_exact(8 * sizeof(long), nullptr, nullptr);
  ocmo_free(&o);
  EXPECT_EQ(o, nullptr);
}

}  // namespace
