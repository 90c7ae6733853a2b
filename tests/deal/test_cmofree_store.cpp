// Teardown of scenario result stores, shared business-day scenario records
// and the deal clock.
#include <gtest/gtest.h>

#include "deal_fixture.h"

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

}  // namespace
