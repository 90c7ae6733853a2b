/* Completeness check of a deal database, version checks and database lookups. */
#ifndef OCMO_DEALDB_CMODBINF_H
#define OCMO_DEALDB_CMODBINF_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ==== completeness check ==== */

typedef struct _OCMODATAUD {
  char *dbs_cdi_path;
  char *dbs_cdu_path;
  char *dbs_qa_path;
  char *dbs_qa_fn;
  char *dbs_sub_ver_fn;
  char *dbs_report_path;
  char *dbs_report_fn;
  int dbs_check_size;
  int dbs_check_time;
  int dbs_check_signature;
  int dbs_check_n_months_back;
  int dbs_check_data_n_months_back;
  int dbs_check_ver;
  int dbs_keep_case;
  int dbs_check_flash;
  int dbs_can_print;
  int dbs_check_remove;
  int dbs_remove_count;
  int dbs_err_count;
} OCMODATAUD;

OCMODATAUD *ocmo_dataud_init(char *cdi_path, char *cdu_path, int init_mode);
int ocmo_dataud_check(OCMODATAUD *dbsp);
void ocmo_dataud_free(OCMODATAUD **loc_dbsp);
int ocmo_dataudit(char *dir_prefix, char *output_path, int check_size, int can_print);

/* ==== library version check, text version file, case policy ==== */

#define OCMO_LIBRARY_VERSION "3.5f"
/* Size of the summary buffer that the status reading of the text version file fills. */
#define OCMO_VERSION_SUMMARY_LEN 1024

char *cmoy_version(void);
char *ocmo_version_chk(const char *ocmo_version_str);
void ocmo_use_case_sensitive_dir(void);
void wcmo_open_debug_files(char *szIn, char *szOut);
void wcmo_close_debug_files(void);

/* The host program's fatal-error hook; the library calls it when it cannot
   go on. A program may define its own; the library's default prints the
   message and ends the process with code 1. */
void ocmo_errdie(char *message);

/* ==== version-information record file ==== */

struct POOL_INFO;

/* A typed value of the interface: data_type 0 none, 1 pointer, 2 text,
   3 integer, 4 double, 6 date (yyyymmdd); -1 no value. */
typedef struct OCMO_DATAVAL {
  int data_type;
  union {
    void *dataval_ptr;
    char *dataval_str;
    int dataval_int;
    struct POOL_INFO *dataval_pip;
    double dataval_dbl;
    long dataval_date;
  } data_val;
  int data_val_malloced;
} OCMO_DATAVAL;

typedef struct OCMOVER {
  char *ocmover_name;
  long ocmover_release_date;
  long ocmover_support_end_date;
  int ocmover_n_addl_info_fields;
  char **ocmover_v_addl_info_fields;
  OCMO_DATAVAL **ocmover_v_addl_info_datavals;
} OCMOVER;

struct OCMODBMISC;

typedef struct OCMO_VERSION_INFO {
  char *ocmo_version_current_name;
  char *ocmo_version_cdu_path;
  int ocmo_version_ignore_patches;
  struct OCMODBMISC *ocmo_version_dbmiscp;
  int ocmo_version_status;
  OCMOVER *ocmo_version_currentp;
  OCMOVER *ocmo_version_latestp;
  char *ocmo_version_errmsg;
} OCMO_VERSION_INFO;

char *ocmo_version_validate(const char *ocmo_version_str, const char *cdu_path, int *loc_mode, char *version_str);
char *ocmo_version_info_chk(const char *version_str, OCMO_VERSION_INFO *version_info);

/* ==== database lookups ==== */

#define OCMODB_VALID_ID 8765
#define OCMODB_INIT_CMODBID 4
#define OCMODB_INIT_MISC 999
#define OCMODB_ALTID_TBL_BBGTK 7
#define OCMODB_ALTID_TBL_BBGDEAL 8

/* Gives the name under which a file is to be used, or NULL when it is not
   available; mode NULL asks whether it exists. */
typedef char *(*OCMODB_ALTFILE_FCN)(void *userp, char *fn, char *mode, void *altfilep);

typedef struct OCMODBMISC {
  int ocmodbmisc_mode;
  char *ocmodbmisc_dirpath_or_fn;
  int ocmodbmisc_pd_path_type;
  OCMODB_ALTFILE_FCN ocmodbmisc_altfile_fcn;
  void *ocmodbmisc_altfile_userp;
  char *ocmodbmisc_errmsg;
} OCMODBMISC;

union OCMODBREC;

typedef struct OCMODBREC_CMODBINF {
  union OCMODBREC *cmodbinf_next;
  char cmodbinf_deal_name[21];
  char cmodbinf_tr_name[21];
  char cmodbinf_tr_cusip[10];
  char cmodbinf_tr_type[17];
  int cmodbinf_tr_indexdep;
  int cmodbinf_collat_type;
  double cmodbinf_collat_netrate;
  double cmodbinf_collat_wac;
  int cmodbinf_collat_wam;
  int cmodbinf_collat_wala;
  double cmodbinf_collat_recent_psa;
  double cmodbinf_tr_pricing_wal;
  int cmodbinf_tr_pricing_lockout;
  int cmodbinf_tr_pricing_matures;
  double cmodbinf_tr_recent_wal;
  int cmodbinf_tr_recent_lockout;
  int cmodbinf_tr_recent_matures;
  double cmodbinf_tr_collar_lo;
  double cmodbinf_tr_collar_hi;
} OCMODBREC_CMODBINF;

typedef union OCMO_DATAHIST_DATAVAL {
  char *chrvals;
  long *intvals;
  long *datevals;
  double *dblvals;
  char **strvals;
} OCMO_DATAHIST_DATAVAL;

/* History types of datahist_datatype. */
#define OCMO_DATAHIST_NONE 0
#define OCMO_DATAHIST_CHR 1
#define OCMO_DATAHIST_INT 2
#define OCMO_DATAHIST_DBL 3
#define OCMO_DATAHIST_STR 4
#define OCMO_DATAHIST_DATE 5
/* A missing integer in a history vector. */
#define OCMO_DATAHIST_NA_INT (-33332761L)

typedef struct OCMODBREC_DATAHIST {
  union OCMODBREC *datahist_next;
  char datahist_deal_name[21];
  char datahist_item_name[101];
  char datahist_entity_type[31];
  char datahist_entity_name[101];
  long datahist_latest_info_date;
  long datahist_earliest_info_date;
  int datahist_datatype;
  long *datahist_v_asof_dates;
  OCMO_DATAHIST_DATAVAL datahist_v_datavals;
  int datahist_n_data_value;
  char datahist_trgrp_name[41];
  double *datahist_v_data_value;
  void *datahist_internalp;
} OCMODBREC_DATAHIST;

typedef union OCMODBREC {
  OCMODBREC_CMODBINF ocmodbrec_cmodbinf;
  OCMODBREC_DATAHIST ocmodbrec_datahist;
} OCMODBREC;

typedef struct OCMODB {
  OCMODBREC *ocmodb_recanchor;
  char *ocmodb_errbuff;
  int ocmodb_find_incl_paiddown;
  int ocmodb_altid_type;
  int ocmodb_id;
  char *ocmodb_cusip_fn;
  char *ocmodb_dbinf_fn;
  long ocmodb_date;
  int ocmodb_version;
  int ocmodb_only_cusip;
  OCMODBREC *ocmodb_now_at_dbrecp;
  char *ocmodb_toptkn;
  void *ocmodb_cmodbp;
  long ocmodb_cusip_mem_size;
  char *ocmodb_cusip_mem;
  char **ocmodb_cusip_16bit_mem;
  char *ocmodb_cmop;
  void *ocmodb_cmo_mplp;
  void *ocmodb_mbs_mplp;
  void *ocmodb_bdc_mplp;
} OCMODB;

OCMODB *ocmodb_init(char *cdu_dir_or_miscp, int in_memory_bool, int init_mode);
void ocmodb_free(OCMODB **loc_ocmodbp);
int ocmodb_setup_altid_tbls(OCMODB *ocmodbp, int n_altid_tbls, int *altid_tbl_types, char **altid_tbl_fns);
int ocmodb_setup_cusip_tbls(OCMODB *ocmodbp, int n_cusiptbls, int *cusiptbl_types, char **cusiptbl_fns);
int ocmodb_altid_search(OCMODB *ocmodbp, char *inp_identifier, int altid_type, char *dealname, char *trname);
int ocmodb_cusip_to_bond(OCMODB *ocmodbp, char *inp_identifier, char *dealname, char *trname);
int ocmodb_dealstr_to_bond(OCMODB *ocmodbp, char *cdu_dir, char *inp_dealstr, char *dealname, char *trname);
int ocmodb_bond_info(OCMODB *ocmodbp, char *in_cusip, char *in_dealnamep, char *in_trnamep,
                     OCMODBREC *out_ocmodbrecp);
int ocmodb_find_init(OCMODB *ocmodbp, const char *criteria_str, char *errbuff);
int ocmodb_find(OCMODB *ocmodbp, OCMODBREC *out_ocmodbrecp);
void ocmodbrec_datahist_clean(OCMODBREC_DATAHIST *recp);

#ifdef __cplusplus
}

/* Library-internal. */
void cmodbinf_errdie(const char *message);
void dataud_print(FILE *fwp, int n_errs, const char *check_rel_fn, long check_utc, long stat_utc, long check_filesize,
                  long stat_filesize, int errtype);
void cm_pars_version_info_file(const char *filename, int from_where, int can_print, int *loc_mode, char *version_str,
                               FILE *fwp);

/* Version-information record file. */
void cm_pars_version_string(const char *version_str, char *version_type, char *version_name);
void cm_pars_dp_version_info_file(const char *filename, const char *version_type, const char *version_name,
                                  OCMO_VERSION_INFO *version_info, char *version_str);
struct DATAPIPE;
void cm_pars_dp_version_addl_info(const char *addl_fields, struct DATAPIPE *dpp, OCMOVER *verp, long ith_rec);
/* Frees what a version query record owns and the record itself. */
void cm_free_version_info(OCMO_VERSION_INFO **loc_version_info);
#endif

#endif /* OCMO_DEALDB_CMODBINF_H */
