// End to end: the PT100 deal's tranche A and its SEQUENTIAL rule, loaded by
// the load driver, pay the first period's principal through the waterfall.
#include <gmock/gmock.h>

#include <string>

#include "../parser/load_fixture.h"
#include "payment/cmodbg.h"
#include "payment/cmoint.h"
#include "payment/cmopay.h"

using ::testing::HasSubstr;

namespace {

const char *const kPt100 =
    "! PT100.CDI\n"
    "! DEAL SIZE 400000000\n"
    "! SETTLEMENT DATE: 20231228\n"
    "! TRANCHE \"A\" SEN_FIX\n"
    " BLOCK 400000000 AT 7.5 DELAY 0 FREQ M DATED 20231225 NEXT 20240125\n"
    "! CMO BLOCK PAYMENT RULES\n"
    " pay: SEQUENTIAL(\"A\")\n"
    "! COLLATERAL\n"
    "GNMA 1/1/2024 55 54\n"
    "M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n";

std::string captured;
void capture(OCMO *, int for_inp, char *io_buff) {
  if (for_inp == 0)
    captured += io_buff;
  else
    io_buff[0] = 0;
}

TEST(Pt100Waterfall, TheFirstPeriodsPrincipalPaysTrancheAFromBondValue) {
  loadtest::LoadDeal d{0, "PT100"};
  d.write("pt100.cdi", kPt100);
  d.c->cmo_curper_anchor_date = 20240125;
  d.c->cmo_deal_clock_info.dci_bond_first_paydate = 20240125;
  ASSERT_EQ(cm_deal_drive(d.c), 0) << d.msg() << " " << (d.c->cmo_pars_errmsg1 ? d.c->cmo_pars_errmsg1 : "");
  CMO *c = d.c;
  PAYBLOCK *a = c->cmo_blocks;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c->cmo_payrules, nullptr);
  c->cmo_curper = a->pb_cdi_stages.pbs_firstpay_period;
  c->cmo_cur_paydate = cm_curper_to_deal_paydate(c, c->cmo_curper);
  c->cmo_rules_pay_coupon = 0;
  // The month's collections and principal distribution amount, set by hand.
  c->cmo_account = 3035005.37;
  c->cmo_bv_amt = 535005.37;
  ASSERT_EQ(deal_trap(c, [&] {
              cm_init_one_block_flags(c, a);
              cmo_init_block_ndays_accrue_int(c, a, 1);
              pay_blocks_int(c, 0);
            }),
            0)
      << d.msg();
  ASSERT_NEAR(c->cmo_account, 535005.37, 1e-6);

  DBG_INFO *dbg = c->cmo_dbginfop;
  dbg->dbg_on = 1;
  dbg->dbg_no_pause = 1;
  dbg->dbg_min_trper = -1000;
  dbg->dbg_max_trper = 1000;
  dbg->dbg_min_curdate = 0;
  dbg->dbg_max_curdate = 99999999;
  c->cmo_assoc_ocmop = &d.top.ocmo;
  c->cmo_dbg_io_fcn = capture;
  captured.clear();
  ASSERT_EQ(deal_trap(c, [&] { pay_block_princ(c, 1, nullptr, c->cmo_payrules->cpa_ab_list); }), 0) << d.msg();

  // The segment had bond value plus accrual to pay, and took it all from bond value.
  EXPECT_THAT(captured, HasSubstr("Starting funds:  PDA=535005; BV=535005; accrual=0; spread=0"));
  EXPECT_THAT(captured, HasSubstr("Paid 535005.37 from 535005.37"));
  EXPECT_NEAR(a->pb_bal, 399464994.63, 1e-6);
  EXPECT_NEAR(a->pb_princpay, 535005.37, 1e-6);
  EXPECT_NEAR(c->cmo_bv_amt, 0, 1e-6);
  EXPECT_NEAR(c->cmo_account, 0, 1e-6);
  EXPECT_NEAR(c->cmo_constrained, 0, 1e-6);
  EXPECT_THAT(captured, HasSubstr("Balance now 399464994.63 ( 99.8662%)"));
  EXPECT_EQ(c->cmo_eval_expr_subname, nullptr);
  c->cmo_dbg_io_fcn = nullptr;
  dbg->dbg_on = 0;
}

}  // namespace
