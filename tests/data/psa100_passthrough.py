#!/usr/bin/env python3
"""Independent recomputation of a 100 PSA agency pass-through.

400,000,000 at a 7.5 % net coupon with a 0.625 % servicing fee, 360-month
loans aged 3 months (357 to go), prepaying at 100 PSA: the CPR of month m is
6 % x min(1, (3 + m) / 30). The level payment is computed once and then
carried by the surviving fraction of the pool; each month's prepayment is
the SMM applied to the balance after scheduled principal.

Writes one line per month: month, SMM, payment, net interest, scheduled
principal, prepayment, cash flow, ending balance.
"""
import sys

balance = 400_000_000.0
gross = (7.5 + 0.625) / 1200
fee = 0.625 / 1200
term = 357
age = 3
payment = balance * gross / (1 - (1 + gross) ** -term)

out = sys.stdout
out.write("# month smm payment net_interest sched_principal prepayment cash_flow balance\n")
for m in range(1, term + 1):
    cpr = 0.06 * min(1.0, (age + m) / 30)
    smm = 1 - (1 - cpr) ** (1 / 12)
    gross_int = balance * gross
    net_int = gross_int - balance * fee
    sched = payment - gross_int
    if m == term:
        sched = balance
    prepay = smm * (balance - sched)
    balance = balance - sched - prepay
    out.write("%d %.12f %.6f %.6f %.6f %.6f %.6f %.6f\n" %
              (m, smm, payment, net_int, sched, prepay, net_int + sched + prepay, balance))
    payment *= 1 - smm
