// The INDEXES list file of the CDI directory: the indices a deal database
// adds to the standard ones, loaded once per environment.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datapipe/datapipe.h"
#include "deal/cmo.h"
#include "deal/cmoutil.h"
#include "parser/cmodefine.h"
#include "parser/cmoread.h"
#include "sys/datecalc.h"

namespace {

// The standard indices an estimate may refer to: LIBOR_1MO to LIBOR_10YR_SWAP.
constexpr int N_STANDARD_ESTIMATE_REFS = 22;
constexpr long HISTORY_YES_SINCE = 19800101;

enum { F_NAME, F_FULLNAME, F_HISTORY, F_ESTIMATE, F_SPREAD, F_TYPE, F_CURCODE, F_FLOOR, F_VARIANT, N_FIELDS };
const char *const field_names[N_FIELDS] = {"NAME",   "FULLNAME", "HISTORY", "ESTIMATE", "SPREAD",
                                           "TYPE",   "CURCODE",  "FLOOR",   "VARIANT"};

// The value of a text field, or "" when it has none.
std::string fld_text(DATAPIPE *dpp, int fldno) {
  if (fldno < 0 || fldno >= dpp->datapipe_n_datafld || !dpp->datapipe_v_dataval)
    return "";
  const DATAVALUE *dv = &dpp->datapipe_v_dataval[fldno];
  switch (dv->dataval_datatype) {
  case DP_DATATYPE_STR:
    return dv->dataval_value.strval ? dv->dataval_value.strval : "";
  case DP_DATATYPE_CHR:
    return dv->dataval_value.chrval ? std::string(1, dv->dataval_value.chrval) : "";
  default: {
    const double d = dp_fld_dblval(dpp, fldno, nullptr);
    if (d == DP_NA_DBL)
      return "";
    char buff[40];
    snprintf(buff, sizeof buff, "%.15g", d);
    return buff;
  }
  }
}

double fld_number(DATAPIPE *dpp, int fldno) {
  if (fldno < 0)
    return 0;
  const double d = dp_fld_dblval(dpp, fldno, nullptr);
  return d == DP_NA_DBL ? 0 : d;
}

std::string upper(std::string s) {
  for (char &c : s)
    c = (char)toupper((unsigned char)c);
  return s;
}

char *copy_or_null(CMO *cmop, const std::string &s, bool present) {
  return present ? orvelsys_cpymalloc(s.c_str(), &cmop->cmo_orvelsys, nullptr) : nullptr;
}

void check_failed(CMO *cmop, int level, const char *msg) {
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= level)
    cm_errdie_checking(cmop, level, msg);
}

// The list as read; it goes to the environment only once it is whole.
struct List {
  CMO *cmop;
  char **names = nullptr;
  INDEXIDL **records = nullptr;
  int n = 0;
  int capacity = 0; /* rows, besides the closing NULL */
  // The bound from the file's record lengths is only an estimate: a row
  // past it gets room instead of being written beyond the vectors.
  void make_room() {
    if (n < capacity)
      return;
    const int64_t grown = 2 * (int64_t)capacity + 8;
    ORVELSYS *sysp = &cmop->cmo_orvelsys;
    names = (char **)orvelsys_realloc(names, (capacity + 1) * (int64_t)sizeof(char *),
                                      (grown + 1) * (int64_t)sizeof(char *), sysp, nullptr);
    records = (INDEXIDL **)orvelsys_realloc(records, (capacity + 1) * (int64_t)sizeof(INDEXIDL *),
                                            (grown + 1) * (int64_t)sizeof(INDEXIDL *), sysp, nullptr);
    for (int64_t i = capacity + 1; i <= grown; i++)
      names[i] = nullptr, records[i] = nullptr;
    capacity = (int)grown;
  }
  ~List() {
    for (int i = 0; i < n; i++) {
      orvelsys_free(names[i], 0, &cmop->cmo_orvelsys, nullptr);
      cm_free_indexidlp(cmop, &records[i]);
    }
    orvelsys_free(names, 0, &cmop->cmo_orvelsys, nullptr);
    orvelsys_free(records, 0, &cmop->cmo_orvelsys, nullptr);
  }
};

struct OpenFile {
  CMO *cmop;
  DATAPIPE *dpp = nullptr;
  char *fn = nullptr;
  ~OpenFile() {
    dp_close_datapipe(&dpp);
    orvelsys_free(fn, 0, &cmop->cmo_orvelsys, nullptr);
  }
};

long history_since(CMO *cmop, const std::string &text, const char *fn) {
  if (upper(text) == "YES")
    return HISTORY_YES_SINCE;
  if (text.empty() || !isdigit((unsigned char)text[0]))
    return 0;
  const long date = atol(text.c_str());
  if (valid_yyyymmdd(date))
    return date;
  char msg[600];
  snprintf(msg, sizeof msg, "Incorrect Known History Since date %ld in file %.400s", date, fn);
  check_failed(cmop, 12, msg);
  return 0;
}

void read_rows(CMO *cmop, DATAPIPE *dpp, const int *fld, List &list, const char *fn) {
  while (dp_read_datapipe(dpp) == DP_NO_ERROR) {
    const std::string name = fld_text(dpp, fld[F_NAME]);
    if (name.empty() || name[0] == '!')
      continue;
    list.make_room();
    auto *r = (INDEXIDL *)orvelsys_sizemalloc_exact(sizeof(INDEXIDL), &cmop->cmo_orvelsys, nullptr);
    list.names[list.n] = orvelsys_cpymalloc(upper(name).c_str(), &cmop->cmo_orvelsys, nullptr);
    list.records[list.n] = r;
    list.n++;
    r->indexidl_name = orvelsys_cpymalloc(upper(name).c_str(), &cmop->cmo_orvelsys, nullptr);
    r->indexidl_fullname = copy_or_null(cmop, fld_text(dpp, fld[F_FULLNAME]), true);
    r->indexidl_known_history_since = history_since(cmop, fld_text(dpp, fld[F_HISTORY]), fn);
    r->indexidl_estimated_ref = copy_or_null(cmop, upper(fld_text(dpp, fld[F_ESTIMATE])), fld[F_ESTIMATE] >= 0);
    r->indexidl_estimated_ref_spread = fld_number(dpp, fld[F_SPREAD]);
    r->indexidl_type = copy_or_null(cmop, upper(fld_text(dpp, fld[F_TYPE])), fld[F_TYPE] >= 0);
    r->indexidl_curcode = copy_or_null(cmop, upper(fld_text(dpp, fld[F_CURCODE])), fld[F_CURCODE] >= 0);
    r->indexidl_floor = fld_number(dpp, fld[F_FLOOR]);
    if (fld[F_VARIANT] >= 0) {
      std::string v = fld_text(dpp, fld[F_VARIANT]);
      v.erase(0, v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
      r->indexidl_variant_str = copy_or_null(cmop, upper(v), true);
    }
  }
}

bool is_listed_or_standard(CMOENV *e, const List &list, const char *ref) {
  for (int i = 0; i < list.n; i++)
    if (strcmp(list.names[i], ref) == 0)
      return true;
  for (int i = 0; i < N_STANDARD_ESTIMATE_REFS && i <= e->cmoenv_max_n_index_name; i++)
    if (e->cmoenv_vindex_names[i] && strcmp(e->cmoenv_vindex_names[i], ref) == 0)
      return true;
  return false;
}

void cross_check(CMO *cmop, CMOENV *e, const List &list, const char *fn) {
  char msg[900];
  for (int i = 0; i < list.n; i++) {
    const INDEXIDL *r = list.records[i];
    if (!r->indexidl_estimated_ref || !r->indexidl_estimated_ref[0])
      continue;
    if (!is_listed_or_standard(e, list, r->indexidl_estimated_ref)) {
      snprintf(msg, sizeof msg, "Incorrect ESTIMATE reference %.200s for index %.200s in file %.400s",
               r->indexidl_estimated_ref, r->indexidl_name, fn);
      check_failed(cmop, 12, msg);
    }
    if (r->indexidl_known_history_since) {
      snprintf(msg, sizeof msg, "Index %.200s could not have both HISTORY=YES and ESTIMATE columns in file %.400s",
               r->indexidl_name, fn);
      check_failed(cmop, 12, msg);
    }
  }
}

void load_into(CMOENV *e, CMO *cmop) {
  OpenFile f{cmop};
  char *prefix = orvelsys_cpymalloc(cmop->cmo_prefix_cdiname ? cmop->cmo_prefix_cdiname : "", &cmop->cmo_orvelsys,
                                    nullptr);
  f.fn = orvelsys_make_filename(&prefix, "INDEXES", "IDL", nullptr, 0, 0, &cmop->cmo_orvelsys, nullptr);
  orvelsys_free(prefix, 0, &cmop->cmo_orvelsys, nullptr);
  f.dpp = cmo_open_datapipe(cmop, f.fn);
  if (!f.dpp) {
    char msg[600];
    snprintf(msg, sizeof msg, "Missing or bad file: \"%.500s\"", f.fn);
    check_failed(cmop, 12, msg);
    return;
  }
  int fld[N_FIELDS];
  for (int i = 0; i < N_FIELDS; i++)
    fld[i] = dp_fldname_to_fldno(f.dpp, field_names[i]);
  if (fld[F_NAME] < 0 || fld[F_FULLNAME] < 0 || fld[F_HISTORY] < 0) {
    char msg[600];
    snprintf(msg, sizeof msg, "Unable to find one of the mandatory fields in file %.500s", f.fn);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
  }
  dp_load_all_data_in_cache(f.dpp);
  dp_seek_datapipe(f.dpp, 0, 0);
  const int64_t span = f.dpp->datapipe_end_filepos - f.dpp->datapipe_start_filepos;
  const int64_t max_rows = (span > 0 ? span : 0) / (f.dpp->datapipe_min_reclen > 0 ? f.dpp->datapipe_min_reclen : 1);
  List list{cmop};
  list.names = (char **)orvelsys_sizemalloc_exact((max_rows + 1) * (int64_t)sizeof(char *), &cmop->cmo_orvelsys,
                                                  nullptr);
  list.records = (INDEXIDL **)orvelsys_sizemalloc_exact((max_rows + 1) * (int64_t)sizeof(INDEXIDL *),
                                                        &cmop->cmo_orvelsys, nullptr);
  list.capacity = (int)(max_rows < 0x7fffffff ? max_rows : 0x7ffffffe);
  read_rows(cmop, f.dpp, fld, list, f.fn);
  cross_check(cmop, e, list, f.fn);
  e->cmoenv_idl_indexes_names_list = list.names;
  e->cmoenv_v_idl_indexes = list.records;
  e->cmoenv_n_idl_indexes = list.n;
  list.names = nullptr;
  list.records = nullptr;
  list.n = 0;
}

}  // namespace

void cm_pars_indexes_idl_file_TS(CMOENV *cmoenvp, CMO *cmop) {
  CMOENV *e = cmoenvp;
  if (!e)
    e = cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active ? cm_thread_get_cmoenvp(cmop)
                                                                             : cmop->cmo_cmoenvp;
  if (!e || e->cmoenv_idl_indexes_names_list)
    return;
  if (e != cmop->cmo_cmoenvp) {
    // A worker's copy loads into the shared environment under the index lock.
    cm_errdie(cmop, 0, nullptr, "not yet supported: index lists on worker threads", "", "");
    CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
  }
  load_into(e, cmop);
}

int cm_index_from_indexes_idl_file(CMO *cmop, char *index_name) {
  CMOENV *e = cmop->cmo_cmoenvp;
  if (!e)
    return -1;
  if (!e->cmoenv_idl_indexes_names_list)
    cm_pars_indexes_idl_file_TS(nullptr, cmop);
  if (!e->cmoenv_idl_indexes_names_list || !index_name)
    return -1;
  for (int i = 0; i < e->cmoenv_n_idl_indexes; i++)
    if (strcmp(e->cmoenv_idl_indexes_names_list[i], index_name) == 0)
      return i;
  return -1;
}

void cm_add_indexes_idl_to_index_name_list(CMO *cmop, int no_duplicate) {
  CMOENV *e = cmop->cmo_cmoenvp;
  if (!e || !e->cmoenv_idl_indexes_names_list)
    return;
  for (int i = 0; i < e->cmoenv_n_idl_indexes; i++) {
    INDEXIDL *r = e->cmoenv_v_idl_indexes[i];
    if (no_duplicate) {
      bool known = false;
      for (int k = 0; k <= e->cmoenv_max_n_index_name && !known; k++)
        known = e->cmoenv_vindex_names[k] && strcmp(e->cmoenv_vindex_names[k], r->indexidl_name) == 0;
      if (known)
        continue;
    }
    cm_add_new_extended_index(cmop, r->indexidl_name, r->indexidl_fullname, r);
  }
}

int cm_add_new_extended_index(CMO *cmop, const char *index_name, const char *index_fullname, INDEXIDL *indexidlp) {
  (void)index_fullname;  // the record carries it
  CMOENV *e = cmop->cmo_cmoenvp;
  const int old_n = e->cmoenv_max_n_index_name + 2;  // with the closing NULL
  const int no = e->cmoenv_max_n_index_name + 1;
  e->cmoenv_vindex_names = (char **)orvelsys_realloc(e->cmoenv_vindex_names, old_n * (int64_t)sizeof(char *),
                                                     (old_n + 1) * (int64_t)sizeof(char *), &cmop->cmo_orvelsys,
                                                     nullptr);
  e->cmoenv_vindex_datas = (INDEXIDL **)orvelsys_realloc(e->cmoenv_vindex_datas, old_n * (int64_t)sizeof(INDEXIDL *),
                                                         (old_n + 1) * (int64_t)sizeof(INDEXIDL *),
                                                         &cmop->cmo_orvelsys, nullptr);
  e->cmoenv_vindex_names[no] = orvelsys_cpymalloc(index_name, &cmop->cmo_orvelsys, nullptr);
  e->cmoenv_vindex_names[no + 1] = nullptr;
  e->cmoenv_vindex_datas[no] = indexidlp;
  e->cmoenv_vindex_datas[no + 1] = nullptr;
  if (indexidlp)
    indexidlp->indexidl_attached_to_cmoenv_vindex_datas = 1;
  e->cmoenv_max_n_index_name = no;
  cm_fill_deal_extended_index_info(cmop);
  return no;
}

void cm_fill_deal_extended_index_info(CMO *cmop) { cm_alloc_cmo_vindex_info(cmop); }
