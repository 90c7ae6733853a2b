// Tokenizer and parser: formula text into the token tree of a new record.
// Precedence climbing over one token of look-ahead; the text is read in place
// with one character of peek. The parse stops quietly at the first token that
// cannot continue the expression and tells the caller where that was.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "formula/expr.h"

static const char *const names2[] = {"IF", "OR", "EQ", "NE", "GE", "GT", "LE", "LT", nullptr};
static const char *const names3[] = {"AND", "NOT", nullptr};
static const char *const names4[] = {"THEN", "ELSE", nullptr};
static const char booltypes2[] = {'|', 'e', 'n', 'G', '>', 'L', '<'};
static const char booltypes3[] = {'&', '~'};

static constexpr int PREFIX_PRECEDENCE = 50;
static constexpr int MAX_SYMNAME_LEN = EXPR_SYMNAME_SIZE - 1;

int is_other_symchr(int chr) {
  return chr == '#' || chr == '$' || chr == '%' || chr == '@' || chr == '_';
}
int EVAL_BO_is_other_symchr(int chr) {
  return is_other_symchr(chr);
}

static bool is_name_start(char c) {
  return isalpha((unsigned char)c) || is_other_symchr((unsigned char)c);
}
static bool is_name_char(char c) {
  return isalnum((unsigned char)c) || is_other_symchr((unsigned char)c);
}

static int okasbiop(char kind) {
  switch (kind) {
    case '=':
    case '|':
    case '&':
    case '<':
    case '>':
    case 'L':
    case 'G':
    case 'e':
    case 'n':
    case '+':
    case '-':
    case '*':
    case '/':
    case '^':
      return 1;
    default:
      return 0;
  }
}

static int opprecdn(char kind) {
  switch (kind) {
    case '=':
      return 1;
    case '|':
      return 2;
    case '&':
      return 3;
    case '<':
    case '>':
    case 'L':
    case 'G':
    case 'e':
    case 'n':
      return 4;
    case '+':
    case '-':
      return 5;
    case '*':
    case '/':
      return 6;
    case '^':
      return 7;
    default:
      return 0;
  }
}

static char kind_of(const TKN *tkn) {
  return tkn->tknid.tknid_id;
}
static char cur_kind(const PARS_EXPR_INFO *pexp) {
  return kind_of(&pexp->pex_ttkn);
}

[[noreturn]] static void pars_err_fmt(PARS_EXPR_INFO *pexp, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void pars_err_fmt(PARS_EXPR_INFO *pexp, const char *fmt, ...) {
  char msg[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  pars_expr_err(pexp, msg);
}

/* ---------------- reader ---------------- */

static void nxtcharinit(PARS_EXPR_INFO *pexp, const char *instring) {
  pexp->pex_instring = instring;
  pexp->pex_cpos = 0;
  pexp->pex_last_cpositem = pexp->pex_cpositem = 0;
  pexp->pex_cpeeking = 0;
  pexp->pex_csavechr = '?';
  pexp->pex_ttkn.tknid.tknid_id = '!';
  pexp->pex_err_str = nullptr;
}

static char getnxtchar(PARS_EXPR_INFO *pexp) {
  // After the end token the position is -1: reading goes on giving NUL.
  if (pexp->pex_cpos < 0)
    return 0;
  return pexp->pex_instring[pexp->pex_cpos];
}

static char nxtchar(PARS_EXPR_INFO *pexp) {
  const char c = getnxtchar(pexp);
  pexp->pex_csavechr = c;
  if (c)
    pexp->pex_cpos++;
  return c;
}

static char nxtchar_peek(PARS_EXPR_INFO *pexp) {
  nxtchar(pexp);
  pexp->pex_cpeeking = 1;
  return pexp->pex_csavechr;
}

static char nxtchar_maybe_peeked(PARS_EXPR_INFO *pexp, char peek) {
  if (!pexp->pex_cpeeking)
    nxtchar(pexp);
  pexp->pex_cpeeking = peek;
  return pexp->pex_csavechr;
}

/* ---------------- token writers ---------------- */

static void tknwrite(PARS_EXPR_INFO *pexp, char kind) {
  memset(&pexp->pex_ttkn, 0, sizeof pexp->pex_ttkn);
  pexp->pex_ttkn.tknid.tknid_id = kind;
  pexp->pex_ttkn.tknmis.tknmis_cpos = pexp->pex_cpositem;
}

static void mis2tkn(PARS_EXPR_INFO *pexp, char kind) {
  tknwrite(pexp, kind);
}
static void op2tkn(PARS_EXPR_INFO *pexp, char kind) {
  tknwrite(pexp, kind);
}
static void if2tkn(PARS_EXPR_INFO *pexp, char type) {
  tknwrite(pexp, 'I');
  pexp->pex_ttkn.tknif.tknif_type = type;
}
static void numtkn(PARS_EXPR_INFO *pexp, double val) {
  tknwrite(pexp, 'N');
  pexp->pex_ttkn.tknnum.tknnum_val = val;
}

/* ---------------- numbers, strings, characters, names ---------------- */

static double pow10_scaled(double v, int k) {
  // Dividing by the exact power keeps 0.3 the nearest double to 0.3.
  return k >= 0 ? v * orvel_ipow(10.0, k) : v / orvel_ipow(10.0, -k);
}

static void num2tkn(PARS_EXPR_INFO *pexp) {
  double w = 0, f = 0;
  int k = 0, x = 0, x_sign = 1, n_digits = 0, n_exp_digits = 0;
  bool point = false, exponent = false, exp_signed = false;
  char c = nxtchar_maybe_peeked(pexp, 1);
  for (;;) {
    if (isdigit((unsigned char)c)) {
      const int d = c - '0';
      if (exponent) {
        x = x * 10 + d;
        n_exp_digits++;
        if (x > 10000)
          x = 10000;  // far beyond the limit; keeps the count from overflowing
      } else if (point) {
        f = f * 10 + d;
        k--;
        n_digits++;
      } else {
        w = w * 10 + d;
        n_digits++;
      }
    } else if (c == '.') {
      if (exponent)
        pars_expr_err(pexp, "Bad use of decimal point");
      if (point) {
        if (n_digits == 0) {
          pexp->pex_cpeeking = 0;
          mis2tkn(pexp, '.');
          return;
        }
        pars_expr_err(pexp, "Bad use of decimal point");
      }
      point = true;
    } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      if (exponent)
        pars_expr_err(pexp, "Bad power of 10 notation");
      exponent = true;
    } else if ((c == '+' || c == '-') && exponent && n_exp_digits == 0 && !exp_signed) {
      exp_signed = true;
      if (c == '-')
        x_sign = -1;
    } else if (c == ' ' && exponent && x == 0) {
      // blanks between the marker and the exponent's value
    } else if (c == '%' || c == 'K' || c == 'k' || c == 'M' || c == 'm') {
      if (c == '%') {
        w /= 100;
        k -= 2;
      } else if (c == 'K' || c == 'k') {
        w *= 1000;
        k += 3;
      } else {
        w *= 1000000;
        k += 6;
      }
      pexp->pex_cpeeking = 0;
      c = nxtchar_maybe_peeked(pexp, 1);
      break;
    } else {
      break;
    }
    pexp->pex_cpeeking = 0;
    c = nxtchar_maybe_peeked(pexp, 1);
  }
  if (is_name_char(c) && !isdigit((unsigned char)c))
    pars_err_fmt(pexp, "Bad symbol after number: %-20.20s", pexp->pex_instring);
  if (c == '.' || n_digits == 0)
    pars_expr_err(pexp, "Bad use of decimal point");
  double val = w + pow10_scaled(f, k);
  if (exponent) {
    x *= x_sign;
    if (x < -32)
      val = 0;
    else if (x > 32)
      pars_expr_err(pexp, "Power-of-10 too large");
    else if (x > 0 && val > 1e32 / orvel_ipow(10.0, x))
      pars_expr_err(pexp, "Too great a power of 10");
    else
      val = pow10_scaled(val, x);
  }
  numtkn(pexp, val);
}

static void str2tkn(PARS_EXPR_INFO *pexp) {
  pexp->pex_cpeeking = 0;  // the opening quote
  const char *start = pexp->pex_instring + pexp->pex_cpos;
  const char *end = strchr(start, '"');
  if (!end)
    pars_expr_err(pexp, "Missing closing quote of a string");
  std::string text(start, (size_t)(end - start));
  pexp->pex_cpos += (int)(end - start) + 1;
  pexp->pex_csavechr = '"';
  const double code = qword2num(pexp->pex_exprp, text.c_str(), 1);
  numtkn(pexp, code);
}

static void chr2tkn(PARS_EXPR_INFO *pexp) {
  pexp->pex_cpeeking = 0;  // the opening apostrophe
  const char c = nxtchar(pexp);
  if (!c || nxtchar(pexp) != '\'')
    pars_expr_err(pexp, "Missing closing quote of a char");
  numtkn(pexp, (double)(signed char)c);
}

static void sym2tkn(PARS_EXPR_INFO *pexp) {
  char name[EXPR_SYMNAME_SIZE + 1];
  int len = 0;
  char c = nxtchar_maybe_peeked(pexp, 0);
  for (;;) {
    if (len < MAX_SYMNAME_LEN + 1)
      name[len] = (char)toupper((unsigned char)c);
    len++;
    c = nxtchar_peek(pexp);
    if (!is_name_char(c))
      break;
    pexp->pex_cpeeking = 0;
  }
  if (len > MAX_SYMNAME_LEN) {
    name[MAX_SYMNAME_LEN] = 0;
    pars_err_fmt(pexp, "Symbol variable  %s... is too long for expression (max size=%d)", name, MAX_SYMNAME_LEN);
  }
  name[len] = 0;
  const char *const *keywords = len == 2 ? names2 : len == 3 ? names3 : len == 4 ? names4 : nullptr;
  if (keywords) {
    const int i = cmpclist(name, keywords);
    if (i >= 0) {
      if (len == 2 && i == 0)
        if2tkn(pexp, 0);
      else if (len == 4)
        if2tkn(pexp, (char)(i + 1));
      else if (len == 2)
        op2tkn(pexp, booltypes2[i - 1]);
      else
        op2tkn(pexp, booltypes3[i]);
      return;
    }
  }
  tknwrite(pexp, 'S');
  memcpy(pexp->pex_ttkn.tknsym.tknsym_name, name, (size_t)len + 1);
}

/* Two-character operators: the second character decides; otherwise the
   first one alone gives `single` and the next character stays peeked. */
static void pair2tkn(PARS_EXPR_INFO *pexp, char second, char kind, char single) {
  pexp->pex_cpeeking = 0;
  const char c = nxtchar_peek(pexp);
  if (c == second) {
    pexp->pex_cpeeking = 0;
    op2tkn(pexp, kind);
  } else if (single == 'E') {
    mis2tkn(pexp, 'E');
  } else {
    op2tkn(pexp, single);
  }
}

static void skip_comment(PARS_EXPR_INFO *pexp) {
  // Just past "/*"; an unclosed comment runs into the end of the text.
  const char *start = pexp->pex_instring + pexp->pex_cpos;
  const char *end = strstr(start, "*/");
  if (!end)
    pars_expr_err(pexp, "Comment not closed before the end of the formula");
  pexp->pex_cpos += (int)(end - start) + 2;
}

static void parsnext(PARS_EXPR_INFO *pexp) {
  pexp->pex_last_cpositem = pexp->pex_cpositem;
  pexp->pex_ttkn.tknid.tknid_id = '!';
  while (cur_kind(pexp) == '!') {
    // A peeked NUL did not advance the position; past the end it stays put.
    if (pexp->pex_cpos >= 0)
      pexp->pex_cpositem = (uint32_t)((pexp->pex_cpeeking && pexp->pex_csavechr) ? pexp->pex_cpos - 1 : pexp->pex_cpos);
    const char c = nxtchar_maybe_peeked(pexp, 1);
    switch (c) {
      case 0:
        mis2tkn(pexp, 'E');
        pexp->pex_cpos = -1;
        break;
      case ' ':
        pexp->pex_cpeeking = 0;
        break;
      case '\n':
        // A line feed ends the expression like ';' rather than reading as NE.
        pexp->pex_cpeeking = 0;
        mis2tkn(pexp, '\n');
        break;
      case '(':
      case ')':
      case ',':
      case ';':
        pexp->pex_cpeeking = 0;
        mis2tkn(pexp, c);
        break;
      case '"':
        str2tkn(pexp);
        break;
      case '\'':
        chr2tkn(pexp);
        break;
      case '+':
      case '-':
      case '*':
      case '^':
        pexp->pex_cpeeking = 0;
        op2tkn(pexp, c);
        break;
      case '/': {
        pexp->pex_cpeeking = 0;
        if (nxtchar_peek(pexp) == '*') {
          pexp->pex_cpeeking = 0;
          skip_comment(pexp);
        } else {
          op2tkn(pexp, '/');
        }
        break;
      }
      case '&':
        pair2tkn(pexp, '&', '&', 'E');
        break;
      case '|':
        pair2tkn(pexp, '|', '|', 'E');
        break;
      case ':':
        pair2tkn(pexp, '=', '=', 'E');
        break;
      case '=':
        pair2tkn(pexp, '=', 'e', 'E');
        break;
      case '<': {
        pexp->pex_cpeeking = 0;
        const char d = nxtchar_peek(pexp);
        if (d == '=' || d == '>') {
          pexp->pex_cpeeking = 0;
          op2tkn(pexp, d == '=' ? 'L' : 'n');
        } else {
          op2tkn(pexp, '<');
        }
        break;
      }
      case '>':
        pair2tkn(pexp, '=', 'G', '>');
        break;
      default:
        if (isdigit((unsigned char)c) || c == '.')
          num2tkn(pexp);
        else if (is_name_start(c))
          sym2tkn(pexp);
        else
          mis2tkn(pexp, 'E');  // no token begins with it: the expression ends here
    }
  }
}

/* ---------------- pending-token list ---------------- */

static void push_pending(PARS_EXPR_INFO *pexp, TKN *tkn) {
  tkn->tknid.tknid_next = pexp->pex_pending_tknp_list;
  pexp->pex_pending_tknp_list = tkn;
}

static void pop_pending(PARS_EXPR_INFO *pexp, TKN *expected) {
  if (pexp->pex_pending_tknp_list != expected || !expected)
    pars_expr_err(pexp, "unexpected error in POP_PEX_PENDING_TKN_LIST hit");
  pexp->pex_pending_tknp_list = expected->tknid.tknid_next;
  expected->tknid.tknid_next = nullptr;
}

/* ---------------- tree nodes ---------------- */

static TKN *treegrow(PARS_EXPR_INFO *pexp, const TKN *from) {
  TKN *node = tkn_xmalloc(pexp->pex_exprp, sizeof(TKN));
  if (!node)
    pars_expr_err(pexp, "Insufficient memory to parse user formula");
  *node = *from;
  node->tknid.tknid_next = nullptr;
  return node;
}

static TKN *parsexpr(PARS_EXPR_INFO *pexp);
static TKN *parsrightexpr(PARS_EXPR_INFO *pexp, int min_prec);

static TKN *parsoper(PARS_EXPR_INFO *pexp, TKN *left) {
  const TKN op = pexp->pex_ttkn;
  if (left) {
    push_pending(pexp, left);
    if (kind_of(&op) == '=') {
      const bool host_call = kind_of(left) == 'F' && left->tknfun.tknfun_type < 0;
      if (kind_of(left) != 'S' && !host_call)
        pars_expr_err(pexp, "Invalid use of assignment op :=, left tkn must be user symbol/function");
    }
  }
  parsnext(pexp);
  TKN *right = parsrightexpr(pexp, left ? opprecdn(kind_of(&op)) : PREFIX_PRECEDENCE);
  push_pending(pexp, right);
  TKN *node = treegrow(pexp, &op);
  pop_pending(pexp, right);
  if (left)
    pop_pending(pexp, left);
  node->tknop.tknop_type = 0;
  node->tknop.tknop_ldown = left ? left : right;
  node->tknop.tknop_rdown = left ? right : nullptr;
  return node;
}

static int find_name(const char *name, const char *const *list) {
  return list ? cmpclist(name, list) : -1;
}

static TKN *parssym(PARS_EXPR_INFO *pexp, const TKN *sym) {
  const char *name = sym->tknsym.tknsym_name;
  const int i = find_name(name, pexp->pex_name_uservars);
  if (i < 0) {
    if (find_name(name, funcnames) >= 0 || find_name(name, pexp->pex_name_userfuncs) >= 0)
      pars_err_fmt(pexp, "Function %s cannot be used as a symbol variable", name);
    pars_err_fmt(pexp, "Unknown symbol variable %s ", name);
  }
  TKN *node = treegrow(pexp, sym);
  node->tknsym.tknsym_type = (uint16_t)i;
  return node;
}

static void validatefuncargs(PARS_EXPR_INFO *pexp, const TKN *call) {
  const int type = call->tknfun.tknfun_type;
  if (type < 0)
    return;
  const int nargs = call->tknfun.tknfun_nargs;
  if (type == EXPR_FUNC_INT)
    pars_err_fmt(pexp, "PARSFUNC: unknown function %d", type);
  if (nargs < funcnargs_min[type])
    pars_err_fmt(pexp, "PARSFUNC: func %s need at least %d args", funcnames[type], funcnargs_min[type]);
  if (nargs > funcnargs_max[type])
    pars_err_fmt(pexp, "PARSFUNC: func %s can have at most %d args", funcnames[type], funcnargs_max[type]);
}

static TKN *parsfunc(PARS_EXPR_INFO *pexp, const TKN *sym) {
  const char *name = sym->tknsym.tknsym_name;
  int type;
  const int builtin = find_name(name, funcnames);
  const int host = find_name(name, pexp->pex_name_userfuncs);
  // Host functions hide the built-ins, except the built-ins whose names begin with M.
  if (name[0] == 'M')
    type = builtin >= 0 ? builtin : host >= 0 ? ~host : 0;
  else
    type = host >= 0 ? ~host : builtin >= 0 ? builtin : 0;
  if (builtin < 0 && host < 0)
    pars_err_fmt(pexp, "Unknown function %s ", name);

  TKN proto;
  memset(&proto, 0, sizeof proto);
  proto.tknid.tknid_id = 'F';
  proto.tknfun.tknfun_cpos = sym->tknsym.tknsym_cpos;
  proto.tknfun.tknfun_type = (int16_t)type;
  TKN *node = treegrow(pexp, &proto);
  // Reading the next token may fail; the node must be on the list by then.
  push_pending(pexp, node);
  parsnext(pexp);  // the '('
  if (cur_kind(pexp) == ')') {
    parsnext(pexp);
    pop_pending(pexp, node);
    return node;
  }
  int nargs = 0;
  for (;;) {
    TKN *arg = parsexpr(pexp);
    push_pending(pexp, arg);
    if (++nargs > EXPR_MAX_FUNC_ARGS)
      pars_err_fmt(pexp, "Exceeded the maximum number of function arguments = %d", EXPR_MAX_FUNC_ARGS);
    if (cur_kind(pexp) == ')')
      break;
    if (cur_kind(pexp) != ',')
      pars_expr_err(pexp, "Function argument error");
    parsnext(pexp);
  }
  parsnext(pexp);
  auto **args = (TKN **)orvelsys_sizemalloc_exact((int64_t)nargs * (int64_t)sizeof(TKN *),
                                                  &pexp->pex_exprp->expr_orvelsys, nullptr);
  if (!args)
    pars_expr_err(pexp, "Insufficient memory to parse user formula");
  for (int i = nargs - 1; i >= 0; i--) {
    TKN *arg = pexp->pex_pending_tknp_list;
    pop_pending(pexp, arg);
    args[i] = arg;
  }
  pop_pending(pexp, node);
  node->tknfun.tknfun_args = args;
  node->tknfun.tknfun_nargs = (uint16_t)nargs;
  return node;
}

static TKN *parsleaf(PARS_EXPR_INFO *pexp) {
  const char kind = cur_kind(pexp);
  if (kind == 'N') {
    TKN *node = treegrow(pexp, &pexp->pex_ttkn);
    push_pending(pexp, node);
    parsnext(pexp);
    pop_pending(pexp, node);
    return node;
  }
  if (kind == 'S') {
    const TKN sym = pexp->pex_ttkn;
    parsnext(pexp);
    if (cur_kind(pexp) == '(') {
      TKN *call = parsfunc(pexp, &sym);
      push_pending(pexp, call);
      validatefuncargs(pexp, call);
      pop_pending(pexp, call);
      return call;
    }
    return parssym(pexp, &sym);
  }
  pars_expr_err(pexp, "Expecting a number, symbolname, or function");
}

static TKN *parsrightexpr(PARS_EXPR_INFO *pexp, int min_prec) {
  TKN *left;
  const char kind = cur_kind(pexp);
  if (kind == '(') {
    parsnext(pexp);
    left = parsexpr(pexp);
    if (cur_kind(pexp) != ')') {
      push_pending(pexp, left);
      if (cur_kind(pexp) == 'S')
        pars_err_fmt(pexp, "Expecting a closing right parenthesis but found the \"%s\" character",
                     pexp->pex_ttkn.tknsym.tknsym_name);
      pars_expr_err(pexp, "Expecting a closing right parenthesis");
    }
    push_pending(pexp, left);
    parsnext(pexp);
    pop_pending(pexp, left);
  } else if (kind == '-' || kind == '+' || kind == '~') {
    left = parsoper(pexp, nullptr);
  } else if (kind == 'I') {
    if (pexp->pex_ttkn.tknif.tknif_type != 0)
      pars_expr_err(pexp, "THEN or ELSE keyword does not belong to an IF");
    const TKN iftkn = pexp->pex_ttkn;
    parsnext(pexp);
    // The branches already parsed hang on the pending list until the node holds them.
    TKN *cond = parsexpr(pexp);
    push_pending(pexp, cond);
    if (cur_kind(pexp) != 'I' || pexp->pex_ttkn.tknif.tknif_type != 1)
      pars_expr_err(pexp, "THEN keyword is missing");
    parsnext(pexp);
    TKN *then_branch = parsexpr(pexp);
    push_pending(pexp, then_branch);
    if (cur_kind(pexp) != 'I' || pexp->pex_ttkn.tknif.tknif_type != 2)
      pars_expr_err(pexp, "ELSE keyword is missing");
    parsnext(pexp);
    TKN *else_branch = parsexpr(pexp);
    push_pending(pexp, else_branch);
    left = treegrow(pexp, &iftkn);
    pop_pending(pexp, else_branch);
    pop_pending(pexp, then_branch);
    pop_pending(pexp, cond);
    left->tknif.tknif_type = 0;
    left->tknif.tknif_ifexpr = cond;
    left->tknif.tknif_thenexpr = then_branch;
    left->tknif.tknif_elseexpr = else_branch;
  } else {
    left = parsleaf(pexp);
  }
  while (okasbiop(cur_kind(pexp)) && opprecdn(cur_kind(pexp)) > min_prec)
    left = parsoper(pexp, left);
  return left;
}

static TKN *parsexpr(PARS_EXPR_INFO *pexp) {
  TKN *left = parsrightexpr(pexp, PREFIX_PRECEDENCE);
  while (okasbiop(cur_kind(pexp)))
    left = parsoper(pexp, left);
  return left;
}

/* ---------------- entry ---------------- */

/* The record is allocated before the parse with room for the whole original
   text; once the kept length is known it is cut to fit, so that the record's
   size can always be told from its text when it is freed. */
static EXPR *fit_record(EXPR *exprp, size_t alloc_len) {
  const size_t kept = strlen(exprp->expr_str_buff);
  if (kept == alloc_len)
    return exprp;
  ORVELSYS owner = exprp->expr_orvelsys;
  owner.orvelsys_errdie_fcn = nullptr;
  const int64_t head = (int64_t)offsetof(EXPR, expr_str_buff);
  auto *fitted = (EXPR *)orvelsys_sizemalloc_raw(head + (int64_t)kept + 1, &owner, nullptr);
  if (!fitted)
    return exprp;  // still usable; only the size named when it is freed runs short

  memcpy(fitted, exprp, (size_t)head + kept + 1);
  fitted->expr_orvelsys.orvelsys_errdie_userp = fitted;
  orvelsys_free(exprp, head + (int64_t)alloc_len + 1, &owner, nullptr);
  return fitted;
}

char *pars_expr_full(const char *in_string, const char *const *name_uservars, const char *const *name_userfuncs,
                     char *errmsg, int *loc_ending_cpos, const char *orig_in_string,
                     ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn, ORVELSYS *orvelsysp) {
  if (!in_string) {
    if (errmsg)
      strcpy(errmsg, "NULL in_string");
    if (loc_ending_cpos)
      *loc_ending_cpos = 0;
    return nullptr;
  }
  PARS_EXPR_INFO pex;
  memset(&pex, 0, sizeof pex);
  nxtcharinit(&pex, in_string);
  pex.pex_name_uservars = name_uservars;
  pex.pex_name_userfuncs = name_userfuncs;
  const size_t orig_len = orig_in_string ? strlen(orig_in_string) : 0;

  auto *exprp =
      (EXPR *)orvelsys_sizemalloc_exact((int64_t)(offsetof(EXPR, expr_str_buff) + orig_len + 1), orvelsysp, nullptr);
  if (!exprp) {
    if (errmsg)
      strcpy(errmsg, ORVEL_OUT_OF_MEMORY_MSG);
    if (loc_ending_cpos)
      *loc_ending_cpos = 0;
    return nullptr;
  }
  exprp->expr_n_links = 1;
  exprp->expr_random_bits_tol = EXPR_DEFAULT_RANDOM_BITS_TOL;
  exprp->expr_old_errdie_fcn = old_errdie_fcn;
  exprp->expr_orvelsys.orvelsys_errdie_fcn = expr_orvelsys_errdie;
  exprp->expr_orvelsys.orvelsys_errdie_userp = exprp;
  exprp->expr_orvelsys.orvelsys_thallocp = orvelsysp ? orvelsysp->orvelsys_thallocp : nullptr;
  pex.pex_exprp = exprp;

  TKN *tree = nullptr;
  const int jumped = expr_trap(exprp, [&] {
    parsnext(&pex);
    tree = parsexpr(&pex);
  });
  if (jumped) {
    // An allocation failure jumps without freeing the pending subtrees.
    free_tkn_list(exprp, &pex.pex_pending_tknp_list);
    if (errmsg)
      strcpy(errmsg, pex.pex_err_str ? pex.pex_err_str : "parsing error in expr");
    if (pex.pex_err_str)
      orvelsys_free(pex.pex_err_str, (int64_t)strlen(pex.pex_err_str) + 1, nullptr, nullptr);
    if (loc_ending_cpos)
      *loc_ending_cpos = (int)pex.pex_cpositem;
    // The text fills the room it was given, so the record's size is told right.
    if (orig_in_string)
      memcpy(exprp->expr_str_buff, orig_in_string, orig_len);
    free_exprp(exprp);
    return nullptr;
  }

  const int stop = pex.pex_cpos == -1 ? -1 : (int)pex.pex_cpositem + 1;
  if (loc_ending_cpos)
    *loc_ending_cpos = stop;
  long kept = 0;
  if (orig_in_string) {
    if (stop >= 2)
      kept = (long)orig_len - ((long)strlen(in_string) - stop + 1);
    else if (stop == -1)
      kept = in_string[0] ? (long)orig_len : 0;
    if (kept < 0)
      kept = 0;
    if (kept > (long)orig_len)
      kept = (long)orig_len;
    while (kept > 0 && orig_in_string[kept - 1] == ' ')
      kept--;
    memcpy(exprp->expr_str_buff, orig_in_string, (size_t)kept);
  }
  exprp->expr_str_buff[kept] = 0;
  exprp->expr_pars_nqwords = exprp->expr_nqwords;
  exprp->expr_tkn = tree;
  exprp = fit_record(exprp, orig_len);
  return exprp->expr_str_buff;
}

char *EVAL_BO_pars_expr_full(const char *in_string, const char *const *name_uservars, const char *const *name_userfuncs,
                             char *errmsg, int *loc_ending_cpos, const char *orig_in_string,
                             ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn, ORVELSYS *orvelsysp) {
  return pars_expr_full(in_string, name_uservars, name_userfuncs, errmsg, loc_ending_cpos, orig_in_string,
                        old_errdie_fcn, orvelsysp);
}
