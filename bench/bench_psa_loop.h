// The plain C++ loop that the 100 PSA pass-through benchmarks measure
// against: 360-month loans aged 3, 357 months to go, at 100 PSA.
#pragma once

#include <cmath>
#include <vector>

namespace psaloop {

constexpr int kMonths = 357;

struct Flows {
  std::vector<double> interest, principal, cashflow, balance;
  Flows() : interest(kMonths + 1), principal(kMonths + 1), cashflow(kMonths + 1), balance(kMonths + 1) {}
};

// The natural reference: a level payment carried by the surviving pool,
// the PSA ramp's CPR turned into a monthly rate.
inline void plain_loop(Flows &f) {
  double bal = 4e8;
  const double gross = (7.5 + 0.625) / 1200, fee = 0.625 / 1200;
  double pay = bal * gross / (1 - std::pow(1 + gross, -kMonths));
  for (int m = 1; m <= kMonths; m++) {
    const double cpr = 0.06 * std::fmin(1.0, (3.0 + m) / 30);
    const double smm = 1 - std::pow(1 - cpr, 1.0 / 12);
    const double gi = bal * gross, ni = gi - bal * fee;
    double sched = pay - gi;
    if (m == kMonths)
      sched = bal;
    const double prepay = smm * (bal - sched);
    bal -= sched + prepay;
    f.interest[m] = ni;
    f.principal[m] = sched + prepay;
    f.cashflow[m] = ni + sched + prepay;
    f.balance[m] = bal;
    pay *= 1 - smm;
  }
}

}  // namespace psaloop
