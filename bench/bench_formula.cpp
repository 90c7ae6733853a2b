// Evaluation speed of typical deal formulas: the formula engine (compiled and
// simplified once, evaluated many times through its callbacks), the same
// expressions in muparser, and as native C++ lambdas.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "formula/expr.h"

#ifdef OCMO_HAVE_MUPARSER
#include <muParser.h>
#endif

namespace {

/* The deal state the formulas read. */
const char *const kNames[] = {"BAL", "RATE", "CASH", "FEES", "PRIN", "INTR", "FACTOR", "LOSS", "DATE", "TERM", nullptr};
enum { BAL, RATE, CASH, FEES, PRIN, INTR, FACTOR, LOSS, DATE, TERM, NVARS };
const char *const kFuncs[] = {"SHARE", nullptr};

struct State {
  double v[NVARS] = {1.0e6, 5.25, 4.0e4, 1250, 9000, 4375, 0.97, 120, 20250315, 360};
};

double engine_sym(void *ctx, int symno, int) {
  return static_cast<State *>(parseval_ufcn_sysp(static_cast<char *>(ctx)))->v[symno];
}

/* A host function of the kind deal layers provide: a group's share of a value. */
double share(double value, double group) {
  return value * (1.0 / (1.0 + group));
}

double engine_fcn(void *, int, double *args, int nargs) {
  return nargs >= 2 ? share(args[0], args[1]) : 0;
}

struct Case {
  const char *name;
  const char *engine;    // the formula in the engine's language
  const char *muparser;  // the same in muparser's
  std::function<double(const double *)> native;
};

double minmax(double f, double x, double c) {
  const double cap = c > f ? c : f;
  return x < f ? f : (x > cap ? cap : x);
}
double round2(double v, double d) {
  const double f = std::pow(10.0, std::floor(d + 0.5));
  return std::round(v * f) / f;
}
double safdiv3(double a, double b, double f) {
  return std::fabs(b) >= 1 || std::fabs(a) < std::fabs(b) * 1e32 ? a / b : f;
}

const std::vector<Case> &cases() {
  static const std::vector<Case> c = {
      {"interest_cap", "MAX(0, MIN(BAL * RATE / 1200, CASH - FEES))", "max(0, min(BAL * RATE / 1200, CASH - FEES))",
       [](const double *v) { return std::max(0.0, std::min(v[BAL] * v[RATE] / 1200, v[CASH] - v[FEES])); }},
      {"trigger_if",
       "IF DATE >= 20250101 AND LOSS < 0.02 * BAL THEN BAL * 0.05 ELSE MINMAX(0.01, RATE / 100, 0.08) * BAL",
       "DATE >= 20250101 && LOSS < 0.02 * BAL ? BAL * 0.05 : minmax(0.01, RATE / 100, 0.08) * BAL",
       [](const double *v) {
         return v[DATE] >= 20250101 && v[LOSS] < 0.02 * v[BAL] ? v[BAL] * 0.05
                                                               : minmax(0.01, v[RATE] / 100, 0.08) * v[BAL];
       }},
      {"principal_share", "(PRIN + INTR) * FACTOR - SAFDIV(LOSS, BAL, 0) * 100 + SHARE(BAL - PRIN, 2)",
       "(PRIN + INTR) * FACTOR - safdiv(LOSS, BAL, 0) * 100 + share(BAL - PRIN, 2)",
       [](const double *v) {
         return (v[PRIN] + v[INTR]) * v[FACTOR] - safdiv3(v[LOSS], v[BAL], 0) * 100 + share(v[BAL] - v[PRIN], 2);
       }},
      {"rounded_fee", "ROUND(BAL * RATE / 1200 * 30 / 360 + FEES * 0.5 - MIN(CASH, 100) , 2)",
       "round2(BAL * RATE / 1200 * 30 / 360 + FEES * 0.5 - min(CASH, 100), 2)",
       [](const double *v) {
         return round2(v[BAL] * v[RATE] / 1200 * 30 / 360 + v[FEES] * 0.5 - std::min(v[CASH], 100.0), 2);
       }},
  };
  return c;
}

void BM_Engine(benchmark::State &st, const Case *c) {
  char errmsg[256];
  int stop;
  char *h = pars_expr_full(c->engine, kNames, kFuncs, errmsg, &stop, c->engine, nullptr, nullptr);
  if (!h) {
    st.SkipWithError(errmsg);
    return;
  }
  optimize_expr2(nullptr, h, nullptr, nullptr, engine_fcn);
  State s;
  double sum = 0;
  for (auto _ : st) {
    s.v[CASH] += 1;  // a new period: the state moves
    sum += eval_expr_full(&s, h, engine_sym, engine_fcn, 1, nullptr, nullptr, -1e29);
  }
  benchmark::DoNotOptimize(sum);
  free_expr_unlink(h);
}

void BM_Native(benchmark::State &st, const Case *c) {
  State s;
  double sum = 0;
  for (auto _ : st) {
    s.v[CASH] += 1;
    benchmark::DoNotOptimize(s.v);
    sum += c->native(s.v);
  }
  benchmark::DoNotOptimize(sum);
}

#ifdef OCMO_HAVE_MUPARSER
void BM_Muparser(benchmark::State &st, const Case *c) {
  State s;
  mu::Parser p;
  try {
    for (int i = 0; i < NVARS; i++)
      p.DefineVar(kNames[i], &s.v[i]);
    p.DefineFun("minmax", minmax);
    p.DefineFun("round2", round2);
    p.DefineFun("safdiv", safdiv3);
    p.DefineFun("share", share);
    p.SetExpr(c->muparser);
    p.Eval();
  } catch (mu::Parser::exception_type &e) {
    st.SkipWithError(e.GetMsg().c_str());
    return;
  }
  double sum = 0;
  for (auto _ : st) {
    s.v[CASH] += 1;
    sum += p.Eval();
  }
  benchmark::DoNotOptimize(sum);
}
#endif

/* The three ways give the same values; a benchmark of wrong answers is no
   comparison. */
bool check_agreement() {
  bool ok = true;
  for (const Case &c : cases()) {
    char errmsg[256];
    int stop;
    char *h = pars_expr_full(c.engine, kNames, kFuncs, errmsg, &stop, c.engine, nullptr, nullptr);
    if (!h) {
      fprintf(stderr, "%s: %s\n", c.name, errmsg);
      return false;
    }
    optimize_expr2(nullptr, h, nullptr, nullptr, engine_fcn);
    State s;
    const double e = eval_expr_full(&s, h, engine_sym, engine_fcn, 1, nullptr, errmsg, -1e29);
    const double n = c.native(s.v);
    free_expr_unlink(h);
    if (std::fabs(e - n) > 1e-9 * (1 + std::fabs(n))) {
      fprintf(stderr, "%s: engine %.17g native %.17g\n", c.name, e, n);
      ok = false;
    }
#ifdef OCMO_HAVE_MUPARSER
    mu::Parser p;
    for (int i = 0; i < NVARS; i++)
      p.DefineVar(kNames[i], &s.v[i]);
    p.DefineFun("minmax", minmax);
    p.DefineFun("round2", round2);
    p.DefineFun("safdiv", safdiv3);
    p.DefineFun("share", share);
    p.SetExpr(c.muparser);
    const double m = p.Eval();
    if (std::fabs(m - n) > 1e-9 * (1 + std::fabs(n))) {
      fprintf(stderr, "%s: muparser %.17g native %.17g\n", c.name, m, n);
      ok = false;
    }
#endif
  }
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (!check_agreement())
    return 1;
  for (const Case &c : cases()) {
    benchmark::RegisterBenchmark((std::string("engine/") + c.name).c_str(), BM_Engine, &c);
#ifdef OCMO_HAVE_MUPARSER
    benchmark::RegisterBenchmark((std::string("muparser/") + c.name).c_str(), BM_Muparser, &c);
#endif
    benchmark::RegisterBenchmark((std::string("native/") + c.name).c_str(), BM_Native, &c);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
