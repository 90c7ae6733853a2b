// How every public entry point catches the errors of the call it serves.
#ifndef OCMO_API_OCMOLIB_INT_H
#define OCMO_API_OCMOLIB_INT_H

#include "deal/cmoutil.h"

/* Checks the interface record; a bad one ends the process with
   "<ENTRY_NAME>: bad ocmop". */
void ocmoy_check_ocmop(OCMO *ocmop, const char *entry_name);
/* What an entry does once a jump with code has arrived at its trap; gives
   whether the entry returns its error value (else the process has ended). */
void ocmoy_entry_caught(OCMO *ocmop, int code);

/* Runs body as the public entry entry_name: gives body's result, or
   error_value after an error. No jump leaves this function: an entry that
   runs inside another trap (from a user callback) leaves its error pending
   for the library to raise once the callback returns. */
template <class R, class F>
R ocmoy_entry(OCMO *ocmop, const char *entry_name, R error_value, F &&body) {
  ocmoy_check_ocmop(ocmop, entry_name);
  CMO *cmop = ocmop->ocmo_cmop;
  cm_get_cur_cmoerrp(cmop)->cmoerr_has_runtime_error = 0;
  cmop->cmo_pars_reccol = 0;
  R result = error_value;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] { result = body(cmop); });
  if (code == 0)
    return result;
  ocmoy_entry_caught(ocmop, code);
  return error_value;
}

#endif /* OCMO_API_OCMOLIB_INT_H */
