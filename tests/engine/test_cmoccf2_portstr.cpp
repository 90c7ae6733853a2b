// The deal's portfolio string: keys, additional information, credit names,
// business-plan dates, the information-only state and its checks.
#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/mbs.h"

using namespace dealtest;

namespace {

// Type and additional information ("-" for none) of each item, in order.
using Items = std::vector<std::pair<int, std::string>>;

Items items_of(const OCMO_DEALPORTSTR_DECODE *d) {
  Items out;
  for (; d; d = d->dealportstr_next)
    out.emplace_back(d->dealportstr_type, d->dealportstr_addl_info ? d->dealportstr_addl_info : "-");
  return out;
}

struct Decoded {
  Deal d;
  OCMO_DEALPORTSTR_DECODE *head = nullptr;
  ~Decoded() { cmo_free_dealportstr_decode(d.c, &head); }
  Items decode(const char *text) {
    cmo_free_dealportstr_decode(d.c, &head);
    std::string copy = text ? text : "";
    EXPECT_EQ(deal_trap(d.c, [&] { head = cm_dealportstr_decode(d.c, text ? copy.data() : nullptr); }), 0);
    return items_of(head);
  }
};

TEST(PortfolioString, KeysInfoAndInformationOnlyState) {
  struct Case {
    const char *text;
    Items items;
    int state;
  } cases[] = {
      {"<LOAN LEVEL> <UPDATED WAC> INFO_ONLY", {{3, "-"}, {8, "-"}, {27, "-"}}, 1},
      {"XYZ <LOAN LEVEL>", {{0, "XYZ "}, {3, "-"}}, 2},
      {"<ORIG ECE>", {{12, ">"}}, 2},
      {"<COMMENT modelled from the trustee report> CONFIRMED", {{22, " modelled from the trustee report"}, {1, "-"}}, 2},
      {"<BUSINESS_PLAN DEAL_CLOSING>", {{47, "deal_closing"}}, 2},
      {"<BUSINESS_PLAN 20230115>", {{47, "20230115"}}, 2},
      {"<BUSINESS_PLAN SOMETIME>", {{47, "-"}}, 2},
      {"<ROLLED_FROM 20240101><ASSET LEVEL>", {{41, " 20240101"}, {33, "-"}}, 2},
      {"<ORIG ECE", {{12, "-"}}, 2},
      {"", {}, 2},
  };
  for (const Case &k : cases) {
    Decoded x;
    EXPECT_EQ(x.decode(k.text), k.items) << k.text;
    EXPECT_EQ(x.d.c->cmo_deal_is_info_only, k.state) << k.text;
  }
  Decoded x;
  x.decode("INFO_ONLY");
  ASSERT_NE(x.head, nullptr);
  EXPECT_STREQ(x.head->dealportstr_description,
               " Model is intended for data purposes only and not for cashflow generation");
}

TEST(PortfolioString, NoStringGivesNoChainUnlessNotAtTradingAccuracy) {
  Decoded x;
  EXPECT_EQ(x.decode(nullptr), Items{});
  EXPECT_EQ(x.d.c->cmo_deal_is_info_only, 0);
  x.d.c->cmo_not_at_trading_accuracy = 1;
  EXPECT_EQ(x.decode(nullptr), (Items{{0, "."}}));
  EXPECT_EQ(x.d.c->cmo_deal_is_info_only, 2);
}

TEST(PortfolioString, CreditEnhancementNamedByFullName) {
  Decoded x;
  CMO *c = x.d.c;
  c->cmo_n_credits = 2;
  c->cmo_credit_list = mk<CREDIT *>(c, 3);
  for (int i = 0; i < 2; i++)
    c->cmo_credit_list[i] = mk<CREDIT>(c);
  snprintf(c->cmo_credit_list[0]->cred_name, sizeof c->cmo_credit_list[0]->cred_name, "A1");
  c->cmo_credit_list[0]->cred_full_name = text(c, "Class A-1 Notes");
  snprintf(c->cmo_credit_list[1]->cred_name, sizeof c->cmo_credit_list[1]->cred_name, "B");
  EXPECT_EQ(x.decode("<ORIG ECE 'A1'>"), (Items{{12, " 'Class A-1 Notes'"}}));
  EXPECT_EQ(x.decode("<UPDATED ECE 'B'>"), (Items{{13, " 'B'"}}));
  EXPECT_EQ(x.decode("<ORIG ECE 'C9'>"), (Items{{12, " 'C9'"}}));
}

TEST(PortfolioString, ValidationAgainstTheDeal) {
  Decoded x;
  CMO *c = x.d.c;
  std::vector<std::string> raised;
  c->cmo_trap_errdie_fcn = [](CMO *, void *userp, int, const char *msg) {
    static_cast<std::vector<std::string> *>(userp)->push_back(msg);
    return 1;
  };
  c->cmo_trap_errdie_userp = &raised;
  cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = 1;
  // Without payment rules a deal reads as information-only to the error
  // layer, which then skips its checks unless asked to keep them.
  c->cmo_no_skipqa_for_info_only = 1;
  char fn[] = "DEAL1.CDI";
  c->cmo_pars_fn = fn;
  c->cmo_parsing_what = 1;
  auto validate = [&](const char *text) {
    raised.clear();
    x.decode(text);
    c->cmo_deal_portfolio_str_decode = x.head;
    EXPECT_EQ(deal_trap(c, [&] { cm_validate_portfolio_string(c); }), 0);
    c->cmo_deal_portfolio_str_decode = nullptr;
    return raised;
  };
  c->cmo_deal_has_feature |= 0x20;
  c->cmo_deal_restricted_05 = 1;
  EXPECT_THAT(validate("<LOAN LEVEL>"),
              testing::ElementsAre("Deals without payment rules must contain INFO_ONLY in portfolio string",
                                   "\"RESTRICTED_05\" deals must contain INFO_ONLY in portfolio string"));
  EXPECT_THAT(validate("INFO_ONLY"), testing::IsEmpty());
  cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = 0;
  EXPECT_THAT(validate("<LOAN LEVEL>"), testing::IsEmpty());
  c->cmo_trap_errdie_fcn = nullptr;
  c->cmo_pars_fn = nullptr;
  c->cmo_parsing_what = 0;
}

TEST(PortfolioString, InformationOnlyChildOfAnOrdinaryParent) {
  Deal d;
  CMO *kid = make_child(d.c, "KID");
  std::vector<std::string> raised;
  kid->cmo_trap_errdie_fcn = [](CMO *, void *userp, int, const char *msg) {
    static_cast<std::vector<std::string> *>(userp)->push_back(msg);
    return 1;
  };
  kid->cmo_trap_errdie_userp = &raised;
  cm_get_cur_cmoerrp(kid)->cmoerr_error_checking_level = 1;
  kid->cmo_no_skipqa_for_info_only = 1;
  char fn[] = "KID.CDI";
  kid->cmo_pars_fn = fn;
  kid->cmo_parsing_what = 1;
  std::string text = "INFO_ONLY";
  ASSERT_EQ(deal_trap(kid, [&] { kid->cmo_deal_portfolio_str_decode = cm_dealportstr_decode(kid, text.data()); }), 0);
  ASSERT_EQ(deal_trap(kid, [&] { cm_validate_portfolio_string(kid); }), 0);
  EXPECT_THAT(raised, testing::ElementsAre("INFO_ONLY child KID backs non-INFO_ONLY parent DEAL1"));
  raised.clear();
  d.c->cmo_deal_restriction = 1;
  ASSERT_EQ(deal_trap(kid, [&] { cm_validate_portfolio_string(kid); }), 0);
  EXPECT_THAT(raised, testing::IsEmpty());
  kid->cmo_trap_errdie_fcn = nullptr;
  kid->cmo_pars_fn = nullptr;
  kid->cmo_parsing_what = 0;
}

}  // namespace
