// Index subname records, the marking of indices as used, and index values
// from proxies and the dated history and forecast schedules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deal/cmoindex.h"
#include "deal_fixture.h"

namespace {

using dealtest::mk;

constexpr int LIBOR_1MO = 0;

struct IndexDeal : ::testing::Test {
  TopDeal top;
  CMO *c = nullptr;
  void SetUp() override {
    ASSERT_EQ(top.setup(), 0) << top.msg();
    c = top.cmop;
    ASSERT_GE(c->cmo_max_n_index_info, 25);
  }
  CMINDEX *idx(int i = LIBOR_1MO) { return c->cmo_vindex_info[i]; }
  std::string msg() const {
    const std::string m = top.msg();
    return m.substr(0, m.find(", (at time"));
  }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, body);
  }
  CMIHIST *use(const char *sub, int bits = 2, int i = LIBOR_1MO) {
    CMIHIST *h = nullptr;
    EXPECT_EQ(trap([&] { cm_set_index_used2(c, i, sub, nullptr, bits, nullptr, &h); }), 0) << msg();
    return h;
  }
  std::vector<std::string> names(int i = LIBOR_1MO) {
    std::vector<std::string> v;
    for (CMIHIST *h = idx(i)->cmi_cmihistp; h; h = h->cmih_next)
      v.push_back(std::string(h->cmih_subname) + "#" + std::to_string(h->cmih_subname_no));
    return v;
  }
};

TEST_F(IndexDeal, PlainReferenceThenSubnameSharesOneRecord) {
  c->cmo_index_forecast_resolution = 1;  // a forecast slot per subname
  use(nullptr);
  ASSERT_NE(idx()->cmi_cmifcastp, nullptr);
  EXPECT_STREQ(idx()->cmi_cmifcastp->cmif_subname, "NONAME");
  CMIHIST *a = use("A");
  EXPECT_EQ(names(), std::vector<std::string>{"A#1"});
  EXPECT_STREQ(idx()->cmi_cmifcastp->cmif_subname, "A");
  EXPECT_EQ(idx()->cmi_cmifcastp->cmif_next, nullptr);
  EXPECT_EQ(idx()->cmi_referenced, 1);
  // A plain reference now takes the first record and adds no bits to it.
  const int bits = a->cmih_referenced_by_flag;
  EXPECT_EQ(use(nullptr, 4), a);
  EXPECT_EQ(a->cmih_referenced_by_flag, bits);
}

TEST_F(IndexDeal, InheritedReferencesKeepTheNonameRecord) {
  use(nullptr, 8);
  use("A", 8);
  EXPECT_EQ(names(), (std::vector<std::string>{"A#2", "NONAME#1"}));
}

TEST_F(IndexDeal, SubnamesAreSortedAndNumberedInOrderOfCreation) {
  for (const char *s : {"B", "A", "Z"})
    use(s);
  EXPECT_EQ(names(), (std::vector<std::string>{"A#2", "B#1", "Z#3"}));
  int no = -1;
  ASSERT_EQ(trap([&] { no = cmo_index_subname_to_no(c, 3, "B"); }), 0) << msg();
  EXPECT_EQ(no, 1);
  ASSERT_EQ(trap([&] { no = cmo_index_subname_to_no(c, 3, "B"); }), 0);
  EXPECT_EQ(no, 1);
  EXPECT_EQ(idx(3)->cmi_referenced, 0);  // bit 0 marks nothing
  EXPECT_STREQ(cmo_index_no_to_subname(c, LIBOR_1MO, 3), "Z");
  EXPECT_EQ(cmo_index_no_to_subname(c, LIBOR_1MO, 0), nullptr);
  EXPECT_EQ(cmo_index_has_subname(c, LIBOR_1MO, "B"), 1);
  EXPECT_EQ(cmo_index_has_subname(c, LIBOR_1MO, "Q"), 0);
}

TEST_F(IndexDeal, SubnameLengthsAndBadNumbersAreCheckedFirst) {
  const std::string thirty(30, 'S');
  EXPECT_NE(trap([&] { cm_set_index_used2(c, LIBOR_1MO, thirty.c_str(), nullptr, 2, nullptr, nullptr); }), 0);
  EXPECT_EQ(msg(), "subname " + thirty +
                       " has 30 characters and exceeds memory allocated for it (OCMO_MAX_INDEXSUBNAME_CHARS = 29) "
                       "bytes.  You may need to shorten a deal or bond name.");
  EXPECT_EQ(idx()->cmi_cmihistp, nullptr);
  use(std::string(29, 'S').c_str());  // 29 fit
  // A tranche slot name is measured before it is made.
  c->cmo_index_forecast_resolution = 2;
  const std::string tr(40, 'T');
  EXPECT_NE(trap([&] { cm_set_index_used2(c, LIBOR_1MO, "A", tr.c_str(), 2, nullptr, nullptr); }), 0);
  EXPECT_NE(msg().find("has 46 characters"), std::string::npos) << msg();
  for (int bad : {-1, 4000}) {
    EXPECT_NE(trap([&] { cmo_index_has_subname(c, bad, nullptr); }), 0);
    EXPECT_EQ(msg(), "Bad index# " + std::to_string(bad) + " ");
    EXPECT_NE(trap([&] { cm_set_index_used2(c, bad, nullptr, nullptr, 2, nullptr, nullptr); }), 0);
    EXPECT_EQ(msg(), "CM_SET_INDEX_USED: bad index# (" + std::to_string(bad) + ")");
  }
}

TEST_F(IndexDeal, ProxyMarksAndCyclesAreFatal) {
  CINDEX_PROXY p1{}, p2{};
  p1.proxy_indextype = 22;
  p2.proxy_indextype = 23;
  idx(23)->cmi_proxyp = &p1;
  use(nullptr, 2, 23);
  EXPECT_EQ(idx(22)->cmi_referenced, 2);  // referenced only as a proxy
  idx(22)->cmi_proxyp = &p2;
  EXPECT_NE(trap([&] { cm_set_index_used2(c, 23, nullptr, nullptr, 2, nullptr, nullptr); }), 0);
  EXPECT_NE(msg().find("refers back to itself"), std::string::npos) << msg();
  EXPECT_EQ(idx(22)->cmi_in_progress, 0);
  EXPECT_EQ(idx(23)->cmi_in_progress, 0);
  c->cmo_idx_need_curper = 4;
  EXPECT_NE(trap([&] { cm_get_index_val3(c, 23, nullptr, nullptr, nullptr, 0, nullptr); }), 0);
  idx(22)->cmi_proxyp = nullptr;
  idx(23)->cmi_proxyp = nullptr;
}

TEST_F(IndexDeal, FixedRateProxyGivesItsSpreadAndTheContextIsBack) {
  CINDEX_PROXY p{};
  p.proxy_indextype = -999;
  p.proxy_spread = 0.37;
  idx(5)->cmi_proxyp = &p;
  c->cmo_idx_need_date = 20240301;
  c->cmo_idx_need_curper = 3;
  c->cmo_idx_need_date_for_explicit_index_lag = 20240601;
  double v = 0;
  ASSERT_EQ(trap([&] { v = cm_get_index_val3(c, 5, nullptr, nullptr, nullptr, 10003, nullptr); }), 0) << msg();
  EXPECT_EQ(v, 0.37);
  EXPECT_EQ(c->cmo_idx_need_date, 20240301);
  EXPECT_EQ(c->cmo_idx_need_curper, 3);
  idx(5)->cmi_proxyp = nullptr;
}

TEST_F(IndexDeal, InitialAndDefaultValues) {
  CMINDEX *cmip = idx();
  cmip->cmi_init_index = -1007;
  EXPECT_EQ(cm_get_default_index_val(c, cmip, LIBOR_1MO, nullptr), 5.0);
  CMIHIST *a = use("A");
  a->cmih_init_index = 4.25;
  EXPECT_EQ(cm_get_init_index_val(c, cmip, "A"), 4.25);
  cmip->cmi_init_index = 3.5;
  EXPECT_EQ(cm_get_init_index_val(c, cmip, "B"), 3.5);
  a->cmih_init_index = -1007;
  EXPECT_EQ(cm_get_default_index_val(c, cmip, LIBOR_1MO, "A"), 3.5);
  // A deal without a period anchor takes the default value.
  c->cmo_curper_anchor_date = 0;
  c->cmo_idx_need_curper = 2;
  double v = 0;
  ASSERT_EQ(trap([&] { v = cm_get_index_val3(c, LIBOR_1MO, nullptr, nullptr, nullptr, 0, nullptr); }), 0) << msg();
  EXPECT_EQ(v, 3.5);
}

/* ---- dated history and forecast ---- */

struct Dated : IndexDeal {
  std::vector<long> hd = {20240101, 20240301}, fd = {20240601, 20240901};
  std::vector<double> hv = {4.0, 5.0}, fv = {6.0, 7.0};
  DATES_VALS hist{}, fcast{};
  void SetUp() override {
    IndexDeal::SetUp();
    hist = {hd.data(), hv.data(), 2};
    fcast = {fd.data(), fv.data(), 2};
  }
  double at(long d, CINDEX_DFCAST *cursor, DATES_VALS *h = nullptr, DATES_VALS *f = nullptr) {
    double v = -1;
    EXPECT_EQ(trap([&] {
                v = cm_get_index_from_hist_fcast_dates_vals(c, LIBOR_1MO, nullptr, d, h ? h : &hist, f ? f : &fcast,
                                                            cursor);
              }),
              0)
        << msg();
    return v;
  }
};

TEST_F(Dated, StepValuesRisingAndFallingAlike) {
  struct Case {
    long date;
    double want;
  } cases[] = {{20240215, 4.0}, {20240301, 5.0}, {20240430, 6.0}, {20240601, 6.0}, {20300101, 7.0}, {20231215, 4.0}};
  CINDEX_DFCAST cursor{};
  for (const Case &k : cases)
    EXPECT_EQ(at(k.date, &cursor), k.want) << k.date << " rising";
  for (int i = (int)std::size(cases) - 1; i >= 0; i--)
    EXPECT_EQ(at(cases[i].date, &cursor), cases[i].want) << cases[i].date << " falling";
  for (const Case &k : cases)
    EXPECT_EQ(at(k.date, nullptr), k.want) << k.date << " without a cursor";
}

TEST_F(Dated, DateBeforeTheHistoryReadsItsFirstValue) {
  CINDEX_DFCAST cursor{};
  EXPECT_EQ(at(20240301, &cursor), 5.0);
  EXPECT_EQ(cursor.dcinf_cur_dv_fcast_flag, 0);
  EXPECT_EQ(cursor.dcinf_cur_dv_pos, 1);
  EXPECT_EQ(at(20231201, &cursor), 4.0);  // not the value where the scan began
}

TEST_F(Dated, MissingHistoryValues) {
  hv = {4.0, -9999, 5.5};
  hd = {20240101, 20240201, 20240301};
  hist = {hd.data(), hv.data(), 3};
  EXPECT_EQ(at(20240215, nullptr), 5.5);  // the history's last value stands in
  hv[2] = -2000;
  idx()->cmi_init_index = -1007;
  EXPECT_EQ(at(20240215, nullptr), 5.0);  // and the default when that is missing too
}

TEST_F(IndexDeal, LegacyTreasuryIndices) {
  EXPECT_EQ(cm_is_legacy_us_treas_index(c, 5), 1);
  EXPECT_EQ(cm_is_legacy_us_treas_index(c, 7), 1);
  EXPECT_EQ(cm_is_legacy_us_treas_index(c, 11), 1);
  EXPECT_EQ(cm_is_legacy_us_treas_index(c, 4), 0);
  EXPECT_EQ(cm_is_legacy_us_treas_index(c, 4000), 0);
}

}  // namespace
