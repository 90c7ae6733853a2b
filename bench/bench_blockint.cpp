// The period's block interest: pay_blocks_int over many fixed-rate monthly
// blocks for every period of a run, beside a plain C loop that draws the same
// 30/360 interest from the account.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_deal.h"
#include "payment/cmoint.h"

namespace {

constexpr int kBlocks = 200;
constexpr int kPeriods = 360;

struct Deal {
  benchdeal::Deal d{1};
  CMO *cmop = d.cmop;
  Deal() {
    cmop->cmo_curper_anchor_date = 20240125;
    cmop->cmo_deal_paydd = 25;
    cmop->cmo_deal_clock_info.dci_pay_dd = 25;
    cmop->cmo_clock_period_months = 1;
    cmop->cmo_startper = 1;
    cmop->cmo_lastper = kPeriods;
    for (int i = kBlocks; i >= 1; i--) {
      PAYBLOCK *b = orvelsys_alloc_n<PAYBLOCK>(1, &cmop->cmo_orvelsys);
      b->pb_blockno = i;
      b->pb_real = 1;
      b->pb_bal = b->pb_orig_bal = 1000000.0 * i;
      b->pb_coupon = 2 + 0.01 * i;
      b->pb_dated = 20231225;
      b->pb_cdi_stages.pbs_paymos = 1;
      b->pb_cdi_stages.pbs_paydd = 25;
      b->pb_cdi_stages.pbs_firstpay = 20240125;
      b->pb_cdi_stages.pbs_firstpay_period = 1;
      b->pb_cdi_stages.pbs_paymos_anchor_per = 1;
      b->pb_cur_intratep = &b->pb_cdi_stages.pbs_intrate;
      cm_init_current_stagep(cmop, b);
      b->pb_next = cmop->cmo_blocks;
      cmop->cmo_blocks = b;
    }
    cmop->cmo_nblocks = kBlocks;
  }
};

Deal &deal() {
  static Deal d;
  return d;
}

// One run: every period resets the blocks, counts their days and pays them.
double library_run(CMO *cmop) {
  cmop->cmo_account = 0;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    for (int p = 1; p <= kPeriods; p++) {
      cmop->cmo_curper = p;
      cmop->cmo_cur_paydate = addmo_yyyymmdd(20240125, p - 1);
      for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
        b->pb_optimalint_calc_curper = 0;
        b->pb_prev_intpay_date = 0;
        cmo_init_block_ndays_accrue_int(cmop, b, 1);
      }
      pay_blocks_int(cmop, 0);
    }
  });
  if (code) {
    fprintf(stderr, "pay_blocks_int failed: %s\n", cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff);
    abort();
  }
  return cmop->cmo_account;
}

struct PlainBlock {
  double bal, coupon;
};

double plain_run(const std::vector<PlainBlock> &blocks) {
  double account = 0;
  for (int p = 1; p <= kPeriods; p++)
    for (const PlainBlock &b : blocks)
      account -= 30 * (b.coupon * b.bal * 0.01) / 360;
  return account;
}

std::vector<PlainBlock> plain_blocks() {
  std::vector<PlainBlock> v;
  for (int i = 1; i <= kBlocks; i++)
    v.push_back({1000000.0 * i, 2 + 0.01 * i});
  return v;
}

void BM_PayBlocksInt_Library(benchmark::State &st) {
  Deal &d = deal();
  const double expect = plain_run(plain_blocks());
  if (std::fabs(library_run(d.cmop) - expect) > 1e-6 * std::fabs(expect)) {
    st.SkipWithError("the library and the plain loop disagree");
    return;
  }
  for (auto _ : st)
    benchmark::DoNotOptimize(library_run(d.cmop));
  st.SetItemsProcessed(st.iterations() * kBlocks * kPeriods);
}

void BM_PayBlocksInt_PlainC(benchmark::State &st) {
  std::vector<PlainBlock> blocks = plain_blocks();
  benchmark::DoNotOptimize(blocks.data());
  for (auto _ : st) {
    benchmark::ClobberMemory();
    benchmark::DoNotOptimize(plain_run(blocks));
  }
  st.SetItemsProcessed(st.iterations() * kBlocks * kPeriods);
}

}  // namespace

BENCHMARK(BM_PayBlocksInt_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PayBlocksInt_PlainC)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
