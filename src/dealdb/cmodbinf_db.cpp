// The database lookup handle: opening with an init mode, the directory
// prefix, the information and data-history files, their records, and the
// release of everything a handle owns.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deal/cmoutil.h"
#include "dealdb/cmodbinf_int.h"
#include "formula/expr.h"
#include "sys/commutil.h"

const char *const cmodbinf_fld_names[24] = {"DEALNAME", "TRNAME",   "TRCUSIP",  "TRTYPE",   "INDEXDEP", "COLTYPE",
                                            "NETRATE",  "WAC",      "WAM",      "WALA",     "RPSA",     "PWAL",
                                            "PLOCKMM",  "PLOCKYY",  "PMATURMM", "PMATURYY", "RWAL",     "RLOCKMM",
                                            "RLOCKYY",  "RMATURMM", "RMATURYY", "COLLARLO", "COLLARHI", nullptr};
const char *const datahist_fld_names[8] = {"DEALNAME",     "ITEMNAME",  "TRGRPNAME",  "LATESTDATE",
                                           "EARLIESTDATE", "DATAVAL_N", "DATAVAL[1]", nullptr};
const char *const datahist_perfdata_fld_names[11] = {"DEALNAME",    "DEAL_NAME",   "ITEMNAME",   "ITEM_NAME",
                                                     "ENTITY_NAME", "ENTITY_TYPE", "LATESTDATE", "EARLIESTDATE",
                                                     "DATAVAL_N",   "DATAVAL",     nullptr};
const char *const datahist_file_names[5] = {"", "abshist.inf", "cmbshist.inf", "wlhist.inf", nullptr};

// Built-in format of the database-information file: blank-separated fields
// with the lockout and maturity windows written mm/yy-mm/yy.
static const char *const dbinf_fmt_buffv[31] = {"=MAX_RECORD_LENGTH 140                   ",
                                                "=N_DATA_FIELDS 25                        ",
                                                "=END_WITH_NEWLINE                        ",
                                                "=SOFT_FLDPOS                             ",
                                                "=FORMAT                                  ",
                                                " SNAME____ SPOSMARK EPOSMARK REPTYPE___  ",
                                                " DEALNAME  \"\"       \" \"      CHAR    ",
                                                " TRNAME    \" \"      \" \"      CHAR    ",
                                                " TRCUSIP   \" \"      \" \"      CHAR    ",
                                                " TRTYPE    \" \"      \" \"      CHAR    ",
                                                " INDEXDEP  \" \"      \" \"      CHAR    ",
                                                " COLTYPE   \" \"      \" \"      CHAR    ",
                                                " NETRATE   \" \"      \" \"      FLOAT   ",
                                                " WAC       \" \"      \" \"      FLOAT   ",
                                                " WAM       \" \"      \" \"      INT     ",
                                                " WALA      \" \"      \" \"      INT     ",
                                                " RPSA      \" \"      \" \"      FLOAT   ",
                                                " PWAL      \" \"      \" \"      FLOAT   ",
                                                " PLOCKMM   \" \"      \"/\"      INT     ",
                                                " PLOCKYY   \"/\"      \"-\"      INT     ",
                                                " PMATURMM  \"-\"      \"/\"      INT     ",
                                                " PMATURYY  \"/\"      \" \"      INT     ",
                                                " RWAL      \" \"      \" \"      FLOAT   ",
                                                " RLOCKMM   \" \"      \"/\"      INT     ",
                                                " RLOCKYY   \"/\"      \"-\"      INT     ",
                                                " RMATURMM  \"-\"      \"/\"      INT     ",
                                                " RMATURYY  \"/\"      \" \"      INT     ",
                                                " COLLARLO  \" \"      \" \"      FLOAT   ",
                                                " COLLARHI  \" \"      \" \"      FLOAT   ",
                                                "=END                                     ",
                                                nullptr};

static const char *const indexdep_list[3] = {".", "MULT", nullptr};
static const int indexdep_vals[2] = {-1, -2};
static const char *const coltype_list[3] = {"FHLMG", "GNMA2", nullptr};
static const int coltype_vals[2] = {8, 7};

/* ------------------------------------------------------------------ */
/* Small services                                                       */
/* ------------------------------------------------------------------ */

char *cmodb_strdup(const char *text) {
  return orvelsys_cpymalloc(text, nullptr, cmodbinf_errdie);
}

void cmodb_strfree(char **loc_text) {
  if (loc_text && *loc_text) {
    orvelsys_free(*loc_text, 0, nullptr, cmodbinf_errdie);
    *loc_text = nullptr;
  }
}

void cmodb_set_errbuff(OCMODB *ocmodbp, const char *text) {
  cmodb_strfree(&ocmodbp->ocmodb_errbuff);
  if (text)
    ocmodbp->ocmodb_errbuff = cmodb_strdup(text);
}

CMODB *cmodb_of(OCMODB *ocmodbp) {
  return ocmodbp ? (CMODB *)ocmodbp->ocmodb_cmodbp : nullptr;
}

int ocmodb_valid(const OCMODB *ocmodbp) {
  return ocmodbp && ocmodbp->ocmodb_id == OCMODB_VALID_ID && ocmodbp->ocmodb_cmodbp;
}

void cmodb_fatal(const char *message) {
  cm_errdie(nullptr, 0, nullptr, message, nullptr, nullptr);
  cm_dead_errdie(message);
}

int cmodb_safe_name(const char *name) {
  if (!name || !*name)
    return 0;
  if (strchr(name, '/') || strchr(name, '\\') || strstr(name, ".."))
    return 0;
  return 1;
}

// Stands in for the deal library's database-file opener until the deal-file
// reader provides it: the alternate-file callback of the handle's internal
// deal decides the name, the case policy applies, and compressed files are
// recognised by their frame header.
ORVELFILE *cmodb_orvelfile_fopen(CMODB *cmodbp, const char *fn) {
  if (!fn)
    return nullptr;
  std::string name = fn;
  CMO *cmop = cmodbp ? cmodbp->cmodb_cmop : nullptr;
  if (cmop && cmop->cmo_alterusep && cmop->cmo_alterusep->altu_altfile_fcn) {
    auto fcn =
        reinterpret_cast<OCMODB_ALTFILE_FCN>(reinterpret_cast<void (*)(void)>(cmop->cmo_alterusep->altu_altfile_fcn));
    char mode[] = "rb";
    const char *alt = fcn(cmop->cmo_alterusep->altu_altfile_userp, name.data(), mode, nullptr);
    if (!alt)
      return nullptr;
    name = alt;
  }
  FILE *fp = locase_fopen(name.c_str(), "rb");
  if (!fp)
    return nullptr;
  auto *ofp = (ORVELFILE *)orvelsys_sizemalloc_exact(sizeof(ORVELFILE), nullptr, cmodbinf_errdie);
  ofp->orvelfile_fp = fp;
  ofp->orvelfile_fn = cmodb_strdup(name.c_str());
  COMPRESSION_READ_STATE *statep = nullptr;
  if (orvelsys_lz4_init(ofp, &statep, nullptr, cmodbinf_errdie)) {
    if (!statep) {
      orvelfile__free(&ofp, nullptr, cmodbinf_errdie);
      return nullptr;
    }
    ofp->orvelfile_compress_flag = 1;
    ofp->orvelfile_compress_statep = statep;
  }
  return ofp;
}

/* ------------------------------------------------------------------ */
/* Field values of the current record                                   */
/* ------------------------------------------------------------------ */

static DATAVALUE *fld_value(DATAPIPE *dpp, int fldno) {
  if (!dpp || fldno < 0 || fldno >= dpp->datapipe_n_datafld || !dpp->datapipe_v_dataval)
    return nullptr;
  return &dpp->datapipe_v_dataval[fldno];
}

const char *cmodb_fld_text(DATAPIPE *dpp, int fldno) {
  static thread_local char one[2];
  DATAVALUE *dv = fld_value(dpp, fldno);
  if (!dv)
    return nullptr;
  if (dv->dataval_datatype == DP_DATATYPE_STR)
    return dv->dataval_value.strval;
  if (dv->dataval_datatype == DP_DATATYPE_CHR) {
    if (!dv->dataval_value.chrval)
      return nullptr;
    one[0] = dv->dataval_value.chrval;
    one[1] = 0;
    return one;
  }
  return nullptr;
}

static int fld_int(DATAPIPE *dpp, int fldno) {
  DATAVALUE *dv = fld_value(dpp, fldno);
  if (!dv)
    return DP_NA_INT;
  switch (dv->dataval_datatype) {
    case DP_DATATYPE_INT:
      return dv->dataval_value.intval;
    case DP_DATATYPE_DBL:
      return dv->dataval_value.dblval == DP_NA_DBL ? DP_NA_INT : (int)dv->dataval_value.dblval;
    default:
      return DP_NA_INT;
  }
}

static double fld_dbl(DATAPIPE *dpp, int fldno) {
  DATAVALUE *dv = fld_value(dpp, fldno);
  if (!dv)
    return DP_NA_DBL;
  switch (dv->dataval_datatype) {
    case DP_DATATYPE_DBL:
      return dv->dataval_value.dblval;
    case DP_DATATYPE_INT:
      return dv->dataval_value.intval == DP_NA_INT ? DP_NA_DBL : (double)dv->dataval_value.intval;
    case DP_DATATYPE_DATE:
      return dv->dataval_value.dateval == 0 ? DP_NA_DBL : (double)dv->dataval_value.dateval;
    default:
      return DP_NA_DBL;
  }
}

static long fld_date(DATAPIPE *dpp, int fldno) {
  DATAVALUE *dv = fld_value(dpp, fldno);
  if (!dv)
    return 0;
  if (dv->dataval_datatype == DP_DATATYPE_DATE)
    return dv->dataval_value.dateval;
  const double d = fld_dbl(dpp, fldno);
  return d == DP_NA_DBL ? 0 : (long)d;
}

static void copy_cut(char *dst, const char *src, size_t max_chars) {
  if (!src) {
    dst[0] = 0;
    return;
  }
  snprintf(dst, max_chars + 1, "%s", src);
}

/* ------------------------------------------------------------------ */
/* Directory prefix, CUSIP table and information file                   */
/* ------------------------------------------------------------------ */

void cmodb_init_inf_path(CMODB *cmodbp, const char *dir) {
  cmodb_strfree(&cmodbp->cmodb_inf_path);
  std::string prefix;
  if (dir && *dir) {
    prefix = dir;
    const bool names_file =
        (!cmodbp->cmodb_inf_fn || !*cmodbp->cmodb_inf_fn) && cmodbp->cmodb_inf_type != CMODB_INF_PERFDATA;
    if (!names_file && prefix.back() != '/' && prefix.back() != ':')
      prefix += '/';
  }
  cmodbp->cmodb_inf_path = cmodb_strdup(prefix.c_str());
}

int cmodb_init_cusip_inf(OCMODB *ocmodbp, CMODB *cmodbp, int use_musip) {
  const std::string fn = std::string(cmodbp->cmodb_inf_path) + (use_musip ? "CMOMUSIP.INF" : "CMOCUSIP.INF");
  CSPTB *tb = csptb_init(cmodbp, fn.c_str(), nullptr);
  if (!tb->csptb_datapipe || tb->csptb_cusip_fldno < 0) {
    csptb_free(&tb);
    return 1;
  }
  csptb_free(&cmodbp->cmodb_cmocusip_csptb);
  cmodbp->cmodb_cmocusip_csptb = tb;
  cmodb_strfree(&ocmodbp->ocmodb_cusip_fn);
  ocmodbp->ocmodb_cusip_fn = cmodb_strdup(fn.c_str());
  return 0;
}

void cmodb_setup_dbinf_v_fldno(CMODB *cmodbp, DATAPIPE *dpp) {
  int n = 0;
  while (cmodbp->cmodb_dbinf_fld_names[n])
    n++;
  orvelsys_free(cmodbp->cmodb_dbinf_v_fldno, 0, nullptr, cmodbinf_errdie);
  cmodbp->cmodb_dbinf_v_fldno = orvelsys_alloc_n<int>(n + 2, nullptr, cmodbinf_errdie);
  cmodbp->cmodb_dbinf_n_fldno = n;
  for (int i = 0; i < n; i++)
    cmodbp->cmodb_dbinf_v_fldno[i] = dp_fldname_to_fldno(dpp, cmodbp->cmodb_dbinf_fld_names[i]);
}

// Date and version of the second comment line of the information file.
static void read_date_version(const char *line, long *loc_date, int *loc_version) {
  const char *p = line + 1;
  *loc_date = strtol(p, nullptr, 10);
  std::string up = line;
  for (char &c : up)
    c = (char)toupper((unsigned char)c);
  const size_t at = up.find("VERSION");
  if (at != std::string::npos)
    *loc_version = (int)strtol(line + at + 7, nullptr, 10);
}

int cmodb_init_db_inf(OCMODB *ocmodbp, CMODB *cmodbp, int in_memory) {
  const std::string fn = std::string(cmodbp->cmodb_inf_path) + (cmodbp->cmodb_inf_fn ? cmodbp->cmodb_inf_fn : "");
  ORVELFILE *ofp = cmodb_orvelfile_fopen(cmodbp, fn.c_str());
  cmodb_strfree(&ocmodbp->ocmodb_dbinf_fn);
  ocmodbp->ocmodb_dbinf_fn = cmodb_strdup(ofp && ofp->orvelfile_fn ? ofp->orvelfile_fn : fn.c_str());
  if (!ofp)
    return 1;
  const bool dbinf = cmodbp->cmodb_inf_type == CMODB_INF_DBINF;
  bool own_header = !dbinf;
  int64_t data_start = 0;
  if (dbinf) {
    char line[500];
    int lineno = 0;
    bool found = false;
    while (orvelfile__fgets(line, sizeof line, ofp)) {
      lineno++;
      if (lineno == 2 && line[0] == '!') {
        read_date_version(line, &cmodbp->cmodb_dbinf_date, &ocmodbp->ocmodb_version);
        ocmodbp->ocmodb_date = cmodbp->cmodb_dbinf_date;
      }
      if (line[0] == '!')
        continue;
      if (line[0] == '=') {
        own_header = true;
      } else {
        data_start = orvelfile__ftell(ofp);
      }
      found = true;
      break;
    }
    if (!found) {
      orvelfile__free(&ofp, nullptr, cmodbinf_errdie);
      return 1;
    }
    orvelfile__fseek(ofp, 0, SEEK_SET);
  }
  DATAPIPE *dpp = own_header ? dp_open_datapipe(ofp, 5, nullptr, 1, nullptr, cmodbp)
                             : dp_open_datapipe(ofp, 5, dbinf_fmt_buffv, 2, nullptr, cmodbp);
  if (!dpp) {
    orvelfile__free(&ofp, nullptr, cmodbinf_errdie);
    return 1;
  }
  dpp->datapipe_free_orvelfilep = 1;
  if (!own_header) {
    dpp->datapipe_start_filepos = data_start;
    dp_seek_datapipe(dpp, 0, 0);
  }
  cmodbp->cmodb_dbinf_datapipe = dpp;
  cmodb_setup_dbinf_v_fldno(cmodbp, dpp);
  if (in_memory && dbinf) {
    OCMODBREC *last = nullptr;
    while (dp_read_datapipe(dpp) == DP_NO_ERROR) {
      auto *rec = orvelsys_alloc_n<OCMODBREC>(1, nullptr, cmodbinf_errdie);
      ocmodb_fill_ocmodbrecp(ocmodbp, dpp, rec);
      rec->ocmodbrec_cmodbinf.cmodbinf_next = nullptr;
      if (last)
        last->ocmodbrec_cmodbinf.cmodbinf_next = rec;
      else
        ocmodbp->ocmodb_recanchor = rec;
      last = rec;
    }
    dp_close_datapipe(&cmodbp->cmodb_dbinf_datapipe);
  }
  return 0;
}

/* ------------------------------------------------------------------ */
/* Records                                                              */
/* ------------------------------------------------------------------ */

static int month_pair(CMODB *cmodbp, DATAPIPE *dpp, int mm_pos, int yy_pos) {
  int mm = fld_int(dpp, cmodbp->cmodb_dbinf_v_fldno[mm_pos]);
  int yy = fld_int(dpp, cmodbp->cmodb_dbinf_v_fldno[yy_pos]);
  if (mm == DP_NA_INT)
    mm = 0;
  if (yy == DP_NA_INT)
    yy = -1;
  return mm > 0 && yy >= 0 ? yy * 100 + mm : 0;
}

void ocmodb_fill_cmodbinf_recp(CMODB *cmodbp, DATAPIPE *dpp, OCMODBREC_CMODBINF *r) {
  const int *f = cmodbp->cmodb_dbinf_v_fldno;
  copy_cut(r->cmodbinf_deal_name, cmodb_fld_text(dpp, f[DBF_DEALNAME]), 20);
  copy_cut(r->cmodbinf_tr_name, cmodb_fld_text(dpp, f[DBF_TRNAME]), 20);
  copy_cut(r->cmodbinf_tr_cusip, cmodb_fld_text(dpp, f[DBF_TRCUSIP]), 9);
  if (strcmp(r->cmodbinf_tr_cusip, ".") == 0)
    r->cmodbinf_tr_cusip[0] = 0;
  copy_cut(r->cmodbinf_tr_type, cmodb_fld_text(dpp, f[DBF_TRTYPE]), 16);

  r->cmodbinf_tr_indexdep = -1;
  if (const char *t = cmodb_fld_text(dpp, f[DBF_INDEXDEP])) {
    std::string up = t;
    upcasestr(up.data());
    const int k = cmpclist(up.c_str(), indexdep_list);
    if (k >= 0)
      r->cmodbinf_tr_indexdep = indexdep_vals[k];
    if (r->cmodbinf_tr_indexdep == -1)
      r->cmodbinf_tr_indexdep = cmpclist(up.c_str(), index2_list);
    if (r->cmodbinf_tr_indexdep == -1)
      r->cmodbinf_tr_indexdep = cmpclist(up.c_str(), index_list);
  }
  r->cmodbinf_collat_type = -1;
  if (const char *t = cmodb_fld_text(dpp, f[DBF_COLTYPE])) {
    std::string up = t;
    upcasestr(up.data());
    const int k = cmpclist(up.c_str(), coltype_list);
    if (k >= 0)
      r->cmodbinf_collat_type = coltype_vals[k];
    if (r->cmodbinf_collat_type == -1)
      r->cmodbinf_collat_type = cmpclist(up.c_str(), ocmoagency_name_mbs);
  }
  auto dbl0 = [&](int pos) {
    const double d = fld_dbl(dpp, f[pos]);
    return d == DP_NA_DBL ? 0.0 : d;
  };
  auto int0 = [&](int pos) {
    const int v = fld_int(dpp, f[pos]);
    return v == DP_NA_INT ? 0 : v;
  };
  r->cmodbinf_collat_netrate = dbl0(DBF_NETRATE);
  r->cmodbinf_collat_wac = dbl0(DBF_WAC);
  r->cmodbinf_collat_wam = int0(DBF_WAM);
  r->cmodbinf_collat_wala = int0(DBF_WALA);
  r->cmodbinf_collat_recent_psa = dbl0(DBF_RPSA);
  r->cmodbinf_tr_pricing_wal = dbl0(DBF_PWAL);
  r->cmodbinf_tr_pricing_lockout = month_pair(cmodbp, dpp, DBF_PLOCKMM, DBF_PLOCKYY);
  r->cmodbinf_tr_pricing_matures = month_pair(cmodbp, dpp, DBF_PMATURMM, DBF_PMATURYY);
  r->cmodbinf_tr_recent_wal = dbl0(DBF_RWAL);
  r->cmodbinf_tr_recent_lockout = month_pair(cmodbp, dpp, DBF_RLOCKMM, DBF_RLOCKYY);
  r->cmodbinf_tr_recent_matures = month_pair(cmodbp, dpp, DBF_RMATURMM, DBF_RMATURYY);
  r->cmodbinf_tr_collar_lo = dbl0(DBF_COLLARLO);
  r->cmodbinf_tr_collar_hi = dbl0(DBF_COLLARHI);
}

void ocmodb_fill_datahist_recp(CMODB *cmodbp, DATAPIPE *dpp, OCMODBREC_DATAHIST *r) {
  const int *f = cmodbp->cmodb_dbinf_v_fldno;
  copy_cut(r->datahist_deal_name, cmodb_fld_text(dpp, f[DHF_DEALNAME]), 20);
  copy_cut(r->datahist_trgrp_name, cmodb_fld_text(dpp, f[DHF_TRGRPNAME]), 40);
  copy_cut(r->datahist_item_name, cmodb_fld_text(dpp, f[DHF_ITEMNAME]), 100);
  r->datahist_latest_info_date = fld_date(dpp, f[DHF_LATESTDATE]);
  r->datahist_earliest_info_date = fld_date(dpp, f[DHF_EARLIESTDATE]);
  int n = fld_int(dpp, f[DHF_DATAVAL_N]);
  if (n == DP_NA_INT || n < 0)
    n = 0;
  r->datahist_n_data_value = n;
  orvelsys_free(r->datahist_v_data_value, 0, nullptr, cmodbinf_errdie);
  r->datahist_v_data_value = orvelsys_alloc_n<double>((int64_t)n + 2, nullptr, cmodbinf_errdie);
  const int first = f[DHF_DATAVAL1];
  for (int i = 0; i < n; i++) {
    // Value fields past the file's last field read as missing.
    const double d = first >= 0 ? fld_dbl(dpp, first + i) : DP_NA_DBL;
    r->datahist_v_data_value[i] = d == DP_NA_DBL ? -1 : d;
  }
}

int ocmodb_fill_ocmodbrecp(OCMODB *ocmodbp, DATAPIPE *dpp, OCMODBREC *recp) {
  CMODB *cmodbp = cmodb_of(ocmodbp);
  if (!cmodbp)
    return 1;
  if (cmodbp->cmodb_inf_type == CMODB_INF_DBINF)
    ocmodb_fill_cmodbinf_recp(cmodbp, dpp, &recp->ocmodbrec_cmodbinf);
  else if (cmodbp->cmodb_inf_type == CMODB_INF_DATAHIST)
    ocmodb_fill_datahist_recp(cmodbp, dpp, &recp->ocmodbrec_datahist);
  return 0;
}

extern "C" void ocmodbrec_datahist_clean(OCMODBREC_DATAHIST *r) {
  if (!r)
    return;
  orvelsys_free(r->datahist_v_asof_dates, 0, nullptr, cmodbinf_errdie);
  orvelsys_free(r->datahist_v_data_value, 0, nullptr, cmodbinf_errdie);
  if (r->datahist_datatype == OCMO_DATAHIST_STR && r->datahist_v_datavals.strvals)
    for (int i = 0; i < r->datahist_n_data_value; i++)
      cmodb_strfree(&r->datahist_v_datavals.strvals[i]);
  orvelsys_free(r->datahist_v_datavals.dblvals, 0, nullptr, cmodbinf_errdie);
  orvelsys_free(r->datahist_internalp, 0, nullptr, cmodbinf_errdie);
  memset(r, 0, sizeof *r);
}

void cmodb_pd_copy_ocmodbrecp(const OCMODBREC_DATAHIST *src, OCMODBREC_DATAHIST *tgt) {
  ocmodbrec_datahist_clean(tgt);
  *tgt = *src;
  tgt->datahist_next = nullptr;
  tgt->datahist_internalp = nullptr;
  tgt->datahist_v_data_value = nullptr;
  tgt->datahist_v_datavals.dblvals = nullptr;
  tgt->datahist_v_asof_dates = nullptr;
  const int n = src->datahist_n_data_value;
  switch (src->datahist_datatype) {
    case OCMO_DATAHIST_CHR:
      tgt->datahist_v_datavals.chrvals = orvelsys_alloc_n<char>((int64_t)n + 1, nullptr, cmodbinf_errdie);
      if (n && src->datahist_v_datavals.chrvals)
        memcpy(tgt->datahist_v_datavals.chrvals, src->datahist_v_datavals.chrvals, (size_t)n);
      break;
    case OCMO_DATAHIST_INT:
    case OCMO_DATAHIST_DATE:
      tgt->datahist_v_datavals.intvals = orvelsys_alloc_n<long>(n > 0 ? n : 1, nullptr, cmodbinf_errdie);
      if (n && src->datahist_v_datavals.intvals)
        memcpy(tgt->datahist_v_datavals.intvals, src->datahist_v_datavals.intvals, sizeof(long) * (size_t)n);
      break;
    case OCMO_DATAHIST_DBL:
      tgt->datahist_v_datavals.dblvals = orvelsys_alloc_n<double>(n > 0 ? n : 1, nullptr, cmodbinf_errdie);
      if (n && src->datahist_v_datavals.dblvals)
        memcpy(tgt->datahist_v_datavals.dblvals, src->datahist_v_datavals.dblvals, sizeof(double) * (size_t)n);
      break;
    case OCMO_DATAHIST_STR:
      tgt->datahist_v_datavals.strvals = orvelsys_alloc_n<char *>(n > 0 ? n : 1, nullptr, cmodbinf_errdie);
      for (int i = 0; i < n && src->datahist_v_datavals.strvals; i++)
        if (src->datahist_v_datavals.strvals[i])
          tgt->datahist_v_datavals.strvals[i] = cmodb_strdup(src->datahist_v_datavals.strvals[i]);
      break;
    default:
      break;
  }
  if (src->datahist_v_asof_dates) {
    tgt->datahist_v_asof_dates = orvelsys_alloc_n<long>(n > 0 ? n : 1, nullptr, cmodbinf_errdie);
    if (n)
      memcpy(tgt->datahist_v_asof_dates, src->datahist_v_asof_dates, sizeof(long) * (size_t)n);
  }
}

/* ------------------------------------------------------------------ */
/* Opening and freeing a handle                                         */
/* ------------------------------------------------------------------ */

namespace {
struct InitModeRow {
  int mode;
  int only_cusip;
  int cusipinf_use;
  int inf_type;
  const char *const *fld_names;
  int n_tbls;
  int tbls[7];
  const char *inf_fn;  // NULL: "cmodbinf.inf"
};
}  // namespace

static const InitModeRow init_mode_rows[] = {
    {0, 0, 0, CMODB_INF_DBINF, cmodbinf_fld_names, 5, {0, 5, 1, 9, 6}, nullptr},
    {1, 1, 0, CMODB_INF_DBINF, cmodbinf_fld_names, 5, {0, 5, 1, 9, 6}, nullptr},
    {2, 0, 1, CMODB_INF_DBINF, cmodbinf_fld_names, 5, {0, 5, 1, 9, 6}, nullptr},
    {3, 1, 1, CMODB_INF_DBINF, cmodbinf_fld_names, 5, {0, 5, 1, 9, 6}, nullptr},
    {4, 1, 2, CMODB_INF_IDTABLES, cmodbinf_fld_names, 7, {0, 5, 1, 9, 6, 7, 8}, nullptr},
    {5, 1, 2, CMODB_INF_UMBS, cmodbinf_fld_names, 1, {10}, nullptr},
    {6, 0, 2, CMODB_INF_DATAHIST, datahist_fld_names, 0, {}, ""},
    {7, 0, 2, CMODB_INF_DATAHIST, datahist_fld_names, 0, {}, "abshist.inf"},
    {8, 0, 2, CMODB_INF_DATAHIST, datahist_fld_names, 0, {}, "cmbshist.inf"},
    {9, 0, 2, CMODB_INF_DATAHIST, datahist_fld_names, 0, {}, "wlhist.inf"},
    {11, 0, 2, CMODB_INF_PERFDATA, datahist_perfdata_fld_names, 0, {}, ""},
};

// The internal deal carries the caller's alternate-file callback to the
// file opener.
CMO *cmodb_make_internal_deal(const OCMODBMISC *miscp) {
  CMO *cmop = cm_alloc_cmop(nullptr);
  if (!cmop)
    cmodbinf_errdie("out of memory");
  auto *alter = orvelsys_alloc_n<OCMOMISC_ALTERUSE>(1, nullptr, cmodbinf_errdie);
  if (miscp->ocmodbmisc_altfile_fcn) {
    using Slot = decltype(alter->altu_altfile_fcn);
    alter->altu_altfile_fcn = reinterpret_cast<Slot>(reinterpret_cast<void (*)(void)>(miscp->ocmodbmisc_altfile_fcn));
    alter->altu_altfile_userp = miscp->ocmodbmisc_altfile_userp;
  }
  cmop->cmo_alterusep = alter;
  return cmop;
}

void cmodb_free_internal_deal(CMO **loc_cmop) {
  if (!*loc_cmop)
    return;
  orvelsys_free((*loc_cmop)->cmo_alterusep, 0, nullptr, cmodbinf_errdie);
  (*loc_cmop)->cmo_alterusep = nullptr;
  cm_free_cmop(loc_cmop);
}

extern "C" OCMODB *ocmodb_init(char *cdu_dir_or_miscp, int in_memory_bool, int init_mode) {
  auto *ocmodbp = orvelsys_alloc_n<OCMODB>(1, nullptr, cmodbinf_errdie);
  auto *cmodbp = orvelsys_alloc_n<CMODB>(1, nullptr, cmodbinf_errdie);
  ocmodbp->ocmodb_cmodbp = cmodbp;
  ocmodbp->ocmodb_id = OCMODB_VALID_ID;
  cmodbp->cmodb_inf_fn = "cmodbinf.inf";
  cmodbp->cmodb_inf_type = CMODB_INF_DBINF;
  cmodbp->cmodb_dbinf_fld_names = cmodbinf_fld_names;
  cmodbp->cmodb_sorted_target_fldno = -1;
  auto fail = [&]() -> OCMODB * {
    ocmodb_free(&ocmodbp);
    return nullptr;
  };

  const char *dir = cdu_dir_or_miscp;
  OCMODBMISC *miscp = nullptr;
  int mode = init_mode;
  if (init_mode == OCMODB_INIT_MISC) {
    miscp = (OCMODBMISC *)cdu_dir_or_miscp;
    if (!miscp)
      return fail();
    mode = miscp->ocmodbmisc_mode;
    dir = miscp->ocmodbmisc_dirpath_or_fn;
    cmodbp->cmodb_cmop = cmodb_make_internal_deal(miscp);
  } else if (init_mode == 11) {
    return fail();
  }
  const InitModeRow *row = nullptr;
  for (const auto &r : init_mode_rows)
    if (r.mode == mode)
      row = &r;
  if (!row)
    return fail();
  ocmodbp->ocmodb_only_cusip = row->only_cusip;
  cmodbp->cmodb_cusipinf_use = row->cusipinf_use;
  cmodbp->cmodb_inf_type = row->inf_type;
  cmodbp->cmodb_dbinf_fld_names = row->fld_names;
  if (row->inf_fn)
    cmodbp->cmodb_inf_fn = row->inf_fn;

  cmodb_init_inf_path(cmodbp, dir);
  if (cmodbp->cmodb_cusipinf_use == 0 || cmodbp->cmodb_cusipinf_use == 1)
    if (cmodb_init_cusip_inf(ocmodbp, cmodbp, cmodbp->cmodb_cusipinf_use))
      return fail();
  if (mode <= 5) {
    int kinds[7];
    memcpy(kinds, row->tbls, sizeof kinds);
    ocmodb_setup_altid_tbls(ocmodbp, row->n_tbls, kinds, nullptr);
  }
  if (cmodbp->cmodb_inf_type == CMODB_INF_PERFDATA) {
    cmodbp->cmodb_pdp = orvelsys_alloc_n<CMODB_PD>(1, nullptr, cmodbinf_errdie);
    cmodbp->cmodb_pdp->pd_path_type = miscp->ocmodbmisc_pd_path_type;
    const int ok = cmodb_pd_load_spec(cmodbp);
    if (cmodbp->cmodb_pdp->pd_error_msg)
      miscp->ocmodbmisc_errmsg = cmodb_strdup(cmodbp->cmodb_pdp->pd_error_msg);
    if (!ok)
      return fail();
    return ocmodbp;
  }
  if (!ocmodbp->ocmodb_only_cusip && cmodb_init_db_inf(ocmodbp, cmodbp, in_memory_bool))
    return fail();
  return ocmodbp;
}

extern "C" void ocmodb_free(OCMODB **loc_ocmodbp) {
  if (!loc_ocmodbp || !*loc_ocmodbp)
    return;
  OCMODB *ocmodbp = *loc_ocmodbp;
  if (!ocmodb_valid(ocmodbp))
    cmodb_fatal("OCMODB_FREE:  bad OCMODB pointer");
  for (OCMODBREC *r = ocmodbp->ocmodb_recanchor; r;) {
    OCMODBREC *next = r->ocmodbrec_cmodbinf.cmodbinf_next;
    orvelsys_free(r, sizeof(OCMODBREC), nullptr, cmodbinf_errdie);
    r = next;
  }
  ocmodbp->ocmodb_recanchor = nullptr;
  cmodb_strfree(&ocmodbp->ocmodb_cusip_fn);
  cmodb_strfree(&ocmodbp->ocmodb_dbinf_fn);
  cmodb_strfree(&ocmodbp->ocmodb_errbuff);
  free_expr_unlink(ocmodbp->ocmodb_toptkn);
  ocmodbp->ocmodb_toptkn = nullptr;

  CMODB *cmodbp = cmodb_of(ocmodbp);
  cmodb_strfree(&cmodbp->cmodb_inf_path);
  cmodb_free_csptbls(cmodbp);
  cmodb_free_named_csptbs(cmodbp);
  dp_close_datapipe(&cmodbp->cmodb_dbinf_datapipe);
  orvelsys_free(cmodbp->cmodb_dbinf_v_fldno, 0, nullptr, cmodbinf_errdie);
  cmodb_free_internal_deal(&cmodbp->cmodb_cmop);
  if (cmodbp->cmodb_inf_type == CMODB_INF_PERFDATA)
    cmodb_pd_free(cmodbp);
  cmodb_free_trname_lnames(cmodbp);
  orvelsys_free(cmodbp, sizeof(CMODB), nullptr, cmodbinf_errdie);
  orvelsys_free(ocmodbp, sizeof(OCMODB), nullptr, cmodbinf_errdie);
  *loc_ocmodbp = nullptr;
}
