// DEFINE statements of deal files, and the index files a deal reads: the
// INDEXES list of the CDI directory, the IDX index-history file and the
// choice of its name.
#ifndef OCMO_PARSER_CMODEFINE_H
#define OCMO_PARSER_CMODEFINE_H

#include "deal/cmoutil.h"

/* ---- DEFINE statements ---- */

/* Parses one DEFINE statement; the token cursor stands behind the word
   DEFINE. Every failure is raised through cm_errdie. */
void cm_pars_define(CMO *cmop);

/* The parser of one DEFINE kind, called with the cursor behind the kind
   word (SYMVAR also at a word that is not a kind). */
typedef void (*CM_DEFINE_KIND_FCN)(CMO *cmop);

/* Puts fcn in the place of the parser of kind_word and gives the one it
   replaced (NULL for a kind that has none yet, or a word that is not a
   kind; then nothing changes). A kind without a parser raises
   "not yet supported: DEFINE <kind>". Parsers built in other files are
   plugged in here. */
CM_DEFINE_KIND_FCN cm_define_kind_parser(const char *kind_word, CM_DEFINE_KIND_FCN fcn);

/* Kind words in ascending byte order (binary search), NULL-ended. */
#define CM_N_DEFINE_KINDS 54
extern const char *const define_list[CM_N_DEFINE_KINDS + 1];
/* Market categories: 32 entries, entry 0 ("???") never accepted. */
extern const char *const cmo_deal_market_category_list[33];
extern const char *const cmo_deal_market_category_description_list[33];
extern const char *const balloonsched_list[6];
extern const char *const features_required_list[2];

/* DEFINE TRANCHE: tranches with t_real 99 and their blocks, or the
   display order of tranche names. */
void cm_pars_define_tranche(CMO *cmop);
/* DEFINE CLASS: empty classes numbered in declaration order. */
void cm_pars_define_classname(CMO *cmop);

/* DEFINE SYMVAR, and every DEFINE whose kind word is not in the table. */
void cm_pars_symvar_define(CMO *cmop);

/* ---- INDEXES list file ---- */

/* Loads INDEXES.IDL of the CDI directory into cmoenvp (NULL: the
   environment the calling thread uses for the deal) unless it has it. */
void cm_pars_indexes_idl_file_TS(CMOENV *cmoenvp, CMO *cmop);
/* Position of index_name (exact, so upper case) in the list; -1 when not
   listed or no list could be loaded. */
int cm_index_from_indexes_idl_file(CMO *cmop, char *index_name);
/* Adds every listed index to the deal's indices; with no_duplicate, names
   the environment knows already are skipped. */
void cm_add_indexes_idl_to_index_name_list(CMO *cmop, int no_duplicate);
/* Adds an extended index to the environment and the deal; its number. */
int cm_add_new_extended_index(CMO *cmop, const char *index_name, const char *index_fullname, INDEXIDL *indexidlp);
/* Grows the deal's index records to every index the environment knows. */
void cm_fill_deal_extended_index_info(CMO *cmop);

/* ---- IDX index-history file ---- */

/* Reads the deal's IDX file. check_idx 0: normal read; 1: registration
   pass (columns and subnames registered, no values); 2: whole-file read. */
void cm_pars_idx_file(CMO *cmop, int check_idx);
/* Base name of the deal's IDX file: the caller's, DEFINE IDXFILE's, or the
   default. Not to be freed. */
char *cm_get_idx_fn(CMO *cmop);
char *cm_default_idx_fn(CMO *cmop);
/* The text naming the indices without INITIAL INDEX in the top deal
   (regular_index 0: the SOFR-average ones); allocated, the caller frees. */
char *cmo_missed_init_indexes_msg(CMO *cmop, int regular_index);
/* The slot of the entry of kind xenv_v_type (0: IDX files) of xenvp whose
   file name without directory is that of cmp_file_name, or -1; an entry
   that is outdated is freed first. *loc_empty_slot_ith receives the slot
   a new entry may take, or -1 (append). */
int cm_get_xenv_v_file_cache(CMO *cmop, XENV *xenvp, int xenv_v_type, const char *cmp_file_name,
                             int *loc_empty_slot_ith);

/* The longest IDX base name accepted. */
#define CM_IDX_BASENAME_MAX 64
/* 1 when name can only name a file of the directory it is joined to: not
   empty, at most CM_IDX_BASENAME_MAX characters, without "/", "\\", "..",
   or a drive part. */
int cm_idx_basename_is_safe(const char *name);

#endif /* OCMO_PARSER_CMODEFINE_H */
