// Record files: whole-file operations (convert, split, sort, merge) and the
// checks they and the opening share.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <initializer_list>
#include <string>

#include "datapipe/datapipe_int.h"

const char *dp_text_of_qword(void *tkn, double val);
DATAINDEX **dp_create_dataindex_scan(DATAPIPE *dpp, int key_fldno, long *loc_n_index, char *skip_toptkn,
                                     int skip_short);

/* ------------------------------------------------------------------ */
/* Checks                                                               */
/* ------------------------------------------------------------------ */

static const char *data_name(const DATAPIPE *dpp) {
  return dpp->datapipe_data_fn ? dpp->datapipe_data_fn : "";
}

int dp_chk_read_datapipe(DATAPIPE *dpp) {
  const int rc = dp_read_datapipe(dpp);
  if (rc == DP_NO_ERROR)
    return 0;
  if (rc == DP_END_OF_FILE)
    return 1;
  dp_errdie_fmt(dpp, "ERROR: failed to read file \"%s\" - %s", data_name(dpp),
                rc >= 0 && rc <= 4 ? datapipe_reterr_msg[rc] : "UNKNOWN");
}

static void same_text(DATAPIPE *dpp, const char *what, const char *a, const char *b) {
  if (!a)
    dp_errdie_fmt(dpp, "ERROR: format mismatch: null %s (1)", what);
  if (!b)
    dp_errdie_fmt(dpp, "ERROR: format mismatch: null %s (2)", what);
  if (strcmp(a, b) != 0)
    dp_errdie_fmt(dpp, "ERROR: format mismatch: %s \"%s\" <> \"%s\"", what, a, b);
}

void dp_validate_same_format(DATAPIPE *d1, DATAPIPE *d2) {
  const struct {
    const char *name;
    int a, b;
  } file_level[] = {
      {"VAR/FIX RECORD", d1->datapipe_end_with_newline, d2->datapipe_end_with_newline},
      {"SOFT/HARD FLDPOS", d1->datapipe_soft_fldpos, d2->datapipe_soft_fldpos},
      {"MAXRECLEN", d1->datapipe_max_reclen, d2->datapipe_max_reclen},
      {"MINRECLEN", d1->datapipe_min_reclen, d2->datapipe_min_reclen},
      {"N_DATAFIELDS", d1->datapipe_n_datafld, d2->datapipe_n_datafld},
      {"PRIME SORTED FIELD", d1->datapipe_sorted_fldno, d2->datapipe_sorted_fldno},
      {"VAR_REC_LEN FIELD", d1->datapipe_varlen_fldno, d2->datapipe_varlen_fldno},
      {"SUBSETNO FIELD", d1->datapipe_subset_fldno, d2->datapipe_subset_fldno},
  };
  for (const auto &s : file_level)
    if (s.a != s.b)
      dp_errdie_fmt(d1, "ERROR: format mismatch: %s %d <> %d", s.name, s.a, s.b);
  for (int i = 0; i < d1->datapipe_n_datafld; i++) {
    const DATAFLDFMT *f1 = &d1->datapipe_v_datafmt[i];
    const DATAFLDFMT *f2 = &d2->datapipe_v_datafmt[i];
    same_text(d1, "FLDNAME", f1->datafldfmt_short_name, f2->datafldfmt_short_name);
    const struct {
      const char *name;
      int a, b;
    } field_level[] = {
        {"FLDTYPE", f1->datafldfmt_reptype, f2->datafldfmt_reptype},
        {"SPOS", f1->datafldfmt_start_pos, f2->datafldfmt_start_pos},
        {"LENGTH", f1->datafldfmt_length, f2->datafldfmt_length},
        {"DECIMALS", f1->datafldfmt_decimals, f2->datafldfmt_decimals},
        {"SORTED", f1->datafldfmt_sorted, f2->datafldfmt_sorted},
    };
    for (const auto &s : field_level)
      if (s.a != s.b)
        dp_errdie_fmt(d1, "ERROR: format mismatch(%d): %s %d <> %d", i + 1, s.name, s.a, s.b);
    if (d1->datapipe_soft_fldpos) {
      same_text(d1, "SPOSMARK", f1->datafldfmt_sposmark, f2->datafldfmt_sposmark);
      same_text(d1, "EPOSMARK", f1->datafldfmt_eposmark, f2->datafldfmt_eposmark);
    }
    const std::pair<const char *, const char *> exprs[] = {
        {f1->datafldfmt_calcexpr_toptkn, f2->datafldfmt_calcexpr_toptkn},
        {f1->datafldfmt_qaexpr_toptkn, f2->datafldfmt_qaexpr_toptkn}};
    const char *names[] = {"CALCEXPR", "QAEXPR"};
    for (int k = 0; k < 2; k++) {
      const auto &[a, b] = exprs[k];
      if (a || b)
        same_text(d1, names[k], a ? dp_expr_text(a) : nullptr, b ? dp_expr_text(b) : nullptr);
    }
  }
}

void dp_verify_reclen_to_filesize(DATAPIPE *dpp) {
  if (!dpp->datapipe_data_read || dpp->datapipe_db_connector || dpp->datapipe_end_with_newline ||
      dpp->datapipe_varlen_fldno >= 0 || dpp->datapipe_max_reclen <= 0)
    return;
  // A minimum record length below the maximum declares a short last record.
  if (dpp->datapipe_min_reclen > 0 && dpp->datapipe_min_reclen < dpp->datapipe_max_reclen)
    return;
  const int64_t len = dpp->datapipe_end_filepos - dpp->datapipe_start_filepos;
  if (len % dpp->datapipe_max_reclen != 0)
    dp_errdie_fmt(dpp, "ERROR: data file size (%ld) not consistent with record length (%d) - %s", (long)len,
                  dpp->datapipe_max_reclen, data_name(dpp));
}

int64_t dp_max_n_records(DATAPIPE *dpp) {
  const int64_t end = dpp->datapipe_end_filepos;
  return dpp->datapipe_min_reclen > 0 ? end / dpp->datapipe_min_reclen : end;
}

/* ------------------------------------------------------------------ */
/* Shared machinery                                                     */
/* ------------------------------------------------------------------ */

namespace {

/* The trap of a whole-file operation: installed on the input, shared by
   the other record files for the duration; restores every jump buffer and
   the input's position on every way out. */
struct SharedTrap {
  DATAPIPE *inp;
  struct Held {
    DATAPIPE *dpp;
    ORVEL_JMPBUF saved;
  } held[3];
  int n_held = 0;
  explicit SharedTrap(DATAPIPE *d) : inp(d), held{} {}
  SharedTrap(const SharedTrap &) = delete;
  SharedTrap &operator=(const SharedTrap &) = delete;
  void share(DATAPIPE *d) {
    held[n_held++] = {d, d->datapipe_longjmp_buff};
    d->datapipe_longjmp_buff = inp->datapipe_longjmp_buff;
  }
  void unshare() {
    while (n_held > 0) {
      --n_held;
      held[n_held].dpp->datapipe_longjmp_buff = held[n_held].saved;
    }
  }
  ~SharedTrap() { unshare(); }
};

/* Runs body under a trap of the input that the given record files share. A
   reported error gives 1; other codes go on outward once all is restored. */
template <class F>
int run_shared(DATAPIPE *inp, std::initializer_list<DATAPIPE *> others, F &&body) {
  DpTrapSave save(inp);
  int code = orvel_trap(&inp->datapipe_longjmp_buff, [&] {
    SharedTrap shared(inp);
    for (DATAPIPE *d : others)
      if (d)
        shared.share(d);
    body(shared);
  });
  save.restore();
  if (code != 0 && code != 1)
    orvel_longjmp(&inp->datapipe_longjmp_buff, code);
  return code;
}

/* Opens an output for writing with the format of like: its format file or
   its lines when it has them, else the head of its data file. */
DATAPIPE *open_output_like(DATAPIPE *like, const char *fn) {
  const void *fmt = like->datapipe_data_fn;
  int fmt_mode = 0;
  if (like->datapipe_fmt_mode == 0 && like->datapipe_fmt_fn) {
    fmt = like->datapipe_fmt_fn;
  } else if (like->datapipe_fmt_mode == 2 && like->datapipe_fmt_fn) {
    fmt = *(char ***)like->datapipe_fmt_fn;
    fmt_mode = 2;
  }
  return dp_open_datapipe_orvelsysp(fn, 2, fmt, fmt_mode, like->datapipe_msg_fcn, like->datapipe_userp,
                                    &like->datapipe_orvelsys);
}

/* Closes an output; 1 when its last bytes could not be written (reported). */
int close_output(DATAPIPE **loc) {
  if (!*loc)
    return 0;
  const int lost = dp_close_data_stream(*loc);
  dp_close_datapipe(loc);
  return lost;
}

struct ExprHolder {
  DATAPIPE *dpp;
  char *h = nullptr;
  ~ExprHolder() { dp_free_expr(dpp, &h); }
};

}  // namespace

/* ------------------------------------------------------------------ */
/* Convert                                                              */
/* ------------------------------------------------------------------ */

int dp_convert_datafile(DATAPIPE *inp, const char *oup_fn, const char *oup_fmt_fn, const char *skip_expr) {
  DATAPIPE *oup = dp_open_datapipe_orvelsysp(oup_fn, 2, oup_fmt_fn, 0, inp->datapipe_msg_fcn, inp->datapipe_userp,
                                             &inp->datapipe_orvelsys);
  if (!oup)
    return DP_ERRDIE;
  int result = 0;
  const int64_t saved_pos = inp->datapipe_cur_datapos;
  ExprHolder skip{inp};
  const int code = run_shared(inp, {oup}, [&](SharedTrap &) {
    if (skip_expr) {
      char errmsg[1024] = "";
      skip.h = dp_pars_expr(inp, skip_expr, errmsg);
      if (!skip.h)
        dp_errdie_fmt(inp, "ERROR: DP_CONVERT_DATAFILE: bad skip_expr: %s", errmsg);
    }
    const bool indexed = oup->datapipe_n_indexed_fldno > 0;
    for (int k = 1; indexed && k < oup->datapipe_n_indexed_fldno; k++) {
      DATAFLDFMT *of = &oup->datapipe_v_datafmt[oup->datapipe_v_indexed_fldno[k]];
      const int saved_cur = inp->datapipe_cur_fldno;
      const int in_fld = dp_fldname_to_fldno(inp, of->datafldfmt_short_name);
      inp->datapipe_cur_fldno = saved_cur;
      if (in_fld < 0)
        continue;
      // Short records are left out here as they are from the output, so
      // that the stored ordinals name the records written.
      long n = 0;
      DATAINDEX **idx = dp_create_dataindex_scan(inp, in_fld, &n, skip.h, 1);
      if (!idx)
        orvel_longjmp(&inp->datapipe_longjmp_buff, 1);
      dp_free_dataindex_length(oup, &of->datafldfmt_dataidx_list, &of->datafldfmt_dataidx_len);
      of->datafldfmt_dataidx_list = idx;
      of->datafldfmt_dataidx_len = n;
      dp_sort_dataindex(oup, n, idx);
      of->datafldfmt_dataidx_sorted = 1;
    }
    if (dp_seek_datapipe(inp, 0, 0) == DP_ERRDIE)
      orvel_longjmp(&inp->datapipe_longjmp_buff, 1);
    long nread = 0, ordinal = 0;
    auto check = [&](int rc) {
      if (rc == DP_ERRDIE)
        dp_errdie_fmt(inp, "ERROR: DP_CONVERT_DATAFILE: error when converting %ldth record", nread);
      return rc;
    };
    while (!dp_chk_read_datapipe(inp)) {
      nread++;
      if ((int)strlen(inp->datapipe_data_buff) < inp->datapipe_min_reclen)
        continue;
      if (skip.h && dp_eval_expr(inp, skip.h) > 0)
        continue;
      dp_clear_datavals(oup);
      if ((result = check(dp_cpy_datavals(inp, oup, 1))) != 0)
        return;
      if (indexed)
        dp_create_indexdata_strval_from_dataidx(oup, ordinal);
      if ((result = check(dp_write_datapipe(oup))) != 0)
        return;
      ordinal++;
      for (int inst = 1; inst <= inp->datapipe_max_instno; inst++) {
        dp_clear_datavals(oup);
        const int rc = check(dp_cpy_datavals(inp, oup, -inst));
        if (rc == DP_NO_INSTNO)
          continue;
        if ((result = rc) != 0 || (result = check(dp_write_datapipe(oup))) != 0)
          return;
      }
    }
    if (dp_flush_datapipe(oup) == DP_ERRDIE)
      orvel_longjmp(&inp->datapipe_longjmp_buff, 1);
  });
  inp->datapipe_cur_datapos = saved_pos;
  if (close_output(&oup) && code == 0 && result == 0)
    return DP_ERRDIE;
  return code ? DP_ERRDIE : result;
}

/* ------------------------------------------------------------------ */
/* Split                                                                */
/* ------------------------------------------------------------------ */

int dp_split_datafile(DATAPIPE *inp, const char *oup_fn_hd, const char *split_expr) {
  DATAPIPE *outputs = nullptr;
  int result = 0;
  const int64_t saved_pos = inp->datapipe_cur_datapos;
  ExprHolder split{inp};
  const int code = run_shared(inp, {}, [&](SharedTrap &) {
    if (dp_seek_datapipe(inp, 0, 0) == DP_ERRDIE)
      orvel_longjmp(&inp->datapipe_longjmp_buff, 1);
    if (!split_expr)
      dp_errdie(inp, "ERROR: DP_SPLIT_DATAFILE: null split_expr");
    char errmsg[1024] = "";
    split.h = dp_pars_expr(inp, split_expr, errmsg);
    if (!split.h)
      dp_errdie_fmt(inp, "ERROR: DP_SPLIT_DATAFILE: bad split_expr: %s", errmsg);
    long nread = 0;
    std::string name;
    while (!dp_chk_read_datapipe(inp)) {
      nread++;
      if ((int)strlen(inp->datapipe_data_buff) < inp->datapipe_min_reclen)
        continue;
      const double v = dp_eval_expr(inp, split.h);
      if (const char *text = dp_text_of_qword(split.h, v)) {
        std::string up = text;
        dp_upcase(up.data());
        name = std::string(oup_fn_hd ? oup_fn_hd : "") + "." + up;
      } else {
        name = std::string(oup_fn_hd ? oup_fn_hd : "") + "." + std::to_string((long)std::trunc(v));
      }
      DATAPIPE *out = outputs;
      while (out && !(out->datapipe_data_fn && name == out->datapipe_data_fn))
        out = out->datapipe_next;
      if (!out) {
        out = open_output_like(inp, name.c_str());
        if (!out)
          dp_errdie_fmt(inp, "ERROR: DP_SPLIT_DATAFILE: can't open output file - %s", name.c_str());
        out->datapipe_longjmp_buff = inp->datapipe_longjmp_buff;
        out->datapipe_next = outputs;
        outputs = out;
      }
      // A value missing in this record must not keep the previous one.
      dp_clear_datavals(out);
      int rc = dp_cpy_datavals(inp, out, 1);
      if (rc == 0)
        rc = dp_write_datapipe(out);
      if (rc == DP_ERRDIE)
        dp_errdie_fmt(inp, "ERROR: DP_CONVERT_DATAFILE: error when converting %ldth record", nread);
      if (rc != 0) {
        result = rc;
        return;
      }
    }
    for (DATAPIPE *out = outputs; out; out = out->datapipe_next)
      if (dp_flush_datapipe(out) == DP_ERRDIE)
        orvel_longjmp(&inp->datapipe_longjmp_buff, 1);
  });
  inp->datapipe_cur_datapos = saved_pos;
  bool lost = false;
  while (outputs) {
    DATAPIPE *next = outputs->datapipe_next;
    outputs->datapipe_next = nullptr;
    lost |= close_output(&outputs) != 0;
    outputs = next;
  }
  if (code)
    return DP_ERRDIE;
  return lost && result == 0 ? DP_ERRDIE : result;
}

/* ------------------------------------------------------------------ */
/* Sort                                                                 */
/* ------------------------------------------------------------------ */

namespace {

/* Reads the head of the data (the format inside the file) line by line. */
struct HeadReader {
  DATAPIPE *dpp;
  int64_t pos = 0;
  char *gets(char *buff, int size) {
    if (dpp->datapipe_data_mode == 4) {
      const char *text = dpp->datapipe_data_fn;
      const int64_t len = text ? (int64_t)strlen(text) : 0;
      if (pos >= len)
        return nullptr;
      int64_t n = 0;
      while (pos + n < len && n < size - 1 && text[pos + n] != '\n')
        n++;
      if (pos + n < len && n < size - 1)
        n++;
      memcpy(buff, text + pos, (size_t)n);
      buff[n] = 0;
      pos += n;
      return buff;
    }
    if (dp_stream_seek(dpp, pos) != 0)
      return nullptr;
    // The format's own lines are plain text, so the stream is read raw.
    char *r = dpp->datapipe_data_fp ? fgets(buff, size, dpp->datapipe_data_fp)
                                    : orvelfile__fgets(buff, size, dpp->datapipe_data_orvelfilep);
    if (r)
      pos = dp_stream_tell(dpp);
    return r;
  }
};

}  // namespace

int dp_sort_datafile(DATAPIPE *dpp, const char *oup_fn, int sort_fldno) {
  FILE *ofp = nullptr;
  DATAINDEX **idx = nullptr;
  long n = 0;
  const int64_t saved_pos = dpp->datapipe_cur_datapos;
  const int64_t saved_filepos = dpp->datapipe_cur_filepos;
  const int code = run_shared(dpp, {}, [&](SharedTrap &) {
    const char *key_name = dp_fldno_to_fldname(dpp, sort_fldno);
    if (!key_name)
      dp_errdie_fmt(dpp, "ERROR: DP_SORT_DATAFILE: bad sort_fldno: %d", sort_fldno);
    const std::string key = key_name;
    ofp = dp_fopen(dpp, oup_fn, 1);
    int64_t offset = 0;
    auto put = [&](char *bytes, size_t len) {
      errno = 0;
      if (len > 0 && fwrite(bytes, 1, len, ofp) != len)
        dp_errdie_fmt(dpp, "ERROR: failed to write file \"%s\" - %s", oup_fn, strerror(errno ? errno : EIO));
      offset += (int64_t)len;
    };
    const bool has_source = dpp->datapipe_data_mode == 4 || dpp->datapipe_data_fp || dpp->datapipe_data_orvelfilep;
    if (dpp->datapipe_has_datafmt && has_source) {
      HeadReader head{dpp};
      char line[2002];
      bool ended = false;
      while (!ended && head.gets(line, 2001)) {
        int len = (int)strlen(line);
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r' || line[len - 1] == ' '))
          len--;
        line[len] = 0;
        if (line[0] == '=') {
          char word[2002];
          const char *cur = line;
          dp_pars_word_upcase(dpp, &cur, word);
          if (strcmp(word, "=END") == 0) {
            std::string sf = "=SORT_FIELD " + key + "\n";
            put(sf.data(), sf.size());
            ended = true;
          }
        }
        line[len++] = '\n';
        put(line, (size_t)len);
      }
      // A head of data without its =END line is no format that was read.
      if (!ended)
        dp_errdie_fmt(dpp, "ERROR: error reading file %s", data_name(dpp));
      for (int64_t at = head.pos; at < dpp->datapipe_start_filepos;) {
        char chunk[2000];
        const int64_t want = std::min<int64_t>((int64_t)sizeof chunk, dpp->datapipe_start_filepos - at);
        head.pos = at;
        size_t got = 0;
        if (dpp->datapipe_data_mode == 4) {
          memcpy(chunk, dpp->datapipe_data_fn + at, (size_t)want);
          got = (size_t)want;
        } else if (dp_stream_seek(dpp, at) == 0) {
          got = dpp->datapipe_data_fp ? fread(chunk, 1, (size_t)want, dpp->datapipe_data_fp)
                                      : orvelfile__fread(chunk, 1, (size_t)want, dpp->datapipe_data_orvelfilep);
        }
        if (got == 0)
          dp_errdie_fmt(dpp, "ERROR: error reading file %s", data_name(dpp));
        put(chunk, got);
        at += (int64_t)got;
      }
      dp_stream_seek(dpp, saved_filepos);
      dpp->datapipe_cur_filepos = saved_filepos;
    }
    idx = dp_create_dataindex_2(dpp, sort_fldno, &n, nullptr);
    if (!idx)
      orvel_longjmp(&dpp->datapipe_longjmp_buff, 1);
    dp_sort_dataindex(dpp, n, idx);
    std::string rec;
    for (long i = 0; i < n; i++) {
      dpp->datapipe_cur_datapos = idx[i]->dataidx_dpppos;
      if (dp_read_one_record(dpp))
        dp_errdie_fmt(dpp, "ERROR: failed when reading file \"%s\"", data_name(dpp));
      const char *raw = dpp->datapipe_data_buff;
      if (dpp->datapipe_end_with_newline) {
        rec = raw;
        if (rec.empty() || rec.back() != '\n')
          rec += '\n';
      } else {
        rec.assign(raw, (size_t)dpp->datapipe_cur_varlen);
      }
      if (dpp->datapipe_encrypt_key && dpp->datapipe_encrypt_basev)
        dp_cryp_transf(rec.data(), (int64_t)rec.size(), dpp->datapipe_encrypt_basev + 256, offset);
      put(rec.data(), rec.size());
    }
    FILE *done = ofp;
    ofp = nullptr;
    errno = 0;
    if (fclose(done) != 0)
      dp_errdie_fmt(dpp, "ERROR: failed to write file \"%s\" - %s", oup_fn, strerror(errno ? errno : EIO));
  });
  if (ofp)
    fclose(ofp);
  long len = n;
  dp_free_dataindex_length(dpp, &idx, &len);
  dpp->datapipe_cur_datapos = saved_pos;
  return code ? DP_ERRDIE : DP_NO_ERROR;
}

/* ------------------------------------------------------------------ */
/* Merge                                                                */
/* ------------------------------------------------------------------ */

static std::string key_text(DATAPIPE *dpp, DATAVALUE *v) {
  if (v->dataval_datatype == DP_DATATYPE_STR)
    return v->dataval_value.strval ? v->dataval_value.strval : "NA";
  const double d = dp_dataval_to_dblval(dpp, v, nullptr);
  if (d == DP_NA_DBL)
    return "NA";
  char buf[64];
  snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

/* Reads an input's next record; at its end the input's values are released,
   which marks it exhausted. */
static void merge_advance(DATAPIPE *in) {
  const int rc = dp_read_datapipe(in);
  if (rc == DP_END_OF_FILE)
    dp_free_datavals(in, &in->datapipe_v_dataval);
  else if (rc != DP_NO_ERROR)
    orvel_longjmp(&in->datapipe_longjmp_buff, 1);
}

int dp_merge_datafile(DATAPIPE *dest, DATAPIPE *src, int keep_flag, const char *output_file) {
  if (!dest)
    return 1;
  if (!src) {
    if (dest->datapipe_msg_fcn)
      dest->datapipe_msg_fcn(dest->datapipe_userp, "ERROR: DP_MERGE_DATAFILE: null src_dpp");
    return 1;
  }
  DATAPIPE *out = nullptr;
  const int code = run_shared(dest, {src}, [&](SharedTrap &) {
    dp_validate_same_format(dest, src);
    const int key = dest->datapipe_sorted_fldno;
    if (key < 0)
      dp_errdie(dest, "ERROR: DP_MERGE_DATAFILE: missing sorted field");
    out = open_output_like(dest, output_file);
    if (!out)
      orvel_longjmp(&dest->datapipe_longjmp_buff, 1);
    DATAPIPE *inputs[2] = {dest, src};
    for (DATAPIPE *in : inputs) {
      if (dp_seek_datapipe(in, 0, 0) == DP_ERRDIE)
        orvel_longjmp(&dest->datapipe_longjmp_buff, 1);
      dp_init_datavals(in);
      merge_advance(in);
      in->datapipe_strcmp_length = 0;
    }
    auto key_of = [&](DATAPIPE *in) { return &in->datapipe_v_dataval[key]; };
    bool written = false;
    for (;;) {
      if (keep_flag && written) {
        // One record per key: drop what repeats the key just written.
        for (DATAPIPE *in : inputs) {
          while (in->datapipe_v_dataval) {
            const int c = dp_cmp_dataval(out, key_of(in), key_of(out));
            if (c == -1)
              dp_errdie_fmt(dest, "ERROR: DP_MERGE_DATAFILE failed because of: %s on value %s", dp_cmp_fail_msg(out, c),
                            key_text(in, key_of(in)).c_str());
            if (c != 0)
              break;
            merge_advance(in);
          }
        }
      }
      DATAPIPE *next = nullptr;
      if (dest->datapipe_v_dataval && src->datapipe_v_dataval) {
        const int c = dp_cmp_dataval(out, key_of(dest), key_of(src));
        if (c == -1 || c == -13 || c == -15)
          next = dest;
        else if (c == 1 || c == -14)
          next = src;
        else if (c == 0)
          next = keep_flag == 1 ? src : dest;
        else
          dp_errdie_fmt(dest, "ERROR: DP_MERGE_DATAFILE failed because of: %s", dp_cmp_fail_msg(out, c));
      } else {
        next = dest->datapipe_v_dataval ? dest : src->datapipe_v_dataval ? src : nullptr;
      }
      if (!next)
        break;
      dp_clear_datavals(out);
      if (dp_cpy_datavals(next, out, 1) != 0 || dp_write_datapipe(out) != 0)
        orvel_longjmp(&dest->datapipe_longjmp_buff, 1);
      written = true;
      merge_advance(next);
    }
    if (dp_flush_datapipe(out) == DP_ERRDIE)
      orvel_longjmp(&dest->datapipe_longjmp_buff, 1);
  });
  const int lost = close_output(&out);
  return code || lost ? DP_ERRDIE : DP_NO_ERROR;
}
