// Formula engine: calls of built-in and host functions, the built-ins
// themselves, and the level-payment computations.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formula/expr.h"
#include "formula/parseval_eval_int.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"

namespace {
/* Positions in funcnames. */
enum Builtin {
  B_MIN = 0,
  B_MAX,
  B_STR2NUM,
  B_MINMAX,
  B_SUBSTR,
  B_VALID_DATE,
  B_MONTHS_DIFF,
  B_MONTHS_ADD,
  B_ROUND,
  B_DAYS_DIFF,
  B_UPCASE,
  B_ABS,
  B_ACOS,
  B_ASIN,
  B_ATAN,
  B_ATAN2,
  B_AVG,
  B_CEIL,
  B_COS,
  B_EXP,
  B_FLOOR,
  B_INT,
  B_LOG,
  B_LOG10,
  B_MOD,
  B_SAFDIV,
  B_SIN,
  B_SQRT,
  B_STD,
  B_SUM,
  B_TAN,
  B_MOVAVG,
  B_COSH,
  B_TANH,
  B_SINH,
  B_YEAR,
  B_MONTH,
  B_DAY,
  B_DAYS_IN_MONTH,
  B_STRLPAD,
  B_LOCASE,
  B_FNPATH,
  B_FNBODY,
  B_FNEXT,
  B_DECIMAL,
  B_ERRDIE,
  B_LOCATE,
  B_DAYS_ADD,
  B_STRLEN,
  B_IS_YYYYMMDD,
  B_PROPCASE,
  B_STRIPSTR,
  B_NEXT_PAYDATE,
  B_CDATE,
  B_MEQ,
  B_BEQ,
  B_RATECONV,
  B_LEVEL_PMT_DEFERINT,
  B_LEVEL_PMT,
  B_IS_LEAP_YEAR,
  B_STRMATCH,
  B_TODAY,
  B_CONV_TO_VALID_DATE,
};
static_assert((int)B_CONV_TO_VALID_DATE == (int)EXPR_N_FUNCNAMES - 1);
static_assert((int)B_ERRDIE == (int)EXPR_FUNC_ERRDIE && (int)B_MOVAVG == (int)EXPR_FUNC_MOVAVG &&
              (int)B_INT == (int)EXPR_FUNC_INT);
}  // namespace

/* ------------------------------------------------------------------ */
/* Argument conventions                                                 */
/* ------------------------------------------------------------------ */

/* Truncation toward zero into an int; out-of-range values saturate and NaN
   counts as 0, so no argument makes the conversion undefined. */
static int trunc_int(double v) {
  if (!(v == v))
    return 0;
  if (v >= (double)INT_MAX)
    return INT_MAX;
  if (v <= (double)INT_MIN)
    return INT_MIN;
  return (int)v;
}

static long trunc_long(double v) {
  if (!(v == v))
    return 0;
  if (v >= 9.2e18)
    return LONG_MAX;
  if (v <= -9.2e18)
    return LONG_MIN;
  return (long)v;
}

/* Dates in the calendar helpers are ints of yyyymmdd; larger values would
   only overflow their month arithmetic. */
static long date_arg(double v) {
  const long d = trunc_long(v);
  if (d > 999999999L)
    return 999999999L;
  if (d < -999999999L)
    return -999999999L;
  return d;
}

/* A day count beyond this takes a date past any calendar year that fits; the
   day-number arithmetic underneath would overflow on the way. */
static long day_count_arg(double v) {
  const long n = trunc_long(v);
  if (n > 999999999L)
    return 999999999L;
  if (n < -999999999L)
    return -999999999L;
  return n;
}

static const char *text_arg(EXPR *exprp, double v) {
  return expr_is_qword_code(v) ? num2qword(exprp, v) : nullptr;
}

static const char *need_text(EVAL_EXPR_INFO *eexp, double v, const char *msg) {
  const char *t = text_arg(eexp->eex_exprp, v);
  if (!t)
    eval_expr_err(eexp, msg);
  return t;
}

static double word_of(EXPR *exprp, const std::string &s) {
  return expr_make_word(exprp, s.data(), s.size());
}

/* ------------------------------------------------------------------ */
/* Numeric built-ins                                                    */
/* ------------------------------------------------------------------ */

double eval_ceil(EVAL_EXPR_INFO *, EXPR *exprp, double value, double unit) {
  return orvel_ceil(value, unit, exprp->expr_random_bits_tol);
}

/* Scale factors of ROUND, made by the same repeated multiplication that
   would make them at run time, so they are the very same doubles. */
struct RoundScales {
  double f[33];
  constexpr RoundScales() : f{} {
    f[0] = 1;
    for (int i = 1; i < 33; i++)
      f[i] = f[i - 1] * 10;
  }
};
static constexpr RoundScales round_scales;

static inline double round_value(EXPR *exprp, double value, double decimals) {
  if (value == 0)
    return 0;
  // Places: decimals rounded half up, then held to 0..32 (NaN gives 0).
  const double pd = decimals + 0.5;
  const int p = pd >= 32 ? 32 : (pd >= 1 ? (int)pd : 0);
  const double f = round_scales.f[p];
  double nudge = exprp->expr_random_bits_tol * fabs(value);
  if (nudge > 0.01 / f)
    nudge = 0.01 / f;
  const double v = value > 0 ? value + nudge : value - nudge;
  double w, q;
  if (fabs(v) < 4503599627370496.0) {  // 2^52: v - trunc(v) is exact, as modf's part
    w = trunc(v);
    q = v - w;
  } else {
    q = modf(v, &w);
  }
  const double g = v > 0 ? trunc(q * f + 0.5) : trunc(q * f - 0.5);
  return w + g / f;
}

static double mod_value(double a, double b) {
  const double q = safdiv(a, b, 0);
  return b * q > 0 ? a - b * floor(q) : a - b * ceil(q);
}

static double minmax_value(EVAL_EXPR_INFO *eexp, double floor_v, double x, double cap) {
  if (cap < floor_v && floor_v > 0) {
    EXPR *exprp = eexp->eex_exprp;
    static const char fmt[] = "Inconsistent MINMAX parameters - floor (%f) > cap (%f) - in expression %.200s";
    const int n = snprintf(nullptr, 0, fmt, floor_v, cap, exprp->expr_str_buff);
    std::string msg((size_t)n + 1, '\0');
    snprintf(msg.data(), msg.size(), fmt, floor_v, cap, exprp->expr_str_buff);
    eval_errchk(eexp, exprp, msg.c_str());
  }
  const double ecap = cap > floor_v ? cap : floor_v;
  if (x < floor_v)
    return floor_v;
  if (x > ecap)
    return ecap;
  return x;
}

double eval_level_pmt(EVAL_EXPR_INFO *, EXPR *, int term, double rate, double balance) {
  if (term < 1)
    return 0;
  if (rate == 0)
    return balance / term;
  if (fabs(rate) < 1e-10)
    return (1 + rate * (term + 1) / 2) * balance / term;
  return balance * rate / (1 - orvel_ipow(1 + rate, -term));
}

double eval_level_pmt_with_zeroint_bal(EVAL_EXPR_INFO *eexp, EXPR *exprp, int term, double rate, double balance,
                                       double zeroint_balance) {
  const int n = term;
  const double r = rate, b = balance, z = zeroint_balance;
  if (n < 1)
    return 0;
  if (r == 0 || fabs(b) < 1e-10)
    return (b + z) / n;
  const double g = 1 + r;
  double v = orvel_ipow(g, n), x = z, p = 0;
  int i = 1;
  for (; i < n; i++) {
    x = b * r + z / i;
    if (fabs(r) < 1e-10) {
      p = eval_level_pmt(eexp, exprp, n - i, r, b);
      if (p >= x)
        break;
    } else {
      v = v / g;
      if (b * v - (v - 1) * x / r >= 0) {
        p = eval_level_pmt(eexp, exprp, n - i, r, b);
        if (x > p)
          p = x;
        break;
      }
    }
  }
  if (p >= x)
    return x + (p - x) / ((p / b) * i + 1);
  return b * r + (b + z) / n;
}

static double rateconv_value(EVAL_EXPR_INFO *eexp, double rate, double from, double to) {
  char msg[80];
  if (!(from >= 0.1 && from <= 100)) {
    snprintf(msg, sizeof msg, "RATECONV: Arg #%d is expected to be frequency per year", 1);
    eval_expr_err(eexp, msg);
  }
  if (!(to >= 0.1 && to <= 100)) {
    snprintf(msg, sizeof msg, "RATECONV: Arg #%d is expected to be frequency per year", 2);
    eval_expr_err(eexp, msg);
  }
  double b = rate * 0.01 / from + 1;
  if (b < 0)
    b = 0;
  const double e = b == 0 ? 0 : exp((from / to) * log(b));
  return (e - 1) * to * 100;
}

static double next_paydate(EVAL_EXPR_INFO *eexp, double anchor, double per_year, double date) {
  int step = 1;
  if (per_year >= 1) {
    const int k = trunc_int(per_year);
    // Twelve divided by more than twelve payments is a step of no months:
    // the schedule would never pass the date.
    if (k > 12)
      eval_expr_err(eexp, "NEXT_PAYDATE: more than 12 payments per year");
    step = 12 / k;
  }
  const long target = date_arg(date);
  long d = date_arg(anchor);
  // Jump close to the date first; adding months keeps the day of month, so
  // one jump lands on the same schedule date as many single steps.
  const long months = (long)modiff_yyyymmdd(target, d);
  const long jump = (months / step) * step;
  if (jump > INT_MIN && jump < INT_MAX)
    d = addmo_yyyymmdd(d, (int)jump);
  while (d > target)
    d = addmo_yyyymmdd(d, -step);
  while (d <= target)
    d = addmo_yyyymmdd(d, step);
  return (double)d;
}

static double today_value(double days) {
  const double k = days >= 0 ? trunc(days + 0.5) : trunc(days - 0.5);
  const long today = today_yyyymmdd(0);
  if (k == 0)
    return (double)today;
  return (double)add_yyyymmdd_cal(today, day_count_arg(k));
}

static double is_yyyymmdd(double date) {
  const long d = trunc_long(date);
  if (d < 19000101L || d > 29991231L)
    return 0;
  return add_yyyymmdd_cal(d, 0) == d ? 1 : 0;
}

static double is_leap_year(double date) {
  const long y = trunc_long(date / 10000);
  return (y % 4 == 0 && y > 0 && (y % 100 != 0 || y % 400 == 0)) ? 1 : 0;
}

/* ------------------------------------------------------------------ */
/* Text built-ins                                                       */
/* ------------------------------------------------------------------ */

static double substr_value(EVAL_EXPR_INFO *eexp, double start, double length, double text) {
  const char *t = need_text(eexp, text, "third arg to SUBSTR must be string");
  const long n = (long)strlen(t);
  long s = trunc_long(start);
  s = s < 0 ? 0 : (s > n ? n : s);
  long len = trunc_long(length);
  if (len < 0)
    len = 0;
  if (len > n - s)
    len = n - s;
  return expr_make_word(eexp->eex_exprp, t + s, (size_t)len);
}

static double case_value(EXPR *exprp, double arg, void (*convert)(char *)) {
  const char *t = text_arg(exprp, arg);
  if (!t)
    return arg;
  std::string s(t);
  convert(s.data());
  return word_of(exprp, s);
}

static double strlpad_value(EVAL_EXPR_INFO *eexp, double text, double code, double width) {
  const char *t = need_text(eexp, text, "First arg to STRLPAD must be a string");
  const long len = (long)strlen(t);
  const long w = trunc_long(width);
  if (len >= w)
    return text;
  // The width comes from the formula and may be anything: one past the
  // text limit ends the evaluation before anything is allocated.
  EXPR *exprp = eexp->eex_exprp;
  if ((unsigned long)w > EXPR_MAX_TEXT_LEN)
    expr_text_too_long(exprp, (size_t)w);
  const int64_t size = (int64_t)w + 1;
  struct Padded {
    EXPR *exprp;
    int64_t size;
    char *text;
    ~Padded() {
      if (text)
        orvelsys_free(text, size, &exprp->expr_orvelsys, nullptr);
    }
  } padded{exprp, size, (char *)orvelsys_sizemalloc_raw(size, &exprp->expr_orvelsys, nullptr)};
  if (!padded.text)
    eval_expr_err(eexp, ORVEL_OUT_OF_MEMORY_MSG);
  const size_t fill = (size_t)(w - len);
  memset(padded.text, (char)trunc_int(code), fill);
  memcpy(padded.text + fill, t, (size_t)len + 1);
  return expr_make_word(exprp, padded.text, (size_t)w);
}

static double fnpath_value(EVAL_EXPR_INFO *eexp, double name) {
  const char *t = need_text(eexp, name, "arg to FNPATH must be a string");
  const char *cut = strrchr(t, '/');
  if (!cut) {
    cut = strrchr(t, ':');
    if (cut)
      cut++;
  }
  if (!cut)
    return expr_make_word(eexp->eex_exprp, "", 0);
  return expr_make_word(eexp->eex_exprp, t, (size_t)(cut - t));
}

static double fnbody_value(EVAL_EXPR_INFO *eexp, double name) {
  const char *t = need_text(eexp, name, "arg to FNBODY must be a string");
  const char *sep = strrchr(t, '/');
  if (!sep)
    sep = strrchr(t, ':');
  if (!sep)
    return name;
  return expr_make_word(eexp->eex_exprp, sep + 1, strlen(sep + 1));
}

static double fnext_value(EVAL_EXPR_INFO *eexp, double name) {
  const char *t = need_text(eexp, name, "arg to FNEXT must be a string");
  const char *dot = strrchr(t, '.');
  if (!dot)
    return expr_make_word(eexp->eex_exprp, "", 0);
  return expr_make_word(eexp->eex_exprp, dot, strlen(dot));
}

static double decimal_value(EVAL_EXPR_INFO *eexp, double value, double decimals) {
  const int d = trunc_int(decimals);
  if (d > 30)
    eval_expr_err(eexp, "precision arg to DECIMAL cannot be greater than 30");
  // A negative precision given through '*' reads as no precision at all,
  // which keeps the format well defined. The longest text is the sign, 309
  // digits, the point and 30 decimals.
  char text[400];
  const int n = snprintf(text, sizeof text, "%.*f", d, value);
  return expr_make_word(eexp->eex_exprp, text, n > 0 ? (size_t)n : 0);
}

static double locate_value(EVAL_EXPR_INFO *eexp, const double *v, int nargs) {
  const char *needle = text_arg(eexp->eex_exprp, v[0]);
  const char *text = text_arg(eexp->eex_exprp, v[1]);
  if (!needle || !text)
    eval_expr_err(eexp, "first 2 args to LOCATE must be string");
  const int occurrence = nargs > 2 ? trunc_int(v[2]) : 0;
  const char *hit = orvelsys_strstr_offset(text, needle, occurrence, -1, nullptr);
  return hit ? (double)(hit - text) : (double)strlen(text);
}

static double stripstr_value(EXPR *exprp, double text, double piece) {
  const char *t = text_arg(exprp, text);
  const char *p = text_arg(exprp, piece);
  if (!t || !p || !*p)
    return text;
  // Cutting the first piece again and again until none is left is quadratic
  // on a long text. The same result in one pass: keep what is left, with
  // how much of the piece it ends in, and drop the piece as soon as it is
  // complete (pieces that a cut joins are then found as the text goes on).
  const size_t m = strlen(p);
  std::vector<size_t> fail(m, 0);
  for (size_t i = 1, k = 0; i < m; i++) {
    while (k && p[i] != p[k])
      k = fail[k - 1];
    if (p[i] == p[k])
      k++;
    fail[i] = k;
  }
  std::string out;
  std::vector<size_t> matched;  // per kept byte: how much of the piece ends there
  for (const char *c = t; *c; c++) {
    size_t k = matched.empty() ? 0 : matched.back();
    while (k && p[k] != *c)
      k = fail[k - 1];
    if (p[k] == *c)
      k++;
    out.push_back(*c);
    matched.push_back(k);
    if (k == m) {
      out.resize(out.size() - m);
      matched.resize(matched.size() - m);
    }
  }
  return word_of(exprp, out);
}

static double movavg_value(EVAL_EXPR_INFO *eexp, TKN *tkn, const double *v) {
  TKN *sym = tkn->tknfun.tknfun_args[0];
  if (sym->tknid.tknid_id != 'S')
    eval_expr_err(eexp, "MOVAVG 1st arg not a symbol");
  const int n = trunc_int(v[1]);
  if (n <= 0)
    eval_expr_err(eexp, "MOVAVG 2nd arg < 0");
  double sum = v[0];
  for (int lag = 1; lag < n; lag++)
    sum += expr_call_symbol(eexp, sym, lag);
  return sum / n;
}

/* ------------------------------------------------------------------ */
/* A built-in's value from its evaluated arguments                      */
/* ------------------------------------------------------------------ */

[[gnu::noinline]] static double builtin_value(EVAL_EXPR_INFO *eexp, TKN *tkn, double *v, int nargs) {
  EXPR *exprp = eexp->eex_exprp;
  const int type = tkn->tknfun.tknfun_type;
  double result = nargs > 0 ? v[0] : 0;
  switch (type) {
    case B_MIN:
      for (int i = 1; i < nargs; i++)
        if (v[i] < result)
          result = v[i];
      return result;
    case B_MAX:
      for (int i = 1; i < nargs; i++)
        if (v[i] > result)
          result = v[i];
      return result;
    case B_STR2NUM:
      return strtod(need_text(eexp, v[0], "arg to STR2NUM must be a string"), nullptr);
    case B_MINMAX:
      return minmax_value(eexp, v[0], v[1], v[2]);
    case B_SUBSTR:
      return substr_value(eexp, v[0], v[1], v[2]);
    case B_VALID_DATE:
      return valid_yyyymmdd_format(date_arg(v[0]));
    case B_MONTHS_DIFF:
      return modiff_yyyymmdd(date_arg(v[0]), date_arg(v[1]));
    case B_MONTHS_ADD:
      return (double)addmo_yyyymmdd(date_arg(v[0]), trunc_int(v[1]));
    case B_ROUND:
      return round_value(exprp, v[0], v[1]);
    case B_DAYS_DIFF:
      return days_diff_yyyymmdd(date_arg(v[0]), date_arg(v[1]));
    case B_UPCASE:
      return case_value(exprp, v[0], upcasestr);
    case B_ABS:
      return fabs(v[0]);
    case B_ACOS:
      if (v[0] < -1 || v[0] > 1)
        eval_expr_err(eexp, "ACOS only valid between 1 & -1 ");
      return acos(v[0]);
    case B_ASIN:
      if (v[0] < -1 || v[0] > 1)
        eval_expr_err(eexp, "ASIN only valid between 1 & -1 ");
      return asin(v[0]);
    case B_ATAN:
      return atan(v[0]);
    case B_ATAN2:
      return v[1] == 0 ? 0 : atan(v[1] / v[0]);
    case B_AVG:
    case B_SUM:
      for (int i = 1; i < nargs; i++)
        result += v[i];
      return type == B_AVG ? result / nargs : result;
    case B_CEIL:
      return eval_ceil(eexp, exprp, v[0], nargs > 1 ? v[1] : 1);
    case B_FLOOR:
      return eval_ceil(eexp, exprp, v[0], -(nargs > 1 ? v[1] : 1));
    case B_COS:
      return cos(v[0]);
    case B_EXP:
      return exp(v[0]);
    case B_LOG:
      if (v[0] < 0)
        eval_expr_err(eexp, "LOG of negative val");
      return log(v[0]);
    case B_LOG10:
      if (v[0] < 0)
        eval_expr_err(eexp, "LOG10 of negative val");
      return log10(v[0]);
    case B_MOD:
      return mod_value(v[0], v[1]);
    case B_SAFDIV:
      return safdiv(v[0], v[1], v[2]);
    case B_SIN:
      return sin(v[0]);
    case B_SQRT:
      if (v[0] < 0)
        eval_expr_err(eexp, "SQRT of negative val");
      return sqrt(v[0]);
    case B_TAN:
      return tan(v[0]);
    case B_MOVAVG:
      return movavg_value(eexp, tkn, v);
    case B_COSH:
      return cosh(v[0]);
    case B_TANH:
      return tanh(v[0]);
    case B_SINH:
      return sinh(v[0]);
    case B_YEAR:
      return trunc(v[0] / 10000);
    case B_MONTH: {
      const long d = trunc_long(v[0]);
      const long y = trunc_long(v[0] / 10000);
      return (double)((d - 10000 * y) / 100);
    }
    case B_DAY:
      return v[0] - 100 * trunc(v[0] / 100);
    case B_DAYS_IN_MONTH: {
      const long d = date_arg(v[0]);
      return orvel_daysmon((int)((d % 10000) / 100), 1, (int)(d / 10000));
    }
    case B_STRLPAD:
      return strlpad_value(eexp, v[0], v[1], v[2]);
    case B_LOCASE:
      return case_value(exprp, v[0], locasestr);
    case B_FNPATH:
      return fnpath_value(eexp, v[0]);
    case B_FNBODY:
      return fnbody_value(eexp, v[0]);
    case B_FNEXT:
      return fnext_value(eexp, v[0]);
    case B_DECIMAL:
      return decimal_value(eexp, v[0], v[1]);
    case B_ERRDIE:
      eval_expr_err(eexp, need_text(eexp, v[0], "arg to ERRDIE must be a string"));
    case B_LOCATE:
      return locate_value(eexp, v, nargs);
    case B_DAYS_ADD:
      return (double)add_yyyymmdd_cal(date_arg(v[0]), day_count_arg(v[1]));
    case B_STRLEN:
      return (double)strlen(need_text(eexp, v[0], "arg to STRLEN must be a string"));
    case B_IS_YYYYMMDD:
      return is_yyyymmdd(v[0]);
    case B_PROPCASE:
      return case_value(exprp, v[0], propcasestr);
    case B_STRIPSTR:
      return stripstr_value(exprp, v[0], v[1]);
    case B_NEXT_PAYDATE:
      return next_paydate(eexp, v[0], v[1], v[2]);
    case B_CDATE: {
      // The date reader reports a bad text through the record's context,
      // which turns it into this formula's error.
      std::string text(need_text(eexp, v[0], "arg to CDATE must be a string"));
      return (double)orvelsys_cdate(text.c_str(), &exprp->expr_orvelsys, nullptr);
    }
    case B_MEQ: {
      const double b = v[0] / 200 + 1;
      return b > 0 ? (exp(log(b) * 0.16666666666666666) - 1) * 1200 : -1200;
    }
    case B_BEQ:
      return (orvel_ipow(v[0] / 1200 + 1, 6) - 1) * 200;
    case B_RATECONV:
      return rateconv_value(eexp, v[0], v[1], v[2]);
    case B_LEVEL_PMT_DEFERINT:
      return eval_level_pmt_with_zeroint_bal(eexp, exprp, trunc_int(v[1]), v[0] / 1200, v[2], v[3] < 0 ? 0 : v[3]);
    case B_LEVEL_PMT: {
      int per_year = 12;
      if (nargs > 3 && trunc_int(v[3]) >= 1)
        per_year = trunc_int(v[3]);
      return eval_level_pmt(eexp, exprp, trunc_int(v[1]), v[0] / (per_year * 100.0), v[2]);
    }
    case B_IS_LEAP_YEAR:
      return is_leap_year(v[0]);
    case B_STRMATCH:
      return str_match(text_arg(exprp, v[0]), text_arg(exprp, v[1]));
    case B_TODAY:
      return today_value(v[0]);
    case B_CONV_TO_VALID_DATE:
      return (double)conv_to_valid_yyyymmdd(date_arg(v[0]));
    default:  // STD, INT and unknown codes
      eval_expr_err(eexp, "Bad function code#");
  }
}

/* ------------------------------------------------------------------ */
/* Balance orders of built-ins                                          */
/* ------------------------------------------------------------------ */

static int builtin_order(EVAL_EXPR_INFO *eexp, int type, const double *o, int nargs) {
  EXPR *exprp = eexp->eex_exprp;
  switch (type) {
    case B_MIN:
    case B_MAX:
    case B_AVG:
    case B_SUM: {
      // The parser asks for one argument at least; the test keeps g++'s
      // flow analysis from seeing an unset first order.
      int r = nargs > 0 ? (int)o[0] : 0;
      for (int i = 1; i < nargs; i++)
        r = expr_merge_orders(exprp, r, (int)o[i]);
      return r;
    }
    case B_MINMAX:
      return expr_merge_orders(exprp, expr_merge_orders(exprp, (int)o[1], (int)o[0]), (int)o[2]);
    case B_ROUND:
    case B_CEIL:
    case B_FLOOR:
    case B_MOD:
      return (int)o[0];
    case B_SAFDIV: {
      const int a = (int)o[0], b = (int)o[1];
      return (a == EXPR_BO_NO_ORDER || b == EXPR_BO_NO_ORDER) ? a : a - b;
    }
    case B_LEVEL_PMT:
    case B_LEVEL_PMT_DEFERINT:
      return (int)o[2];
    default:
      return 0;
  }
}

/* ------------------------------------------------------------------ */
/* The call evaluator                                                   */
/* ------------------------------------------------------------------ */

static double host_call(EVAL_EXPR_INFO *eexp, int fcnno, double *v, int nargs) {
  if (!eexp->eex_evalfcn_userfuncs)
    eval_expr_err(eexp, "No host functions for this evaluation");
  return eexp->eex_evalfcn_userfuncs(eexp->eex_sysp, fcnno, v, nargs);
}

/* Write mode: every argument into a text of its own, then the call. */
static double write_call(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  EXPR *exprp = eexp->eex_exprp;
  const TKNFUN &f = tkn->tknfun;
  const int n = f.tknfun_nargs;
  double v[EXPR_MAX_FUNC_ARGS];
  std::vector<std::unique_ptr<EXPR_WRITE_TARGET>> texts;
  texts.reserve((size_t)n);
  for (int i = 0; i < n; i++) {
    texts.push_back(std::make_unique<EXPR_WRITE_TARGET>(eexp, (size_t)EXPR_WRITE_ARG_BUFF_SIZE));
    v[i] = expr_ev<true>(eexp, f.tknfun_args[i]);
    texts.back()->release();
  }
  if (f.tknfun_type >= 0) {
    if (f.tknfun_type < EXPR_N_FUNCNAMES)
      expr_write_text(eexp, funcnames[f.tknfun_type]);
    expr_write_text(eexp, "(");
    for (int i = 0; i < n; i++) {
      if (i)
        expr_write_text(eexp, ",");
      expr_write_text(eexp, texts[(size_t)i]->text());
    }
    expr_write_text(eexp, ")");
    // A host symbol read at a lag writes too; give it a place to write.
    EXPR_HOST_WRITE_BUFF scratch(exprp, true);
    return builtin_value(eexp, tkn, v, n);
  }
  char *arg_texts[EXPR_MAX_FUNC_ARGS];
  for (int i = 0; i < n; i++)
    arg_texts[i] = const_cast<char *>(texts[(size_t)i]->text());
  double value;
  {
    EXPR_HOST_WRITE_BUFF call(exprp, false);
    struct ArgTextsClear {
      EXPR *exprp;
      ~ArgTextsClear() { exprp->expr_write_expr_v_arg_buff = nullptr; }
    } clear{exprp};
    exprp->expr_write_expr_v_arg_buff = arg_texts;
    value = host_call(eexp, ~(int)f.tknfun_type, v, n);
    expr_write_text(eexp, call.buff->exprbuff_buff);
  }
  return value;
}

/* Balance-order mode: orders of built-ins, plain arguments for hosts. */
static double order_call(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  EXPR *exprp = eexp->eex_exprp;
  const TKNFUN &f = tkn->tknfun;
  const int n = f.tknfun_nargs;
  double v[EXPR_MAX_FUNC_ARGS];
  if (f.tknfun_type >= 0) {
    for (int i = 0; i < n; i++)
      v[i] = expr_ev<true>(eexp, f.tknfun_args[i]);
    return builtin_order(eexp, f.tknfun_type, v, n);
  }
  {
    struct SpecialOpRestore {
      EXPR *exprp;
      int16_t saved;
      ~SpecialOpRestore() { exprp->expr_special_op = saved; }
    } restore{exprp, exprp->expr_special_op};
    exprp->expr_special_op = EXPR_SPOP_PLAIN_ARGS;
    for (int i = 0; i < n; i++)
      v[i] = expr_ev<true>(eexp, f.tknfun_args[i]);
  }
  return host_call(eexp, ~(int)f.tknfun_type, v, n);
}

template <bool X>
[[gnu::noinline]] static void eval_args(EVAL_EXPR_INFO *eexp, TKN *tkn, double *v, int n) {
  for (int i = 0; i < n; i++)
    v[i] = expr_ev<X>(eexp, tkn->tknfun.tknfun_args[i]);
}

template <bool X>
double expr_eval_func(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  const TKNFUN &f = tkn->tknfun;
  if constexpr (X) {
    EXPR *exprp = eexp->eex_exprp;
    if (expr_write_mode(exprp))
      return write_call(eexp, tkn);
    if (expr_order_mode(exprp))
      return order_call(eexp, tkn);
    // Plain arguments of a host function inside balance-order mode: a host
    // function among them has no order to give.
    if ((exprp->expr_special_op & EXPR_SPOP_PLAIN_ARGS) && f.tknfun_type < 0)
      return 0;
  }
  const int n = f.tknfun_nargs;
  double v[EXPR_MAX_FUNC_ARGS];
  // Most calls have a few arguments: evaluated in line they keep this frame
  // small, and longer lists go through the loop.
  if (n <= 3) {
    if (n > 0)
      v[0] = expr_ev<X>(eexp, f.tknfun_args[0]);
    if (n > 1)
      v[1] = expr_ev<X>(eexp, f.tknfun_args[1]);
    if (n > 2)
      v[2] = expr_ev<X>(eexp, f.tknfun_args[2]);
  } else {
    eval_args<X>(eexp, tkn, v, n);
  }
  if (f.tknfun_type < 0)
    return host_call(eexp, ~(int)f.tknfun_type, v, n);
  // The built-ins that deal formulas use most are short enough to stay here.
  switch (f.tknfun_type) {
    case B_MIN: {
      double m = n > 0 ? v[0] : 0;
      for (int i = 1; i < n; i++)
        if (v[i] < m)
          m = v[i];
      return m;
    }
    case B_MAX: {
      double m = n > 0 ? v[0] : 0;
      for (int i = 1; i < n; i++)
        if (v[i] > m)
          m = v[i];
      return m;
    }
    case B_ABS:
      return fabs(v[0]);
    case B_SAFDIV:
      return expr_safdiv(v[0], v[1], v[2]);
    case B_ROUND:
      return round_value(eexp->eex_exprp, v[0], v[1]);
    default:
      return builtin_value(eexp, tkn, v, n);
  }
}

template double expr_eval_func<false>(EVAL_EXPR_INFO *eexp, TKN *tkn);
template double expr_eval_func<true>(EVAL_EXPR_INFO *eexp, TKN *tkn);
