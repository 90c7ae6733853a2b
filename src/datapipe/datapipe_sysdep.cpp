// Record files: the small system services the library leans on (text
// helpers, dates, the scrambler, file names, streams and file objects).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "datapipe/datapipe_int.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"

int dp_kw_index(const char *word, const char *const *list) {
  return word ? cmpclist(word, list) : -1;
}

char *dp_ltrim(char *s) {
  return ltrncstr(s);
}

int dp_rtrim_len(char *s, int len) {
  if (len <= 0) {
    s[0] = 0;
    return 0;
  }
  return truncstr_len(s, len);
}

void dp_upcase(char *s) {
  upcasestr(s);
}

int dp_pattern_match(const char *pattern, const char *text) {
  return str_match(pattern, text);
}

void dp_squeeze_ws(char *s) {
  str_compress(s);
}

/* ------------------------------------------------------------------ */
/* Scrambler tables                                                     */
/* ------------------------------------------------------------------ */

void dp_cryp_basev(const char *key, unsigned char *forward, unsigned char *inverse) {
  cryp_basev(key ? key : "", forward, inverse);
}

void dp_cryp_transf(char *buff, int64_t len, const unsigned char *table, int64_t startshift) {
  cryp_transf(buff, (long)len, table, (long)startshift);
}

/* ------------------------------------------------------------------ */
/* Dates                                                                */
/* ------------------------------------------------------------------ */

long dp_date_convert(long v, int form_in, int form_out) {
  return orvelsys_date_convert(v, form_in, form_out);
}

/* ------------------------------------------------------------------ */
/* File names                                                           */
/* ------------------------------------------------------------------ */

FILE *dp_locase_fopen(const char *fn, const char *mode) {
  return locase_fopen(fn, mode);
}

int dp_locase_access(const char *fn, int mode) {
  return locase_access(fn, mode);
}

void dp_try_mkdirs(const char *fn) {
  orvelsys_try_mkdirs(fn, nullptr, nullptr);
}

/* ------------------------------------------------------------------ */
/* Streams                                                              */
/* ------------------------------------------------------------------ */

int dp_stream_seek(DATAPIPE *dpp, int64_t pos) {
  if (dpp->datapipe_data_fp)
    return fseeko(dpp->datapipe_data_fp, (off_t)pos, SEEK_SET);
  if (dpp->datapipe_data_orvelfilep)
    return orvelfile__fseek(dpp->datapipe_data_orvelfilep, pos, SEEK_SET);
  return -1;
}

int64_t dp_stream_tell(DATAPIPE *dpp) {
  if (dpp->datapipe_data_fp)
    return (int64_t)ftello(dpp->datapipe_data_fp);
  if (dpp->datapipe_data_orvelfilep)
    return orvelfile__ftell(dpp->datapipe_data_orvelfilep);
  return -1;
}

int64_t dp_stream_size(DATAPIPE *dpp) {
  if (dpp->datapipe_data_fp) {
    if (fseeko(dpp->datapipe_data_fp, 0, SEEK_END) != 0)
      return -1;
    return (int64_t)ftello(dpp->datapipe_data_fp);
  }
  if (dpp->datapipe_data_orvelfilep) {
    orvelfile__fseek(dpp->datapipe_data_orvelfilep, 0, SEEK_END);
    return orvelfile__ftell(dpp->datapipe_data_orvelfilep);
  }
  return -1;
}

void dp_free_orvelfile(DATAPIPE *dpp) {
  if (dpp->datapipe_data_orvelfilep)
    orvelfile__free(&dpp->datapipe_data_orvelfilep, dp_sys(dpp), nullptr);
  dpp->datapipe_data_orvelfilep = nullptr;
}

/* ------------------------------------------------------------------ */
/* Comment lines of the format                                          */
/* ------------------------------------------------------------------ */

void dp_comments_add(DATAPIPE *dpp, const char *line) {
  if (!dpp->datapipe_fmt_comments)
    dpp->datapipe_fmt_comments = orvelsys_strv_init(10, dp_sys(dpp), nullptr);
  orvelsys_strv_add(dpp->datapipe_fmt_comments, dp_strdup(dpp, line), dp_sys(dpp), nullptr);
}

void dp_comments_free(DATAPIPE *dpp) {
  if (dpp->datapipe_fmt_comments)
    orvelsys_strv_free_str(&dpp->datapipe_fmt_comments, dp_sys(dpp), nullptr);
}
