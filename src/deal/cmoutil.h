// Services of the deal model that the error path and the system layer use:
// scratch buffers, thread accessors, lookups by number, parse state, call
// recording.
#ifndef OCMO_DEAL_CMOUTIL_H
#define OCMO_DEAL_CMOUTIL_H

#include "deal/cmo.h"

/* Deal record lifecycle */
CMO *cm_alloc_cmop(const char *dealname);
void cm_free_cmop(CMO **loc_cmop);
void cm_free_pi_cmop(CMO *cmop, CMO *child_cmop, int free_dealref_child);
void cmo_orvelsys_errdie(void *userp, const char *message);
void cm_free_cmoerr_pars_fn(CMO *cmop, CMOERR *cmoerrp);
void cmoy_parserr_info(CMO *cmop, int *loc_recnum, int *loc_reccol, int *loc_errwhen, char **loc_pars_fn,
                       char **loc_errmsg1, char **loc_errmsg2, char **loc_errmsg3, char **loc_errrec);

/* Scratch text buffers of CMO_TMPBUFF characters */
char *cm_alloc_tmpbuff(CMO *cmop);
void cm_free_tmpbuff(CMO *cmop, char **loc_buff);
void cm_free_active_tmpbuffs(CMO *cmop);
void cm_free_tmpbuff_lists(CMOENV *cmoenvp);

/* Threads */
CMOERR *cm_thread_get_cmoerrp(CMO *cmop);
CMOENV *cm_thread_get_cmoenvp(CMO *cmop);
int cm_thread_get_cmoth_envp(CMO *cmop, CMOTH_ENV **loc_cmoth_envp, ORVEL_THREAD_ID *loc_threadt);
CMO *cm_thread_get_matriarch_cmop(CMO *cmop);
CMO *cm_thread_get_thread_top_cmop(CMO *cmop);
int cm_thread_get_thlock(ORVEL_THLOCK *lock, int wait, ORVEL_THREAD_ID threadt);
int cm_thread_set_cmoth_ctrl_errmsg(CMO *cmop, int kind);

/* Deal-file reading state and lookups by number */
void cm_deal_close(CMO *cmop);
char *cmo_maybe_altfile2(CMO *cmop, const char *filename, int verify_torpedo, const char *mode, void *altfile);
PAYBLOCK *cmo_blockno_p(CMO *cmop, int blkno);
TRANCHE *cmo_trancheno_p(CMO *cmop, int trno);
int cm_has_definedvar(CMO *cmop, const char *name);

/* Payment-rule argument keywords: code 9601 + i names entry i. */
#define CMO_ARGKEY_FIRST_CODE 9601
extern const char *const argkey_list[34];

/* Call recording */
extern const char *const cmo_isr_functions_list[8];
void isr_record_one_line(OCMO *ocmop, int function_type, const char *keyword, const char *value);

#endif /* OCMO_DEAL_CMOUTIL_H */
