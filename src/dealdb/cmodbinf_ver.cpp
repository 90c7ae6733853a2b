// The version-information record file of an update directory: the status of
// the library version and the records of the version in use and the latest.
#include <cstdio>
#include <cstring>
#include <string>

#include "dealdb/cmodbinf_int.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"

static const int VERSION_PART_MAX = 255;

void cm_pars_version_string(const char *version_str, char *version_type, char *version_name) {
  auto put = [](char *out, const std::string &text) {
    if (out)
      snprintf(out, VERSION_PART_MAX + 1, "%s", text.c_str());
  };
  if (!version_str) {
    put(version_type, "");
    put(version_name, "");
    return;
  }
  const char *colon = strchr(version_str, ':');
  if (colon) {
    put(version_type, std::string(version_str, colon));
    put(version_name, colon + 1);
  } else {
    put(version_type, "SUBS");
    put(version_name, version_str);
  }
}

static void free_dataval(OCMO_DATAVAL **loc_dv) {
  OCMO_DATAVAL *dv = *loc_dv;
  if (!dv)
    return;
  if (dv->data_type == 2 && dv->data_val_malloced)
    cmodb_strfree(&dv->data_val.dataval_str);
  orvelsys_free(dv, sizeof(OCMO_DATAVAL), nullptr, cmodbinf_errdie);
  *loc_dv = nullptr;
}

static void free_ocmover(OCMOVER **loc_verp) {
  OCMOVER *v = *loc_verp;
  if (!v)
    return;
  cmodb_strfree(&v->ocmover_name);
  for (int i = 0; i < v->ocmover_n_addl_info_fields; i++) {
    cmodb_strfree(&v->ocmover_v_addl_info_fields[i]);
    free_dataval(&v->ocmover_v_addl_info_datavals[i]);
  }
  orvelsys_free(v->ocmover_v_addl_info_fields, 0, nullptr, cmodbinf_errdie);
  orvelsys_free(v->ocmover_v_addl_info_datavals, 0, nullptr, cmodbinf_errdie);
  orvelsys_free(v, sizeof(OCMOVER), nullptr, cmodbinf_errdie);
  *loc_verp = nullptr;
}

void cm_free_version_info(OCMO_VERSION_INFO **loc_version_info) {
  if (!loc_version_info || !*loc_version_info)
    return;
  OCMO_VERSION_INFO *vi = *loc_version_info;
  free_ocmover(&vi->ocmo_version_currentp);
  free_ocmover(&vi->ocmo_version_latestp);
  cmodb_strfree(&vi->ocmo_version_errmsg);
  orvelsys_free(vi, sizeof(OCMO_VERSION_INFO), nullptr, cmodbinf_errdie);
  *loc_version_info = nullptr;
}

void cm_pars_dp_version_addl_info(const char *addl_fields, DATAPIPE *dpp, OCMOVER *verp, long ith_rec) {
  verp->ocmover_n_addl_info_fields = 0;
  if (!addl_fields)
    return;
  int n = 0;
  char **names = orvelsys_split_string2(";", addl_fields, 100, &n, nullptr, cmodbinf_errdie);
  if (n >= 1 && dp_seek_datapipe(dpp, 0, ith_rec) == DP_NO_ERROR && dp_read_datapipe(dpp) == DP_NO_ERROR) {
    for (int i = 0; i < n; i++) {
      if (!names[i] || !names[i][0])
        continue;
      const int fldno = dp_fldname_to_fldno(dpp, names[i]);
      if (fldno < 0)
        continue;
      if (!verp->ocmover_v_addl_info_fields) {
        verp->ocmover_v_addl_info_fields = orvelsys_alloc_n<char *>(n, nullptr, cmodbinf_errdie);
        verp->ocmover_v_addl_info_datavals = orvelsys_alloc_n<OCMO_DATAVAL *>(n, nullptr, cmodbinf_errdie);
      }
      auto *dv = orvelsys_alloc_n<OCMO_DATAVAL>(1, nullptr, cmodbinf_errdie);
      dv->data_type = -1;
      const DATAVALUE &v = dpp->datapipe_v_dataval[fldno];
      switch (v.dataval_datatype) {
        case DP_DATATYPE_CHR:
        case DP_DATATYPE_STR:
          if (const char *t = cmodb_fld_text(dpp, fldno)) {
            dv->data_type = 2;
            dv->data_val.dataval_str = cmodb_strdup(t);
            dv->data_val_malloced = 1;
          }
          break;
        case DP_DATATYPE_INT:
          if (v.dataval_value.intval != DP_NA_INT) {
            dv->data_type = 3;
            dv->data_val.dataval_int = v.dataval_value.intval;
          }
          break;
        case DP_DATATYPE_DATE:
          if (v.dataval_value.dateval != 0) {
            dv->data_type = 6;
            dv->data_val.dataval_date = v.dataval_value.dateval;
          }
          break;
        case DP_DATATYPE_DBL:
          if (v.dataval_value.dblval != DP_NA_DBL) {
            dv->data_type = 4;
            dv->data_val.dataval_dbl = v.dataval_value.dblval;
          }
          break;
        default:
          break;
      }
      const int k = verp->ocmover_n_addl_info_fields++;
      verp->ocmover_v_addl_info_fields[k] = cmodb_strdup(names[i]);
      verp->ocmover_v_addl_info_datavals[k] = dv;
    }
  }
  Orvelsys_free_vector_of_strings(&names, n, nullptr, cmodbinf_errdie);
}

namespace {
struct VerRec {
  long index = -1;
  std::string name;
  long release = 0;
  long support_end = 0;
};
}  // namespace

static OCMOVER *make_ocmover(const VerRec &r, const char *addl_fields, DATAPIPE *dpp) {
  auto *v = orvelsys_alloc_n<OCMOVER>(1, nullptr, cmodbinf_errdie);
  v->ocmover_name = cmodb_strdup(r.name.c_str());
  v->ocmover_release_date = r.release;
  v->ocmover_support_end_date = r.support_end;
  cm_pars_dp_version_addl_info(addl_fields, dpp, v, r.index);
  return v;
}

static void append_summary(char *version_str, const std::string &text) {
  if (!version_str)
    return;
  const size_t len = strlen(version_str);
  if (len + 1 < OCMO_VERSION_SUMMARY_LEN)
    snprintf(version_str + len, OCMO_VERSION_SUMMARY_LEN - len, "%s", text.c_str());
}

void cm_pars_dp_version_info_file(const char *filename, const char *version_type, const char *version_name,
                                  OCMO_VERSION_INFO *vi, char *version_str) {
  free_ocmover(&vi->ocmo_version_currentp);
  free_ocmover(&vi->ocmo_version_latestp);
  cmodb_strfree(&vi->ocmo_version_errmsg);
  CMODB opener{};
  const OCMODBMISC *miscp = vi->ocmo_version_dbmiscp;
  if (miscp && miscp->ocmodbmisc_altfile_fcn)
    opener.cmodb_cmop = cmodb_make_internal_deal(miscp);
  ORVELFILE *ofp = cmodb_orvelfile_fopen(&opener, filename);
  cmodb_free_internal_deal(&opener.cmodb_cmop);
  if (!ofp) {
    vi->ocmo_version_status = 3;
    if (version_str)
      version_str[0] = 0;
    vi->ocmo_version_errmsg = cmodb_strdup("WARNING: unable to read ocmover.inf file in provided CDU directory!!!");
    return;
  }
  if (!ofp->orvelfile_fn) {
    orvelfile__free(&ofp, nullptr, cmodbinf_errdie);
    vi->ocmo_version_errmsg = cmodb_strdup("Missing ocmover.inf file");
    return;
  }
  DATAPIPE *dpp = dp_open_datapipe(ofp, 5, nullptr, 1, nullptr, nullptr);
  if (!dpp) {
    orvelfile__free(&ofp, nullptr, cmodbinf_errdie);
    vi->ocmo_version_errmsg = cmodb_strdup("Unknown Parsing error at ocmover.inf file");
    return;
  }
  dpp->datapipe_free_orvelfilep = 1;

  long updated = 0;
  if (DATAENV *env = dp_envp_from_envname(dpp, "UPDATED_DATE"))
    if (env->dataenv_value.dataval_datatype == DP_DATATYPE_DBL && env->dataenv_value.dataval_value.dblval != DP_NA_DBL)
      updated = (long)env->dataenv_value.dataval_value.dblval;
  std::string addl;
  const char *addl_fields = nullptr;
  if (DATAENV *env = dp_envp_from_envname(dpp, "ADDL_INFO_FIELDS"))
    if (env->dataenv_value.dataval_datatype == DP_DATATYPE_STR && env->dataenv_value.dataval_value.strval) {
      addl = env->dataenv_value.dataval_value.strval;
      addl_fields = addl.c_str();
    }

  const int f_type = dp_fldname_to_fldno(dpp, "VERSION_TYPE");
  const int f_name = dp_fldname_to_fldno(dpp, "VERSION_NAME");
  const int f_rel = dp_fldname_to_fldno(dpp, "RELEASE_DATE");
  const int f_end = dp_fldname_to_fldno(dpp, "SUPPORT_END_DATE");
  const int f_patch = dp_fldname_to_fldno(dpp, "IS_PATCH");
  auto date_of = [&](int f) -> long {
    if (f < 0)
      return 0;
    const DATAVALUE &v = dpp->datapipe_v_dataval[f];
    return v.dataval_datatype == DP_DATATYPE_DATE ? v.dataval_value.dateval : 0;
  };
  const long today = today_yyyymmdd(0);
  const bool subs = strcmp(version_type, "SUBS") == 0;
  VerRec latest, last_supported, current;
  last_supported.support_end = 99999999;
  for (long i = 0; dp_read_datapipe(dpp) == DP_NO_ERROR; i++) {
    const char *type = cmodb_fld_text(dpp, f_type);
    const char *name = cmodb_fld_text(dpp, f_name);
    const long rel = date_of(f_rel), end = date_of(f_end);
    if (!type || !name || rel == 0 || end == 0 || strcmp(type, version_type) != 0)
      continue;
    int patch = 0;
    if (f_patch >= 0 && dpp->datapipe_v_dataval[f_patch].dataval_datatype == DP_DATATYPE_INT &&
        dpp->datapipe_v_dataval[f_patch].dataval_value.intval != DP_NA_INT)
      patch = dpp->datapipe_v_dataval[f_patch].dataval_value.intval;
    const VerRec rec{i, name, rel, end};
    if (!(vi->ocmo_version_ignore_patches && patch != 0)) {
      if (rel <= today && (latest.index < 0 || rel > latest.release))
        latest = rec;
      if (end >= today && end <= last_supported.support_end)
        last_supported = rec;
    }
    if (subs ? orvelsys_version_cmp(name, version_name) == 0 : strcmp(name, version_name) == 0)
      current = rec;
  }
  char msg[400];
  if (latest.index < 0) {
    vi->ocmo_version_status = 3;
    snprintf(
        msg, sizeof msg,
        "WARNING: The ocmover.inf file in provided CDU directory contains no version information for product %.255s!",
        version_type);
    vi->ocmo_version_errmsg = cmodb_strdup(msg);
  } else {
    vi->ocmo_version_latestp = make_ocmover(latest, addl_fields, dpp);
    if (updated == 0 || modiff_yyyymmdd(today, updated) > 12) {
      vi->ocmo_version_status = 3;
      vi->ocmo_version_errmsg = cmodb_strdup("WARNING: The ocmover.inf file in provided CDU directory is stale!");
    } else if (last_supported.index < 0) {
      vi->ocmo_version_status = 3;
      vi->ocmo_version_errmsg =
          cmodb_strdup("WARNING: The ocmover.inf file in provided CDU directory is stale, all version not supported!");
    } else if (current.index < 0) {
      vi->ocmo_version_status = 3;
      vi->ocmo_version_errmsg =
          cmodb_strdup("WARNING: CMO version not found in ocmover.inf file in provided CDU directory!");
    } else {
      vi->ocmo_version_status = current.index <= latest.index ? 0 : current.index <= last_supported.index ? 1 : 2;
      vi->ocmo_version_currentp = make_ocmover(current, addl_fields, dpp);
      char line[600];
      snprintf(line, sizeof line, "%.100s    - latest %ld|%.100s    - latest supported", latest.name.c_str(),
               latest.release, last_supported.name.c_str());
      append_summary(version_str, line);
    }
  }
  dp_close_datapipe(&dpp);
}

static char *version_file_name(const char *dir, const char *base) {
  char *d = cmodb_strdup(dir);
  char *fn = orvelsys_make_filename(&d, base, "INF", nullptr, 0, 0, nullptr, cmodbinf_errdie);
  cmodb_strfree(&d);
  return fn;
}

extern "C" char *ocmo_version_validate(const char *ocmo_version_str, const char *cdu_path, int *loc_mode,
                                       char *version_str) {
  static thread_local char scratch[OCMO_VERSION_SUMMARY_LEN];
  char *summary = version_str ? version_str : scratch;
  summary[0] = 0;
  int status = 3;
  ocmo_version_chk(ocmo_version_str);
  if (cdu_path) {
    auto *vi = orvelsys_alloc_n<OCMO_VERSION_INFO>(1, nullptr, cmodbinf_errdie);
    vi->ocmo_version_ignore_patches = 1;
    char *fn = version_file_name(cdu_path, "ocmover");
    cm_pars_dp_version_info_file(fn, "SUBS", OCMO_LIBRARY_VERSION, vi, summary);
    if (!vi->ocmo_version_errmsg) {
      status = vi->ocmo_version_status;
    } else {
      summary[0] = 0;
      char *txt = version_file_name(cdu_path, "ocmolib");
      cm_pars_version_info_file(txt, 1, 0, &status, summary, nullptr);
      cmodb_strfree(&txt);
    }
    cmodb_strfree(&fn);
    cm_free_version_info(&vi);
  }
  if (loc_mode)
    *loc_mode = status;
  return cmoy_version();
}

extern "C" char *ocmo_version_info_chk(const char *version_str, OCMO_VERSION_INFO *vi) {
  ocmo_version_chk(version_str ? version_str : "");
  if (!version_str)
    return nullptr;
  if (!vi)
    return (char *)version_str;
  char type[VERSION_PART_MAX + 1], name[VERSION_PART_MAX + 1];
  cm_pars_version_string(vi->ocmo_version_current_name ? vi->ocmo_version_current_name : version_str, type, name);
  vi->ocmo_version_status = 3;
  const char *dir = vi->ocmo_version_cdu_path;
  if (!dir && vi->ocmo_version_dbmiscp)
    dir = vi->ocmo_version_dbmiscp->ocmodbmisc_dirpath_or_fn;
  if (dir) {
    char scratch[OCMO_VERSION_SUMMARY_LEN] = "";
    char *fn = version_file_name(dir, "ocmover");
    cm_pars_dp_version_info_file(fn, type, name, vi, scratch);
    cmodb_strfree(&fn);
  }
  if (vi->ocmo_version_errmsg && vi->ocmo_version_dbmiscp)
    vi->ocmo_version_dbmiscp->ocmodbmisc_errmsg = cmodb_strdup(vi->ocmo_version_errmsg);
  return vi->ocmo_version_currentp ? vi->ocmo_version_currentp->ocmover_name : (char *)version_str;
}
