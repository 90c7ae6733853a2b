// The deal's error record, its traps and the fatal error raiser.
#include "deal/cmocallbk.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "sys/commutil.h"
#include "formula/expr.h"
#include "deal/cmoerr.h"
#include "deal/cmo.h"
#include "deal/cmoutil.h"

int ORVELQA_jmpbuff_local_nest_level = 0;

const char *const ocmo_isr_steps_namelist[16] = {"dummy",
                                                 "ocmo_deal",
                                                 "ocmo_cashflows",
                                                 "ocmo_stats",
                                                 "ocmo_set_index_forecast",
                                                 "ocmo_set_pmt_to_pmt_mode",
                                                 "ocmo_cluster_pools",
                                                 "ocmo_decluster_pools",
                                                 "ocmo_tranchenum",
                                                 "ocmo_forward_settle_date",
                                                 "ocmo_use_bv_coll",
                                                 "ocmo_apply_collat_transact_set",
                                                 "ocmo_forecast_cdu",
                                                 "ocmo_free",
                                                 "ocmo_callback_index_fcn",
                                                 nullptr};

static constexpr int TEXT_BUFF = 2200;    // a local copy of one message text
static constexpr int FIT_LIMIT = 1900;    // message plus context
static constexpr int CONTEXT_CUT = 1700;  // where an overlong context is cut
static constexpr int MAX_RECCOL = 16384;  // beyond this a column is not believed
static constexpr long PAID_DOWN_QA_DATE = 20240613;

static bool threads_active(const CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
}

CMOERR *cm_get_cur_cmoerrp(CMO *cmop) {
  return threads_active(cmop) ? cm_thread_get_cmoerrp(cmop) : cmop->cmo_cmoerrp;
}

CMOENV *cm_get_cur_cmoenvp(CMO *cmop) {
  return threads_active(cmop) ? cm_thread_get_cmoenvp(cmop) : cmop->cmo_cmoenvp;
}

// Bounded copy into a buffer of cap bytes; source and target may overlap.
static void copy_text(char *dst, const char *src, size_t cap) {
  if (dst == src)
    return;
  size_t n = strlen(src);
  if (n >= cap)
    n = cap - 1;
  memmove(dst, src, n);
  dst[n] = 0;
}

static void append_text(char *dst, const char *src, size_t cap) {
  const size_t len = strlen(dst);
  if (len + 1 < cap)
    copy_text(dst + len, src, cap - len);
}

/* ---------------------------------------------------------------- */
/* Traps                                                              */
/* ---------------------------------------------------------------- */

// The pair a trap works on, looked up once when it opens.
static void trap_lookup(CMO *cmop, CMO_TRAP *trap, bool reuse) {
  if (!threads_active(cmop)) {
    trap->trap_cmoerrp = cmop->cmo_cmoerrp;
    trap->trap_cmoenvp = cmop->cmo_cmoenvp;
    return;
  }
  if (!reuse) {
    trap->trap_cmoth_envp = nullptr;
    trap->trap_threadt = 0;
  }
  cm_thread_get_cmoth_envp(cmop, &trap->trap_cmoth_envp, &trap->trap_threadt);
  if (trap->trap_cmoth_envp) {
    trap->trap_cmoerrp = trap->trap_cmoth_envp->cmoth_env_cmoerrp;
    trap->trap_cmoenvp = trap->trap_cmoth_envp->cmoth_env_cmoenvp;
  } else {
    trap->trap_cmoerrp = cmop->cmo_cmoerrp;
    trap->trap_cmoenvp = cmop->cmo_cmoenvp;
  }
}

void cm_trap_open(CMO *cmop, CMO_TRAP *trap) {
  memset(trap, 0, sizeof *trap);
  trap_lookup(cmop, trap, false);
  CMOERR *errp = trap->trap_cmoerrp;
  trap->trap_setup_longjmp_level = errp->cmoerr_setup_longjmp_level;
  trap->trap_begin_error_checking = errp->cmoerr_begin_error_checking;
  trap->trap_dont_set_sticky_per = trap->trap_cmoenvp ? trap->trap_cmoenvp->cmoenv_dont_set_sticky_per : 0;
  errp->cmoerr_setup_longjmp_level++;
  trap->trap_prev_buffp = errp->cmoerr_longjmp_buffp;
  trap->trap_nest_level = ORVELQA_jmpbuff_local_nest_level + 1;
}

void cm_trap_enter(CMO *, CMO_TRAP *trap) {
  trap->trap_cmoerrp->cmoerr_longjmp_buffp = &trap->trap_jmpbuf;
}

static void trap_put_back(CMO_TRAP *trap) {
  CMOERR *errp = trap->trap_cmoerrp;
  errp->cmoerr_longjmp_buffp = trap->trap_prev_buffp;
  errp->cmoerr_setup_longjmp_level = trap->trap_setup_longjmp_level;
  errp->cmoerr_begin_error_checking = trap->trap_begin_error_checking;
  if (trap->trap_cmoenvp)
    trap->trap_cmoenvp->cmoenv_dont_set_sticky_per = (signed char)trap->trap_dont_set_sticky_per;
}

void cm_trap_arrive(CMO *cmop, CMO_TRAP *trap) {
  trap_lookup(cmop, trap, true);
  trap_put_back(trap);
}

// A jump for another owner's trap leaves through this one: the deal must not
// keep pointing at a trap whose frame is gone.
void cm_trap_unwind(CMO *, CMO_TRAP *trap) {
  trap_put_back(trap);
}

void cm_trap_close(CMO *cmop, CMO_TRAP *trap) {
  trap_lookup(cmop, trap, true);
  CMOERR *errp = trap->trap_cmoerrp;
  if (errp->cmoerr_longjmp_buffp != &trap->trap_jmpbuf && errp->cmoerr_longjmp_buffp != trap->trap_prev_buffp) {
    errp->cmoerr_longjmp_buffp = trap->trap_prev_buffp;
    errp->cmoerr_setup_longjmp_level = trap->trap_setup_longjmp_level;
    orvelsys_errdie("ORVELQA_JMPBUFF: mismatch start/end", &cmop->cmo_orvelsys, nullptr);
  }
  errp->cmoerr_longjmp_buffp = trap->trap_prev_buffp;
  errp->cmoerr_setup_longjmp_level = trap->trap_setup_longjmp_level;
}

void CMO_LONGJMP(CMO *cmop, int code) {
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  if (errp->cmoerr_longjmp_buffp)
    orvel_longjmp(errp->cmoerr_longjmp_buffp, code);
  if (errp->cmoerr_deal_errdie_fcn)
    errp->cmoerr_deal_errdie_fcn(cmop->cmo_assoc_ocmop, ocmo_errinfo(cmop->cmo_assoc_ocmop));
  cm_dead_errdie(errp->cmoerr_errbuff);
}

/* ---------------------------------------------------------------- */
/* Error information                                                  */
/* ---------------------------------------------------------------- */

int cm_get_pars_reccol(CMO *cmop) {
  if (!cmop->cmo_pars_rdrec || !cmop->cmo_pars_tknp)
    return 0;
  const long col = (long)(cmop->cmo_pars_tknp - cmop->cmo_pars_rdrec) + 1;
  return (col >= 1 && col <= MAX_RECCOL) ? (int)col : 0;
}

void cm_setup_cmoerr_errinfo(CMO *cmop) {
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  ERRINFO *info = &errp->cmoerr_errinfo;
  info->errinfo_errmsg = errp->cmoerr_errbuff;
  info->errinfo_pars_reccol = cmop->cmo_pars_tknp ? cm_get_pars_reccol(cmop) : cmop->cmo_pars_reccol;
  info->errinfo_pars_recnum = cmop->cmo_pars_recnum;
  switch (cmop->cmo_parsing_what) {
    case 1:
      info->errinfo_pars_errwhen = 2;
      break;
    case 2:
      info->errinfo_pars_errwhen = 3;
      break;
    case 3:
      info->errinfo_pars_errwhen = 4;
      break;
    default:
      info->errinfo_pars_errwhen = 0;
  }
  cm_free_cmoerr_pars_fn(cmop, errp);
  if (cmop->cmo_pars_fn) {
    char *copy = try_cpymalloc(cmop->cmo_pars_fn);
    if (copy == ORVEL_OUT_OF_MEMORY_MSG)
      copy = nullptr;
    errp->cmoerr_pars_fn = copy;
    info->errinfo_pars_fn = copy;
  }
  info->errinfo_assoc_ocmop = cmop->cmo_assoc_ocmop;
}

ERRINFO *cm_get_errinfo(CMO *cmop) {
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  if (errp->cmoerr_has_runtime_error == 0)
    return nullptr;
  errp->cmoerr_errinfo.errinfo_errmsg = errp->cmoerr_errbuff;
  return &errp->cmoerr_errinfo;
}

void cm_set_error(CMO *cmop, const char *message) {
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  errp->cmoerr_has_runtime_error = 1;
  cm_free_cmoerr_pars_fn(cmop, errp);
  memset(&errp->cmoerr_errinfo, 0, sizeof errp->cmoerr_errinfo);
  copy_text(errp->cmoerr_errbuff, message ? message : "", sizeof errp->cmoerr_errbuff);
}

void cm_do_user_raised_errdie(CMO *cmop) {
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  cm_errdie(cmop, -2, nullptr, errp->cmoerr_errinfo.errinfo_errmsg, "", "");
}

/* ---------------------------------------------------------------- */
/* Skip rules                                                         */
/* ---------------------------------------------------------------- */

static bool is_parsing(const CMO *cmop) {
  return cmop->cmo_pars_fn && cmop->cmo_parsing_what != 4 &&
         !(cmop->cmo_parsing_what == 5 || cmop->cmo_parsing_what == 6);
}
static bool is_runtime_parsing(const CMO *cmop) {
  return cmop->cmo_parsing_what == 5 || cmop->cmo_parsing_what == 6;
}

int cm_skip_non_fatal_error(CMO *cmop, int errlevel) {
  if (errlevel == 0)
    return 0;
  if (cmop->cmo_to_ocmo_deal_paid_down_date != 0) {
    if (errlevel != 1)
      return 1;
    if (cmop->cmo_to_ocmo_deal_paid_down_date <= PAID_DOWN_QA_DATE)
      return 1;
  }
  bool info_only = cmop->cmo_deal_is_info_only == 1 || (cmop->cmo_deal_has_feature & 0x20) != 0;
  if (!info_only && cmop->cmo_deal_is_info_only == 0) {
    const char *pf = cmop->cmo_deal_portfolio_str;
    info_only = pf && strlen(pf) >= 9 && strncmp(pf, "INFO_ONLY", 9) == 0;
  }
  if (!info_only)
    return 0;
  if (cmop->cmo_no_skipqa_for_info_only == 0)
    return 1;
  return (is_parsing(cmop) || is_runtime_parsing(cmop)) ? 0 : 1;
}

/* ---------------------------------------------------------------- */
/* The raiser                                                         */
/* ---------------------------------------------------------------- */

// Copies text into buff with every "$" replaced by the currency code and a blank.
static void substitute_currency(char *buff, const char *text, const char *code) {
  const size_t code_len = strlen(code);
  size_t n = 0;
  for (const char *p = text; *p; p++) {
    if (*p == '$') {
      if (n + code_len + 1 > (size_t)TEXT_BUFF)
        break;
      memcpy(buff + n, code, code_len);
      n += code_len;
      buff[n++] = ' ';
    } else {
      if (n + 1 > (size_t)TEXT_BUFF)
        break;
      buff[n++] = *p;
    }
  }
  buff[n] = 0;
}

// The fit rule: the message with its context never passes FIT_LIMIT + 3 characters.
static void fit_and_join(char *errbuff, char *context) {
  size_t lx = strlen(context);
  if (lx > (size_t)FIT_LIMIT) {
    strcpy(context + CONTEXT_CUT, "...");
    lx = CONTEXT_CUT + 3;
  }
  const size_t le = strlen(errbuff);
  if (lx + le > (size_t)FIT_LIMIT)
    strcpy(errbuff + (FIT_LIMIT - lx), "...");
  strcat(errbuff, context);
}

static void write_context(CMO *cmop, char *x, bool parsing) {
  const size_t cap = CMO_TMPBUFF;
  const char *name = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  x[0] = 0;
  if (parsing) {
    if (cmop->cmo_fake_cdi_used)
      snprintf(x, cap, ", (during parsing deal %.200s)", name);
    else if (cmop->cmo_pars_recnum >= 1)
      snprintf(x, cap, ", (at line %d of file %s)", cmop->cmo_pars_recnum, cmop->cmo_pars_fn);
    else if (cmop->cmo_pars_fn && cmop->cmo_pars_fn[0])
      snprintf(x, cap, ", (during parsing of file %s)", cmop->cmo_pars_fn);
    else
      snprintf(x, cap, ", (during parsing deal %.200s)", name);
    return;
  }
  if (cmop->cmo_curper > 0 && cmop->cmo_parsing_what != 6) {
    if (!cmop->cmo_where_is_mommy)
      snprintf(x, cap, ", (at time %ld, month %d)", cmop->cmo_cur_paydate, cmop->cmo_curper);
    else
      snprintf(x, cap, ", (at time %ld, month %d, deal %.200s)", cmop->cmo_cur_paydate, cmop->cmo_curper, name);
  }
  if (cmop->cmo_pars_fn && !cmop->cmo_fake_cdi_used) {
    const size_t len = strlen(x);
    snprintf(x + len, cap - len, "\n  (Run-time parsing error at line #%d of %s)", cmop->cmo_pars_recnum,
             cmop->cmo_pars_fn);
  }
}

static void record_runtime_error(CMO *cmop, const char *message) {
  CMO *top = cmop->cmo_where_is_matriarch;
  CMO *works_for = threads_active(cmop) ? cm_thread_get_thread_top_cmop(cmop) : top;
  if (works_for != top)
    return;
  OCMO *p = top ? top->cmo_assoc_ocmop : nullptr;
  if (!p)
    return;
  auto recording = [&] {
    CMO *pdeal = p->ocmo_cmop;
    return pdeal && pdeal->cmo_isr_fn && !pdeal->cmo_cmoisrp && !p->ocmo_up_ocmop;
  };
  if (recording()) {
    isr_record_one_line(p, 0, "RUNTIME ERROR", message);
    for (int level = (int)cmop->cmo_cmoisr_record_level - 1; level >= 0 && recording(); level--) {
      const int step = cmop->cmo_cmoisr_record_calling_step[level];
      const char *step_name = (step >= 0 && step < 15) ? ocmo_isr_steps_namelist[step] : "";
      isr_record_one_line(p, step <= 13 ? 3 : 6, step_name, "");
      isr_record_one_line(p, 0, "", "");
    }
  }
  cmop->cmo_pars_reccol = cm_get_pars_reccol(cmop);
}

// Everything the raiser does under its own trap; returns only when the error is dropped.
static void errdie_body(CMO *cmop, int errlevel, const char *const *namelist, const char *t1, const char *t2,
                        const char *t3) {
  const int entry_level = errlevel;
  if (errlevel > 0 && cm_skip_non_fatal_error(cmop, errlevel)) {
    cmop->cmo_errdie_inprog = 0;
    return;
  }
  if (cmop->cmo_trap_errdie_fcn && cmop->cmo_trap_errdie_fcn(cmop, cmop->cmo_trap_errdie_userp, entry_level, t1)) {
    cmop->cmo_errdie_inprog = 0;
    return;
  }
  if (errlevel == -1 || errlevel == -2)
    errlevel = 0;

  char buff1[TEXT_BUFF + 1], buff2[TEXT_BUFF + 1], buff3[TEXT_BUFF + 1];
  const OCMO_CURRENCY *curr = cmop->cmo_deal_currencyp;
  if (curr && curr->curr_code && curr->curr_code[0] && !strstr(t1, "valid keyword") &&
      strcmp(curr->curr_code, "USD") != 0) {
    const char *code = curr->curr_code;
    substitute_currency(buff1, t1, code);
    substitute_currency(buff2, t2, code);
    substitute_currency(buff3, t3, code);
    t1 = buff1;
    t2 = buff2;
    t3 = buff3;
  }

  const bool runtime_parsing = is_runtime_parsing(cmop);
  const bool parsing = is_parsing(cmop);
  // The name of the file really read belongs to the name cache or the deal's
  // scratch buffer: it names the file in the message only, and the reader's
  // own name comes back on every way out, the jumps included; but not an
  // update file's name that the error's report freed when it closed the
  // deal's files.
  struct KeepParsFn {
    CMO *cmop;
    char *old = nullptr;
    char *cdu_fn = nullptr;
    bool replaced = false;
    ~KeepParsFn() {
      if (replaced && !(old == cdu_fn && cmop->cmo_pars_cdu_fn != cdu_fn))
        cmop->cmo_pars_fn = old;
    }
  } keep{cmop};
  if (parsing) {
    if (char *alt = cmo_maybe_altfile2(cmop, cmop->cmo_pars_fn, 0, nullptr, nullptr)) {
      keep.old = cmop->cmo_pars_fn;
      keep.cdu_fn = cmop->cmo_pars_cdu_fn;
      keep.replaced = true;
      cmop->cmo_pars_fn = alt;
    }
  }

  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  char *eb = errp->cmoerr_errbuff;
  copy_text(eb, t1, sizeof errp->cmoerr_errbuff);
  if (parsing || runtime_parsing) {
    for (const char *t : {t2, t3}) {
      if (t[0]) {
        append_text(eb, " ", sizeof errp->cmoerr_errbuff);
        append_text(eb, t, sizeof errp->cmoerr_errbuff);
      }
    }
  }

  char *x = cm_alloc_tmpbuff(cmop);
  write_context(cmop, x, parsing);
  fit_and_join(eb, x);
  cm_free_tmpbuff(cmop, &x);

  int fatal = 1;
  errp->cmoerr_has_runtime_error = 1;
  if (entry_level != -2) {
    cmop->cmo_pars_reccol = cm_get_pars_reccol(cmop);
    cm_setup_cmoerr_errinfo(cmop);
  }

  OCMOMISC_ALTERUSE *alt = cmop->cmo_alterusep;
  if (alt && alt->altu_errmsg_fcn) {
    // The callback reports the error being raised: the record says so.
    CMO *top = cmop->cmo_where_is_matriarch;
    cm_user_callbk(cmop, [&] {
      CMOERR *r = cm_get_cur_cmoerrp(cmop);
      r->cmoerr_has_runtime_error = 1;
      fatal = alt->altu_errmsg_fcn(alt->altu_errmsg_userp, errlevel, r->cmoerr_errbuff,
                                   top ? top->cmo_assoc_ocmop : nullptr);
    });
  }
  if (errlevel == 0)
    fatal = 1;

  if (!fatal) {
    errp = cm_get_cur_cmoerrp(cmop);
    errp->cmoerr_has_runtime_error = 0;
    cmop->cmo_errdie_inprog = 0;
    return;
  }

  if (parsing) {
    CMO *top = threads_active(cmop) ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
    if (top)
      top->cmo_mpi_state &= (unsigned char)~0x04;
    errp = cm_get_cur_cmoerrp(cmop);
    cm_pars_errdie(cmop, entry_level, namelist, errp->cmoerr_errbuff, "", "");
  }

  errp = cm_get_cur_cmoerrp(cmop);
  if (runtime_parsing) {
    errp->cmoerr_has_runtime_error = 1;
    char *px = cm_alloc_tmpbuff(cmop);
    px[0] = 0;
    if (cmop->cmo_pars_tknp && cmop->cmo_pars_tknp[0])
      snprintf(px, CMO_TMPBUFF, "\n\nParsing data:\n%s\n\n", cmop->cmo_pars_tknp);
    if (namelist) {
      append_text(px, "Valid choices are:\n", CMO_TMPBUFF);
      for (const char *const *n = namelist; *n; n++) {
        append_text(px, "  ", CMO_TMPBUFF);
        append_text(px, *n, CMO_TMPBUFF);
      }
    }
    fit_and_join(errp->cmoerr_errbuff, px);
    cm_free_tmpbuff(cmop, &px);
  }
  record_runtime_error(cmop, errp->cmoerr_errbuff);
  cm_thread_set_cmoth_ctrl_errmsg(cmop, 2);
  CMO_LONGJMP(cmop, CMO_JUMP_RUNTIME);
}

void cm_errdie(CMO *cmop, int errlevel, const char *const *namelist, const char *errmsg1, const char *errmsg2,
               const char *errmsg3) {
  if (!errmsg1)
    errmsg1 = "";
  if (!errmsg2)
    errmsg2 = "";
  if (!errmsg3)
    errmsg3 = "";
  if (!cmop)
    cm_dead_errdie(errmsg1);
  if (cmop->cmo_errdie_inprog)
    cm_dead_errdie(errmsg1);
  cmop->cmo_errdie_inprog = 1;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] { errdie_body(cmop, errlevel, namelist, errmsg1, errmsg2, errmsg3); });
  if (code) {
    cmop->cmo_errdie_inprog = 0;
    CMO_LONGJMP(cmop, code);
  }
}

void cm_expr_errdie(void *handle, const char *message) {
  cm_errdie((CMO *)parseval_ufcn_sysp((char *)handle), 0, nullptr, message, "", "");
}
