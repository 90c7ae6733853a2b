// A small formula host for the evaluator, built-in and optimiser tests:
// symbols with values per lag, host functions that count their calls, an
// error collector, and helpers to compile and evaluate.
#ifndef OCMO_TESTS_FORMULA_EVAL_HOST_H
#define OCMO_TESTS_FORMULA_EVAL_HOST_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formula/expr.h"

namespace evalhost {

/* Symbols: X Y Z A B BAL NANV ZERO WORD; host functions: F (sum of its
   arguments), RND (a counter, never foldable unless declared), TWICE,
   SETF (an assignment target), ABS (hides the built-in), REENTER. */
inline const char *const kSymbols[] = {"X", "Y", "Z", "A", "B", "BAL", "NANV", "ZERO", "WORD", nullptr};
enum { S_X, S_Y, S_Z, S_A, S_B, S_BAL, S_NANV, S_ZERO, S_WORD };
inline const char *const kFunctions[] = {"F", "RND", "TWICE", "SETF", "ABS", "REENTER", "CHK", nullptr};
enum { F_F, F_RND, F_TWICE, F_SETF, F_ABS, F_REENTER, F_CHK };

struct Host {
  std::map<int, double> value = {{S_X, 3.5},    {S_Y, -2.25},           {S_Z, 10},   {S_A, 0.75}, {S_B, 4},
                                 {S_BAL, 1000}, {S_NANV, std::nan("")}, {S_ZERO, 0}, {S_WORD, 0}};
  std::map<int, int> sym_calls;     // symbol number -> calls
  std::map<int, int> fcn_calls;     // host function -> calls
  std::vector<int> lags;            // lags asked for
  std::vector<std::string> errors;  // texts given to the error callback
  std::vector<std::string> noise;   // noise-check texts
  std::vector<std::string> checks;  // texts given to the error-check function
  std::vector<std::pair<int, double>> assigned;
  int rnd = 0;
  std::string word_text = "HOSTWORD";
  double order_of_bal = 1;                             // balance order of BAL
  std::function<double(char *handle)> reenter;         // body of REENTER
  std::vector<std::vector<std::string>> written_args;  // write mode: argument texts seen by host calls
  char *handle = nullptr;                              // the formula being evaluated
};

inline Host *host_of(void *ctx) {
  return static_cast<Host *>(parseval_ufcn_sysp(static_cast<char *>(ctx)));
}

inline double sym_cb(void *ctx, int symno, int lag) {
  Host *h = host_of(ctx);
  char *handle = static_cast<char *>(ctx);
  EXPR *e = expr_from_handle(handle);
  h->sym_calls[symno]++;
  h->lags.push_back(lag);
  if (e->expr_special_op & EXPR_SPOP_WRITE) {
    strcat(e->expr_write_expr_fcn_buff, kSymbols[symno]);
  }
  double v;
  if (parseval_assign_val(handle, &v, nullptr)) {
    h->assigned.push_back({symno, v});
    return -77;  // an assignment answers with the callback's value, not v
  }
  if ((e->expr_special_op & EXPR_SPOP_BALORDER) && !(e->expr_special_op & EXPR_SPOP_WRITE))
    return symno == S_BAL ? h->order_of_bal : 0;
  if (symno == S_WORD)
    return parseval_qword2num(handle, h->word_text.c_str(), 1);
  return h->value[symno] + 100.0 * lag;
}

inline double fcn_cb(void *ctx, int fcnno, double *args, int nargs) {
  Host *h = host_of(ctx);
  char *handle = static_cast<char *>(ctx);
  EXPR *e = expr_from_handle(handle);
  h->fcn_calls[fcnno]++;
  if (e->expr_special_op & EXPR_SPOP_WRITE) {
    std::string call = std::string(kFunctions[fcnno]) + "[";
    std::vector<std::string> texts;
    for (int i = 0; i < nargs; i++) {
      texts.push_back(e->expr_write_expr_v_arg_buff[i]);
      call += (i ? ";" : "") + texts.back();
    }
    h->written_args.push_back(texts);
    strcat(e->expr_write_expr_fcn_buff, (call + "]").c_str());
  }
  double v;
  switch (fcnno) {
    case F_F: {
      double s = 0;
      for (int i = 0; i < nargs; i++)
        s += args[i];
      return s;
    }
    case F_RND:
      return ++h->rnd;
    case F_TWICE:
      return 2 * args[0];
    case F_SETF:
      if (parseval_assign_val(handle, &v, nullptr))
        h->assigned.push_back({-1 - (int)args[0], v});
      return 55;
    case F_ABS:
      return -std::fabs(args[0]);  // differs from the built-in on purpose
    case F_REENTER:
      return h->reenter ? h->reenter(handle) : 0;
    case F_CHK: {
      const char *t = parseval_num2qword(handle, args[0]);
      h->checks.push_back(t ? t : "(not a word)");
      return 0;
    }
  }
  return 0;
}

inline void err_cb(void *handle, const char *msg) {
  Host *h = static_cast<Host *>(parseval_ufcn_sysp(static_cast<char *>(handle)));
  if (h)
    h->errors.push_back(msg ? msg : "");
}

inline void noise_cb(void *ctx, const char *msg) {
  host_of(ctx)->noise.push_back(msg);
}

/* Compiles a formula; the test fails when it does not parse. */
inline char *compile(const char *text) {
  char errmsg[512] = "";
  int stop = 0;
  char *h = pars_expr_full(text, kSymbols, kFunctions, errmsg, &stop, text, nullptr, nullptr);
  EXPECT_NE(h, nullptr) << text << ": " << errmsg;
  if (h)
    expr_set_info(h, -1, noise_cb, err_cb);
  return h;
}

/* Owns a compiled formula for one test. */
struct Formula {
  char *h;
  explicit Formula(const char *text) : h(compile(text)) {}
  ~Formula() { free_expr_unlink(h); }
  Formula(const Formula &) = delete;
  Formula &operator=(const Formula &) = delete;
  EXPR *rec() const { return expr_from_handle(h); }
};

inline constexpr double kErrVal = -999.5;

inline double eval(Host &host, char *h, char *errmsg = nullptr) {
  host.handle = h;
  return eval_expr_full(&host, h, sym_cb, fcn_cb, 1, nullptr, errmsg, kErrVal);
}

inline double eval_order(Host &host, char *h, char *errmsg = nullptr) {
  host.handle = h;
  return EVAL_BO_eval_expr_full(&host, h, sym_cb, fcn_cb, 1, nullptr, errmsg, kErrVal);
}

/* Text of a code that the formula holds, or "" when it names none. */
inline std::string word(char *h, double code) {
  const char *t = parseval_num2qword(h, code);
  return t ? t : "";
}

/* The tree as text: numbers by %.12g, words quoted, symbols by name,
   operators as (l k r), prefix operators as (k l), calls as NAME(args),
   IF as IF(c,t,e). */
inline std::string tree_text(char *h, const TKN *t) {
  if (!t)
    return "?";
  char buf[64];
  switch (t->tknid.tknid_id) {
    case 'N': {
      if (const char *w = parseval_num2qword(h, t->tknnum.tknnum_val))
        return std::string("\"") + w + "\"";
      snprintf(buf, sizeof buf, "%.12g", t->tknnum.tknnum_val);
      return buf;
    }
    case 'S':
      return t->tknsym.tknsym_name;
    case 'I':
      return "IF(" + tree_text(h, t->tknif.tknif_ifexpr) + "," + tree_text(h, t->tknif.tknif_thenexpr) + "," +
             tree_text(h, t->tknif.tknif_elseexpr) + ")";
    case 'F': {
      const int type = t->tknfun.tknfun_type;
      std::string s = type >= 0 ? funcnames[type] : kFunctions[~type];
      s += "(";
      for (int i = 0; i < t->tknfun.tknfun_nargs; i++)
        s += (i ? "," : "") + tree_text(h, t->tknfun.tknfun_args[i]);
      return s + ")";
    }
    default: {
      const std::string k(1, t->tknid.tknid_id);
      if (!t->tknop.tknop_rdown)
        return "(" + k + " " + tree_text(h, t->tknop.tknop_ldown) + ")";
      return "(" + tree_text(h, t->tknop.tknop_ldown) + " " + k + " " + tree_text(h, t->tknop.tknop_rdown) + ")";
    }
  }
}

inline std::string tree_text(char *h) {
  return tree_text(h, expr_from_handle(h)->expr_tkn);
}

}  // namespace evalhost

#endif /* OCMO_TESTS_FORMULA_EVAL_HOST_H */
