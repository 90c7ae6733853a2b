// Teardown of scenario result stores, shared business-day scenario records,
// the deal clock and its cut lists, statistics, query buffers, snapshots,
// reset forecasts, amendments and rule lists. Borrowed members are the test's
// and freed by it afterwards, so freeing them twice shows under ASan.
#include <gtest/gtest.h>

#include <vector>

#include "deal/cmostate.h"
#include "deal_fixture.h"
#include "dealdb/cmodbinf.h"

namespace {

using namespace dealtest;

SCEN_DSKIO *store(CMO *c, BDCSCEN *shared) {
  auto *s = mk<SCEN_DSKIO>(c);
  auto *f = mk<DSKIOFMT>(c);
  f->dskiofmt_vmemstores = mk<double>(c, 4);
  s->scen_dskiofmt_list = f;
  s->scen_dskiot[0] = mk<double>(c, 4);
  s->scen_dskiot[7] = CMO_ZEROVECT;
  s->scen_dskiot[SCEN_N_DSKIOT - 1] = mk<double>(c, 4);
  s->scen_dskioflds_used[7] = 1;
  s->scen_vsurplus = mk<double>(c, 4);
  s->scen_ocmo_tranche_int_remterms = mk<int>(c, 4);
  s->scen_tranche_scale_frac = mk<double>(c, 4);
  s->scen_n_cindex_fcastp = 2;
  s->scen_v_cindex_fcastp = mk<SCEN_CINDEX_FCAST *>(c, 2);
  auto *ci = s->scen_v_cindex_fcastp[1] = mk<SCEN_CINDEX_FCAST>(c);
  ci->scenci_cmi_index_fcastp = mk<CINDEX_FCAST>(c);
  ci->scenci_n_cmif_index_fcastp = 2;
  ci->scenci_v_cmif_index_fcastp = mk<CINDEX_FCAST *>(c, 2);
  ci->scenci_v_cmif_index_fcastp[0] = mk<CINDEX_FCAST>(c);
  ci->scenci_v_cmif_index_fcastp[0]->cinf_dates_valsp = mk<DATES_VALS>(c);
  s->scen_n_bdcenter_scen_info = 1;
  s->scen_v_bdcenter_scen_info = mk<BDCSCEN *>(c, 1);
  s->scen_v_bdcenter_scen_info[0] = shared;
  shared->bdcscen_n_links++;
  return s;
}

BDCSCEN *bdcscen(CMO *c) {
  auto *b = mk<BDCSCEN>(c);
  b->bdcscen_v_curdate = mk<long>(c, 2);
  b->bdcscen_v_bdcenter = mk<BDCENTER *>(c, 2);
  return b;
}

TEST(ResultStores, OutOfRangeFreesNothing) {
  Deal d;
  CMO *c = d.c;
  BDCSCEN *shared = bdcscen(c);
  c->cmo_n_scen_dskiop = 2;
  c->cmo_v_scen_dskiop = mk<SCEN_DSKIO *>(c, 2);
  c->cmo_v_scen_dskiop[0] = store(c, shared);
  c->cmo_scen_min_cf_vectsize = 360;
  c->cmo_cmoio_ncoups = 12;
  for (int i : {2, -1, 1}) {  // beyond, negative, an empty entry
    cm_free_scen_dskio(c, i, 1);
    EXPECT_EQ(c->cmo_scen_min_cf_vectsize, 360) << i;
    EXPECT_EQ(c->cmo_cmoio_ncoups, 12) << i;
  }
  SCEN_DSKIO *s0 = c->cmo_v_scen_dskiop[0];
  cm_free_only_scen_dskiop(c, s0);
  EXPECT_EQ(s0->scen_dskiot[7], nullptr) << "the common zero vector is dropped, not freed";
  EXPECT_EQ(s0->scen_dskioflds_used[7], 0);
  EXPECT_EQ(cZEROVECT[0], 0.0);
  cm_free_scen_dskio(c, 0, 1);
  EXPECT_EQ(c->cmo_v_scen_dskiop[0], nullptr);
  EXPECT_EQ(c->cmo_scen_min_cf_vectsize, 0);
  EXPECT_EQ(c->cmo_cmoio_ncoups, 0);
}

TEST(ResultStores, SharedBusinessDayScenarioGoesWithItsLastHolder) {
  Deal d;
  BDCSCEN *b = bdcscen(d.c);
  b->bdcscen_n_links = 2;
  BDCSCEN *h1 = b, *h2 = b;
  cm_free_bdcenter_scen_info(d.c, &h1);
  EXPECT_EQ(h1, nullptr);
  EXPECT_EQ(b->bdcscen_n_links, 1);
  cm_free_bdcenter_scen_info(d.c, &h2);
  EXPECT_EQ(h2, nullptr);
}

TEST(ResultStores, TwoScenarioStoresAndTheirBlockStages) {
  struct Case {
    int n_stores;
  } cases[] = {{0}, {2}};
  for (const Case &k : cases) {
    Deal d;
    CMO *c = d.c;
    BDCSCEN *shared = bdcscen(c);
    PAYBLOCK blk{};  // blocks are freed elsewhere; only their scenario stages here
    blk.pb_n_scen_stages = 2;
    blk.pb_v_scen_stages = mk<PAYBLOCK_STAGE *>(c, 2);
    for (int i = 0; i < 2; i++) {
      blk.pb_v_scen_stages[i] = mk<PAYBLOCK_STAGE>(c);
      blk.pb_v_scen_stages[i]->pbs_next = mk<PAYBLOCK_STAGE>(c);
    }
    blk.pb_cur_stagep = blk.pb_v_scen_stages[0]->pbs_next;  // standing on a stage that goes
    c->cmo_blocks = &blk;
    c->cmo_deal_has_block_stages = 1;
    c->cmo_n_scen_dskiop = k.n_stores;
    if (k.n_stores) {
      c->cmo_v_scen_dskiop = mk<SCEN_DSKIO *>(c, k.n_stores);
      for (int i = 0; i < k.n_stores; i++)
        c->cmo_v_scen_dskiop[i] = store(c, shared);
    }
    c->cmo_tranche_scale_frac_init = mk<double>(c, 2);
    cm_free_all_scen_dskio(c);
    EXPECT_EQ(blk.pb_v_scen_stages[0], nullptr) << "scenario 0's stages go even without stores";
    EXPECT_EQ(blk.pb_cur_stagep, &blk.pb_cdi_stages);
    EXPECT_EQ(blk.pb_v_scen_stages[1] == nullptr, k.n_stores == 2);
    cmo_free_stages_list(c, blk.pb_v_scen_stages[1]);
    orvelsys_free(blk.pb_v_scen_stages, 0, &c->cmo_orvelsys, nullptr);
    if (!k.n_stores)
      cm_free_bdcenter_scen_info(c, &shared);
    c->cmo_blocks = nullptr;
  }
}

TEST(DealClockTeardown, EntriesAndSharedAdjustments) {
  Deal d;
  CMO *c = d.c;
  // One adjustment list shared by the primary and a named entry.
  auto *adj = mk<DETERM_DATE_ADJ>(c);
  adj->dda_businessdayp = mk<BUSINESSDAY>(c);
  adj->dda_next = mk<DETERM_DATE_ADJ>(c);
  adj->dda_link_count = 1;
  DEAL_CLOCK_INFO *primary = &c->cmo_deal_clock_info;
  primary->dci_coll_determday_adj_list = adj;
  auto *named = mk<DEAL_CLOCK_INFO>(c);
  named->dci_name = orvelsys_cpymalloc("SECOND", &c->cmo_orvelsys, nullptr);
  named->dci_coll_determday_adj_list = adj;
  named->dci_payrule_explicit_dates_strv = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
  auto *date = mk<DCIPEXPD>(c);
  date->dcipexpd_date = 20240425;
  orvelsys_strv_add(named->dci_payrule_explicit_dates_strv, (const char *)date, &c->cmo_orvelsys, nullptr);
  primary->dci_next = named;
  c->cmo_amended_deal_clock_info_list = mk<DEAL_CLOCK_INFO>(c);
  // One holder lets go: the list stays for the other.
  cm_free_determ_data_adj(c, primary);
  EXPECT_EQ(primary->dci_coll_determday_adj_list, nullptr);
  EXPECT_EQ(adj->dda_link_count, 0);
  EXPECT_EQ(named->dci_coll_determday_adj_list, adj);
  primary->dci_coll_determday_adj_list = nullptr;
  cm_free_deal_clock_info(c);
  EXPECT_EQ(primary->dci_next, nullptr) << "the embedded entry is emptied, not freed";
  EXPECT_EQ(c->cmo_amended_deal_clock_info_list, nullptr);
}

/* ---- the deal clock's lists ---- */

struct ClockLists {
  CMO *c;
  DEAL_CLOCK_INFO *m1, *m2, *a1, *a2, *a3;
  explicit ClockLists(CMO *deal) : c(deal) {
    m1 = entry(12);
    m2 = entry(24);
    a1 = entry(30);
    a2 = entry(36);
    a3 = entry(48);
    c->cmo_deal_clock_info.dci_next = m1;
    m1->dci_next = m2;
    c->cmo_amended_deal_clock_info_list = a1;
    a1->dci_next = a2;
    a2->dci_next = a3;
  }
  DEAL_CLOCK_INFO *entry(int from_curper) {
    auto *d = mk<DEAL_CLOCK_INFO>(c);
    d->dci_from_curper = from_curper;
    d->dci_name = text(c, "CLOCK");
    return d;
  }
};

TEST(DealClockLists, PuttingCutListsBackLeavesBothWholeAndTheClockUsable) {
  enum Cut { FULL, MAIN_AFTER_PRIMARY, BOTH, AMENDED_ONLY, NOTHING_RECORDED };
  for (Cut cut : {FULL, MAIN_AFTER_PRIMARY, BOTH, AMENDED_ONLY, NOTHING_RECORDED}) {
    Deal d;
    CMO *c = d.c;
    ClockLists l(c);
    DEAL_CLOCK_INFO *primary = &c->cmo_deal_clock_info;
    switch (cut) {
      case FULL:
        c->cmo_last_used_main_dcip = l.m2;
        c->cmo_last_used_amended_dcip = l.a3;
        break;
      case MAIN_AFTER_PRIMARY:  // the main part ends at the primary entry and runs on into the amended list
        c->cmo_last_used_main_dcip = primary;
        c->cmo_tail_main_dcip = l.m1;
        primary->dci_next = l.a1;
        c->cmo_last_used_amended_dcip = l.a3;
        break;
      case BOTH:
        c->cmo_last_used_main_dcip = l.m1;
        c->cmo_tail_main_dcip = l.m2;
        l.m1->dci_next = l.a1;
        c->cmo_last_used_amended_dcip = l.a1;
        c->cmo_tail_amended_dcip = l.a2;
        l.a1->dci_next = nullptr;
        break;
      case AMENDED_ONLY:
        c->cmo_last_used_amended_dcip = l.a2;
        c->cmo_tail_amended_dcip = l.a3;
        l.a2->dci_next = nullptr;
        break;
      case NOTHING_RECORDED:
        break;
    }
    cm_reset_deal_clock_info_lists(c);
    std::vector<DEAL_CLOCK_INFO *> main, amended;
    for (DEAL_CLOCK_INFO *e = primary; e; e = e->dci_next)
      main.push_back(e);
    for (DEAL_CLOCK_INFO *e = c->cmo_amended_deal_clock_info_list; e; e = e->dci_next)
      amended.push_back(e);
    EXPECT_EQ(main, (std::vector<DEAL_CLOCK_INFO *>{primary, l.m1, l.m2})) << cut;
    EXPECT_EQ(amended, (std::vector<DEAL_CLOCK_INFO *>{l.a1, l.a2, l.a3})) << cut;
    EXPECT_EQ(c->cmo_last_used_main_dcip, l.m2) << cut;
    EXPECT_EQ(c->cmo_last_used_amended_dcip, l.a3) << cut;
    EXPECT_EQ(c->cmo_tail_main_dcip, nullptr) << cut;
    EXPECT_EQ(c->cmo_tail_amended_dcip, nullptr) << cut;
    EXPECT_EQ(cm_get_deal_clock_info(c, 60, 0), l.m2) << "the main clock no longer runs into amended entries";
    cm_reset_deal_clock_info_lists(c);  // a second time changes nothing
    EXPECT_EQ(c->cmo_last_used_main_dcip, l.m2) << cut;
    EXPECT_EQ(l.m2->dci_next, nullptr) << cut;
  }
}

TEST(DealClockLists, CutListsAreFreedOnceEach) {
  Deal d;
  CMO *c = d.c;
  ClockLists l(c);
  c->cmo_last_used_main_dcip = l.m1;
  c->cmo_tail_main_dcip = l.m2;
  l.m1->dci_next = l.a1;
  c->cmo_last_used_amended_dcip = l.a2;
  c->cmo_tail_amended_dcip = l.a3;
  l.a2->dci_next = nullptr;
  cm_free_deal_clock_info(c);
  EXPECT_EQ(c->cmo_deal_clock_info.dci_next, nullptr);
  EXPECT_EQ(c->cmo_amended_deal_clock_info_list, nullptr);
  EXPECT_EQ(c->cmo_last_used_main_dcip, nullptr);
  EXPECT_EQ(c->cmo_last_used_amended_dcip, nullptr);
  EXPECT_EQ(c->cmo_tail_main_dcip, nullptr);
}

/* ---- statistics, caches, query buffers ---- */

CMOSTATS *stats(CMO *c) {
  auto *cs = mk<CMOSTATS>(c);
  OCMOSTATS &sp = cs->cmostats_ocmot_statsparam;
  sp.ocmostats_settle_date = 20240115;
  for (int i = 0; i < 2; i++) {
    auto *v = mk<OCMOSTATS_IDXVAL>(c);
    v->ocmostats_idxval_vrates = mk<double>(c, 8);
    v->ocmostats_idxval_next = sp.ocmostats_idxvalp;
    sp.ocmostats_idxvalp = v;
  }
  sp.ocmostats_vpaydates = mk<long>(c, 8);
  sp.ocmostats_vidxdates = mk<long>(c, 8);
  sp.ocmostats_vdaycount_methods = mk<int>(c, 8);
  sp.ocmostats_forwardp = mk<OCMOSTATS_FORWARD>(c);
  for (int i = 0; i < 2; i++) {
    auto *n = mk<OCMOSTATS>(c);
    n->ocmostats_forwardp = mk<OCMOSTATS_FORWARD>(c);
    n->ocmostats_next = sp.ocmostats_next;
    sp.ocmostats_next = n;
  }
  cs->cmostats_cur_ocmostatsp = sp.ocmostats_next;
  cs->cmostats_vcashflow = mk<double>(c, 8);
  cs->cmostats_vprincipal = mk<double>(c, 8);
  cs->cmostats_spstr_buff = mk<char>(c, 32);
  cs->cmostats_spstr_buff_len = 32;
  return cs;
}

TEST(Statistics, TheDealsOwnRecordOwnsItsVectorsAnotherRequestBorrows) {
  Deal d;
  CMO *c = d.c;
  c->cmo_cmostatsp = stats(c);
  // A request that is not the deal's own is only zeroed.
  OCMOSTATS other{};
  long *borrowed = other.ocmostats_vpaydates = mk<long>(c, 4);
  other.ocmostats_settle_date = 20240215;
  cm_clean_ocmot_statsparam(c, &other);
  EXPECT_EQ(other.ocmostats_vpaydates, nullptr);
  EXPECT_EQ(other.ocmostats_settle_date, 0);
  orvelsys_free(borrowed, 0, &c->cmo_orvelsys, nullptr);

  CMOSTATS *own = c->cmo_cmostatsp;
  cm_clean_ocmot_statsparam(c, &own->cmostats_ocmot_statsparam);
  EXPECT_EQ(own->cmostats_ocmot_statsparam.ocmostats_settle_date, 0);
  EXPECT_EQ(own->cmostats_spstr_buff_len, 0);
  EXPECT_EQ(own->cmostats_cur_ocmostatsp, nullptr);
  own->cmostats_vcashflow = mk<double>(c, 2);
  cm_free_cmostatsp(c, &c->cmo_cmostatsp);
  EXPECT_EQ(c->cmo_cmostatsp, nullptr);
  cm_free_cmostatsp(c, &c->cmo_cmostatsp);
}

TEST(Statistics, CachesAndQueryBuffers) {
  Deal d;
  CMO *c = d.c;
  CMOSTATS_CACHE &cache = c->cmo_stats_till_next_coup_cache;
  cache.cmostats_cache_n_allocated = 6;
  cache.cmostats_cache_v_allocated = mk<double>(c, 6);
  cache.cmostats_cache_v_in_use = cache.cmostats_cache_v_allocated;
  cm_free_cmostats_cache(c, &cache);
  EXPECT_EQ(cache.cmostats_cache_v_in_use, nullptr);
  EXPECT_EQ(cache.cmostats_cache_v_allocated, nullptr);
  EXPECT_EQ(cache.cmostats_cache_n_allocated, 0);

  RETVAL_BUFFERS &r = c->cmo_retval_buffers;
  r.prev_int_array = r.int_array = mk<int>(c, r.n_int_array = 4);
  r.prev_long_array = r.long_array = mk<long>(c, r.n_long_array = 4);
  r.prev_dbl_array = r.dbl_array = mk<double>(c, r.n_dbl_array = 4);
  r.prev_str_array = r.str_array = mk<char *>(c, r.n_str_array = 4);
  r.prev_ptr_array = r.ptr_array = mk<void *>(c, r.n_ptr_array = 4);
  r.prev_str = r.str = mk<char>(c, r.n_str = 16);
  r.prev_ptr = r.ptr = mk<char>(c, r.n_ptr = 16);
  r.errmsg = mk<char>(c, r.n_errmsg = 16);
  r.report_cdo_credit_support_orig = mk<CREDIT_SUPPORT>(c);
  r.report_cdo_credit_support_start = mk<CREDIT_SUPPORT>(c);
  r.report_cdo_credit_support_curper = mk<CREDIT_SUPPORT>(c);
  cmo_free_retval_buffs(c);
  EXPECT_EQ(r.str, nullptr);
  EXPECT_EQ(r.prev_str, nullptr) << "no result may point into a freed buffer";
  EXPECT_EQ(r.n_str, 0) << "a freed buffer has no room";
  EXPECT_EQ(r.n_int_array, 0);
  EXPECT_EQ(r.report_cdo_credit_support_curper, nullptr);
}

/* ---- snapshots, holdback, tranche components ---- */

TEST(Snapshots, EachSnapshotGoesWithItsDealAndTheOptionsRecordLast) {
  OCMOMISC snap_misc{};
  set_misc_setup_mode(snap_misc, 1);
  Deal d;
  CMO *c = d.c;
  auto *ocmo = (OCMO *)orvelsys_sizemalloc_exact(sizeof(OCMO), nullptr, nullptr);
  CMO *snap_deal = cmo_allocate_cmop();
  ocmo->ocmo_id = OCMO_VALID_ID;
  ocmo->ocmo_cmop = snap_deal;
  ocmo->ocmo_return_if_error = 1;
  snap_deal->cmo_where_is_matriarch = snap_deal;
  char dir[] = "cdi_dir cdu_dir", name[] = "DEAL1";
  ASSERT_EQ(
      deal_trap(snap_deal, [&] { cm_setup_cmop(ocmo, &snap_misc, 0, 0, nullptr, nullptr, dir, name, 1, 20230115); }),
      0);
  auto *s1 = mk<CMOSNAP>(c);
  s1->cmosnap_ocmop = ocmo;
  s1->cmosnap_cdu_date = 20230101;
  s1->cmosnap_next = mk<CMOSNAP>(c);  // a load that failed
  c->cmo_cmosnap_list = s1;
  c->cmo_cmosnap_ocmomiscp = (OCMOMISC *)ocmo_make_struct(nullptr, 0, nullptr, nullptr);
  cm_free_cmo_cmosnap_list(c);
  EXPECT_EQ(c->cmo_cmosnap_list, nullptr);
  EXPECT_EQ(c->cmo_cmosnap_ocmomiscp, nullptr);
}

TEST(Snapshots, HoldbackAndTrancheComponents) {
  Deal d;
  CMO *c = d.c;
  c->cmo_cmoccphbp = mk<CMO_CCP_HOLDBACK>(c);
  CMOSTATE *snap = c->cmo_cmoccphbp->cmoccphb_freezp = mk<CMOSTATE>(c);
  snap->cmostate_deal = mk<char>(c, 64);
  snap->cmostate_allocsize_pools = 2;
  snap->cmostate_pools = mk<CMOSTATE_POOL>(c, 3);
  c->cmo_cmoccphbp->cmoccphb_vgrpcfs = mk<CCP_GROUP_CF>(c, 3);
  cm_free_cmoccphbp(c, &c->cmo_cmoccphbp);
  EXPECT_EQ(c->cmo_cmoccphbp, nullptr);
  TRANCHE tr{};  // the tranches are the deal's
  for (int i = 0; i < 3; i++) {
    auto *t = mk<TR_CFCOMP_INFO>(c);
    t->trcfcomp_trp = &tr;
    t->trcfcomp_next = c->cmo_trcfcomp_list;
    c->cmo_trcfcomp_list = t;
  }
  cm_free_cmo_trcfcomp_list(c);
  EXPECT_EQ(c->cmo_trcfcomp_list, nullptr);
}

/* ---- rule lists ---- */

PAY_RULE *rule(CMO *c) {
  auto *p = mk<PAY_RULE>(c);
  p->pr_toptkn = formula("1");
  return p;
}

CLASSIC_PAYRULE_ANCHOR *anchor(CMO *c, int n_segments) {
  auto *a = mk<CLASSIC_PAYRULE_ANCHOR>(c);
  for (int i = 0; i < n_segments; i++) {
    auto *ab = mk<ALLOC_BLOCK>(c);
    ab->ab_section_name = text(c, "MAIN");
    ab->ab_goto = text(c, "END_OF_RULES");
    ab->ab_when = rule(c);
    ab->ab_calc = rule(c);
    ab->ab_calc->pr_next = rule(c);
    ab->ab_from = rule(c);
    ab->ab_subject = rule(c);
    ab->ab_pay = rule(c);
    ab->ab_v_labels = mk<char *>(c, AB_N_LABELS);
    ab->ab_v_labels[0] = text(c, "STEP1");
    ab->ab_v_labels[AB_N_LABELS - 1] = text(c, "AS");
    if (i == 1)
      ab->ab_scrhdlp = (SCRIPT_HANDLE *)mk<char>(c, 16);
    ab->ab_next = a->cpa_ab_list;
    a->cpa_ab_list = ab;
  }
  a->cpa_ab_list_last = a->cpa_ab_list;
  return a;
}

TEST(RuleLists, AnchorsDefinitionsItemsAndTransfers) {
  Deal d;
  CMO *c = d.c;
  c->cmo_payrules = anchor(c, 2);
  c->cmo_payrules->cpa_next = anchor(c, 0);
  cm_free_payrules(c, &c->cmo_payrules);
  EXPECT_EQ(c->cmo_payrules, nullptr);

  auto *pw = mk<PAYWHAT_DEF>(c);
  pw->pwdef_name = text(c, "FEES");
  pw->pwdef_v_comp_paywhats = mk<short>(c, 2);
  cm_free_pwdefp(c, &pw);
  EXPECT_EQ(pw, nullptr);
  auto *prs = mk<PAYRULE_SCRIPT_DEF>(c);
  prs->prsdef_name = text(c, "SCRIPT1");
  prs->prsdef_payrules = anchor(c, 1);
  cm_free_prsdefp(c, &prs);
  EXPECT_EQ(prs, nullptr);

  TRANCHE tr{};
  for (int i = 0; i < 2; i++) {
    auto *x = mk<CMO_ADDL_ITEM>(c);
    x->cmoaddlx_type = 1;
    x->cmoaddlx_itemp = &tr;
    x->cmoaddlx_payrules = anchor(c, 1);
    x->cmoaddlx_next = c->cmo_addlx_list;
    c->cmo_addlx_list = x;
  }
  cm_free_cmo_addlx_list(c);
  EXPECT_EQ(c->cmo_addlx_list, nullptr);

  double targets[4] = {0, 1, 2, 3};  // the caller's
  auto *lx = mk<CMOLXF_FCAST>(c);
  lx->cmolxf_v_ledgers = mk<OCMO_LEDGER *>(c, 2);
  lx->cmolxf_v_target_accum = mk<double>(c, 4);
  lx->cmolxf_ocmolxfp = mk<OCMO_LEDGER_XFER_FCAST>(c);
  lx->cmolxf_ocmolxfp->ocmolxf_v_ledgers = mk<OCMO_LEDGER *>(c, 2);
  lx->cmolxf_ocmolxfp->ocmolxf_v_targetamts = targets;
  lx->cmolxf_addlinfo_ocmolxfp = mk<OCMO_LEDGER_XFER_FCAST>(c);
  c->cmo_ledger_xferp = lx;
  cm_free_cmolxfp(c, &c->cmo_ledger_xferp);
  EXPECT_EQ(c->cmo_ledger_xferp, nullptr);

  for (int i = 0; i < 2; i++) {
    auto *bp = mk<CMOBP>(c);
    bp->cmobp_name = text(c, "AUTOPAY");
    bp->cmobp_full_name = text(c, "auto pay");
    bp->cmobp_description = text(c, "rate reduction");
    bp->cmobp_next = c->cmo_cmobp_list;
    c->cmo_cmobp_list = bp;
    c->cmo_n_cmobps++;
  }
  cm_free_cmobp_list(c);
  EXPECT_EQ(c->cmo_cmobp_list, nullptr);

  c->cmo_default_ARM_PREMOD_WAC_ratemodp = mk<CFASSUM_RATEMOD>(c);
  c->cmo_default_ARM_PREMOD_WAC_ratemodp->cfaratemod_vrate = mk<double>(c, 3);
  cm_free_default_ARM_PREMOD_WAC_ratemodp(c);
  EXPECT_EQ(c->cmo_default_ARM_PREMOD_WAC_ratemodp, nullptr);
}

TEST(RuleLists, WaterfallActionsFreeASharedSourceListOnce) {
  Deal d;
  CMO *c = d.c;
  auto *orig = mk<CMOWTR_ACTION>(c);
  for (char **t : {&orig->cmowtra_from, &orig->cmowtra_to, &orig->cmowtra_what, &orig->cmowtra_as})
    *t = text(c, "CLASS A");
  orig->cmowtra_v_amounts = mk<double>(c, 8);
  orig->cmowtra_v_frombals = mk<double>(c, 8);
  orig->cmowtra_frombal = &orig->cmowtra_v_frombals[2];
  for (int i = 0; i < 2; i++) {
    auto *f = mk<CMOWTR_FROM>(c);
    f->cmowtrf_next = orig->cmowtra_from_list;
    orig->cmowtra_from_list = f;
  }
  auto *copy = mk<CMOWTR_ACTION>(c);
  copy->cmowtra_addl_type = 25;
  copy->cmowtra_from = text(c, "xDRF");
  copy->cmowtra_from_list = orig->cmowtra_from_list;
  copy->cmowtra_next = orig;
  c->cmo_wtr_action_list = copy;
  cm_free_wtrap_list(c, &c->cmo_wtr_action_list);
  EXPECT_EQ(c->cmo_wtr_action_list, nullptr);
}

/* ---- reset forecasts ---- */

OCMODRF_MOD *fill_mod(CMO *c, OCMODRF_MOD *m, int type) {
  m->ocmodrf_mod_type = type;
  if (type == 2)
    m->ocmodrf_mod_union.ocmodrfm_tranche.ocmodrfm_tr_v_balance_sched = mk<double>(c, 12);
  if (type == 6) {
    OCMODRF_MOD_EXPENSE &e = m->ocmodrf_mod_union.ocmodrfm_expense;
    e.ocmodrfm_expense_miscval_name = text(c, "CAP");
    e.ocmodrfm_expense_expr = text(c, "1000");
    e.ocmodrfm_expense_v_payments = mk<double>(c, 12);
  }
  return m;
}

CMO_DEAL_RESET_FCAST *forecast(CMO *c, int mod_type) {
  auto *f = mk<CMO_DEAL_RESET_FCAST>(c);
  OCMO_DEAL_RESET_FCAST &r = f->cmodrf_ocmodrf;
  r.ocmodrf_n_modp = 2;
  f->cmodrf_v_mod = mk<OCMODRF_MOD>(c, 2);
  r.ocmodrf_v_modp = mk<OCMODRF_MOD *>(c, 3);  // one slot to spare, left empty
  r.ocmodrf_v_modp[0] = fill_mod(c, &f->cmodrf_v_mod[0], mod_type);
  r.ocmodrf_v_modp[1] = fill_mod(c, &f->cmodrf_v_mod[1], 1);
  f->cmodrf_v_trig_targetval = mk<double>(c, 3);
  f->cmodrf_v_optrw_date = mk<long>(c, 3);
  f->cmodrf_v_tr_prevbal = mk<double>(c, 3);
  f->cmodrf_v_expense = mk<CMODRF_EXPENSE>(c, c->cmo_max_expno + 1);
  f->cmodrf_n_expense = c->cmo_max_expno + 1;
  // The last expense number is included.
  CMODRF_EXPENSE &last = f->cmodrf_v_expense[c->cmo_max_expno];
  last.cmodrfexp_n_miscval_expr = 3;
  last.cmodrfexp_v_miscval_expr = mk<char *>(c, 3);
  last.cmodrfexp_v_miscval_expr[0] = formula("500");
  last.cmodrfexp_v_miscval_expr[2] = formula("600");
  if (mod_type == 6)
    last.cmodrfexp_v_exp_sched = f->cmodrf_v_mod[0].ocmodrf_mod_union.ocmodrfm_expense.ocmodrfm_expense_v_payments;
  f->cmodrf_collat_payrules = anchor(c, 1);
  return f;
}

TEST(ResetForecasts, EachModificationKindFreesWhatItOwns) {
  for (int type = 0; type <= 7; type++) {
    Deal d;
    CMO *c = d.c;
    c->cmo_max_expno = 2;
    c->cmo_cmodrf_list = forecast(c, type);
    c->cmo_cmodrf_list->cmodrf_next = forecast(c, 2);
    cm_free_cmodrf_list(c, &c->cmo_cmodrf_list);
    EXPECT_EQ(c->cmo_cmodrf_list, nullptr) << type;
  }
}

TEST(ResetForecasts, AnExpenseAddedAfterTheForecastIsNotWalked) {
  Deal d;
  CMO *c = d.c;
  c->cmo_max_expno = 1;
  c->cmo_cmodrf_list = forecast(c, 2);
  c->cmo_max_expno = 4;  // the expense vector keeps its two entries
  cm_free_cmodrf_list(c, &c->cmo_cmodrf_list);
  EXPECT_EQ(c->cmo_cmodrf_list, nullptr);
}

TEST(ResetForecasts, OneForecastIsEmptiedAndTheQueryFreed) {
  Deal d;
  CMO *c = d.c;
  c->cmo_max_expno = 1;
  CMO_DEAL_RESET_FCAST *f = forecast(c, 6);
  cm_free_one_cmodrf(c, f);
  EXPECT_EQ(f->cmodrf_ocmodrf.ocmodrf_v_modp, nullptr);
  EXPECT_EQ(f->cmodrf_ocmodrf.ocmodrf_n_modp, 0);
  EXPECT_EQ(f->cmodrf_v_expense, nullptr);
  EXPECT_EQ(f->cmodrf_collat_payrules, nullptr);
  orvelsys_free(f, 0, &c->cmo_orvelsys, nullptr);
  cm_free_one_cmodrf(c, nullptr);

  auto *q = mk<CMO_DRF_QUERY>(c);
  CMO_DRF_QUERY_ITEMS &tranches = q->cmodrfq_items[2];
  tranches.cmodrfq_n_item = 2;
  tranches.cmodrfq_v_item = mk<CMO_DRF_QUERY_ITEM>(c, 2);
  fill_mod(c, &tranches.cmodrfq_v_item[0].cmodrfq_item_mod, 2);
  tranches.cmodrfq_v_item[1].cmodrfq_item_errmsg = text(c, "tranche is paid down");
  q->cmodrfq_items[6].cmodrfq_n_item = 1;
  q->cmodrfq_items[6].cmodrfq_v_item = mk<CMO_DRF_QUERY_ITEM>(c, 1);
  q->cmodrfq_items[6].cmodrfq_v_item[0].cmodrfq_item_errmsg = text(c, "no formula");
  // The blank forecast lists the modifiable items.
  q->cmodrfq_cmodrf.cmodrf_ocmodrf.ocmodrf_n_modp = 1;
  q->cmodrfq_cmodrf.cmodrf_ocmodrf.ocmodrf_v_modp = mk<OCMODRF_MOD *>(c, 1);
  q->cmodrfq_cmodrf.cmodrf_ocmodrf.ocmodrf_v_modp[0] = &tranches.cmodrfq_v_item[0].cmodrfq_item_mod;
  q->cmodrfq_errmsg = text(c, "not a CDO");
  q->cmodrfq_tmp_errmsg = text(c, "refused");
  c->cmo_cmodrfqp = q;
  cm_free_cmodrfqp(c, &c->cmo_cmodrfqp);
  EXPECT_EQ(c->cmo_cmodrfqp, nullptr);
}

/* ---- amendments and related deals ---- */

OCMO_DATAVAL *dataval(CMO *c, int type, char *str, int owned) {
  auto *v = mk<OCMO_DATAVAL>(c);
  v->data_type = type;
  if (type == 2)
    v->data_val.dataval_str = str;
  else
    v->data_val.dataval_int = 7;
  v->data_val_malloced = owned;
  return v;
}

TEST(Amendments, ListsWithOwnedAndBorrowedValuesAndTheCallersCopy) {
  Deal d;
  CMO *c = d.c;
  char *borrowed = text(c, "the parser's text");
  for (int a = 0; a < 2; a++) {
    auto *am = mk<CMO_DEAL_AMEND>(c);
    am->cmoda_amend_date = 20240101 + a;
    for (int k = 0; k < 2; k++) {
      auto *act = mk<CMODA_ACTION>(c);
      auto *p1 = mk<CMODA_ACT_PARAM>(c);
      p1->cmoda_actparam_datap = dataval(c, 2, text(c, "20301231"), 1);
      p1->cmoda_actparam_prev_datap = dataval(c, 2, borrowed, 0);
      auto *p2 = mk<CMODA_ACT_PARAM>(c);
      p2->cmoda_actparam_datap = dataval(c, 3, nullptr, 0);  // no previous value
      p1->cmoda_actparam_next = p2;
      act->cmoda_action_param_list = p1;
      act->cmoda_action_next = am->cmoda_action_list;
      am->cmoda_action_list = act;
    }
    am->cmoda_next = c->cmo_cmoda_list;
    c->cmo_cmoda_list = am;
  }
  cm_free_deal_amend_list(c, &c->cmo_cmoda_list);
  EXPECT_EQ(c->cmo_cmoda_list, nullptr);
  EXPECT_STREQ(borrowed, "the parser's text");
  orvelsys_free(borrowed, 0, &c->cmo_orvelsys, nullptr);

  OCMO_DATAVAL shared{};  // the values handed out are the amendments' own
  c->cmo_cmoda_n_items = 2;
  c->cmo_cmoda_max_n_actions = 3;
  c->cmo_getda_n_items = 2;
  c->cmo_getda_v_items = mk<OCMO_DEAL_AMEND_INFO *>(c, 2);
  for (int i = 0; i < 2; i++) {
    auto *item = c->cmo_getda_v_items[i] = mk<OCMO_DEAL_AMEND_INFO>(c);
    item->ocmoda_v_actionp = mk<OCMODA_ACTION *>(c, 3);
    for (int a : {0, 2}) {  // the last possible action included
      auto *act = item->ocmoda_v_actionp[a] = mk<OCMODA_ACTION>(c);
      act->ocmoda_action_n_paramp = 1;
      act->ocmoda_action_v_paramp = mk<OCMO_DATAVAL *>(c, 1);
      act->ocmoda_action_v_paramp[0] = &shared;
      act->ocmoda_action_v_prev_paramp = mk<OCMO_DATAVAL *>(c, 1);
      act->ocmoda_action_v_param_types = mk<int>(c, 1);
    }
  }
  cmo_free_cmo_getda_v_items(c);
  EXPECT_EQ(c->cmo_getda_v_items, nullptr);
  EXPECT_EQ(c->cmo_getda_n_items, 0);
  c->cmo_getda_n_items = 4;
  cmo_free_cmo_getda_v_items(c);
  EXPECT_EQ(c->cmo_getda_n_items, 0) << "cleared even without a vector";

  c->cmo_n_related_deals = 3;
  c->cmo_v_related_deals = mk<OCMO_RELATED_DEAL_INFO *>(c, 4);
  for (int i : {0, 2}) {
    c->cmo_v_related_deals[i] = mk<OCMO_RELATED_DEAL_INFO>(c);
    c->cmo_v_related_deals[i]->ocmord_dealname = text(c, "OTHER_DEAL");
  }
  cm_free_cmo_v_related_deals(c, c->cmo_v_related_deals, c->cmo_n_related_deals);
  c->cmo_v_related_deals = nullptr;
}

TEST(DealTeardown, ResultsStatisticsForecastsAndAmendmentsGoWithTheDeal) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *c = top.cmop;
  c->cmo_max_expno = 1;
  c->cmo_cmostatsp = stats(c);
  c->cmo_stats_per_till_next_coup_cache.cmostats_cache_v_allocated = mk<double>(c, 4);
  c->cmo_retval_buffers.str = mk<char>(c, 8);
  c->cmo_cmosnap_list = mk<CMOSNAP>(c);
  c->cmo_trcfcomp_list = mk<TR_CFCOMP_INFO>(c);
  c->cmo_cmoccphbp = mk<CMO_CCP_HOLDBACK>(c);
  c->cmo_cmodrf_list = forecast(c, 2);
  c->cmo_cmodrfqp = mk<CMO_DRF_QUERY>(c);
  c->cmo_cmodrfqp->cmodrfq_errmsg = text(c, "x");
  c->cmo_cmoda_list = mk<CMO_DEAL_AMEND>(c);
  c->cmo_cmoda_list->cmoda_action_list = mk<CMODA_ACTION>(c);
  c->cmo_n_related_deals = 1;
  c->cmo_v_related_deals = mk<OCMO_RELATED_DEAL_INFO *>(c, 1);
  c->cmo_v_related_deals[0] = mk<OCMO_RELATED_DEAL_INFO>(c);
  c->cmo_wtr_action_list = mk<CMOWTR_ACTION>(c);
  c->cmo_wtr_action_list->cmowtra_from_list = mk<CMOWTR_FROM>(c);
  c->cmo_cmobp_list = mk<CMOBP>(c);
  c->cmo_payrules = anchor(c, 1);
  c->cmo_temp_section_payrules = anchor(c, 1);
  c->cmo_payrule_section_vpayrules[2] = anchor(c, 1);
  c->cmo_addlx_list = mk<CMO_ADDL_ITEM>(c);
  c->cmo_ledger_xferp = mk<CMOLXF_FCAST>(c);
  c->cmo_default_ARM_PREMOD_WAC_ratemodp = mk<CFASSUM_RATEMOD>(c);
  c->cmo_paywhat_defp_strv = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
  auto *pw = mk<PAYWHAT_DEF>(c);
  pw->pwdef_name = text(c, "FEES");
  orvelsys_strv_add(c->cmo_paywhat_defp_strv, (const char *)pw, &c->cmo_orvelsys, nullptr);
  c->cmo_prscript_defp_strv = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
  auto *prs = mk<PAYRULE_SCRIPT_DEF>(c);
  prs->prsdef_payrules = anchor(c, 1);
  orvelsys_strv_add(c->cmo_prscript_defp_strv, (const char *)prs, &c->cmo_orvelsys, nullptr);
  ClockLists l(c);
  c->cmo_last_used_main_dcip = &c->cmo_deal_clock_info;
  c->cmo_tail_main_dcip = l.m1;
  c->cmo_deal_clock_info.dci_next = l.a1;
  EXPECT_EQ(cmo_ifini(&top.cmop), 0);
}

}  // namespace
