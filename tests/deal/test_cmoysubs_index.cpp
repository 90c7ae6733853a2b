// Index information published to the interface record, and the caller's
// index forecasts stored per scenario.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "deal_fixture.h"

namespace {

using dealtest::mk;
using dealtest::text;

constexpr int IDX = 3;  // an index of the standard list

// A loaded deal with two tranches that has not run yet.
struct IndexDeal {
  TopDeal top;
  CMO *c = nullptr;
  IndexDeal() {
    EXPECT_EQ(top.setup(), 0);
    c = top.cmop;
    c->cmo_active_scenario = -1;
    c->cmo_startper = 1;
    c->cmo_ncoups = 12;
    c->cmo_ntranches = 1;
    c->cmo_vtranches = mk<TRANCHE *>(c, 2);
    for (int i = 1; i >= 0; i--) {
      TRANCHE *t = mk<TRANCHE>(c);
      t->t_trancheno = i;
      t->t_next = c->cmo_tranches;
      c->cmo_tranches = t;
      c->cmo_vtranches[i] = t;
    }
    c->cmo_first_index_forecast_date = 20240315;
  }
  ~IndexDeal() { cmo_free_ocmo_vindex_info(&top.ocmo); }
  CMINDEX *idx(int i = IDX) { return c->cmo_vindex_info[i]; }
  std::string msg() const { return top.msg(); }
  int set(OCMO_INDEX_FCAST *fc, const char *sub = nullptr, int i = IDX) {
    return deal_trap(c, [&] { cmo_iset_index_forecast(c, i, sub, fc); });
  }
  void add_subnames(std::initializer_list<const char *> names) {
    CMIFCAST **tail = &idx()->cmi_cmifcastp;
    for (const char *n : names) {
      CMIFCAST *f = mk<CMIFCAST>(c);
      snprintf(f->cmif_subname, sizeof f->cmif_subname, "%s", n);
      f->cmif_last_filled_vindexfcast_cell = 7;
      *tail = f;
      tail = &f->cmif_next;
    }
  }
};

struct Fcast {
  std::vector<double> rates;
  std::vector<long> dates;
  OCMO_INDEX_FCAST fc{};
  Fcast(int method, std::vector<double> r, std::vector<long> d = {}) : rates(std::move(r)), dates(std::move(d)) {
    fc.inf_index_fcast_method = method;
    fc.inf_vindex_rates = rates.empty() ? nullptr : rates.data();
    fc.inf_vindex_dates = dates.empty() ? nullptr : dates.data();
    fc.inf_nindex_rates = (int)rates.size();
    fc.inf_index_determ_date_method = 0;
  }
};

std::vector<long> dates_of(const CINDEX_FCAST *f) {
  const DATES_VALS *dv = f->cinf_dates_valsp;
  return dv ? std::vector<long>(dv->dv_v_dates, dv->dv_v_dates + dv->dv_n_vals) : std::vector<long>{};
}

std::vector<double> vals_of(const CINDEX_FCAST *f) {
  const DATES_VALS *dv = f->cinf_dates_valsp;
  return dv ? std::vector<double>(dv->dv_v_vals, dv->dv_v_vals + dv->dv_n_vals) : std::vector<double>{};
}

/* ---- index information for the interface ---- */

TEST(IndexInfo, InterfaceSeesTheDealsOwnRecords) {
  IndexDeal d;
  CMINDEX *a = d.idx(0);
  CMINDEX *b = d.idx(IDX);
  a->cmi_referenced = 1;
  a->cmi_curval = 5.25;
  a->cmi_taxval = 5.0;
  b->cmi_referenced = 4;
  b->cmi_curval = 3.5;
  b->cmi_warn_cmihist = text(d.c, "history short");
  CMIHIST *h1 = mk<CMIHIST>(d.c);
  CMIHIST *h2 = mk<CMIHIST>(d.c);
  snprintf(h1->cmih_subname, sizeof h1->cmih_subname, "%s", "1M");
  snprintf(h2->cmih_subname, sizeof h2->cmih_subname, "%s", "LOOKBK45_29CHARS_SUBNAME_XXXX");
  h2->cmih_latestval = 4.75;
  h1->cmih_next = h2;
  b->cmi_cmihistp = h1;
  d.top.ocmo.ocmo_1st_index_forecast = 20240301;

  cmo_fill_ocmo_vindex_info(&d.top.ocmo);
  const OCMO &o = d.top.ocmo;
  const int m = d.c->cmo_max_n_index_info;
  EXPECT_EQ(o.ocmo_max_n_index_info, m);
  EXPECT_EQ(o.ocmo_nindexes_referenced, 2);
  EXPECT_EQ(o.ocmo_deal_has_mult_index_subinfos, 1);
  for (int i = 0; i <= m; i++)
    EXPECT_EQ((void *)o.ocmo_vindex_info[i], (void *)d.idx(i)) << i;
  EXPECT_EQ(o.ocmo_index_referenced[0], 1);
  EXPECT_EQ(o.ocmo_index_curval[0], 5.25);
  EXPECT_EQ(o.ocmo_index_taxval[0], 5.0);
  EXPECT_EQ(o.ocmo_index_n_subinfos[0], 0);
  EXPECT_EQ(o.ocmo_index_date1[0], 20240301);
  EXPECT_EQ(o.ocmo_index_referenced[IDX], 4);
  EXPECT_EQ(o.ocmo_index_n_subinfos[IDX], 2);
  EXPECT_STREQ(o.ocmo_index_warn_msg[IDX], "history short");
  EXPECT_EQ((void *)o.ocmo_index_subinfop[IDX], (void *)h1);
  // The public view reads the same records.
  const OCMO_INDEX *pub = o.ocmo_vindex_info[IDX];
  EXPECT_EQ(pub->index_referenced, 4);
  EXPECT_STREQ(pub->index_name, b->cmi_name);
  EXPECT_EQ(pub->index_curval, 3.5);
  EXPECT_STREQ(pub->index_subinfop->index_subinfo_next->index_subinfo_subname, "LOOKBK45_29CHARS_SUBNAME_XXXX");
  EXPECT_EQ(pub->index_subinfop->index_subinfo_next->index_subinfo_latestval, 4.75);
  // Unreferenced indices keep zeros.
  EXPECT_EQ(o.ocmo_index_referenced[1], 0);
  EXPECT_EQ(o.ocmo_index_date1[1], 0);
  for (int i = 0; i <= m; i++)
    EXPECT_EQ(o.ocmo_vindexs[i], nullptr);

  // Filled again after a reference is dropped: counts follow, the multiple-sub-name mark stays.
  b->cmi_referenced = 0;
  cmo_fill_ocmo_vindex_info(&d.top.ocmo);
  EXPECT_EQ(o.ocmo_nindexes_referenced, 1);
  EXPECT_EQ(o.ocmo_index_n_subinfos[IDX], 0);
  EXPECT_EQ(o.ocmo_deal_has_mult_index_subinfos, 1);
}

TEST(IndexInfo, RefreshGoesThroughTheDealsInterfaceRecord) {
  IndexDeal d;
  d.idx()->cmi_referenced = 1;
  d.idx()->cmi_tax_index = 2.5;
  cm_refresh_ocmo_vindex_info(d.c);
  EXPECT_EQ(d.top.ocmo.ocmo_nindexes_referenced, 1);
  EXPECT_EQ(d.top.ocmo.ocmo_index_taxval[IDX], 2.5);
  EXPECT_EQ(cmoy_tax_index_val(d.c, IDX), 2.5);
  EXPECT_EQ(cmoy_tax_index_val(d.c, 99999), 0.0) << "no record, no value";
  EXPECT_EQ(cmoy_tax_index_val(d.c, -1), 0.0);
}

/* ---- forecast dates ---- */

struct DatesCase {
  const char *what;
  int method;
  std::vector<double> rates;
  std::vector<long> given;
  char use_vindex0;
  char source_derived;
  int idx_offset;
  std::vector<long> dates;
  std::vector<double> vals;
};

TEST(IndexForecast, DatesOfEachMethod) {
  const DatesCase cases[] = {
      {"monthly drops the first rate", 0, {5.0, 5.1, 5.2}, {}, 0, 0, 0, {20240301, 20240401}, {5.1, 5.2}},
      {"monthly with vindex0", 0, {5.0, 5.1, 5.2}, {}, 1, 0, 0, {20240229, 20240301, 20240401}, {5.0, 5.1, 5.2}},
      {"monthly after the index offset", 0, {1, 2, 3}, {}, 0, 0, 2, {20240101, 20240201}, {2, 3}},
      {"anchored to the first of the month",
       1,
       {1, 2, 3},
       {0, 20240131, 0},
       0,
       0,
       0,
       {20231231, 20240101, 20240201},
       {1, 2, 3}},
      {"anchored day beyond the month",
       1,
       {1, 2, 3},
       {0, 20240431, 0},
       0,
       1,
       0,
       {20240430, 20240431, 20240531},
       {1, 2, 3}},
      {"explicit dates", 2, {4, 5}, {20240105, 20240210}, 0, 0, 0, {20240105, 20240210}, {4, 5}},
  };
  for (const DatesCase &k : cases) {
    IndexDeal d;
    d.c->cmo_use_vindex0 = k.use_vindex0;
    d.idx()->cmi_source_derived_from = k.source_derived;
    d.c->cmo_deal_clock_info.dci_idx_deal_offset = k.idx_offset;
    Fcast f(k.method, k.rates, k.given);
    f.fc.inf_index_determ_date_method = 3;
    ASSERT_EQ(d.set(&f.fc), 0) << k.what << ": " << d.msg();
    const CINDEX_FCAST *fc = d.idx()->cmi_index_fcastp;
    ASSERT_NE(fc, nullptr) << k.what;
    EXPECT_EQ(dates_of(fc), k.dates) << k.what;
    EXPECT_EQ(vals_of(fc), k.vals) << k.what;
    EXPECT_EQ(fc->cinf_index_fcast_method, 2) << k.what;
    EXPECT_EQ(fc->cinf_index_determ_date_method, k.method == 2 ? 3 : 1) << k.what;
    EXPECT_EQ(fc->cinf_converted_vindex_dates != nullptr, k.method != 2) << k.what;
    EXPECT_EQ(d.c->cmo_use_index_fcast_explicit_dates, 1) << k.what;
    EXPECT_EQ(d.idx()->cmi_index_dfcast.dcinf_cur_dv_fcast_flag, 1) << k.what;
    // The forecast belongs to the current scenario's store.
    SCEN_DSKIO *s = d.c->cmo_v_scen_dskiop[0];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->scen_v_cindex_fcastp[IDX]->scenci_cmi_index_fcastp, fc) << k.what;
  }
}

TEST(IndexForecast, EveryRefusal) {
  struct Case {
    const char *what;
    int method;
    std::vector<double> rates;
    std::vector<long> dates;
    int index;
    const char *message;
  };
  const Case cases[] = {
      {"dates not increasing",
       2,
       {1, 2},
       {20240101, 20240101},
       IDX,
       "Index forecast dates should increase:  ocmo_index_fcastp->inf_vindex_dates[0]=20240101  "
       "ocmo_index_fcastp->inf_vindex_dates[1]=20240101"},
      {"bad explicit date",
       2,
       {1, 2},
       {20240101, 20241301},
       IDX,
       "Index forecast: incorrect date ocmo_index_fcastp->inf_vindex_dates[1]=20241301 "},
      {"year before 1970",
       2,
       {1, 2},
       {19691231, 20240101},
       IDX,
       "Index forecast: incorrect date ocmo_index_fcastp->inf_vindex_dates[0]=19691231 "},
      {"bad anchor",
       1,
       {1, 2},
       {0, 22000101},
       IDX,
       "Index forecast: incorrect date ocmo_index_fcastp->inf_vindex_dates[1]=22000101 "},
      {"no dates",
       1,
       {1, 2},
       {},
       IDX,
       "index_fcast_methods OCMOINDEX_FCAST_EXPLICIT_DATES/OCMOINDEX_FCAST_MONTHLY_ANCHORED require both "
       "ocmo_index_fcastp->inf_vindex_rates and ocmo_index_fcastp->inf_vindex_dates "},
      {"no rates",
       2,
       {},
       {20240101},
       IDX,
       "index_fcast_methods OCMOINDEX_FCAST_EXPLICIT_DATES/OCMOINDEX_FCAST_MONTHLY_ANCHORED require both "},
      {"one rate",
       2,
       {1},
       {20240101},
       IDX,
       "index_fcast_methods OCMOINDEX_FCAST_EXPLICIT_DATES/OCMOINDEX_FCAST_MONTHLY_ANCHORED require "
       "ocmo_index_fcastp->inf_nindex_rates > 1"},
      {"unknown method", 5, {1, 2}, {20240101, 20240201}, IDX, "bad index_fcastp->inf_index_forecast_method"},
      {"unknown index", 0, {1, 2}, {}, 99999, "Bad index# 99999 "},
  };
  for (const Case &k : cases) {
    IndexDeal d;
    Fcast f(k.method, k.rates, k.dates);
    if (k.what == std::string("no rates"))
      f.fc.inf_nindex_rates = 1;
    EXPECT_NE(d.set(&f.fc, nullptr, k.index), 0) << k.what;
    EXPECT_NE(d.msg().find(k.message), std::string::npos) << k.what << ": " << d.msg();
  }
}

TEST(IndexForecast, StoreWithoutForecastVectorIsAnInternalError) {
  IndexDeal d;
  Fcast ok(0, {1, 2});
  ASSERT_EQ(d.set(&ok.fc), 0) << d.msg();
  SCEN_DSKIO *s = d.c->cmo_v_scen_dskiop[0];
  // As a child's store would be: no forecasts of its own.
  SCEN_CINDEX_FCAST **kept = s->scen_v_cindex_fcastp;
  const int kept_n = s->scen_n_cindex_fcastp;
  s->scen_v_cindex_fcastp = nullptr;
  s->scen_n_cindex_fcastp = 0;
  EXPECT_NE(d.set(&ok.fc), 0);
  EXPECT_NE(d.msg().find("OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET: internal error - for deal DEAL1 scenario 0 index "
                         "forecast is not set"),
            std::string::npos)
      << d.msg();
  s->scen_v_cindex_fcastp = kept;
  s->scen_n_cindex_fcastp = kept_n;
}

TEST(IndexForecast, NoRatesWithAProxyUsesTheProxy) {
  IndexDeal d;
  d.idx()->cmi_has_proxy = 1;
  // Both vectors are given, with no rates in them.
  Fcast f(1, {9.9}, {20240101, 20240201});
  f.fc.inf_nindex_rates = 0;
  f.fc.inf_use_proxy = 0;
  ASSERT_EQ(d.set(&f.fc), 0) << d.msg();
  const CINDEX_FCAST *fc = d.idx()->cmi_index_fcastp;
  EXPECT_EQ(fc->cinf_use_proxy, 1);
  EXPECT_EQ(fc->cinf_dates_valsp, nullptr) << "no dated values";
  // The same without a proxy is refused.
  IndexDeal e;
  Fcast g(1, {9.9}, {20240101, 20240201});
  g.fc.inf_nindex_rates = 0;
  EXPECT_NE(e.set(&g.fc), 0);
  EXPECT_NE(e.msg().find("inf_nindex_rates > 1"), std::string::npos) << e.msg();
}

TEST(IndexForecast, ASubNameReplacesTheMainForecastAndItsOwnOnly) {
  IndexDeal d;
  d.add_subnames({"1M", "3M"});
  Fcast first(2, {1, 2}, {20240101, 20240201});
  ASSERT_EQ(d.set(&first.fc, "3M"), 0) << d.msg();
  CMIFCAST *one = d.idx()->cmi_cmifcastp, *three = one->cmif_next;
  EXPECT_EQ(one->cmif_index_fcastp, nullptr);
  ASSERT_NE(three->cmif_index_fcastp, nullptr);
  EXPECT_EQ(vals_of(three->cmif_index_fcastp), (std::vector<double>{1, 2}));
  EXPECT_EQ(vals_of(d.idx()->cmi_index_fcastp), (std::vector<double>{1, 2}));
  EXPECT_EQ(one->cmif_last_filled_vindexfcast_cell, 0) << "every sub-name refills";
  EXPECT_EQ(three->cmif_last_filled_vindexfcast_cell, 0);

  Fcast second(2, {7, 8}, {20240101, 20240201});
  ASSERT_EQ(d.set(&second.fc, "1M"), 0) << d.msg();
  EXPECT_EQ(vals_of(one->cmif_index_fcastp), (std::vector<double>{7, 8}));
  EXPECT_EQ(vals_of(three->cmif_index_fcastp), (std::vector<double>{1, 2})) << "3M stays";
  EXPECT_EQ(vals_of(d.idx()->cmi_index_fcastp), (std::vector<double>{7, 8}));

  Fcast all(2, {9, 10}, {20240101, 20240201});
  ASSERT_EQ(d.set(&all.fc), 0) << d.msg();
  EXPECT_EQ(vals_of(one->cmif_index_fcastp), (std::vector<double>{9, 10}));
  EXPECT_EQ(vals_of(three->cmif_index_fcastp), (std::vector<double>{9, 10}));
  SCEN_CINDEX_FCAST *e = d.c->cmo_v_scen_dskiop[0]->scen_v_cindex_fcastp[IDX];
  EXPECT_EQ(e->scenci_n_cmif_index_fcastp, 2);
  EXPECT_EQ(e->scenci_v_cmif_index_fcastp[0], one->cmif_index_fcastp);
  EXPECT_EQ(e->scenci_v_cmif_index_fcastp[1], three->cmif_index_fcastp);
}

TEST(IndexForecast, FloorOfTheIndexList) {
  for (int ignore : {0, 1}) {
    IndexDeal d;
    INDEXIDL *idl = d.c->cmo_cmoenvp->cmoenv_vindex_datas[IDX];
    ASSERT_NE(idl, nullptr);
    idl->indexidl_floor = 2.0;
    d.c->cmo_ignore_index_capflrs = ignore;
    Fcast f(2, {1.0, 2.5, -3.0}, {20240101, 20240201, 20240301});
    ASSERT_EQ(d.set(&f.fc), 0) << d.msg();
    EXPECT_EQ(vals_of(d.idx()->cmi_index_fcastp),
              ignore ? (std::vector<double>{1.0, 2.5, -3.0}) : (std::vector<double>{2.0, 2.5, 2.0}));
    idl->indexidl_floor = 0;
  }
}

TEST(IndexForecast, LastFilledCellIsResetUnlessARefillIsForced) {
  for (int before : {-1, 5}) {
    IndexDeal d;
    d.idx()->cmi_last_filled_vindex_cell = before;
    Fcast f(0, {1, 2});
    ASSERT_EQ(d.set(&f.fc), 0) << d.msg();
    EXPECT_EQ(d.idx()->cmi_last_filled_vindex_cell, before == -1 ? -1 : 0);
  }
}

TEST(IndexForecast, ChildDealWithoutStoreKeepsNothing) {
  IndexDeal d;
  CMO *kid = make_child(d.c, "KID");
  kid->cmo_ntranches = 1;
  Fcast f(0, {1, 2});
  ASSERT_EQ(deal_trap(kid, [&] { cmo_iset_index_forecast(kid, IDX, nullptr, &f.fc); }), 0);
  EXPECT_EQ(kid->cmo_v_scen_dskiop, nullptr);
  EXPECT_EQ(kid->cmo_vindex_info[IDX]->cmi_index_fcastp, nullptr);
}

TEST(IndexForecast, ScenarioSwitchSwitchesForecasts) {
  IndexDeal d;
  d.c->cmo_allow_scen_cf_access = 1;
  d.idx()->cmi_referenced = 1;
  d.add_subnames({"1M", "3M"});
  OCMO *o = &d.top.ocmo;
  ASSERT_EQ(deal_trap(d.c, [&] { cm_ocmoio_set(o, OCMOCFS_MEMSTORE); }), 0) << d.msg();
  ASSERT_EQ(deal_trap(d.c, [&] { cm_init_cmoio(d.c, 0, nullptr); }), 0) << d.msg();
  Fcast s0(2, {1, 2}, {20240101, 20240201});
  ASSERT_EQ(d.set(&s0.fc), 0) << d.msg();

  o->ocmo_ith_scenario = 1;
  o->ocmo_retain_scenarios = 1;
  ASSERT_EQ(deal_trap(d.c, [&] { cm_ocmoio_set(o, OCMOCFS_MEMSTORE); }), 0) << d.msg();
  EXPECT_EQ(d.idx()->cmi_index_fcastp, nullptr) << "scenario 1 has no store, so no forecasts";
  EXPECT_EQ(d.idx()->cmi_cmifcastp->cmif_index_fcastp, nullptr);
  ASSERT_EQ(deal_trap(d.c, [&] { cm_init_cmoio(d.c, 0, nullptr); }), 0) << d.msg();
  Fcast s1(2, {5, 6}, {20240101, 20240201});
  ASSERT_EQ(d.set(&s1.fc, "3M"), 0) << d.msg();
  EXPECT_EQ(vals_of(d.idx()->cmi_index_fcastp), (std::vector<double>{5, 6}));

  ASSERT_EQ(deal_trap(d.c, [&] { cmoy_ith_scenario(d.c, 0, nullptr); }), 0) << d.msg();
  EXPECT_EQ(vals_of(d.idx()->cmi_index_fcastp), (std::vector<double>{1, 2}));
  EXPECT_EQ(vals_of(d.idx()->cmi_cmifcastp->cmif_next->cmif_index_fcastp), (std::vector<double>{1, 2}));
  EXPECT_EQ(d.idx()->cmi_index_dfcast.dcinf_cur_dv_fcast_flag, 0) << "the cursor starts over";

  ASSERT_EQ(deal_trap(d.c, [&] { cmoy_ith_scenario(d.c, 1, nullptr); }), 0) << d.msg();
  EXPECT_EQ(vals_of(d.idx()->cmi_index_fcastp), (std::vector<double>{5, 6}));
  EXPECT_EQ(d.idx()->cmi_cmifcastp->cmif_index_fcastp, nullptr) << "1M was not forecast in scenario 1";
  EXPECT_EQ(vals_of(d.idx()->cmi_cmifcastp->cmif_next->cmif_index_fcastp), (std::vector<double>{5, 6}));
}

int caller_period_fcn(OCMO *, int, void *) {
  return 0;
}

TEST(IndexForecast, CallerDrivenPaymentToPaymentMode) {
  IndexDeal d;
  d.c->cmo_coll_1calcflow_fcn = caller_period_fcn;
  Fcast f(0, {1, 2, 3});
  ASSERT_EQ(d.set(&f.fc), 0) << d.msg();
  const CINDEX_FCAST *fc = d.idx()->cmi_index_fcastp;
  EXPECT_EQ(dates_of(fc), (std::vector<long>{20240301, 20240401, 20240501})) << "no rate is dropped";
  EXPECT_EQ(vals_of(fc), (std::vector<double>{0, 0, 0})) << "the period callbacks fill the values";

  // With error checking on, rates handed in this mode are an internal error of level 1.
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = 1;
  EXPECT_NE(d.set(&f.fc), 0);
  EXPECT_NE(d.msg().find("CMO_ICOPY_INDEX_FCAST: internal error in pmt-to-pmt mode "), std::string::npos) << d.msg();
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = 0;
}

TEST(IndexForecast, DerivedIndexForecastDirectly) {
  struct Case {
    bool p2p;
    int resolution;
    char parsing;
    char expect;
  };
  const Case cases[] = {{false, 0, 0, 1}, {true, 0, 0, 0}, {true, 0x40, 0, 1}, {true, 0x40, 1, 0}};
  for (const Case &k : cases) {
    IndexDeal d;
    CINDEX_DERIVED derived{};
    d.idx()->cmi_derivedp = &derived;
    d.c->cmo_coll_1calcflow_fcn = k.p2p ? caller_period_fcn : nullptr;
    d.c->cmo_index_forecast_resolution = k.resolution;
    d.c->cmo_running_cfs_when_parsing = k.parsing;
    Fcast f(2, {1, 2}, {20240101, 20240201});
    ASSERT_EQ(d.set(&f.fc), 0) << d.msg();
    EXPECT_EQ(d.idx()->cmi_index_fcastp->cinf_derived_index_forecast_directly, k.expect)
        << k.p2p << " " << k.resolution << " " << (int)k.parsing;
    d.idx()->cmi_derivedp = nullptr;
  }
}

TEST(IndexForecast, ForecastVectorFollowsAGrownIndexList) {
  IndexDeal d;
  Fcast f(0, {1, 2});
  ASSERT_EQ(d.set(&f.fc, nullptr, 0), 0) << d.msg();
  SCEN_DSKIO *s = d.c->cmo_v_scen_dskiop[0];
  // As a store made before the deal took more indices: it counts only two.
  s->scen_n_cindex_fcastp = 2;
  ASSERT_EQ(d.set(&f.fc, nullptr, IDX), 0) << d.msg();
  EXPECT_EQ(s->scen_n_cindex_fcastp, d.c->cmo_max_n_index_info + 1);
  ASSERT_NE(s->scen_v_cindex_fcastp[IDX], nullptr);
  EXPECT_EQ(s->scen_v_cindex_fcastp[IDX]->scenci_cmi_index_fcastp, d.idx()->cmi_index_fcastp);
  EXPECT_NE(s->scen_v_cindex_fcastp[0], nullptr) << "earlier forecasts stay";
}

}  // namespace
