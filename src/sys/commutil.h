// System layer: strings and keyword lists, containers, sorting and hashing,
// numeric helpers, text encodings, check digits, the file signature, the
// scrambler and the deal error record.
#ifndef OCMO_SYS_COMMUTIL_H
#define OCMO_SYS_COMMUTIL_H

#include "sys/portable.h"

/* ==== strings and keyword lists ==== */
#ifdef __cplusplus
/* Keyword lists are NULL-terminated arrays of strings; an entry's index is its code. */
int cmpclist(const char *word, const char *const *list);
int cmpclist_nocase(const char *word, const char *const *list);
int cmpmemclist(const char *text, const char *const *list);
int cmplelist(const char *word, const char *const *list);
int qcmpclist(const char *word, const char *const *list, int n_list);
int qcmpintlist(int value, const int *list, int n_list);
int find_choice(const char *text, const char *const *choices, int n_choices);

typedef struct DATE_STRUCT {
  int month;
  int day;
  int year;
} DATE_STRUCT;

int orvel_samestr_nocase(const char *str1, const char *str2);
int strcmp_upto_len2(const char *str1, const char *str2);
int strcmp_upto_first_space(const char *str1, const char *str2);
int strcmp_mod_spaces(const char *str1, const char *str2, int nocase);
int str_match(const char *pattern, const char *text);
int time_cmp(const DATE_STRUCT *t1, const DATE_STRUCT *t2);

void truncstr(char *str);
int truncstr_len(char *str, int length);
char *ltrncstr(char *buff);
void str_compress(char *str);
void str_collapse(char *str);
void str_strip(char *str, const char *charlist);
void str_strip_substr(char *str, const char *const *substr_list);
void blank_string(char *str, int num);

void upcasestr(char *str);
int upcasestr_len(char *str);
void upcasecpy(char *tgt, const char *str);
/* Gives str itself when it has nothing to upper-case, else a new upper-cased copy. */
char *orvelsys_upcase_maybe_cpymalloc(const char *str, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void locasestr(char *str);
void propcasestr(char *str);

int isdigit_str(const char *str);
int digitstr(const char *str);
size_t generic_strlen(const char *string);
size_t orvelsys_safe_strlen(const char *string);

char *orvel_strcpy(char *dest, const char *src);
char *orvel_strncpy(char *dest, const char *src, size_t len, int null_terminate);

char *strstr_last(const char *str, const char *substr);
char *orvelsys_strstr_offset(const char *str, const char *substr, int offset, int substr_len,
                             int *loc_reverse_offset);

char *orvel_strtok(char **loc_inp_str, const char *delim_str, char *oup_buff, int skip_extr_delim);
char *Strtok(char **loc_inp_str, const char *delim_str, char *oup_buff);
char **orvelsys_split_string2(const char *delim_str, const char *in_str, int max_ntokens, int *ntokens,
                              ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void Orvelsys_free_vector_of_strings(char ***loc_vstrings, int nstrings, ORVELSYS *sysp,
                                     ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);

void orvelsys_fm_printf(FILE *fp, char **loc_mp, const char *msg, ORVELSYS *sysp,
                        ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
const char *str_quote_delimiter(const char *in_str, const char *delim_str, char *oupbuff);
void jet_print_mode(int type, FILE *fp);

void coder(char *str);
int uncoder(char *str);
int ifcoder(const char *str);
#endif /* __cplusplus */

/* ==== vectors, lists, sorting, hash tables ==== */

/* ==== numeric helpers ==== */

/* ==== CRC-32, data-file control record, file signature ==== */

/* ==== text encoders and the keyed byte scrambler ==== */

/* ==== identifier check digits ==== */

/* ==== text encodings ==== */

/* ==== error record, error information, fatal error raiser ==== */

#endif /* OCMO_SYS_COMMUTIL_H */
