// The rule debugger's trace channel: the trace test, debug text through the
// caller's callback or the console, the rule prompt and the formatters of
// trace text.
#include <pthread.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "deal/cmocallbk.h"
#include "deal/cmoerr.h"
#include "formula/expr.h"
#include "parser/cmolex.h"
#include "payment/cmodbg.h"
#include "payment/cmosymbl.h"

namespace {

CMOTH_CTRL *active_ctrl(CMO *cmop) {
  CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
  return ctrl && ctrl->cmoth_ctrl_active ? ctrl : nullptr;
}

// The scratch buffer of a deal-name prefix, given back on every way out.
struct TmpBuff {
  CMO *cmop;
  char *buff = nullptr;
  ~TmpBuff() {
    if (buff)
      cm_free_tmpbuff(cmop, &buff);
  }
};

void console_io(CMO *cmop, int for_inp, char *text) {
  CMOTH_CTRL *ctrl = active_ctrl(cmop);
  if (ctrl)
    cm_thread_get_thlock(&ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN, 1, pthread_self());
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    if (ctrl && __atomic_load_n(&ctrl->cmoth_ctrl_errdie_raised, __ATOMIC_ACQUIRE)) {
      char msg[CMOERR_ERRBUFF_SIZE];
      snprintf(msg, sizeof msg, "%s", ctrl->cmoth_ctrl_errmsgp ? ctrl->cmoth_ctrl_errmsgp : "");
      cm_errdie(cmop, 0, nullptr, msg, "", "");
    }
    if (!for_inp) {
      fputs(text, stdout);
      return;
    }
    // Without the console switched on by the caller an input is an empty line:
    // a library never blocks on a terminal it was not given.
    text[0] = 0;
    if (cmop->cmo_dbg_console && !fgets(text, CMO_DBG_INBUFF_SIZE, stdin))
      text[0] = 0;
  });
  if (ctrl)
    ORVEL_RELEASE_THLOCK_QA(cmop, &ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN);
  if (code) {
    cm_thread_raise_errdie(cmop);
    CMO_LONGJMP(cmop, code);
  }
}

void vformat_out(CMO *cmop, const char *fmt, va_list ap) {
  const DBG_INFO *dbg = cmop->cmo_dbginfop;
  if (!dbg || dbg->dbg_temp_off)
    return;
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  char *buff = envp ? envp->cmoenv_dbgbuff : nullptr;
  if (!buff)
    return;
  vsnprintf(buff, CMOENV_DBGBUFF_SIZE, fmt, ap);
  cmo_dbg_io(cmop, 0, buff);
}

void strip_and_upcase(char *line) {
  size_t n = strlen(line);
  while (n > 0 && isspace((unsigned char)line[n - 1]))
    line[--n] = 0;
  for (size_t i = 0; i < n; i++)
    line[i] = (char)toupper((unsigned char)line[i]);
}

bool is_digit_at(const char *s, size_t n, size_t i) { return i < n && isdigit((unsigned char)s[i]); }

// 1,234,567 is 1234567 and F(1,234) is F(1234); other commas stay.
void drop_thousands_separators(char *line) {
  size_t n = strlen(line);
  for (size_t i = 1; i < n; i++) {
    if (line[i] != ',' || !isdigit((unsigned char)line[i - 1]))
      continue;
    if (is_digit_at(line, n, i + 1) && is_digit_at(line, n, i + 2) && is_digit_at(line, n, i + 3) &&
        !is_digit_at(line, n, i + 4)) {
      memmove(line + i, line + i + 1, n - i);
      n--;
    }
  }
}

void clear_definevar_marks(CMO *cmop) {
  for (DEFINEVAR *d = cmop->cmo_definevars; d; d = d->definevar_next)
    d->definevar_doing_eval = 0;
}

// What the prompt changes on the deal, put back on every way out. The parse
// cursor is the deal's: a prompt inside a parse-time run must not lose it.
struct PromptState {
  CMO *cmop;
  CMOERR *errp;
  CMOENV *envp;
  int hide_errmsgs;
  signed char sticky;
  char *rdrec, *rdrec_raw, *tknp;
  int rdrec_size;
  explicit PromptState(CMO *c)
      : cmop(c), errp(cm_get_cur_cmoerrp(c)), envp(cm_get_cur_cmoenvp(c)), hide_errmsgs(errp->cmoerr_pars_hide_errmsgs),
        sticky(envp->cmoenv_dont_set_sticky_per), rdrec(c->cmo_pars_rdrec), rdrec_raw(c->cmo_pars_rdrec_raw),
        tknp(c->cmo_pars_tknp), rdrec_size(c->cmo_pars_rdrec_size) {
    errp->cmoerr_pars_hide_errmsgs = 0;
    cmop->cmo_running_debugger_eval_expr = 1;
    envp->cmoenv_dont_set_sticky_per = 3;
  }
  ~PromptState() {
    errp->cmoerr_pars_hide_errmsgs = hide_errmsgs;
    cmop->cmo_running_debugger_eval_expr = 0;
    envp->cmoenv_dont_set_sticky_per = sticky;
    cmop->cmo_pars_rdrec = rdrec;
    cmop->cmo_pars_rdrec_raw = rdrec_raw;
    cmop->cmo_pars_tknp = tknp;
    cmop->cmo_pars_rdrec_size = rdrec_size;
  }
  PromptState(const PromptState &) = delete;
  PromptState &operator=(const PromptState &) = delete;
};

// Evaluates the line at the cursor; SET stores into its #variable.
void evaluate_line(CMO *cmop, char **loc_formula) {
  DBG_INFO *dbg = cmop->cmo_dbginfop;
  int varno = -1;
  if (strncmp(cmop->cmo_pars_tknp, "SET ", 4) == 0) {
    cmop->cmo_pars_tknp += 4;
    varno = cm_pars_varname2(cmop, 1, 1, 1);
    pars_exact_char(cmop, '=');
  }
  *loc_formula = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
  if (!*loc_formula)
    return;
  const double v = cm_eval_expr(cmop, *loc_formula);
  if (!dbg->dbg_temp_off)
    cm_dbg_out(cmop, "  %s\n", dbgname_from_exprval(cmop, nullptr, v, nullptr));
  free_expr_unlink(*loc_formula);
  *loc_formula = nullptr;
  if (varno >= 0 && varno < cmop->cmo_n_symvars)
    cmop->cmo_symvar_list[varno]->symvar_val = v;
}

}  // namespace

int cm_dbg_period_offset(CMO *cmop) {
  return cmop->cmo_curper - (cmop->cmo_nmonth_known_cf < 0 ? cmop->cmo_startper - 1 : cmop->cmo_settleper);
}

int cm_dbg_tracing(CMO *cmop) {
  const DBG_INFO *dbg = cmop->cmo_dbginfop;
  if (!dbg || !dbg->dbg_on || dbg->dbg_clock_only)
    return 0;
  const int off = cm_dbg_period_offset(cmop);
  return off >= dbg->dbg_min_trper && off <= dbg->dbg_max_trper && cmop->cmo_cur_paydate >= dbg->dbg_min_curdate &&
         cmop->cmo_cur_paydate <= dbg->dbg_max_curdate;
}

void cmo_dbg_io(CMO *cmop, int for_inp, char *io_buff) {
  TmpBuff tmp{cmop};
  char *text = io_buff;
  const DBG_INFO *dbg = cmop->cmo_dbginfop;
  if (!for_inp && dbg && dbg->dbg_prepend_dealname) {
    tmp.buff = cm_alloc_tmpbuff(cmop);
    if (tmp.buff) {
      snprintf(tmp.buff, CMO_TMPBUFF, "<<%s>>%s", cmop->cmo_dealname ? cmop->cmo_dealname : "", io_buff);
      text = tmp.buff;
    }
  }
  if (CMO_DBG_IO_FCN fcn = cmop->cmo_dbg_io_fcn) {
    // A callback that reads nothing leaves an empty line: the end of input.
    if (for_inp)
      text[0] = 0;
    OCMO *ocmop = cmop->cmo_assoc_ocmop;
    cm_user_callbk(cmop, [&] { fcn(ocmop, for_inp, text); });
    if (for_inp)
      text[CMO_DBG_INBUFF_SIZE - 1] = 0;
    return;
  }
  console_io(cmop, for_inp, text);
}

void cm_dbg_out(CMO *cmop, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vformat_out(cmop, fmt, ap);
  va_end(ap);
}

void cm_dbg_trace(CMO *cmop, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vformat_out(cmop, fmt, ap);
  va_end(ap);
  cm_enter_or_expr(cmop);
}

void cm_enter_or_expr(CMO *cmop) {
  DBG_INFO *dbg = cmop->cmo_dbginfop;
  if (!dbg)
    return;
  PromptState state(cmop);
  std::vector<char> parse_buff(CMO_PARS_RDREC_RAW_SIZE);
  char line[CMO_DBG_INBUFF_SIZE];
  bool handling_line = false;
  char *formula = nullptr;
  for (;;) {
    const int code = CMO_SETUP_LONGJMP(cmop, [&] {
      for (;;) {
        handling_line = false;
        if (cm_handle_cmodbg_watch(cmop))
          dbg->dbg_no_pause = 0;
        if (dbg->dbg_no_pause || dbg->dbg_temp_off)
          return;
        cmo_dbg_io(cmop, 1, line);
        strip_and_upcase(line);
        handling_line = true;
        // An empty line, and the end of input, go on to the next trace point.
        if (!line[0])
          return;
        drop_thousands_separators(line);
        std::fill(parse_buff.begin(), parse_buff.end(), 0);
        snprintf(parse_buff.data(), parse_buff.size(), "%s", line);
        cmop->cmo_pars_rdrec = cmop->cmo_pars_tknp = parse_buff.data();
        cmop->cmo_pars_rdrec_raw = nullptr;
        cmop->cmo_pars_rdrec_size = (int)parse_buff.size() - 1;
        if (!cm_handle_cmodbg_command(cmop))
          evaluate_line(cmop, &formula);
        if (!dbg->dbg_on || dbg->dbg_clock_only)
          return;
      }
    });
    if (!code)
      return;
    if (formula) {
      free_expr_unlink(formula);
      formula = nullptr;
    }
    pars_errdie_msg(cmop, nullptr, cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff, "", "");
    clear_definevar_marks(cmop);
    cmop->cmo_pars_errwhen = 0;
    cmo_free_errbuffs(cmop);
    if (!handling_line)
      CMO_LONGJMP(cmop, code);
    // The user has seen the message; a new prompt follows.
    cm_get_cur_cmoenvp(cmop)->cmoenv_dont_set_sticky_per = 3;
  }
}

char *dbgname_from_schedno(CMO *cmop, int schedno) {
  if (schedno < 1 || schedno > cmop->cmo_nschedules)
    cm_sched_errdieno(cmop, schedno);
  SCHED_ANCHOR *sap = cmop->cmo_vschedules ? cmop->cmo_vschedules[schedno] : cmo_schedno_p(cmop, schedno);
  char *out = cmop->cmo_dbginfop->dbg_name;
  const size_t room = sizeof cmop->cmo_dbginfop->dbg_name;
  if (sap && sap->sa_name[0])
    snprintf(out, room, "SCH\"%s\"", cm_longname(sap->sa_name));
  else
    snprintf(out, room, "Sched# %d", schedno);
  return out;
}

char *dbgname_from_exprval(CMO *cmop, char *tkn_text, double value, const char *format) {
  char *s = nullptr;
  if (tkn_text)
    s = parseval_num2qword(tkn_text, value);
  else if (value >= EXPR_QWORD_MIN && value <= EXPR_QWORD_MAX) {
    CMOENV *envp = cm_get_cur_cmoenvp(cmop);
    if (envp && envp->cmoenv_strvar_toptkn)
      s = parseval_num2qword(envp->cmoenv_strvar_toptkn, value);
  }
  if (s)
    return s;
  char *out = cmop->cmo_dbginfop->dbg_name;
  snprintf(out, sizeof cmop->cmo_dbginfop->dbg_name, format ? format : "%f", value);
  return out;
}
