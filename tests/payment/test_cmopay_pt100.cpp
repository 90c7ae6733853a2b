// End to end: the PT100 deal's tranches and their SEQUENTIAL rule, loaded
// by the load driver, pay the collateral's principal through the waterfall.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "../parser/load_fixture.h"
#include "payment/cmodbg.h"
#include "payment/cmoint.h"
#include "deal/cmoiface.h"
#include "deal/cmoutil.h"
#include "engine/cmoccf.h"
#include "engine/mbs.h"
#include "payment/cmopay.h"

using ::testing::HasSubstr;

namespace {

using loadtest::kPt100;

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


const char *const kPt100Abc =
    "! PT100.CDI\n"
    "! DEAL SIZE 400000000\n"
    "! SETTLEMENT DATE: 20231228\n"
    "! TRANCHE \"A\" SEN_FIX\n"
    " BLOCK 250000000 AT 7.5 DELAY 0 FREQ M DATED 20231225 NEXT 20240125\n"
    "! TRANCHE \"B\" SEN_FIX\n"
    " BLOCK 100000000 AT 7.5 DELAY 0 FREQ M DATED 20231225 NEXT 20240125\n"
    "! TRANCHE \"C\" SEN_FIX\n"
    " BLOCK 50000000 AT 7.5 DELAY 0 FREQ M DATED 20231225 NEXT 20240125\n"
    "! CMO BLOCK PAYMENT RULES\n"
    " pay: SEQUENTIAL(\"A\",\"B\",\"C\")\n"
    "! COLLATERAL\n"
    "GNMA 1/1/2024 55 54\n"
    "M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n";

TEST(Pt100Waterfall, ThreeTranchesTakeThePrincipalInSequenceAndMatchTheCollateral) {
  constexpr int kTerm = 357;
  loadtest::LoadDeal d{0, "PT100"};
  d.write("pt100.cdi", kPt100Abc);
  d.c->cmo_curper_anchor_date = 20240125;
  d.c->cmo_deal_clock_info.dci_bond_first_paydate = 20240125;
  ASSERT_EQ(cm_deal_drive(d.c), 0) << d.msg() << " " << (d.c->cmo_pars_errmsg1 ? d.c->cmo_pars_errmsg1 : "");
  CMO *c = d.c;
  ASSERT_NE(c->cmo_payrules, nullptr);
  PAYBLOCK *blk[3] = {};
  for (PAYBLOCK *b = c->cmo_blocks; b; b = b->pb_next)
    if (b->pb_blockno >= 1 && b->pb_blockno <= 3)
      blk[b->pb_blockno - 1] = b;
  ASSERT_TRUE(blk[0] && blk[1] && blk[2]);
  PAYBLOCK *a = blk[0], *b = blk[1], *cc = blk[2];
  ASSERT_DOUBLE_EQ(a->pb_bal + b->pb_bal + cc->pb_bal, 4e8);
  c->cmo_rules_pay_coupon = 0;
  c->cmo_lastper = a->pb_cdi_stages.pbs_firstpay_period + kTerm - 1;

  // The collateral runs whole at 100 PSA into group 0.
  double speeds[2] = {0, 100};
  int nper = 0;
  ASSERT_EQ(deal_trap(c, [&] {
              cmo_ispeeds(c, 13, 1, speeds, nullptr);  // PSA
              cmo_setup_collat_cf(c, 1);
              nper = cmo_collat_cf(c, nullptr, 1);
            }),
            0)
      << d.msg();
  ASSERT_GE(nper, kTerm);
  ASSERT_TRUE(c->cmo_vgroupp && c->cmo_vgroupp[0]);
  const MB &coll = c->cmo_vgroupp[0]->group_mb;
  const std::vector<double> coll_bal(coll.mb_vbalance, coll.mb_vbalance + kTerm + 1);

  double paid[3] = {};
  int first_paid[3] = {0, 0, 0}, last_paid[3] = {0, 0, 0};
  for (int m = 1; m <= kTerm; m++) {
    c->cmo_curper = a->pb_cdi_stages.pbs_firstpay_period + m - 1;
    c->cmo_collatper = m;
    c->cmo_cur_paydate = cm_curper_to_deal_paydate(c, c->cmo_curper);
    // The period's collections: cash into the account, principal as bond value.
    c->cmo_account += coll.mb_vcashflow[m];
    c->cmo_bv_amt = coll.mb_vprincipal[m];
    ASSERT_EQ(deal_trap(c, [&] {
                cm_init_block_flags(c);
                pay_blocks_int(c, 0);
                pay_block_princ(c, 1, nullptr, c->cmo_payrules->cpa_ab_list);
              }),
              0)
        << "month " << m << ": " << d.msg();
    double bal = 0;
    for (int i = 0; i < 3; i++) {
      const double p = blk[i]->pb_princpay;
      paid[i] += p;
      bal += blk[i]->pb_bal;
      if (p > 0) {
        if (!first_paid[i])
          first_paid[i] = m;
        last_paid[i] = m;
      }
    }
    if (m == 1) {
      EXPECT_NEAR(a->pb_princpay, 535005.37, 0.005);
      EXPECT_EQ(b->pb_princpay, 0);
      EXPECT_EQ(cc->pb_princpay, 0);
    }
    // B only once A is paid down, C only once B is.
    if (b->pb_princpay > 0) {
      ASSERT_LT(a->pb_bal, 5e-4) << "month " << m;
    }
    if (cc->pb_princpay > 0) {
      ASSERT_LT(b->pb_bal, 5e-4) << "month " << m;
    }
    ASSERT_EQ(std::round(bal * 100), std::round(coll_bal[m] * 100)) << "month " << m;
    // Collateral interest at the bonds' coupon leaves no residual.
    ASSERT_NEAR(c->cmo_account, 0, 1e-4) << "month " << m;
  }
  EXPECT_NEAR(paid[0] + paid[1] + paid[2], 4e8, 1e-4);
  EXPECT_NEAR(paid[0], 2.5e8, 1e-4);
  EXPECT_NEAR(paid[1], 1e8, 1e-4);
  EXPECT_NEAR(paid[2], 5e7, 1e-4);
  EXPECT_LE(last_paid[0], first_paid[1]);
  EXPECT_LE(last_paid[1], first_paid[2]);
  EXPECT_LT(first_paid[0], first_paid[1]);
  EXPECT_LT(first_paid[1], first_paid[2]);
}

}  // namespace
