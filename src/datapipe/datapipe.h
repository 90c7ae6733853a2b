// Record files: self-describing text record files, their format, values,
// reading, computed fields and =ENV variables.
#ifndef OCMO_DATAPIPE_DATAPIPE_H
#define OCMO_DATAPIPE_DATAPIPE_H

#include <stdint.h>
#include <stdio.h>

#include "sys/portable.h"

#ifdef __cplusplus
#include <type_traits>
#endif

struct STRVECT;
struct ORVELFILE;

/* The missing values of record-file fields. */
#define DP_NA_DBL (-1e29)
#define DP_NA_INT (-32761)

/* Value types. */
#define DP_DATATYPE_NONE 0
#define DP_DATATYPE_CHR 1
#define DP_DATATYPE_INT 2
#define DP_DATATYPE_DATE 3
#define DP_DATATYPE_DBL 4
#define DP_DATATYPE_STR 5
#define DP_DATATYPE_BIN 6

/* Results of the public record-file calls. */
#define DP_NO_ERROR 0
#define DP_NOT_FOUND 1
#define DP_ERRDIE 2
#define DP_END_OF_FILE 3
#define DP_NO_INSTNO 4

/* Report types (index in the report-type list). */
enum {
  DP_REPTYPE_CHAR = 0,
  DP_REPTYPE_INT,
  DP_REPTYPE_FLOAT,
  DP_REPTYPE_YYYYMMDD,
  DP_REPTYPE_IDFLOAT,
  DP_REPTYPE_YYMM,
  DP_REPTYPE_YYMMDD,
  DP_REPTYPE_MMYYDD,
  DP_REPTYPE_MMYY,
  DP_REPTYPE_MMDDYY,
  DP_REPTYPE_YYYYMM,
  DP_REPTYPE_MMDDYYYY,
  DP_REPTYPE_BIN,
  DP_REPTYPE_IDSFLOAT,
  DP_REPTYPE_SINT,
  DP_REPTYPE_JULIAN,
  DP_REPTYPE_XLJULIAN,
  DP_REPTYPE_YYYY_MM_DD,
  DP_REPTYPE_MMYYYY,
  DP_REPTYPE_MM_DD_YYYY,
  DP_REPTYPE_DD_MM_YYYY,
  DP_N_REPTYPES
};

/* Format columns: the 23 standard ones, then up to 20 comment columns. */
#define DP_N_CORE_FMTNAMES 23
#define DP_MAX_COMMENT_FMTNAMES 20
#define DP_MAX_FMTNAMES (DP_N_CORE_FMTNAMES + DP_MAX_COMMENT_FMTNAMES)
enum {
  DP_FMT_SNAME = 0,
  DP_FMT_LNAME,
  DP_FMT_REPTYPE,
  DP_FMT_SPOS,
  DP_FMT_LENGTH,
  DP_FMT_DECIMALS,
  DP_FMT_SPOSMARK,
  DP_FMT_EPOSMARK,
  DP_FMT_CALCEXPR,
  DP_FMT_VECTOR,
  DP_FMT_CL_ACCUM,
  DP_FMT_CL_BY,
  DP_FMT_CL_BUCKET,
  DP_FMT_CL_SPREAD,
  DP_FMT_CL_GRID_LO,
  DP_FMT_CL_GRID_HI,
  DP_FMT_CL_GRID_STEP,
  DP_FMT_CL_WTBY,
  DP_FMT_CL_NAVAL,
  DP_FMT_SUBSETNO,
  DP_FMT_DBFLDNAME,
  DP_FMT_HNAME,
  DP_FMT_QAEXPR
};

#define DP_TEMPBUFF_SIZE 8000

typedef void (*DP_MSG_FCN)(void *userp, const char *msg);
/* Host function behind USER() and USEREXIST(): user pointer, the calling
   formula's handle, the argument values and their count. */
typedef double (*DP_USER_EXPR_FCN)(void *userp, void *tkn, double *args, int nargs);

typedef struct DATAVALUE {
  char dataval_datatype;
  char dataval_value_set;
  char dataval_malloced_strval;
  char dataval_malloced_binval;
  int16_t dataval_binval_length;
  union {
    char chrval;
    int intval;
    long dateval;
    double dblval;
    char *strval;
    char *binval;
  } dataval_value;
} DATAVALUE;

typedef struct DATAENV {
  struct DATAENV *dataenv_next;
  char *dataenv_name;
  char *dataenv_exprstr;
  DATAVALUE dataenv_value;
} DATAENV;

typedef struct DATACACHE {
  struct DATACACHE *datacache_next;
  struct DATACACHE *datacache_prev;
  char *datacache_databuff;
  int64_t datacache_startpos;
  int64_t datacache_endpos;
  int datacache_ext_databuff;
} DATACACHE;

typedef struct DPSTACK {
  struct DPSTACK *dpstack_next;
  char *dpstack_id;
  struct DATAPIPE *dpstack_dpp;
} DPSTACK;

typedef struct DPHEADER {
  char *dh_main_fmtstr;
  struct STRVECT *dh_fldfmt_strv;
} DPHEADER;

typedef struct DATAPARAM {
  int dataparam_read_fldno_plus1;
} DATAPARAM;

typedef struct DATAINDEX {
  long dataidx_recnum;
  int64_t dataidx_dpppos;
  DATAVALUE dataidx_keydv;
} DATAINDEX;

typedef struct DATAFLDFMT {
  char *datafldfmt_short_name;
  char *datafldfmt_long_name;
  char *datafldfmt_head_name;
  int datafldfmt_sname_dup;
  int datafldfmt_reptype;
  int datafldfmt_start_pos;
  int datafldfmt_length;
  int datafldfmt_decimals;
  int datafldfmt_sorted;
  char *datafldfmt_subsetstr;
  char *datafldfmt_dbfldname;
  char *datafldfmt_sposmark;
  char *datafldfmt_eposmark;
  int datafldfmt_spos_skips;
  char *datafldfmt_calcexpr_toptkn;
  char *datafldfmt_qaexpr_toptkn;
  int *datafldfmt_vdepflds;
  int datafldfmt_cluster_accum;
  int datafldfmt_cluster_by;
  int datafldfmt_cluster_bucket;
  double datafldfmt_cluster_spread;
  double datafldfmt_cluster_gridlo;
  double datafldfmt_cluster_gridhi;
  double datafldfmt_cluster_gridst;
  char *datafldfmt_cluster_wtby_fldname;
  int datafldfmt_cluster_wtby_fldno;
  char *datafldfmt_cluster_naval_str;
  double datafldfmt_cluster_naval;
  char *datafldfmt_comments[DP_MAX_COMMENT_FMTNAMES + 1];
  DATAINDEX **datafldfmt_dataidx_list;
  long datafldfmt_dataidx_len;
  char datafldfmt_dataidx_sorted;
  int datafldfmt_ith_indexed_fldno_p1;
} DATAFLDFMT;

/* Connection of a "*DB" data source. */
typedef struct DBCONN {
  int dbconn_dbtype;
  char *dbconn_dbtype_str;
  char *dbconn_server;
  char *dbconn_username;
  char *dbconn_password;
  char *dbconn_dbname;
  char *dbconn_table;
  char *dbconn_select;
  void *dbconn_dbp;
  char *dbconn_query_buff;
  long dbconn_inpval_int;
  long dbconn_retval_int;
} DBCONN;

typedef struct DATAPIPE {
  struct DATAPIPE *datapipe_next;
  char *datapipe_data_fn;
  char *datapipe_fmt_fn;
  int datapipe_data_mode;
  int datapipe_fmt_mode;
  DP_MSG_FCN datapipe_msg_fcn;
  DP_USER_EXPR_FCN datapipe_user_expr_fcn;
  void *datapipe_userp;
  struct STRVECT *datapipe_fmt_comments;
  char *datapipe_fmt_version;
  int datapipe_fmt_nlines;
  int datapipe_data_read;
  int datapipe_data_write;
  int datapipe_has_datafmt;
  int datapipe_end_with_newline;
  int datapipe_soft_fldpos;
  char *datapipe_hname_delimit;
  char *datapipe_encrypt_key;
  unsigned char *datapipe_encrypt_basev;
  char *datapipe_fmt_encrypt_key;
  int datapipe_max_reclen;
  int datapipe_min_reclen;
  int datapipe_n_datafld;
  int datapipe_sorted_fldno;
  int datapipe_subset_fldno;
  int datapipe_max_instno;
  int datapipe_varlen_fldno;
  int datapipe_cur_varlen;
  int datapipe_strcmp_length;
  DATAFLDFMT *datapipe_v_datafmt;
  DATAVALUE *datapipe_v_dataval;
  int datapipe_fmtlens[DP_MAX_FMTNAMES];
  char *datapipe_fmtnames_list[DP_MAX_FMTNAMES + 1];
  int datapipe_n_fmtnames;
  int datapipe_load_all_lookup_files;
  FILE *datapipe_data_fp;
  int datapipe_free_orvelfilep;
  struct ORVELFILE *datapipe_data_orvelfilep;
  char *datapipe_data_buff;
  char *datapipe_word_buff;
  int datapipe_cur_fldno;
  long datapipe_rec_seqnum;
  long datapipe_cache_size;
  long datapipe_cache_num;
  long datapipe_cache_used;
  DATACACHE *datapipe_first_cache;
  DATACACHE *datapipe_cur_cache;
  int64_t datapipe_cur_filepos;
  int64_t datapipe_cur_datapos;
  int64_t datapipe_start_filepos;
  int64_t datapipe_end_filepos;
  ORVELSYS datapipe_orvelsys;
  ORVEL_JMPBUF datapipe_longjmp_buff;
  char datapipe_tempbuff[DP_TEMPBUFF_SIZE];
  int datapipe_has_binary_data;
  DBCONN *datapipe_db_connector;
  DATAENV *datapipe_dataenv_list;
  DPSTACK *datapipe_lookup_dpstack;
  DPHEADER *datapipe_dhp;
  int datapipe_eval_qaexpr;
  int datapipe_treat_alpha_num_as_na;
  int *datapipe_v_indexed_fldno;
  int datapipe_n_indexed_fldno;
  long datapipe_last_recnum;
  int datapipe_classic_calcexpr_fldval;
  int datapipe_setup_datafldfmt_vdepflds_fldno;
  size_t datapipe_data_memstr_size;
  char *datapipe_data_memstr_buff;
} DATAPIPE;

#ifdef __cplusplus
static_assert(std::is_trivially_copyable_v<DATAVALUE>);
static_assert(std::is_trivially_copyable_v<DATAFLDFMT>);
static_assert(std::is_trivially_copyable_v<DATAPIPE>);

/* Lists and names shared by the record-file units. */
extern const char *const datapipe_reterr_msg[];
extern const char *const datapipe_reptype_list[];
extern const char *const datapipe_core_fmtname_list[];
extern const char *const datapipe_cluster_accum_list[];
extern const char *const datapipe_cluster_by_list[];
extern const char *const dbconn_dbtype_list[];
extern const char *const fmt_keyword_list[];
extern const char *const datapipe_symname_list[];
extern const char *const datapipe_fcnname_list[];
extern const char *const date_types[];

/* ---- errors and the trap ---- */
[[noreturn]] void dp_errdie(DATAPIPE *dpp, const char *msg);
void dp_orvelsys_errdie(void *userp, const char *msg);
void dp_default_msg_fcn(void *userp, const char *msg);

/* ---- values ---- */
void dp_set_dataval_type(DATAPIPE *dpp, DATAFLDFMT *fmtp, DATAVALUE *dvp);
DATAVALUE *dp_init_datavalp(DATAPIPE *dpp);
void dp_init_datavals(DATAPIPE *dpp);
void dp_clear_dataval_fld(DATAPIPE *dpp, DATAVALUE *dvp);
void dp_clear_datavalp(DATAPIPE *dpp, DATAVALUE *v_dv);
void dp_clear_datavals(DATAPIPE *dpp);
double dp_dataval_to_dblval(DATAPIPE *dpp, DATAVALUE *dvp, void *tkn);
void dp_dblval_to_dataval(DATAPIPE *dpp, DATAVALUE *dvp, double val, void *tkn);
double dp_fld_dblval(DATAPIPE *dpp, int fldno, void *tkn);
void dp_set_fld_dblval(DATAPIPE *dpp, int fldno, double val, void *tkn);
int dp_cmp_dataval(DATAPIPE *dpp, DATAVALUE *dv1, DATAVALUE *dv2);
const char *dp_cmp_fail_msg(DATAPIPE *dpp, int code);
char *dp_fldno_to_fldname(DATAPIPE *dpp, int fldno);
int dp_fldname_to_fldno(DATAPIPE *dpp, const char *fldname);
void dp_convert_chrval_to_strval(DATAPIPE *dpp, DATAVALUE *dvp, char **loc_str);
int dp_cpy_datavals(DATAPIPE *src_dpp, DATAPIPE *dst_dpp, int flag);
void dp_word_buff_to_dataval(DATAPIPE *dpp, DATAFLDFMT *fmtp, DATAVALUE *dvp, char *word, int len);
long dp_dateval_convert(DATAPIPE *dpp, int reptype, char *text);
int dp_pars_word(DATAPIPE *dpp, const char **loc_cursor, char *word_buff);
int dp_pars_word_upcase(DATAPIPE *dpp, const char **loc_cursor, char *word_buff);
double dp_atof(DATAPIPE *dpp, const char *text);
int dp_atoi(DATAPIPE *dpp, const char *text);

/* ---- frees ---- */
void dp_free_one_datacache(DATAPIPE *dpp, DATACACHE **loc_cache);
void dp_free_datavals(DATAPIPE *dpp, DATAVALUE **loc_v_dv);
void dp_free_dataenvp(DATAPIPE *dpp, DATAENV **loc_envp);
void dp_free_dataenv_list(DATAPIPE *dpp, DATAENV **loc_list, int clean_all);
void dp_free_expr(DATAPIPE *dpp, char **loc_handle);
void dp_free_dataindex_length(DATAPIPE *dpp, DATAINDEX ***loc_index, long *loc_len);
void dp_free_datafmts(DATAPIPE *dpp);
void dp_free_dpstack(DATAPIPE *dpp, DPSTACK **loc_stack);
void dp_free_dhp(DATAPIPE *dpp, DPHEADER **loc_dhp);

/* ---- opening, closing, the public calls ---- */
DATAPIPE *dp_open_datapipe_orvelsysp(const void *data_fn, int data_mode, const void *fmt_fn, int fmt_mode,
                                     DP_MSG_FCN msg_fcn, void *userp, ORVELSYS *orvelsysp);
DATAPIPE *dp_open_datapipe(const void *data_fn, int data_mode, const void *fmt_fn, int fmt_mode, DP_MSG_FCN msg_fcn,
                           void *userp);
DATAPIPE *dp_init_datapipe(const void *data_fn, int data_mode, const void *fmt_fn, int fmt_mode, DP_MSG_FCN msg_fcn,
                           void *userp, ORVELSYS *orvelsysp);
void dp_open_datafile(DATAPIPE *dpp);
void dp_set_default_data_cache(DATAPIPE *dpp);
int dp_set_data_cache(DATAPIPE *dpp, long cache_size, long cache_num);
int dp_set_user_expr_fcn(DATAPIPE *dpp, DP_USER_EXPR_FCN fcn);
void dp_set_qa_mode(DATAPIPE *dpp, int on);
int dp_load_all_data_in_cache(DATAPIPE *dpp);
int dp_read_datapipe(DATAPIPE *dpp);
int dp_alt_read_datapipe(DATAPIPE *dpp, DATAPARAM *paramp);
int64_t dp_getpos_datapipe(DATAPIPE *dpp);
void dp_setpos_datapipe(DATAPIPE *dpp, int64_t pos);
char *dp_get_fldfmt_info(DATAPIPE *dpp, int fldno, const char *fmtname);
int dp_set_fldfmt_info(DATAPIPE *dpp, int fldno, const char *fmtname, const char *text);
void dp_close_datapipe(DATAPIPE **loc_dpp);
FILE *dp_fopen(DATAPIPE *dpp, const char *fn, int for_write);
int dp_seek_datapipe(DATAPIPE *dpp, int seek_mode, long seek_num);

/* ---- format reader ---- */
void dp_setup_datafmt(DATAPIPE *dpp);
void dp_pars_datafmt_file(DATAPIPE *dpp, DATAPIPE *fmtdpp, const char *fmt_fn, char **fmt_lines, int *loc_fmt_in_data);
int dp_rdrec_fmtfile(DATAPIPE *dpp, DATAPIPE *fmtdpp, char ***loc_cursor, char *buff);
char *dp_buffv_gets(DATAPIPE *dpp, char ***loc_cursor, char *buff);
void dp_pars_format_record(DATAPIPE *dpp, DATAPIPE *fmtdpp, char *line);
int dp_add_one_comment_datafmt(DATAPIPE *dpp, DATAPIPE *fmtdpp, const char *name);
void dp_fmtdpp_to_dpp(DATAPIPE *dpp, DATAPIPE *fmtdpp, int capacity);
void dp_fmtdpp_to_dpp_1(DATAPIPE *dpp, DATAPIPE *fmtdpp, int capacity, const char *name, int first_of_vector);
void dp_validate_datafmt(DATAPIPE *dpp);
void dp_setup_datafldfmt_vdepflds(DATAPIPE *dpp, int fldno);
int dp_setup_datafldfmt_vdepflds_optimizable_check_userfuncs(char *tkn, int fcnno, double *args, int nargs);
void dp_complete_hname_fmt_mapping(DATAPIPE *dpp);

/* ---- reading ---- */
int dp_read_one_record(DATAPIPE *dpp);
int dp_read_raw_record(DATAPIPE *dpp, int reclen, int newline);
int dp_read_from_cache(DATAPIPE *dpp, char *buff, int64_t pos, int len, int newline);
DATACACHE *dp_read_file_to_cache(DATAPIPE *dpp, DATACACHE *after, int64_t pos);
int dp_read_from_file(DATAPIPE *dpp, char *buff, int64_t pos, int len, int whole_record, int newline);
size_t dp_fread_data(DATAPIPE *dpp, char *buff, size_t len);
char *dp_fgets_data(DATAPIPE *dpp, char *buff, int size);
void dp_setup_memstr_as_datacache(DATAPIPE *dpp);
void dp_read_rec_buff(DATAPIPE *dpp, char *rec);
int dp_read_one_field(DATAPIPE *dpp, char *rec, int fldno, int reclen, int *loc_epos);
int dp_next_softfld_epos(DATAPIPE *dpp, int reclen, const char *rec, int *loc_epos, const char *sposmark,
                         const char *eposmark, int single, int *loc_quote_flags);
int dp_strip_posmark(char *out, const char *mark);
int dp_has_unset_depflds(DATAPIPE *dpp, int fldno);
void dp_setval_with_calcexpr(DATAPIPE *dpp, int fldno);
void dp_complete_read_all_fields(DATAPIPE *dpp);
void dp_cleanup_null_char(DATAPIPE *dpp, char *buff, int len, int newline_mode);

/* ---- writing ---- */
int dp_write_datapipe(DATAPIPE *dpp);
int dp_flush_datapipe(DATAPIPE *dpp);
void dp_write_to_file(DATAPIPE *dpp);
int dp_put_in_record(DATAPIPE *dpp, char *rec);
void dp_put_fld_in_record(DATAPIPE *dpp, char *rec, DATAFLDFMT *fmtp, DATAVALUE *dvp, int *loc_reclen,
                          int *loc_curend, char *prev_emark);
/* out holds max(datapipe_max_reclen, LENGTH) + 2 bytes. */
int dp_put_fldval_buff(DATAPIPE *dpp, DATAFLDFMT *fmtp, DATAVALUE *dvp, char *out, int soft, int flags,
                       const char *delim);
int dp_fldval_len(DATAPIPE *dpp, int fldno);

/* ---- format writer ---- */
void dp_write_fmt_info(DATAPIPE *dpp, FILE *fp, DPHEADER *dhp);
void dp_write_hname_first_record(DATAPIPE *dpp);
int dp_dump_format(DATAPIPE *dpp, const char *oup_fn);
void dp_create_dhp(DATAPIPE *dpp);

/* ---- keyed seek and indexes ---- */
void dp_create_seek_index(DATAPIPE *dpp, int key_fldno);
DATAINDEX **dp_create_dataindex_2(DATAPIPE *dpp, int key_fldno, long *loc_n_index, char *skip_toptkn);
void dp_sort_dataindex(DATAPIPE *dpp, long idx_length, DATAINDEX **idx_vector);
void dp_free_dataindex(DATAPIPE *dpp, DATAINDEX ***loc_index_list);
void dp_create_indexdata_strval_from_dataidx(DATAPIPE *dpp, long ith_rec);
long dp_pars_indexdata(DATAPIPE *dpp, const char *text, int key_fldno, long *loc_indexval);

/* ---- database sources ---- */
/* A driver: record file, operation number (1 to 6), flag; 0 on success. */
typedef int (*DBCONN_FCN)(DATAPIPE *dpp, int op, int flag);
#define DBCONN_N_DRIVERS 5
extern DBCONN_FCN dbconn_fcn_list[DBCONN_N_DRIVERS];
int dp_init_dbconn(DATAPIPE *dpp);
void dp_open_dbconn_data(DATAPIPE *dpp, int for_write);
int dp_read_dbconn_one_record(DATAPIPE *dpp);
void dp_write_to_dbconn(DATAPIPE *dpp);
void dp_close_dbconn(DATAPIPE *dpp);
void dp_setup_fmt_from_dbconn(DATAPIPE *dpp, DATAPIPE *fmtdpp);

/* ---- whole-file utilities ---- */
int dp_convert_datafile(DATAPIPE *inp_dpp, const char *oup_fn, const char *oup_fmt_fn, const char *skip_expr);
int dp_split_datafile(DATAPIPE *inp_dpp, const char *oup_fn_hd, const char *split_expr);
int dp_sort_datafile(DATAPIPE *dpp, const char *oup_fn, int sort_fldno);
int dp_merge_datafile(DATAPIPE *dest_dpp, DATAPIPE *src_dpp, int keep_flag, const char *output_file);
int dp_chk_read_datapipe(DATAPIPE *dpp);
void dp_validate_same_format(DATAPIPE *dpp1, DATAPIPE *dpp2);
void dp_verify_reclen_to_filesize(DATAPIPE *dpp);
int64_t dp_max_n_records(DATAPIPE *dpp);

/* ---- expressions and =ENV ---- */
char *dp_pars_expr(DATAPIPE *dpp, const char *text, char *errmsg);
double dp_eval_expr(DATAPIPE *dpp, char *handle);
double dp_symname_fcn(void *tkn, int symno, int lag);
double dp_fcnname_fcn(void *tkn, int fcnno, double *args, int nargs);
void dp_expr_errdie_fcn(void *tkn, const char *msg);
double dp_fcn_lookup(DATAPIPE *dpp, void *tkn, const char *table, const char *inp_fld, const char *out_fld,
                     const char *inp_val, const char *dflt);
DATAPIPE *dp_get_dpstack(DATAPIPE *dpp, const char *fn, DPSTACK **loc_stack, int add);
DATAENV *dp_new_envp(DATAPIPE *dpp, const char *name);
DATAENV *dp_envp_from_envname(DATAPIPE *dpp, const char *name);
double dp_access_envvals(DATAPIPE *dpp, void *tkn, int mode, const char *name, double val);
int dp_set_envval_expr(DATAPIPE *dpp, const char *name, const char *text);

/* ==== clustering and amortization fractions ==== */
int dp_cluster_datafile(DATAPIPE *dpp, const char *oup_fn, const char *oup_fmt_fn, int oup_comp_file);
/* Adds the input's current values to a cluster's accumulators (str_tkn: the
   formula whose words stand for texts; first: the cluster's first member). */
void dp_accum_dataval(DATAPIPE *dpp, char *str_tkn, DATAVALUE *v_accum, DATAVALUE *v_wadj, int first,
                      long n_members);
/* Turns a cluster's accumulators into its summary values. */
void dp_waccum_dataval(DATAPIPE *dpp, char *str_tkn, DATAVALUE *v_accum, DATAVALUE *v_wadj, DATAVALUE *v_result,
                       long n_members);
double dp_cluster_mdays_to_yyyymmdd(double mdays);
int dp_util_calc_amort_frac(DATAPIPE *dpp, const char *oup_fn, const char *oup_fmt_fn);

#endif /* __cplusplus */

#endif /* OCMO_DATAPIPE_DATAPIPE_H */
