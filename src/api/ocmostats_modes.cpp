// Tranche statistics of the public interface: the one given value turned
// into the price/yield family by mode, then average lives, duration,
// convexity, the spread over the caller's curve, margins and net money.
#include <cmath>

#include "analytics/bond.h"
#include "api/ocmostats_int.h"

namespace {

constexpr double UNDEF = 9999999;
constexpr double BASIS_MIN = 0.0005;
enum { DETAIL_YIELD, DETAIL_SPREAD, DETAIL_MARGIN, DETAIL_MARGIN_BEQ };
enum { AUX_PRICE, AUX_MARGIN, AUX_WAL, AUX_WAL_PRINC };

// Stands in for the discount-margin solver until it is built.
double disc_margin(CMO *cmop, int, double, int, int, double) { cm_not_yet(cmop, "discount-margin statistics"); }

struct Modes {
  OCMOY_STATS_CALL &call;
  OCMO *o = call.ocmop;
  CMO *c = call.cmop;
  double full_price = UNDEF;

  OCMOT_DETAIL *deal_detail(int item) const { return &c->cmo_ocmot_result_detail_info[item]; }
  bool basis_ok() const { return call.tbasis >= BASIS_MIN; }

  // The caller's curve read at a maturity from its first node; the maturity
  // read goes to the spread's maturity.
  double curve_yield(double maturity) {
    int period = 0;
    return cmo_yldcrv_yield_at_maturity(c, o->ocmo_yldcrv_nodes, o->ocmo_yldcrv_vals, o->ocmo_yldcrv_n_nodes, maturity,
                                        &o->ocmot_spread_maturity, &period);
  }

  // A requested auxiliary vector is opened for the measure that fills it.
  void open_aux(int k) {
    if (o->ocmo_stats_calc_aux_vects[k])
      o->ocmot_aux_vectors[k] = cm_setup_stats_calc_aux_vects(c, k, 1);
  }
  void close_aux(int k) {
    if (o->ocmo_stats_calc_aux_vects[k])
      cm_setup_stats_calc_aux_vects(c, k, 0);
  }

  void yield_from_full() {
    o->ocmot_yield = cmo__price(c, call.trno, 0, 0, full_price, o->ocmot_accrued, call.tbasis, call.raw_curbal);
    o->ocmot_result_detail[DETAIL_YIELD] = o->ocmot_yield == UNDEF ? deal_detail(DETAIL_YIELD) : nullptr;
  }

  void prices_from_full() {
    o->ocmot_pricei = full_price;
    o->ocmot_price = full_price - o->ocmot_accrued;
    if (basis_ok()) {
      o->ocmot_price100 = o->ocmot_price * 100 / call.tbasis;
      o->ocmot_price100i = full_price * 100 / call.tbasis;
    }
  }

  void price_from_yield(double yield, int spread_over_yldcrv) {
    open_aux(AUX_PRICE);
    full_price = cmo__price(c, call.trno, 1, spread_over_yldcrv, yield, o->ocmot_accrued, call.tbasis, call.raw_curbal);
    close_aux(AUX_PRICE);
    if (full_price == UNDEF) {
      o->ocmot_price = o->ocmot_pricei = o->ocmot_price100 = o->ocmot_price100i = UNDEF;
      o->ocmot_yield = spread_over_yldcrv == 0 ? yield : UNDEF;
      o->ocmot_result_detail[DETAIL_YIELD] = nullptr;
      o->ocmot_aux_vectors[AUX_PRICE] = nullptr;
      return;
    }
    if (spread_over_yldcrv == 0) {
      o->ocmot_yield = yield;
      o->ocmot_result_detail[DETAIL_YIELD] = nullptr;
    } else {
      yield_from_full();
    }
    prices_from_full();
  }

  // A yield from a price per 100 needs a basis to scale it.
  void yield_unless_no_basis() {
    if (std::fabs(call.tbasis) >= BASIS_MIN) {
      yield_from_full();
    } else {
      o->ocmot_yield = UNDEF;
      o->ocmot_result_detail[DETAIL_YIELD] = nullptr;
    }
  }

  bool margin_computable() const {
    const int dmi = call.disc_margin_over_index;
    if (!o->ocmo_calc_disc_margin)
      return false;
    if (dmi == 9999)
      return true;
    if (dmi < 0)
      return false;
    if (call.trno == CMO_STATS_FROM_STATSPARAM)
      return true;
    return o->ocmo_vindex_info && o->ocmo_vindex_info[dmi] && o->ocmo_vindex_info[dmi]->index_referenced;
  }
  int margin_freq() const { return o->ocmo_stats_yld_freq < 1 ? 12 : o->ocmo_stats_yld_freq; }

  void average_lives() {
    open_aux(AUX_WAL);
    open_aux(AUX_WAL_PRINC);
    o->ocmot_wal = cmo__calc_wal(o, call.util_mbp, o->ocmot_yield, 1);
    close_aux(AUX_WAL);
    close_aux(AUX_WAL_PRINC);
    if (o->ocmot_wal == UNDEF)
      o->ocmot_aux_vectors[AUX_WAL] = nullptr;
    if (o->ocmot_wal_princ == UNDEF)
      o->ocmot_aux_vectors[AUX_WAL_PRINC] = nullptr;
  }

  // false: the mode ends the call without derived measures.
  bool dispatch() {
    const double v = call.py_val;
    switch (call.mode) {
      case 1:
        o->ocmot_price = v;
        o->ocmot_pricei = full_price = o->ocmot_accrued + v;
        if (!basis_ok() && call.trno >= 0 && cm_trancheno_to_trp(c, call.trno)->t_expp &&
            o->ocmot_vectors[3] == CMO_ZEROVECT) {
          o->ocmot_price100 = o->ocmot_price100i = UNDEF;
        } else if (basis_ok()) {
          o->ocmot_price100 = o->ocmot_price * 100 / call.tbasis;
          o->ocmot_price100i = full_price * 100 / call.tbasis;
        }
        yield_from_full();
        return true;
      case 2:
        full_price = v;
        prices_from_full();
        yield_from_full();
        return true;
      case 3:
        o->ocmot_price100 = v;
        o->ocmot_price100i = o->ocmot_accrued100 + v;
        o->ocmot_price = v * call.tbasis * 0.01;
        o->ocmot_pricei = full_price = o->ocmot_accrued + o->ocmot_price;
        yield_unless_no_basis();
        return true;
      case 4:
        o->ocmot_price100i = v;
        o->ocmot_price100 = v - o->ocmot_accrued100;
        o->ocmot_price = o->ocmot_price100 * call.tbasis * 0.01;
        o->ocmot_pricei = full_price = call.tbasis * v * 0.01;
        yield_unless_no_basis();
        return true;
      case 5:
        price_from_yield(v, 0);
        return true;
      case 6:
      case 8:
        return margin_mode();
      case 7:
        return spread_mode();
      case 11:
        price_from_yield(0, 11);
        return true;
      case 12:
        o->ocmot_price = call.torigface * v * 0.01;
        o->ocmot_pricei = full_price = o->ocmot_accrued + o->ocmot_price;
        if (basis_ok()) {
          o->ocmot_price100 = o->ocmot_price * 100 / call.tbasis;
          o->ocmot_price100i = full_price * 100 / call.tbasis;
        }
        yield_from_full();
        return true;
      case 13:
        full_price = call.torigface * v * 0.01;
        prices_from_full();
        yield_from_full();
        return true;
      default:
        if (!o->ocmo_select_ocmot_vect_default && cm_checking(c, 0)) {
          OcmoyCheckingBracket bracket(c);
          cm_fatalf(c, "%s", "OCMO_STATS:  bad price/yield mode");
        }
        return true;
    }
  }

  bool margin_mode() {
    const bool beq = call.mode == 8;
    if (!margin_computable() || (beq && call.trno == OCMO_TRANCHE_CF_OVERRIDE))
      return false;
    const double v = call.py_val;
    open_aux(AUX_PRICE);
    if (beq) {
      o->ocmot_disc_margin_beq = v;
      full_price = disc_margin(c, 1, v * 0.01, call.disc_margin_over_index, 2, 0);
    } else {
      o->ocmot_disc_margin = v;
      open_aux(AUX_MARGIN);
      full_price = disc_margin(c, 1, v * 0.01, call.disc_margin_over_index, margin_freq(), 0);
      close_aux(AUX_MARGIN);
    }
    close_aux(AUX_PRICE);
    if (full_price == UNDEF) {
      o->ocmot_yield = UNDEF;
      o->ocmot_result_detail[DETAIL_YIELD] = nullptr;
      o->ocmot_aux_vectors[AUX_PRICE] = nullptr;
      if (!beq)
        o->ocmot_aux_vectors[AUX_MARGIN] = nullptr;
      return false;
    }
    prices_from_full();
    yield_from_full();
    return true;
  }

  bool spread_mode() {
    const double v = call.py_val;
    o->ocmot_spread = v;
    const int method = o->ocmo_yldcrv_spread_method;
    if (method == 6) {
      price_from_yield(v / 100, 1);
    } else if (method == 2 || method == 3) {
      cm_not_yet(c, "spreads over the curve at the modified duration");
    } else {
      const double yield = v / 100 + curve_yield(cm_yldcrv_spread_wal_maturity(o));
      price_from_yield(yield, 0);
    }
    return true;
  }

  void spread() {
    o->ocmot_result_detail[DETAIL_SPREAD] = nullptr;
    if (!o->ocmo_yldcrv_nodes || !o->ocmo_yldcrv_vals || o->ocmo_yldcrv_n_nodes <= 0 || o->ocmot_matures == 0) {
      o->ocmot_spread = o->ocmot_spread_maturity = UNDEF;
      return;
    }
    const int method = o->ocmo_yldcrv_spread_method;
    if (method == 6) {
      const double s = cmo__price(c, call.trno, 0, 1, full_price, o->ocmot_accrued, call.tbasis, call.raw_curbal);
      if (s == UNDEF) {
        o->ocmot_spread = UNDEF;
        o->ocmot_result_detail[DETAIL_SPREAD] = deal_detail(DETAIL_SPREAD);
      } else {
        o->ocmot_spread = s * 100;
      }
      return;
    }
    const double at_maturity =
        curve_yield(method == 2 || method == 3 ? o->ocmot_moddurn : cm_yldcrv_spread_wal_maturity(o));
    if (o->ocmot_yield != UNDEF) {
      o->ocmot_spread = (o->ocmot_yield - at_maturity) * 100;
      return;
    }
    o->ocmot_spread = UNDEF;
    const OCMOT_DETAIL *yd = o->ocmot_result_detail[DETAIL_YIELD];
    if (yd && (yd->ocmotdtl_type == 1 || yd->ocmotdtl_type == 2)) {
      OCMOT_DETAIL *sd = deal_detail(DETAIL_SPREAD);
      sd->ocmotdtl_type = yd->ocmotdtl_type;
      sd->ocmotdtl_value = (yd->ocmotdtl_value - at_maturity) * 100;
      o->ocmot_result_detail[DETAIL_SPREAD] = sd;
    }
  }

  void margins() {
    if (!margin_computable())
      return;
    const int dmi = call.disc_margin_over_index;
    const int freq = margin_freq();
    bool has_solution = true;
    if (call.mode != 6) {
      open_aux(AUX_MARGIN);
      o->ocmot_disc_margin = disc_margin(c, 2, full_price, dmi, freq, 0);
      if (o->ocmot_disc_margin == UNDEF)
        o->ocmot_result_detail[DETAIL_MARGIN] = deal_detail(DETAIL_MARGIN);
      close_aux(AUX_MARGIN);
      if (o->ocmot_disc_margin != UNDEF) {
        o->ocmot_disc_margin *= 100;
      } else {
        has_solution = false;
        o->ocmot_aux_vectors[AUX_MARGIN] = nullptr;
      }
    }
    if (call.mode == 8)
      return;
    if (freq == 2 && call.mode != 6) {
      o->ocmot_disc_margin_beq = o->ocmot_disc_margin;
      o->ocmot_result_detail[DETAIL_MARGIN_BEQ] = o->ocmot_result_detail[DETAIL_MARGIN];
    } else if (has_solution) {
      const double first_guess = o->ocmot_disc_margin == UNDEF ? 0 : o->ocmot_disc_margin / 100;
      o->ocmot_disc_margin_beq = disc_margin(c, 3, full_price, dmi, 2, first_guess);
      if (o->ocmot_disc_margin_beq == UNDEF)
        o->ocmot_result_detail[DETAIL_MARGIN_BEQ] = deal_detail(DETAIL_MARGIN_BEQ);
      else
        o->ocmot_disc_margin_beq *= 100;
    }
  }

  void net_money() {
    if (call.trno < 0)
      return;
    const double price100_princ_bal =
        o->ocmot_face_curbal < BASIS_MIN ? 0 : o->ocmot_price100 * call.tbasis / o->ocmot_face_curbal;
    double curbal = 0;
    cmo__netmoney(c, call.trno, o->ocmot_face, price100_princ_bal, &curbal, &o->ocmot_princ_amt, &o->ocmot_int_amt,
                  &o->ocmot_cost_amt);
  }

  void run() {
    average_lives();
    if (!dispatch())
      return;
    // An undefined price stays undefined with the accrued interest on top.
    full_price = o->ocmot_price == UNDEF ? UNDEF : o->ocmot_accrued + o->ocmot_price;
    o->ocmot_moddurn = cmo__moddurn(c, call.util_mbp, full_price, o->ocmot_yield);
    o->ocmot_convexity = cmo__convexity(c, call.util_mbp, full_price, o->ocmot_yield);
    if (o->ocmo_collat_list) {
      cmo__bond_yield_to_opt(c, o->ocmo_collat_list->pi_pibondp, full_price, call.tbasis);
      if (o->ocmo_collat_wavg)
        cmo__bond_yield_to_opt(c, o->ocmo_collat_wavg->pi_pibondp, full_price, call.tbasis);
    }
    if (call.mode != 7)
      spread();
    margins();
    net_money();
  }
};

}  // namespace

void ocmoy_stats_modes(OCMOY_STATS_CALL &call) {
  Modes m{call};
  m.run();
}
