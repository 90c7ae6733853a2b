// Formula texts come from deal files, record-file formats and search
// options, so the whole life of a formula is driven by the input: parse,
// optional working copy, optimise, analyses, evaluation in both builds and
// writing back as text, then the release of every holder.
//
// Input: one byte of switches, then the formula text (cut at the first NUL).
//   0x01 optimise (some host functions foldable)   0x02 inside a working copy
//   0x04 evaluate a second time                     0x08 balance-order evaluation
//   0x10 write the formula as text                  0x20 evaluate every branch
//   0x40 zero skips the right operand, noise check   0x80 no host names at all
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formula/expr.h"
#include "fuzz_reach.h"

namespace {

const char *const kSymbols[] = {"X", "Y", "Z", "BAL", "RATE", "WORD", "NANV", "INFV", "D", nullptr};
enum { S_X, S_Y, S_Z, S_BAL, S_RATE, S_WORD, S_NANV, S_INFV, S_D, N_SYMBOLS };
const char *const kFunctions[] = {"F", "W", "RE", "CAT", "ABS", "M2", nullptr};
enum { F_F, F_W, F_RE, F_CAT, F_ABS, F_M2, N_FUNCTIONS };
// Which host functions the optimiser may fold (F, CAT and ABS are pure).
const char kFoldable[N_FUNCTIONS] = {1, 0, 0, 1, 1, 0};

// A formula such as MOVAVG(X, 1E9) asks for a billion symbol values; a host
// may stop it, and this one does, so that a run stays fast.
constexpr int kCallBudget = 20000;
// The writer hands host callbacks a buffer of this size.
constexpr size_t kHostWriteCapacity = 2000;

struct Host {
  int calls = 0;
  int depth = 0;
  std::vector<std::string> errors;
};

Host *host_of(void *ctx) {
  return static_cast<Host *>(parseval_ufcn_sysp(static_cast<char *>(ctx)));
}

void spend(char *handle) {
  Host *h = static_cast<Host *>(parseval_ufcn_sysp(handle));
  if (h && ++h->calls > kCallBudget)
    expr_err_fmt(expr_from_handle(handle), "host call budget of %d spent", kCallBudget);
}

void host_write(EXPR *exprp, const char *text) {
  char *out = exprp->expr_write_expr_fcn_buff;
  if (!out || !text)
    return;
  const size_t used = strnlen(out, kHostWriteCapacity);
  const size_t room = kHostWriteCapacity - used;
  const size_t n = strnlen(text, room);
  memcpy(out + used, text, n);
  out[used + n] = 0;
}

double sym_cb(void *ctx, int symno, int lag) {
  char *handle = static_cast<char *>(ctx);
  EXPR *exprp = expr_from_handle(handle);
  spend(handle);
  if (symno < 0 || symno >= N_SYMBOLS)
    abort();  // the parser hands out only positions in the host's list
  if (exprp->expr_special_op & EXPR_SPOP_WRITE)
    host_write(exprp, kSymbols[symno]);
  double v = 0;
  if (parseval_assign_val(handle, &v, nullptr))
    return v;
  if ((exprp->expr_special_op & EXPR_SPOP_BALORDER) && !(exprp->expr_special_op & EXPR_SPOP_WRITE))
    return symno == S_BAL ? 1 : (symno == S_RATE ? -100 : 0);
  switch (symno) {
    case S_WORD:
      return parseval_qword2num(handle, "HOSTWORD", 1);
    case S_NANV:
      return std::nan("");
    case S_INFV:
      return INFINITY;
    case S_D:
      return 20240229;
    default:
      return (symno + 1) * 1.25 - lag;
  }
}

double fcn_cb(void *ctx, int fcnno, double *args, int nargs) {
  char *handle = static_cast<char *>(ctx);
  EXPR *exprp = expr_from_handle(handle);
  Host *h = host_of(ctx);
  spend(handle);
  if (fcnno < 0 || fcnno >= N_FUNCTIONS || nargs < 0 || nargs > EXPR_MAX_FUNC_ARGS)
    abort();
  if (exprp->expr_special_op & EXPR_SPOP_WRITE) {
    host_write(exprp, kFunctions[fcnno]);
    host_write(exprp, "(");
    for (int i = 0; i < nargs; i++) {
      if (i)
        host_write(exprp, ",");
      if (exprp->expr_write_expr_v_arg_buff)
        host_write(exprp, exprp->expr_write_expr_v_arg_buff[i]);
    }
    host_write(exprp, ")");
  }
  // In balance-order mode the host answers the call's order, a small number.
  if ((exprp->expr_special_op & EXPR_SPOP_BALORDER) && !(exprp->expr_special_op & EXPR_SPOP_PLAIN_ARGS))
    return fcnno == F_F ? 1 : 0;
  double sum = 0;
  for (int i = 0; i < nargs; i++)
    sum += args[i];
  switch (fcnno) {
    case F_F:
      return sum;
    case F_W:
      return parseval_qword2num(handle, nargs ? "ARGWORD" : "NOARGS", 1);
    case F_RE:
      // A callback may evaluate its own formula again.
      if (h && h->depth < 2) {
        h->depth++;
        char msg[4096];
        const double v = eval_expr_full(h, handle, sym_cb, fcn_cb, 1, nullptr, msg, -1);
        h->depth--;
        return v;
      }
      return 0;
    case F_CAT: {
      std::string text;
      for (int i = 0; i < nargs; i++) {
        const char *word = parseval_num2qword(handle, args[i]);
        text += word ? word : "?";
      }
      return parseval_qword2num(handle, text.c_str(), 1);
    }
    case F_ABS:
      return nargs ? std::fabs(args[0]) : 0;
    default:
      return nargs > 1 ? args[0] * args[1] : sum;
  }
}

int found_cb(void *, int is_symbol, int id, int, double *) {
  return is_symbol && id == S_BAL;
}

int fold_check(char *, int fcnno, double *, int nargs) {
  return fcnno != F_ABS || nargs == 1;
}

void noise_cb(void *, const char *msg) {
  if (!msg)
    abort();
}

void errmsg_cb(void *, const char *msg) {
  if (!msg)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return fuzzreach::unfit();
  fuzzreach::reached();  // nothing to set up: the text goes straight to the parser
  const unsigned flags = data[0];
  const std::string text(reinterpret_cast<const char *>(data + 1), strnlen((const char *)data + 1, size - 1));
  const char *const *syms = (flags & 0x80) ? nullptr : kSymbols;
  const char *const *fns = (flags & 0x80) ? nullptr : kFunctions;

  std::vector<char> msg(4096 + 4 * text.size());
  int stop = 0;
  char *handle = pars_expr_full(text.c_str(), syms, fns, msg.data(), &stop, text.c_str(), nullptr, nullptr);
  // The stop position is -1 (whole text) or a position inside the text, plus 1.
  if (stop < -1 || stop > (int)text.size() + 1)
    abort();
  if (!handle) {
    if (!msg[0])
      abort();  // a failed parse always says why
    return 0;
  }
  if (strlen(handle) > text.size())
    abort();

  Host host;
  char *shared = expr_add_link(handle);  // a second holder, dropped at the end
  parseval_set_sysp(handle, &host, nullptr);
  expr_set_info(handle, (flags & 0x40) ? 1e-9 : -1, (flags & 0x40) ? noise_cb : nullptr, errmsg_cb);
  if (flags & 0x40)
    expr_set_features(handle, EXPR_FEATURE_ZERO_SKIPS_RIGHT);
  if (flags & 0x02)
    expr_make_tkn_copy(handle, 0);
  if (flags & 0x01)
    optimize_expr2(&host, handle, kFoldable, fold_check, fcn_cb);

  (void)sym_in_expr(&host, handle, S_X, -2, nullptr);
  (void)sym_in_expr(&host, handle, -1, F_F, found_cb);
  int groupno, x_sym, x_is_func, x_func, b_sym, b_is_func, b_func;
  double a_val, b_val;
  (void)is_linear_axb_expr(handle, &groupno, &a_val, &x_sym, &x_is_func, &x_func, &b_sym, &b_is_func, &b_func, &b_val);
  (void)expr_is_constant(handle);
  (void)expr_is_fcn(handle);
  int fid = 0, nargs = 0;
  TKN **vargs = nullptr;
  if (expr_is_userfunc(handle, &fid, &nargs, &vargs) && (fid < 0 || fid >= N_FUNCTIONS))
    abort();

  global_eval_expr_all_branches = (flags & 0x20) ? 1 : 0;
  host.calls = 0;
  (void)eval_expr_full(&host, handle, sym_cb, fcn_cb, 1, nullptr, msg.data(), -1e29);
  if (flags & 0x04) {
    host.calls = 0;
    (void)eval_expr_full(&host, handle, sym_cb, fcn_cb, 1, nullptr, msg.data(), -1e29);
  }
  if (flags & 0x08) {
    EXPR *exprp = expr_from_handle(handle);
    exprp->expr_special_op = (int16_t)((flags & 0x04) ? EXPR_SPOP_BALORDER_MAX : 0);
    host.calls = 0;
    (void)EVAL_BO_eval_expr_full(&host, handle, sym_cb, fcn_cb, 1, nullptr, msg.data(), -1e29);
  }
  // The writer trusts its caller for room. Numbers and names written back
  // are never more than a few times longer than their text, but a word made
  // by STRLPAD (folded, or named by a number equal to its code) can be of any
  // length, so formulas that pad are not written.
  std::string upper = text;
  for (char &c : upper)
    c = (char)toupper((unsigned char)c);
  if ((flags & 0x10) && upper.find("STRLPAD") == std::string::npos) {
    std::vector<char> out(64 * text.size() + 4096);
    host.calls = 0;
    (void)parseval_expr_write(&host, handle, out.data(), sym_cb, fcn_cb);
    if (strnlen(out.data(), out.size()) == out.size())
      abort();
  }
  global_eval_expr_all_branches = 0;

  if (flags & 0x02)
    expr_make_tkn_copy(handle, 1);
  free_expr_unlink(shared);
  free_expr_unlink(handle);
  return 0;
}
