// Sub-accounts named by rule arguments and the class that pays for a dummy
// class.
#include "formula_fixture.h"
#include "payment/cmorule_codes.h"
#include "payment/cmowtr.h"

using ::testing::HasSubstr;

namespace {

using WaterfallServices = FormulaDeal;

TEST_F(WaterfallServices, SubaccountsAreTheDealVariables) {
  ASSERT_GE(cmop->cmo_n_symvars, 10);
  PAY_RULE_ARG a{};
  struct Case {
    int code, want;
  } cases[] = {{PR_VAR_FIRST, 0},
               {PR_VAR_FIRST + 9, 9},
               {PR_VAR_FIRST - 1, -1},
               {PR_VAR_FIRST + cmop->cmo_n_symvars, -1},
               {PR_VAL_NUMBER, -1}};
  for (const Case &k : cases) {
    a.pra_intval = k.code;
    EXPECT_EQ(prap_to_subacct(cmop, &a, 0), k.want) << k.code;
  }
  EXPECT_EQ(prap_to_subacct(cmop, nullptr, 0), -1);
  a.pra_intval = PR_VAR_FIRST + cmop->cmo_n_symvars;
  a.pra_recnum = 7;
  EXPECT_NE(trap([&] { prap_to_subacct(cmop, &a, 1); }), 0);
  EXPECT_THAT(msg(), HasSubstr("FROM: SUBACCOUNT not V0..V9"));
  EXPECT_THAT(msg(), HasSubstr("line# 7"));
}

TEST_F(WaterfallServices, DummyClassesPassPaymentsUp) {
  CLASS root{}, mid{}, leaf{};
  leaf.class_up = &mid;
  mid.class_up = &root;
  leaf.class_attributes = 1;
  mid.class_attributes = 1;
  root.class_attributes = 1;  // a dummy without parent stays
  EXPECT_EQ(cm_go_up_if_dummy(cmop, nullptr, nullptr, "T"), nullptr);
  EXPECT_EQ(cm_go_up_if_dummy(cmop, &leaf, nullptr, "T"), &root);
  mid.class_has_explicit_payrule = 1;
  EXPECT_EQ(cm_go_up_if_dummy(cmop, &leaf, nullptr, "T"), &mid);
  leaf.class_attributes = 0;
  EXPECT_EQ(cm_go_up_if_dummy(cmop, &leaf, nullptr, "T"), &leaf);
  // Deals paid down by 20030907 go up while the dummy's account is empty.
  leaf.class_attributes = 1;
  cmop->cmo_to_ocmo_deal_paid_down_date = 20030907;
  mid.class_account = 0.0004;
  EXPECT_EQ(cm_go_up_if_dummy(cmop, &leaf, nullptr, "T"), &root);
  mid.class_account = 0.0005;
  EXPECT_EQ(cm_go_up_if_dummy(cmop, &leaf, nullptr, "T"), &mid);
  cmop->cmo_to_ocmo_deal_paid_down_date = 0;
  // A rule that pays a dummy class with explicit rules must name its source.
  PAY_RULE r{};
  r.pr_line_num = 42;
  cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level = 1;
  EXPECT_NE(trap([&] { cm_go_up_if_dummy(cmop, &mid, &r, "T"); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Payrules at CDI line 42 require explicit \"from: CLASS\" rule"));
  cmop->cmo_deal_paid_down_cdu_date = 20200101;
  EXPECT_EQ(trap([&] { EXPECT_EQ(cm_go_up_if_dummy(cmop, &mid, &r, "T"), &mid); }), 0);
}

}  // namespace
