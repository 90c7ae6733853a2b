// Small numeric helpers: integer powers, rounding to a unit, cutting to a
// number of decimals, trimming printed numbers, interpolation, gcd.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sys/commutil.h"

double orvel_ipow(double base, int power) {
  // The magnitude is taken in 64 bits so that the most negative int works.
  uint64_t bits = power < 0 ? (uint64_t)(-(int64_t)power) : (uint64_t)power;
  double result = 1.0;
  for (; bits; bits >>= 1) {
    if (bits & 1)
      result *= base;
    base *= base;
  }
  return power < 0 ? 1.0 / result : result;
}

double orvel_ceil(double value, double unit, double tol) {
  const double m = std::fabs(value), u = std::fabs(unit);
  const bool round_up = (value >= 0) == (unit > 0);
  if (m >= u * 1e30)
    return value;
  // m / u stays below 1e30, beyond any integer type, so the integer part is
  // taken in floating point.
  const double n = std::trunc(m / u);
  const double lo = n * u, hi = (n + 1) * u;
  const double slack = m * tol;
  if (hi - lo < slack || !(hi - lo > 0))
    return value;
  double r;
  if (round_up)
    r = (m - lo > 0 && m - lo >= slack) ? hi : lo;
  else
    r = (hi - m > 0 && hi - m >= slack) ? lo : hi;
  return value < 0 ? -r : r;
}

// The value printed with n decimals and read back.
static double printed_value(double value, int n) {
  char buf[128];
  int len = snprintf(buf, sizeof buf, "%.*f", n, value);
  if (len >= 0 && (size_t)len < sizeof buf)
    return strtod(buf, nullptr);
  std::vector<char> big((size_t)len + 1);
  snprintf(big.data(), big.size(), "%.*f", n, value);
  return strtod(big.data(), nullptr);
}

double truncdbl(double input, int n) {
  if (n < 0)
    n = 0;
  double step = 0.5;
  for (int i = 0; i < n; ++i)
    step /= 10;
  double tol = step / 1000;
  if (input > 1)
    tol /= input;
  if (tol > 1e-12)
    tol = 1e-12;
  double candidate = input + 1, probe = input;
  while (candidate > input && std::fabs(candidate - input) >= std::fabs(candidate) * tol) {
    candidate = printed_value(probe, n);
    const double lowered = probe - step;
    if (lowered == probe)
      break;  // the step is below the number's precision; lowering cannot progress
    probe = lowered;
  }
  return candidate;
}

// Length of the part of a printed number that may be trimmed: the digits
// after its last decimal point. A text without a decimal point, or with
// anything but digits after it (an exponent), is left alone, so that 100
// never turns into 1.
static size_t trimmable_end(const char *str_buff, int length, size_t *loc_point) {
  const size_t len = length > 0 ? strnlen(str_buff, (size_t)length) : strlen(str_buff);
  size_t point = len;
  for (size_t i = len; i-- > 0;) {
    if (str_buff[i] == '.') {
      point = i;
      break;
    }
    if (str_buff[i] < '0' || str_buff[i] > '9')
      return 0;
  }
  if (point == len)
    return 0;
  *loc_point = point;
  return len;
}

void trim_float_decimals(char *str_buff, int length) {
  if (!str_buff)
    return;
  size_t point = 0;
  size_t end = trimmable_end(str_buff, length, &point);
  if (end == 0)
    return;
  while (end > point + 1 && str_buff[end - 1] == '0')
    --end;
  if (end == point + 1)
    end = point;
  str_buff[end] = '\0';
}

void trim_float_decimals_limited(char *str_buff, int length, int max_char_remove) {
  if (!str_buff)
    return;
  size_t point = 0;
  size_t end = trimmable_end(str_buff, length, &point);
  if (end == 0)
    return;
  for (int removed = 0; removed < max_char_remove && end > point + 1 && str_buff[end - 1] == '0'; ++removed)
    --end;
  str_buff[end] = '\0';
}

int float_decimals(double number, int min_decimals, int max_decimals) {
  if (max_decimals <= 0)
    return 0;
  const int len = snprintf(nullptr, 0, "%.*f", max_decimals, number);
  if (len <= 0)
    return max_decimals;
  std::vector<char> buf((size_t)len + 1);
  snprintf(buf.data(), buf.size(), "%.*f", max_decimals, number);
  int zeros = 0;
  for (int i = len - 1; i >= 0 && buf[(size_t)i] == '0' && zeros < max_decimals; --i)
    ++zeros;
  const int need = max_decimals - zeros;
  return need < min_decimals ? min_decimals : need;
}

double linappr(double x1, double y1, double x2, double y2, double x) {
  if (x1 == x2)
    return y1;
  return y1 + (y2 - y1) / (x2 - x1) * (x - x1);
}

int gcd(int x, int y) {
  // Magnitudes in 64 bits: a zero or negative argument would otherwise divide
  // by zero or never end.
  int64_t a = std::llabs((long long)x), b = std::llabs((long long)y);
  if (a == 1 || b == 1)
    return 1;
  while (b != 0) {
    int64_t r = a % b;
    a = b;
    b = r;
  }
  return (int)a;
}
