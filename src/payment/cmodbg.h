// The rule debugger's trace channel: the trace test, debug text out and in,
// the rule prompt, the formatters of trace text and the one-line display of
// a payment rule. Every payment-side trace goes through here.
#ifndef OCMO_PAYMENT_CMODBG_H
#define OCMO_PAYMENT_CMODBG_H

#include "deal/cmoutil.h"

/* Room of an input line of the rule prompt, terminator included. */
#define CMO_DBG_INBUFF_SIZE 1000

/* The trace test: the debugger is on, not clock-only, and the period offset
   from settlement and the pay date lie in the trace window. */
int cm_dbg_tracing(CMO *cmop);
/* The period offset of the trace window: the current period less the
   settlement period (the collateral start less one without known flows). */
int cm_dbg_period_offset(CMO *cmop);

/* Writes io_buff (for_inp 0) or reads one line into it (for_inp 1; room for
   CMO_DBG_INBUFF_SIZE characters). The deal's callback when it has one, else
   standard output; standard input only when the caller switched the console
   on (cmo_dbg_console), else an input reads as an empty line. */
void cmo_dbg_io(CMO *cmop, int for_inp, char *io_buff);

/* Formats into the environment's debug buffer and writes it, unless output
   is suspended (dbg_temp_off). The text is cut to the buffer. */
void cm_dbg_out(CMO *cmop, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* A trace point once the caller's trace test held: cm_dbg_out, then the
   rule prompt (which runs even while output is suspended, for the watches). */
void cm_dbg_trace(CMO *cmop, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* The rule prompt; returns when the run is to go on. */
void cm_enter_or_expr(CMO *cmop);

/* Texts kept in dbg_name until the next call of a dbgname_ formatter. */
char *dbgname_from_schedno(CMO *cmop, int schedno);
char *dbgname_from_exprval(CMO *cmop, char *tkn_text, double value, const char *format);

/* The debugger commands and watches of the prompt. */
int cm_handle_cmodbg_command(CMO *cmop);
int cm_handle_cmodbg_watch(CMO *cmop);
/* The one-line display of a rule with the keyword list of its kind. */
void cm_display_payrule(CMO *cmop, PAY_RULE *prp, const char *const *list, const char *label);
/* The prepayment rate of the deal's pool record at the collateral period. */
double dbg_cur_preprate(CMO *cmop);

/* A debugger switch of the predefined deal settings ("$_DBG_ON", "$_DBG_OFF"
   and their forms); 1 when item was one. A callback address given as text
   is refused: only the calling program sets the callback. */
int cm_dbg_predefined_switch(CMO *cmop, const char *item);

#endif
