// Integers and dates of deal records: the integer reader, the classifier of
// mixed fields, eight-digit, month/day/year, year/month/day and
// day-month-year dates, and the guard against two-digit years.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "parser/cmolex.h"
#include "payment/cmosymbl.h"
#include "sys/datecalc.h"

const char *const cap_mons[13] = {"???", "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

static const char *const EXPECT_DATE = "Expecting a date value";
static const char *const EXPECT_DATE_COLON = "Expecting a date value: ";

static int checking_level(CMO *cmop) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level; }

static char *skip_blanks_at(char *p) {
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return p;
}

static bool int_terminator(int c) {
  return c == 0 || c == '\t' || cm_lex_blank(c) || c == '"' || c == '!' || c == '%' || c == ')' || c == ',' ||
         c == '/' || c == ':' || c == ';' || c == '[' || c == ']';
}

long pars_longint(CMO *cmop) {
  char *start = skip_blanks_at(cmop->cmo_pars_tknp);
  char *p = start;
  bool neg = false;
  if (*p == '-') {
    neg = true;
    p++;
  }
  long v = 0;
  bool digits = false, overflow = false;
  for (; cm_lex_digit((unsigned char)*p); p++) {
    const int d = *p - '0';
    // Digits that a long cannot hold make no integer.
    if (v > (LONG_MAX - d) / 10)
      overflow = true;
    else
      v = v * 10 + d;
    digits = true;
  }
  const int c = (unsigned char)*p;
  if (!overflow && int_terminator(c) && (digits || neg)) {
    cmop->cmo_pars_tknp = p;
    return neg ? -v : v;
  }
  if (!overflow && c == '(' && p == start) {
    cmop->cmo_pars_tknp = p;
    const double v = cm_pars_eval_free_expr(cmop);
    cm_pars_end_expr(cmop);
    // Halves away from zero for either sign, as the deal functions round; a
    // value no int holds, or NaN, makes no integer.
    if (std::fabs(v) < INT_MAX + 0.5)
      return cm_round_half_away(v);
  }
  cm_errdie_with_syntax_at_msg(cmop, start, "Expecting an integer");
  cmop->cmo_pars_tknp = start;
  return 0;
}

static bool month_at(const char *p) {
  for (int m = 1; m <= 12; m++)
    if (strncmp(p, cap_mons[m], 3) == 0)
      return true;
  return false;
}

int pars_typint(CMO *cmop, int adv_tknp_if_not_int) {
  char *call = cmop->cmo_pars_tknp;
  char *p = skip_blanks_at(call);
  long v = 0;
  bool digits = false;
  for (; cm_lex_digit((unsigned char)*p); p++) {
    // A value past any date or integer of a record stays past them.
    if (v < 1000000000000L)
      v = v * 10 + (*p - '0');
    digits = true;
  }
  const int c = (unsigned char)*p;
  if ((c == '(' || c == '+') && !digits)
    return PARS_TYP_EXPR;
  if (c == '(' || c == '+' || c == 0 || c == '\t' || c == ' ' || c == '!' || c == '%' || c == ')' || c == ',' ||
      c == ';') {
    if (!digits) {
      cm_errdie_with_syntax_at_msg(cmop, call, "Expecting an integer, date, double, or expr");
      return 0;
    }
    if (v > 32000 && valid_yyyymmdd(v)) {
      if (adv_tknp_if_not_int)
        cmop->cmo_pars_tknp = p;
      return PARS_TYP_DATE;
    }
    cmop->cmo_pars_tknp = p;
    return v > INT_MAX ? INT_MAX : (int)v;
  }
  if (c == '-') {
    if (month_at(p + 1))
      return PARS_TYP_DATE;
    cmop->cmo_pars_tknp = p;
    return v > INT_MAX ? INT_MAX : (int)v;
  }
  if (c == '.') {
    if (adv_tknp_if_not_int)
      cmop->cmo_pars_tknp = p;
    return PARS_TYP_DOUBLE;
  }
  if (c == '/')
    return PARS_TYP_DATE;
  cm_errdie_with_syntax_at_msg(cmop, call, "Expecting an integer, date, double, or expr");
  return 0;
}

void cm_pars_validate_yyyy(CMO *cmop, int yyyy) {
  if (checking_level(cmop) < 1 || yyyy >= 1900)
    return;
  const bool ctrlno = cmop->cmo_xinfo.xi_cdi_ctrlno != 0;
  const long settle = cmop->cmo_deal_settle_date;
  const bool recent = ctrlno ? cmop->cmo_cdi_create_date > 19990414
                             : (cmop->cmo_cdi_is_encrypted ? settle > 20000430 : settle > 19980430);
  if (recent)
    cm_errdie_checking(cmop, 1, "Bad YYYY year value (Y2K consideration)");
}

// A month-year error of the caller's level, when the checking level asks.
static long mon_yy_error(CMO *cmop, int errlevel, const char *fmt, const char *text) {
  if (checking_level(cmop) >= errlevel) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, fmt, EXPECT_DATE_COLON, text);
    cm_errdie_checking(cmop, errlevel, msg);
  }
  return -1;
}

long pars_date_mon_yy(CMO *cmop, char *lcl_tknp, int dd, int errlevel) {
  if (dd == 0) {
    if (!cmop->cmo_blocks || cmop->cmo_deal_paydd < 1)
      return mon_yy_error(cmop, errlevel, "%s %.200s", lcl_tknp);
    dd = cmop->cmo_deal_paydd;
  }
  if (strncmp(lcl_tknp, "INIT", 4) == 0 && cmop->cmo_blocks) {
    // The text runs on to the end of the word.
    char *p = lcl_tknp + 4;
    while (cm_lex_wordchr((unsigned char)*p))
      p++;
    cmop->cmo_pars_tknp = p;
    return cmop->cmo_blocks->pb_dated;
  }
  int month = 0;
  for (int m = 1; m <= 12 && !month; m++)
    if (strncmp(lcl_tknp, cap_mons[m], 3) == 0)
      month = m;
  if (!month)
    return mon_yy_error(cmop, errlevel, "%s dd-MON-YY style date has bad Month", "");
  char *dash = strchr(lcl_tknp, '-');
  if (!dash)
    return mon_yy_error(cmop, errlevel, "%s dd-MON-YY style is missing year", "");
  cmop->cmo_pars_tknp = dash + 1;
  long year = pars_longint(cmop);
  cm_pars_validate_yyyy(cmop, (int)(year > INT_MAX ? INT_MAX : year < INT_MIN ? INT_MIN : year));
  const long date = year >= 0 && year < 100000 ? conv_y_m_d_to_yyyymmdd((int)year, month, dd) : 0;
  if (!valid_yyyymmdd(date))
    return mon_yy_error(cmop, errlevel, "%s dd-MON-YY style strange year", "");
  return date;
}

// The eight digits of a date from 1900 to 2199 at p, checked for month and
// day ranges only.
static long fast_date(const char *p) {
  if (!((p[0] == '1' && p[1] == '9') || (p[0] == '2' && (p[1] == '0' || p[1] == '1'))))
    return 0;
  for (int i = 2; i < 8; i++)
    if (!cm_lex_digit((unsigned char)p[i]))
      return 0;
  const int mm = (p[4] - '0') * 10 + (p[5] - '0');
  const int dd = (p[6] - '0') * 10 + (p[7] - '0');
  if (mm < 1 || mm > 12 || p[6] > '3' || dd < 1 || dd > 31)
    return 0;
  long v = 0;
  for (int i = 0; i < 8; i++)
    v = v * 10 + (p[i] - '0');
  return v;
}

static long date_or_fail(CMO *cmop, char *token, long v) {
  if (v < 0) {
    cmop->cmo_pars_tknp = token;
    return 0;
  }
  return v;
}

long pars_date_chk_errlevel(CMO *cmop, int errlevel) {
  char *call = cmop->cmo_pars_tknp;
  char *token = skip_blanks_at(call);
  cmop->cmo_pars_tknp = token;
  const bool report = checking_level(cmop) >= errlevel;
  if (const long d = fast_date(token)) {
    if (d / 10000 <= 1969 && report) {
      cm_errdie_with_syntax_at_msg(cmop, token, EXPECT_DATE);
    }
    if (checking_level(cmop) >= 12 && cm_lex_alpha((unsigned char)token[8]) && report)
      cm_errdie_with_syntax_at_msg(cmop, call, EXPECT_DATE);
    cmop->cmo_pars_tknp = token + 8;
    return d;
  }
  long v = 0;
  char *p = token;
  for (;;) {
    const int c = (unsigned char)*p;
    if (cm_lex_digit(c)) {
      // Digits past any date keep the value past every date.
      if (v < 100000000000L)
        v = v * 10 + (c - '0');
      p++;
      continue;
    }
    if (c == 0 || c == '!' || c == ')' || c == ',' || c == ';') {
      cmop->cmo_pars_tknp = p;
      break;
    }
    if (cm_lex_blank(c)) {
      if (v) {
        cmop->cmo_pars_tknp = p;
        break;
      }
      p++;
      continue;
    }
    if (c == '-') {
      cmop->cmo_pars_tknp = p + 1;
      return date_or_fail(cmop, token, pars_date_mon_yy(cmop, p + 1, (int)(v > 31 ? 32 : v), errlevel));
    }
    if (c == '/') {
      cmop->cmo_pars_tknp = p + 1;
      const long n2 = pars_longint(cmop);
      long y, m, d;
      if (pars_maybe_char(cmop, '/')) {
        const long n3 = pars_longint(cmop);
        if (v < 100) {
          m = v, d = n2, y = n3;
        } else {
          y = v, m = n2, d = n3;
        }
      } else {
        m = v, y = n2, d = 1;
      }
      if (y >= INT_MIN && y <= INT_MAX)
        cm_pars_validate_yyyy(cmop, (int)y);
      if (d < 1 || d > 31 || m < 1 || m > 12 || (y >= 100 && y < 1970) || y >= 2200 || y < 0)
        return date_or_fail(cmop, token, -1);
      return conv_y_m_d_to_yyyymmdd((int)y, (int)m, (int)d);
    }
    if (v == 0 && cm_lex_alpha((unsigned char)p[1])) {
      cmop->cmo_pars_tknp = p + 1;
      return date_or_fail(cmop, token, pars_date_mon_yy(cmop, p + 1, 0, errlevel));
    }
    if (report)
      cm_errdie_with_syntax_at_msg(cmop, token, EXPECT_DATE);
    return date_or_fail(cmop, token, -1);
  }
  if (valid_yyyymmdd(v))
    return v;
  if (report) {
    char *after = cmop->cmo_pars_tknp;
    cm_errdie_with_syntax_at_msg(cmop, token, EXPECT_DATE);
    cmop->cmo_pars_tknp = after;
  }
  return v;
}
