// The lexical layer of deal text: the token cursor of the current record,
// keywords, words, strings, integers, dates, numbers, number-or-formula
// fields, item names with their long-name keys, the lookups of deal items by
// name and the names of deal entities in messages.
#ifndef OCMO_PARSER_CMOLEX_H
#define OCMO_PARSER_CMOLEX_H

#include <vector>

#include "deal/cmoutil.h"
#include "parser/cmoread.h"

/* Frees a block of the deal and clears the pointer. */
template <class T>
inline void cm_drop(CMO *cmop, T *&p) {
  orvelsys_free((void *)p, 0, &cmop->cmo_orvelsys, nullptr);
  p = nullptr;
}

/* ---- character classes of deal text (the POSIX locale's, fixed) ---- */
inline bool cm_lex_blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool cm_lex_alpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool cm_lex_digit(int c) { return c >= '0' && c <= '9'; }
/* Letters, digits and the symbol characters # $ % @ _ continue a word. */
inline bool cm_lex_wordchr(int c) {
  return cm_lex_alpha(c) || cm_lex_digit(c) || c == '#' || c == '$' || c == '%' || c == '@' || c == '_';
}

/* ---- syntax errors and the parse-time helpers of formulas ---- */
/* Reports "Incorrect syntax at ..." with the word at pos and the expectation
   text; returns only when the deal's error handling lets the parse go on. */
void cm_errdie_with_syntax_at_msg(CMO *cmop, char *pos, const char *expected);
int cm_pars_end_expr(CMO *cmop);

/* ---- index references of the zone being parsed ---- */

/* Records a reference in cmo_temp_zone_indrefp (callers: only while the
   deal collects a zone's references); a known index merges. */
void cmo_set_zone_indref(CMO *cmop, int indexno, int has_implicit_subname, int explicit_lag, const char *subname);
/* Merges the inner zone's references into the saved outer list, which
   becomes current again. */
void cm_append_zone_indref(CMO *cmop, INDREF *saved);
int pars_yes_no(CMO *cmop);

/* ---- token cursor primitives ---- */
int pars_data_remains(CMO *cmop);
int cm_scan_word(CMO *cmop);
char *cm_pars_word_malloc(CMO *cmop);
int pars_ith_name_from_list2(CMO *cmop, const char *const *list, int list_len, int show_err, int match_method,
                             int default_val);
int pars_name_from_hash(CMO *cmop, const HASH_TABLE *hash_tablep, int show_err, int default_val);
/* A keyword list that never changes, its entries filed by first character:
   a lookup tries only the entries that can match. */
class CmWordIndex {
 public:
  explicit CmWordIndex(const char *const *list);

 private:
  friend int pars_ith_name_from_index(CMO *, const CmWordIndex &, int, int, int);
  const char *const *list_;
  int first_[257] = {};    /* entries of first character c: order_[first_[c] .. first_[c+1]) */
  std::vector<int> order_; /* list positions, in list order within a character */
};
/* pars_ith_name_from_list2 on the indexed list, for match methods 0 to 2:
   the same answer and cursor. */
int pars_ith_name_from_index(CMO *cmop, const CmWordIndex &index, int show_err, int match_method, int default_val);
int pars_exact_char(CMO *cmop, int chr);
int pars_exact(CMO *cmop, const char *text);
int pars_exact_word(CMO *cmop, const char *text);
int pars_maybe_char(CMO *cmop, int chr);
int pars_maybe_len(CMO *cmop, const char *text);
int pars_peek_len(CMO *cmop, const char *text);
int pars_peek_char(CMO *cmop, int chr);
int pars_maybe_word(CMO *cmop, const char *text);
int cm_pars_starting_expr(CMO *cmop);
int cm_next_absi_token_is_num_or_expr(CMO *cmop);
int cm_pars_pattern_matches(CMO *cmop, const char *const *patterns);
void skip_past_end_of_tkn(CMO *cmop);
void skip_next_name_tkn(CMO *cmop);

/* ---- words, strings and small validators ---- */
extern const char *const freq_list[13];
extern const int freq_vals[12];
extern const char *const tf_list[3];
extern const char *const im_list[3];
extern const char *const bool_list[7];
extern const char *const nine_enders[3];
int pars_name_expand(CMO *cmop, char *buff, int terminator, int min_chars, int max_chars, const char *label);
char *pars_string2(CMO *cmop, int quote);
char *pars_maybe_string(CMO *cmop);
int cm_pars_word(CMO *cmop, char *buff, int max_chars, int to_errdie);
int pars_freq_mos(CMO *cmop, int option);
int pars_true_false(CMO *cmop);
int pars_imethod(CMO *cmop);
int cm_pars_end_of_datelist(CMO *cmop, int long_nines);
void pars_on_to_next_tkn(CMO *cmop);
int pars_agency(CMO *cmop);
char *pars_cpymalloc_str(CMO *cmop);
int valid_sched_num(CMO *cmop, PAY_RULE_ARG *prap, int allow_dummy_sched);
void valid_bool_test(CMO *cmop, PAY_RULE_ARG *prap);
OCMO_CURRENCY *cm_pars_currency(CMO *cmop);
/* The DEAL_CURRENCY and CURR_EXCHANGE_RATE records after their keyword. */
void cm_pars_deal_currency(CMO *cmop);
void cm_pars_curr_exchange_rate(CMO *cmop);

/* ---- integers and dates ---- */
/* Type codes of pars_typint in place of an integer. */
enum { PARS_TYP_EXPR = -9993, PARS_TYP_DATE = -9992, PARS_TYP_DOUBLE = -9991 };
extern const char *const cap_mons[13];
long pars_longint(CMO *cmop);
int pars_typint(CMO *cmop, int adv_tknp_if_not_int);
void cm_pars_validate_yyyy(CMO *cmop, int yyyy);
long pars_date_mon_yy(CMO *cmop, char *lcl_tknp, int dd, int errlevel);
long pars_date_chk_errlevel(CMO *cmop, int errlevel);

/* ---- numbers and number-or-formula fields ---- */
/* The marker of no number given, between a formula field and its record. */
inline constexpr double CM_NO_DBLVAL = -1e20;
void cm_init_char_types(unsigned short *types);
double pars_dbl(CMO *cmop);
double old_pars_dbl(CMO *cmop);
double pars_dbl_noneg(CMO *cmop);
double pars_dblna(CMO *cmop);
double pars_dblna_collars(CMO *cmop);
double pars_dbl_pctfrac(CMO *cmop);
void pars_remove_pct_sign(CMO *cmop);
double cm_pars_dbl_or_expr(CMO *cmop, char **loc_toptkn, int eval_init_val);
void cm_pars_exprdbl(CMO *cmop, EXPRDBL *exprdblp, int eval_init_val);
void cm_clear_exprdbl(CMO *cmop, EXPRDBL *exprdblp);
void cm_cpy_exprdbl(CMO *cmop, EXPRDBL *target, const EXPRDBL *source);
double cm_eval_exprdbl(CMO *cmop, EXPRDBL *exprdblp);
double cm_eval_blk_exprdbl(CMO *cmop, PAYBLOCK *blkp, EXPRDBL *exprdblp, int for_known_coupon);
char *cm_pars_num_or_expr(CMO *cmop, double *loc_val);
double cm_eval_num_or_expr(CMO *cmop, double val, char *toptkn);

/* ---- item names and long-name keys ---- */
/* The 7-character text of a check value, least significant 5 bits first. */
void cm_crc_text7(unsigned long crc, char *out8);
int cm_recent_deal(CMO *cmop);
int cm_strict_check_level(CMO *cmop);
int cm_embed_longname_in_shortname2(CMO *cmop, int method, char *shortname, int max_namelen, const char *longname,
                                    int longname_len, int accept_longname);
int cm_glue_itemname(CMO *cmop, char *name, int max_namelen, int accept_longname, const char *part1,
                     const char *part2);
int cm_not_allowed_char_in_item_name(CMO *cmop, const char *name, int symvar);
void cm_pars_item_name(CMO *cmop, char *name, int max_namelen, int accept_longname, const char *item_typename);
void cm_pars_trname(CMO *cmop, char *name);
void cm_pars_tmp_trname(CMO *cmop);
void cm_pars_Xtrname(CMO *cmop, char *name);
void cm_trname_cpy(CMO *cmop, char *target, char *source, int dup_longname);
void cm_pars_pra_trname(CMO *cmop, PAY_RULE_ARG *prap, const char *item_typename);
void cm_pra_trname_cpy(CMO *cmop, PAY_RULE_ARG *prap, char *source);

/* ---- deal items by name ---- */
CLASS *get_class_classp_choice(CMO *cmop, const char *name);
CREDIT *get_credit_credp_choice(CMO *cmop, const char *name);
int get_group_int_choice(CMO *cmop, const char *name);
int cm_pars_trno(CMO *cmop);
int cm_tblname_to_tblno(CMO *cmop, const char *tblname);
int cm_colname_to_colno(CMO *cmop, OCMOTABLE *tblp, const char *colname);
int trblkname_ith_bpct(CMO *cmop, char *name, int do_trunc_trname);
int trblkname_trno_blockno1(CMO *cmop, char *name, int family_type, int errdie_flag);

/* ---- entity and block names for messages ---- */
enum { CM_ENTITY_GROUP = 1, CM_ENTITY_BLOCK = 2, CM_ENTITY_CLASS = 3, CM_ENTITY_TRANCHE = 4 };
TRANCHE *trp_from_blockno(CMO *cmop, int blockno, int die_if_err, int *loc_ith_bpct);
int cm_sprintf_block_name(CMO *cmop, int blockno, char *buff, int buff_size);
char *dbgname_from_blockno(CMO *cmop, int blockno);
char *dbgname_from_blkp(CMO *cmop, PAYBLOCK *blkp);
char *cm_entity_name(CMO *cmop, int entity_type, int entity_no);

#endif /* OCMO_PARSER_CMOLEX_H */
