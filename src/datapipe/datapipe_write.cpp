// Record files: field values into records by position or between marks,
// and records onto the data stream.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "datapipe/datapipe_int.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"

/* Date forms of the date conversion, by their place in its form list. */
enum { FORM_MMYYDD = 1, FORM_YYYYMMDD = 2, FORM_MMYY = 3, FORM_MMDDYY = 4, FORM_MMDDYYYY = 6 };
enum { FORM_YYYYMM = 9, FORM_YYMMDD = 10, FORM_MMYYYY = 11 };

[[noreturn]] static void write_failed(DATAPIPE *dpp) {
  dp_errdie_fmt(dpp, "ERROR: failed to write file \"%s\" - %s", dpp->datapipe_data_fn ? dpp->datapipe_data_fn : "",
                strerror(errno ? errno : EIO));
}

static bool value_missing(DATAPIPE *dpp, DATAVALUE *dvp) {
  if (dvp->dataval_datatype == DP_DATATYPE_STR)
    return dvp->dataval_value.strval == nullptr;
  return dp_dataval_to_dblval(dpp, dvp, nullptr) == DP_NA_DBL;
}

/* The text of a value by its report type, into s; false when the value is
   missing. Numbers are printed into a local buffer that holds any double. */
static bool value_text(DATAPIPE *dpp, DATAFLDFMT *f, DATAVALUE *dvp, int soft, int flags, const char *delim,
                       std::string &s) {
  const int rep = f->datafldfmt_reptype;
  const int len = f->datafldfmt_length;
  const int dec = f->datafldfmt_decimals > 0 ? f->datafldfmt_decimals : 0;
  switch (rep) {
    case DP_REPTYPE_IDSFLOAT:
    case DP_REPTYPE_SINT:
    case DP_REPTYPE_JULIAN:
    case DP_REPTYPE_XLJULIAN:
      dp_errdie_fmt(dpp, "ERROR: unknown datafldfmt_reptype - %d", rep);
    default:
      if (rep < 0 || rep >= DP_N_REPTYPES)
        dp_errdie_fmt(dpp, "ERROR: unknown datafldfmt_reptype - %d", rep);
  }
  if (value_missing(dpp, dvp))
    return false;
  char buf[400];
  const DATAVALUE &v = *dvp;
  const long date = v.dataval_value.dateval;
  auto put = [&](const char *fmt, auto... args) {
    snprintf(buf, sizeof buf, fmt, args...);
    s = buf;
  };
  switch (rep) {
    case DP_REPTYPE_CHAR:
      if (v.dataval_datatype == DP_DATATYPE_CHR) {
        s.assign(1, v.dataval_value.chrval);
      } else if (!soft) {
        s.assign(v.dataval_value.strval, strnlen(v.dataval_value.strval, (size_t)(len > 0 ? len : 0)));
        if ((int)s.size() < len)
          s.append((size_t)len - s.size(), ' ');
      } else {
        const size_t cap = (size_t)(dpp->datapipe_max_reclen > 0 ? dpp->datapipe_max_reclen : 0) + 1;
        s.assign(v.dataval_value.strval, strnlen(v.dataval_value.strval, cap));
        // A leading quote would be taken for the opening of a quoted value.
        const bool holds_delim = delim && *delim && s.find(delim) != std::string::npos;
        if ((flags & 4) && (holds_delim || (!s.empty() && s[0] == '"'))) {
          std::string q = "\"";
          for (const char c : s) {
            q += c;
            if (c == '"')
              q += '"';
          }
          q += '"';
          s = q;
        }
      }
      break;
    case DP_REPTYPE_INT:
      soft ? put("%d", v.dataval_value.intval) : put("%*d", len, v.dataval_value.intval);
      break;
    case DP_REPTYPE_FLOAT:
      if (soft) {
        put("%.*f", dec, v.dataval_value.dblval);
        trim_float_decimals(buf, 0);
        s = buf;
      } else {
        put("%*.*f", len, dec, v.dataval_value.dblval);
      }
      break;
    case DP_REPTYPE_IDFLOAT:
      if (soft) {
        put("%.*f", dec, v.dataval_value.dblval);
        const size_t p = s.find('.');
        if (p != std::string::npos)
          s.erase(p, 1);
      } else if (dec > 0) {
        put("%*.*f", len + 1, dec, v.dataval_value.dblval);
        const size_t at = (size_t)(len - dec);
        if (at < s.size())
          s.erase(at, 1);
      } else {
        put("%*.*f", len, 0, v.dataval_value.dblval);
      }
      break;
    case DP_REPTYPE_YYYYMMDD:
      put("%ld", date);
      break;
    case DP_REPTYPE_YYMM:
      put("%4d", conv_yyyymmdd_to_yymm(date));
      break;
    case DP_REPTYPE_YYMMDD:
      put("%6ld", orvelsys_date_convert(date, FORM_YYYYMMDD, FORM_YYMMDD));
      break;
    case DP_REPTYPE_MMYYDD:
      put("%6ld", orvelsys_date_convert(date, FORM_YYYYMMDD, FORM_MMYYDD));
      break;
    case DP_REPTYPE_MMYY:
      put("%4ld", orvelsys_date_convert(date, FORM_YYYYMMDD, FORM_MMYY));
      break;
    case DP_REPTYPE_MMDDYY:
      put("%6ld", orvelsys_date_convert(date, FORM_YYYYMMDD, FORM_MMDDYY));
      break;
    case DP_REPTYPE_YYYYMM:
      put("%ld", orvelsys_date_convert(date, FORM_YYYYMMDD, FORM_YYYYMM));
      break;
    case DP_REPTYPE_MMDDYYYY:
      put("%8ld", orvelsys_date_convert(date, FORM_YYYYMMDD, FORM_MMDDYYYY));
      break;
    case DP_REPTYPE_MMYYYY:
      put("%6ld", orvelsys_date_convert(date, FORM_YYYYMMDD, FORM_MMYYYY));
      break;
    case DP_REPTYPE_MM_DD_YYYY:
      put("%02ld/%02ld/%04ld", date / 100 % 100, date % 100, date / 10000);
      break;
    case DP_REPTYPE_DD_MM_YYYY:
      put("%02ld/%02ld/%04ld", date % 100, date / 100 % 100, date / 10000);
      break;
    case DP_REPTYPE_YYYY_MM_DD:
      put("%04ld/%02ld/%02ld", date / 10000, date / 100 % 100, date % 100);
      break;
    case DP_REPTYPE_BIN:
      s.assign(v.dataval_value.binval, (size_t)(len > 0 ? len : 0));
      break;
    default:
      break;
  }
  return true;
}

/* The buffer handed to dp_put_fldval_buff holds this many bytes. */
static int fldval_buff_size(DATAPIPE *dpp, const DATAFLDFMT *f) {
  const int n = dpp->datapipe_max_reclen > f->datafldfmt_length ? dpp->datapipe_max_reclen : f->datafldfmt_length;
  return n + 2;
}

int dp_put_fldval_buff(DATAPIPE *dpp, DATAFLDFMT *fmtp, DATAVALUE *dvp, char *out, int soft, int flags,
                       const char *delim) {
  char mark[2048];
  std::string big;
  if (flags == -1) {
    const char *sm = fmtp->datafldfmt_sposmark ? fmtp->datafldfmt_sposmark : "";
    char *m = mark;
    if (strlen(sm) >= sizeof mark) {
      big.resize(strlen(sm) + 1);
      m = big.data();
    }
    flags = dp_strip_posmark(m, sm);
    delim = m;
  }
  std::string s;
  if (!value_text(dpp, fmtp, dvp, soft, flags, delim, s))
    return 0;
  // Longer texts are cut one byte past what any record can hold, so that the
  // callers still see that they do not fit.
  const size_t cap = (size_t)fldval_buff_size(dpp, fmtp) - 1;
  const size_t n = s.size() < cap ? s.size() : cap;
  memcpy(out, s.data(), n);
  out[n] = 0;
  return 1;
}

int dp_fldval_len(DATAPIPE *dpp, int fldno) {
  if (fldno < 0 || fldno >= dpp->datapipe_n_datafld || !dpp->datapipe_v_dataval)
    return 0;
  std::string s;
  if (!value_text(dpp, &dpp->datapipe_v_datafmt[fldno], &dpp->datapipe_v_dataval[fldno], 1, -1, nullptr, s))
    return 0;
  return (int)s.size();
}

/* ------------------------------------------------------------------ */
/* Building a record                                                    */
/* ------------------------------------------------------------------ */

/* A soft record may hold this many bytes of text: with newline records the
   newline must still fit behind it. */
static int soft_limit(DATAPIPE *dpp) {
  return dpp->datapipe_max_reclen - (dpp->datapipe_end_with_newline ? 1 : 0);
}

[[noreturn]] static void soft_overflow(DATAPIPE *dpp, const DATAFLDFMT *f) {
  dp_errdie_fmt(dpp, "ERROR: fld \"%s\" does not fit in record length (%d)", f->datafldfmt_short_name,
                dpp->datapipe_max_reclen);
}

void dp_put_fld_in_record(DATAPIPE *dpp, char *rec, DATAFLDFMT *fmtp, DATAVALUE *dvp, int *loc_reclen, int *loc_curend,
                          char *prev_emark) {
  const int maxlen = dpp->datapipe_max_reclen;
  // Records are built without allocating unless a field is very wide.
  char local[4096];
  std::vector<char> wide;
  const size_t need = (size_t)fldval_buff_size(dpp, fmtp) + 1;
  char *text = local;
  if (need > sizeof local) {
    wide.resize(need);
    text = wide.data();
  }
  if (!dpp->datapipe_soft_fldpos) {
    const int len = fmtp->datafldfmt_length;
    const int start = fmtp->datafldfmt_start_pos;
    if (len > maxlen || start < 0 || start + len > maxlen)
      dp_errdie_fmt(dpp, "ERROR: fld \"%s\" longer than record length (%d)", fmtp->datafldfmt_short_name, maxlen);
    if (len <= 0)
      return;
    memset(text, ' ', (size_t)len);
    text[len] = 0;
    if (dp_put_fldval_buff(dpp, fmtp, dvp, text, 0, 0, nullptr)) {
      if (fmtp->datafldfmt_reptype != DP_REPTYPE_BIN && (int)strlen(text) != len)
        dp_errdie_fmt(dpp,
                      "ERROR: bad data for field \"%s\" = \"%s\".  Not enough characters may have been assigned (%d) "
                      "in format",
                      fmtp->datafldfmt_short_name, text, len);
      memcpy(rec + start, text, (size_t)len);
      if (start + len > *loc_reclen)
        *loc_reclen = start + len;
    }
    return;
  }

  // Marks and values that do not fit are an error: a record cut short would
  // lose fields without a word.
  const int limit = soft_limit(dpp);
  char smark[2048], emark[2048];
  const char *sm = fmtp->datafldfmt_sposmark ? fmtp->datafldfmt_sposmark : "";
  const char *em = fmtp->datafldfmt_eposmark ? fmtp->datafldfmt_eposmark : "";
  if (strlen(sm) >= sizeof smark || strlen(em) >= sizeof emark)
    soft_overflow(dpp, fmtp);
  const int sflags = dp_strip_posmark(smark, sm);
  dp_strip_posmark(emark, em);
  int end = *loc_curend;
  if (strcmp(smark, prev_emark) != 0) {
    const int sl = (int)strlen(smark);
    if (end + sl > limit)
      soft_overflow(dpp, fmtp);
    memcpy(rec + end, smark, (size_t)sl);
    end += sl;
  }
  // A field that starts right after the previous one ends at its end mark:
  // that is the text a value must not hold unquoted.
  if (dp_put_fldval_buff(dpp, fmtp, dvp, text, 1, sflags, *smark ? smark : emark)) {
    const int tl = fmtp->datafldfmt_reptype == DP_REPTYPE_BIN ? fmtp->datafldfmt_length : (int)strlen(text);
    if (end + tl > limit)
      soft_overflow(dpp, fmtp);
    memcpy(rec + end, text, (size_t)tl);
    end += tl;
  }
  const int el = (int)strlen(emark);
  if (end + el > limit)
    soft_overflow(dpp, fmtp);
  memcpy(rec + end, emark, (size_t)el);
  end += el;
  memcpy(prev_emark, emark, (size_t)el + 1);
  *loc_curend = end;
  if (end > *loc_reclen)
    *loc_reclen = end;
}

int dp_put_in_record(DATAPIPE *dpp, char *rec) {
  const int maxlen = dpp->datapipe_max_reclen;
  memset(rec, ' ', (size_t)maxlen);
  rec[maxlen] = 0;
  int reclen = dpp->datapipe_min_reclen;
  if (reclen > maxlen)
    reclen = maxlen;
  int curend = 0;
  char prev_emark[2048] = "";
  for (int i = 0; i < dpp->datapipe_n_datafld; i++)
    dp_put_fld_in_record(dpp, rec, &dpp->datapipe_v_datafmt[i], &dpp->datapipe_v_dataval[i], &reclen, &curend,
                         prev_emark);
  rec[maxlen] = 0;
  const int vf = dpp->datapipe_varlen_fldno;
  if (vf >= 0) {
    if (reclen < maxlen)
      rec[reclen++] = '\n';
    DATAVALUE *v = &dpp->datapipe_v_dataval[vf];
    v->dataval_value.intval = reclen;
    int again = reclen;
    dp_put_fld_in_record(dpp, rec, &dpp->datapipe_v_datafmt[vf], v, &again, &curend, prev_emark);
    rec[reclen] = 0;
    return reclen;
  }
  if (dpp->datapipe_end_with_newline) {
    int last = maxlen - 1;
    for (; last >= 0; last--) {
      if (rec[last] == '\0' || rec[last] == '\n')
        rec[last] = ' ';
      if (rec[last] != ' ')
        break;
    }
    int nl = last + 1;
    if (nl < dpp->datapipe_min_reclen)
      nl = dpp->datapipe_min_reclen;
    if (nl > maxlen - 1)
      nl = maxlen - 1;
    if (nl < 0)
      nl = 0;
    rec[nl] = '\n';
    rec[nl + 1] = 0;
    return nl + 1;
  }
  return maxlen;
}

/* ------------------------------------------------------------------ */
/* Writing                                                              */
/* ------------------------------------------------------------------ */

void dp_write_bytes(DATAPIPE *dpp, char *buff, size_t len) {
  FILE *fp = dpp->datapipe_data_fp;
  if (!fp)
    dp_errdie_fmt(dpp, "ERROR: file not opened for WRITE - %s", dpp->datapipe_data_fn ? dpp->datapipe_data_fn : "");
  if (dpp->datapipe_encrypt_key && dpp->datapipe_encrypt_basev) {
    const int64_t at = (int64_t)ftello(fp);
    if (at < 0)
      write_failed(dpp);
    dp_cryp_transf(buff, (int64_t)len, dpp->datapipe_encrypt_basev + 256, at);
  }
  errno = 0;
  if (len > 0 && fwrite(buff, 1, len, fp) != len)
    write_failed(dpp);
}

void dp_write_to_file(DATAPIPE *dpp) {
  if (!dpp->datapipe_data_buff)
    dpp->datapipe_data_buff = (char *)dp_zalloc(dpp, (int64_t)dpp->datapipe_max_reclen + 11);
  char *rec = dpp->datapipe_data_buff;
  const int reclen = dp_put_in_record(dpp, rec);
  const size_t n = dpp->datapipe_has_binary_data ? (size_t)reclen : strlen(rec);
  dp_write_bytes(dpp, rec, n);
}

int dp_write_datapipe(DATAPIPE *dpp) {
  const int code = dp_trap_public(dpp, [&] {
    if (!dpp->datapipe_data_write)
      dp_errdie_fmt(dpp, "ERROR: file not opened for WRITE - %s", dpp->datapipe_data_fn ? dpp->datapipe_data_fn : "");
    if (!dpp->datapipe_v_dataval)
      dp_errdie_fmt(dpp, "ERROR: NULL datavals - %s", dpp->datapipe_data_fn ? dpp->datapipe_data_fn : "");
    if (dpp->datapipe_db_connector) {
      dp_write_to_dbconn(dpp);
    } else {
      if (dpp->datapipe_hname_delimit && dpp->datapipe_rec_seqnum == 0)
        dp_write_hname_first_record(dpp);
      dp_write_to_file(dpp);
    }
    dpp->datapipe_rec_seqnum++;
  });
  return code ? DP_ERRDIE : DP_NO_ERROR;
}

int dp_flush_datapipe(DATAPIPE *dpp) {
  const int code = dp_trap_public(dpp, [&] {
    if (!dpp->datapipe_data_write)
      dp_errdie_fmt(dpp, "ERROR: file not opened for WRITE - %s", dpp->datapipe_data_fn ? dpp->datapipe_data_fn : "");
    if (dpp->datapipe_data_fp) {
      errno = 0;
      if (fflush(dpp->datapipe_data_fp) != 0 || ferror(dpp->datapipe_data_fp))
        write_failed(dpp);
    }
  });
  return code ? DP_ERRDIE : DP_NO_ERROR;
}

int dp_close_data_stream(DATAPIPE *dpp) {
  FILE *fp = dpp->datapipe_data_fp;
  if (!fp)
    return 0;
  dpp->datapipe_data_fp = nullptr;
  const bool had_error = ferror(fp) != 0;
  errno = 0;
  const int rc = fclose(fp);
  if (!dpp->datapipe_data_write || (rc == 0 && !had_error))
    return 0;
  // A lost tail of the data must not pass for a written file.
  if (dpp->datapipe_msg_fcn) {
    snprintf(dpp->datapipe_tempbuff, sizeof dpp->datapipe_tempbuff, "ERROR: failed to write file \"%s\" - %s",
             dpp->datapipe_data_fn ? dpp->datapipe_data_fn : "", strerror(errno ? errno : EIO));
    dpp->datapipe_msg_fcn(dpp->datapipe_userp, dpp->datapipe_tempbuff);
  }
  return 1;
}
