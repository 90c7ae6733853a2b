// Record files: raw records from cache, stream, file object or memory text,
// fields cut by position or by marks, and the derived fields.
#include <algorithm>
#include <string>

#include "datapipe/datapipe_int.h"

const char *dp_text_of_qword(void *tkn, double val);
void dp_read_dbconn_field(DATAPIPE *dpp, int fldno);

/* ------------------------------------------------------------------ */
/* Stream access with unscrambling                                      */
/* ------------------------------------------------------------------ */

static size_t raw_fread(DATAPIPE *dpp, char *buff, size_t len) {
  if (dpp->datapipe_data_fp)
    return fread(buff, 1, len, dpp->datapipe_data_fp);
  if (dpp->datapipe_data_orvelfilep)
    return orvelfile__fread(buff, 1, len, dpp->datapipe_data_orvelfilep);
  return 0;
}

static const unsigned char *reading_table(DATAPIPE *dpp) {
  return dpp->datapipe_encrypt_key ? dpp->datapipe_encrypt_basev : nullptr;
}

size_t dp_fread_data(DATAPIPE *dpp, char *buff, size_t len) {
  const unsigned char *table = reading_table(dpp);
  const int64_t start = table ? dp_stream_tell(dpp) : 0;
  const size_t n = raw_fread(dpp, buff, len);
  if (table && n > 0)
    dp_cryp_transf(buff, (int64_t)n, table, start);
  return n;
}

char *dp_fgets_data(DATAPIPE *dpp, char *buff, int size) {
  const unsigned char *table = reading_table(dpp);
  if (!table) {
    // A record file's stream belongs to the one thread that reads it.
    if (dpp->datapipe_data_fp)
#ifdef __GLIBC__
      return fgets_unlocked(buff, size, dpp->datapipe_data_fp);
#else
      return fgets(buff, size, dpp->datapipe_data_fp);
#endif
    if (dpp->datapipe_data_orvelfilep)
      return orvelfile__fgets(buff, size, dpp->datapipe_data_orvelfilep);
    return nullptr;
  }
  // A scrambled line is read as a block, restored, cut after its newline,
  // and the stream is put back right behind that newline.
  if (size < 2)
    return nullptr;
  const int64_t start = dp_stream_tell(dpp);
  const size_t n = raw_fread(dpp, buff, (size_t)size - 1);
  if (n == 0)
    return nullptr;
  dp_cryp_transf(buff, (int64_t)n, table, start);
  buff[n] = 0;
  if (char *nl = (char *)memchr(buff, '\n', n)) {
    const size_t keep = (size_t)(nl - buff) + 1;
    buff[keep] = 0;
    if (keep < n)
      dp_stream_seek(dpp, start + (int64_t)keep);
  }
  return buff;
}

/* ------------------------------------------------------------------ */
/* Reading from the stream                                              */
/* ------------------------------------------------------------------ */

int dp_read_from_file(DATAPIPE *dpp, char *buff, int64_t pos, int len, int whole_record, int newline) {
  if (!dpp->datapipe_data_fp && !dpp->datapipe_data_orvelfilep)
    return 0;
  if (pos != dpp->datapipe_cur_filepos) {
    dp_stream_seek(dpp, pos);
    dpp->datapipe_cur_filepos = pos;
  }
  int result;
  int64_t taken = -1;  // bytes the read surely took from the stream, when known
  if (newline) {
    if (!dp_fgets_data(dpp, buff, len + 1)) {
      result = 0;
    } else {
      int n = (int)strlen(buff);
      // A line read up to its newline, or up to the full length, without a NUL
      // byte in it took exactly its own length from a plain stream, so the
      // position needs no query of the stream.
      if (dpp->datapipe_data_fp && !dpp->datapipe_encrypt_key && n > 0 && (buff[n - 1] == '\n' || n == len))
        taken = n;
      const char *nl = (const char *)memchr(buff, '\n', (size_t)n);
      const bool has_newline = nl != nullptr;
      if (has_newline) {
        n = (int)(nl - buff) + 1;
        buff[n] = 0;
      }
      for (char *cr = buff; (cr = (char *)memchr(cr, '\r', (size_t)(buff + n - cr))) != nullptr;)
        *cr++ = ' ';
      if (!has_newline && n < len) {
        buff[n] = '\n';
        buff[n + 1] = 0;
      }
      result = dpp->datapipe_max_reclen;
    }
  } else {
    const size_t n = dp_fread_data(dpp, buff, (size_t)len);
    result = (int)n;
    if (whole_record) {
      if (!dpp->datapipe_has_binary_data)
        std::replace(buff, buff + n, '\0', ' ');
      if ((int)n < len) {
        // An empty read is the end of data even when no minimum is set.
        if (n == 0 || (int)n < dpp->datapipe_min_reclen) {
          result = 0;
        } else {
          memset(buff + n, ' ', (size_t)len - n);
          result = len;
        }
      }
    }
  }
  dpp->datapipe_cur_filepos = taken >= 0 ? dpp->datapipe_cur_filepos + taken : dp_stream_tell(dpp);
  return result;
}

/* ------------------------------------------------------------------ */
/* The cache                                                            */
/* ------------------------------------------------------------------ */

DATACACHE *dp_read_file_to_cache(DATAPIPE *dpp, DATACACHE *after, int64_t pos) {
  if (dpp->datapipe_cache_used >= dpp->datapipe_cache_num || dpp->datapipe_cache_size <= 0)
    return nullptr;
  const int64_t size = dpp->datapipe_cache_size;
  int64_t start = after ? after->datacache_endpos : dpp->datapipe_start_filepos;
  if (pos > start)
    start += ((pos - start) / size) * size;
  auto *c = (DATACACHE *)dp_zalloc(dpp, sizeof(DATACACHE));
  c->datacache_databuff = (char *)orvelsys_sizemalloc_raw(size + 3, dp_sys(dpp), nullptr);
  const int n = dp_read_from_file(dpp, c->datacache_databuff, start, (int)size, 0, 0);
  if (n <= 0) {
    dp_free_one_datacache(dpp, &c);
    return nullptr;
  }
  c->datacache_startpos = start;
  c->datacache_endpos = start + n;
  c->datacache_prev = after;
  c->datacache_next = after ? after->datacache_next : dpp->datapipe_first_cache;
  if (c->datacache_next)
    c->datacache_next->datacache_prev = c;
  if (after)
    after->datacache_next = c;
  else
    dpp->datapipe_first_cache = c;
  dpp->datapipe_cache_used++;
  return c;
}

static DATACACHE *find_chunk(DATAPIPE *dpp, int64_t pos) {
  DATACACHE *c = dpp->datapipe_cur_cache ? dpp->datapipe_cur_cache : dpp->datapipe_first_cache;
  DATACACHE *after = nullptr;
  if (c) {
    while (c->datacache_next && pos >= c->datacache_endpos)
      c = c->datacache_next;
    while (c && pos < c->datacache_startpos)
      c = c->datacache_prev;
    if (c && pos < c->datacache_endpos)
      return c;
    after = c;
  }
  return dp_read_file_to_cache(dpp, after, pos);
}

int dp_read_from_cache(DATAPIPE *dpp, char *buff, int64_t pos, int len, int newline) {
  // The cut of an over-long line needs one byte to put its newline in.
  if (len < 1)
    return 0;
  int total = 0;
  while (total < len) {
    DATACACHE *c = find_chunk(dpp, pos);
    if (!c)
      return 0;
    dpp->datapipe_cur_cache = c;
    const char *src = c->datacache_databuff + (pos - c->datacache_startpos);
    const int ncopy = (int)std::min<int64_t>(len - total, c->datacache_endpos - pos);
    char *dst = buff + total;
    if (newline) {
      const char *nl = (const char *)memchr(src, '\n', (size_t)ncopy);
      const int n = nl ? (int)(nl - src) + 1 : ncopy;
      // One pass that the compiler can widen: copy, blanking NUL and CR.
      for (int i = 0; i < n; i++) {
        const char ch = src[i];
        dst[i] = (ch == '\0' || ch == '\r') ? ' ' : ch;
      }
      total += n;
      if (nl) {
        buff[total] = 0;
        return total;
      }
    } else {
      memcpy(dst, src, (size_t)ncopy);
      if (!dpp->datapipe_has_binary_data)
        std::replace(dst, dst + ncopy, '\0', ' ');
      total += ncopy;
    }
    pos += ncopy;
  }
  if (newline) {
    // An over-long line is delivered in pieces: the last byte becomes the
    // newline and the next record starts at it.
    buff[len - 1] = '\n';
    buff[len] = 0;
    return len - 1;
  }
  return len;
}

void dp_setup_memstr_as_datacache(DATAPIPE *dpp) {
  char *text;
  int64_t len;
  int ext;
  if (dpp->datapipe_data_memstr_buff) {
    len = (int64_t)dpp->datapipe_data_memstr_size;
    text = (char *)orvelsys_sizemalloc_raw(len + 10, dp_sys(dpp), nullptr);
    memcpy(text, dpp->datapipe_data_memstr_buff, (size_t)len);
    ext = 0;
  } else {
    if (!dpp->datapipe_data_fn)
      dp_errdie_fmt(dpp, "ERROR: null str not accepted - %d", dpp->datapipe_data_mode);
    text = dpp->datapipe_data_fn;
    len = (int64_t)strlen(text);
    ext = 1;
  }
  dpp->datapipe_end_filepos = len;
  if (const unsigned char *table = reading_table(dpp)) {
    const int64_t from = dpp->datapipe_start_filepos;
    if (from < len)
      dp_cryp_transf(text + from, len - from, table, from);
  }
  dpp->datapipe_cache_size = (long)len + 10;
  dpp->datapipe_cache_num = 1;
  auto *c = (DATACACHE *)dp_zalloc(dpp, sizeof(DATACACHE));
  c->datacache_databuff = text;
  c->datacache_startpos = 0;
  c->datacache_endpos = len;
  c->datacache_ext_databuff = ext;
  dpp->datapipe_first_cache = dpp->datapipe_cur_cache = c;
  dpp->datapipe_cache_used = 1;
}

/* ------------------------------------------------------------------ */
/* Raw records                                                          */
/* ------------------------------------------------------------------ */

int dp_read_raw_record(DATAPIPE *dpp, int reclen, int newline) {
  char *buff = dpp->datapipe_data_buff;
  int n = 0;
  if (dpp->datapipe_cache_num > 0)
    n = dp_read_from_cache(dpp, buff, dpp->datapipe_cur_datapos, reclen, newline);
  if (n > 0) {
    dpp->datapipe_cur_datapos += n;
  } else {
    n = dp_read_from_file(dpp, buff, dpp->datapipe_cur_datapos, reclen, 1, newline);
    if (n <= 0) {
      buff[0] = 0;
      return 1;
    }
    dpp->datapipe_cur_datapos = dpp->datapipe_cur_filepos;
  }
  buff[reclen] = 0;
  return 0;
}

int dp_read_one_record(DATAPIPE *dpp) {
  if (!dpp->datapipe_data_buff)
    dpp->datapipe_data_buff = (char *)dp_zalloc(dpp, (int64_t)dpp->datapipe_max_reclen + 3);
  if (dpp->datapipe_db_connector)
    return dp_read_dbconn_one_record(dpp);
  const int64_t pos = dpp->datapipe_cur_datapos;
  const int reclen = dpp->datapipe_max_reclen;
  dpp->datapipe_cur_varlen = reclen;
  long unit = reclen;
  if (dpp->datapipe_end_with_newline)
    unit = dpp->datapipe_min_reclen > 0 ? dpp->datapipe_min_reclen : 1;
  if (unit <= 0)
    unit = 1;
  dpp->datapipe_rec_seqnum = (long)((pos - dpp->datapipe_start_filepos) / unit) + 1;

  const int vfld = dpp->datapipe_varlen_fldno;
  if (vfld < 0)
    return dp_read_raw_record(dpp, reclen, dpp->datapipe_end_with_newline);

  if (dp_read_raw_record(dpp, dpp->datapipe_min_reclen, 0))
    return 1;
  dpp->datapipe_cur_varlen = dpp->datapipe_min_reclen;
  if (!dpp->datapipe_v_dataval)
    dp_init_datavals(dpp);
  DATAFLDFMT *vf = &dpp->datapipe_v_datafmt[vfld];
  char *rec = dpp->datapipe_data_buff;
  int epos = 0;
  if (dpp->datapipe_soft_fldpos || dpp->datapipe_subset_fldno >= 0 || vf->datafldfmt_calcexpr_toptkn) {
    dp_clear_datavals(dpp);
    for (int i = 0; i <= vfld; i++)
      if (dp_read_one_field(dpp, rec, i, 0, &epos))
        dp_errdie_fmt(dpp, "ERROR: VAR_REC_LEN field \"%s\" has bad CALCEXPR that depends on field not read yet",
                      vf->datafldfmt_short_name);
  } else {
    dp_read_one_field(dpp, rec, vfld, 0, &epos);
  }
  const int len = dpp->datapipe_v_dataval[vfld].dataval_value.intval;
  if (len == DP_NA_INT)
    dp_errdie_fmt(dpp, "ERROR: VAR_REC_LEN field \"%s\" has no value!", vf->datafldfmt_short_name);
  // A length beyond the record buffer, or no length at all, cannot be read.
  if (len < 1 || len > dpp->datapipe_max_reclen)
    dp_errdie_fmt(dpp, "ERROR: VAR_REC_LEN field \"%s\" has bad value - %d", vf->datafldfmt_short_name, len);
  dpp->datapipe_cur_datapos = pos;
  if (dp_read_raw_record(dpp, len, 0))
    return 1;
  dpp->datapipe_cur_varlen = len;
  return 0;
}

/* ------------------------------------------------------------------ */
/* Marks                                                                */
/* ------------------------------------------------------------------ */

/* The mark's text into out; its flags as the result and its length through loc_len. */
static int strip_mark(char *out, const char *mark, int *loc_len) {
  int flags = 0;
  const char *p = mark ? mark : "";
  if (*p == ':') {
    flags = 1;
    p++;
    if (*p == 'q') {
      flags |= 2;
      p++;
      if (*p == 'q') {
        flags |= 4;
        p++;
      }
    }
  }
  const bool quoted = *p == '"';
  if (quoted)
    p++;
  char *w = out;
  while (*p && !(quoted && *p == '"')) {
    if (*p == '<' && strncmp(p, "<TAB>", 5) == 0) {
      *w++ = '\t';
      p += 5;
    } else {
      *w++ = *p++;
    }
  }
  *w = 0;
  *loc_len = (int)(w - out);
  return flags;
}

int dp_strip_posmark(char *out, const char *mark) {
  int len;
  return strip_mark(out, mark, &len);
}

static inline int find_in(const char *rec, int from, int reclen, const char *needle, int nlen) {
  if (from > reclen)
    return -1;
  if (nlen == 0)
    return from;
  if (nlen == 1) {
    // A field's start mark mostly stands right where the last field ended.
    if (from < reclen && rec[from] == needle[0])
      return from;
    const void *c = memchr(rec + from, needle[0], (size_t)(reclen - from));
    return c ? (int)((const char *)c - rec) : -1;
  }
  const void *hit = memmem(rec + from, (size_t)(reclen - from), needle, (size_t)nlen);
  return hit ? (int)((const char *)hit - rec) : -1;
}

/* A mark's text, read in place: marks are taken apart for every field of
   every record, so the usual ones are never copied. */
struct MarkText {
  const char *text;
  int len;
  int flags;
};

/* False when the mark spells a tab, which only a copy can hold. */
static inline bool take_mark(const char *mark, MarkText *m) {
  const char *p = mark ? mark : "";
  // The usual marks: one character between quotes, single or not.
  const int single = p[0] == ':';
  const char *q = p + single;
  if (q[0] == '"' && q[1] != '\0' && q[1] != '"' && q[1] != '<' && q[2] == '"') {
    m->text = q + 1;
    m->len = 1;
    m->flags = single;
    return true;
  }
  int flags = 0;
  if (*p == ':') {
    flags = 1;
    p++;
    if (*p == 'q') {
      flags |= 2;
      p++;
      if (*p == 'q') {
        flags |= 4;
        p++;
      }
    }
  }
  const bool quoted = *p == '"';
  if (quoted)
    p++;
  const char *b = p;
  bool angle = false;
  for (; *p && !(quoted && *p == '"'); p++)
    angle |= *p == '<';
  m->text = b;
  m->len = (int)(p - b);
  m->flags = flags;
  return !angle;
}

__attribute__((always_inline)) static inline int softfld_between(int reclen, const char *rec, int *loc_epos,
                                                                 const MarkText &sm, const MarkText &em, int single,
                                                                 int *loc_quote_flags) {
  const char *sp = sm.text, *ep = em.text;
  const int slen = sm.len, elen = em.len, sflags = sm.flags;

  int s = *loc_epos;
  if (slen > 0) {
    const int hit = find_in(rec, s, reclen, sp, slen);
    if (hit >= 0) {
      s = hit + slen;
      if (!(sflags & 1) && !single)
        while (s + slen <= reclen && memcmp(rec + s, sp, (size_t)slen) == 0)
          s += slen;
    }
  }
  int qflags = 0;
  int e;
  if ((sflags & 2) && s < reclen && rec[s] == '"') {
    s++;
    qflags = sflags;
    if (sflags & 4) {
      int i = s;
      e = -1;
      while (i < reclen) {
        if (rec[i] == '"') {
          if (i + 1 < reclen && rec[i + 1] == '"') {
            i += 2;
            continue;
          }
          if (i + 1 + elen <= reclen && memcmp(rec + i + 1, ep, (size_t)elen) == 0) {
            e = i;
            break;
          }
        }
        i++;
      }
      if (e < 0)
        e = std::min(i, reclen);
    } else {
      std::string quote_end(1, '"');
      quote_end.append(ep, (size_t)elen);
      const int hit = find_in(rec, s, reclen, quote_end.data(), elen + 1);
      e = hit >= 0 ? hit : reclen;
    }
  } else {
    const int hit = find_in(rec, s, reclen, ep, elen);
    e = hit >= 0 ? hit : reclen;
  }
  *loc_epos = e;
  if (loc_quote_flags)
    *loc_quote_flags = qflags;
  return s;
}

static int softfld_spelled(int reclen, const char *rec, int *loc_epos, const char *sposmark, const char *eposmark,
                           int single, int *loc_quote_flags) {
  std::string sbuf(sposmark ? strlen(sposmark) + 1 : 1, '\0'), ebuf(eposmark ? strlen(eposmark) + 1 : 1, '\0');
  MarkText sm, em;
  sm.flags = strip_mark(sbuf.data(), sposmark, &sm.len);
  sm.text = sbuf.data();
  em.flags = strip_mark(ebuf.data(), eposmark, &em.len);
  em.text = ebuf.data();
  return softfld_between(reclen, rec, loc_epos, sm, em, single, loc_quote_flags);
}

__attribute__((always_inline)) static inline int next_softfld(int reclen, const char *rec, int *loc_epos,
                                                              const char *sposmark, const char *eposmark, int single,
                                                              int *loc_quote_flags) {
  MarkText sm, em;
  if (!take_mark(sposmark, &sm) || !take_mark(eposmark, &em))
    return softfld_spelled(reclen, rec, loc_epos, sposmark, eposmark, single, loc_quote_flags);
  return softfld_between(reclen, rec, loc_epos, sm, em, single, loc_quote_flags);
}

int dp_next_softfld_epos(DATAPIPE *, int reclen, const char *rec, int *loc_epos, const char *sposmark,
                         const char *eposmark, int single, int *loc_quote_flags) {
  return next_softfld(reclen, rec, loc_epos, sposmark, eposmark, single, loc_quote_flags);
}

/* ------------------------------------------------------------------ */
/* Fields                                                               */
/* ------------------------------------------------------------------ */

int dp_has_unset_depflds(DATAPIPE *dpp, int fldno) {
  const int *dep = dpp->datapipe_v_datafmt[fldno].datafldfmt_vdepflds;
  if (dpp->datapipe_classic_calcexpr_fldval || !dep)
    return 0;
  for (int i = 0; i < dpp->datapipe_n_datafld; i++)
    if (dep[i] && !dpp->datapipe_v_dataval[i].dataval_value_set)
      return 1;
  return 0;
}

void dp_setval_with_calcexpr(DATAPIPE *dpp, int fldno) {
  DATAFLDFMT *f = &dpp->datapipe_v_datafmt[fldno];
  DATAVALUE *v = &dpp->datapipe_v_dataval[fldno];
  if (f->datafldfmt_calcexpr_toptkn) {
    const double val = dp_eval_expr(dpp, f->datafldfmt_calcexpr_toptkn);
    dp_dblval_to_dataval(dpp, v, val, f->datafldfmt_calcexpr_toptkn);
  }
  if (dpp->datapipe_eval_qaexpr && f->datafldfmt_qaexpr_toptkn) {
    const double q = dp_eval_expr(dpp, f->datafldfmt_qaexpr_toptkn);
    if (const char *text = dp_text_of_qword(f->datafldfmt_qaexpr_toptkn, q))
      dp_errdie_fmt(dpp, "ERROR: fld %s failed QA - %s", f->datafldfmt_short_name, text);
  }
}

void dp_complete_read_all_fields(DATAPIPE *dpp) {
  int prev_unset = -1;
  for (;;) {
    int unset = 0, last = -1;
    for (int i = 0; i < dpp->datapipe_n_datafld; i++) {
      DATAVALUE *v = &dpp->datapipe_v_dataval[i];
      if (v->dataval_value_set)
        continue;
      v->dataval_value_set = 1;
      if (dp_has_unset_depflds(dpp, i)) {
        v->dataval_value_set = 0;
        unset++;
        last = i;
      } else {
        dp_setval_with_calcexpr(dpp, i);
      }
    }
    if (unset == 0)
      return;
    if (unset == prev_unset)
      dp_errdie_fmt(dpp, "ERROR: circular references of calcexpr detected involving \"%s\"",
                    dpp->datapipe_v_datafmt[last].datafldfmt_short_name);
    prev_unset = unset;
  }
}

static bool subset_skips_set(DATAPIPE *dpp, const DATAFLDFMT *f);

static inline bool subset_skips(DATAPIPE *dpp, const DATAFLDFMT *f) {
  return f->datafldfmt_subsetstr && dpp->datapipe_subset_fldno >= 0 && subset_skips_set(dpp, f);
}

static bool subset_skips_set(DATAPIPE *dpp, const DATAFLDFMT *f) {
  const DATAVALUE *sv = &dpp->datapipe_v_dataval[dpp->datapipe_subset_fldno];
  if (sv->dataval_datatype == DP_DATATYPE_INT) {
    const int n = atoi(f->datafldfmt_subsetstr);
    return n != 0 && n != sv->dataval_value.intval;
  }
  if (sv->dataval_datatype == DP_DATATYPE_STR)
    return !sv->dataval_value.strval || strcmp(sv->dataval_value.strval, f->datafldfmt_subsetstr) != 0;
  dp_errdie_fmt(dpp, "ERROR: bad subsetno fld type! (%d)", sv->dataval_datatype);
}

/* The body of dp_read_one_field, inlined into the loop over a record's fields. */
__attribute__((always_inline)) static inline int read_field(DATAPIPE *dpp, char *rec, int fldno, int reclen,
                                                            int *loc_epos) {
  DATAFLDFMT *f = &dpp->datapipe_v_datafmt[fldno];
  DATAVALUE *v = &dpp->datapipe_v_dataval[fldno];
  // The value is cleared, but an owned text is kept aside: a new text of the
  // same length reuses its storage. Any other way out frees it.
  struct KeptText {
    DATAPIPE *dpp;
    char *text;
    ~KeptText() {
      if (text)
        dp_strfree(dpp, &text);
    }
  } kept{dpp, nullptr};
  if (v->dataval_datatype == DP_DATATYPE_STR) {
    if (v->dataval_malloced_strval)
      kept.text = v->dataval_value.strval;
    v->dataval_value.strval = nullptr;
    v->dataval_malloced_strval = 0;
    v->dataval_value_set = 0;
  } else if (v->dataval_datatype == DP_DATATYPE_BIN) {
    dp_clear_dataval_fld(dpp, v);
  } else {
    v->dataval_value_set = 0;
    dp_set_missing(v);
  }
  if (dpp->datapipe_db_connector) {
    dp_read_dbconn_field(dpp, fldno);
    v->dataval_value_set = 1;
    dp_setval_with_calcexpr(dpp, fldno);
    return 0;
  }
  if (subset_skips(dpp, f))
    return 0;
  int len;
  if (dpp->datapipe_end_with_newline)
    len = reclen > 0 ? reclen : (int)strlen(rec);
  else
    len = dpp->datapipe_cur_varlen;

  // Locals: the stores into the word buffer would otherwise make the compiler
  // fetch every member again.
  const char *const calcexpr = f->datafldfmt_calcexpr_toptkn;
  if (f->datafldfmt_length > 0) {
    int start = 0, end = 0, qflags = 0;
    bool has_text = true;
    if (dpp->datapipe_soft_fldpos) {
      const char *const smark = f->datafldfmt_sposmark, *const emark = f->datafldfmt_eposmark;
      const int skips = f->datafldfmt_spos_skips;
      if (!smark || !emark)
        dp_errdie_fmt(dpp, "ERROR: Bad datapipe format. No SPOSMARK/EPOSMARK for field %s", f->datafldfmt_short_name);
      if (skips < 0) {
        has_text = false;
      } else {
        int epos = *loc_epos;
        for (int k = 0; k <= skips; k++)
          start = next_softfld(len, rec, &epos, smark, emark, 0, &qflags);
        *loc_epos = epos;
        end = epos;
      }
    } else {
      start = f->datafldfmt_start_pos;
      end = start + f->datafldfmt_length;
    }
    if (has_text) {
      bool reached = false;
      if (end >= len) {
        end = len;
        reached = true;
        if (qflags) {
          while (end > start && isspace((unsigned char)rec[end - 1]))
            end--;
          if (end > start && rec[end - 1] == '"')
            end--;
        }
      }
      char *word = dpp->datapipe_word_buff;
      int n = 0;
      if (end > start) {
        if (qflags & 4) {
          for (int i = start; i < end; i++) {
            word[n++] = rec[i];
            if (rec[i] == '"' && i + 1 < end && rec[i + 1] == '"')
              i++;
          }
        } else {
          n = end - start;
          memcpy(word, rec + start, (size_t)n);
        }
      }
      word[n] = 0;
      if (kept.text) {
        v->dataval_value.strval = kept.text;
        v->dataval_malloced_strval = 1;
        kept.text = nullptr;
      }
      dp_word_buff_to_dataval(dpp, f, v, word, n);
      *loc_epos = reached ? len : end;
    }
  }
  v->dataval_value_set = 1;
  if (calcexpr && dp_has_unset_depflds(dpp, fldno)) {
    v->dataval_value_set = 0;
    return 1;
  }
  if (calcexpr || (dpp->datapipe_eval_qaexpr && f->datafldfmt_qaexpr_toptkn))
    dp_setval_with_calcexpr(dpp, fldno);
  return 0;
}

int dp_read_one_field(DATAPIPE *dpp, char *rec, int fldno, int reclen, int *loc_epos) {
  return read_field(dpp, rec, fldno, reclen, loc_epos);
}

void dp_read_rec_buff(DATAPIPE *dpp, char *rec) {
  for (int i = 0; i < dpp->datapipe_n_datafld; i++)
    dpp->datapipe_v_dataval[i].dataval_value_set = 0;
  const int reclen = (int)strlen(rec);
  int epos = 0;
  bool waiting = false;
  for (int i = 0; i < dpp->datapipe_n_datafld; i++)
    if (read_field(dpp, rec, i, reclen, &epos))
      waiting = true;
  if (waiting)
    dp_complete_read_all_fields(dpp);
}

void dp_cleanup_null_char(DATAPIPE *dpp, char *buff, int len, int newline_mode) {
  if (dpp->datapipe_has_binary_data)
    return;
  for (int i = 0; i < len; i++) {
    char &c = buff[i];
    if (c == '\0') {
      c = ' ';
    } else if (newline_mode == 1) {
      if (c == '\r')
        c = ' ';
      else if (c == '\n')
        return;
    } else if (newline_mode == 2 && (c == '\r' || c == '\n')) {
      c = ' ';
    }
  }
}
