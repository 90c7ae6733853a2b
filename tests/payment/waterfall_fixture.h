// A deal with blocks numbered as tests need them, rules and segments built
// item by item, and the funds of a period: what the waterfall tests share.
#ifndef OCMO_TESTS_PAYMENT_WATERFALL_FIXTURE_H
#define OCMO_TESTS_PAYMENT_WATERFALL_FIXTURE_H

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "../deal/result_store_fixture.h"
#include "payment/cmopay.h"
#include "payment/cmorule_codes.h"

namespace paytest {

struct Wtr : ::testing::Test {
  storetest::StoreDeal d;
  CMO *c = d.c;
  Wtr() {
    c->cmo_curper = 1;
    c->cmo_cur_paydate = 20240125;
    c->cmo_subacct_pda_active = c->cmo_subacct_bv_active = c->cmo_subacct_accrual_active = -1;
  }
  std::deque<PAY_RULE_ARG> args;
  std::deque<PAY_RULE> rules;
  std::deque<std::vector<PAY_RULE_ARG *>> sections;
  std::deque<ALLOC_BLOCK> segments;

  PAY_RULE_ARG *arg(int code, double dbl = 0) {
    PAY_RULE_ARG &a = args.emplace_back();
    a.pra_intval = code;
    a.pra_dblval = dbl;
    return &a;
  }
  PAY_RULE_ARG *num(double v) { return arg(PR_VAL_NUMBER, v); }
  // A rule of keyword funcnum whose argument sections chain the given items.
  PAY_RULE *rule(int funcnum, std::initializer_list<std::vector<PAY_RULE_ARG *>> sects, int paywhat = 0) {
    PAY_RULE &r = rules.emplace_back();
    r.pr_funcnum = (unsigned char)funcnum;
    r.pr_pay_what = (short)paywhat;
    std::vector<PAY_RULE_ARG *> &heads = sections.emplace_back();
    for (const std::vector<PAY_RULE_ARG *> &s : sects) {
      for (size_t i = 0; i + 1 < s.size(); i++)
        s[i]->pra_next = s[i + 1];
      heads.push_back(s.empty() ? nullptr : s[0]);
    }
    r.pr_nargsects = (int)heads.size();
    r.pr_argsects = heads.data();
    return &r;
  }
  PAY_RULE *chain(std::initializer_list<PAY_RULE *> rs) {
    PAY_RULE *prev = nullptr;
    for (PAY_RULE *r : rs) {
      if (prev)
        prev->pr_next = r;
      prev = r;
    }
    return rs.size() ? *rs.begin() : nullptr;
  }
  ALLOC_BLOCK *segment(PAY_RULE *from, PAY_RULE *pay, ALLOC_BLOCK *after = nullptr) {
    ALLOC_BLOCK &s = segments.emplace_back();
    s.ab_from = from;
    s.ab_pay = pay;
    if (after)
      after->ab_next = &s;
    return &s;
  }
  PAYBLOCK *block(int no, double bal) {
    PAYBLOCK *b = d.block(no);
    b->pb_bal = b->pb_orig_bal = bal;
    b->pb_real = 1;
    b->pb_1stprincpay = 99999999;
    return b;
  }
  void funds(double account, double bv, double accrual, double spread = 0) {
    c->cmo_account = account;
    c->cmo_bv_amt = bv;
    c->cmo_accrual_amt = accrual;
    c->cmo_spread_amt = spread;
  }
  // FROM state of bond value alone.
  void from_bv(double bv) {
    c->cmo_from_bv = bv;
    c->cmo_constrained = bv;
  }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, body);
  }
  std::string msg() const { return cm_get_cur_cmoerrp(c)->cmoerr_errbuff; }
};

}  // namespace paytest

#endif
