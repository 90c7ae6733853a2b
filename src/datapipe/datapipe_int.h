// Record files: helpers shared by the units of the library only.
#ifndef OCMO_DATAPIPE_DATAPIPE_INT_H
#define OCMO_DATAPIPE_DATAPIPE_INT_H

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "datapipe/datapipe.h"

/* Restores a record file's jump buffer on every way out of a scope, also
   when a jump addressed to an outer trap passes through. */
struct DpTrapSave {
  ORVEL_JMPBUF *buf;
  ORVEL_JMPBUF saved;
  explicit DpTrapSave(DATAPIPE *dpp) : buf(&dpp->datapipe_longjmp_buff), saved(dpp->datapipe_longjmp_buff) {}
  DpTrapSave(const DpTrapSave &) = delete;
  DpTrapSave &operator=(const DpTrapSave &) = delete;
  void restore() const { *buf = saved; }
  ~DpTrapSave() { *buf = saved; }
};

/* Runs body under a fresh trap of the record file. A reported error (code 1)
   gives 1 back to the caller with the trap restored; any other code goes on
   to the restored (outer) trap. */
template <class F>
inline int dp_trap_public(DATAPIPE *dpp, F &&body) {
  DpTrapSave save(dpp);
  const int code = orvel_trap(&dpp->datapipe_longjmp_buff, body);
  save.restore();
  if (code == 0 || code == 1)
    return code;
  orvel_longjmp(&dpp->datapipe_longjmp_buff, code);
}

/* Formats a message into the record file's scratch text and raises it. */
[[noreturn]] void dp_errdie_fmt(DATAPIPE *dpp, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

inline ORVELSYS *dp_sys(DATAPIPE *dpp) {
  return &dpp->datapipe_orvelsys;
}
char *dp_strdup(DATAPIPE *dpp, const char *s);
void dp_strfree(DATAPIPE *dpp, char **loc_s);
void *dp_zalloc(DATAPIPE *dpp, int64_t n);
void dp_mfree(DATAPIPE *dpp, void *p, int64_t n);

/* Small text helpers of the library. */
int dp_kw_index(const char *word, const char *const *list);
char *dp_ltrim(char *s);
int dp_rtrim_len(char *s, int len);
void dp_upcase(char *s);
int dp_pattern_match(const char *pattern, const char *text);
void dp_squeeze_ws(char *s);

/* Scrambler tables and transform of data bytes. */
void dp_cryp_basev(const char *key, unsigned char *forward, unsigned char *inverse);
void dp_cryp_transf(char *buff, int64_t len, const unsigned char *table, int64_t startshift);

/* Date forms to yyyymmdd. */
long dp_date_convert(long date, int form_in, int form_out);

/* File-name case policy and directory creation. */
FILE *dp_locase_fopen(const char *fn, const char *mode);
int dp_locase_access(const char *fn, int mode);
void dp_try_mkdirs(const char *fn);

/* Stream and file object access of the reader. */
int dp_stream_seek(DATAPIPE *dpp, int64_t pos);
int64_t dp_stream_tell(DATAPIPE *dpp);
int64_t dp_stream_size(DATAPIPE *dpp);
void dp_free_orvelfile(DATAPIPE *dpp);

/* Strings vector of the format comments. */
void dp_comments_add(DATAPIPE *dpp, const char *line);
void dp_comments_free(DATAPIPE *dpp);

/* Writing: bytes onto the data stream (scrambled when the data has a key),
   and the close of the stream that reports a lost tail; 1 on failure. */
void dp_write_bytes(DATAPIPE *dpp, char *buff, size_t len);
int dp_close_data_stream(DATAPIPE *dpp);

/* The missing value of a value's type; the clear of a value that owns no
   text or bytes is just this, and the reader does it for every field. */
inline void dp_set_missing(DATAVALUE *dvp) {
  switch (dvp->dataval_datatype) {
    case DP_DATATYPE_CHR:
      dvp->dataval_value.dblval = 0;  // the whole union stays zero behind chrval
      break;
    case DP_DATATYPE_INT:
      dvp->dataval_value.intval = DP_NA_INT;
      break;
    case DP_DATATYPE_DATE:
      dvp->dataval_value.dateval = 0;
      break;
    case DP_DATATYPE_DBL:
      dvp->dataval_value.dblval = DP_NA_DBL;
      break;
    case DP_DATATYPE_STR:
      dvp->dataval_value.strval = nullptr;
      break;
    case DP_DATATYPE_BIN:
      dvp->dataval_value.binval = nullptr;
      break;
    default:
      break;
  }
}

/* Formula handles. */
void dp_expr_unlink(char *handle);
const char *dp_expr_text(const char *handle);

#endif /* OCMO_DATAPIPE_DATAPIPE_INT_H */
