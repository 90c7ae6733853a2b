// The deal's error path: its error record, traps, the fatal error raiser,
// parse errors and errors by object number.
#ifndef OCMO_DEAL_CMOERR_H
#define OCMO_DEAL_CMOERR_H

#include "sys/portable.h"
#include "sys/commutil.h"
#include "api/ocmo.h"

#define CMOERR_ERRBUFF_SIZE 2000

/* The error record of a deal, or of one thread's environment of a deal. */
typedef struct CMOERR {
  int cmoerr_error_checking_level;
  int cmoerr_pars_hide_errmsgs;
  int cmoerr_setup_longjmp_level;
  int cmoerr_user_callbk_level;
  int cmoerr_has_runtime_error; /* 0 none, 1 raised, 99 raised by a user callback, still to raise */
  ORVEL_JMPBUF *cmoerr_longjmp_buffp;
  OCMO_DEAL_ERRDIE_FCN cmoerr_deal_errdie_fcn;
  ERRINFO cmoerr_errinfo;
  char *cmoerr_pars_fn;
  int cmoerr_begin_error_checking;
  char cmoerr_errbuff[CMOERR_ERRBUFF_SIZE];
} CMOERR;

#ifdef __cplusplus
#include <cstdio>
#include <cstdlib>
#include <type_traits>
static_assert(std::is_trivially_copyable_v<CMOERR>);

struct CMOENV;
struct CMOTH_ENV;

/* Jump codes of a deal's traps. */
enum { CMO_JUMP_PARSE = 1, CMO_JUMP_RUNTIME = 2, CMO_JUMP_QUIET = 6 };

extern int ORVELQA_jmpbuff_local_nest_level;
extern const char *const ocmo_isr_steps_namelist[16];

void cm_errdie(CMO *cmop, int errlevel, const char *const *namelist, const char *errmsg1, const char *errmsg2,
               const char *errmsg3);
int cm_skip_non_fatal_error(CMO *cmop, int errlevel);
void cm_setup_cmoerr_errinfo(CMO *cmop);
int cm_get_pars_reccol(CMO *cmop);
ERRINFO *cm_get_errinfo(CMO *cmop);
void cm_set_error(CMO *cmop, const char *message);
void cm_do_user_raised_errdie(CMO *cmop);
/* Raises msg inside a begin-error-checking bracket (consistency checks). */
void cm_errdie_checking(CMO *cmop, int errlevel, const char *msg);
/* The error-text callback of every formula compiled for a deal. */
void cm_expr_errdie(void *handle, const char *message);

/* The error record and environment that the calling thread works in. */
CMOERR *cm_get_cur_cmoerrp(CMO *cmop);
struct CMOENV *cm_get_cur_cmoenvp(CMO *cmop);

/* Shorthands of the deal error path. */
inline bool cm_checking(CMO *cmop, int level) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= level; }
/* A consistency check's message, formatted into the error record, raised at level. */
template <class... A>
void cm_checkf(CMO *cmop, int level, const char *fmt, A... args) {
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, fmt, args...);
  cm_errdie_checking(cmop, level, errp->cmoerr_errbuff);
}
/* A fatal deal error with a formatted message. */
template <class... A>
[[noreturn]] void cm_fatalf(CMO *cmop, const char *fmt, A... args) {
  char msg[CMOERR_ERRBUFF_SIZE];
  snprintf(msg, sizeof msg, fmt, args...);
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  abort();  // level 0 never returns
}
/* The guard of a call into what the library does not do yet. */
[[noreturn]] inline void cm_not_yet(CMO *cmop, const char *feature) { cm_fatalf(cmop, "not yet supported: %s", feature); }

/* An open trap of a deal: what it put aside when it opened. */
typedef struct CMO_TRAP {
  ORVEL_JMPBUF trap_jmpbuf;
  ORVEL_JMPBUF *trap_prev_buffp;
  int trap_setup_longjmp_level;
  int trap_begin_error_checking;
  int trap_dont_set_sticky_per;
  int trap_nest_level;
  CMOERR *trap_cmoerrp;
  struct CMOENV *trap_cmoenvp;
  struct CMOTH_ENV *trap_cmoth_envp;
  ORVEL_THREAD_ID trap_threadt;
} CMO_TRAP;

void cm_trap_open(CMO *cmop, CMO_TRAP *trap);
void cm_trap_enter(CMO *cmop, CMO_TRAP *trap);
void cm_trap_arrive(CMO *cmop, CMO_TRAP *trap);
void cm_trap_close(CMO *cmop, CMO_TRAP *trap);
void cm_trap_unwind(CMO *cmop, CMO_TRAP *trap);
/* Raises into the innermost trap of the deal; with none open, the deal's
   error callback runs and the process ends. */
[[noreturn]] void CMO_LONGJMP(CMO *cmop, int code);

/* Runs body under a trap of the deal. Gives 0 when body returns (the trap
   is then closed), else the code of the jump that arrived, with the state
   that the trap saved put back. Jumps to other traps pass through, and the
   trap's saved state is put back on their way out. */
template <class F>
inline int CMO_SETUP_LONGJMP(CMO *cmop, F &&body) {
  CMO_TRAP trap;
  cm_trap_open(cmop, &trap);
  struct Unwind {
    CMO *cmop;
    CMO_TRAP *trap;
    bool armed;
    ~Unwind() {
      if (armed)
        cm_trap_unwind(cmop, trap);
    }
  } unwind{cmop, &trap, true};
  const int code = orvel_trap(&trap.trap_jmpbuf, [&] {
    cm_trap_enter(cmop, &trap);
    body();
  });
  unwind.armed = false;
  if (code) {
    cm_trap_arrive(cmop, &trap);
    return code;
  }
  cm_trap_close(cmop, &trap);
  return 0;
}

/* Parse errors */
void pars_errdie_msg(CMO *cmop, const char *const *namelist, const char *errmsg1, const char *errmsg2,
                     const char *errmsg3);
[[noreturn]] void cm_pars_errdie(CMO *cmop, int errlevel, const char *const *namelist, const char *errmsg1,
                                 const char *errmsg2, const char *errmsg3);
void pass_pars_errdie(CMO *cmop, CMO *child_cmop, int free_child, int jump);

/* Errors by object number and other fixed deal errors */
struct TRANCHE;
struct PAYBLOCK;
struct CLASS;
struct SCHED_ANCHOR;
struct PAY_RULE;
struct PAY_RULE_ARG;
struct CMINDEX;
struct CMO__GROUP;
struct DEALREF;

extern int cmo_random_seed;

struct TRANCHE *cm_tranche_errdieno(CMO *cmop, int trno);
struct PAYBLOCK *cm_block_errdieno(CMO *cmop, int blkno);
struct CLASS *cm_class_errdieno(CMO *cmop, int classno);
struct SCHED_ANCHOR *cm_sched_errdieno(CMO *cmop, int schedno);
struct PAY_RULE_ARG *cm_argsect_errdieno(CMO *cmop, struct PAY_RULE *prp, int argsectno);
struct CMINDEX *cm_index_errdieno(CMO *cmop, int indexno);
struct CMO__GROUP *cm_group_errdieno(CMO *cmop, int groupno);
void cm_errdieno(CMO *cmop, const char *text, int number);
void cm_prap_errdie(CMO *cmop, struct PAY_RULE_ARG *prap, const char *text);
void cm_deal_currency_errdie(CMO *cmop);
struct DEALREF *cm_errdie_wild_cmo_parent_dealrefp(CMO *cmop, const char *where);
int cmo_set_random_seed(int seed);
int cmo_random_sample(CMO *cmop, char *message_buff, int inverse_probability);
#endif /* __cplusplus */

#endif /* OCMO_DEAL_CMOERR_H */
