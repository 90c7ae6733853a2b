// Internal state of the database lookup handle: alternate-identifier tables,
// the information-file reader, the search and the performance data.
#ifndef OCMO_DEALDB_CMODBINF_INT_H
#define OCMO_DEALDB_CMODBINF_INT_H

#include <type_traits>

#include "datapipe/datapipe.h"
#include "dealdb/cmodbinf.h"
#include "sys/portable.h"

struct CMO;

/* Kinds of the information a handle reads (cmodb_inf_type). */
enum {
  CMODB_INF_DBINF = 0,
  CMODB_INF_DATAHIST = 1,
  CMODB_INF_IDTABLES = 2,
  CMODB_INF_PERFDATA = 3,
  CMODB_INF_UMBS = 4
};

/* Table kinds of a handle's identifier-table list. */
enum {
  CSPTB_CMOCUSIP = 0,
  CSPTB_MBSCUSIP = 1,
  CSPTB_MGPCUSIP = 2,
  CSPTB_DUSCUSIP = 3,
  CSPTB_BDCCUSIP = 4,
  CSPTB_CMOISIN = 5,
  CSPTB_CMOBBGID = 6,
  CSPTB_BBGTK = 7,
  CSPTB_BBGDEAL = 8,
  CSPTB_CMOCSI = 9,
  CSPTB_UMBSPOOL = 10,
  CSPTB_USER = 11
};

typedef struct CSPTB {
  DATAPIPE *csptb_datapipe;
  int csptb_cusip_fldno;
  int csptb_dealname_fldno;
  int csptb_trname_fldno;
  int csptb_bbgid_fldno;
  int csptb_bbgtk_fldno;
  int csptb_bbgdeal_fldno;
  int csptb_primary_fldno;
  int csptb_id_type_fldno;
  int csptb_n_country_code_prefixes;
  char **csptb_country_code_prefixes;
} CSPTB;

/* A caller's tranche-name buffer that holds a long-name form. */
typedef struct CMODBLN {
  struct CMODBLN *cmodbln_next;
  char *cmodbln_trnamep;
  char cmodbln_sname[22];
} CMODBLN;

typedef struct PERFDATA_SPEC {
  char **pds_v_file_types;
  char **pds_v_file_type_aliases;
  int pds_n_file_types;
  char *pds_master_fmt_fn;
  DATAPIPE *pds_master_fmt_dpp;
  char **pds_v_master_fmt;
  int pds_n_master_fmt;
} PERFDATA_SPEC;

typedef struct CMODB_PD {
  PERFDATA_SPEC *pd_specp;
  int pd_path_type;
  char *pd_error_msg;
  char **pd_v_dealnames;
  int pd_n_dealnames;
  char **pd_v_entity_types;
  int pd_n_entity_types;
  int *pd_v_entity_type_to_spec_file_type;
  char pd_cur_dealname[21];
  int pd_dealnames_cur_offset;
  int pd_entity_types_cur_offset;
  OCMODBREC *pd_ocmodb_now_at_dbrecp;
  OCMODBREC **pd_rec_list_by_file_type;
  int *pd_n_recs_by_file_type;
  int *pd_n_fields_by_file_type;
} CMODB_PD;

typedef struct CMODB {
  int cmodb_inf_type;
  const char *cmodb_inf_fn;
  char *cmodb_inf_path;
  int cmodb_n_csptbls;
  int *cmodb_csptbl_types;
  CSPTB **cmodb_csptbls;
  CSPTB *cmodb_cmocusip_csptb;
  CSPTB *cmodb_cmoisin_csptb;
  CSPTB *cmodb_cmobbgid_csptb;
  CSPTB *cmodb_mbscusip_csptb;
  CSPTB *cmodb_mgpcusip_csptb;
  CSPTB *cmodb_duscusip_csptb;
  CSPTB *cmodb_bdccusip_csptb;
  CSPTB *cmodb_cmocsi_csptb;
  CSPTB *cmodb_umbspool_csptb;
  CMODBLN *cmodb_trname_lname_list;
  int cmodb_in_find_init;
  int cmodb_dbinf_n_fldno;
  const char *const *cmodb_dbinf_fld_names;
  int *cmodb_dbinf_v_fldno;
  DATAPIPE *cmodb_dbinf_datapipe;
  int cmodb_sorted_target_fldno;
  double cmodb_sorted_target_fldval;
  long cmodb_dbinf_date;
  OCMODBREC *cmodb_dbinf_ocmodbrecp;
  int cmodb_cusipinf_use;
  char *cmodb_search_cusip;
  char *cmodb_search_dealname;
  char *cmodb_search_trname;
  CMODB_PD *cmodb_pdp;
  struct CMO *cmodb_cmop;
} CMODB;

static_assert(std::is_trivially_copyable_v<CMODB>);
static_assert(std::is_trivially_copyable_v<CSPTB>);
static_assert(std::is_trivially_copyable_v<CMODB_PD>);

extern const char *const cmodbinf_fld_names[24];
extern const char *const datahist_fld_names[8];
extern const char *const datahist_perfdata_fld_names[11];
extern const char *const datahist_file_names[5];

/* Field positions in cmodbinf_fld_names. */
enum {
  DBF_DEALNAME,
  DBF_TRNAME,
  DBF_TRCUSIP,
  DBF_TRTYPE,
  DBF_INDEXDEP,
  DBF_COLTYPE,
  DBF_NETRATE,
  DBF_WAC,
  DBF_WAM,
  DBF_WALA,
  DBF_RPSA,
  DBF_PWAL,
  DBF_PLOCKMM,
  DBF_PLOCKYY,
  DBF_PMATURMM,
  DBF_PMATURYY,
  DBF_RWAL,
  DBF_RLOCKMM,
  DBF_RLOCKYY,
  DBF_RMATURMM,
  DBF_RMATURYY,
  DBF_COLLARLO,
  DBF_COLLARHI
};
/* Field positions in datahist_fld_names. */
enum { DHF_DEALNAME, DHF_ITEMNAME, DHF_TRGRPNAME, DHF_LATESTDATE, DHF_EARLIESTDATE, DHF_DATAVAL_N, DHF_DATAVAL1 };

/* ---- handle (cmodbinf_db.cpp) ---- */
CMODB *cmodb_of(OCMODB *ocmodbp);
/* 1 when the handle is a live handle with its internal state. */
int ocmodb_valid(const OCMODB *ocmodbp);
[[noreturn]] void cmodb_fatal(const char *message);
/* Opens a database file for reading through the handle's alternate-file
   callback and the case policy; NULL when it cannot be opened. */
ORVELFILE *cmodb_orvelfile_fopen(CMODB *cmodbp, const char *fn);
/* A name taken from a caller or a data file that may become part of a file
   name: no path separator, no "..". */
int cmodb_safe_name(const char *name);
void cmodb_init_inf_path(CMODB *cmodbp, const char *dir);
int cmodb_init_cusip_inf(OCMODB *ocmodbp, CMODB *cmodbp, int use_musip);
int cmodb_init_db_inf(OCMODB *ocmodbp, CMODB *cmodbp, int in_memory);
void cmodb_setup_dbinf_v_fldno(CMODB *cmodbp, DATAPIPE *dpp);
int ocmodb_fill_ocmodbrecp(OCMODB *ocmodbp, DATAPIPE *dpp, OCMODBREC *recp);
void ocmodb_fill_cmodbinf_recp(CMODB *cmodbp, DATAPIPE *dpp, OCMODBREC_CMODBINF *recp);
void ocmodb_fill_datahist_recp(CMODB *cmodbp, DATAPIPE *dpp, OCMODBREC_DATAHIST *recp);
void cmodb_pd_copy_ocmodbrecp(const OCMODBREC_DATAHIST *src, OCMODBREC_DATAHIST *tgt);
void cmodb_set_errbuff(OCMODB *ocmodbp, const char *text);
/* The internal deal that carries a caller's alternate-file callback. */
struct CMO *cmodb_make_internal_deal(const OCMODBMISC *miscp);
void cmodb_free_internal_deal(struct CMO **loc_cmop);
char *cmodb_strdup(const char *text);
void cmodb_strfree(char **loc_text);

/* ---- identifier tables (cmodbinf_altid.cpp) ---- */
int cmodb_csptbl_enabled(CMODB *cmodbp, int table_type);
CSPTB *csptb_init(CMODB *cmodbp, const char *fn, char **builtin_fmt);
void csptb_free(CSPTB **loc_csptbp);
int csptb_search(CMODB *cmodbp, CSPTB *csptbp, const char *identifier, int table_type, int exact, char *dealname,
                 char *trname);
CSPTB *cmodb_load_inf_file(CMODB *cmodbp, int slot, int table_type);
void cmodb_free_csptbls(CMODB *cmodbp);
void cmodb_free_named_csptbs(CMODB *cmodbp);
void cmodb_free_trname_lnames(CMODB *cmodbp);
int cmo_altid_search(CMODB *cmodbp, CSPTB *csptbp, int slot, int table_type, const char *identifier, int altid_type,
                     int cusip_to_isin, char *dealname, char *trname);
void cm_conv_cusip_to_isin(const char *cusip, const char *prefix, char *isin);
int cmo_conv_isin_to_cusip(const char *isin, char *cusip);
/* Text of a record-file field of the current record, NULL when missing. */
const char *cmodb_fld_text(DATAPIPE *dpp, int fldno);

/* ---- tranche identifiers and bond information (cmodbinf_bond.cpp) ---- */
/* Fills the tranches' identifier lists of one source (0 Bloomberg, 1 ISIN,
   2 CUSIP): 1 rows matched, 2 none matched, 3 the table could not be used. */
int cmo_get_tr_altid(struct CMO *cmop, int source_id);

/* ---- search (cmodbinf_find.cpp) ---- */
extern const char *const cmodb_symnames[103];
extern const char *const cmodb_userfuncs[2];
extern const char *const cmodb_pd_userfuncs[3];
int ocmodb_find_rec_selected(OCMODB *ocmodbp, OCMODBREC *recp);
int ocmodb_pd_find_rec_selected(OCMODB *ocmodbp, OCMODBREC_DATAHIST *recp);
int cmodb_read_next_datapipe_rec(OCMODB *ocmodbp, CMODB *cmodbp, DATAPIPE *dpp);
double cmodb_eval_symnames(void *sysp, int symno, int lag);
double cmodb_eval_symnames_new(void *tkn, int symno, int lag);
double cmodb_eval_userfuncs(void *sysp, int fcnno, double *args, int nargs);

/* ---- performance data (cmodbinf_perf.cpp) ---- */
int cmodb_pd_load_spec(CMODB *cmodbp);
double cmodb_pd_eval_symnames(void *tkn, int symno, int lag);
double cmodb_pd_eval_userfuncs(void *tkn, int fcnno, double *args, int nargs);
int cmodb_pd_load_deal_data(OCMODB *ocmodbp);
DATAPIPE *cmodb_pd_open_file(CMODB *cmodbp, ORVELFILE *orvelfilep, char **errtext);
int cmodb_pd_file_has_dp_header(CMODB *cmodbp, ORVELFILE *orvelfilep, char **errtext);
double cmodb_pd_dpp_user_fcn(void *userp, void *tkn, double *args, int nargs);
int cmodb_pd_update_datahist_record(OCMODBREC_DATAHIST *recp, long asof_date, const DATAVALUE *dvp, int allow_dbl_cast);
int cmodb_pd_alloc_ocmodbrec_mem(OCMODBREC_DATAHIST *recp, int dp_type, int n_old, int n_new);
void cmodb_pd_add_error_message(CMODB *cmodbp, const char *msg);
int cmodb_pd_free_deal_data(CMODB *cmodbp);
int cmodb_pd_free_scope(CMODB *cmodbp);
int cmodb_pd_free_spec(PERFDATA_SPEC **loc_specp);
int cmodb_pd_free(CMODB *cmodbp);
/* Builds the data-file name of a deal and file type; NULL for names that
   are not safe to put into a path. */
char *cmodb_pd_data_fn(CMODB *cmodbp, const char *dealname, const char *file_type);

#endif /* OCMO_DEALDB_CMODBINF_INT_H */
