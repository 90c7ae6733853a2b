// The caller's dated exchange rates.
#include "api/ocmolib_int.h"
#include "deal/cmocurr.h"
#include "deal/cmoerr.h"

extern "C" int ocmo_currency_set(OCMO *ocmop, OCMO_CURRENCY *from_currencyp, OCMO_CURRENCY *to_currencyp, int n_rates,
                                 long *v_dates, double *v_rates) {
  return ocmoy_frame(ocmop, "OCMO_CURRENCY_SET", -1, [&](CMO *cmop) {
    if (const char *why = cm_currency_set(cmop, from_currencyp, to_currencyp, n_rates, v_dates, v_rates))
      cm_fatalf(cmop, "%s", why);
    return 0;
  });
}
