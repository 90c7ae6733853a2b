// Date helpers of the bond mathematics: business days on day numbers with a
// holiday vector, coupon stepping, coupon lengths and year fractions, price
// text in fractions of a point, and total-return quotation types.
#include <cmath>
#include <cstdio>

#include "sys/datecalc.h"

/* ------------------------------------------------------------------ */
/* Business days on day numbers                                         */
/* ------------------------------------------------------------------ */

// The holiday vector is ascending: the scan ends at the first entry past the day.
static bool is_holiday(JUL j, int n_holydays, const JUL *vholydays) {
  if (!vholydays)
    return false;
  for (int i = 0; i < n_holydays; ++i) {
    if (vholydays[i] == j)
      return true;
    if (vholydays[i] > j)
      return false;
  }
  return false;
}

static bool is_bday(JUL j, int n_holydays, const JUL *vholydays, int sat_is_bday) {
  const int wd = orvel_dayweek(j);
  if (wd == 0 || (wd == 6 && !sat_is_bday))
    return false;
  return !is_holiday(j, n_holydays, vholydays);
}

// The first business day from j in direction dir, at most one year away.
static JUL scan_bday(JUL j, int dir, int n_holydays, const JUL *vholydays, int sat_is_bday) {
  int m, d, y;
  orvel_jul2mdy(j, &m, &d, &y);
  const JUL limit = orvel_mdy2jul(m, d, y + dir);
  for (; dir > 0 ? j < limit : j > limit; j += dir)
    if (is_bday(j, n_holydays, vholydays, sat_is_bday))
      return j;
  return limit;
}

JUL date_of_next_bday(int m, int d, int y, int n_holydays, const JUL *vholydays, int sat_is_bday) {
  return scan_bday(orvel_mdy2jul(m, d, y), 1, n_holydays, vholydays, sat_is_bday);
}

JUL date_of_prev_bday(int m, int d, int y, int n_holydays, const JUL *vholydays, int sat_is_bday) {
  return scan_bday(orvel_mdy2jul(m, d, y), -1, n_holydays, vholydays, sat_is_bday);
}

int first_bday_of_month(int m, int y, int n_holydays, const JUL *vholydays, int sat_is_bday) {
  int mm, dd, yy;
  orvel_jul2mdy(date_of_next_bday(m, 1, y, n_holydays, vholydays, sat_is_bday), &mm, &dd, &yy);
  return dd;
}

JUL add_n_bdays_date(int m1, int d1, int y1, int n_bdays, int n_holydays, const JUL *vholydays, int sat_is_bday) {
  const JUL start = orvel_mdy2jul(m1, d1, y1);
  if (n_bdays == 0)
    return start;
  if (n_bdays > 0) {
    JUL j = scan_bday(start, 1, n_holydays, vholydays, sat_is_bday);
    for (int k = 0; k < n_bdays; ++k)
      j = scan_bday(j + 1, 1, n_holydays, vholydays, sat_is_bday);
    return j;
  }
  // Backward the start may rest on a Saturday whatever the flag says.
  JUL j = scan_bday(start, -1, n_holydays, vholydays, 1);
  for (int k = 0; k < -n_bdays; ++k)
    j = scan_bday(j - 1, -1, n_holydays, vholydays, sat_is_bday);
  return j;
}

/* ------------------------------------------------------------------ */
/* Coupon dates                                                         */
/* ------------------------------------------------------------------ */

static void step_coupon(int *loc_m, int *loc_d, int *loc_y, int freq, int end_of_mo_rule, int d_matur, int dir) {
  int m = *loc_m, d = *loc_d, y = *loc_y;
  if (d_matur < 1 || d_matur > 31)
    d_matur = d;
  const bool at_month_end = orvel_endmont(m, d, y);
  int months = 0, days = 0;
  switch (freq) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 12:
      months = 12 / freq;
      break;
    case 24:
      days = orvel_daysmon(m, d, y) / 2;
      break;
    case 52:
      days = orvel_daysmon(m, d, y) / 4;
      break;
    case 365:
      days = 1;
      break;
    default:
      *loc_m = *loc_d = *loc_y = 0;
      return;
  }
  if (days) {
    add_yyyy_mm_dd_cal(&y, &m, &d, (long)dir * days);
  } else {
    m += dir * months;
    while (m > 12) {
      m -= 12;
      ++y;
    }
    while (m < 1) {
      m += 12;
      --y;
    }
    const int len = orvel_daysmon(m, 1, y);
    d = (len < d_matur || (at_month_end && end_of_mo_rule == 0)) ? len : d_matur;
  }
  *loc_m = m;
  *loc_d = d;
  *loc_y = y;
}

void orvel_inccoup(int *loc_m_coup, int *loc_d_coup, int *loc_y_coup, int freq, int end_of_mo_rule, int d_matur) {
  step_coupon(loc_m_coup, loc_d_coup, loc_y_coup, freq, end_of_mo_rule, d_matur, 1);
}

void orvel_deccoup(int *loc_m_coup, int *loc_d_coup, int *loc_y_coup, int freq, int end_of_mo_rule, int d_matur) {
  step_coupon(loc_m_coup, loc_d_coup, loc_y_coup, freq, end_of_mo_rule, d_matur, -1);
}

double std_coup_length(int freq, int cal_basis, int m_begin, int d_begin, int y_begin, int m_end, int d_end, int y_end,
                       int std_or_actual) {
  if (cal_basis == 3 || cal_basis == 6 || cal_basis == 9) {
    if (std_or_actual)
      return 365.25 / freq;
    return orvel_daydiff(m_begin, d_begin, y_begin, m_end, d_end, y_end, cal_basis, 0);
  }
  return (double)orvel_daysyr(y_begin, cal_basis) / freq;
}

double orvel_fracann(int m_begin, int d_begin, int y_begin, int m_end, int d_end, int y_end, int cal_basis) {
  const double days = orvel_daydiff(m_begin, d_begin, y_begin, m_end, d_end, y_end, cal_basis, 0);
  return days / std_coup_length(1, cal_basis, m_end, d_end, y_end - 1, m_end, d_end, y_end, 0);
}

int orvel_day31fx(int m, int d, int y, int cal_basis) {
  const bool thirty_day_basis =
      (cal_basis >= 1 && cal_basis <= 6) || cal_basis == 10 || cal_basis == 13 || cal_basis == 15;
  return (d == 31 && m != 0 && y > 1900 && thirty_day_basis) ? 30 : d;
}

/* ------------------------------------------------------------------ */
/* Price text and small numeric helpers                                 */
/* ------------------------------------------------------------------ */

char *price_format(double inputnum, int desired_units, char *out_buff) {
  // Every text is far shorter than this bound; it only guards the write.
  const size_t cap = 64;
  const bool with_suffix = desired_units < 0;
  long long fractions = with_suffix ? -2LL * desired_units : desired_units;
  if (fractions == 0)
    fractions = 1;  // no fractions asked for: whole points
  const double half = 0.5 / (double)fractions;
  double x = inputnum < 0 ? inputnum - half : inputnum + half;
  // Keep the integer part representable; such prices are no prices anyway.
  if (!(std::fabs(x) < 9e15))
    x = x < 0 ? -9e15 : 9e15;
  const long long ip = (long long)x;
  long long count = (long long)((x - (double)ip) * (double)fractions);
  if (count < 0)
    count = -count;
  const char *sign = (ip == 0 && inputnum < 0) ? "-" : "";
  const char *suffix = "";
  if (with_suffix) {
    suffix = (count % 2) ? "+" : " ";
    count /= 2;
  }
  snprintf(out_buff, cap, "%s%lld-%02lld%s", sign, ip, count, suffix);
  return out_buff;
}

double win_fabs(double x) {
  return std::fabs(x);
}

double wtavg(int items_in_vector, const double *valvector, const double *wtvector1, const double *wtvector2) {
  if (items_in_vector == 1)
    return valvector[0];
  double sum = 0.0, weights = 0.0;
  for (int i = 0; i < items_in_vector; ++i) {
    const double w = wtvector2 ? wtvector1[i] * wtvector2[i] : wtvector1[i];
    sum += valvector[i] * w;
    weights += w;
  }
  return sum / weights;
}

/* ------------------------------------------------------------------ */
/* Total return between quotation types                                 */
/* ------------------------------------------------------------------ */

static const double BAD_RETURN_INPUT = 9999999.0;

double tot_return__eq(double in_ret, int in_type, int out_type, int freq, int in_calbasis, int out_calbasis,
                      int m_begin, int d_begin, int y_begin, int m_redeem, int d_redeem, int y_redeem) {
  if (!orvel_vaiddat(m_begin, d_begin, y_begin, nullptr) || !orvel_vaiddat(m_redeem, d_redeem, y_redeem, nullptr))
    return BAD_RETURN_INPUT;
  if (orvel_mdy2jul(m_redeem, d_redeem, y_redeem) < orvel_mdy2jul(m_begin, d_begin, y_begin))
    return BAD_RETURN_INPUT;
  const auto needs_freq = [](int type) { return type == 1 || type == 3; };
  if ((needs_freq(in_type) || needs_freq(out_type)) && freq <= 0)
    return BAD_RETURN_INPUT;

  const double n1 = orvel_daydiff(m_begin, d_begin, y_begin, m_redeem, d_redeem, y_redeem, in_calbasis, 0);
  if (n1 == 0)
    return 0.0;
  const double y1 = orvel_daysyr(y_begin, in_calbasis);
  double h;  // the holding-period return in percent
  switch (in_type) {
    case 1: {
      const double base = 1.0 + in_ret / 100.0 / freq;
      h = base > 0 ? (std::pow(base, n1 / (y1 / freq)) - 1.0) * 100.0 : -100.0;
      break;
    }
    case 2:
      h = in_ret * n1 / y1;
      break;
    case 3:
      h = in_ret * (n1 / (y1 / freq)) / freq;
      break;
    default:
      h = in_ret;
  }

  const double n2 = orvel_daydiff(m_begin, d_begin, y_begin, m_redeem, d_redeem, y_redeem, out_calbasis, 0);
  if (n2 == 0)
    return 0.0;
  const double y2 = orvel_daysyr(y_begin, out_calbasis);
  switch (out_type) {
    case 1: {
      const double base = 1.0 + h / 100.0;
      if (base <= 0)
        return -100.0 * freq;
      return 100.0 * freq * (std::pow(base, 1.0 / (n2 / (y2 / freq))) - 1.0);
    }
    case 2:
      return h * y2 / n2;
    case 3:
      return 100.0 * freq * (h / 100.0 / (n2 / (y2 / freq)));
    default:
      return h;
  }
}
