// Performance data: the file-type specification, the scope functions of the
// search formula, the loading of one deal's data files into history records
// (deal-status rows included), and freeing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dealdb/cmodbinf_int.h"
#include "formula/expr.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"

static const int PD_INITIAL_CAPACITY = 100;

void cmodb_pd_add_error_message(CMODB *cmodbp, const char *msg) {
  if (!msg || !cmodbp->cmodb_pdp)
    return;
  cmodb_strfree(&cmodbp->cmodb_pdp->pd_error_msg);
  cmodbp->cmodb_pdp->pd_error_msg = cmodb_strdup(msg);
}

template <class... A>
static void pd_msgf(CMODB *cmodbp, const char *fmt, A... args) {
  char msg[800];
  snprintf(msg, sizeof msg, fmt, args...);
  cmodb_pd_add_error_message(cmodbp, msg);
}

static double env_number(DATAPIPE *dpp, const char *name, bool *loc_found) {
  *loc_found = false;
  DATAENV *env = dp_envp_from_envname(dpp, name);
  if (!env)
    return 0;
  const DATAVALUE &v = env->dataenv_value;
  if (v.dataval_datatype == DP_DATATYPE_DBL && v.dataval_value.dblval != DP_NA_DBL) {
    *loc_found = true;
    return v.dataval_value.dblval;
  }
  if (v.dataval_datatype == DP_DATATYPE_INT && v.dataval_value.intval != DP_NA_INT) {
    *loc_found = true;
    return v.dataval_value.intval;
  }
  return 0;
}

/* ------------------------------------------------------------------ */
/* Specification                                                        */
/* ------------------------------------------------------------------ */

int cmodb_pd_load_spec(CMODB *cmodbp) {
  CMODB_PD *pdp = cmodbp->cmodb_pdp;
  const std::string prefix = cmodbp->cmodb_inf_path ? cmodbp->cmodb_inf_path : "";
  const std::string fn = prefix + "PD_FILE.INF";
  ORVELFILE *ofp = cmodb_orvelfile_fopen(cmodbp, fn.c_str());
  if (!ofp) {
    cmodb_pd_add_error_message(cmodbp, "Parsing error: Missing PD_FILE.INF file");
    return 0;
  }
  const std::string shown = ofp->orvelfile_fn ? ofp->orvelfile_fn : fn;
  DATAPIPE *dpp = dp_open_datapipe(ofp, 5, nullptr, 1, nullptr, cmodbp);
  if (!dpp) {
    orvelfile__free(&ofp, nullptr, cmodbinf_errdie);
    pd_msgf(cmodbp, "Unknown Parsing error at %.500s", shown.c_str());
    return 0;
  }
  dpp->datapipe_free_orvelfilep = 1;
  bool found = false;
  double n = env_number(dpp, "N_FILE_TYPES_35F", &found);
  if (!found)
    n = env_number(dpp, "N_FILE_TYPES", &found);
  if (!found || n <= 0 || n > 100000) {
    dp_close_datapipe(&dpp);
    pd_msgf(cmodbp, "Unknown Parsing error at %.500s", shown.c_str());
    return 0;
  }
  auto *spec = orvelsys_alloc_n<PERFDATA_SPEC>(1, nullptr, cmodbinf_errdie);
  const int count = (int)n;
  spec->pds_n_file_types = count;
  spec->pds_v_file_types = orvelsys_alloc_n<char *>(count + 1, nullptr, cmodbinf_errdie);
  spec->pds_v_file_type_aliases = orvelsys_alloc_n<char *>(count + 1, nullptr, cmodbinf_errdie);
  const int ft_fld = dp_fldname_to_fldno(dpp, "FILE_TYPE");
  const int alias_fld = dp_fldname_to_fldno(dpp, "FILE_TYPE_ALIAS");
  for (int i = 0; i < count; i++) {
    if (dp_read_datapipe(dpp) != DP_NO_ERROR) {
      dp_close_datapipe(&dpp);
      cmodb_pd_free_spec(&spec);
      pd_msgf(cmodbp, "Unknown Parsing error at %.500s", shown.c_str());
      return 0;
    }
    if (const char *t = cmodb_fld_text(dpp, ft_fld))
      spec->pds_v_file_types[i] = cmodb_strdup(t);
    if (const char *t = cmodb_fld_text(dpp, alias_fld))
      spec->pds_v_file_type_aliases[i] = cmodb_strdup(t);
  }
  dp_close_datapipe(&dpp);

  const std::string mfn = prefix + "PD_FIELD.INF";
  if (ORVELFILE *mofp = cmodb_orvelfile_fopen(cmodbp, mfn.c_str())) {
    spec->pds_master_fmt_fn = cmodb_strdup(mofp->orvelfile_fn ? mofp->orvelfile_fn : mfn.c_str());
    DATAPIPE *mdpp = dp_open_datapipe(mofp, 5, nullptr, 1, nullptr, cmodbp);
    if (mdpp) {
      mdpp->datapipe_free_orvelfilep = 1;
      dp_load_all_data_in_cache(mdpp);
      spec->pds_master_fmt_dpp = mdpp;
    } else {
      orvelfile__free(&mofp, nullptr, cmodbinf_errdie);
    }
  }
  pdp->pd_specp = spec;
  return 1;
}

/* ------------------------------------------------------------------ */
/* Scope functions and symbols of the search formula                    */
/* ------------------------------------------------------------------ */

static CMODB *host_of(void *tkn, double *loc_assigned, int *loc_assigning) {
  void *sysp = nullptr;
  double v = 0;
  const int a = parseval_assign_val((char *)tkn, &v, &sysp);
  if (loc_assigned)
    *loc_assigned = v;
  if (loc_assigning)
    *loc_assigning = a;
  return (CMODB *)sysp;
}

static void set_deal_scope(CMODB_PD *pdp, const std::vector<const char *> &names) {
  const int n = (int)names.size();
  pdp->pd_v_dealnames = orvelsys_alloc_n<char *>(n + 1, nullptr, cmodbinf_errdie);
  pdp->pd_n_dealnames = n;
  for (int i = 0; i < n; i++) {
    if (!names[i])
      continue;
    bool repeated = false;
    for (int j = 0; j < i; j++)
      repeated = repeated || (names[j] && strcmp(names[j], names[i]) == 0);
    if (!repeated)
      pdp->pd_v_dealnames[i] = cmodb_strdup(names[i]);
  }
}

static void add_entity_type(CMODB_PD *pdp, int ft, int capacity) {
  if (!pdp->pd_v_entity_types) {
    pdp->pd_v_entity_types = orvelsys_alloc_n<char *>(capacity + 1, nullptr, cmodbinf_errdie);
    pdp->pd_v_entity_type_to_spec_file_type = orvelsys_alloc_n<int>(capacity + 1, nullptr, cmodbinf_errdie);
    pdp->pd_n_entity_types = 0;
  }
  for (int i = 0; i < pdp->pd_n_entity_types; i++)
    if (pdp->pd_v_entity_type_to_spec_file_type[i] == ft)
      return;
  const char *name = pdp->pd_specp->pds_v_file_types[ft];
  pdp->pd_v_entity_types[pdp->pd_n_entity_types] = cmodb_strdup(name ? name : "");
  pdp->pd_v_entity_type_to_spec_file_type[pdp->pd_n_entity_types++] = ft;
}

static void free_entity_types(CMODB_PD *pdp) {
  Orvelsys_free_vector_of_strings(&pdp->pd_v_entity_types, pdp->pd_n_entity_types > 0 ? pdp->pd_n_entity_types : 0,
                                  nullptr, cmodbinf_errdie);
  orvelsys_free(pdp->pd_v_entity_type_to_spec_file_type, 0, nullptr, cmodbinf_errdie);
  pdp->pd_v_entity_type_to_spec_file_type = nullptr;
}

double cmodb_pd_eval_userfuncs(void *tkn, int fcnno, double *args, int nargs) {
  CMODB *cmodbp = host_of(tkn, nullptr, nullptr);
  if (fcnno != 0 && fcnno != 1) {
    cmodb_pd_add_error_message(cmodbp, "Unknown function in criteria string");
    return 0;
  }
  if (nargs <= 0)
    return 0;
  if (!cmodbp->cmodb_in_find_init)
    return 1;
  CMODB_PD *pdp = cmodbp->cmodb_pdp;
  std::vector<const char *> texts;
  for (int i = 0; i < nargs; i++)
    texts.push_back(parseval_num2qword((char *)tkn, args[i]));
  if (fcnno == 0) {
    if (pdp->pd_n_dealnames > 0) {
      pd_msgf(cmodbp, "DEALNAME scope has already been specified. Ignoring additional use of %s()",
              cmodb_pd_userfuncs[0]);
      return 1;
    }
    set_deal_scope(pdp, texts);
    return 1;
  }
  if (pdp->pd_n_entity_types > 0) {
    pd_msgf(cmodbp, "ENTITY_TYPE scope has already been specified. Ignoring additional use of %s()",
            cmodb_pd_userfuncs[1]);
    return 1;
  }
  free_entity_types(pdp);
  pdp->pd_n_entity_types = 0;
  if (nargs == 1 && texts[0] && strcmp(texts[0], "*") == 0)
    return 1;
  const PERFDATA_SPEC *spec = pdp->pd_specp;
  const int nft = spec ? spec->pds_n_file_types : 0;
  for (const char *t : texts) {
    if (!t)
      continue;
    bool matched = false;
    for (int ft = 0; ft < nft && !matched; ft++)
      if (spec->pds_v_file_types[ft] && strncmp(spec->pds_v_file_types[ft], t, 30) == 0) {
        add_entity_type(pdp, ft, nft);
        matched = true;
      }
    for (int ft = 0; ft < nft && !matched; ft++)
      if (spec->pds_v_file_type_aliases[ft] && strncmp(spec->pds_v_file_type_aliases[ft], t, 30) == 0)
        add_entity_type(pdp, ft, nft);
    bool any_alias = matched;
    for (int ft = 0; ft < nft && !any_alias; ft++)
      any_alias = spec->pds_v_file_type_aliases[ft] && strncmp(spec->pds_v_file_type_aliases[ft], t, 30) == 0;
    if (!any_alias)
      pd_msgf(cmodbp, "Ignoring unknown entity type of %.200s given in %s", t, cmodb_pd_userfuncs[1]);
  }
  if (pdp->pd_n_entity_types <= 0) {
    free_entity_types(pdp);
    pdp->pd_n_entity_types = -1;
  }
  return 1;
}

static double first_value(char *tkn, const OCMODBREC_DATAHIST *r) {
  const bool none = r->datahist_n_data_value <= 0;
  switch (r->datahist_datatype) {
    case OCMO_DATAHIST_CHR:
      return none || !r->datahist_v_datavals.chrvals ? DP_NA_INT : r->datahist_v_datavals.chrvals[0] - '0';
    case OCMO_DATAHIST_INT:
      return none ? OCMO_DATAHIST_NA_INT : (double)r->datahist_v_datavals.intvals[0];
    case OCMO_DATAHIST_DATE:
      return none ? OCMO_DATAHIST_NA_INT : (double)r->datahist_v_datavals.datevals[0];
    case OCMO_DATAHIST_DBL:
      return none ? DP_NA_DBL : r->datahist_v_datavals.dblvals[0];
    case OCMO_DATAHIST_STR:
      if (none || !r->datahist_v_datavals.strvals[0])
        return DP_NA_DBL;
      return parseval_qword2num(tkn, r->datahist_v_datavals.strvals[0], 1);
    default:
      return DP_NA_DBL;
  }
}

double cmodb_pd_eval_symnames(void *tkn, int symno, int) {
  double assigned = 0;
  int assigning = 0;
  CMODB *cmodbp = host_of(tkn, &assigned, &assigning);
  CMODB_PD *pdp = cmodbp->cmodb_pdp;
  if (cmodbp->cmodb_in_find_init) {
    if (assigning) {
      const char *text = parseval_num2qword((char *)tkn, assigned);
      if ((symno == 0 || symno == 1) && pdp->pd_n_dealnames == 0 && text)
        set_deal_scope(pdp, {text});
      else
        cmodb_pd_add_error_message(cmodbp, "Assignment ( i.e. := ) is ignored for all fields except for DEALNAME. ");
    }
    return DP_NA_DBL;
  }
  const OCMODBREC *cur = pdp->pd_ocmodb_now_at_dbrecp;
  if (!cur)
    return DP_NA_DBL;
  const OCMODBREC_DATAHIST *r = &cur->ocmodbrec_datahist;
  auto text = [&](const char *s) { return parseval_qword2num((char *)tkn, s, 1); };
  double v;
  switch (symno) {
    case 0:
    case 1:
      v = text(r->datahist_deal_name);
      break;
    case 2:
    case 3:
      v = text(r->datahist_item_name);
      break;
    case 4:
      v = text(r->datahist_entity_name);
      break;
    case 5:
      v = text(r->datahist_entity_type);
      break;
    case 6:
      v = (double)r->datahist_latest_info_date;
      break;
    case 7:
      v = (double)r->datahist_earliest_info_date;
      break;
    case 8:
      v = r->datahist_n_data_value;
      break;
    case 9:
      v = first_value((char *)tkn, r);
      break;
    default:
      v = DP_NA_DBL;
  }
  // An assignment in the search keeps the records that carry that value.
  if (assigning)
    return v == assigned ? 1 : 0;
  return v;
}

/* ------------------------------------------------------------------ */
/* Data files                                                           */
/* ------------------------------------------------------------------ */

char *cmodb_pd_data_fn(CMODB *cmodbp, const char *dealname, const char *file_type) {
  if (!cmodb_safe_name(dealname) || !cmodb_safe_name(file_type))
    return nullptr;
  const char *prefix = cmodbp->cmodb_inf_path ? cmodbp->cmodb_inf_path : "";
  char fn[2048];
  const int sep = '/';
  if (cmodbp->cmodb_pdp->pd_path_type == 1)
    snprintf(fn, sizeof fn, "%sdata%c0000%call_deals_path%c%s.pd_%s.dat", prefix, sep, sep, sep, dealname, file_type);
  else
    snprintf(fn, sizeof fn, "%sdata%c0000%c%s%c%s.pd_%s.dat", prefix, sep, sep, dealname, sep, dealname, file_type);
  return cmodb_strdup(fn);
}

int cmodb_pd_file_has_dp_header(CMODB *, ORVELFILE *orvelfilep, char **) {
  char head[10];
  const size_t n = orvelfile__fread(head, 1, sizeof head, orvelfilep);
  orvelfile__fseek(orvelfilep, 0, SEEK_SET);
  return n == sizeof head && memcmp(head, "! PERFDATA", 10) == 0;
}

static void set_errtext(char **errtext, const char *msg) {
  if (errtext)
    *errtext = cmodb_strdup(msg);
}

// Master format lines, read once from the master format records.
static bool load_master_lines(PERFDATA_SPEC *spec) {
  if (spec->pds_v_master_fmt)
    return true;
  DATAPIPE *mdpp = spec->pds_master_fmt_dpp;
  bool found = false;
  const double nlines = env_number(mdpp, "N_FORMAT_LINES", &found);
  int capacity = found && nlines >= 0 && nlines < 1e6 ? (int)nlines + 2 : 9999;
  char **lines = orvelsys_alloc_n<char *>(capacity, nullptr, cmodbinf_errdie);
  int n = 0;
  const int fld = dp_fldname_to_fldno(mdpp, "PD_FORMAT_LINE");
  dp_seek_datapipe(mdpp, 0, 0);
  while (dp_read_datapipe(mdpp) == DP_NO_ERROR) {
    const char *t = cmodb_fld_text(mdpp, fld);
    if (!t)
      continue;
    if (n + 1 >= capacity) {
      lines = (char **)orvelsys_realloc(lines, (int64_t)sizeof(char *) * capacity,
                                        (int64_t)sizeof(char *) * capacity * 2, nullptr, cmodbinf_errdie);
      capacity *= 2;
    }
    lines[n++] = cmodb_strdup(t);
  }
  lines[n] = nullptr;
  spec->pds_v_master_fmt = lines;
  spec->pds_n_master_fmt = n;
  return true;
}

DATAPIPE *cmodb_pd_open_file(CMODB *cmodbp, ORVELFILE *orvelfilep, char **errtext) {
  const char *fn = orvelfilep->orvelfile_fn ? orvelfilep->orvelfile_fn : "";
  char msg[1200];
  DATAPIPE *dpp;
  if (cmodb_pd_file_has_dp_header(cmodbp, orvelfilep, errtext)) {
    dpp = dp_open_datapipe(orvelfilep, 5, nullptr, 1, nullptr, cmodbp);
  } else {
    PERFDATA_SPEC *spec = cmodbp->cmodb_pdp->pd_specp;
    if (!spec || !spec->pds_master_fmt_dpp) {
      snprintf(msg, sizeof msg, "Unable to parse file %.1000s. Invalid or missing %s.INF format file", fn, "PD_FIELD");
      set_errtext(errtext, msg);
      return nullptr;
    }
    load_master_lines(spec);
    dpp = dp_open_datapipe(orvelfilep, 5, spec->pds_v_master_fmt, 2, nullptr, cmodbp);
  }
  if (!dpp) {
    snprintf(msg, sizeof msg, "Unable to parse file %.1000s", fn);
    set_errtext(errtext, msg);
    return nullptr;
  }
  dpp->datapipe_free_orvelfilep = 1;
  return dpp;
}

double cmodb_pd_dpp_user_fcn(void *, void *tkn, double *args, int nargs) {
  if (nargs != 2)
    return DP_NA_DBL;
  const double v = args[0];
  const char *type = tkn ? parseval_num2qword((char *)tkn, args[1]) : nullptr;
  if (type && strncmp(type, "DBL", 3) == 0 && v >= 9.99e20 && v <= 9.9906e20)
    return DP_NA_DBL;
  if (type && strncmp(type, "INT", 3) == 0 && v >= 32000 && v <= 32006)
    return DP_NA_INT;
  return v;
}

/* ------------------------------------------------------------------ */
/* History records                                                      */
/* ------------------------------------------------------------------ */

static int history_type(int dp_type) {
  switch (dp_type) {
    case DP_DATATYPE_CHR:
      return OCMO_DATAHIST_CHR;
    case DP_DATATYPE_INT:
      return OCMO_DATAHIST_INT;
    case DP_DATATYPE_DATE:
      return OCMO_DATAHIST_DATE;
    case DP_DATATYPE_DBL:
      return OCMO_DATAHIST_DBL;
    case DP_DATATYPE_STR:
      return OCMO_DATAHIST_STR;
    default:
      return OCMO_DATAHIST_NONE;
  }
}

static int record_dp_type(int history) {
  static const int dp_types[6] = {DP_DATATYPE_NONE, DP_DATATYPE_CHR, DP_DATATYPE_INT,
                                  DP_DATATYPE_DBL,  DP_DATATYPE_STR, DP_DATATYPE_DATE};
  return history >= 0 && history <= 5 ? dp_types[history] : DP_DATATYPE_NONE;
}

int cmodb_pd_alloc_ocmodbrec_mem(OCMODBREC_DATAHIST *r, int dp_type, int n_old, int n_new) {
  const int ht = history_type(dp_type);
  if (ht == OCMO_DATAHIST_NONE) {
    r->datahist_datatype = OCMO_DATAHIST_NONE;
    return 0;
  }
  const int64_t width = ht == OCMO_DATAHIST_CHR ? 1 : 8;
  if (!r->datahist_v_datavals.dblvals) {
    const int64_t bytes = width * n_new + (ht == OCMO_DATAHIST_CHR ? 1 : 0);
    r->datahist_v_datavals.chrvals = (char *)orvelsys_sizemalloc_exact(bytes, nullptr, cmodbinf_errdie);
    r->datahist_datatype = ht;
  } else {
    const int64_t extra = ht == OCMO_DATAHIST_CHR ? 1 : 0;
    r->datahist_v_datavals.chrvals = (char *)orvelsys_realloc(r->datahist_v_datavals.chrvals, width * n_old + extra,
                                                              width * n_new + extra, nullptr, cmodbinf_errdie);
  }
  return 1;
}

int cmodb_pd_update_datahist_record(OCMODBREC_DATAHIST *r, long asof_date, const DATAVALUE *dv, int allow_dbl_cast) {
  if (!r || !dv)
    return 0;
  const int ht = history_type(dv->dataval_datatype);
  if (ht == OCMO_DATAHIST_NONE)
    return 0;
  const bool cast = allow_dbl_cast && ht == OCMO_DATAHIST_DBL &&
                    (r->datahist_datatype == OCMO_DATAHIST_INT || r->datahist_datatype == OCMO_DATAHIST_DATE);
  // A record without values yet takes the type of its first value.
  bool fresh = false;
  if (r->datahist_datatype == OCMO_DATAHIST_NONE && !r->datahist_v_datavals.dblvals) {
    cmodb_pd_alloc_ocmodbrec_mem(r, dv->dataval_datatype, 0, PD_INITIAL_CAPACITY);
    fresh = true;
  }
  // A vector holds one type only; a value of another type is not stored.
  if (!cast && ht != r->datahist_datatype)
    return 0;
  const int n = r->datahist_n_data_value;
  int *capp = (int *)r->datahist_internalp;
  if (!capp) {
    // Without a recorded capacity only the values held are known to fit.
    capp = orvelsys_alloc_n<int>(1, nullptr, cmodbinf_errdie);
    r->datahist_internalp = capp;
    *capp = fresh ? PD_INITIAL_CAPACITY : n;
  }
  if (!r->datahist_v_asof_dates)
    r->datahist_v_asof_dates = orvelsys_alloc_n<long>(*capp > 0 ? *capp : 1, nullptr, cmodbinf_errdie);
  if (n >= *capp) {
    const int newcap = *capp > 0 ? *capp * 2 : PD_INITIAL_CAPACITY;
    cmodb_pd_alloc_ocmodbrec_mem(r, record_dp_type(r->datahist_datatype), *capp, newcap);
    r->datahist_v_asof_dates = (long *)orvelsys_realloc(r->datahist_v_asof_dates, (int64_t)sizeof(long) * *capp,
                                                        (int64_t)sizeof(long) * newcap, nullptr, cmodbinf_errdie);
    *capp = newcap;
  }
  const auto &v = dv->dataval_value;
  auto &out = r->datahist_v_datavals;
  if (cast) {
    const bool na = v.dblval == DP_NA_DBL;
    if (r->datahist_datatype == OCMO_DATAHIST_INT)
      out.intvals[n] = na ? OCMO_DATAHIST_NA_INT : (long)v.dblval;
    else
      out.datevals[n] = na ? 0 : (long)v.dblval;
  } else {
    switch (ht) {
      case OCMO_DATAHIST_INT:
        out.intvals[n] = v.intval == DP_NA_INT ? OCMO_DATAHIST_NA_INT : v.intval;
        break;
      case OCMO_DATAHIST_DATE:
        out.datevals[n] = v.dateval;
        break;
      case OCMO_DATAHIST_DBL:
        out.dblvals[n] = v.dblval;
        break;
      case OCMO_DATAHIST_STR:
        out.strvals[n] = v.strval ? cmodb_strdup(v.strval) : nullptr;
        break;
      case OCMO_DATAHIST_CHR:
        out.chrvals[n] = v.chrval;
        break;
      default:
        break;
    }
  }
  if (asof_date > r->datahist_latest_info_date)
    r->datahist_latest_info_date = asof_date;
  if (r->datahist_earliest_info_date == 0 || (asof_date != 0 && asof_date < r->datahist_earliest_info_date))
    r->datahist_earliest_info_date = asof_date;
  r->datahist_v_asof_dates[n] = asof_date;
  r->datahist_n_data_value = n + 1;
  return 1;
}

static OCMODBREC *new_history_record(CMODB_PD *pdp, const char *item, const char *entity_type, const char *entity,
                                     int dp_type) {
  auto *rec = orvelsys_alloc_n<OCMODBREC>(1, nullptr, cmodbinf_errdie);
  OCMODBREC_DATAHIST *r = &rec->ocmodbrec_datahist;
  snprintf(r->datahist_deal_name, sizeof r->datahist_deal_name, "%s", pdp->pd_cur_dealname);
  snprintf(r->datahist_item_name, sizeof r->datahist_item_name, "%s", item);
  snprintf(r->datahist_entity_type, sizeof r->datahist_entity_type, "%s", entity_type);
  snprintf(r->datahist_entity_name, sizeof r->datahist_entity_name, "%s", entity ? entity : "");
  auto *capp = orvelsys_alloc_n<int>(1, nullptr, cmodbinf_errdie);
  *capp = PD_INITIAL_CAPACITY;
  r->datahist_internalp = capp;
  cmodb_pd_alloc_ocmodbrec_mem(r, dp_type, 0, PD_INITIAL_CAPACITY);
  r->datahist_v_asof_dates = orvelsys_alloc_n<long>(PD_INITIAL_CAPACITY, nullptr, cmodbinf_errdie);
  return rec;
}

static void free_history_record(OCMODBREC **loc_rec) {
  ocmodbrec_datahist_clean(&(*loc_rec)->ocmodbrec_datahist);
  orvelsys_free(*loc_rec, sizeof(OCMODBREC), nullptr, cmodbinf_errdie);
  *loc_rec = nullptr;
}

/* ------------------------------------------------------------------ */
/* Loading one deal                                                     */
/* ------------------------------------------------------------------ */

namespace {
// Names met in one file (entities, or items of deal-status rows) with
// their first record.
struct NameTable {
  HASH_TABLE *hash = nullptr;
  std::vector<OCMODBREC *> first;
  std::vector<std::string> names;
  NameTable() {
    orvelsys_make_hash_table(nullptr, 0, 4, nullptr, &hash);
    hash->hasht_keys_alloced = 1;  // the names met are transient texts
  }
  ~NameTable() { Orvelsys_free_hash_table(&hash, nullptr, cmodbinf_errdie); }
  int find(const std::string &name) const { return orvelsys_hash_lookup(name.c_str(), (int)name.size(), hash); }
  void add(const std::string &name, OCMODBREC *rec) {
    orvelsys_add_to_hash_table(hash, name.c_str(), (int)first.size(), nullptr);
    first.push_back(rec);
    names.push_back(name);
  }
};

struct FileCtx {
  CMODB *cmodbp;
  CMODB_PD *pdp;
  DATAPIPE *dpp;
  int ft;
  const char *ft_name;
  OCMODBREC **head;
  OCMODBREC *tail;
  std::vector<int> items;
  int f_asof, f_yymm, f_dispty, f_dispval, f_field, f_groupno, f_number, f_percent, f_balance;
};
}  // namespace

static void append_to_list(FileCtx &c, OCMODBREC *rec) {
  if (!*c.head)
    *c.head = rec;
  else
    c.tail->ocmodbrec_datahist.datahist_next = rec;
  c.tail = rec;
}

static long row_asof_date(FileCtx &c) {
  DATAPIPE *dpp = c.dpp;
  if (c.f_asof >= 0) {
    const DATAVALUE &v = dpp->datapipe_v_dataval[c.f_asof];
    if (v.dataval_datatype == DP_DATATYPE_DATE && v.dataval_value.dateval != 0)
      return v.dataval_value.dateval;
  }
  if (c.f_yymm >= 0) {
    const DATAVALUE &v = dpp->datapipe_v_dataval[c.f_yymm];
    if (v.dataval_datatype == DP_DATATYPE_DATE && v.dataval_value.dateval != 0)
      return v.dataval_value.dateval;
    if (v.dataval_datatype == DP_DATATYPE_STR && v.dataval_value.strval && v.dataval_value.strval[0])
      return conv_yymm_to_yyyymmdd(atoi(v.dataval_value.strval));
  }
  return 0;
}

static double row_double(FileCtx &c, int fldno) {
  if (fldno < 0)
    return DP_NA_DBL;
  const DATAVALUE &v = c.dpp->datapipe_v_dataval[fldno];
  return v.dataval_datatype == DP_DATATYPE_DBL ? v.dataval_value.dblval : DP_NA_DBL;
}

static void dealstat_add(FileCtx &c, NameTable &items, const std::string &item, const std::string &group, double value,
                         long asof) {
  DATAVALUE dv{};
  dv.dataval_datatype = DP_DATATYPE_DBL;
  dv.dataval_value.dblval = value;
  const int k = items.find(item);
  OCMODBREC *target = nullptr;
  if (k >= 0) {
    OCMODBREC *last = nullptr;
    for (OCMODBREC *r = items.first[k]; r && item == r->ocmodbrec_datahist.datahist_item_name;
         r = r->ocmodbrec_datahist.datahist_next) {
      last = r;
      if (group == r->ocmodbrec_datahist.datahist_entity_name) {
        target = r;
        break;
      }
    }
    if (!target) {
      target = new_history_record(c.pdp, item.c_str(), c.ft_name, group.c_str(), DP_DATATYPE_DBL);
      c.pdp->pd_n_recs_by_file_type[c.ft]++;
      target->ocmodbrec_datahist.datahist_next = last->ocmodbrec_datahist.datahist_next;
      last->ocmodbrec_datahist.datahist_next = target;
      if (c.tail == last)
        c.tail = target;
    }
  } else {
    target = new_history_record(c.pdp, item.c_str(), c.ft_name, group.c_str(), DP_DATATYPE_DBL);
    c.pdp->pd_n_recs_by_file_type[c.ft]++;
    append_to_list(c, target);
    items.add(item, target);
  }
  cmodb_pd_update_datahist_record(&target->ocmodbrec_datahist, asof, &dv, 0);
}

static void process_dealstat_row(FileCtx &c, NameTable &items, long asof) {
  const char *field = cmodb_fld_text(c.dpp, c.f_field);
  if (!field)
    return;
  const std::string f = field;
  const char *g = cmodb_fld_text(c.dpp, c.f_groupno);
  const std::string group = g ? g : "";
  const double number = row_double(c, c.f_number), percent = row_double(c, c.f_percent),
               balance = row_double(c, c.f_balance);
  if (balance != DP_NA_DBL)
    dealstat_add(c, items, "BAL_" + f, group, balance, asof);
  if (percent != DP_NA_DBL)
    dealstat_add(c, items, "PCT_" + f, group, percent, asof);
  if (number != DP_NA_DBL)
    dealstat_add(c, items, f, group, number, asof);
}

// Reads every row of one data file; false when the file stopped early.
static void read_data_rows(FileCtx &c, const char *entity_field) {
  DATAPIPE *dpp = c.dpp;
  const bool dealstat = strcmp(c.ft_name, "DEALSTAT") == 0;
  const bool stdvars = strcmp(c.ft_name, "STANDARD_VARS") == 0;
  const int f_entity = entity_field ? dp_fldname_to_fldno(dpp, entity_field) : -1;
  const char *fn = dpp->datapipe_data_fn ? dpp->datapipe_data_fn : "";
  NameTable names;
  while (dp_read_datapipe(dpp) == DP_NO_ERROR) {
    const long asof = row_asof_date(c);
    int date_col = -1, int_col = -1;
    if (stdvars && c.f_dispty >= 0 && c.f_dispval >= 0) {
      if (const char *t = dpp->datapipe_v_dataval[c.f_dispty].dataval_datatype == DP_DATATYPE_STR
                              ? dpp->datapipe_v_dataval[c.f_dispty].dataval_value.strval
                              : nullptr) {
        if (strcmp(t, "DATE") == 0)
          date_col = c.f_dispval;
        else if (strcmp(t, "INTEGER") == 0)
          int_col = c.f_dispval;
      }
    }
    if (dealstat) {
      process_dealstat_row(c, names, asof);
      continue;
    }
    OCMODBREC *cur;
    int new_entity = -1;
    std::string entity;
    if (entity_field) {
      if (f_entity < 0) {
        pd_msgf(c.cmodbp, "Could not find data for %.200s", entity_field);
        continue;
      }
      const DATAVALUE &ev = dpp->datapipe_v_dataval[f_entity];
      if (ev.dataval_datatype != DP_DATATYPE_STR) {
        pd_msgf(c.cmodbp, "Problem parsing %.200s in %.400s. Likely an issue with %s.INF file.", entity_field, fn,
                "PD_FIELD");
        return;
      }
      entity = ev.dataval_value.strval ? ev.dataval_value.strval : "";
      const int k = names.find(entity);
      if (k >= 0) {
        cur = names.first[k];
        if (!cur) {
          pd_msgf(c.cmodbp, "Problem parsing %.400s. %.200s should not be NULL.", fn, entity_field);
          return;
        }
      } else {
        cur = nullptr;
        new_entity = 1;
      }
    } else {
      cur = *c.head;
    }
    for (int fld : c.items) {
      const DATAVALUE *dv = &dpp->datapipe_v_dataval[fld];
      if (!cur) {
        int type = dv->dataval_datatype;
        if (stdvars && type == DP_DATATYPE_DBL && fld == date_col)
          type = DP_DATATYPE_DATE;
        else if (stdvars && type == DP_DATATYPE_DBL && fld == int_col)
          type = DP_DATATYPE_INT;
        cur = new_history_record(c.pdp, dpp->datapipe_v_datafmt[fld].datafldfmt_short_name, c.ft_name, entity.c_str(),
                                 type);
        if (new_entity == 1) {
          names.add(entity, cur);
          new_entity = 0;
        }
        append_to_list(c, cur);
      }
      cmodb_pd_update_datahist_record(&cur->ocmodbrec_datahist, asof, dv, stdvars ? 1 : 0);
      cur = cur->ocmodbrec_datahist.datahist_next;
    }
  }
}

static const char *const pd_non_item_fields[] = {"DEALNAME",
                                                 "CDU_ASOF_DATE",
                                                 "CDU_YYMM",
                                                 "STANDARD_VARS_DISPLAY_DATA_TYPE",
                                                 "STANDARD_VARS_DISPLAY_VALUES",
                                                 "FIELD",
                                                 "GROUPNO",
                                                 "NUMBER",
                                                 "PERCENT",
                                                 "BALANCE",
                                                 nullptr};

int cmodb_pd_load_deal_data(OCMODB *ocmodbp) {
  CMODB *cmodbp = cmodb_of(ocmodbp);
  CMODB_PD *pdp = cmodbp->cmodb_pdp;
  if (pdp->pd_dealnames_cur_offset >= pdp->pd_n_dealnames) {
    cmodb_set_errbuff(ocmodbp, "Unknown dealname when loading historical data.");
    return 0;
  }
  const char *deal = pdp->pd_v_dealnames[pdp->pd_dealnames_cur_offset];
  if (!deal)
    return 0;
  if (strncmp(deal, pdp->pd_cur_dealname, 20) != 0 || strlen(deal) > 20) {
    cmodb_pd_free_deal_data(cmodbp);
    snprintf(pdp->pd_cur_dealname, sizeof pdp->pd_cur_dealname, "%s", deal);
  }
  PERFDATA_SPEC *spec = pdp->pd_specp;
  const int nft = spec ? spec->pds_n_file_types : 0;
  if (!pdp->pd_rec_list_by_file_type) {
    pdp->pd_rec_list_by_file_type = orvelsys_alloc_n<OCMODBREC *>(nft + 1, nullptr, cmodbinf_errdie);
    pdp->pd_n_recs_by_file_type = orvelsys_alloc_n<int>(nft + 1, nullptr, cmodbinf_errdie);
    pdp->pd_n_fields_by_file_type = orvelsys_alloc_n<int>(nft + 1, nullptr, cmodbinf_errdie);
    for (int i = 0; i < nft; i++)
      pdp->pd_n_recs_by_file_type[i] = pdp->pd_n_fields_by_file_type[i] = -1;
  }
  char msg[800];
  for (int e = 0; e < pdp->pd_n_entity_types; e++) {
    const int ft = pdp->pd_v_entity_type_to_spec_file_type[e];
    if (ft < 0 || ft >= nft) {
      pd_msgf(cmodbp, "Unknown entity type (%.200s)", pdp->pd_v_entity_types[e] ? pdp->pd_v_entity_types[e] : "");
      continue;
    }
    if (pdp->pd_n_fields_by_file_type[ft] >= 0)
      continue;
    const char *ft_name = spec->pds_v_file_types[ft];
    char *fn = cmodb_pd_data_fn(cmodbp, deal, ft_name);
    ORVELFILE *ofp = fn ? cmodb_orvelfile_fopen(cmodbp, fn) : nullptr;
    cmodb_strfree(&fn);
    if (!ofp)
      continue;
    char *errtext = nullptr;
    DATAPIPE *dpp = cmodb_pd_open_file(cmodbp, ofp, &errtext);
    if (!dpp) {
      orvelfile__free(&ofp, nullptr, cmodbinf_errdie);
      cmodb_set_errbuff(ocmodbp, errtext);
      cmodb_strfree(&errtext);
      continue;
    }
    dp_set_user_expr_fcn(dpp, cmodb_pd_dpp_user_fcn);
    const DATAENV *env = dp_envp_from_envname(dpp, "ENTITY_NAME_FIELD");
    const bool env_text = env && env->dataenv_value.dataval_datatype == DP_DATATYPE_STR;
    if (pdp->pd_rec_list_by_file_type[ft] || (env && !env_text)) {
      snprintf(msg, sizeof msg, "There was a problem loading %.200s data for %.200s", ft_name, deal);
      cmodb_set_errbuff(ocmodbp, msg);
      dp_close_datapipe(&dpp);
      return 1;
    }
    const char *entity_field = env_text ? env->dataenv_value.dataval_value.strval : nullptr;
    FileCtx c{};
    c.cmodbp = cmodbp;
    c.pdp = pdp;
    c.dpp = dpp;
    c.ft = ft;
    c.ft_name = ft_name;
    c.head = &pdp->pd_rec_list_by_file_type[ft];
    c.f_asof = dp_fldname_to_fldno(dpp, "CDU_ASOF_DATE");
    c.f_yymm = dp_fldname_to_fldno(dpp, "CDU_YYMM");
    c.f_dispty = dp_fldname_to_fldno(dpp, "STANDARD_VARS_DISPLAY_DATA_TYPE");
    c.f_dispval = dp_fldname_to_fldno(dpp, "STANDARD_VARS_DISPLAY_VALUES");
    c.f_field = dp_fldname_to_fldno(dpp, "FIELD");
    c.f_groupno = dp_fldname_to_fldno(dpp, "GROUPNO");
    c.f_number = dp_fldname_to_fldno(dpp, "NUMBER");
    c.f_percent = dp_fldname_to_fldno(dpp, "PERCENT");
    c.f_balance = dp_fldname_to_fldno(dpp, "BALANCE");
    for (int f = 0; f < dpp->datapipe_n_datafld; f++) {
      const DATAFLDFMT &fmt = dpp->datapipe_v_datafmt[f];
      const char *name = fmt.datafldfmt_short_name;
      if (!name || fmt.datafldfmt_spos_skips == -1 || cmpclist(name, pd_non_item_fields) >= 0 ||
          (entity_field && strcmp(name, entity_field) == 0))
        continue;
      c.items.push_back(f);
    }
    pdp->pd_n_fields_by_file_type[ft] = 0;
    read_data_rows(c, entity_field);
    dp_close_datapipe(&dpp);
  }
  return 1;
}

/* ------------------------------------------------------------------ */
/* Freeing                                                              */
/* ------------------------------------------------------------------ */

int cmodb_pd_free_deal_data(CMODB *cmodbp) {
  CMODB_PD *pdp = cmodbp->cmodb_pdp;
  if (!pdp)
    return 1;
  const int nft = pdp->pd_specp ? pdp->pd_specp->pds_n_file_types : 0;
  if (pdp->pd_rec_list_by_file_type) {
    for (int i = 0; i < nft; i++) {
      OCMODBREC *r = pdp->pd_rec_list_by_file_type[i];
      while (r) {
        OCMODBREC *next = r->ocmodbrec_datahist.datahist_next;
        free_history_record(&r);
        r = next;
      }
    }
  }
  orvelsys_free(pdp->pd_rec_list_by_file_type, 0, nullptr, cmodbinf_errdie);
  orvelsys_free(pdp->pd_n_recs_by_file_type, 0, nullptr, cmodbinf_errdie);
  orvelsys_free(pdp->pd_n_fields_by_file_type, 0, nullptr, cmodbinf_errdie);
  pdp->pd_rec_list_by_file_type = nullptr;
  pdp->pd_n_recs_by_file_type = nullptr;
  pdp->pd_n_fields_by_file_type = nullptr;
  pdp->pd_ocmodb_now_at_dbrecp = nullptr;
  pdp->pd_entity_types_cur_offset = 0;
  return 1;
}

int cmodb_pd_free_scope(CMODB *cmodbp) {
  CMODB_PD *pdp = cmodbp->cmodb_pdp;
  if (!pdp)
    return 1;
  Orvelsys_free_vector_of_strings(&pdp->pd_v_dealnames, pdp->pd_n_dealnames, nullptr, cmodbinf_errdie);
  pdp->pd_n_dealnames = 0;
  free_entity_types(pdp);
  pdp->pd_n_entity_types = 0;
  return 1;
}

int cmodb_pd_free_spec(PERFDATA_SPEC **loc_specp) {
  if (!loc_specp || !*loc_specp)
    return 1;
  PERFDATA_SPEC *spec = *loc_specp;
  Orvelsys_free_vector_of_strings(&spec->pds_v_file_types, spec->pds_n_file_types, nullptr, cmodbinf_errdie);
  Orvelsys_free_vector_of_strings(&spec->pds_v_file_type_aliases, spec->pds_n_file_types, nullptr, cmodbinf_errdie);
  Orvelsys_free_vector_of_strings(&spec->pds_v_master_fmt, spec->pds_n_master_fmt, nullptr, cmodbinf_errdie);
  cmodb_strfree(&spec->pds_master_fmt_fn);
  dp_close_datapipe(&spec->pds_master_fmt_dpp);
  orvelsys_free(spec, sizeof(PERFDATA_SPEC), nullptr, cmodbinf_errdie);
  *loc_specp = nullptr;
  return 1;
}

int cmodb_pd_free(CMODB *cmodbp) {
  CMODB_PD *pdp = cmodbp->cmodb_pdp;
  if (!pdp)
    return 1;
  cmodb_pd_free_deal_data(cmodbp);
  cmodb_pd_free_scope(cmodbp);
  cmodb_pd_free_spec(&pdp->pd_specp);
  cmodb_strfree(&pdp->pd_error_msg);
  orvelsys_free(pdp, sizeof(CMODB_PD), nullptr, cmodbinf_errdie);
  cmodbp->cmodb_pdp = nullptr;
  return 1;
}
