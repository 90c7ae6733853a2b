// End to end on the 100 PSA pass-through: tranche A holds the whole pool's
// flows, packed into the statistics vector set, priced and measured; once
// from the independent table, once from the deal file run by the payment loop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../deal/result_store_fixture.h"
#include "../engine/psa_table.h"
#include "../parser/load_fixture.h"
#include "analytics/bond.h"
#include "deal/cmoiface.h"
#include "engine/cmoccf.h"
#include "payment/cmopayrun.h"

namespace {

using dealtest::mk;

constexpr double FACE = 400000000;
constexpr int MONTHS = 357;
constexpr int CELLS = 400;

/* Tranche A of one monthly block at 7.5, dated 20231225, paying from
   20240125 (period 1) with no delay, settled on its dated date; its stored
   periods are the independent 100 PSA table. */
struct Pt100Stats {
  storetest::StoreDeal d;
  CMO *c = d.c;
  OCMO *o = d.o;
  TRANCHE *A = nullptr;
  MB *mb = mk<MB>(c);
  std::vector<psatest::PsaRow> rows = psatest::psa_table();

  void store(int period, double princ, double interest, double cash, double balance) {
    DSKIO_FIELDS &w = c->cmo_dskioflds;
    memset((void *)&w, 0, sizeof w);
    w.dskiofld_vector[0] = princ;
    w.dskiofld_vector[1] = interest;
    w.dskiofld_vector[2] = cash;
    w.dskiofld_vector[3] = balance;
    cm_write_tranche(c, A->t_trancheno, period);
  }

  Pt100Stats() {
    c->cmo_max_cf_vectsize = MONTHS + 3;
    c->cmo_lastper = MONTHS;
    c->cmo_real_bond_settle_date = c->cmo_start_real_bond_settle_date = 20231225;
    PAYBLOCK *b = d.block(1);
    b->pb_settle_date = 20231225;
    A = d.tranche(1, {b});
    strcpy(A->t_name, "A");
    A->t_entitled_per = 1;
    A->t_matur_princ = A->t_matur_int = MONTHS;
    A->t_origbal = FACE;
    A->t_no_writedown = 1;

    // The store: every field of every tranche for the periods of the run.
    c->cmo_v_scen_dskiop = mk<SCEN_DSKIO *>(c, 1);
    c->cmo_n_scen_dskiop = 1;
    SCEN_DSKIO *s = mk<SCEN_DSKIO>(c);
    c->cmo_v_scen_dskiop[0] = s;
    DSKIOFMT *f = mk<DSKIOFMT>(c);
    f->dskiofmt_n_segments = 1;
    f->dskiofmt_v_seg_sizes[0] = SCEN_N_DSKIOT * 8;
    f->dskiofmt_ntranches = c->cmo_ntranches + 1;
    f->dskiofmt_ncoups = MONTHS + 3;
    cm_calc_dskiofmt(c, f);
    f->dskiofmt_vmemstores = mk<double>(c, (int)f->dskiofmt_scen_ndbl);
    s->scen_dskiofmt_list = f;
    for (char &used : s->scen_dskioflds_used)
      used = 1;
    c->cmo_last_written_per = MONTHS;

    store(0, 0, 0, 0, FACE);
    for (const psatest::PsaRow &r : rows)
      store(r.month, r.sched + r.prepay, r.net_interest, r.cash_flow, r.balance);

    for (double **v : {&mb->mb_vprincipal, &mb->mb_vinterest, &mb->mb_vcashflow, &mb->mb_vbalance})
      *v = mk<double>(c, CELLS);
    mb->mb_alloc_ncoups = CELLS;
    c->cmo_util_mbp = mb;

    // As the statistics entry sets them for tranche A.
    c->cmo_cur_trancheno = 1;
    c->cmo_stats_docalc_caller = 1;
    c->cmo_stats_force_daycount_method = -1;
    c->cmo_stats_force_businessday_method = -1;
    o->ocmot_days_till_nxtpay = 30;
    o->ocmo_stats_cf_cutoff = 0;
    o->ocmo_step = 5;
  }
  std::string msg() const { return c->cmo_cmoerrp->cmoerr_errbuff; }
};

TEST(Pt100Stats, TrancheAsWholeFaceIsThePassThrough) {
  Pt100Stats t;
  ASSERT_EQ(t.rows.size(), (size_t)MONTHS);
  double ratio = 0;
  ASSERT_EQ(deal_trap(t.c, [&] { cmo_make_tranche_utilmb(t.c, 1, 0, 100, 100, 0, nullptr, &ratio); }), 0) << t.msg();
  MB *mb = t.mb;
  EXPECT_EQ(ratio, 1);
  EXPECT_EQ(mb->mb_ncoups, MONTHS);
  EXPECT_NEAR(mb->mb_vcashflow[1], 3035005.37, 0.005);
  EXPECT_NEAR(mb->mb_vcashflow[2], 3100020.04, 0.005);
  EXPECT_NEAR(mb->mb_vcashflow[MONTHS], 504331.08, 0.005);
  double principal = 0;
  for (int k = 1; k <= MONTHS; k++)
    principal += mb->mb_vprincipal[k];
  EXPECT_NEAR(principal, FACE, 1e-3);
  EXPECT_EQ(mb->mb_vcashflow[0], 0) << "coupon 0 is a balance only";
  EXPECT_EQ(mb->mb_vprincipal[0], 0);
  EXPECT_EQ(mb->mb_vbalance[0], FACE);
  EXPECT_EQ(t.c->cmo_util_vpayment_dates[1], 20240125);
}

TEST(Pt100Stats, PriceYieldAndAverageLife) {
  Pt100Stats t;
  double ratio = 0, price = 0, back = 0, semiannual = 0, wal = 0;
  ASSERT_EQ(deal_trap(t.c,
                      [&] {
                        cmo_make_tranche_utilmb(t.c, 1, 0, 100, 100, 0, nullptr, &ratio);
                        t.o->ocmo_stats_yld_freq = 12;
                        price = cmo__price(t.c, 1, 1, 0, 7.5, 0, 0, 0);
                        back = cmo__price(t.c, 1, 0, 0, price, 0, 0, 0);
                        t.o->ocmo_stats_yld_freq = 2;
                        semiannual = cmo__price(t.c, 1, 0, 0, price, 0, 0, 0);
                        wal = cmo__calc_wal(t.o, t.mb, 0, 1);
                      }),
            0)
      << t.msg();
  EXPECT_NEAR(price, FACE, 1);
  EXPECT_NEAR(100 * price / FACE, 100.0, 0.00005) << "100.0000";
  EXPECT_NEAR(back, 7.5, 1e-9);
  EXPECT_NEAR(semiannual, 7.618169, 5e-7);
  EXPECT_NEAR(semiannual, 200 * (std::pow(1 + 0.075 / 12, 6) - 1), 1e-9) << "the monthly yield, compounded twice a year";
  EXPECT_NEAR(wal, 11.671, 0.0005);
}

/* The PT100 deal file read by the load driver, its collateral run whole at
   100 PSA, the payment loop and the close-out; statistics settled on the
   deal's dated date. */
struct Pt100Loop {
  loadtest::LoadDeal d{0, "PT100", 20231225};
  CMO *c = nullptr;
  TRANCHE *A = nullptr;
  double speeds[2] = {0, 100};
  int run_code = -1;
  Pt100Loop() {
    // The deal settles on its dated date: no day of it before the valuation.
    std::string cdi = loadtest::pt100_fixture("pt100.cdi");
    const size_t at = cdi.find("SETTLEMENT DATE: 20231228");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
      cdi.replace(at, 25, "SETTLEMENT DATE: 20231225");
    d.write("pt100.cdi", cdi);
    EXPECT_EQ(cm_deal_drive(d.c), 0) << d.msg();
    c = d.c;
    for (TRANCHE *t = c->cmo_tranches; t; t = t->t_next)
      if (!strcmp(t->t_name, "A"))
        A = t;
    run_code = d.trap([&] {
      cmoy_validate_cashflows_parameters(c, -2, "OCMO_CASHFLOWS:");
      set_pay_tranches_where_to_diskio(c);
      cm_init_cmoio(c, 0, nullptr);
      cmo_ispeeds(c, 13, 1, speeds, nullptr);  // 100 PSA
      cmo_setup_collat_cf(c, 1);
      cmo_collat_cf(c, nullptr, 1);
      cm_payloop(c, 1);
      cm_payfini(c);
    });
    OCMO *o = c->cmo_assoc_ocmop;
    c->cmo_cur_trancheno = A ? A->t_trancheno : -1;
    c->cmo_stats_docalc_caller = 1;
    c->cmo_stats_force_daycount_method = -1;
    c->cmo_stats_force_businessday_method = -1;
    o->ocmot_days_till_nxtpay = 30;
    o->ocmo_stats_cf_cutoff = 0;
    o->ocmo_step = 5;
  }
};

TEST(Pt100Stats, FromTheDealRunByThePaymentLoop) {
  Pt100Loop r;
  ASSERT_EQ(r.run_code, 0) << r.d.msg();
  ASSERT_NE(r.A, nullptr);
  CMO *c = r.c;
  OCMO *o = c->cmo_assoc_ocmop;
  MB *mb = nullptr;
  double ratio = 0, price = 0, back = 0, semiannual = 0, wal = 0;
  ASSERT_EQ(r.d.trap([&] {
    mb = cmo_make_tranche_utilmb(c, r.A->t_trancheno, 0, 100, 100, 0, nullptr, &ratio);
    o->ocmo_stats_yld_freq = 12;
    price = cmo__price(c, r.A->t_trancheno, 1, 0, 7.5, 0, 0, 0);
    back = cmo__price(c, r.A->t_trancheno, 0, 0, price, 0, 0, 0);
    o->ocmo_stats_yld_freq = 2;
    semiannual = cmo__price(c, r.A->t_trancheno, 0, 0, price, 0, 0, 0);
    wal = cmo__calc_wal(o, mb, 0, 1);
  }),
            0)
      << r.d.msg();
  EXPECT_EQ(ratio, 1);
  EXPECT_NEAR(mb->mb_vcashflow[1], 3035005.37, 0.005);
  EXPECT_NEAR(mb->mb_vcashflow[2], 3100020.04, 0.005);
  EXPECT_NEAR(mb->mb_vcashflow[MONTHS], 504331.08, 0.005);
  double principal = 0;
  for (int k = 1; k <= mb->mb_ncoups; k++)
    principal += mb->mb_vprincipal[k];
  EXPECT_NEAR(principal, FACE, 1e-3);
  EXPECT_EQ(mb->mb_vcashflow[0], 0) << "coupon 0 is a balance only";
  EXPECT_EQ(mb->mb_vprincipal[0], 0);
  EXPECT_NEAR(mb->mb_vbalance[0], FACE, 1e-6);
  EXPECT_NEAR(100 * price / FACE, 100.0, 0.00005) << "100.0000";
  EXPECT_NEAR(back, 7.5, 1e-9);
  EXPECT_NEAR(semiannual, 7.618169, 5e-7);
  EXPECT_NEAR(wal, 11.671, 0.0005);
}

}  // namespace
