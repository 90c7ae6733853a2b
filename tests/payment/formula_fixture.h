// A set-up deal with its symbol tables, and a record under the token cursor
// in both the working (upper-cased) and the written copy.
#ifndef OCMO_TESTS_PAYMENT_FORMULA_FIXTURE_H
#define OCMO_TESTS_PAYMENT_FORMULA_FIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "payment/cmosymbl.h"

struct FormulaDeal : ::testing::Test {
  TopDeal top;
  CMO *cmop = nullptr;
  std::vector<char> rec = std::vector<char>(16385, 0);
  std::vector<char> raw = std::vector<char>(16385, 0);
  int kept_size = 0;

  void SetUp() override {
    ASSERT_EQ(top.setup(), 0) << top.msg();
    cmop = top.cmop;
    kept_size = cmop->cmo_pars_rdrec_size;
    ASSERT_EQ(trap([&] { cm_init_cmosymbl(cmop); }), 0) << msg();
  }
  void TearDown() override {
    if (cmop && cmop->cmo_pars_rdrec == rec.data())
      cmop->cmo_pars_rdrec = nullptr;
    if (cmop && cmop->cmo_pars_rdrec_raw == raw.data())
      cmop->cmo_pars_rdrec_raw = nullptr;
    if (cmop) {
      cmop->cmo_pars_tknp = nullptr;
      cmop->cmo_pars_rdrec_size = kept_size;
    }
  }

  template <class F>
  int trap(F &&body) {
    return deal_trap(cmop, body);
  }
  std::string msg() const { return cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff; }

  /* Makes text the current record and puts the cursor at its start. */
  char *record(const std::string &text) {
    std::fill(rec.begin(), rec.end(), 0);
    std::fill(raw.begin(), raw.end(), 0);
    for (size_t i = 0; i < text.size(); i++) {
      rec[i] = (char)toupper((unsigned char)text[i]);
      raw[i] = text[i];
    }
    cmop->cmo_pars_rdrec = rec.data();
    cmop->cmo_pars_rdrec_raw = raw.data();
    cmop->cmo_pars_tknp = rec.data();
    cmop->cmo_pars_rdrec_size = (int)rec.size() - 1;
    return rec.data();
  }
  std::string working() const { return rec.data(); }
  std::string written() const { return raw.data(); }
  std::string at_cursor() const { return cmop->cmo_pars_tknp; }
  void set_level(int level) { cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level = level; }

  /* Compiles text as a record; nullptr and the message when it fails. */
  char *compile(const std::string &text, int optimize = 0) {
    record(text);
    char *h = nullptr;
    const int code = trap([&] { h = cm_pars_expr_full(cmop, nullptr, nullptr, 1, optimize, 1); });
    return code ? nullptr : h;
  }
};

/* Frees a compiled formula at the end of a test. */
struct Formula {
  char *h;
  explicit Formula(char *handle) : h(handle) {}
  ~Formula() {
    if (h)
      free_expr_unlink(h);
  }
  Formula(const Formula &) = delete;
  Formula &operator=(const Formula &) = delete;
  std::string text() const { return h ? h : ""; }
};

#endif
