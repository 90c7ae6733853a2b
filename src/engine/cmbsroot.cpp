// One-dimensional solvers shared by the library: a bracketing Brent solver
// that steps around points where the target cannot be computed, and
// Chandrupatla's method on a given bracket.
#include <cmath>

#include "engine/mbs.h"

namespace {

constexpr double FAILED = 9999999;
// Brent's phase ends on its tolerances alone; a NaN or zero tolerance would
// never end it, so it gives up after this many steps.
constexpr int BRENT_MAX_STEPS = 10000;
constexpr int CHANDRUPATLA_MAX_STEPS = 9999;

double sign_of(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Two same-signed values at the lower and upper point: which side the root lies on.
double outside_range(double u, double v, double bad_lo, double bad_hi) {
  if (u > v)
    return u > 0 ? bad_hi : bad_lo;
  if (v > u)
    return u > 0 ? bad_lo : bad_hi;
  return FAILED;
}

}  // namespace

double dabs(double a) { return a < 0 ? -a : a; }

double mbs__newton_2(void *mbp, MBS_ROOT_FCN fcn, double /*cur_val*/, double expect_func_val, double *loc_min_val,
                     double *loc_max_val, double abs_tolerance, double rel_tolerance, double bad_calc_val_lo,
                     double bad_calc_val_hi) {
  if (*loc_min_val > *loc_max_val) {
    double *t = loc_min_val;
    loc_min_val = loc_max_val;
    loc_max_val = t;
  }
  double lo = *loc_min_val, hi = *loc_max_val;
  const double tol = abs_tolerance;
  const double f_lo = fcn(mbp, lo);
  const double f_hi = fcn(mbp, hi);
  const bool bad_lo = f_lo == FAILED, bad_hi = f_hi == FAILED;
  if (bad_lo && bad_hi)
    return FAILED;

  double a, fa, b, fb;  // the bracket, lower and upper point
  if (bad_lo) {
    const double g_hi = f_hi - expect_func_val;
    if (g_hi == 0)
      return hi;
    double p = hi, g_p = g_hi, m = (lo + hi) / 2;
    while (g_p * g_hi > 0) {
      if (dabs(m - lo) <= tol) {
        *loc_min_val = p;
        return outside_range(g_p, g_hi, bad_calc_val_lo, bad_calc_val_hi);
      }
      const double f_m = fcn(mbp, m);
      if (f_m == FAILED) {
        lo = m;
        m = (lo + p) / 2;
      } else {
        p = m;
        g_p = f_m - expect_func_val;
        m = (p + lo) / 2;
      }
    }
    a = p, fa = g_p, b = hi, fb = g_hi;
  } else if (bad_hi) {
    const double g_lo = f_lo - expect_func_val;
    if (g_lo == 0)
      return lo;
    double p = lo, g_p = g_lo, m = (lo + hi) / 2;
    while (g_lo * g_p > 0) {
      if (dabs(m - hi) <= tol) {
        *loc_max_val = p;
        return outside_range(g_lo, g_p, bad_calc_val_lo, bad_calc_val_hi);
      }
      const double f_m = fcn(mbp, m);
      if (f_m == FAILED) {
        hi = m;
        m = (hi + p) / 2;
      } else {
        p = m;
        g_p = f_m - expect_func_val;
        m = (p + hi) / 2;
      }
    }
    a = lo, fa = g_lo, b = p, fb = g_p;
  } else {
    a = lo, fa = f_lo - expect_func_val, b = hi, fb = f_hi - expect_func_val;
    if (fa != 0 && fb != 0 && fa * sign_of(fb) > 0)
      return outside_range(fa, fb, bad_calc_val_lo, bad_calc_val_hi);
  }

  double z = a, fz = fa, d = b - a, e = d;
  bool stepped_to_a = false;
  for (int step = 0; step < BRENT_MAX_STEPS; step++) {
    if (dabs(fz) < dabs(fb)) {
      a = b, b = z, z = a;
      fa = fb, fb = fz, fz = fa;
    }
    const double tol1 = 2 * rel_tolerance * dabs(b) + 0.5 * abs_tolerance;
    const double xm = 0.5 * (z - b);
    if (dabs(xm) <= tol1 || fb == 0)
      return b;
    if (dabs(e) >= tol1 && dabs(fa) > dabs(fb)) {
      const double s = fb / fa;
      double p, q;
      if (a == z) {
        p = 2 * xm * s;
        q = 1 - s;
      } else {
        const double q1 = fa / fz, r = fb / fz;
        p = s * (2 * xm * q1 * (q1 - r) - (b - a) * (r - 1));
        q = (q1 - 1) * (r - 1) * (s - 1);
      }
      if (p > 0)
        q = -q;
      else
        p = -p;
      const double e_old = e;
      if (2 * p < 3 * xm * q - dabs(tol1 * q) && 2 * p < dabs(e_old * q)) {
        e = d;
        d = p / q;
      } else {
        d = xm;
        e = d;
      }
    } else {
      d = xm;
      e = d;
    }
    a = b, fa = fb;
    b += dabs(d) > tol1 ? d : xm > 0 ? tol1 : -tol1;

    double f_b;
    for (;;) {
      if (b < lo || b > hi)
        return FAILED;
      f_b = fcn(mbp, b);
      if (f_b != FAILED)
        break;
      if (dabs(b - a) > tol1 && !stepped_to_a) {
        stepped_to_a = true;
        b = (a + b) / 2;
      } else if (dabs(b - z) > tol1) {
        b = (z + b) / 2;
      } else {
        return FAILED;
      }
    }
    stepped_to_a = false;
    fb = f_b - expect_func_val;
    if (sign_of(fb) * sign_of(fz) > 0) {
      z = a, fz = fa;
      d = e = b - a;
    }
  }
  return FAILED;
}

double mbs__newton(void *mbp, MBS_ROOT_FCN fcn, double cur_val, double expect_func_val, double min_val, double max_val,
                   double abs_tolerance, double rel_tolerance) {
  double lo = min_val, hi = max_val;
  return mbs__newton_2(mbp, fcn, cur_val, expect_func_val, &lo, &hi, abs_tolerance, rel_tolerance, FAILED, FAILED);
}

double mbs__chandrupatla(void *mbp, MBS_ROOT_FCN fcn, double expect_func_val, double x0, double x1,
                         double abs_tolerance, double rel_tolerance) {
  double b = x0, a = x1, z = x1;
  double fa = fcn(mbp, x1) - expect_func_val;
  double fb = fcn(mbp, x0) - expect_func_val;
  double fz = fa;
  if (fa * fb > 0)
    return FAILED;
  if (abs_tolerance < 0)
    abs_tolerance = 2.220446049250313e-16;
  if (rel_tolerance < 0)
    rel_tolerance = 4.440892098500626e-16;
  double t = 0.5;
  for (int it = 0; it < CHANDRUPATLA_MAX_STEPS; it++) {
    const double xt = a + t * (b - a);
    const double ft = fcn(mbp, xt) - expect_func_val;
    if (ft * fa > 0) {
      z = a, fz = fa;
    } else {
      z = b, fz = fb;
      b = a, fb = fa;
    }
    a = xt, fa = ft;
    double xm, fm;
    if (dabs(fa) < dabs(fb))
      xm = a, fm = fa;
    else
      xm = b, fm = fb;
    if (fm == 0 || b == z)
      return xm;
    const double tlim = (2 * rel_tolerance * dabs(xm) + abs_tolerance) / dabs(b - z);
    if (tlim > 0.5)
      return xm;
    if ((z - b) * (fz - fb) * (fb - fa) * (fb - fz) * (b - a) * (fz - fa) != 0) {
      const double xi = (a - b) / (z - b), phi = (fa - fb) / (fz - fb);
      if (phi * phi < xi && (1 - phi) * (1 - phi) < 1 - xi)
        t = fa / (fb - fa) * fz / (fb - fz) + (z - a) / (b - a) * fa / (fz - fa) * fb / (fz - fb);
      else
        t = 0.5;
    } else {
      t = 0.5;
    }
    if (t < tlim)
      t = tlim;
    if (t > 1 - tlim)
      t = 1 - tlim;
  }
  // Without convergence the last point is no answer.
  return FAILED;
}
