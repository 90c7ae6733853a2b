// System layer: strings and keyword lists, containers, sorting and hashing,
// numeric helpers, text encodings, check digits, the file signature, the
// scrambler and the last-resort error raiser.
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
/* A growable vector of pointers; the slot after the last entry is always
   NULL, so the vector reads directly as a keyword list. */
typedef struct STRVECT {
  int strv_n;
  int strv_max_n;
  int strv_malloc_base;
  char **strv_str;
} STRVECT;

typedef struct HASH_ENTRY {
  char *hashe_string;
  int hashe_value;
  struct HASH_ENTRY *hashe_nextp;
} HASH_ENTRY;

/* A chained string-keyed table of up to 2^hasht_nbits buckets, grown on use. */
typedef struct HASH_TABLE {
  char hasht_keys_alloced;
  int hasht_nbits;
  char **hasht_source_list;
  int hasht_source_nlist;
  HASH_ENTRY **hasht_table;
} HASH_TABLE;

typedef struct WAIT_LIST {
  int64_t n_para;
  void **parap;
  struct WAIT_LIST *next;
  struct WAIT_LIST *prev;
} WAIT_LIST;

#ifdef __cplusplus
static_assert(std::is_trivially_copyable_v<STRVECT>);
static_assert(std::is_trivially_copyable_v<HASH_TABLE>);

STRVECT *orvelsys_strv_init(int init_max_n, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelsys_strv_add(STRVECT *strvp, const char *str, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
char *orvelsys_strv_remove(STRVECT *strvp, const char *str, int ptr_match, ORVELSYS *sysp,
                           ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelsys_strv_free(STRVECT **loc_strvp, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelsys_strv_free_str(STRVECT **loc_strvp, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
char **orvelsys_append_strvect(const char *const *vect1, const char *const *vect2, ORVELSYS *sysp,
                               ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);

/* 1-based position of the first equal element, 0 when absent. */
int long_in_list(long value, int n, const long *list);
int int_in_list(int value, int n, const int *list);
int short_in_list(short value, int n, const short *list);
int double_in_list(double value, int n, const double *list);
int ptr_in_list(const void *value, int n, void *const *list);

/* 1 appended, 0 already there, -1 full. */
int orvelsys_add_pointer_to_vector(void **vect, int *loc_length, int max_length, void *element);
int orvelsys_add_int_to_vector(int *vect, int *loc_length, int max_length, int element);
int add_to_int_vect_if_new(int *vect, int *loc_length, int max_length, int element);
int orvelsys_remove_pointer_from_vector(void **vect, int *loc_length, void *element);
int orvelsys_remove_int_from_vector(int *vect, int *loc_length, int element);

char *orvelsys_cpymalloc_charvect(int n, int n_bytes, const char *source, ORVELSYS *sysp,
                                  ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
int *orvelsys_cpymalloc_intvect(int n, const int *source, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
double *orvelsys_cpymalloc_dblvect(int n, const double *source, ORVELSYS *sysp,
                                   ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
long *orvelsys_cpymalloc_datevect(int n, const long *source, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);

uint64_t orvelsys_hash(const void *key, int64_t length);
uint64_t orvelsys_hash_uppercase(const void *key, int64_t length);
void orvelsys_make_hash_table(const char *const *src_list, int nlist, int hash_bits, ORVELSYS *sysp,
                              HASH_TABLE **loc_hash_table);
void orvelsys_add_to_hash_table(HASH_TABLE *hash_tablep, const char *key, int value, ORVELSYS *sysp);
void orvelsys_delete_from_hash_table(HASH_TABLE *hash_tablep, const char *key, ORVELSYS *sysp);
int orvelsys_hash_lookup(const char *string, int len, const HASH_TABLE *hash_tablep);
int orvelsys_hash_lookup_by_len(const char *string, int len, const HASH_TABLE *hash_tablep);
char *orvelsys_hash_lookup_get_string(const char *string, int len, const HASH_TABLE *hash_tablep);
void Orvelsys_free_hash_table(HASH_TABLE **loc_hash_table, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);

/* Order of two elements for the sorts: negative, 0 or positive. The control
   record is the caller's and is passed through untouched. */
typedef int (*ORVELSYS_SORT_CMPFCN)(void *controlp, const void *elt1, const void *elt2);

void orvelsys_qwiksort2(int64_t n_para, void **parap, void **temp_parap, void *controlp, ORVELSYS_SORT_CMPFCN cmpfcn,
                        ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
/* Stable: equal elements keep their order. */
void orvelsys_mergesort(void **parap, void **temp_parap, void *controlp, ORVELSYS_SORT_CMPFCN cmpfcn, long low,
                        long high, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelsys_merge(void **parap, void **temp_parap, void *controlp, ORVELSYS_SORT_CMPFCN cmpfcn, long low, long mid,
                    long high, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelsys_insertionsort(void **parap, void *controlp, ORVELSYS_SORT_CMPFCN cmpfcn, long low, long high);
int qwiksort_strcmp_fcn(void *controlp, const void *str1, const void *str2);
void orvelsys_qwiksort_strarray(int64_t n_para, char **parap, void *controlp, ORVELSYS *sysp,
                                ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
void orvelsys_sort_list1_by_list2(int n_list1, int *list1, int n_list2, const int *list2, ORVELSYS *sysp,
                                  ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
#endif /* __cplusplus */

/* ==== numeric helpers ==== */
#ifdef __cplusplus
double orvel_ipow(double base, int power);
/* Rounds up to a multiple of a positive unit, down for a negative one;
   values within tol (relative) of a multiple snap to it. */
double orvel_ceil(double value, double unit, double tol);
double truncdbl(double input, int n);
void trim_float_decimals(char *str_buff, int length);
void trim_float_decimals_limited(char *str_buff, int length, int max_char_remove);
int float_decimals(double number, int min_decimals, int max_decimals);
double linappr(double x1, double y1, double x2, double y2, double x);
int gcd(int x, int y);
#endif /* __cplusplus */

/* ==== CRC-32, data-file control record, file signature ==== */
/* The CRC is CRC-32/BZIP2 (polynomial 0x04C11DB7, MSB first, init and final
   XOR all ones). The file signature detects damaged or altered data files; it
   is a plain checksum and does not authenticate who wrote a file. */
typedef struct CTRLNO_INFO {
  int ctrlno_recno;
  unsigned long ctrlno_ctrlno;
  int ctrlno_seqno;
  int ctrlno_approx_create_date;
  long ctrlno_create_date;
  long ctrlno_modify_date;
  unsigned long ctrlno_signature;
} CTRLNO_INFO;

/* Longest control-record line that format_orvel_file_ctrlno_record writes, NUL included. */
#define ORVEL_CTRLNO_RECORD_MAXLEN 160

#ifdef __cplusplus
static_assert(std::is_trivially_copyable_v<CTRLNO_INFO>);

unsigned long init_crc32(unsigned long *table);
unsigned long add_crc32(const void *buf, long len, unsigned long crc, const unsigned long *table);
unsigned long gen_crc32(const void *buf, long len);
unsigned long cryp_getcrc(const void *buf, long len);
unsigned long cryp_getcrc_file(const char *fn);
int format_orvel_file_ctrlno_record(char *buff, const CTRLNO_INFO *ctrlno_info);
unsigned long parse_orvel_file_ctrlno_record(char *buff, CTRLNO_INFO *addl_ctrlno_info);
unsigned long orvel_file_ctrlno2(const char *fn, CTRLNO_INFO *addl_ctrlno_info, FILE *in_fp);
unsigned long orvel_create_file_signature(const char *fn, CTRLNO_INFO *ctrlno_info);
int orvel_validate_file_signature(const char *fn, unsigned long required_signature);
#endif

/* ==== text encoders and the keyed byte scrambler ==== */
/* The scrambler obscures data files and texts and the key check catches a
   wrong key or a damaged text; neither keeps a secret nor proves a sender. */
#ifdef __cplusplus
extern const char CRYP_LSTR_table[17];
extern const char CRYP_LSTR_table2[17];

void cryp_byte_conv(int pbits, long psize, const unsigned char *p, int cbits, long csize, unsigned char *c);
char *cryp_data2str_v2(const void *databuff, long datalen, int data_nbits, int str_nbits, const char *str_table,
                       int str_table_len);
char *cryp_str2data_v3(const char *str_buff, long *loc_datalen, int data_nbits, int str_nbits, const char *str_table,
                       const char *str_table2, int str_table_len);
char *cryp_data2str(const void *databuff, long datalen);
char *cryp_str2data(const char *str_buff, long *loc_datalen);
char *cryp_data2lstr(const void *databuff, long datalen);
char *cryp_lstr2data(const char *str_buff, long *loc_datalen);
void cryp_basev(const char *key, unsigned char *basev1, unsigned char *basev2);
void cryp_basev_crc2(unsigned long key_crc, unsigned char *basev1, unsigned char *basev2, int use2);
void cryp_transf(void *databuff, long length, const unsigned char *basev, long startshift);
char *cryp_encode_str2(const char *str, const char *key, int use2);
char *cryp_encode_str(const char *str, const char *key);
char *cryp_decode_str(const char *str, const char *key);
int cryp_get_endian(void);
#endif

/* ==== identifier check digits ==== */
#ifdef __cplusplus
int cusip_chk_digit_calc(const char *in_cusip);
int cusip_chk_digit_validate(const char *cusip);
int isin_calc_check_digit(const char *identifier);
#endif

/* ==== text encodings ==== */
#ifdef __cplusplus
extern const unsigned char orvelsys_utf8_bitkey[7][2];
extern const unsigned short WinCP1252_translate[128];

int orvelsys_utf8_validate(const char *text);
int orvelsys_utf16_to_utf8(unsigned short code_point, char *out);
int orvelsys_codepage_to_utf8(unsigned char byte, char *out);
int orvelsys_codepage_translate(const char *c_string, char *out_buff, int out_buff_len,
                                const char **loc_out_err_msg);
#endif

/* ==== last-resort error raiser ==== */
#include "sys/errfcn.h"

#ifdef __cplusplus
extern OCMO_GLOBAL_ERRDIE_FCN gDeadErrdieFcn;

/* Report the message (through gDeadErrdieFcn when set) and end the process. */
[[noreturn]] void errdie(const char *message);
[[noreturn]] void cm_dead_errdie(const char *message);
/* A copy of text; ORVEL_OUT_OF_MEMORY_MSG when memory is short. */
char *try_cpymalloc(const char *text);
#endif /* __cplusplus */

/* ==== debug allocator ==== */
/* Header in front of each tracked block; the chain runs newest first. */
typedef struct MCHK {
  struct MCHK *m_next;
  struct MCHK *m_prev;
  int64_t m_bytes;
  int32_t m_id; /* 18748 while live, 0 once freed */
} MCHK;

#ifdef __cplusplus
static_assert(std::is_trivially_copyable_v<MCHK>);

extern int mchk_buff_offset;
extern MCHK *mchk_anchor; /* NULL: tracking off */
extern double mchk_stat[7]; /* [1] tracked bytes in use, [2] their peak */

void chk_mem_start(void);
void chk_mem_end(void);
void *chk_malloc(int64_t nbytes);
void chk_free(void *ptr);
void *chk_realloc(void *ptr, int64_t nbytes);
double chk_mem_stat(int flag);
#endif /* __cplusplus */

/* ==== cluster grids ==== */
#ifdef __cplusplus
/* Refines a clustering of the para array by one more key; gives the new
   number of clusters and rewrites the cluster starts g (room for n_pools). */
int orvelsys_cluster_new_dim(void **parap, long n_pools, long *g, long n_clusters, int new_key_offset,
                             int new_key_type, int *loc_n_new, double *loc_d_new, const double *dvect,
                             double err_margin, char preserve_order, ORVELSYS *sysp,
                             ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn);
#endif /* __cplusplus */

/* ==== scope guards ==== */
#ifdef __cplusplus
/* Puts a variable back to the value it had when the guard was made, however
   the scope ends (an error jump passes through it). */
template <class T>
struct KeepValue {
  T &ref;
  T saved;
  explicit KeepValue(T &r) : ref(r), saved(r) {}
  ~KeepValue() { ref = saved; }
  KeepValue(const KeepValue &) = delete;
  KeepValue &operator=(const KeepValue &) = delete;
};
#endif /* __cplusplus */

#endif /* OCMO_SYS_COMMUTIL_H */
