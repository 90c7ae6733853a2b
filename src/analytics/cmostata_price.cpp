// A tranche's full price from its yield (or spread) and the yield from the
// price: a ladder of ever wider ranges for the bracketing root finder.
#include "analytics/bond.h"
#include "engine/mbs.h"

namespace {

constexpr double FAILED = 9999999, BELOW = 9999999.1, ABOVE = 9999999.2;

struct Try {
  double lo, hi, guess, abs_tol, rel_tol;
  int when;  // 0 always, 1 after a failure or above the range, -1 after a failure or below it
};
constexpr Try ladder[] = {
    {-10, 40, 10, 1e-9, 1e-10, 0},         {39, 1000, 100, 1e-6, 1e-7, 1},   {-99.999999, -9, -50, 1e-6, 1e-7, -1},
    {990, 10000, 1000, 1e-6, 1e-7, 1},     {-199, -100, -150, 1e-6, 1e-7, -1},
};

double yield_from_price(CMO *cmop, double price, int item, double mult) {
  bool forced_low = false;
  for (;;) {
    double highest = -1e20, lowest = 1e20, final_outcome = FAILED, last = FAILED;
    bool flat = false;
    for (int k = 0; k < (int)(sizeof ladder / sizeof ladder[0]); k++) {
      const Try &t = ladder[k];
      if (k > 0) {
        const bool want = last == FAILED || (t.when > 0 ? last == ABOVE : last == BELOW);
        if (!want)
          continue;
      }
      flat = false;
      double lo = t.lo, hi = t.hi;
      double r = mbs__newton_2(cmop, cmo_stats_docalc, t.guess, price, &lo, &hi, t.abs_tol, t.rel_tol, BELOW, ABOVE);
      if (forced_low && (r == FAILED || r == ABOVE))
        r = BELOW;
      if (r == BELOW) {
        final_outcome = BELOW;
        if (lo < lowest)
          lowest = lo;
        if (lo > t.lo)
          r = lowest;  // the valuation fails further down: go no lower
      } else if (r == ABOVE) {
        final_outcome = ABOVE;
        if (hi > highest)
          highest = hi;
        if (hi < t.hi)
          r = highest;
      } else if (r != FAILED) {
        final_outcome = r;
        flat = (r == t.lo && cmo_stats_docalc(cmop, t.hi) == price) ||
               (r == t.hi && cmo_stats_docalc(cmop, t.lo) == price);
      }
      last = r;
    }

    if (final_outcome == BELOW) {
      if (forced_low) {
        // The retry downwards found nothing either: say so rather than leave
        // the detail of an earlier call.
        cm_set_ocmot_result_detail(cmop, item, 3, FAILED);
      } else {
        cm_set_ocmot_result_detail(cmop, item, 1, lowest * mult);
      }
      return FAILED;
    }
    if (final_outcome == ABOVE) {
      const double v = cmo_stats_docalc(cmop, highest);
      if ((price - v) * price > 0 && !forced_low) {
        forced_low = true;
        continue;
      }
      cm_set_ocmot_result_detail(cmop, item, 2, highest * mult);
      return FAILED;
    }
    if (last == FAILED || flat) {
      cm_set_ocmot_result_detail(cmop, item, 3, FAILED);
      return FAILED;
    }
    cm_set_ocmot_result_detail(cmop, item, 0, last * mult);
    return last;
  }
}

}  // namespace

double cmo__price(CMO *cmop, int trno, int typ, int spread_over_yldcrv, double yield_price, double /*accrued_int*/,
                  double /*basis_bal*/, double /*total_bal*/) {
  MB *mbp = cm_thread_get_util_mbp(cmop);
  const int ncoups_remain = mbp->mb_ncoups - mbp->mb_curage;
  if (trno >= 0)
    cm_trancheno_to_trp(cmop, trno);
  if (cmop->cmo_is_mbspool == 6)
    cm_not_yet(cmop, "price and yield of a bond record");
  const int item = spread_over_yldcrv ? 1 : 0;
  if (ncoups_remain <= 0) {
    if (typ == 1)
      return 0;
    cm_set_ocmot_result_detail(cmop, item, 3, FAILED);
    return FAILED;
  }
  cmop->cmo_stats_docalc_mode = 0;
  // The yield-curve setting belongs to the caller once the search is over,
  // also when a valuation raises.
  KeepValue keep_yldcrv(cmop->cmo_do_price_on_yldcrv);
  if (cmop->cmo_stats_docalc_caller) {
    cmop->cmo_do_price_on_yldcrv = spread_over_yldcrv;
    if (spread_over_yldcrv == 11)
      cmop->cmo_stats_docalc_mode = 6;
  }
  if (typ == 1)
    return cmo_stats_docalc(cmop, yield_price);
  return yield_from_price(cmop, yield_price, item, spread_over_yldcrv ? 100 : 1);
}
