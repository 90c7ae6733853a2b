// Currencies of the environment, known and dated exchange rates, the
// exchange-rate table and the caller's dated rates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deal/cmocurr.h"
#include "deal_fixture.h"

namespace {

using dealtest::mk;

struct CurrDeal : ::testing::Test {
  TopDeal top;
  CMO *c = nullptr;
  void SetUp() override {
    ASSERT_EQ(top.setup(), 0) << top.msg();
    c = top.cmop;
  }
  CMOENV *env() { return c->cmo_cmoenvp; }
  std::string msg() const {
    const std::string m = top.msg();
    return m.substr(0, m.find(", (at time"));
  }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, body);
  }
  OCMO_CURRENCY *make(const char *code, int num) {
    OCMO_CURRENCY *k = mk<OCMO_CURRENCY>(c);
    k->curr_code = orvelsys_cpymalloc(code, &c->cmo_orvelsys, nullptr);
    k->curr_num = num;
    return k;
  }
  // Hands the environment a chain of currencies made from codes.
  void merge(std::initializer_list<std::pair<const char *, int>> codes) {
    OCMO_CURRENCY *head = nullptr, **tail = &head;
    for (auto [code, num] : codes) {
      *tail = make(code, num);
      tail = &(*tail)->curr_next;
    }
    ASSERT_EQ(trap([&] { cmo_merge_currency_list(c, &head); }), 0) << msg();
  }
  OCMO_CURRENCY *get(const char *code) {
    OCMO_CURRENCY *k = nullptr;
    EXPECT_EQ(trap([&] { k = cmo_get_currency(c, nullptr, code, 1, 1); }), 0) << msg();
    return k;
  }
  std::vector<std::string> list() {
    std::vector<std::string> v;
    for (OCMO_CURRENCY *k = env()->cmoenv_currency_list; k && k->curr_index < env()->cmoenv_n_currencies;
         k = k->curr_next)
      v.push_back(std::string(k->curr_code) + "@" + std::to_string(k->curr_index));
    return v;
  }
};

TEST_F(CurrDeal, BuiltInDollarAndUnknownCodes) {
  EXPECT_EQ(cmo_get_currency(c, nullptr, "GET FIRST", 1, 1), nullptr);
  OCMO_CURRENCY *usd = get("USD");
  ASSERT_NE(usd, nullptr);
  EXPECT_STREQ(usd->curr_name, "Dollars");
  EXPECT_EQ(usd->curr_num, 840);
  EXPECT_STREQ(usd->curr_symb_intl, "US$");
  EXPECT_EQ(usd->curr_symb_precedes, 1);
  EXPECT_EQ(get("USD"), usd);
  EXPECT_EQ(get("XYZ"), nullptr);
  EXPECT_EQ(get("usd"), nullptr);  // codes compare exactly
  EXPECT_EQ(list(), std::vector<std::string>{"USD@0"});
  EXPECT_EQ(cmo_get_currency(c, nullptr, "GET FIRST", 1, 1), usd);
  EXPECT_NE(trap([&] { cmo_get_currency(c, nullptr, "SET_FIRST_TO_USD", 0, 1); }), 0);
  EXPECT_EQ(msg(), "Internal error: cmo_get_currency");
  EXPECT_EQ(cm_currencyno_p(c, 0, 0), usd);
  EXPECT_EQ(cm_currencyno_p(c, 1, 0), nullptr);
  EXPECT_NE(trap([&] { cm_currencyno_p(c, -1, 1); }), 0);
  EXPECT_EQ(msg(), "CM_CURRENCYNO_P: bad curr_index");
}

TEST_F(CurrDeal, MergeAppendsNewCodesInCodeOrder) {
  merge({{"USD", 840}, {"EUR", 978}});
  EXPECT_EQ(list(), (std::vector<std::string>{"USD@0", "EUR@1"}));
  merge({{"JPY", 392}, {"EUR", 978}, {"GBP", 826}});
  EXPECT_EQ(list(), (std::vector<std::string>{"USD@0", "EUR@1", "GBP@2", "JPY@3"}));
}

TEST_F(CurrDeal, KnownRatesAreStoredFromTheLargerNumber) {
  merge({{"USD", 840}, {"EUR", 978}});
  OCMO_CURRENCY *usd = get("USD"), *eur = get("EUR");
  c->cmo_parsing_what = 2;
  // [USD,EUR] = 1.1: one EUR is worth 1.1 USD.
  ASSERT_EQ(trap([&] { cm_forex_update_data(c, eur, usd, 20240301, 1.1, 1, 4); }), 0) << msg();
  FOREX_DATA *fd = cm_forex_get_dealdata(c, eur, usd, 0, 4);
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(fd->forexdata_known_rate, 1.1);
  EXPECT_EQ(cm_forex_get_dealdata(c, usd, eur, 0, 4), nullptr);
  // [EUR,USD] = 0.9 states the same pair with the reciprocal.
  ASSERT_EQ(trap([&] { cm_forex_update_data(c, usd, eur, 20240301, 0.9, 1, 4); }), 0) << msg();
  EXPECT_NEAR(fd->forexdata_known_rate, 1.1111111, 1e-7);
  EXPECT_NEAR(cm_deal_forex_exchange_rate_known(c, usd, eur, 4), 0.9, 1e-12);
  // The environment table averages the statements of the latest date.
  c->cmo_parsing_what = 0;
  ASSERT_EQ(trap([&] {
              cm_forex_update_data(c, eur, usd, 20240301, 1.1, 1, 0);
              cm_forex_update_data(c, eur, usd, 20240301, 1.2, 1, 0);
            }),
            0)
      << msg();
  FOREX_DATA *env_pair = env()->cmoenv_forexp->forex_table[eur->curr_index][usd->curr_index];
  EXPECT_NEAR(env_pair->forexdata_known_rate, 1.15, 1e-12);
  EXPECT_NEAR(env()->cmoenv_forexp->forex_table[usd->curr_index][eur->curr_index]->forexdata_known_rate, 1 / 1.15,
              1e-12);
  ASSERT_EQ(trap([&] { cm_forex_update_data(c, eur, usd, 20240201, 2.0, 1, 0); }), 0);  // an earlier date
  EXPECT_NEAR(env_pair->forexdata_known_rate, 1.15, 1e-12);
}

TEST_F(CurrDeal, DatedRatesStepAndTheTableGrows) {
  merge({{"USD", 840}, {"EUR", 978}});
  OCMO_CURRENCY *usd = get("USD"), *eur = get("EUR");
  long dates[] = {0, 20240101, 20240701};
  double rates[] = {1.05, 1.08, 1.10};
  ASSERT_EQ(cm_currency_set(c, eur, usd, 2, dates, rates), nullptr);
  FOREX_DATA *fd = nullptr;
  ASSERT_EQ(trap([&] { fd = cmo_forex_get_data(c, nullptr, eur, usd, 0); }), 0) << msg();
  ASSERT_NE(fd, nullptr);
  struct Case {
    long date;
    double want;
  } cases[] = {{20231231, 1.05}, {20240101, 1.08}, {20240630, 1.08}, {20240701, 1.10}, {20300101, 1.10}};
  for (const Case &k : cases)
    EXPECT_EQ(cm_forex_exchange_rate(c, fd, k.date, 1), k.want) << k.date;
  EXPECT_EQ(cm_forex_exchange(c, 100, eur, usd, 20240630), 108);
  EXPECT_EQ(cm_forex_exchange(c, 100, usd, usd, 20240630), 100);
  const int pair_no = fd->forexdata_forexno;
  merge({{"GBP", 826}});  // a third currency enlarges the table
  EXPECT_EQ(env()->cmoenv_forexp->forex_n_currencies, 3);
  EXPECT_EQ(env()->cmoenv_forexp->forex_table[eur->curr_index][usd->curr_index], fd);
  EXPECT_EQ(fd->forexdata_forexno, pair_no);
}

TEST_F(CurrDeal, CallerRatesOnlyForTheEnvironmentsCurrencies) {
  merge({{"USD", 840}, {"EUR", 978}});
  OCMO_CURRENCY *usd = get("USD"), *eur = get("EUR");
  OCMO_CURRENCY stranger{};
  long dates[] = {0, 20240101};
  long unordered[] = {0, 20240101, 20231231};
  long no_zero[] = {20240101, 20240201};
  double rates[] = {1.0, 1.1, 1.2};
  EXPECT_NE(cm_currency_set(c, &stranger, usd, 1, dates, rates), nullptr);
  EXPECT_NE(cm_currency_set(c, eur, eur, 1, dates, rates), nullptr);
  EXPECT_NE(cm_currency_set(c, eur, usd, 2, unordered, rates), nullptr);
  EXPECT_NE(cm_currency_set(c, eur, usd, 1, no_zero, rates), nullptr);
  EXPECT_NE(cm_currency_set(c, eur, usd, -1, dates, rates), nullptr);
  EXPECT_EQ(env()->cmoenv_forexp, nullptr);  // nothing was stored
  EXPECT_EQ(cm_currency_set(c, eur, usd, 1, dates, rates), nullptr);
}

TEST_F(CurrDeal, MissingRatesAndGroupFactors) {
  merge({{"USD", 840}, {"EUR", 978}});
  OCMO_CURRENCY *usd = get("USD"), *eur = get("EUR");
  EXPECT_NE(trap([&] { cmo_forex_get_data(c, nullptr, eur, usd, 0); }), 0);
  EXPECT_EQ(msg(),
            "CM_FOREX_GET_DATA: Deal requires foreign exchange conversion between EUR and USD, but no forex function "
            "is registered");
  FOREX_DATA bare{};
  bare.forexdata_curr_from = eur;
  bare.forexdata_curr_to = usd;
  EXPECT_EQ(cm_forex_exchange_rate_known(c, &bare, 0), 0);
  EXPECT_NE(trap([&] { cm_forex_exchange_rate_known(c, &bare, 1); }), 0);
  EXPECT_EQ(msg(), "CM_FOREX_EXCHANGE_RATE: conversion rates not provided in CDI/CDU");
  CMO__GROUP a{}, b{};
  double f = 0;
  ASSERT_EQ(trap([&] { f = cm_group_currency_convert_frac_collatper(c, &a, &b, 3); }), 0) << msg();
  EXPECT_EQ(f, 1);
  a.group_currencyp = b.group_currencyp = eur;
  ASSERT_EQ(trap([&] { f = cm_group_currency_convert_frac_collatper(c, &a, &b, 3); }), 0) << msg();
  EXPECT_EQ(f, 1);
  b.group_currencyp = nullptr;
  c->cmo_currency_referenced = 978;
  EXPECT_NE(trap([&] { cm_group_currency_convert_frac_collatper(c, &a, &b, 3); }), 0);
  EXPECT_EQ(msg(), "Deal DEAL1 referenced a currency without specifying a DEAL_CURRENCY");
}

}  // namespace
