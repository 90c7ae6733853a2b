// One tranche of one block with a deal clock, for the records of update
// months: a fixed 6% block of 1,000,000, monthly, paying on the 25th.
#ifndef OCMO_TESTS_DEAL_TRANCHE_MONTH_FIXTURE_H
#define OCMO_TESTS_DEAL_TRANCHE_MONTH_FIXTURE_H

#include <cstring>
#include <string>

#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"
#include "deal_fixture.h"

namespace monthtest {

using dealtest::mk;

constexpr double NR = 8888888;  // not reported

// Tranche A (number 1) of one 1,000,000 block at a fixed 6%, monthly, paying
// on the 25th from 20240125; the update of March 2024 (period 3) gives it
// factor 0.85 after 0.9.
struct OneBlock : dealtest::Deal {
  PAYBLOCK *b = mk<PAYBLOCK>(c);
  TRANCHE *t = mk<TRANCHE>(c);
  BLOCKPCT *piece = mk<BLOCKPCT>(c);
  DSKIO_FIELDS rec{}, later{};
  explicit OneBlock(double orig = 1000000) {
    c->cmo_curper_anchor_date = 20240125;
    c->cmo_deal_first_paydate = 20240125;
    c->cmo_deal_paydd = 25;
    c->cmo_deal_clock_info.dci_payrulemos = 1;
    c->cmo_deal_clock_info.dci_pay_dd = 25;
    c->cmo_current_cdu_date = c->cmo_latest_cdu_date = c->cmo_base_cdu_date = 20240301;
    c->cmo_issue_cdu_date = 20231201;
    b->pb_blockno = 1;
    b->pb_real = 1;
    b->pb_trp = t;
    b->pb_orig_bal = orig;
    b->pb_coupon = b->pb_curcoupon = b->pb_cdi_coupon = 6;
    b->pb_prev_factor = 0.9;
    b->pb_start_factor = 0.85;
    b->pb_dated = 20231225;
    b->pb_cdi_stages.pbs_paymos = 1;
    b->pb_cdi_stages.pbs_paydd = 25;
    b->pb_cdi_stages.pbs_firstpay = 20240125;
    b->pb_cdi_stages.pbs_firstpay_period = 1;
    cm_init_current_stagep(c, b);
    piece->bpct_blkp = b;
    piece->bpct_blockno = 1;
    piece->bpct_princ = piece->bpct_int = 1;
    t->t_binfop = piece;
    t->t_nblocks = 1;
    t->t_trancheno = 1;
    t->t_origbal = orig;
    strcpy(t->t_name, "A");
    for (double &v : t->t_reported)
      v = NR;
    t->t_reported[5] = 0;
    c->cmo_blocks = b;
    c->cmo_nblocks = 1;
    c->cmo_tranches = t;
    c->cmo_ntranches = 1;
  }
  int p() const { return cm_cdu_date_to_curper(c, c->cmo_current_cdu_date); }
  int calc(DSKIO_FIELDS *later_rec = nullptr) {
    return deal_trap(c, [&] { cm_calc_t_dskiofld(c, t, &rec, later_rec, 1, 2, p()); });
  }
  double f(int k) const { return rec.dskiofld_vector[k]; }
  std::string msg() const { return top.msg(); }
};

}  // namespace monthtest

#endif
