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

#ifdef __cplusplus
}

/* Library-internal. */
void cmodbinf_errdie(const char *message);
void dataud_print(FILE *fwp, int n_errs, const char *check_rel_fn, long check_utc, long stat_utc, long check_filesize,
                  long stat_filesize, int errtype);
void cm_pars_version_info_file(const char *filename, int from_where, int can_print, int *loc_mode, char *version_str,
                               FILE *fwp);
#endif

#endif /* OCMO_DEALDB_CMODBINF_H */
