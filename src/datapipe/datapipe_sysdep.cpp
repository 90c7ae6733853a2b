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

static uint32_t key_crc(const char *key) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char *p = (const unsigned char *)key; *p; p++) {
    crc ^= *p;
    for (int k = 0; k < 8; k++)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void dp_cryp_basev(const char *key, unsigned char *forward, unsigned char *inverse) {
  uint32_t state = key_crc(key ? key : "") | 1u;
  for (int i = 0; i < 256; i++)
    forward[i] = (unsigned char)i;
  for (int i = 255; i > 0; i--) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const int j = (int)(state % (uint32_t)(i + 1));
    const unsigned char t = forward[i];
    forward[i] = forward[j];
    forward[j] = t;
  }
  for (int i = 0; i < 256; i++)
    inverse[forward[i]] = (unsigned char)i;
}

void dp_cryp_transf(char *buff, int64_t len, const unsigned char *table, int64_t startshift) {
  unsigned shift = (unsigned)(startshift & 0xFF);
  for (int64_t i = 0; i < len; i++) {
    const unsigned b = (unsigned char)buff[i];
    buff[i] = (char)((shift + table[(b - shift) & 0xFF]) & 0xFF);
    shift = (shift + 1) & 0xFF;
  }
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
  return fopen(fn, mode);
}

int dp_locase_access(const char *fn, int mode) {
  return access(fn, mode);
}

void dp_try_mkdirs(const char *fn) {
  char *copy = strdup(fn);
  if (!copy)
    return;
  for (char *p = copy; *p; p++) {
    if (*p != '/')
      continue;
    *p = 0;
    if (strlen(copy) >= 2)
      mkdir(copy, 0777);
    *p = '/';
  }
  free(copy);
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

void dp_comments_add(DATAPIPE *, const char *) {}

void dp_comments_free(DATAPIPE *) {}
