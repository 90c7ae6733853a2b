// A small host of the formula engine for the tests: its own symbol and
// function names, callbacks that log what they are asked and answer from a
// table, and helpers that compile, evaluate and print trees.
#ifndef OCMO_TESTS_FORMULA_TEST_HOST_H
#define OCMO_TESTS_FORMULA_TEST_HOST_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formula/expr.h"

namespace fhost {

// Symbols, numbered by their position.
inline const char *const symbol_names[] = {"X", "Y", "Z", "A", "B", "W", "BAL", "RATE", "S", "T", nullptr};
enum { SYM_X, SYM_Y, SYM_Z, SYM_A, SYM_B, SYM_W, SYM_BAL, SYM_RATE, SYM_S, SYM_T, N_SYMBOLS };

// Host functions. ABS hides the built-in ABS; MAX is hidden by the built-in.
inline const char *const function_names[] = {"HOSTF", "TWICE", "ABS", "MAX", "NARGS", "ERRCHK", "WORD", nullptr};
enum { FN_HOSTF, FN_TWICE, FN_ABS, FN_MAX, FN_NARGS, FN_ERRCHK, FN_WORD, N_FUNCTIONS };

struct Host {
  double values[N_SYMBOLS] = {};
  int orders[N_SYMBOLS] = {};         // answers in balance-order mode
  double lag_step = 0;                // a symbol at lag k gives value - k * lag_step
  double assign_answer = 1;           // what an assignment callback gives back
  int function_order = 0;             // host functions' answer in balance-order mode
  std::vector<std::string> calls;     // "S:X:0" (symbol, lag), "F:HOSTF:2" (function, count)
  std::vector<std::string> assigned;  // "X=5" for every assignment seen
  std::vector<std::string> checks;    // texts passed to ERRCHK
};

inline char *as_handle(void *p) {
  return static_cast<char *>(p);
}
inline Host *host_of(char *handle) {
  return static_cast<Host *>(parseval_ufcn_sysp(handle));
}

inline std::string num_text(double v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Symbol callback: the context is the formula's handle (pass_tkn_to_ufcn = 1).
inline double host_symbol(void *context, int symno, int lag) {
  char *handle = as_handle(context);
  EXPR *exprp = expr_from_handle(handle);
  Host *host = host_of(handle);
  host->calls.push_back(std::string("S:") + symbol_names[symno] + ":" + std::to_string(lag));
  if (exprp->expr_special_op & EXPR_SPOP_WRITE) {
    if (exprp->expr_write_expr_fcn_buff)
      strcat(exprp->expr_write_expr_fcn_buff, symbol_names[symno]);
    return host->values[symno];
  }
  if (exprp->expr_special_op & EXPR_SPOP_BALORDER)
    return host->orders[symno];
  double v = 0;
  if (parseval_assign_val(handle, &v, nullptr)) {
    host->values[symno] = v;
    host->assigned.push_back(std::string(symbol_names[symno]) + "=" + num_text(v));
    return host->assign_answer;
  }
  return host->values[symno] - lag * host->lag_step;
}

// Host-function callback.
inline double host_function(void *context, int fcnno, double *args, int nargs) {
  char *handle = as_handle(context);
  EXPR *exprp = expr_from_handle(handle);
  Host *host = host_of(handle);
  host->calls.push_back(std::string("F:") + function_names[fcnno] + ":" + std::to_string(nargs));
  if (exprp->expr_special_op & EXPR_SPOP_WRITE) {
    if (char *out = exprp->expr_write_expr_fcn_buff) {
      strcat(out, function_names[fcnno]);
      strcat(out, "(");
      for (int i = 0; i < nargs; i++) {
        if (i)
          strcat(out, ",");
        if (exprp->expr_write_expr_v_arg_buff && exprp->expr_write_expr_v_arg_buff[i])
          strcat(out, exprp->expr_write_expr_v_arg_buff[i]);
      }
      strcat(out, ")");
    }
  } else if ((exprp->expr_special_op & EXPR_SPOP_BALORDER) && !(exprp->expr_special_op & EXPR_SPOP_PLAIN_ARGS)) {
    return host->function_order;
  }
  double v = 0;
  const bool assigning = parseval_assign_val(handle, &v, nullptr);
  switch (fcnno) {
    case FN_HOSTF: {
      double sum = 100.0 * nargs;
      for (int i = 0; i < nargs; i++)
        sum += args[i];
      if (assigning)
        host->assigned.push_back("HOSTF=" + num_text(v));
      return assigning ? host->assign_answer : sum;
    }
    case FN_TWICE:
      return 2 * args[0];
    case FN_ABS:
      return -std::fabs(args[0]);
    case FN_MAX:
      return -999;
    case FN_NARGS:
      return nargs;
    case FN_ERRCHK: {
      const char *text = nargs > 0 ? parseval_num2qword(handle, args[0]) : nullptr;
      host->checks.push_back(text ? text : "<not a word>");
      return 0;
    }
    case FN_WORD:
      return parseval_qword2num(handle, "HOSTWORD", 1);
    default:
      return 0;
  }
}

// Error texts reported by formulas whose error callback is host_errmsg.
inline std::vector<std::string> &reported_errors() {
  static std::vector<std::string> errors;
  return errors;
}
inline void host_errmsg(void *, const char *msg) {
  reported_errors().push_back(msg ? msg : "");
}

// Owns one holder of a formula.
struct Formula {
  char *handle = nullptr;
  std::string error;
  int stop = 0;
  Formula() = default;
  explicit Formula(char *h) : handle(h) {}
  Formula(const Formula &) = delete;
  Formula &operator=(const Formula &) = delete;
  Formula(Formula &&o) noexcept : handle(o.handle), error(std::move(o.error)), stop(o.stop) { o.handle = nullptr; }
  ~Formula() { free_expr_unlink(handle); }
  EXPR *expr() const { return expr_from_handle(handle); }
  explicit operator bool() const { return handle != nullptr; }
};

// Compiles text against the host's names (or the lists given); NULL lists count as empty.
inline Formula compile(const char *text, const char *const *syms = symbol_names,
                       const char *const *fns = function_names) {
  Formula f;
  char msg[512] = "";
  f.handle = pars_expr_full(text, syms, fns, msg, &f.stop, text, nullptr, nullptr);
  f.error = msg;
  return f;
}

inline double evaluate(char *handle, Host &host, std::string *errmsg = nullptr, double errval = -1e29) {
  char msg[2048] = "";
  const double v = eval_expr_full(&host, handle, host_symbol, host_function, 1, nullptr, msg, errval);
  if (errmsg)
    *errmsg = msg;
  return v;
}

// The tree as text: (op left right), (IF c t e), NAME(args), numbers by %.17g,
// quoted words in double quotes, symbols by name.
inline std::string tree_text(EXPR *exprp, const TKN *tkn, const char *const *fns = function_names) {
  if (!tkn)
    return "<null>";
  const char kind = tkn->tknid.tknid_id;
  switch (kind) {
    case 'N': {
      const double v = tkn->tknnum.tknnum_val;
      if (expr_is_qword_code(v)) {
        const char *text = num2qword(exprp, v);
        return std::string("\"") + (text ? text : "<no word>") + "\"";
      }
      return num_text(v);
    }
    case 'S':
      return tkn->tknsym.tknsym_name;
    case 'F': {
      const int type = tkn->tknfun.tknfun_type;
      std::string s = type >= 0 ? funcnames[type] : std::string("host:") + (fns ? fns[~type] : "?");
      s += "(";
      for (int i = 0; i < tkn->tknfun.tknfun_nargs; i++) {
        if (i)
          s += ",";
        s += tree_text(exprp, tkn->tknfun.tknfun_args[i], fns);
      }
      return s + ")";
    }
    case 'I':
      return "(IF " + tree_text(exprp, tkn->tknif.tknif_ifexpr, fns) + " " +
             tree_text(exprp, tkn->tknif.tknif_thenexpr, fns) + " " + tree_text(exprp, tkn->tknif.tknif_elseexpr, fns) +
             ")";
    case '0':
      return "<recycled>";
    default: {
      std::string s = std::string("(") + kind + " " + tree_text(exprp, tkn->tknop.tknop_ldown, fns);
      if (tkn->tknop.tknop_rdown)
        s += " " + tree_text(exprp, tkn->tknop.tknop_rdown, fns);
      return s + ")";
    }
  }
}

inline std::string tree_text(const Formula &f) {
  return tree_text(f.expr(), f.expr()->expr_tkn);
}

}  // namespace fhost

#endif /* OCMO_TESTS_FORMULA_TEST_HOST_H */
