// Record files: opening, the public calls around reading, and closing.
#include <cassert>
#include <cstdlib>
#include <initializer_list>

#include "datapipe/datapipe_int.h"
#include "sys/commutil.h"

/* ------------------------------------------------------------------ */
/* Making the record                                                    */
/* ------------------------------------------------------------------ */

DATAPIPE *dp_init_datapipe(const void *data_fn, int data_mode, const void *fmt_fn, int fmt_mode, DP_MSG_FCN msg_fcn,
                           void *userp, ORVELSYS *orvelsysp) {
  ORVELSYS tmp{msg_fcn, userp, orvelsysp ? orvelsysp->orvelsys_thallocp : nullptr};
  auto *dpp = (DATAPIPE *)orvelsys_sizemalloc_exact(sizeof(DATAPIPE), &tmp, nullptr);
  if (!dpp)
    return nullptr;
  dpp->datapipe_orvelsys.orvelsys_errdie_fcn = dp_orvelsys_errdie;
  dpp->datapipe_orvelsys.orvelsys_errdie_userp = dpp;
  dpp->datapipe_orvelsys.orvelsys_thallocp = tmp.orvelsys_thallocp;
  dpp->datapipe_msg_fcn = msg_fcn;
  dpp->datapipe_userp = userp ? userp : dpp;

  const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] {
    dpp->datapipe_data_mode = data_mode;
    dpp->datapipe_fmt_mode = fmt_mode;
    dpp->datapipe_sorted_fldno = -1;
    dpp->datapipe_subset_fldno = -1;
    dpp->datapipe_varlen_fldno = -1;
    for (int i = 0; i < DP_N_CORE_FMTNAMES; i++)
      dpp->datapipe_fmtnames_list[i] = (char *)datapipe_core_fmtname_list[i];
    dpp->datapipe_n_fmtnames = DP_N_CORE_FMTNAMES;
    const char *name = (const char *)data_fn;
    switch (data_mode) {
      case 0:
      case 4:
        dpp->datapipe_data_read = 1;
        break;
      case 1:
        dpp->datapipe_data_write = 1;
        break;
      case 2:
        dpp->datapipe_data_write = 1;
        dpp->datapipe_has_datafmt = 1;
        break;
      case 5: {
        dpp->datapipe_data_read = 1;
        auto *ofp = (ORVELFILE *)const_cast<void *>(data_fn);
        dpp->datapipe_data_orvelfilep = ofp;
        name = ofp ? ofp->orvelfile_fn : nullptr;
        if (fmt_mode == 1)
          fmt_fn = nullptr;
        break;
      }
      default:
        break;
    }
    if (name)
      dpp->datapipe_data_fn = dp_strdup(dpp, name);
    if (dp_init_dbconn(dpp))
      orvel_longjmp(&dpp->datapipe_longjmp_buff, 1);
    if (fmt_mode == 0 || fmt_mode == 1) {
      if (fmt_fn)
        dpp->datapipe_fmt_fn = dp_strdup(dpp, (const char *)fmt_fn);
    } else if (fmt_mode == 2) {
      auto **holder = (char ***)dp_zalloc(dpp, sizeof(char **));
      *holder = (char **)const_cast<void *>(fmt_fn);
      dpp->datapipe_fmt_fn = (char *)holder;
    }
  });
  if (code) {
    dp_close_dbconn(dpp);
    dp_strfree(dpp, &dpp->datapipe_data_fn);
    if (dpp->datapipe_fmt_mode == 2)
      dp_mfree(dpp, dpp->datapipe_fmt_fn, sizeof(char **));
    else
      dp_strfree(dpp, &dpp->datapipe_fmt_fn);
    orvelsys_free(dpp, sizeof(DATAPIPE), nullptr, nullptr);
    return nullptr;
  }
  return dpp;
}

/* ------------------------------------------------------------------ */
/* Opening                                                              */
/* ------------------------------------------------------------------ */

DATAPIPE *dp_open_datapipe_orvelsysp(const void *data_fn, int data_mode, const void *fmt_fn, int fmt_mode,
                                     DP_MSG_FCN msg_fcn, void *userp, ORVELSYS *orvelsysp) {
  DATAPIPE *dpp = dp_init_datapipe(data_fn, data_mode, fmt_fn, fmt_mode, msg_fcn, userp, orvelsysp);
  if (!dpp)
    return nullptr;
  bool failed = false;
  const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] {
    dp_setup_datafmt(dpp);
    if (dpp->datapipe_n_datafld <= 0 || !dpp->datapipe_v_datafmt) {
      if (dpp->datapipe_msg_fcn)
        dpp->datapipe_msg_fcn(dpp->datapipe_userp, "ERROR: bad format info!");
      failed = true;
      return;
    }
    dp_init_datavals(dpp);
    dp_open_datafile(dpp);
    dp_verify_reclen_to_filesize(dpp);
  });
  dpp->datapipe_longjmp_buff = ORVEL_JMPBUF{};
  if (code || failed) {
    dp_close_datapipe(&dpp);
    return nullptr;
  }
  return dpp;
}

DATAPIPE *dp_open_datapipe(const void *data_fn, int data_mode, const void *fmt_fn, int fmt_mode, DP_MSG_FCN msg_fcn,
                           void *userp) {
  return dp_open_datapipe_orvelsysp(data_fn, data_mode, fmt_fn, fmt_mode, msg_fcn, userp, nullptr);
}

FILE *dp_fopen(DATAPIPE *dpp, const char *fn, int for_write) {
  const char *mode = for_write ? "wb" : "rb";
  FILE *fp = fn ? dp_locase_fopen(fn, mode) : nullptr;
  if (!fp && fn && for_write) {
    dp_try_mkdirs(fn);
    fp = dp_locase_fopen(fn, mode);
  }
  if (!fp)
    dp_errdie_fmt(dpp, "ERROR: can't open file for %s - \"%s\"", for_write ? "WRITE" : "READ", fn ? fn : "(null)");
  return fp;
}

void dp_set_default_data_cache(DATAPIPE *dpp) {
  long size = 10L * dpp->datapipe_max_reclen;
  if (size < 1024)
    size = 1024;
  if (size > 8192)
    size = 8192;
  dpp->datapipe_cache_size = size;
  dpp->datapipe_cache_num = 1000;
}

int dp_set_data_cache(DATAPIPE *dpp, long cache_size, long cache_num) {
  dpp->datapipe_cache_size = cache_size;
  dpp->datapipe_cache_num = cache_num > 0 ? cache_num : 0;
  return 0;
}

int dp_set_user_expr_fcn(DATAPIPE *dpp, DP_USER_EXPR_FCN fcn) {
  dpp->datapipe_user_expr_fcn = fcn;
  return 0;
}

void dp_set_qa_mode(DATAPIPE *dpp, int on) {
  dpp->datapipe_eval_qaexpr = on;
}

void dp_open_datafile(DATAPIPE *dpp) {
  const int mode = dpp->datapipe_data_mode;
  if (mode < 0 || mode > 5)
    dp_errdie_fmt(dpp, "ERROR: bad data_mode - %d", mode);
  if (mode == 3)
    return;
  const bool for_write = mode == 1 || mode == 2;
  const int64_t buflen = (int64_t)dpp->datapipe_max_reclen + 11;
  if (!dpp->datapipe_data_buff)
    dpp->datapipe_data_buff = (char *)dp_zalloc(dpp, buflen);
  if (!dpp->datapipe_word_buff)
    dpp->datapipe_word_buff = (char *)dp_zalloc(dpp, buflen);
  if (dpp->datapipe_db_connector) {
    dp_open_dbconn_data(dpp, for_write);
    return;
  }
  if (mode == 4) {
    dp_setup_memstr_as_datacache(dpp);
  } else if (dpp->datapipe_data_orvelfilep) {
    ORVELFILE *ofp = dpp->datapipe_data_orvelfilep;
    orvelfile__fseek(ofp, 0, SEEK_END);
    dpp->datapipe_end_filepos = orvelfile__ftell(ofp);
    orvelfile__fseek(ofp, dpp->datapipe_start_filepos, SEEK_SET);
    dpp->datapipe_cur_filepos = dpp->datapipe_start_filepos;
    dp_set_default_data_cache(dpp);
  } else {
    if (!dpp->datapipe_data_fp) {
      dpp->datapipe_data_fp = dp_fopen(dpp, dpp->datapipe_data_fn, for_write);
      dpp->datapipe_start_filepos = 0;
    }
    if (!for_write) {
      dpp->datapipe_end_filepos = dp_stream_size(dpp);
      if (dpp->datapipe_end_filepos < 0)
        dp_errdie_fmt(dpp, "ERROR: bad data file - can't get file size - \"%s\"",
                      dpp->datapipe_data_fn ? dpp->datapipe_data_fn : "");
      dp_stream_seek(dpp, dpp->datapipe_start_filepos);
      dpp->datapipe_cur_filepos = dpp->datapipe_start_filepos;
      dp_set_default_data_cache(dpp);
    }
  }
  if (dpp->datapipe_hname_delimit) {
    dp_complete_hname_fmt_mapping(dpp);
    dp_init_datavals(dpp);
  }
  if (mode == 2)
    dp_write_fmt_info(dpp, dpp->datapipe_data_fp, nullptr);
  dp_seek_datapipe(dpp, 0, 0);
}

/* ------------------------------------------------------------------ */
/* Reading                                                              */
/* ------------------------------------------------------------------ */

static void check_readable(DATAPIPE *dpp) {
  if (!dpp->datapipe_data_read)
    dp_errdie_fmt(dpp, "ERROR: file not opened for READ - %s", dpp->datapipe_data_fn ? dpp->datapipe_data_fn : "");
  if (!dpp->datapipe_v_dataval)
    dp_init_datavals(dpp);
}

int dp_read_datapipe(DATAPIPE *dpp) {
  assert(dpp != nullptr);
  int rc = DP_NO_ERROR;
  const int code = dp_trap_public(dpp, [&] {
    check_readable(dpp);
    if (dp_read_one_record(dpp)) {
      rc = DP_END_OF_FILE;
      return;
    }
    dp_read_rec_buff(dpp, dpp->datapipe_data_buff);
  });
  return code ? DP_ERRDIE : rc;
}

int dp_alt_read_datapipe(DATAPIPE *dpp, DATAPARAM *paramp) {
  assert(dpp != nullptr);
  assert(paramp != nullptr);
  assert(paramp->dataparam_read_fldno_plus1 >= 1);
  int rc = DP_NO_ERROR;
  const int code = dp_trap_public(dpp, [&] {
    check_readable(dpp);
    if (dp_read_one_record(dpp)) {
      rc = DP_END_OF_FILE;
      return;
    }
    int n = paramp->dataparam_read_fldno_plus1 - 1;
    if (n >= dpp->datapipe_n_datafld)
      n = dpp->datapipe_n_datafld - 1;
    char *rec = dpp->datapipe_data_buff;
    int epos = 0;
    if (dpp->datapipe_soft_fldpos || dpp->datapipe_v_datafmt[n].datafldfmt_calcexpr_toptkn ||
        dpp->datapipe_subset_fldno >= 0) {
      dp_clear_datavals(dpp);
      const int reclen = (int)strlen(rec);
      for (int i = 0; i <= n; i++)
        dp_read_one_field(dpp, rec, i, reclen, &epos);
      if (!dpp->datapipe_v_dataval[n].dataval_value_set) {
        for (int i = n + 1; i < dpp->datapipe_n_datafld; i++)
          dp_read_one_field(dpp, rec, i, reclen, &epos);
        dp_complete_read_all_fields(dpp);
      }
    } else {
      dp_read_one_field(dpp, rec, n, (int)strlen(rec), &epos);
    }
  });
  return code ? DP_ERRDIE : rc;
}

int64_t dp_getpos_datapipe(DATAPIPE *dpp) {
  return dpp->datapipe_cur_datapos;
}

void dp_setpos_datapipe(DATAPIPE *dpp, int64_t pos) {
  dpp->datapipe_cur_datapos = pos;
}

int dp_load_all_data_in_cache(DATAPIPE *dpp) {
  const int code = dp_trap_public(dpp, [&] {
    int64_t end = dpp->datapipe_start_filepos;
    for (DATACACHE *c = dpp->datapipe_first_cache; c; c = c->datacache_next) {
      if (c->datacache_ext_databuff) {
        const int64_t n = c->datacache_endpos - c->datacache_startpos;
        auto *copy = (char *)dp_zalloc(dpp, n + 3);
        memcpy(copy, c->datacache_databuff, (size_t)n);
        c->datacache_databuff = copy;
        c->datacache_ext_databuff = 0;
      }
      if (c->datacache_endpos > end)
        end = c->datacache_endpos;
    }
    const bool has_source = dpp->datapipe_data_fp || dpp->datapipe_data_orvelfilep;
    if (end < dpp->datapipe_end_filepos && has_source) {
      dpp->datapipe_cache_size = (long)(dpp->datapipe_end_filepos - end) + 10;
      dpp->datapipe_cache_num = dpp->datapipe_cache_used + 1;
      const int64_t saved = dpp->datapipe_cur_datapos;
      dpp->datapipe_cur_datapos = end;
      if (dp_read_one_record(dpp) == 0)
        dp_read_rec_buff(dpp, dpp->datapipe_data_buff);
      dpp->datapipe_cur_datapos = saved;
    }
    if (dpp->datapipe_data_fp) {
      fclose(dpp->datapipe_data_fp);
      dpp->datapipe_data_fp = nullptr;
    }
    if (dpp->datapipe_data_orvelfilep) {
      if (dpp->datapipe_free_orvelfilep)
        dp_free_orvelfile(dpp);
      dpp->datapipe_data_orvelfilep = nullptr;
    }
  });
  return code ? DP_ERRDIE : DP_NO_ERROR;
}

/* ------------------------------------------------------------------ */
/* Field format text                                                    */
/* ------------------------------------------------------------------ */

static bool calcexpr_column(const char *fmtname) {
  return fmtname && dp_kw_index(fmtname, datapipe_core_fmtname_list) == DP_FMT_CALCEXPR;
}

char *dp_get_fldfmt_info(DATAPIPE *dpp, int fldno, const char *fmtname) {
  if (!calcexpr_column(fmtname) || fldno < 0 || fldno >= dpp->datapipe_n_datafld)
    return nullptr;
  char *handle = dpp->datapipe_v_datafmt[fldno].datafldfmt_calcexpr_toptkn;
  static char empty[] = "";
  return handle ? handle : empty;
}

int dp_set_fldfmt_info(DATAPIPE *dpp, int fldno, const char *fmtname, const char *text) {
  if (!calcexpr_column(fmtname) || fldno < 0 || fldno >= dpp->datapipe_n_datafld)
    return 1;
  DpTrapSave save(dpp);
  const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] {
    DATAFLDFMT *f = &dpp->datapipe_v_datafmt[fldno];
    char *handle = nullptr;
    if (text && *text) {
      char errmsg[512] = "";
      handle = dp_pars_expr(dpp, text, errmsg);
      if (!handle)
        dp_errdie_fmt(dpp, "ERROR: bad expr - %s", errmsg);
    }
    dp_free_expr(dpp, &f->datafldfmt_calcexpr_toptkn);
    f->datafldfmt_calcexpr_toptkn = handle;
    const int len = text ? (int)strlen(text) : 0;
    if (len > dpp->datapipe_fmtlens[DP_FMT_CALCEXPR])
      dpp->datapipe_fmtlens[DP_FMT_CALCEXPR] = len;
  });
  return code ? 1 : 0;
}

/* ------------------------------------------------------------------ */
/* Closing                                                              */
/* ------------------------------------------------------------------ */

void dp_free_dhp(DATAPIPE *dpp, DPHEADER **loc_dhp) {
  DPHEADER *h = *loc_dhp;
  if (!h)
    return;
  // The field texts belong to the header record.
  if (h->dh_fldfmt_strv)
    orvelsys_strv_free_str(&h->dh_fldfmt_strv, dp_sys(dpp), nullptr);
  dp_strfree(dpp, &h->dh_main_fmtstr);
  dp_mfree(dpp, h, sizeof(DPHEADER));
  *loc_dhp = nullptr;
}

void dp_close_datapipe(DATAPIPE **loc_dpp) {
  if (!loc_dpp || !*loc_dpp)
    return;
  DATAPIPE *dpp = *loc_dpp;
  dp_close_dbconn(dpp);
  // The stream goes first, so that a lost tail is reported with its name.
  dp_close_data_stream(dpp);
  dp_free_datavals(dpp, &dpp->datapipe_v_dataval);
  dp_free_datafmts(dpp);
  dp_free_dataenv_list(dpp, &dpp->datapipe_dataenv_list, 1);
  dp_mfree(dpp, dpp->datapipe_data_buff, 0);
  dpp->datapipe_data_buff = nullptr;
  dp_mfree(dpp, dpp->datapipe_word_buff, 0);
  dpp->datapipe_word_buff = nullptr;
  dp_strfree(dpp, &dpp->datapipe_data_fn);
  dp_strfree(dpp, &dpp->datapipe_hname_delimit);
  if (dpp->datapipe_fmt_mode == 2)
    dp_mfree(dpp, dpp->datapipe_fmt_fn, sizeof(char **));
  else
    dp_strfree(dpp, &dpp->datapipe_fmt_fn);
  dpp->datapipe_fmt_fn = nullptr;
  dp_strfree(dpp, &dpp->datapipe_fmt_version);
  dp_strfree(dpp, &dpp->datapipe_fmt_encrypt_key);
  dp_strfree(dpp, &dpp->datapipe_encrypt_key);
  dp_mfree(dpp, dpp->datapipe_encrypt_basev, 513);
  dpp->datapipe_encrypt_basev = nullptr;
  dp_mfree(dpp, dpp->datapipe_v_indexed_fldno, 0);
  dpp->datapipe_v_indexed_fldno = nullptr;
  if (dpp->datapipe_free_orvelfilep)
    dp_free_orvelfile(dpp);
  dp_comments_free(dpp);
  for (DATACACHE *c = dpp->datapipe_first_cache; c;) {
    DATACACHE *next = c->datacache_next;
    dp_free_one_datacache(dpp, &c);
    c = next;
  }
  dpp->datapipe_first_cache = dpp->datapipe_cur_cache = nullptr;
  for (int i = DP_N_CORE_FMTNAMES; i < dpp->datapipe_n_fmtnames; i++)
    dp_strfree(dpp, &dpp->datapipe_fmtnames_list[i]);
  dp_free_dpstack(dpp, &dpp->datapipe_lookup_dpstack);
  dp_free_dhp(dpp, &dpp->datapipe_dhp);
  orvelsys_free(dpp, sizeof(DATAPIPE), nullptr, nullptr);
  *loc_dpp = nullptr;
}
