// Call recording: one FUNCTION, KEYWORD, VALUE record per line of the
// interface record's recording file.
#include <cstdio>

#include "deal/cmoiface.h"

const char *const cmo_isr_functions_list[8] = {
    "", "SET", "CALL", "END_CALL", "CALLBACK", "CALLBACK_MATCH", "END_CALLBACK", nullptr};

enum { ISR_END_CALL = 3, ISR_END_CALLBACK = 6 };

void isr_record_one_line(OCMO *ocmop, int function_type, const char *keyword, const char *value) {
  CMO *cmop = ocmop ? ocmop->ocmo_cmop : nullptr;
  if (!cmop || !cmop->cmo_isr_fn || function_type < 0 || function_type > 6)
    return;
  if ((function_type == ISR_END_CALL || function_type == ISR_END_CALLBACK) && cmop->cmo_cmoisr_record_level > 0)
    cmop->cmo_cmoisr_record_level--;
  FILE *f = fopen(cmop->cmo_isr_fn, "a");
  if (!f)
    return;
  const char *fn = cmo_isr_functions_list[function_type];
  const int indent = fn[0] ? 2 * cmop->cmo_cmoisr_record_level : 0;
  fprintf(f, "%*s%s|%s|%s\n", indent, "", fn, keyword ? keyword : "", value ? value : "");
  fclose(f);
}

void isr_fmt_fcn_call(OCMO *ocmop, int) {
  cm_errdie(ocmop->ocmo_cmop, 0, nullptr, "not yet supported: call recording", "", "");
}

void isr_finish_recording(OCMO *ocmop) {
  cm_errdie(ocmop->ocmo_cmop, 0, nullptr, "not yet supported: call recording", "", "");
}
