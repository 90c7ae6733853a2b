// Numbers of deal records: the table-driven scanner with thousands commas,
// percent, powers of 10 and the thirty-seconds notation of prices, its small
// wrappers, and the number-or-formula fields.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "formula/expr.h"
#include "parser/cmolex.h"
#include "payment/cmoint.h"
#include "payment/cmosymbl.h"

namespace {

enum : unsigned short {
  C_OTHER = 16,
  C_PLUS = 32,
  C_MINUS = 64,
  C_PERCENT = 128,
  C_OPEN = 256,
  C_TERM = 512,
  C_SKIP = 1024,
  C_END = 2048,
  C_POINT = 4096,
  C_EXP = 8192,
  C_COMMA = 16384,
};

struct CharTypes {
  unsigned short t[256];
};

constexpr CharTypes make_char_types() {
  CharTypes ct{};
  for (int c = 0; c < 256; c++)
    ct.t[c] = C_OTHER;
  for (int d = 0; d <= 9; d++)
    ct.t['0' + d] = (unsigned short)d;
  ct.t['+'] = C_PLUS;
  ct.t['-'] = C_MINUS;
  ct.t['%'] = C_PERCENT;
  ct.t['('] = C_OPEN;
  for (unsigned char c : {';', ')', '[', ']', '!', ':', '*', '/'})
    ct.t[c] = C_TERM;
  for (unsigned char c : {' ', '\t', '$'})
    ct.t[c] = C_SKIP;
  ct.t[0] = C_END;
  ct.t['.'] = C_POINT;
  for (unsigned char c : {'E', 'e', 'D', 'd'})
    ct.t[c] = C_EXP;
  ct.t[','] = C_COMMA;
  return ct;
}

constexpr CharTypes kTypes = make_char_types();

// Entry k is 10 to the power -k; fraction digit k adds digit times entry k.
struct FracMults {
  double m[256];
};
FracMults make_frac_mults() {
  FracMults f{};
  for (int k = 0; k < 256; k++)
    f.m[k] = std::pow(10.0, -k);
  return f;
}
const FracMults kFrac = make_frac_mults();
constexpr int MAX_FRAC_DIGITS = 255;

// Powers of ten from the exponent are capped well beyond the +-50 limits so
// that no input can overflow the counter.
constexpr int POWER_CAP = 100000;
constexpr int POWER_LIMIT = 50;

// A constant formula in a number field: compiled, evaluated and freed, with
// the deal told that a number field is being computed.
double constant_formula(CMO *cmop, char *at) {
  struct Flag {
    CMO *cmop;
    char saved;
    ~Flag() { cmop->cmo_parsing_expr_by_pars_dbl = saved; }
  } flag{cmop, cmop->cmo_parsing_expr_by_pars_dbl};
  if (!cmop->cmo_skip_pars_dbl_qa)
    cmop->cmo_parsing_expr_by_pars_dbl = 1;
  cmop->cmo_pars_tknp = at;
  const double v = cm_pars_eval_free_expr(cmop);
  cm_pars_end_expr(cmop);
  return v;
}

// A formula compiled with the deal's lists, its end mark consumed, and the
// INIT value after it (CM_NO_DBLVAL when none is given).
char *kept_formula(CMO *cmop, double *loc_init) {
  char *h = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
  cm_pars_end_expr(cmop);
  *loc_init = pars_maybe_word(cmop, "INIT") ? pars_dbl(cmop) : CM_NO_DBLVAL;
  return h;
}

bool is_letter(int c) { return cm_lex_alpha(c); }

// The field as the messages quote it: from its first character after the
// blanks, not from the blanks.
char *field_start(char *start) {
  while (*start == ' ' || *start == '\t')
    start++;
  return start;
}

// Reports a bad number at the field's start.
void bad_number(CMO *cmop, char *start, const char *reason) {
  std::string msg = std::string("Invalid floating-point number ") + reason;
  cm_errdie_with_syntax_at_msg(cmop, field_start(start), msg.c_str());
}

// Scaling by the power of 10 with the scanner's limits.
bool apply_power(CMO *cmop, char *start, double &v, int pw) {
  if (pw < -POWER_LIMIT) {
    v = 0;
  } else if (pw > POWER_LIMIT) {
    bad_number(cmop, start, "Power-of-10 too large");
    return false;
  } else if (pw) {
    const double scale = std::pow(10.0, pw);
    const double scaled = v * scale;
    if (pw > 0 && scaled > 1e50) {
      bad_number(cmop, start, "Too great a power of 10");
      return false;
    }
    v = scaled;
  }
  return true;
}

// A thousands comma: three digits follow, then no fourth.
bool good_comma(const char *p) {
  return cm_lex_digit((unsigned char)p[1]) && cm_lex_digit((unsigned char)p[2]) && cm_lex_digit((unsigned char)p[3]) &&
         !cm_lex_digit((unsigned char)p[4]);
}

// The integer part: 64-bit accumulation while it is exact, doubles beyond.
struct IntPart {
  uint64_t i = 0;
  double d = 0;
  bool big = false;
  void add(int digit) {
    if (!big && i < 100000000000000000ULL) {
      i = i * 10 + (uint64_t)digit;
      return;
    }
    if (!big) {
      d = (double)i;
      big = true;
    }
    d = d * 10 + digit;
  }
  double value() const { return big ? d : (double)i; }
};

}  // namespace

void cm_init_char_types(unsigned short *types) { memcpy(types, kTypes.t, sizeof kTypes.t); }

double old_pars_dbl(CMO *cmop) {
  char *start = cmop->cmo_pars_tknp;
  char *p = start;
  while (*p == ' ' || *p == '\t')
    p++;
  if (*p == '$') {
    p++;
    while (*p == ' ' || *p == '\t')
      p++;
  }
  if (*p == '(' || *p == '+')
    return constant_formula(cmop, p);
  bool neg = false;
  if (*p == '-') {
    neg = true;
    p++;
  }
  IntPart ip;
  enum { INT, N32, FRAC32 } phase = INT;
  int n32 = 0, fpos = 0, pw = 0;
  double count32 = 0, frac32 = 0, plus_add = 0.5, plus_total = 0;
  bool saw_exp = false, pw_neg = false, pct = false, saw_point = false;
  auto fail = [&](const char *reason) {
    bad_number(cmop, start, reason);
    cmop->cmo_pars_tknp = *p ? p + 1 : p;
    const double v = ip.value() + (count32 + frac32 + plus_total) / 32;
    return neg ? -v : v;
  };
  for (bool done = false; !done;) {
    const int c = (unsigned char)*p;
    const unsigned short t = kTypes.t[c];
    if (t < 16) {
      if (saw_exp) {
        if (pw < POWER_CAP)
          pw = pw * 10 + t;
      } else if (phase == INT) {
        ip.add(t);
      } else if (phase == N32) {
        n32++;
        if (n32 <= 2)
          count32 = count32 * 10 + t;
        else if (n32 == 3)
          count32 += t / 8.0;
        else
          return fail("Too many 32nds digits");
      } else if (++fpos <= MAX_FRAC_DIGITS) {
        frac32 += t * kFrac.m[fpos];
      }
      p++;
      continue;
    }
    switch (c) {
      case '-':
        if (saw_exp)
          pw_neg = true;
        else if (saw_point)
          return fail("Can't mix decimal point & 32nds");
        else if (phase == INT)
          phase = N32;
        else
          return fail("Bad character in number");
        p++;
        break;
      case '.':
        if (phase != N32 || saw_exp || saw_point)
          return fail(phase == INT ? "Can't mix decimal point & 32nds" : "Illegal use of decimal point");
        saw_point = true;
        phase = FRAC32;
        p++;
        break;
      case '+':
        if (!saw_exp) {
          plus_total += plus_add;
          plus_add /= 2;
        }
        p++;
        break;
      case ',':
        if (p > start && p[-1] == '.') {
          done = true;
          break;
        }
        if (saw_point || !good_comma(p))
          return fail("Bad comma thousands separator");
        p++;
        break;
      case 0:
      case '!':
      case ')':
      case ':':
      case ';':
        done = true;
        break;
      case ' ':
      case '\t':
        p++;
        done = true;
        break;
      case '%':
        pct = true;
        p++;
        done = true;
        break;
      default:
        if (t == C_EXP) {
          if (saw_exp)
            return fail("Bad power of 10 notation");
          saw_exp = true;
          p++;
          break;
        }
        return fail("Bad character in number");
    }
  }
  const double count = count32 + frac32 + plus_total;
  if (count >= 32)
    return fail("32nds too large");
  double v = ip.value() + count / 32;
  if (pct)
    v /= 100;
  if (!apply_power(cmop, start, v, pw_neg ? -pw : pw)) {
    cmop->cmo_pars_tknp = p;
    return neg ? -v : v;
  }
  cmop->cmo_pars_tknp = p;
  return neg ? -v : v;
}

double pars_dbl(CMO *cmop) {
  char *start = cmop->cmo_pars_tknp;
  char *p = start;
  while (kTypes.t[(unsigned char)*p] == C_SKIP)
    p++;
  IntPart ip;
  double frac = 0;
  int fpos = 0, pw = 0, nsigns = 0;
  bool neg = false, saw_digit = false, saw_point = false, saw_exp = false, pw_neg = false, pct = false;
  if (*p == '0') {
    saw_digit = true;
    if (p[1] == '.') {
      saw_point = true;
      p += 2;
    } else {
      p++;
    }
  }
  auto value = [&] {
    double v = ip.value();
    if (saw_point && frac != 0)
      v += frac;
    return v;
  };
  // Ends the scan at the first reported error; the value read so far stands.
  auto fail = [&](const char *reason) {
    bad_number(cmop, start, reason);
    cmop->cmo_pars_tknp = *p ? p + 1 : p;
    const double v = value();
    return neg ? -v : v;
  };
  auto frac_digit = [&](int d) {
    if (++fpos <= MAX_FRAC_DIGITS)
      frac += d * kFrac.m[fpos];
  };
  for (bool done = false; !done;) {
    const int c = (unsigned char)*p;
    const unsigned short t = kTypes.t[c];
    if (t < 16) {
      if (saw_exp) {
        if (pw < POWER_CAP)
          pw = pw * 10 + t;
        p++;
      } else if (!saw_point) {
        ip.add(t);
        saw_digit = true;
        p++;
      } else if (t) {
        frac_digit(t);
        saw_digit = true;
        p++;
      } else {
        // A run of fraction zeros is passed in one step.
        saw_digit = true;
        int n = 0;
        while (p[n] == '0')
          n++;
        fpos = fpos + n > MAX_FRAC_DIGITS ? MAX_FRAC_DIGITS + 1 : fpos + n;
        p += n;
        const int next = (unsigned char)*p;
        if (next >= '1' && next <= '9')
          continue;
        switch (next) {
          case 0:
          case '!':
          case '(':
          case ')':
          case ',':
          case ':':
          case ';':
            done = true;
            break;
          case ' ':
          case '\t':
            p++;
            done = true;
            break;
          case '%':
            pct = true;
            p++;
            done = true;
            break;
          case '.':
            return fail("No number entered");
          default:
            if (kTypes.t[next] != C_EXP && is_letter(next))
              return fail("Bad terminator");
        }
      }
      continue;
    }
    switch (t) {
      case C_COMMA:
        if (saw_point) {
          done = true;
          break;
        }
        if (!good_comma(p))
          return fail("Bad comma thousands separator");
        p++;
        break;
      case C_POINT:
        if (saw_point || saw_exp)
          return fail("Illegal use of decimal point");
        saw_point = true;
        p++;
        break;
      case C_EXP:
        if (saw_exp)
          return fail("Bad power of 10 notation");
        saw_exp = true;
        pw = 0;
        p++;
        break;
      case C_MINUS:
        if (saw_exp) {
          pw_neg = true;
        } else if (saw_point) {
          return fail("Can't mix decimal point & 32nds");
        } else if (!saw_digit) {
          if (nsigns++)
            return fail("No number entered");
          neg = true;
        } else if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level == 0) {
          cmop->cmo_pars_tknp = start;
          return old_pars_dbl(cmop);
        } else {
          done = true;
          break;
        }
        p++;
        break;
      case C_PLUS:
        if (saw_exp) {
          p++;
        } else if (!saw_digit && !saw_point) {
          if (nsigns++)
            return fail("No number entered");
          p++;
        } else {
          done = true;
        }
        break;
      case C_PERCENT:
        pct = true;
        p++;
        done = true;
        break;
      case C_OPEN:
        if (!saw_digit && !nsigns && !saw_point)
          return constant_formula(cmop, p);
        done = true;
        break;
      case C_TERM:
      case C_END:
        done = true;
        break;
      case C_SKIP:
        p++;
        done = true;
        break;
      default:
        return fail("Bad character in number");
    }
  }
  double v = value();
  if (!saw_digit)
    return fail("No number entered");
  if (pct)
    v /= 100;
  apply_power(cmop, start, v, pw_neg ? -pw : pw);
  cmop->cmo_pars_tknp = p;
  return neg ? -v : v;
}

double pars_dbl_noneg(CMO *cmop) {
  char *start = cmop->cmo_pars_tknp;
  const double v = pars_dbl(cmop);
  if (v < 0) {
    char *after = cmop->cmo_pars_tknp;
    cm_errdie_with_syntax_at_msg(cmop, field_start(start), "Illegal negative number");
    cmop->cmo_pars_tknp = after;
  }
  return v;
}

double pars_dblna(CMO *cmop) {
  if (!pars_data_remains(cmop) || pars_maybe_len(cmop, "NA"))
    return 0;
  return pars_dbl(cmop);
}

double pars_dblna_collars(CMO *cmop) {
  const double v = pars_dblna(cmop);
  if (pars_maybe_word(cmop, "COLLARS")) {
    pars_dbl(cmop);
    pars_dbl(cmop);
  }
  return v;
}

double pars_dbl_pctfrac(CMO *cmop) { return pars_dbl(cmop) * 0.01; }

void pars_remove_pct_sign(CMO *cmop) {
  for (char *p = cmop->cmo_pars_tknp; *p; p++)
    if (*p == '%')
      *p = ' ';
}

double cm_pars_dbl_or_expr(CMO *cmop, char **loc_toptkn, int eval_init_val) {
  if (*loc_toptkn) {
    free_expr_unlink(*loc_toptkn);
    *loc_toptkn = nullptr;
  }
  if (!cm_pars_starting_expr(cmop))
    return pars_dbl(cmop);
  double init = CM_NO_DBLVAL;
  char *h = kept_formula(cmop, &init);
  if (expr_is_constant(h)) {
    struct Release {
      char *h;
      ~Release() { free_expr_unlink(h); }
    } release{h};
    const double v = cm_eval_expr(cmop, h);
    if (init != CM_NO_DBLVAL && cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level > 11 &&
        std::fabs(v - init) > 1e-4 * std::fabs(init)) {
      char msg[CMOERR_ERRBUFF_SIZE];
      snprintf(msg, sizeof msg, "For constant expr (%.1800s), INIT value (%f) not match constant expr value (%f)", h,
               init, v);
      cm_errdie_checking(cmop, 12, msg);
    }
    return v;
  }
  *loc_toptkn = h;
  if (init != CM_NO_DBLVAL)
    return init;
  return eval_init_val ? cm_eval_expr(cmop, h) : CM_NO_DBLVAL;
}

void cm_pars_exprdbl(CMO *cmop, EXPRDBL *exprdblp, int eval_init_val) {
  const double v = cm_pars_dbl_or_expr(cmop, &exprdblp->exprdbl_toptkn, eval_init_val);
  if (v != CM_NO_DBLVAL)
    exprdblp->exprdbl_dblval = v;
}

void cm_clear_exprdbl(CMO *, EXPRDBL *exprdblp) {
  if (!exprdblp)
    return;
  if (exprdblp->exprdbl_toptkn)
    free_expr_unlink(exprdblp->exprdbl_toptkn);
  *exprdblp = EXPRDBL{};
}

void cm_cpy_exprdbl(CMO *cmop, EXPRDBL *target, const EXPRDBL *source) {
  cm_clear_exprdbl(cmop, target);
  if (!source)
    return;
  *target = *source;
  if (target->exprdbl_toptkn)
    expr_add_link(target->exprdbl_toptkn);
}

// The loop guard of a formula field: the fourth evaluation nested inside its
// own evaluation fails.
static void enter_formula_field(CMO *cmop, EXPRDBL *exprdblp) {
  if (exprdblp->exprdbl_eval_inprog_count > 2) {
    exprdblp->exprdbl_eval_inprog_count = 0;
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "INFINITE_LOOP detected when evaluating (%.1900s)", exprdblp->exprdbl_toptkn);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
  }
  exprdblp->exprdbl_eval_inprog_count++;
}

double cm_eval_exprdbl(CMO *cmop, EXPRDBL *exprdblp) {
  if (!exprdblp->exprdbl_toptkn)
    return exprdblp->exprdbl_dblval;
  enter_formula_field(cmop, exprdblp);
  // Set back to zero, not lowered: also when the evaluation fails.
  struct Reset {
    EXPRDBL *e;
    ~Reset() { e->exprdbl_eval_inprog_count = 0; }
  } reset{exprdblp};
  return cm_eval_expr(cmop, exprdblp->exprdbl_toptkn);
}

double cm_eval_blk_exprdbl(CMO *cmop, PAYBLOCK *blkp, EXPRDBL *exprdblp, int for_known_coupon) {
  if (!exprdblp->exprdbl_toptkn)
    return exprdblp->exprdbl_dblval;
  enter_formula_field(cmop, exprdblp);
  // Set back to zero, not lowered: also when the evaluation fails.
  struct Reset {
    EXPRDBL *e;
    ~Reset() { e->exprdbl_eval_inprog_count = 0; }
  } reset{exprdblp};
  return cm_eval_block_formula2(cmop, blkp, exprdblp->exprdbl_toptkn, for_known_coupon, nullptr);
}

char *cm_pars_num_or_expr(CMO *cmop, double *loc_val) {
  if (cm_pars_starting_expr(cmop)) {
    double init = CM_NO_DBLVAL;
    char *h = kept_formula(cmop, &init);
    *loc_val = init == CM_NO_DBLVAL ? 0 : init;
    return h;
  }
  *loc_val = pars_dbl(cmop);
  return nullptr;
}

double cm_eval_num_or_expr(CMO *cmop, double val, char *toptkn) {
  return toptkn ? cm_eval_expr(cmop, toptkn) : val;
}
