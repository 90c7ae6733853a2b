// Evaluation speed of deal formulas through the deal's entry point: formulas
// of 10 to 40 tokens of numbers and engine built-ins, compiled by the deal
// compiler without folding and evaluated with the deal's callbacks and
// result rules, beside muparser (its optimizer off, so that it too evaluates
// every operation) and the same expressions as native C++ lambdas.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "deal/cmoutil.h"
#include "payment/cmosymbl.h"

#ifdef OCMO_HAVE_MUPARSER
#include <muParser.h>
#endif

namespace {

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
[[maybe_unused]] double floor1(double v) { return std::floor(v); }  // muparser builds only

/* The numbers the native versions read, kept opaque to the compiler. */
struct Numbers {
  double bal = 1.0e6, rate = 5.25, cash = 4.0e4, fees = 1250, prin = 9000, intr = 4375, factor = 0.97, loss = 120,
         date = 20250315;
};

struct Case {
  const char *name;
  const char *deal;      // the formula in the deal language
  const char *muparser;  // the same in muparser's
  std::function<double(const Numbers &)> native;
};

const std::vector<Case> &cases() {
  static const std::vector<Case> c = {
      {"interest_cap_17", "MAX(0, MIN(1000000 * 5.25 / 1200, 40000 - 1250))",
       "max(0, min(1000000 * 5.25 / 1200, 40000 - 1250))",
       [](const Numbers &n) { return std::max(0.0, std::min(n.bal * n.rate / 1200, n.cash - n.fees)); }},
      {"balance_mix_22", "ABS(9000 - 4375) * 0.97 + SQRT(1000000) / 10 - FLOOR(5.25) + 120 * 2",
       "abs(9000 - 4375) * 0.97 + sqrt(1000000) / 10 - floor1(5.25) + 120 * 2",
       [](const Numbers &n) {
         return std::fabs(n.prin - n.intr) * n.factor + std::sqrt(n.bal) / 10 - std::floor(n.rate) + n.loss * 2;
       }},
      {"rounded_fee_26", "ROUND(1000000 * 5.25 / 1200 * 30 / 360 + 1250 * 0.5 - MIN(40000, 100), 2)",
       "round2(1000000 * 5.25 / 1200 * 30 / 360 + 1250 * 0.5 - min(40000, 100), 2)",
       [](const Numbers &n) {
         return round2(n.bal * n.rate / 1200 * 30 / 360 + n.fees * 0.5 - std::min(n.cash, 100.0), 2);
       }},
      {"principal_share_30", "(9000 + 4375) * 0.97 - SAFDIV(120, 1000000, 0) * 100 + MAX(1, 2, 3) * (1000000 - 9000) / 3",
       "(9000 + 4375) * 0.97 - safdiv(120, 1000000, 0) * 100 + max(1, 2, 3) * (1000000 - 9000) / 3",
       [](const Numbers &n) {
         return (n.prin + n.intr) * n.factor - safdiv3(n.loss, n.bal, 0) * 100 + 3 * (n.bal - n.prin) / 3;
       }},
      {"trigger_if_38",
       "IF 20250315 >= 20250101 AND 120 < 0.02 * 1000000 THEN 1000000 * 0.05 + MINMAX(0.01, 5.25 / 100, 0.08) * "
       "1000000 ELSE 0",
       "20250315 >= 20250101 && 120 < 0.02 * 1000000 ? 1000000 * 0.05 + minmax(0.01, 5.25 / 100, 0.08) * 1000000 "
       ": 0",
       [](const Numbers &n) {
         return n.date >= 20250101 && n.loss < 0.02 * n.bal ? n.bal * 0.05 + minmax(0.01, n.rate / 100, 0.08) * n.bal
                                                            : 0;
       }},
  };
  return c;
}

/* A set-up deal with its tables; formulas compiled without folding. */
struct Deal {
  OCMOMISC misc{};
  OCMO ocmo{};
  CMO *cmop = nullptr;
  Deal() {
    CMO_OCMOMISC_INTERNAL_INFO info;
    memcpy(&info, misc.ocmomisc_internal_info.internal_info_buff, sizeof info);
    info.misc_setup_mode = 1;
    memcpy(misc.ocmomisc_internal_info.internal_info_buff, &info, sizeof info);
    cmop = cmo_allocate_cmop();
    ocmo.ocmo_id = OCMO_VALID_ID;
    ocmo.ocmo_cmop = cmop;
    ocmo.ocmo_return_if_error = 1;
    cmop->cmo_where_is_matriarch = cmop;
    char dir[] = "cdi_dir cdu_dir", name[] = "BENCH";
    CMO_SETUP_LONGJMP(cmop, [&] {
      cm_setup_cmop(&ocmo, &misc, 0, 0, nullptr, nullptr, dir, name, 1, 20240115);
      cm_init_cmosymbl(cmop);
    });
    cmop->cmo_dont_optimize_rules = 1;
  }
  ~Deal() { cmo_ifini(&cmop); }
  char *compile(const char *text) {
    char *h = nullptr;
    if (CMO_SETUP_LONGJMP(cmop, [&] { h = cm_pars_expr_str_full(cmop, text, 0); }))
      fprintf(stderr, "%s: %s\n", text, cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff);
    return h;
  }
};

Deal &deal() {
  static Deal d;
  return d;
}

void BM_Deal(benchmark::State &st, const Case *c) {
  char *h = deal().compile(c->deal);
  if (!h) {
    st.SkipWithError("compile failed");
    return;
  }
  CMO *cmop = deal().cmop;
  double sum = 0;
  for (auto _ : st)
    sum += cm_eval_expr(cmop, h);
  benchmark::DoNotOptimize(sum);
  free_expr_unlink(h);
}

void BM_Native(benchmark::State &st, const Case *c) {
  Numbers n;
  double sum = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(n);
    sum += c->native(n);
  }
  benchmark::DoNotOptimize(sum);
}

#ifdef OCMO_HAVE_MUPARSER
void define(mu::Parser &p) {
  p.DefineFun("minmax", minmax);
  p.DefineFun("round2", round2);
  p.DefineFun("safdiv", safdiv3);
  p.DefineFun("floor1", floor1);
}

void BM_Muparser(benchmark::State &st, const Case *c) {
  mu::Parser p;
  try {
    define(p);
    p.EnableOptimizer(false);
    p.SetExpr(c->muparser);
    p.Eval();
  } catch (mu::Parser::exception_type &e) {
    st.SkipWithError(e.GetMsg().c_str());
    return;
  }
  double sum = 0;
  for (auto _ : st)
    sum += p.Eval();
  benchmark::DoNotOptimize(sum);
}
#endif

/* The three ways give the same values. */
bool check_agreement() {
  bool ok = true;
  for (const Case &c : cases()) {
    char *h = deal().compile(c.deal);
    if (!h)
      return false;
    double d = 0;
    CMO_SETUP_LONGJMP(deal().cmop, [&] { d = cm_eval_expr(deal().cmop, h); });
    free_expr_unlink(h);
    const double n = c.native(Numbers{});
    if (std::fabs(d - n) > 1e-9 * (1 + std::fabs(n))) {
      fprintf(stderr, "%s: deal %.17g native %.17g\n", c.name, d, n);
      ok = false;
    }
#ifdef OCMO_HAVE_MUPARSER
    mu::Parser p;
    define(p);
    p.EnableOptimizer(false);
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
    benchmark::RegisterBenchmark((std::string("deal/") + c.name).c_str(), BM_Deal, &c);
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
