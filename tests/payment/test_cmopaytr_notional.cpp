// The close of notional tranches: the previous notional end balance is
// rewritten into the records back to the previous payment period.
#include <gmock/gmock.h>

#include <string>

#include "../deal/result_store_fixture.h"
#include "payment/cmopaytr.h"

namespace {

TEST(NotionalClose, PreviousEndBalanceOfABlockNotionalOnAFormula) {
  struct Case {
    int paymos;
    bool pays;
  } cases[] = {{1, true}, {3, false}};
  for (const Case &k : cases) {
    storetest::StoreDeal d;
    CMO *c = d.c;
    c->cmo_curper = c->cmo_collatper = 5;
    c->cmo_cur_paydate = 20240525;
    c->cmo_account = 1;
    d.make_store();
    PAYBLOCK *b = d.block(1);
    b->pb_is_notional = 5;
    b->pb_begnotional_bal = 1000;
    b->pb_cdi_stages.pbs_paymos = k.paymos;
    b->pb_cdi_stages.pbs_paymos_anchor_per = 3;  // pays in 3, 6, ... when quarterly
    b->pb_max_paymos = (unsigned char)k.paymos;
    cm_init_current_stagep(c, b);
    TRANCHE *t = d.tranche(1, {b});
    t->t_is_notional = 2;
    t->t_paid_down_with_balance = 2;
    t->t_paid_down_curper = 1200;
    d.put(1, 4, {{3, 5}, {11, 5}});
    ASSERT_EQ(deal_trap(c, [&] { pay_tranches(c); }), 0) << cm_get_cur_cmoerrp(c)->cmoerr_errbuff;
    DSKIO_FIELDS prev{};
    cm_read_tranche_extended_dskiofldsp(c, 1, 4, 1.0, 0, &prev);
    EXPECT_EQ(prev.dskiofld_vector[11], k.pays ? 1000 : 5) << k.paymos;
    EXPECT_EQ(prev.dskiofld_vector[3], k.pays ? 1000 : 5) << k.paymos;
    if (!k.pays) {
      EXPECT_EQ(t->t_matur_int, 6) << "markers of a later rewrite move to the next period";
    }
  }
}

}  // namespace
