/* The deal-file reader: finding and opening deal files, the queue buffer of
   an open input, physical lines and logical records.

   All reading state lives in the deal record (CMO, deal/cmo.h), in the
   group "deal-file reader". Positions kept there are offsets: into the
   queue buffer or merge text (cmo_pars_qbuff_curpos and friends) and into
   the record (cmo_pars_reccol). The token cursor cmo_pars_tknp points into
   cmo_pars_rdrec; the text at the same offset of the written copy is
   cm_pars_rawp(). Nothing keeps a pointer into a record buffer across a
   record read. */
#ifndef OCMO_PARSER_CMOREAD_H
#define OCMO_PARSER_CMOREAD_H

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "sys/portable.h"

struct CMO;
struct CMOENV;
struct DATAPIPE;
struct MPL;
struct MISCVAL;

/* Usable size of a record buffer; the buffer has one byte more. */
#define CMO_PARS_RDREC_SIZE 16384

/* The read-ahead text buffer of one open input. Status 0: not on the
   environment's list (its user allocated it; freed on release); 1: on the
   list and in use; 2: on the list and free for reuse. */
#define CMO_QBUFF_SIZE 65536
typedef struct CMO_QBUFF {
  struct CMO_QBUFF *qbuff_next;
  char qbuff_status;
  char qbuff_buffer[CMO_QBUFF_SIZE];
} CMO_QBUFF;

/* A caller's request for the unexpanded text of the next record. */
typedef struct QA_CONTEXSEN_SECTION {
  int qa_contsec_seq_id;
  int qa_contsec_ignore_tmpbuff;
  char *qa_contsec_tmpbuff;
} QA_CONTEXSEN_SECTION;

static_assert(std::is_trivially_copyable_v<CMO_QBUFF>);
static_assert(std::is_trivially_copyable_v<QA_CONTEXSEN_SECTION>);

/* ---- character classes of the line reader ---- */
enum {
  CMO_FGET_OTHER = 0, /* tested one by one */
  CMO_FGET_PLAIN = 1,
  CMO_FGET_LOWER = 2, /* the record will need upcasing */
  CMO_FGET_LINECTL = 4,
  CMO_FGET_BRACE = 8 /* the record will need macro expansion */
};
void cm_init_fget_chrs(struct CMO *cmop, unsigned char **loc_table);

/* ---- queue buffers ---- */
CMO_QBUFF *cm_alloc_qbuff(struct CMO *cmop);
void cm_free_qbuff(struct CMO *cmop, CMO_QBUFF **loc_qbuffp);
/* Frees every buffer of an environment's list (teardown). */
void cm_free_qbuff_list(struct CMO *cmop, struct CMOENV *cmoenvp);

/* ---- inputs and physical lines ---- */
/* Makes a file the deal's current input; the previous name is stored
   through loc_prev_fn when given. */
void cmo_pars_file_start(struct CMO *cmop, char *fn, ORVELFILE *orvelfilep, int parsing_what, char **loc_prev_fn);
void cm_pars_file_close(struct CMO *cmop, char *prev_fn);
void cm_initialize_rdrec_from_body(struct CMO *cmop);
void cm_initialize_rdrec_from_merge(struct CMO *cmop, int save_body_rdrec_flag);
int fill_qbuffer(struct CMO *cmop, int *loc_curpos, int *loc_read_size);
int cmo_fgets(struct CMO *cmop, char *buffptr, int max_size);
/* cmo_fgets that puts the letters in upper case as it copies them and the
   line as written in raw, at the same offsets. */
int cmo_fgets_upcase(struct CMO *cmop, char *buffptr, char *raw, int max_size);
int cmo_tranche_incr(struct CMO *cmop, char *out_buff, int max_buff_size);
int64_t cmo_orvelfile_fread(struct CMO *cmop, ORVELFILE *orvelfilep, char *buffer);
int cmo_orvelfile_fseek(struct CMO *cmop, ORVELFILE *orvelfilep, int64_t loc, int mode);
int cmo_orvelfile_feof(struct CMO *cmop, ORVELFILE *orvelfilep);
int cmo_orvelfile_ferror(struct CMO *cmop, ORVELFILE *orvelfilep);

/* ---- logical records ---- */
/* 0 when a record was read, 1 at the end of the input. expand_macro: 0
   none, odd all macros, even all but block macros (callers pass 3). */
int cm_rdrec_v3(struct CMO *cmop, int skip_leading_spaces, int expand_macro, QA_CONTEXSEN_SECTION *qa_contsecp);
int cm_rdrec_from_file(struct CMO *cmop, char *recptr, int recpos);
void fastupcasestr(char *cptr);
/* The written (not upper-cased) text at the offset of p in the record; p
   itself when the record was not upper-cased or p is not in it. */
const char *cm_pars_rawp(struct CMO *cmop, const char *p);
void cm_save_prepayscript_buff(struct CMO *cmop);
int skip_comment_recs(struct CMO *cmop);
long cm_int_rdrec(struct CMO *cmop);
double cm_dbl_rdrec(struct CMO *cmop);
long cm_date_rdrec(struct CMO *cmop);
int cm_true_false_rdrec(struct CMO *cmop);
int cm_imethod_rdrec(struct CMO *cmop);
int cm_freq_rdrec(struct CMO *cmop);

/* ---- another input read in between ---- */
/* The reading state of a deal, put aside while another input is read. */
typedef struct CMO_READER_STATE {
  char *fn, *fn_initialized;
  ORVELFILE *orvelfilep;
  char parsing_what, rdbody_from, rdrec_from, is_encrypted, is_encrypted_save, control, do_upcase;
  signed char continue_rec;
  CMO_QBUFF *qbuffer_anchor;
  char *qbuffer, *merge_anchor, *rdrec, *tknp, *rdrec_raw, *rdrec_raw_buff, *save_body_rdrec;
  int qbuff_curpos, qbuff_read_size, body_curpos, body_read_size, merge_curpos, merge_read_size;
  int rdrec_size, recnum, save_body_recnum, save_body_rdrec_size, prepay_len, hide_errmsgs;
  long modify_date;
  FILE *instruct_fp;
} CMO_READER_STATE;
/* Puts the reading state aside and leaves the deal without input; the
   parse error messages are hidden while hide_errmsgs is set. */
void cm_reader_put_aside(struct CMO *cmop, CMO_READER_STATE *state, int hide_errmsgs);
/* Frees what the input read in between left (its file object, buffers,
   record and file name) and puts the state back. */
void cm_reader_take_back(struct CMO *cmop, const CMO_READER_STATE *state);

/* ---- finding and opening files ---- */
char *cmo_maybe_altfile2(struct CMO *cmop, const char *fn, int verify_torpedo, const char *mode, void *altfilep);
ORVELFILE *cm_orvelfile_fopen(struct CMO *cmop, const char *orig_fn, const char *mode, uint64_t init_read_size);
int cmo_access(struct CMO *cmop, const char *fn);
struct DATAPIPE *cmo_open_datapipe(struct CMO *cmop, const char *fn);
int cm_is_info_only_cdu(struct CMO *cmop, const char *fn);
int cm_verify_torpedo_file(struct CMO *cmop, const char *fn, void *altfilep);
int cm_is_torpedo_file(const char *fn);
int cm_orvelfile_altread_fcn(ORVELFILE *orvelfilep, uint64_t read_pos, uint64_t read_size);
/* The file hook of a pool data connection whose user pointer is the deal. */
char *cm_mbspool_altpath_fcn(struct MPL *mplp, const char *fn, const char *mode, ORVELFILE **loc_filep);
int get_filename_from_cache(struct CMO *cmop, const char *fn, char **loc_new_fn);
void add_filename_to_cache(struct CMO *cmop, const char *fn, const char *new_fn, int replace);
char *cm_set_altfile_fnbuff(struct CMO *cmop, const char *alt_fn);

/* ---- deal loading: the load driver and the first line of a deal file ---- */
/* 0 loaded, 1 a parse error (described in the deal's parse-error fields) or
   a top deal's missing deal file. */
int cm_deal_drive(struct CMO *cmop);
void cm_pars_cdi(struct CMO *cmop, const char *deal_name);
void cm_pars_asset_types(struct CMO *cmop);
/* After the deal file's body: the account check, misc values as of the
   issue (bits: 1 deal file, 2 base update, 4 latest update) and the
   standardized variables' ACTIVE_WHEN formulas. */
void cm_QA_miscvar_accounts(struct CMO *cmop, int errlevel);
void cm_update_one_miscval(struct CMO *cmop, struct MISCVAL *mvp, int update_asof);
void cm_update_miscvals(struct CMO *cmop, int update_asof);
void cm_process_stdvar_active_when(struct CMO *cmop);
/* The driver's small steps: original notional balances of the tranches,
   balloons in the collateral, an agency pool's full name, and constant and
   EXPORT variables after the parse. */
void cm_calc_tranche_orig_notional_bals(struct CMO *cmop, int after_collat_call);
void cm_set_cmo_coll_has_balloons(struct CMO *cmop);
void cm_update_mbs_pool_deal_full_name(struct CMO *cmop);
void cm_eval_constant_EOP_definevars(struct CMO *cmop);
void cm_test_deal_incompatible_with_old_subs(struct CMO *cmop);
void cm_define_system_symvar(struct CMO *cmop);
void cm_init_currdata(struct CMO *cmop);
void cm_close_currdata(struct CMO *cmop);
/* The system macros a load registers, for an application kind; NULL ends. */
int cm_system_macro_names(int app_spec, const char **names, int max_names);
extern const char *const cmo_category_list[12];
extern const char *const cmo_assetkey_list[32];

/* ---- record typing and conditional sections ---- */
/* Record kinds besides the named ones 0 to 132. */
enum {
  CM_RECTYPE_NONE = -1,    /* nothing to parse */
  CM_RECTYPE_UNKNOWN = -2, /* inside resolution */
  CM_RECTYPE_COND_TRUE = -3,
  CM_RECTYPE_COND_FALSE = -4,
  CM_RECTYPE_EMPTY = -5,
  CM_N_RECTYPES = 133
};
int cm_rectype(struct CMO *cmop);
int cm_rectype_resolve(struct CMO *cmop);
int cm_rectype_resolve_new(struct CMO *cmop);
int cm_test_rectype(struct CMO *cmop);
int cmo_test_end_of_collat(struct CMO *cmop, int rectype);
int cm_have_context_sens_key(struct CMO *cmop, int *loc_skip_ahead_to_exclaim_rec);
int cm_skip_contexsen_section(struct CMO *cmop);
void cm_QA_contexsen_section(struct CMO *cmop);

/* ---- the record dispatcher ---- */
/* parsing_what: 0 a deal file's body, 1 an update file's, 2 the records
   after a collateral section, 3 an internal text. */
void cm_pars_cdiu_events(struct CMO *cmop, int parsing_what, int new_record);
/* Passes over the collateral part of an update read for its history only;
   the dispatcher stops after it. */
long cm_pars_skip_cdu_collat(struct CMO *cmop, int parsing_what);

/* How a section parser leaves the dispatcher: read on, type the current
   record, or end the body. */
enum { CM_DISP_NEXT = 0, CM_DISP_SAME = 1, CM_DISP_STOP = 2 };
/* What the collateral entry is asked to do (its arg). */
enum {
  CM_COLLAT_SETUP = 0,    /* in the deal file, before its collateral */
  CM_COLLAT_PARSE = 1,    /* the deal file's collateral list */
  CM_COLLAT_PARSE_UPD = 2, /* an update file's collateral (master list and pools) */
  CM_COLLAT_FINISH = 3    /* after the deal file's collateral section */
};
/* A section parser of another unit, called with the record's keyword
   consumed; arg is the kind's own (BLOCK: the update BLOCK number or 0,
   COLLATERAL: the CM_COLLAT_ step). Gives CM_DISP_NEXT, _SAME or _STOP. */
typedef int (*CM_SECTION_PARSER_FCN)(struct CMO *cmop, int parsing_what, int arg);
typedef struct CM_SECTION_PARSER {
  const char *sp_word; /* the record as the guard names it */
  CM_SECTION_PARSER_FCN sp_fcn;
} CM_SECTION_PARSER;
/* By record kind. A unit registers its parser in its own entry. */
extern CM_SECTION_PARSER cm_section_parsers[CM_N_RECTYPES];
int cm_call_section_parser(struct CMO *cmop, int kind, int parsing_what, int arg);
/* The deal file's SCHEDULE sections: each is chained after the one the same
   body read before it (NULL for the first); NULL until schedules are read. */
typedef struct SCHED_ANCHOR *(*CM_SCHED_PARSER_FCN)(struct CMO *cmop, struct SCHED_ANCHOR *prior_sap);
extern CM_SCHED_PARSER_FCN cm_pars_sched_fcn;
/* What the load asks of the DEFINE statements and index dictionaries, all
   through cm_define_step. */
enum {
  CM_DEFINE_STATEMENT,     /* a DEFINE record */
  CM_DEFINE_INDEXES_LIST,  /* the INDEXES dictionary of a top deal */
  CM_DEFINE_PORTFOLIO_STR /* the deal's portfolio string decoded */
};
void cm_define_step(struct CMO *cmop, int step);

/* ---- INCLUDE files, control numbers, collateral sections, units ---- */
/* The slots of the token parser (its public calls wrap these): the slot
   number, -1 when none is free, -2 when the file cannot be opened. */
int cm_parser_open_slot(struct CMO *cmop, const char *pars_fn, int max_rec_size,
                        int (*errdie_fcn)(void *userp, int errlevel, const char *message));
void cm_parser_close_slot(struct CMO *cmop, int pfile_id);
/* Whether a name from outside may become a file-name part: no directory
   separators, drive or "..", and not too long. */
int cm_safe_file_name_part(const char *name);
void cm_pars_include(struct CMO *cmop, int parsing_what);
void cm_pars_include_file(struct CMO *cmop, int parsing_what, int missing_ok);
void cm_pars_include_standard(struct CMO *cmop);
void cm_pars_cdiu_ctrlno(struct CMO *cmop);
int maybe_skip_to_ok_collat_section(struct CMO *cmop);
/* The rest of a CDU VARIANCE record, and of a COLLARS record. */
void cm_pars_cdu_variance(struct CMO *cmop);
void cm_pars_collars(struct CMO *cmop);
int cm_pars_prepay_units_index(struct CMO *cmop, int show_err);
int cm_pars_prepay_units(struct CMO *cmop, int show_err);
const char *cm_prepay_unit_name(struct CMO *cmop, int prep_unit);

#endif /* OCMO_PARSER_CMOREAD_H */
