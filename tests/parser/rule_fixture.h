// A set-up deal with tranches read through the dispatcher, into which
// payment-rule sections are parsed.
#ifndef OCMO_TESTS_PARSER_RULE_FIXTURE_H
#define OCMO_TESTS_PARSER_RULE_FIXTURE_H

#include <string>
#include <vector>

#include "load_fixture.h"
#include "parser/cmorule.h"
#include "payment/cmosymbl.h"
#include "engine/mbs.h"

namespace ruletest {

using loadtest::LoadDeal;

inline const char *const TRANCHES =
    "! TRANCHE \"A\" SEN_FIX\n"
    "BLOCK 1000000 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n"
    "! TRANCHE \"B\" SEN_FIX\n"
    "BLOCK 500000 AT 5\n"
    "BLOCK 250000 AT 5\n"
    "BLOCK 250000 AT 5\n";

struct RuleDeal : LoadDeal {
  explicit RuleDeal(const char *tranches = TRANCHES) {
    cm_init_cmosymbl(c);  // V0 to V9, as a load has them
    input(tranches, 1);
    EXPECT_EQ(trap([&] {
                cm_pars_cdiu_events(c, 0, 1);
                cm_bts_ptrs_create(c);
                cm_setup_group(c, 0);  // the whole deal's group, as a load makes it
              }),
              0)
        << msg();
  }
  void level(int n) { cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = n; }
  // Parses text as a rule section into the main anchor; 0 when it parsed.
  int rules(const std::string &text) {
    input(text, 1);
    return trap([&] {
      if (!c->cmo_payrules)
        c->cmo_payrules = orvelsys_alloc_n<CLASSIC_PAYRULE_ANCHOR>(1, &c->cmo_orvelsys);
      cm_pars_rules(c, c->cmo_payrules, 0, nullptr);
    });
  }
  ALLOC_BLOCK *segment(int i) {
    ALLOC_BLOCK *ab = c->cmo_payrules ? c->cmo_payrules->cpa_ab_list : nullptr;
    while (ab && i-- > 0)
      ab = ab->ab_next;
    return ab;
  }
  int nsegments() {
    int n = 0;
    for (ALLOC_BLOCK *ab = segment(0); ab; ab = ab->ab_next)
      n++;
    return n;
  }
};

inline std::vector<int> codes(const PAY_RULE_ARG *a) {
  std::vector<int> v;
  for (; a; a = a->pra_next)
    v.push_back(a->pra_intval);
  return v;
}

}  // namespace ruletest

#endif
