// The per-period questions of the deal clock on a quarterly deal: is the
// period a pay-rule period, its pay date, a block's pay day and the accrual
// start of the block's payment, asked a million times through the library
// beside a plain loop that computes the same from yyyymmdd integers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "deal/cmoclock.h"

namespace {

constexpr int kPeriods = 120;
constexpr long kDated = 20240101;

/* A quarterly deal whose bonds and one quarterly block pay from 20240325. */
struct Deal {
  OCMOMISC misc{};
  OCMO ocmo{};
  CMO *cmop = nullptr;
  PAYBLOCK *blkp = nullptr;
  Deal() {
    CMO_OCMOMISC_INTERNAL_INFO info;
    memcpy(&info, misc.ocmomisc_internal_info.internal_info_buff, sizeof info);
    info.misc_setup_mode = 1;
    memcpy(misc.ocmomisc_internal_info.internal_info_buff, &info, sizeof info);
    cmop = cmo_allocate_cmop();
    ocmo.ocmo_id = OCMO_VALID_ID;
    ocmo.ocmo_cmop = cmop;
    ocmo.ocmo_return_if_error = 1;
    cmop->cmo_where_is_matriarch = cmop;
    char dir[] = "cdi_dir cdu_dir", name[] = "BENCH";
    const int code = CMO_SETUP_LONGJMP(cmop, [&] {
      cm_setup_cmop(&ocmo, &misc, 0, 0, nullptr, nullptr, dir, name, 1, 20240115);
      cmop->cmo_cdi_format_version = 1;
      cmop->cmo_deal_category = 1;
      cmop->cmo_deal_settle_date = 20231220;
      DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
      dci.dci_payrulemos = 3;
      dci.dci_bond_first_paydate = 20240325;
      dci.dci_idx_deal_offset = 1;
      blkp = orvelsys_alloc_n<PAYBLOCK>(1, &cmop->cmo_orvelsys);
      blkp->pb_blockno = cmop->cmo_nblocks = 1;
      blkp->pb_real = 1;
      blkp->pb_max_paymos = 3;
      blkp->pb_dated = kDated;
      blkp->pb_cdi_stages.pbs_firstpay = 20240325;
      blkp->pb_cdi_stages.pbs_paymos = 3;
      cmop->cmo_blocks = blkp;
      cm_init_current_stagep(cmop, blkp);
      cm_open_cdu_set_clock(cmop);
    });
    if (code) {
      fprintf(stderr, "clock set-up failed: %s\n", cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff);
      abort();
    }
  }
  ~Deal() { cmo_ifini(&cmop); }
};

Deal &deal() {
  static Deal d;
  return d;
}

struct Answers {
  int payrule;
  long paydate;
  int paydd;
  long accr_start;
};

Answers library_round(CMO *cmop, PAYBLOCK *blkp, int p) {
  Answers a;
  a.payrule = cm_is_payrule_per(cmop, p, nullptr);
  a.paydate = cm_curper_to_deal_paydate(cmop, p);
  a.paydd = cm_get_block_paydd(cmop, blkp, p);
  a.accr_start = cm_blk_paydate_to_accr_start_date(cmop, blkp, a.paydate, 0, 0, 0);
  return a;
}

/* The same answers from the deal's facts alone, read from integers the
   compiler cannot see through: the anchor, pay day, pay-rule and block
   frequency and first pay period, and the block's dated date. */
struct Facts {
  long anchor = 20240125;
  int paydd = 25, freq = 3, first = 3;
  long dated = kDated;
};

long plus_months(long yyyymmdd, int n) {
  long m = yyyymmdd / 100 % 100 - 1 + n, y = yyyymmdd / 10000;
  const long k = m >= 0 ? m / 12 : (m - 11) / 12;
  return (y + k) * 10000 + (m - 12 * k + 1) * 100 + yyyymmdd % 100;
}

Answers plain_round(const Facts &f, int p) {
  Answers a;
  a.payrule = p >= f.first && (p - f.first) % f.freq == 0;
  a.paydate = plus_months(f.anchor, p - 1) / 100 * 100 + f.paydd;
  a.paydd = f.paydd;
  const int next = p <= f.first ? f.first : p + (f.freq - (p - f.first) % f.freq) % f.freq;
  const long start = next - f.freq >= f.first ? plus_months(a.paydate, next - f.freq - p) : f.dated;
  a.accr_start = start < f.dated ? f.dated : start;
  return a;
}

bool same(const Answers &x, const Answers &y) {
  return x.payrule == y.payrule && x.paydate == y.paydate && x.paydd == y.paydd && x.accr_start == y.accr_start;
}

void BM_ClockQueries_Library(benchmark::State &st) {
  Deal &d = deal();
  const Facts facts;
  for (int p = 1; p <= kPeriods; p++)
    if (!same(library_round(d.cmop, d.blkp, p), plain_round(facts, p))) {
      st.SkipWithError("the library and the plain loop disagree");
      return;
    }
  int p = 0;
  for (auto _ : st) {
    p = p % kPeriods + 1;
    Answers a = library_round(d.cmop, d.blkp, p);
    benchmark::DoNotOptimize(a);
  }
}

void BM_ClockQueries_PlainC(benchmark::State &st) {
  Facts facts;
  benchmark::DoNotOptimize(&facts);
  int p = 0;
  for (auto _ : st) {
    p = p % kPeriods + 1;
    benchmark::ClobberMemory();
    Answers a = plain_round(facts, p);
    benchmark::DoNotOptimize(a);
  }
}

BENCHMARK(BM_ClockQueries_Library)->Iterations(1000000);
BENCHMARK(BM_ClockQueries_PlainC)->Iterations(1000000);

}  // namespace

BENCHMARK_MAIN();
