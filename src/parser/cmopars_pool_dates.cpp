// Loan dates and month counts: a loan's pay date against the deal's
// collateral pay date, terms and ages written as dates, the roll-down of
// months-till counters, and the standard payment delay of an agency pool.
#include <cstdio>
#include <cstring>
#include <string>

#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"

namespace {

constexpr int CATEGORY_TERMLOAN = 11;
constexpr int GTPM_PREFUNDED = 4;
constexpr int UNSET_TERM = -999;

long with_day(long yyyymmdd, int dd) { return yyyymmdd / 100 * 100 + dd; }
int day_of(long yyyymmdd) { return (int)(yyyymmdd % 100); }

bool generic_deal(const CMO *cmop) { return cmop->cmo_generic_instr_string != nullptr; }

// The update date of the collateral period a collateral pay date falls in.
long coll_paydate_to_cdu_date(CMO *cmop, long coll_paydate) {
  const int determ_dd = cmop->cmo_xinfo.xi_collat_determ_dd;
  long d = with_day(coll_paydate, 1);
  if (cmop->cmo_deal_paydd < determ_dd)
    d = addmo_yyyymmdd(d, 1);
  return addmo_yyyymmdd(d, cmop->cmo_deal_clock_info.dci_cdu_coll_offset);
}

struct Reference {
  long date;
  const char *label;
};

Reference reference_of(CMO *cmop, int at_parsing) {
  if (!at_parsing)
    return {cmop->cmo_latest_cdu_date, "latest cdu date"};
  if (cmop->cmo_parsing_what == 1 && !generic_deal(cmop))
    return {cmop->cmo_issue_cdu_date, "deal issue"};
  return {cmop->cmo_current_cdu_date, "current cdu date"};
}

[[noreturn]] void fatal(CMO *cmop, const std::string &msg) {
  cm_errdie(cmop, 0, nullptr, msg.c_str(), "", "");
  CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
}

// A date-order fault found while parsing: kept for later during the
// pre-parse of reinvestment collateral, else raised.
void date_order_fault(CMO *cmop, const char *msg) {
  if (cmop->cmo_pre_parsing_reinv_collat) {
    if (!cmop->cmo_pre_parsing_reinv_collat_delayed_errmsg)
      cmop->cmo_pre_parsing_reinv_collat_delayed_errmsg = orvelsys_cpymalloc(msg, &cmop->cmo_orvelsys, nullptr);
    return;
  }
  cm_errdie(cmop, 0, nullptr, msg, "", "");
}

bool prefund_shift_applies(const POOL_INFO *pip, int adjust_prefund) {
  return adjust_prefund && pip->pi_gtpm_flag == GTPM_PREFUNDED;
}

}  // namespace

// The collateral determination day; the first of the month when none is set.
static int determ_day(const CMO *cmop) {
  const int dd = cmop->cmo_xinfo.xi_collat_determ_dd;
  return dd > 0 ? dd : 1;
}

long cmo_loandate_to_coll_paydate(CMO *cmop, long loan_paydate, int loan_paydd) {
  const int determ_dd = determ_day(cmop);
  if (loan_paydd == determ_dd)
    return loan_paydate;
  const long d = with_day(loan_paydate, determ_dd);
  return determ_dd < loan_paydd ? addmo_yyyymmdd(d, 1) : d;
}

long cm_coll_paydate_to_loandate(CMO *cmop, long coll_paydate, int loan_paydd) {
  const int determ_dd = determ_day(cmop);
  if (determ_dd >= loan_paydd)
    return with_day(coll_paydate, loan_paydd);
  return with_day(addmo_yyyymmdd(with_day(coll_paydate, 1), -1), loan_paydd);
}

long cm_loan_date_convert(CMO *cmop, POOL_INFO *pip, int loandate_type, long date_or_term, int is_date,
                          int adjust_prefund, int adjust_determ_dd, int at_parsing) {
  const Reference ref = reference_of(cmop, at_parsing);
  const long R = ref.date;
  if (loandate_type == LOANDATE_NEXT_PAY)
    adjust_prefund = 0;
  const CMO_PISERV_INFO *serv = pip->pi_servp;
  const bool may_shift = prefund_shift_applies(pip, adjust_prefund);
  int S = 0;
  if (may_shift && loandate_type != LOANDATE_DEAL_MONTH && serv && serv->cmpiserv_prefund_end_per > 0)
    S = loandate_type == LOANDATE_AGE ? -serv->cmpiserv_prefund_end_per : serv->cmpiserv_prefund_end_per;
  const LOANATTR *la = pip->pi_loanattrp;
  const int P = la && la->loanattr_pay_dd > 0 ? la->loanattr_pay_dd : 1;
  const int I = la && la->loanattr_int_reset_dd > 0 ? la->loanattr_int_reset_dd : 0;
  const bool termloan = pip->pi_category == CATEGORY_TERMLOAN;
  char msg[CMOERR_ERRBUFF_SIZE];

  long E = 0;
  if (is_date) {
    long d = date_or_term;
    int dd = day_of(d);
    if (at_parsing)
      cmop->cmo_parsing_loan_has_converted_dates |= 1;
    if (loandate_type == LOANDATE_INT_RESET) {
      if (I > 0) {
        if (dd != I) {
          snprintf(msg, sizeof msg,
                   "For deal %.200s loan %s day in INTRESET date %ld should match loan's INT_RESET_DAY=%d ",
                   cmop->cmo_dealname, pip->pi_pnum, d, I);
          fatal(cmop, msg);
        }
        if (I < P)
          d = addmo_yyyymmdd(with_day(d, 1), -1);
        d = with_day(d, P);
        dd = P;
      }
      cmop->cmo_parsing_loan_has_converted_dates |= 2;
    } else if (loandate_type == LOANDATE_PAY_RESET && I > 0 && dd != P) {
      snprintf(msg, sizeof msg, "For deal %.200s loan %s day in PAYRESET date %ld should match loan's PAY_DAY=%d ",
               cmop->cmo_dealname, pip->pi_pnum, d, P);
      fatal(cmop, msg);
    }
    if (dd != P && !generic_deal(cmop) && at_parsing != 99 &&
        !(at_parsing && termloan && (loandate_type == LOANDATE_REMTERM || loandate_type == LOANDATE_ORIGTERM))) {
      d = with_day(d, P);
      dd = P;
    }
    if (generic_deal(cmop))
      E = d;
    else if (adjust_determ_dd)
      E = coll_paydate_to_cdu_date(cmop, cmo_loandate_to_coll_paydate(cmop, d, dd));
    else
      E = with_day(d, 1);
    if (at_parsing && cmop->cmo_parsing_tba_loan_collatper &&
        (loandate_type == LOANDATE_REMTERM || loandate_type == LOANDATE_ORIGTERM) &&
        modiff_yyyymmdd(E, cmop->cmo_cur_paydate) <= 0) {
      if (cmop->cmo_running_ocmo_make_struct == 2) {
        E = addmo_yyyymmdd(cmop->cmo_cur_paydate, 1);
      } else {
        snprintf(msg, sizeof msg,
                 "For deal %.200s attempt to reinvest on %ld into an asset %s having %s at %ld. Asset %s must be in a "
                 "period later than reinvestment date. ",
                 cmop->cmo_dealname, cmop->cmo_cur_paydate, pip->pi_pnum, "maturity", E, "maturity");
        date_order_fault(cmop, msg);
      }
    }
  }

  // The loan age the month counts of loan months start from.
  int A = 0;
  if (loandate_type == LOANDATE_LOAN_MONTH || loandate_type == LOANDATE_ORIGTERM ||
      loandate_type == LOANDATE_LOANVAL_MONTH) {
    if (at_parsing) {
      if (generic_deal(cmop) && pip->pi_wala == UNSET_TERM) {
        A = 0;
      } else {
        if (pip->pi_wala == UNSET_TERM)
          pip->pi_wala = 0;
        A = pip->pi_wala;
      }
    } else {
      if (may_shift)
        cm_errdie(cmop, 0, nullptr, "not yet supported: prefunded loan ages", "", "");
      A = pip->pi_wala_raw;
    }
  }
  const int W = 0;  // the age correction of a prefunded loan outside parsing is refused above
  if (loandate_type == LOANDATE_AGE && !at_parsing && may_shift)
    cm_errdie(cmop, 0, nullptr, "not yet supported: prefunded loan ages", "", "");

  if (is_date) {
    long n = 0;
    switch (loandate_type) {
      case LOANDATE_LOAN_MONTH:
      case LOANDATE_ORIGTERM:
        n = A + modiff_yyyymmdd(E, R);
        break;
      case LOANDATE_LOANVAL_MONTH:
        n = A + modiff_yyyymmdd(E, R) + 12;
        break;
      case LOANDATE_INT_RESET:
        n = modiff_yyyymmdd(E, R) + 1;
        break;
      case LOANDATE_PAY_RESET:
      case LOANDATE_NEXT_PAY:
      case LOANDATE_REMTERM:
        n = modiff_yyyymmdd(E, R);
        break;
      case LOANDATE_DEAL_MONTH:
        n = modiff_yyyymmdd(E, cmop->cmo_issue_cdu_date);
        break;
      case LOANDATE_AGE:
        n = modiff_yyyymmdd(R, E) - W;
        break;
      default:
        break;
    }
    n -= S;
    const int smallest = (loandate_type == LOANDATE_PAY_RESET || loandate_type == LOANDATE_NEXT_PAY ||
                          loandate_type == LOANDATE_REMTERM || loandate_type == LOANDATE_AGE)
                             ? 0
                             : 1;
    const bool tba_exempt = la && la->loanattr_tba == 1 && !cmop->cmo_parsing_tba_loan_collatper;
    if (at_parsing && n < smallest && cmop->cmo_running_ocmo_make_struct != 2 && !tba_exempt) {
      const char *word = "earlier";
      const char *label = ref.label;
      long shown = R;
      switch (loandate_type) {
        case LOANDATE_LOAN_MONTH:
          word = "same or earlier";
          label = "loan issue";
          shown = addmo_yyyymmdd(R, -A);
          break;
        case LOANDATE_ORIGTERM:
          label = "loan issue";
          shown = addmo_yyyymmdd(R, -A);
          break;
        case LOANDATE_LOANVAL_MONTH:
          word = "same or earlier";
          label = "12 month before loan issue";
          shown = addmo_yyyymmdd(R, -(12 + A));
          break;
        case LOANDATE_AGE:
          word = "later";
          break;
        case LOANDATE_DEAL_MONTH:
          shown = cmop->cmo_issue_cdu_date;
          break;
        default:
          break;
      }
      if (cmop->cmo_parsing_tba_loan_collatper >= 1) {
        snprintf(msg, sizeof msg, "For deal %.200s TBA loan %s parsing at %ld: date %ld %s can't be %s than %s date %ld ",
                 cmop->cmo_dealname, pip->pi_pnum, cmop->cmo_cur_paydate, E, "", word, label,
                 addmo_yyyymmdd(R, S));
      } else {
        int len = snprintf(msg, sizeof msg, "For deal %.200s loan %s date %ld %s can't be %s than %s date %ld ",
                           cmop->cmo_dealname, pip->pi_pnum, E, "", word, label, shown);
        if (S != 0 && len > 0 && len < (int)sizeof msg)
          snprintf(msg + len, sizeof msg - (size_t)len, " plus %d months prefund", -S);
      }
      date_order_fault(cmop, msg);
    }
    return n;
  }

  // Months to a date.
  const long M = date_or_term + S;
  long D = 0;
  switch (loandate_type) {
    case LOANDATE_LOAN_MONTH:
    case LOANDATE_ORIGTERM:
      D = addmo_yyyymmdd(R, (int)(M - A));
      break;
    case LOANDATE_LOANVAL_MONTH:
      D = addmo_yyyymmdd(R, (int)(M - A - 12));
      break;
    case LOANDATE_INT_RESET:
      D = addmo_yyyymmdd(R, (int)(M - 1));
      break;
    case LOANDATE_PAY_RESET:
    case LOANDATE_NEXT_PAY:
    case LOANDATE_REMTERM:
      D = addmo_yyyymmdd(R, (int)M);
      break;
    case LOANDATE_DEAL_MONTH:
      D = addmo_yyyymmdd(cmop->cmo_issue_cdu_date, (int)M);
      break;
    case LOANDATE_AGE:
      D = addmo_yyyymmdd(R, (int)-(M + W));
      break;
    default:
      break;
  }
  long T = 0;
  if (!adjust_determ_dd || generic_deal(cmop)) {
    D = with_day(D, P);
    T = D;
  } else {
    T = cm_cdu_date_to_coll_paydate(cmop, D);
    D = cm_coll_paydate_to_loandate(cmop, T, P);
  }
  if (loandate_type == LOANDATE_INT_RESET && I > 0) {
    if (I < P)
      D = addmo_yyyymmdd(with_day(D, 1), 1);
    D = with_day(D, I);
  } else if (termloan && loandate_type == LOANDATE_REMTERM && serv && serv->cmpiserv_odd_lastpay_date > 0) {
    const long O = (long)serv->cmpiserv_odd_lastpay_date;
    if (day_of(O) != P && cm_coll_paydate_to_loandate(cmop, T, day_of(O)) == O)
      D = O;
  }
  return D;
}

int pars_int_or_loan_date(CMO *cmop, POOL_INFO *pip, int loandate_type, long *loc_have_date) {
  char msg[CMOERR_ERRBUFF_SIZE];
  if (!pip) {
    snprintf(msg, sizeof msg, "For deal %.200s PARS_INT_OR_LOAN_DATE: no loan being parsed.", cmop->cmo_dealname);
    fatal(cmop, msg);
  }
  if (loc_have_date)
    *loc_have_date = 0;
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  cmop->cmo_pars_tknp = p;
  char *start = p;
  const long v = pars_longint(cmop);
  bool is_date = *cmop->cmo_pars_tknp == '/';
  if (!is_date && v > 1900000 && v <= 219999998 && (start[0] == '2' || (start[0] == '1' && start[1] == '9'))) {
    if (valid_yyyymmdd(v)) {
      is_date = true;
    } else if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 1) {
      snprintf(msg, sizeof msg, "Incorrect date %d for loan %s", (int)v, pip->pi_pnum);
      cm_errdie_checking(cmop, 1, msg);
    }
  }
  if (is_date) {
    cmop->cmo_pars_tknp = start;
    const long date = pars_date_chk_errlevel(cmop, 0);
    if (loc_have_date)
      *loc_have_date = date;
    return (int)cm_loan_date_convert(cmop, pip, loandate_type, date, 1, 1, 1, 1);
  }
  int months = (int)v;
  if (months <= 0 && (loandate_type == LOANDATE_REMTERM || loandate_type == LOANDATE_ORIGTERM) &&
      cmop->cmo_parsing_tba_loan_collatper && cmop->cmo_running_ocmo_make_struct == 2)
    months = 1;
  return months;
}

void roll_down_ntill(CMO *cmop, int *loc_ntillreset, int resetper) {
  *loc_ntillreset -= modiff_yyyymmdd(cmop->cmo_latest_cdu_date, cmop->cmo_issue_cdu_date);
  if (resetper > 0)
    while (*loc_ntillreset <= 0)
      *loc_ntillreset += resetper;
}

/* ------------------------------------------------------------------ */
/* Standard payment delay                                               */
/* ------------------------------------------------------------------ */

unsigned char cm_pool_delay_days(CMO *cmop, POOL_INFO *pip) {
  enum { GNMA = 0, FNMA = 1, FHLMC = 2, GNM2 = 7, GTMH = 27 };
  const int settle = cmop->cmo_settltype;
  // FHLMC by settlement type; -1 for a type without a fixed delay.
  auto fhlmc_by_settle = [settle]() {
    switch (settle) {
      case 1:
        return 75;
      case 0:
      case 2:
        return 45;
      case 3:
        return 50;
      default:
        return -1;
    }
  };
  auto bad_settle = [&]() {
    if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level > 0) {
      char msg[80];
      snprintf(msg, sizeof msg, "CM_POOL_DELAY_DAYS: bad cmo_settltype %d", settle);
      cm_errdie_checking(cmop, 1, msg);
    }
    return (unsigned char)45;
  };
  const int agency = pip ? pip->pi_agency : cmop->cmo_gc_agency;
  switch (agency) {
    case GNMA:
      return pip ? 45 : 46;
    case FNMA:
      return 55;
    case GNM2:
      return 50;
    case GTMH:
      return 45;
    case FHLMC:
      break;
    default:
      return 55;
  }
  if (pip && cmop->cmo_cdu_active)
    return strstr(pip->pi_type, "GO") ? 45 : 75;
  const int by_settle = fhlmc_by_settle();
  if (by_settle >= 0)
    return (unsigned char)by_settle;
  if (pip && (cmop->cmo_deal_category == 1 || cmop->cmo_deal_category == 2))
    return cm_lex_alpha((unsigned char)pip->pi_type[0]) ? 45 : 75;
  return bad_settle();
}
