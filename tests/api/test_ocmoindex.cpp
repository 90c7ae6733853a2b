// The caller's index forecasts through the public calls, and the set-up that
// asks the caller's index function for them before a run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "deal/cmoindex.h"

namespace {

constexpr int IDX = 3;  // an index of the standard list
constexpr int IDX2 = 5;

/* A loaded deal with one tranche and an index that it references, before
   any run. */
struct IndexedDeal : ApiDeal {
  IndexedDeal() {
    cmop->cmo_active_scenario = -1;
    cmop->cmo_startper = 1;
    cmop->cmo_ncoups = 12;
    cmop->cmo_ntranches = 1;
    cmop->cmo_vtranches = deal_mk<TRANCHE *>(cmop, 2);
    for (int i = 1; i >= 0; i--) {
      TRANCHE *t = deal_mk<TRANCHE>(cmop);
      t->t_trancheno = i;
      t->t_next = cmop->cmo_tranches;
      cmop->cmo_tranches = t;
      cmop->cmo_vtranches[i] = t;
    }
    cmop->cmo_first_index_forecast_date = 20240315;
    idx()->cmi_referenced = 1;
    ocmop->ocmo_index_fcastp = deal_mk<OCMO_INDEX_FCAST>(cmop);
    ocmop->ocmo_step = 1;
  }
  CMINDEX *idx(int i = IDX) { return cmop->cmo_vindex_info[i]; }
  OCMO_INDEX_FCAST *fc() { return ocmop->ocmo_index_fcastp; }
  void add_subnames(std::initializer_list<const char *> names, int i = IDX) {
    CMIFCAST **tail = &idx(i)->cmi_cmifcastp;
    for (const char *n : names) {
      CMIFCAST *f = deal_mk<CMIFCAST>(cmop);
      snprintf(f->cmif_subname, sizeof f->cmif_subname, "%s", n);
      f->cmif_is_generic_subname = strcmp(n, "NONAME") == 0;
      *tail = f;
      tail = &f->cmif_next;
    }
  }
  // The stored forecast as (date, value) pairs.
  std::vector<std::pair<long, double>> stored(const CINDEX_FCAST *f) const {
    std::vector<std::pair<long, double>> out;
    if (f && f->cinf_dates_valsp)
      for (int k = 0; k < f->cinf_dates_valsp->dv_n_vals; k++)
        out.emplace_back(f->cinf_dates_valsp->dv_v_dates[k], f->cinf_dates_valsp->dv_v_vals[k]);
    return out;
  }
  std::vector<std::pair<long, double>> stored(int i = IDX) { return stored(idx(i)->cmi_index_fcastp); }
};

using Stored = std::vector<std::pair<long, double>>;

TEST(IndexSet, MonthlyRatesFromTheFirstForecastMonth) {
  struct Case {
    const char *what;
    std::vector<double> rates;
    Stored want;
  } cases[] = {
      {"one rate falls on the first forecast month", {4.25}, {{20240301, 4.25}}},
      {"of three rates the first is not used", {9.0, 4.5, 4.75}, {{20240301, 4.5}, {20240401, 4.75}}},
  };
  for (const Case &c : cases) {
    IndexedDeal d;
    std::vector<double> rates = c.rates;
    ocmo_index_set(d.ocmop, IDX, (int)rates.size(), rates.data());
    EXPECT_EQ(d.msg(), "") << c.what;
    EXPECT_EQ(d.stored(), c.want) << c.what;
    // The record lent the caller's rates for the call only.
    EXPECT_EQ(d.fc()->inf_nindex_rates, 0) << c.what;
    EXPECT_EQ(d.fc()->inf_vindex_rates, nullptr) << c.what;
    EXPECT_EQ(d.fc()->inf_index_fcast_method, OCMOINDEX_FCAST_DEFAULT_MONTHLY) << c.what;
  }
}

TEST(IndexSet, AnchoredForecastThroughTheRecord) {
  IndexedDeal d;
  double rates[2] = {4.0, 4.1};
  long dates[2] = {0, 20240215};
  OCMO_INDEX_FCAST *fc = d.fc();
  fc->inf_index_fcast_method = OCMOINDEX_FCAST_MONTHLY_ANCHORED;
  fc->inf_vindex_rates = rates;
  fc->inf_vindex_dates = dates;
  fc->inf_nindex_rates = 2;
  ocmo_set_index_forecast(d.ocmop, IDX);
  EXPECT_EQ(d.msg(), "");
  EXPECT_EQ(d.stored(), (Stored{{20240131, 4.0}, {20240201, 4.1}}));
  // What the caller wrote stays: the library copied it.
  EXPECT_EQ(fc->inf_vindex_rates, rates);
  EXPECT_EQ(fc->inf_nindex_rates, 2);

  fc->inf_nindex_rates = 1;
  ocmo_set_index_forecast(d.ocmop, IDX);
  EXPECT_EQ(d.msg(),
            "index_fcast_methods OCMOINDEX_FCAST_EXPLICIT_DATES/OCMOINDEX_FCAST_MONTHLY_ANCHORED require "
            "ocmo_index_fcastp->inf_nindex_rates > 1");
  EXPECT_EQ(d.stored(), (Stored{{20240131, 4.0}, {20240201, 4.1}})) << "the earlier forecast stays";
}

TEST(IndexSet, ReleasingTheRecordLeavesTheCallersVectors) {
  std::vector<double> rates{4.0, 4.1};
  std::vector<long> dates{0, 20240215};
  {
    IndexedDeal d;
    OCMO_INDEX_FCAST *fc = d.fc();
    fc->inf_index_fcast_method = OCMOINDEX_FCAST_MONTHLY_ANCHORED;
    fc->inf_vindex_rates = rates.data();
    fc->inf_vindex_dates = dates.data();
    fc->inf_nindex_rates = 2;
    ocmo_set_index_forecast(d.ocmop, IDX);
    EXPECT_EQ(d.msg(), "");
  }  // ocmo_free
  rates.push_back(4.2);
  dates.push_back(20240315);
  EXPECT_EQ(rates[0] + rates[2], 8.2);
}

TEST(IndexSet, SubnameOfTheAskingGoesWithTheRates) {
  IndexedDeal d;
  d.add_subnames({"1M", "3M"});
  char one_month[] = "1M";
  d.ocmop->ocmo_index_current_subname = one_month;
  double rates[1] = {3.3};
  ocmo_index_set(d.ocmop, IDX, 1, rates);
  ASSERT_EQ(d.msg(), "");
  const CMIFCAST *m1 = d.idx()->cmi_cmifcastp, *m3 = m1->cmif_next;
  EXPECT_EQ(d.stored(m1->cmif_index_fcastp), (Stored{{20240301, 3.3}}));
  EXPECT_EQ(d.stored(m3->cmif_index_fcastp), Stored{});
}

TEST(IndexSet, Refusals) {
  struct Case {
    const char *what;
    void (*arrange)(IndexedDeal &);
    int ith, n;
    std::string message;
  } cases[] = {
      {"a rump record", [](IndexedDeal &d) { d.ocmop->ocmo_up_ocmop = d.ocmop; }, IDX, 1,
       "OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET: attempt to use \"rump\" ocmo;  may only use topmost deal ocmo."},
      {"a negative count", [](IndexedDeal &) {}, IDX, -1,
       "OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET: length of the vector of index forecast rates nindex_rates < 0 "},
      {"payment-to-payment mode before its cash flows", [](IndexedDeal &d) { d.ocmop->ocmo_pmt_to_pmt_mode = 1; }, IDX,
       1,
       "OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET:  Can't be called within Pmt_to_pmt mode;\nInstead, return the "
       "index's value from your index-setting function."},
      {"a portfolio member", [](IndexedDeal &d) { d.ocmop->ocmo_portf_ocmop = d.ocmop; }, IDX, 1,
       "not yet supported: portfolios"},
      {"an index the deal does not have", [](IndexedDeal &) {}, -4, 1, "Bad index# -4 "},
  };
  for (const Case &c : cases) {
    IndexedDeal d;
    c.arrange(d);
    double rates[1] = {4.0};
    ocmo_index_set(d.ocmop, c.ith, c.n, rates);
    EXPECT_EQ(d.msg(), c.message) << c.what;
    EXPECT_EQ(d.stored(), Stored{}) << c.what;
    // Also after a failure the record does not keep the caller's rates.
    EXPECT_EQ(d.fc()->inf_nindex_rates, 0) << c.what;
    EXPECT_EQ(d.fc()->inf_vindex_rates, nullptr) << c.what;
    d.ocmop->ocmo_up_ocmop = nullptr;
    d.ocmop->ocmo_portf_ocmop = nullptr;
  }
}

TEST(IndexSet, ModesThatAreNoForecastHere) {
  IndexedDeal d;
  d.fc()->inf_index_fcast_method = OCMOINDEX_FCAST_FOR_PORTFOLIO_DM;
  ocmo_set_index_forecast(d.ocmop, IDX);
  EXPECT_EQ(d.msg(),
            "OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET: Index forecast method OCMOINDEX_FCAST_FOR_PORTFOLIO_DM is valid "
            "only for portfolio reporting OCMO structures.");
  d.fc()->inf_index_fcast_method = OCMOINDEX_FCAST_SOFR_AVG_FORWARD;
  ocmo_set_index_forecast(d.ocmop, IDX);
  EXPECT_EQ(d.msg(), "not yet supported: SOFR averages");
  EXPECT_EQ(d.idx()->cmi_index_fcastp, nullptr);
  EXPECT_EQ(d.fc()->inf_index_fcast_method, OCMOINDEX_FCAST_SOFR_AVG_FORWARD) << "stays until the caller changes it";
}

TEST(IndexSet, PaymentToPaymentIndexSetUpAcceptsForecasts) {
  IndexedDeal d;
  d.ocmop->ocmo_pmt_to_pmt_mode = 888;
  double rates[1] = {4.0};
  ocmo_index_set(d.ocmop, IDX, 1, rates);
  EXPECT_EQ(d.msg(), "");
  EXPECT_EQ(d.stored(), (Stored{{20240301, 4.0}}));
}

struct Outsourced {
  static inline OCMO *seen_ocmop;
  static inline int seen_ith, seen_n;
  static inline double *seen_rates;
  static int index_set(OCMO *o, int ith, int n, double *v) {
    seen_ocmop = o;
    seen_ith = ith;
    seen_n = n;
    seen_rates = v;
    return 0;
  }
};

TEST(IndexSet, OutsourcedRecordsGoToTheCallersTable) {
  IndexedDeal d;
  OUTSRC_FCNS table{};
  d.ocmop->ocmo_outsrcp = &table;
  d.ocmop->ocmo_use_outsrc = 1;
  double rates[2] = {1, 2};
  ocmo_index_set(d.ocmop, IDX, 2, rates);
  EXPECT_EQ(d.msg(), "OUTSRC function is null in ocmo_index_set");

  table.outsrc_ocmo_index_set = reinterpret_cast<OUTSRC_FCN>(reinterpret_cast<void (*)()>(&Outsourced::index_set));
  ocmo_index_set(d.ocmop, IDX, 2, rates);
  EXPECT_EQ(Outsourced::seen_ocmop, d.ocmop);
  EXPECT_EQ(Outsourced::seen_ith, IDX);
  EXPECT_EQ(Outsourced::seen_n, 2);
  EXPECT_EQ(Outsourced::seen_rates, rates);
  EXPECT_EQ(d.stored(), Stored{}) << "nothing stored by the library";
  d.ocmop->ocmo_use_outsrc = 0;
  d.ocmop->ocmo_outsrcp = nullptr;
}

/* ---- set-up before a run ---- */

struct Asked {
  static inline std::vector<std::string> calls;
  static inline double rate = 4.0;
  static void supplies(OCMO *o, int ith) {
    calls.push_back(std::to_string(ith) + ":" + o->ocmo_index_current_subname);
    ocmo_index_set(o, ith, 1, &rate);
  }
  static void silent(OCMO *o, int ith) { calls.push_back(std::to_string(ith) + ":" + o->ocmo_index_current_subname); }
};

int setup(IndexedDeal &d, OCMO_INDEX_FCN fcn) {
  Asked::calls.clear();
  return api_trap(d.cmop, [&] { ocmo_setup_index_vects(d.ocmop, fcn); });
}

TEST(IndexSetup, AsksForEveryReferencedIndexOnce) {
  IndexedDeal d;
  d.idx(IDX2)->cmi_referenced = 4;
  ASSERT_EQ(setup(d, &Asked::supplies), 0) << d.msg();
  EXPECT_EQ(Asked::calls, (std::vector<std::string>{"3:MULTIPLE", "5:MULTIPLE"}));
  EXPECT_EQ(d.stored(IDX), (Stored{{20240301, 4.0}}));
  EXPECT_EQ(d.stored(IDX2), (Stored{{20240301, 4.0}}));
  EXPECT_EQ(d.idx(IDX)->cmi_tmpflag_index_fcn_called, 1);
  // An index referenced only as the source of SOFR averages is not walked.
  d.idx(IDX2)->cmi_referenced_by_flag = 256;
  ASSERT_EQ(setup(d, &Asked::supplies), 0) << d.msg();
  EXPECT_EQ(Asked::calls, (std::vector<std::string>{"3:MULTIPLE"}));
}

TEST(IndexSetup, OncePerSubnameRecord) {
  IndexedDeal d;
  d.add_subnames({"1M", "NONAME", "3M"});
  ASSERT_EQ(setup(d, &Asked::supplies), 0) << d.msg();
  EXPECT_EQ(Asked::calls, (std::vector<std::string>{"3:1M", "3:MULTIPLE", "3:3M"}));
  const CMIFCAST *f = d.idx()->cmi_cmifcastp;
  EXPECT_EQ(d.stored(f->cmif_index_fcastp), (Stored{{20240301, 4.0}}));
  EXPECT_EQ(d.stored(f->cmif_next->cmif_next->cmif_index_fcastp), (Stored{{20240301, 4.0}}));
}

TEST(IndexSetup, AFunctionThatSuppliesNothing) {
  IndexedDeal d;
  EXPECT_NE(setup(d, &Asked::silent), 0);
  const std::string name = d.cmop->cmo_cmoenvp->cmoenv_vindex_names[IDX];
  EXPECT_EQ(d.msg(), "OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET for index " + name +
                         " should be called from your index-setting "
                         "function.");
  EXPECT_EQ(Asked::calls, (std::vector<std::string>{"3:MULTIPLE"}));

  // An index that only paid-down parts reference is asked but needs nothing.
  IndexedDeal paid;
  paid.idx()->cmi_referenced = 3;
  EXPECT_EQ(setup(paid, &Asked::silent), 0) << paid.msg();
  EXPECT_EQ(Asked::calls, (std::vector<std::string>{"3:MULTIPLE"}));
}

TEST(IndexSetup, WithoutAFunctionTheLatestValue) {
  struct Case {
    const char *what;
    double curval;
    double want;
  } cases[] = {
      {"the index's current value", 3.75, 3.75},
      {"an unset value gives the default", 0, -1},
      {"a value below -1000 gives the default", -5000, -1},
  };
  for (const Case &c : cases) {
    IndexedDeal d;
    d.idx()->cmi_curval = c.curval;
    d.idx()->cmi_subinfop = nullptr;
    const double want = c.want >= 0 ? c.want : cm_get_default_index_val(d.cmop, d.idx(), IDX, nullptr);
    ASSERT_EQ(setup(d, nullptr), 0) << c.what << ": " << d.msg();
    EXPECT_EQ(d.stored(), (Stored{{20240301, want}})) << c.what;
    EXPECT_EQ(d.idx()->cmi_index_fcastp->cinf_use_proxy, 1) << c.what;
  }
}

TEST(IndexSetup, DerivedIndicesStartEmptyAndAreAskedOnlyOnRequest) {
  for (bool call_derived : {false, true}) {
    IndexedDeal d;
    d.idx()->cmi_derivedp = deal_mk<CINDEX_DERIVED>(d.cmop);
    d.cmop->cmo_index_forecast_resolution = call_derived ? 64 : 0;
    ASSERT_EQ(setup(d, &Asked::supplies), 0) << d.msg();
    const CINDEX_FCAST *f = d.idx()->cmi_index_fcastp;
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->cinf_cache_derived_vindex_rates, nullptr);
    if (call_derived) {
      EXPECT_EQ(Asked::calls, (std::vector<std::string>{"3:MULTIPLE"}));
    } else {
      EXPECT_EQ(Asked::calls, std::vector<std::string>{});
      EXPECT_EQ(std::string(d.ocmop->ocmo_index_current_subname), "NONAME");
      // A second run empties the slot again.
      f->cinf_cache_derived_vindex_rates[7] = 1.5;
      d.idx()->cmi_index_fcastp->cinf_derived_index_forecast_directly = 1;
      ASSERT_EQ(setup(d, &Asked::supplies), 0) << d.msg();
      EXPECT_EQ(f->cinf_cache_derived_vindex_rates[7], 0);
      EXPECT_EQ(f->cinf_derived_index_forecast_directly, 0);
    }
  }
}

TEST(IndexSetup, SofrAveragesAreNotAsked) {
  IndexedDeal d;
  d.idx()->cmi_sofr_avg_flag = 1;
  EXPECT_NE(setup(d, &Asked::supplies), 0);
  EXPECT_EQ(d.msg(), "not yet supported: SOFR averages");
  EXPECT_EQ(Asked::calls, std::vector<std::string>{});
}

/* ---- indices added after loading ---- */

TEST(IndexRefresh, TheTopDealLearnsOfItsChildsIndices) {
  IndexedDeal top, kid;
  const int max = kid.cmop->cmo_max_n_index_info;
  // The top deal itself: its interface sees its references.
  cm_refresh_matriarch_new_ocmo_vindex_info(top.cmop, max, nullptr, 0);
  EXPECT_EQ(top.ocmop->ocmo_nindexes_referenced, 1);

  kid.cmop->cmo_where_is_mommy = top.cmop;
  kid.cmop->cmo_where_is_matriarch = top.cmop;
  kid.idx(IDX2)->cmi_referenced = 1;
  kid.cmop->cmo_idx_max_hist_dates_vals_date = 20240601;
  top.idx()->cmi_referenced = 4;
  int deps[1] = {IDX2};
  struct Case {
    const char *what;
    long paid_down;
    int n_deps;
    std::string message;
    long top_date;
  } cases[] = {
      {"an index the text made the top deal depend on", 0, 1,
       "not yet supported: indices a child deal adds to its top deal", 0},
      {"a paid-down child stops before", 2403, 1, "", 0},
      {"no new dependency: the top deal's view and history date", 0, 0, "", 20240601},
  };
  for (const Case &c : cases) {
    kid.cmop->cmo_deal_paid_down_cdu_date = c.paid_down;
    kid.cmop->cmo_latest_cdu_date = 2404;
    kid.cmop->cmo_cmoerrp->cmoerr_errbuff[0] = 0;
    top.ocmop->ocmo_nindexes_referenced = 0;
    top.cmop->cmo_idx_max_hist_dates_vals_date = 0;
    const int code =
        api_trap(kid.cmop, [&] { cm_refresh_matriarch_new_ocmo_vindex_info(kid.cmop, max, deps, c.n_deps); });
    EXPECT_EQ(code != 0, !c.message.empty()) << c.what;
    EXPECT_EQ(kid.msg(), c.message) << c.what;
    EXPECT_EQ(top.cmop->cmo_idx_max_hist_dates_vals_date, c.top_date) << c.what;
    EXPECT_EQ(top.ocmop->ocmo_nindexes_referenced, c.top_date ? 1 : 0) << c.what;
  }
  kid.cmop->cmo_where_is_mommy = nullptr;
  kid.cmop->cmo_where_is_matriarch = kid.cmop;
}

}  // namespace
