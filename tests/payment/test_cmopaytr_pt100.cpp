// End to end: the PT100 deal loaded by the load driver pays its first period
// through the waterfall, and the tranche close stores tranche A's record.
#include <gmock/gmock.h>

#include <string>

#include "../parser/load_fixture.h"
#include "pay1per_fixture.h"
#include "payment/cmoint.h"
#include "payment/cmopay.h"
#include "payment/cmopaytr.h"

namespace {

using loadtest::kPt100;
using pay1pertest::make_store;

TEST(Pt100Close, TheFirstPeriodsRecordOfTrancheA) {
  loadtest::LoadDeal d{0, "PT100"};
  d.write("pt100.cdi", kPt100);
  d.c->cmo_curper_anchor_date = 20240125;
  d.c->cmo_deal_clock_info.dci_bond_first_paydate = 20240125;
  ASSERT_EQ(cm_deal_drive(d.c), 0) << d.msg();
  CMO *c = d.c;
  TRANCHE *A = c->cmo_tranches;
  while (A && strcmp(A->t_name, "A"))
    A = A->t_next;
  ASSERT_NE(A, nullptr);
  PAYBLOCK *a = c->cmo_blocks;
  // PT100 declares no residual, so it has no surplus block.
  ASSERT_EQ(c->cmo_surplus_blockno, 0);
  // An ordinary tranche, which its balance makes paid down.
  EXPECT_EQ(A->t_paid_down_with_balance, 2);
  c->cmo_curper = a->pb_cdi_stages.pbs_firstpay_period;
  c->cmo_cur_paydate = cm_curper_to_deal_paydate(c, c->cmo_curper);
  c->cmo_rules_pay_coupon = 0;
  // As the run's set-up and the collateral run leave them: the collateral
  // pays down in period 357.
  c->cmo_lastper = 357;
  for (int g = 0; g <= c->cmo_max_groupno; g++)
    if (CMO__GROUP *gp = c->cmo_vgroupp[g])
      gp->group_paid_down_collatper_for_tranches = 357;
  // The month's collections and principal distribution amount, set by hand.
  c->cmo_account = 3035005.37;
  c->cmo_bv_amt = 535005.37;
  ASSERT_EQ(deal_trap(c, [&] {
              cm_init_one_block_flags(c, a);
              cmo_init_block_ndays_accrue_int(c, a, 1);
              pay_blocks_int(c, 0);
              pay_block_princ(c, 1, nullptr, c->cmo_payrules->cpa_ab_list);
            }),
            0)
      << d.msg();
  make_store(c, 360);
  c->cmo_pay_tranches_where = -1;
  A->t_paid_down_curper = 1200;
  int r = -1;
  ASSERT_EQ(deal_trap(c, [&] { r = pay_tranches(c); }), 0) << d.msg();
  DSKIO_FIELDS rec{};
  cm_read_tranche_extended_dskiofldsp(c, A->t_trancheno, c->cmo_curper, 1.0, 0, &rec);
  EXPECT_NEAR(rec.dskiofld_vector[0], 535005.37, 1e-6);
  EXPECT_NEAR(rec.dskiofld_vector[1], 2500000.00, 1e-6);
  EXPECT_NEAR(rec.dskiofld_vector[2], 3035005.37, 1e-6);
  EXPECT_NEAR(rec.dskiofld_vector[3], 399464994.63, 1e-6);
  EXPECT_EQ((int)rec.dskiofld_vector[93] & 4, 4) << "actual cash flow";
  EXPECT_EQ(r, 0);
  EXPECT_EQ(A->t_matur_princ, c->cmo_curper + 1) << "a balance left";
  EXPECT_EQ(A->t_paid_down_curper, 1200);
  EXPECT_NEAR(c->cmo_deal_curbal, 399464994.63, 1e-6);
}

}  // namespace
