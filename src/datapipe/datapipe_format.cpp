// Record files: the format language and its reader.
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "datapipe/datapipe_int.h"

const char *const fmt_keyword_list[] = {"=DATAPIPE_VERSION",
                                        "=N_DATA_FIELDS",
                                        "=MAX_RECORD_LENGTH",
                                        "=MIN_RECORD_LENGTH",
                                        "=END_WITH_NEWLINE",
                                        "=SOFT_FLDPOS",
                                        "=HNAME_DELIM",
                                        "=NUM_WITH_CHAR_IS_NA",
                                        "=CLASSIC_CALCEXPR_FLDVAL",
                                        "=DB_TYPE",
                                        "=DB_SERVER",
                                        "=DB_USER",
                                        "=DB_PASSW",
                                        "=DB_DATA",
                                        "=DB_TABLE",
                                        "=DB_SELECT",
                                        "=FORMAT",
                                        "=SORT_FIELD",
                                        "=SKIPIF",
                                        "=SKIPLABEL",
                                        "=MAX_INSTNO",
                                        "=VAR_RECLEN_FIELD",
                                        "=SUBSETNO_FIELD",
                                        "=ENCRYKEY",
                                        "=ENV",
                                        "=LOAD_LOOKUP_FILE",
                                        "=INDEX_FIELD",
                                        "=FMT_ENCRYKEY",
                                        "=END",
                                        nullptr};

enum {
  KW_VERSION = 0,
  KW_N_DATA_FIELDS,
  KW_MAX_RECORD_LENGTH,
  KW_MIN_RECORD_LENGTH,
  KW_END_WITH_NEWLINE,
  KW_SOFT_FLDPOS,
  KW_HNAME_DELIM,
  KW_NUM_WITH_CHAR_IS_NA,
  KW_CLASSIC_CALCEXPR_FLDVAL,
  KW_DB_TYPE,
  KW_DB_SERVER,
  KW_DB_USER,
  KW_DB_PASSW,
  KW_DB_DATA,
  KW_DB_TABLE,
  KW_DB_SELECT,
  KW_FORMAT,
  KW_SORT_FIELD,
  KW_SKIPIF,
  KW_SKIPLABEL,
  KW_MAX_INSTNO,
  KW_VAR_RECLEN_FIELD,
  KW_SUBSETNO_FIELD,
  KW_ENCRYKEY,
  KW_ENV,
  KW_LOAD_LOOKUP_FILE,
  KW_INDEX_FIELD,
  KW_FMT_ENCRYKEY,
  KW_END
};

static constexpr int FMT_LINE_BUFF = 2000;  // a line holds at most 1998 characters and its newline
static constexpr int FMT_MAX_LINE = 1998;
static constexpr int DEFAULT_CAPACITY = 500;
// Limits of a format's layout. Every open file gets two buffers of the record
// length and the whole field table at =FORMAT, and lengths plus their small
// margins are int arithmetic; the longest records we write are 20000 bytes
// and the widest layouts have a few hundred fields, so these leave any real
// file far inside while a length near INT_MAX or a negative one is refused.
static constexpr long MAX_RECLEN_LIMIT = 16L * 1024 * 1024;
static constexpr long MAX_FIELDS_LIMIT = 100000;

char *dp_pars_expr_end(DATAPIPE *dpp, const char *text, char *errmsg, int *loc_ending_cpos);

/* ------------------------------------------------------------------ */
/* Reading lines                                                        */
/* ------------------------------------------------------------------ */

/* Copies the next vector line and a newline into buff, at most room - 1
   bytes; a line that does not fit is cut and lacks its newline. */
static char *vector_gets(char ***loc_cursor, char *buff, int room) {
  char **cursor = *loc_cursor;
  if (!cursor || !*cursor || room < 2)
    return nullptr;
  const size_t len = strlen(*cursor);
  const size_t fit = (size_t)room - 1;
  if (len + 1 <= fit) {
    memcpy(buff, *cursor, len);
    buff[len] = '\n';
    buff[len + 1] = 0;
  } else {
    memcpy(buff, *cursor, fit);
    buff[fit] = 0;
  }
  *loc_cursor = cursor + 1;
  return buff;
}

char *dp_buffv_gets(DATAPIPE *, char ***loc_cursor, char *buff) {
  return vector_gets(loc_cursor, buff, FMT_LINE_BUFF);
}

/* A line of a format held in memory, read like fgets from the position of
   the format record file. */
static char *memtext_gets(DATAPIPE *fmtdpp, char *buff, int room) {
  DATACACHE *c = fmtdpp->datapipe_first_cache;
  const int64_t pos = fmtdpp->datapipe_cur_datapos;
  if (!c || room < 2 || pos >= c->datacache_endpos)
    return nullptr;
  const char *src = c->datacache_databuff + pos;
  const int64_t avail = c->datacache_endpos - pos;
  int64_t n = std::min<int64_t>(avail, room - 1);
  if (const char *nl = (const char *)memchr(src, '\n', (size_t)n))
    n = nl - src + 1;
  memcpy(buff, src, (size_t)n);
  buff[n] = 0;
  fmtdpp->datapipe_cur_datapos = pos + n;
  return buff;
}

static bool read_piece(DATAPIPE *fmtdpp, char ***loc_cursor, char *into, int room) {
  if (fmtdpp->datapipe_data_fp || fmtdpp->datapipe_data_orvelfilep)
    return dp_fgets_data(fmtdpp, into, room) != nullptr;
  if (loc_cursor)
    return vector_gets(loc_cursor, into, room) != nullptr;
  return memtext_gets(fmtdpp, into, room) != nullptr;
}

static int rtrim(char *s) {
  int n = (int)strlen(s);
  while (n > 0 && isspace((unsigned char)s[n - 1]))
    n--;
  s[n] = 0;
  return n;
}

int dp_rdrec_fmtfile(DATAPIPE *dpp, DATAPIPE *fmtdpp, char ***loc_cursor, char *buff) {
  dpp->datapipe_fmt_nlines++;
  if (!read_piece(fmtdpp, loc_cursor, buff, FMT_LINE_BUFF))
    return 0;
  for (;;) {
    int n = (int)strlen(buff);
    if (n == 0 || buff[n - 1] != '\n')
      return 1;
    n = rtrim(buff);
    if (n > 0 && buff[n - 1] == '\\') {
      n--;
      while (n > 0 && isspace((unsigned char)buff[n - 1]))
        n--;
      buff[n] = 0;
      if (!read_piece(fmtdpp, loc_cursor, buff + n, FMT_LINE_BUFF - n))
        return 1;
      continue;
    }
    buff[n] = '\n';
    buff[n + 1] = 0;
    return 1;
  }
}

/* ------------------------------------------------------------------ */
/* Cells of a field row                                                 */
/* ------------------------------------------------------------------ */

static int col_fldno(DATAPIPE *fmtdpp, const char *colname) {
  const int saved = fmtdpp->datapipe_cur_fldno;
  const int n = dp_fldname_to_fldno(fmtdpp, colname);
  fmtdpp->datapipe_cur_fldno = saved;
  return n;
}

/* The text of a cell, or NULL when the column is absent or the cell empty. */
static const char *cell_text(DATAPIPE *fmtdpp, int col) {
  const int f = col_fldno(fmtdpp, fmtdpp->datapipe_fmtnames_list[col]);
  if (f < 0)
    return nullptr;
  DATAVALUE *v = &fmtdpp->datapipe_v_dataval[f];
  if (v->dataval_datatype == DP_DATATYPE_CHR) {
    char *s;
    dp_convert_chrval_to_strval(fmtdpp, v, &s);
    return *s ? s : nullptr;
  }
  return v->dataval_datatype == DP_DATATYPE_STR ? v->dataval_value.strval : nullptr;
}

static bool cell_int(DATAPIPE *fmtdpp, int col, int *out) {
  const int f = col_fldno(fmtdpp, datapipe_core_fmtname_list[col]);
  if (f < 0 || fmtdpp->datapipe_v_dataval[f].dataval_value.intval == DP_NA_INT)
    return false;
  *out = fmtdpp->datapipe_v_dataval[f].dataval_value.intval;
  return true;
}

static bool cell_dbl(DATAPIPE *fmtdpp, int col, double *out) {
  const int f = col_fldno(fmtdpp, datapipe_core_fmtname_list[col]);
  if (f < 0 || fmtdpp->datapipe_v_dataval[f].dataval_value.dblval == DP_NA_DBL)
    return false;
  *out = fmtdpp->datapipe_v_dataval[f].dataval_value.dblval;
  return true;
}

/* ------------------------------------------------------------------ */
/* The column-name row                                                  */
/* ------------------------------------------------------------------ */

int dp_add_one_comment_datafmt(DATAPIPE *dpp, DATAPIPE *, const char *name) {
  if (dpp->datapipe_n_fmtnames >= DP_MAX_FMTNAMES)
    dp_errdie_fmt(dpp, "ERROR: too many #comment fmtnames - %d", DP_MAX_COMMENT_FMTNAMES);
  dpp->datapipe_fmtnames_list[dpp->datapipe_n_fmtnames] = dp_strdup(dpp, name);
  return dpp->datapipe_n_fmtnames++;
}

void dp_pars_format_record(DATAPIPE *dpp, DATAPIPE *fmtdpp, char *line) {
  fmtdpp->datapipe_end_with_newline = 1;
  fmtdpp->datapipe_v_datafmt = (DATAFLDFMT *)dp_zalloc(fmtdpp, DP_MAX_FMTNAMES * (int64_t)sizeof(DATAFLDFMT));
  fmtdpp->datapipe_n_datafld = 0;
  int pos = 0;
  const int len = (int)strlen(line);
  char word[FMT_LINE_BUFF + 1];
  while (pos < len) {
    while (pos < len && line[pos] == ' ')
      pos++;
    if (pos >= len)
      break;
    const int start = pos;
    while (pos < len && line[pos] != ' ')
      pos++;
    const int width = pos - start;
    memcpy(word, line + start, (size_t)width);
    word[width] = 0;
    if (start + width > fmtdpp->datapipe_max_reclen)
      fmtdpp->datapipe_max_reclen = start + width;
    int wl = width;
    while (wl > 0 && word[wl - 1] == '_')
      word[--wl] = 0;
    int col = dp_kw_index(word, dpp->datapipe_fmtnames_list);
    if (col < 0) {
      if (word[0] != '#')
        continue;
      if (col_fldno(fmtdpp, word) < 0)
        col = dp_add_one_comment_datafmt(dpp, fmtdpp, word);
    }
    if (col_fldno(fmtdpp, word) >= 0)
      dp_errdie_fmt(dpp, "ERROR: duplicated fmt name - %s", word);
    DATAFLDFMT *f = &fmtdpp->datapipe_v_datafmt[fmtdpp->datapipe_n_datafld++];
    f->datafldfmt_short_name = dp_strdup(fmtdpp, word);
    f->datafldfmt_start_pos = start;
    f->datafldfmt_length = width;
    switch (col) {
      case DP_FMT_SPOS:
      case DP_FMT_LENGTH:
      case DP_FMT_DECIMALS:
      case DP_FMT_VECTOR:
      case DP_FMT_CL_BUCKET:
        f->datafldfmt_reptype = DP_REPTYPE_INT;
        break;
      case DP_FMT_CL_SPREAD:
      case DP_FMT_CL_GRID_LO:
      case DP_FMT_CL_GRID_HI:
      case DP_FMT_CL_GRID_STEP:
        f->datafldfmt_reptype = DP_REPTYPE_FLOAT;
        break;
      default:
        f->datafldfmt_reptype = DP_REPTYPE_CHAR;
    }
  }
  std::vector<int> required = {DP_FMT_SNAME, DP_FMT_REPTYPE};
  if (dpp->datapipe_hname_delimit)
    required.push_back(DP_FMT_HNAME);
  else if (dpp->datapipe_soft_fldpos)
    required.insert(required.end(), {DP_FMT_SPOSMARK, DP_FMT_EPOSMARK});
  else
    required.push_back(DP_FMT_LENGTH);
  for (const int col : required)
    if (col_fldno(fmtdpp, datapipe_core_fmtname_list[col]) < 0)
      dp_errdie_fmt(dpp, "ERROR: fmt info missing - %s", datapipe_core_fmtname_list[col]);
  dp_init_datavals(fmtdpp);
  // The reader hands the field capacity over in the format record file.
  const int capacity = fmtdpp->datapipe_max_instno > 0 ? fmtdpp->datapipe_max_instno : DEFAULT_CAPACITY;
  dpp->datapipe_v_datafmt = (DATAFLDFMT *)dp_zalloc(dpp, (int64_t)capacity * (int64_t)sizeof(DATAFLDFMT));
  dpp->datapipe_n_datafld = 0;
}

/* ------------------------------------------------------------------ */
/* Field rows                                                           */
/* ------------------------------------------------------------------ */

static void widen(DATAPIPE *dpp, int col, const char *text) {
  if (!text)
    return;
  int w = (int)strlen(text);
  const int nl = (int)strlen(dpp->datapipe_fmtnames_list[col]);
  if (nl > w)
    w = nl;
  if (w > dpp->datapipe_fmtlens[col])
    dpp->datapipe_fmtlens[col] = w;
}

static void widen_int(DATAPIPE *dpp, int col, long v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%ld", v);
  widen(dpp, col, buf);
}

static void widen_dbl(DATAPIPE *dpp, int col, double v) {
  if (v == DP_NA_DBL || v == 0)
    return;
  char buf[64];
  snprintf(buf, sizeof buf, "%g", v);
  widen(dpp, col, buf);
}

static bool version_below(DATAPIPE *dpp, double v) {
  return !dpp->datapipe_fmt_version || atof(dpp->datapipe_fmt_version) < v;
}

static char *copy_mark(DATAPIPE *dpp, const char *cell, const char *fldname) {
  if (!cell)
    return nullptr;
  if (cell[0] == ':' && cell[1] == ' ')
    dp_errdie_fmt(dpp, "ERROR: bad delimiter for (%s) (space after ':')", fldname);
  char *m = dp_strdup(dpp, cell);
  if (version_below(dpp, 1.2)) {
    char *p = m;
    if (*p == ':') {
      p++;
      if (*p == 'q')
        p++;
      if (*p == 'q')
        p++;
    }
    dp_upcase(p);
  }
  return m;
}

static char *compile_cell(DATAPIPE *dpp, const char *cell) {
  if (!cell)
    return nullptr;
  std::string text(cell);
  dp_upcase(text.data());
  char errmsg[1024] = "";
  char *h = dp_pars_expr(dpp, text.c_str(), errmsg);
  if (!h)
    dp_errdie_fmt(dpp, "ERROR: bad expr (%s) - %s", text.c_str(), errmsg);
  return h;
}

static int list_index_or_die(DATAPIPE *dpp, const char *text, const char *const *list, const char *colname) {
  if (!text)
    return 0;
  const int k = dp_kw_index(text, list);
  if (k < 0)
    dp_errdie_fmt(dpp, "ERROR: bad %s field - %s", colname, text);
  return k;
}

void dp_fmtdpp_to_dpp_1(DATAPIPE *dpp, DATAPIPE *fmtdpp, int capacity, const char *name, int first_of_vector) {
  const char *sname = name ? name : cell_text(fmtdpp, DP_FMT_SNAME);
  if (dpp->datapipe_n_datafld >= capacity)
    dp_errdie_fmt(dpp, "ERROR: max_datafield exceeded - %d", capacity);
  if (!sname || !*sname)
    dp_errdie(dpp, "ERROR: bad format - blank fldname");
  if (dpp->datapipe_n_datafld == 0)
    memset(dpp->datapipe_fmtlens, 0, sizeof dpp->datapipe_fmtlens);
  const int fldno = dpp->datapipe_n_datafld;
  DATAFLDFMT *f = &dpp->datapipe_v_datafmt[fldno];
  memset(f, 0, sizeof *f);
  // Count the field at once, so that a failure below still frees its texts.
  dpp->datapipe_n_datafld++;
  f->datafldfmt_short_name = dp_strdup(dpp, sname);
  dp_upcase(f->datafldfmt_short_name);
  f->datafldfmt_long_name = dp_strdup(dpp, cell_text(fmtdpp, DP_FMT_LNAME));
  if (const char *h = cell_text(fmtdpp, DP_FMT_HNAME)) {
    f->datafldfmt_head_name = dp_strdup(dpp, h);
    dp_upcase(f->datafldfmt_head_name);
    dp_squeeze_ws(f->datafldfmt_head_name);
  }
  int spos = 0, length = 0, decimals = 0, bucket = 1;
  const bool has_spos = cell_int(fmtdpp, DP_FMT_SPOS, &spos) && first_of_vector;
  cell_int(fmtdpp, DP_FMT_LENGTH, &length);
  cell_int(fmtdpp, DP_FMT_DECIMALS, &decimals);
  f->datafldfmt_length = length;
  f->datafldfmt_decimals = decimals;
  f->datafldfmt_subsetstr = dp_strdup(dpp, cell_text(fmtdpp, DP_FMT_SUBSETNO));
  if (const char *d = cell_text(fmtdpp, DP_FMT_DBFLDNAME)) {
    f->datafldfmt_dbfldname = dp_strdup(dpp, d);
    dp_upcase(f->datafldfmt_dbfldname);
  }
  f->datafldfmt_sposmark = copy_mark(dpp, cell_text(fmtdpp, DP_FMT_SPOSMARK), f->datafldfmt_short_name);
  f->datafldfmt_eposmark = copy_mark(dpp, cell_text(fmtdpp, DP_FMT_EPOSMARK), f->datafldfmt_short_name);
  f->datafldfmt_reptype = list_index_or_die(dpp, cell_text(fmtdpp, DP_FMT_REPTYPE), datapipe_reptype_list, "REPTYPE");
  if (f->datafldfmt_reptype == DP_REPTYPE_BIN)
    dpp->datapipe_has_binary_data = 1;
  f->datafldfmt_cluster_accum =
      list_index_or_die(dpp, cell_text(fmtdpp, DP_FMT_CL_ACCUM), datapipe_cluster_accum_list, "CL_ACCUM");
  f->datafldfmt_cluster_by = list_index_or_die(dpp, cell_text(fmtdpp, DP_FMT_CL_BY), datapipe_cluster_by_list, "CL_BY");
  cell_int(fmtdpp, DP_FMT_CL_BUCKET, &bucket);
  f->datafldfmt_cluster_bucket = bucket;
  f->datafldfmt_cluster_spread = 0;
  f->datafldfmt_cluster_gridlo = 0;
  f->datafldfmt_cluster_gridhi = DP_NA_DBL;
  f->datafldfmt_cluster_gridst = 0;
  cell_dbl(fmtdpp, DP_FMT_CL_SPREAD, &f->datafldfmt_cluster_spread);
  cell_dbl(fmtdpp, DP_FMT_CL_GRID_LO, &f->datafldfmt_cluster_gridlo);
  cell_dbl(fmtdpp, DP_FMT_CL_GRID_HI, &f->datafldfmt_cluster_gridhi);
  cell_dbl(fmtdpp, DP_FMT_CL_GRID_STEP, &f->datafldfmt_cluster_gridst);
  if (const char *w = cell_text(fmtdpp, DP_FMT_CL_WTBY)) {
    f->datafldfmt_cluster_wtby_fldname = dp_strdup(dpp, w);
    dp_upcase(f->datafldfmt_cluster_wtby_fldname);
  }
  if (const char *nv = cell_text(fmtdpp, DP_FMT_CL_NAVAL)) {
    f->datafldfmt_cluster_naval_str = dp_strdup(dpp, nv);
    dp_upcase(f->datafldfmt_cluster_naval_str);
    f->datafldfmt_cluster_naval =
        strcmp(f->datafldfmt_cluster_naval_str, "NA") == 0 ? DP_NA_DBL : atof(f->datafldfmt_cluster_naval_str);
  }
  for (int col = DP_N_CORE_FMTNAMES; col < dpp->datapipe_n_fmtnames; col++)
    f->datafldfmt_comments[col - DP_N_CORE_FMTNAMES] = dp_strdup(dpp, cell_text(fmtdpp, col));
  f->datafldfmt_calcexpr_toptkn = compile_cell(dpp, cell_text(fmtdpp, DP_FMT_CALCEXPR));
  f->datafldfmt_qaexpr_toptkn = compile_cell(dpp, cell_text(fmtdpp, DP_FMT_QAEXPR));

  if (dpp->datapipe_soft_fldpos && f->datafldfmt_length < 1)
    f->datafldfmt_length = 16;
  if (!has_spos || spos < 1) {
    const DATAFLDFMT *prev = fldno > 0 ? &dpp->datapipe_v_datafmt[fldno - 1] : nullptr;
    f->datafldfmt_start_pos = prev ? prev->datafldfmt_start_pos + prev->datafldfmt_length : 0;
  } else {
    f->datafldfmt_start_pos = spos - 1;
  }

  widen(dpp, DP_FMT_SNAME, f->datafldfmt_short_name);
  widen(dpp, DP_FMT_LNAME, f->datafldfmt_long_name);
  widen(dpp, DP_FMT_HNAME, f->datafldfmt_head_name);
  widen(dpp, DP_FMT_SUBSETNO, f->datafldfmt_subsetstr);
  widen(dpp, DP_FMT_DBFLDNAME, f->datafldfmt_dbfldname);
  widen(dpp, DP_FMT_SPOSMARK, f->datafldfmt_sposmark);
  widen(dpp, DP_FMT_EPOSMARK, f->datafldfmt_eposmark);
  widen(dpp, DP_FMT_CALCEXPR, f->datafldfmt_calcexpr_toptkn ? dp_expr_text(f->datafldfmt_calcexpr_toptkn) : nullptr);
  widen(dpp, DP_FMT_QAEXPR, f->datafldfmt_qaexpr_toptkn ? dp_expr_text(f->datafldfmt_qaexpr_toptkn) : nullptr);
  widen(dpp, DP_FMT_CL_WTBY, f->datafldfmt_cluster_wtby_fldname);
  widen(dpp, DP_FMT_CL_NAVAL, f->datafldfmt_cluster_naval_str);
  for (int col = DP_N_CORE_FMTNAMES; col < dpp->datapipe_n_fmtnames; col++)
    widen(dpp, col, f->datafldfmt_comments[col - DP_N_CORE_FMTNAMES]);
  widen_int(dpp, DP_FMT_SPOS, f->datafldfmt_start_pos + 1);
  widen_int(dpp, DP_FMT_LENGTH, f->datafldfmt_length);
  if (f->datafldfmt_decimals != 0)
    widen_int(dpp, DP_FMT_DECIMALS, f->datafldfmt_decimals);
  widen(dpp, DP_FMT_REPTYPE, datapipe_reptype_list[f->datafldfmt_reptype]);
  if (f->datafldfmt_cluster_accum > 0) {
    widen(dpp, DP_FMT_CL_ACCUM, "MIX");
    widen(dpp, DP_FMT_CL_ACCUM, datapipe_cluster_accum_list[f->datafldfmt_cluster_accum]);
  }
  if (f->datafldfmt_cluster_by > 0) {
    widen(dpp, DP_FMT_CL_BY, "NONE");
    widen(dpp, DP_FMT_CL_BY, datapipe_cluster_by_list[f->datafldfmt_cluster_by]);
  }
  if (f->datafldfmt_cluster_bucket != 1)
    widen_int(dpp, DP_FMT_CL_BUCKET, f->datafldfmt_cluster_bucket);
  widen_dbl(dpp, DP_FMT_CL_SPREAD, f->datafldfmt_cluster_spread);
  widen_dbl(dpp, DP_FMT_CL_GRID_LO, f->datafldfmt_cluster_gridlo);
  widen_dbl(dpp, DP_FMT_CL_GRID_HI, f->datafldfmt_cluster_gridhi);
  widen_dbl(dpp, DP_FMT_CL_GRID_STEP, f->datafldfmt_cluster_gridst);
  switch (f->datafldfmt_cluster_by) {
    case 1:
      widen(dpp, DP_FMT_CL_BUCKET, "1");
      break;
    case 2:
      widen(dpp, DP_FMT_CL_SPREAD, "0");
      break;
    case 3:
      widen(dpp, DP_FMT_CL_GRID_LO, "0");
      widen(dpp, DP_FMT_CL_GRID_HI, "0");
      widen(dpp, DP_FMT_CL_GRID_STEP, "0");
      break;
    default:
      break;
  }

  // A row sets the record length as the keyword does, within the same limit.
  int64_t implied = (int64_t)f->datafldfmt_start_pos + f->datafldfmt_length;
  if (dpp->datapipe_end_with_newline)
    implied += dpp->datapipe_data_write ? 1 : 2;
  if (implied > MAX_RECLEN_LIMIT)
    dp_errdie_fmt(dpp, "ERROR: bad record length (%lld) in format", (long long)implied);
  if (implied > dpp->datapipe_max_reclen)
    dpp->datapipe_max_reclen = (int)implied;

  for (int i = 0; i < fldno; i++) {
    if (strcmp(dpp->datapipe_v_datafmt[i].datafldfmt_short_name, f->datafldfmt_short_name) == 0) {
      if (!dpp->datapipe_hname_delimit)
        dp_errdie_fmt(dpp, "ERROR: fldname duplicated - %s", f->datafldfmt_short_name);
      f->datafldfmt_sname_dup = 1;
      break;
    }
  }
}

void dp_fmtdpp_to_dpp(DATAPIPE *dpp, DATAPIPE *fmtdpp, int capacity) {
  int n = 0;
  if (!cell_int(fmtdpp, DP_FMT_VECTOR, &n) || n < 1) {
    dp_fmtdpp_to_dpp_1(dpp, fmtdpp, capacity, nullptr, 1);
    return;
  }
  const char *sname = cell_text(fmtdpp, DP_FMT_SNAME);
  if (!sname || !*sname)
    dp_errdie(dpp, "ERROR: bad format - blank fldname");
  for (int i = 1; i <= n; i++) {
    char name[FMT_LINE_BUFF + 16];
    snprintf(name, sizeof name, "%s[%d]", sname, i);
    dp_fmtdpp_to_dpp_1(dpp, fmtdpp, capacity, name, i == 1);
  }
}

/* ------------------------------------------------------------------ */
/* Validation and dependencies                                          */
/* ------------------------------------------------------------------ */

void dp_validate_datafmt(DATAPIPE *dpp) {
  const int vf = dpp->datapipe_varlen_fldno;
  if (vf >= 0) {
    if (dpp->datapipe_end_with_newline)
      dp_errdie(dpp, "ERROR: \"=END_WITH_NEWLINE\" and \"=VAR_RECLEN_FIELD\" not compatible");
    if (dpp->datapipe_soft_fldpos)
      dp_errdie(dpp, "ERROR: \"=SOFT_FLDPOS\" and \"=VAR_RECLEN_FIELD\" not compatible");
    const DATAFLDFMT *f = &dpp->datapipe_v_datafmt[vf];
    if (f->datafldfmt_reptype != DP_REPTYPE_INT)
      dp_errdie(dpp, "ERROR: \"=VAR_RECLEN_FIELD\" field must be INT type");
    const int end = f->datafldfmt_start_pos + f->datafldfmt_length;
    if (end > dpp->datapipe_min_reclen)
      dpp->datapipe_min_reclen = end;
  }
  // A later =MAX_RECORD_LENGTH may undercut the field rows; no record fits in
  // less than one byte, and the readers need room for at least that.
  if (dpp->datapipe_n_datafld > 0 && dpp->datapipe_max_reclen < 1 && !dpp->datapipe_db_connector)
    dp_errdie_fmt(dpp, "ERROR: bad record length (%d) in format", dpp->datapipe_max_reclen);
  for (int i = 0; i < dpp->datapipe_n_datafld; i++) {
    DATAFLDFMT *f = &dpp->datapipe_v_datafmt[i];
    dp_setup_datafldfmt_vdepflds(dpp, i);
    if (f->datafldfmt_subsetstr) {
      const int sf = dpp->datapipe_subset_fldno;
      if (sf < 0)
        dp_errdie(dpp, "ERROR: \"=SUBSETNO_FIELD\" missing");
      if (sf > i)
        dp_errdie_fmt(dpp, "ERROR: subsetno field %s must be defined before field %s",
                      dpp->datapipe_v_datafmt[sf].datafldfmt_short_name, f->datafldfmt_short_name);
    }
    if (f->datafldfmt_dbfldname && !dpp->datapipe_db_connector)
      dp_errdie(dpp, "ERROR: format(DBFLDNAME) is for DBconn only");
    if (f->datafldfmt_cluster_accum == 2 || f->datafldfmt_cluster_accum == 3) {
      if (!f->datafldfmt_cluster_wtby_fldname)
        dp_errdie_fmt(dpp, "ERROR: field \"%s\" missing CL_WTBY", f->datafldfmt_short_name);
      const int saved = dpp->datapipe_cur_fldno;
      const int w = dp_fldname_to_fldno(dpp, f->datafldfmt_cluster_wtby_fldname);
      dpp->datapipe_cur_fldno = saved;
      if (w < 0)
        dp_errdie_fmt(dpp, "ERROR: field \"%s\" with bad CL_WTBY info", f->datafldfmt_short_name);
      f->datafldfmt_cluster_wtby_fldno = w;
      if (dpp->datapipe_v_datafmt[w].datafldfmt_cluster_accum != 1)
        dp_errdie_fmt(dpp, "ERROR: field \"%s\" must have CL_ACCUM type SUM",
                      dpp->datapipe_v_datafmt[w].datafldfmt_short_name);
    }
  }
}

/* ------------------------------------------------------------------ */
/* Database keywords                                                    */
/* ------------------------------------------------------------------ */

static void handle_dbconn_fmtkey(DATAPIPE *dpp, int kw, const char *value, int *loc_in_data) {
  if (!dpp->datapipe_db_connector) {
    if (*loc_in_data) {
      dp_strfree(dpp, &dpp->datapipe_data_fn);
      *loc_in_data = 0;
    }
    if (dpp->datapipe_data_fn)
      dp_errdie_fmt(dpp, "ERROR: format(%s) is for DBconn only", fmt_keyword_list[kw]);
    dpp->datapipe_db_connector = (DBCONN *)dp_zalloc(dpp, sizeof(DBCONN));
    dpp->datapipe_db_connector->dbconn_dbtype = -1;
  }
  DBCONN *c = dpp->datapipe_db_connector;
  char **slot = nullptr;
  switch (kw) {
    case KW_DB_TYPE:
      slot = &c->dbconn_dbtype_str;
      break;
    case KW_DB_SERVER:
      slot = &c->dbconn_server;
      break;
    case KW_DB_USER:
      slot = &c->dbconn_username;
      break;
    case KW_DB_PASSW:
      slot = &c->dbconn_password;
      break;
    case KW_DB_DATA:
      slot = &c->dbconn_dbname;
      break;
    case KW_DB_TABLE:
      slot = &c->dbconn_table;
      break;
    default:
      slot = &c->dbconn_select;
      break;
  }
  dp_strfree(dpp, slot);
  *slot = dp_strdup(dpp, value);
  if (kw == KW_DB_TYPE)
    c->dbconn_dbtype = dp_kw_index(value, dbconn_dbtype_list);
}

/* ------------------------------------------------------------------ */
/* The format text                                                      */
/* ------------------------------------------------------------------ */

static int keyword_int(const char *s) {
  while (*s == ' ')
    s++;
  return atoi(s);
}

// A layout size of a keyword: refused when negative or past its limit.
static int keyword_size(DATAPIPE *dpp, const char *word, long limit, const char *what) {
  const long v = strtol(word, nullptr, 10);  // saturates, so no value wraps into range
  if (v < 0 || v > limit)
    dp_errdie_fmt(dpp, "ERROR: bad %s (%s) in format", what, word);
  return (int)v;
}

static std::string rest_of_line(const char *cur) {
  std::string s(cur);
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos)
    return {};
  const size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

static int field_or_die(DATAPIPE *dpp, const char *name) {
  const int saved = dpp->datapipe_cur_fldno;
  const int f = dp_fldname_to_fldno(dpp, name);
  dpp->datapipe_cur_fldno = saved;
  if (f < 0)
    dp_errdie_fmt(dpp, "ERROR: \"%s\" is not defined as a field name yet", name);
  return f;
}

static bool truncates_nonzero(double v) {
  return std::isnan(v) || std::fabs(v) >= 1.0;
}

void dp_pars_datafmt_file(DATAPIPE *dpp, DATAPIPE *fmtdpp, const char *fmt_fn, char **fmt_lines, int *loc_in_data) {
  char **cursor = nullptr;
  char ***loc_cursor = nullptr;
  const char *src_name = "FMTMEM";
  if (fmt_fn) {
    dp_open_datafile(fmtdpp);
    if (fmtdpp->datapipe_data_mode == 0 || fmtdpp->datapipe_data_mode == 5)
      src_name = fmtdpp->datapipe_data_fn ? fmtdpp->datapipe_data_fn : "";
  } else if (fmt_lines) {
    cursor = fmt_lines;
    loc_cursor = &cursor;
  } else {
    dp_errdie(dpp, "ERROR: dp_pars_datafmt_file() passed empty (NULL) format file and buffer.");
  }
  dpp->datapipe_fmt_nlines = 0;
  int kw_capacity = 0, capacity = 0;
  bool have_colrow = false, store_comments = true;
  std::string skip_label;
  bool skipping = false;
  std::vector<char> line_buf(FMT_LINE_BUFF + 16);
  std::vector<char> word_buf(FMT_LINE_BUFF + 16);
  char *line = line_buf.data();
  char *word = word_buf.data();

  while (dp_rdrec_fmtfile(dpp, fmtdpp, loc_cursor, line)) {
    int n = (int)strlen(line);
    if (line[0] == '!') {
      const bool whole = n > 0 && line[n - 1] == '\n';
      if (store_comments) {
        rtrim(line);
        dp_comments_add(dpp, line);
      }
      if (!whole) {
        std::vector<char> rest(FMT_LINE_BUFF + 16);
        while (read_piece(fmtdpp, loc_cursor, rest.data(), FMT_LINE_BUFF)) {
          const size_t rl = strlen(rest.data());
          if (rl > 0 && rest[rl - 1] == '\n')
            break;
        }
      }
      continue;
    }
    if (n == FMT_MAX_LINE + 1 && line[n - 1] != '\n')
      dp_errdie_fmt(dpp, "ERROR: max record length (%d) exceeded for format file %s", FMT_MAX_LINE, src_name);
    store_comments = false;
    rtrim(line);
    const char *cur = line;
    int kw = -1;
    const bool is_kw = line[0] == '=';
    dp_pars_word_upcase(dpp, &cur, word);
    if (is_kw)
      kw = dp_kw_index(word, fmt_keyword_list);

    if (skipping) {
      if (kw == KW_SKIPLABEL) {
        dp_pars_word_upcase(dpp, &cur, word);
        if (skip_label == word)
          skipping = false;
      } else if (kw == KW_END) {
        dp_errdie_fmt(dpp, "ERROR: format label \"%s\" not found before =END - %s", skip_label.c_str(), src_name);
      }
      continue;
    }
    if (!is_kw) {
      if (!have_colrow)
        dp_errdie_fmt(dpp, "ERROR: bad format file record - %s", word);
      dp_clear_datavals(fmtdpp);
      dp_read_rec_buff(fmtdpp, line);
      dp_fmtdpp_to_dpp(dpp, fmtdpp, capacity);
      continue;
    }
    bool ended = false;
    switch (kw) {
      case KW_VERSION:
        dp_pars_word(dpp, &cur, word);
        dp_strfree(dpp, &dpp->datapipe_fmt_version);
        dpp->datapipe_fmt_version = dp_strdup(dpp, word);
        break;
      case KW_N_DATA_FIELDS:
        dp_pars_word(dpp, &cur, word);
        kw_capacity = keyword_size(dpp, word, MAX_FIELDS_LIMIT, "number of data fields");
        break;
      case KW_MAX_RECORD_LENGTH:
        dp_pars_word(dpp, &cur, word);
        dpp->datapipe_max_reclen = keyword_size(dpp, word, MAX_RECLEN_LIMIT, "record length");
        break;
      case KW_MIN_RECORD_LENGTH:
      case KW_MAX_INSTNO:
        dp_pars_word(dpp, &cur, word);
        (kw == KW_MIN_RECORD_LENGTH ? dpp->datapipe_min_reclen : dpp->datapipe_max_instno) = keyword_int(word);
        break;
      case KW_END_WITH_NEWLINE:
        dpp->datapipe_end_with_newline = 1;
        break;
      case KW_SOFT_FLDPOS:
        dpp->datapipe_soft_fldpos = 1;
        break;
      case KW_NUM_WITH_CHAR_IS_NA:
        dpp->datapipe_treat_alpha_num_as_na = 1;
        break;
      case KW_LOAD_LOOKUP_FILE:
        dpp->datapipe_load_all_lookup_files = 1;
        break;
      case KW_CLASSIC_CALCEXPR_FLDVAL:
        dpp->datapipe_classic_calcexpr_fldval = 2;
        break;
      case KW_HNAME_DELIM: {
        const std::string v = rest_of_line(cur);
        // A mark with no text (:"" or "") would separate nothing, and walking
        // the column heads with it would never advance.
        std::string mark(v.size() + 1, '\0');
        if (!v.empty())
          dp_strip_posmark(mark.data(), v.c_str());
        if (mark[0] == '\0')
          dp_errdie_fmt(dpp, "ERROR: delimiter string expected after %s", "=HNAME_DELIM");
        dp_strfree(dpp, &dpp->datapipe_hname_delimit);
        dpp->datapipe_hname_delimit = dp_strdup(dpp, v.c_str());
        dpp->datapipe_soft_fldpos = 1;
        break;
      }
      case KW_DB_TYPE:
      case KW_DB_SERVER:
      case KW_DB_USER:
      case KW_DB_PASSW:
      case KW_DB_DATA:
      case KW_DB_TABLE:
      case KW_DB_SELECT:
        handle_dbconn_fmtkey(dpp, kw, rest_of_line(cur).c_str(), loc_in_data);
        break;
      case KW_FORMAT: {
        // A second column-name row would leave fields of two layouts.
        if (have_colrow)
          dp_errdie_fmt(dpp, "ERROR: bad format file record - %s", word);
        if (!dp_rdrec_fmtfile(dpp, fmtdpp, loc_cursor, line))
          dp_errdie_fmt(dpp, "ERROR: format record missing, bad fmt file - %s", src_name);
        rtrim(line);
        capacity = kw_capacity > 0 ? kw_capacity : DEFAULT_CAPACITY;
        fmtdpp->datapipe_max_instno = capacity;
        dp_pars_format_record(dpp, fmtdpp, line);
        have_colrow = true;
        break;
      }
      case KW_SORT_FIELD:
        while (dp_pars_word_upcase(dpp, &cur, word) > 0) {
          const int f = field_or_die(dpp, word);
          dpp->datapipe_v_datafmt[f].datafldfmt_sorted = 1;
          dpp->datapipe_sorted_fldno = f;
        }
        break;
      case KW_SKIPIF: {
        dp_pars_word_upcase(dpp, &cur, word);
        const std::string label = word;
        const std::string expr = rest_of_line(cur);
        char errmsg[1024] = "";
        char *h = dp_pars_expr(dpp, expr.c_str(), errmsg);
        if (!h)
          dp_errdie_fmt(dpp, "ERROR: bad SKIPIF expr (%s) in %s: %s", expr.c_str(), src_name, errmsg);
        double v = 0;
        DpTrapSave save(dpp);
        const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] { v = dp_eval_expr(dpp, h); });
        save.restore();
        dp_free_expr(dpp, &h);
        if (code)
          orvel_longjmp(&dpp->datapipe_longjmp_buff, code);
        if (truncates_nonzero(v)) {
          skip_label = label;
          skipping = true;
        }
        break;
      }
      case KW_SKIPLABEL:
        break;
      case KW_VAR_RECLEN_FIELD:
      case KW_SUBSETNO_FIELD: {
        dp_pars_word_upcase(dpp, &cur, word);
        const int f = field_or_die(dpp, word);
        if (kw == KW_VAR_RECLEN_FIELD) {
          dpp->datapipe_varlen_fldno = f;
        } else {
          const DATAFLDFMT *ff = &dpp->datapipe_v_datafmt[f];
          const bool ok = ff->datafldfmt_reptype == DP_REPTYPE_INT ||
                          (ff->datafldfmt_reptype == DP_REPTYPE_CHAR && ff->datafldfmt_length >= 2);
          if (!ok)
            dp_errdie_fmt(dpp, "ERROR: subsetno field \"%s\" must be INT type, or CHAR type with length >= 2", word);
          dpp->datapipe_subset_fldno = f;
        }
        break;
      }
      case KW_ENCRYKEY:
        dp_pars_word(dpp, &cur, word);
        dp_strfree(dpp, &dpp->datapipe_encrypt_key);
        dpp->datapipe_encrypt_key = dp_strdup(dpp, word);
        if (!dpp->datapipe_encrypt_basev)
          dpp->datapipe_encrypt_basev = (unsigned char *)dp_zalloc(dpp, 513);
        dp_cryp_basev(word, dpp->datapipe_encrypt_basev + 256, dpp->datapipe_encrypt_basev);
        break;
      case KW_ENV: {
        dp_pars_word_upcase(dpp, &cur, word);
        const std::string name = word;
        const std::string expr = rest_of_line(cur);
        char errmsg[1024] = "";
        int endpos = -1;
        char *h = expr.empty() ? nullptr : dp_pars_expr_end(dpp, expr.c_str(), errmsg, &endpos);
        if (!h || endpos != -1) {
          dp_free_expr(dpp, &h);
          dp_errdie_fmt(dpp, "ERROR: bad =ENV variable value - %s", expr.c_str());
        }
        DpTrapSave save(dpp);
        const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] {
          const double v = dp_eval_expr(dpp, h);
          dp_access_envvals(dpp, h, 2, name.c_str(), v);
        });
        save.restore();
        dp_free_expr(dpp, &h);
        if (code)
          orvel_longjmp(&dpp->datapipe_longjmp_buff, code);
        break;
      }
      case KW_INDEX_FIELD: {
        if (dpp->datapipe_v_indexed_fldno)
          dp_errdie(dpp, "ERROR: INDEX_FIELD already defined");
        dpp->datapipe_v_indexed_fldno =
            (int *)dp_zalloc(dpp, (int64_t)(dpp->datapipe_n_datafld > 0 ? dpp->datapipe_n_datafld : 1) * 4);
        while (dp_pars_word_upcase(dpp, &cur, word) > 0) {
          const int f = field_or_die(dpp, word);
          DATAFLDFMT *ff = &dpp->datapipe_v_datafmt[f];
          if (ff->datafldfmt_ith_indexed_fldno_p1)
            dp_errdie_fmt(dpp, "ERROR: \"%s\" is already declared in INDEX_FIELD", word);
          ff->datafldfmt_ith_indexed_fldno_p1 = ++dpp->datapipe_n_indexed_fldno;
          dpp->datapipe_v_indexed_fldno[dpp->datapipe_n_indexed_fldno - 1] = f;
        }
        if (dpp->datapipe_n_indexed_fldno == 0)
          dp_errdie(dpp, "ERROR: INDEX_FIELD require at least one field");
        if (dpp->datapipe_v_datafmt[dpp->datapipe_v_indexed_fldno[0]].datafldfmt_reptype != DP_REPTYPE_CHAR)
          dp_errdie(dpp, "ERROR: INDEX_FIELD indexdata field must be CHAR type");
        break;
      }
      case KW_FMT_ENCRYKEY:
        dp_pars_word(dpp, &cur, word);
        dp_strfree(dpp, &dpp->datapipe_fmt_encrypt_key);
        dpp->datapipe_fmt_encrypt_key = dp_strdup(dpp, word);
        dp_strfree(dpp, &fmtdpp->datapipe_encrypt_key);
        fmtdpp->datapipe_encrypt_key = dp_strdup(fmtdpp, word);
        if (!fmtdpp->datapipe_encrypt_basev)
          fmtdpp->datapipe_encrypt_basev = (unsigned char *)dp_zalloc(fmtdpp, 513);
        dp_cryp_basev(word, fmtdpp->datapipe_encrypt_basev + 256, fmtdpp->datapipe_encrypt_basev);
        break;
      case KW_END:
        ended = true;
        break;
      default:
        dp_errdie_fmt(dpp, "ERROR: bad format file record - %s", word);
    }
    if (ended)
      break;
  }

  if (dpp->datapipe_v_datafmt)
    dp_validate_datafmt(dpp);
  if (*loc_in_data) {
    if (dpp->datapipe_data_mode == 5 && fmtdpp->datapipe_data_orvelfilep) {
      dpp->datapipe_start_filepos = orvelfile__ftell(fmtdpp->datapipe_data_orvelfilep);
    } else if (fmtdpp->datapipe_data_fp) {
      dpp->datapipe_data_fp = fmtdpp->datapipe_data_fp;
      fmtdpp->datapipe_data_fp = nullptr;
      dpp->datapipe_start_filepos = (int64_t)ftello(dpp->datapipe_data_fp);
    } else {
      dpp->datapipe_start_filepos = fmtdpp->datapipe_cur_datapos;
    }
  }
}

/* ------------------------------------------------------------------ */
/* Finding the format                                                   */
/* ------------------------------------------------------------------ */

void dp_setup_datafmt(DATAPIPE *dpp) {
  const void *src = nullptr;
  int src_mode = 0;
  const char *fmt_name = nullptr;
  char **lines = nullptr;
  int in_data = 0;
  switch (dpp->datapipe_fmt_mode) {
    case 1:
      in_data = 1;
      dpp->datapipe_has_datafmt = 1;
      if (dpp->datapipe_data_mode == 4) {
        src = dpp->datapipe_data_fn;
        src_mode = 4;
      } else if (dpp->datapipe_data_mode == 5) {
        src = dpp->datapipe_data_orvelfilep;
        src_mode = 5;
      } else {
        src = dpp->datapipe_data_fn;
      }
      fmt_name = src ? "" : nullptr;
      break;
    case 2:
      lines = dpp->datapipe_fmt_fn ? *(char ***)dpp->datapipe_fmt_fn : nullptr;
      break;
    case 0:
      src = dpp->datapipe_fmt_fn;
      fmt_name = dpp->datapipe_fmt_fn;
      break;
    default:
      break;
  }
  DATAPIPE *fmtdpp =
      dp_init_datapipe(src, src_mode, nullptr, 1, dpp->datapipe_msg_fcn, dpp->datapipe_userp, &dpp->datapipe_orvelsys);
  if (!fmtdpp)
    dp_errdie(dpp, "ERROR: can't init datapipe format file");
  fmtdpp->datapipe_end_with_newline = 1;
  fmtdpp->datapipe_max_reclen = 2000;
  fmtdpp->datapipe_word_buff = (char *)dp_zalloc(fmtdpp, 2011);

  DpTrapSave save(dpp);
  const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] {
    fmtdpp->datapipe_longjmp_buff = dpp->datapipe_longjmp_buff;
    if (DBCONN *fc = fmtdpp->datapipe_db_connector) {
      // The data name seen by the format record file has its password
      // hidden; the connection of the record file still holds it.
      const DBCONN *dc = dpp->datapipe_db_connector;
      if (in_data && dc && dc->dbconn_password) {
        dp_strfree(fmtdpp, &fc->dbconn_password);
        fc->dbconn_password = dp_strdup(fmtdpp, dc->dbconn_password);
      }
      dp_setup_fmt_from_dbconn(dpp, fmtdpp);
    } else {
      dp_pars_datafmt_file(dpp, fmtdpp, fmt_name, lines, &in_data);
    }
    if (!dpp->datapipe_classic_calcexpr_fldval && version_below(dpp, 1.1 + 1e-9))
      dpp->datapipe_classic_calcexpr_fldval = 1;
  });
  save.restore();
  dp_close_datapipe(&fmtdpp);
  if (code)
    orvel_longjmp(&dpp->datapipe_longjmp_buff, code);
}

/* ------------------------------------------------------------------ */
/* Column heads                                                         */
/* ------------------------------------------------------------------ */

void dp_complete_hname_fmt_mapping(DATAPIPE *dpp) {
  const char *delim = dpp->datapipe_hname_delimit;
  char stripped[FMT_LINE_BUFF + 16];
  const int dflags = dp_strip_posmark(stripped, delim);
  const char *first_mark = (dflags & 4) ? ":qq" : (dflags & 2) ? ":q" : "\"\"";
  const int n = dpp->datapipe_n_datafld;
  auto set_marks = [&](DATAFLDFMT *v) {
    for (int i = 0; i < n; i++) {
      dp_strfree(dpp, &v[i].datafldfmt_sposmark);
      dp_strfree(dpp, &v[i].datafldfmt_eposmark);
      v[i].datafldfmt_sposmark = dp_strdup(dpp, i == 0 ? first_mark : delim);
      v[i].datafldfmt_eposmark = dp_strdup(dpp, delim);
    }
  };
  set_marks(dpp->datapipe_v_datafmt);

  if (dpp->datapipe_data_read) {
    std::vector<int> order;
    std::vector<int> skips(n, -1);
    std::vector<char> placed(n, 0);
    dp_seek_datapipe(dpp, 0, 0);
    if (dp_read_one_record(dpp) == 0) {
      dpp->datapipe_start_filepos = dpp->datapipe_cur_datapos;
      std::string rec(dpp->datapipe_data_buff);
      const int reclen = (int)rec.size();
      int epos = 0, counted = 0, col = 0;
      std::string head;
      while (epos < reclen) {
        int qflags = 0;
        const char *smark = col == 0 ? first_mark : delim;
        const int s = dp_next_softfld_epos(dpp, reclen, rec.data(), &epos, smark, delim, 1, &qflags);
        int e = epos;
        if (e >= reclen)
          e = reclen;
        head.assign(rec, (size_t)s, (size_t)(e > s ? e - s : 0));
        if (qflags && !head.empty() && head.back() == '"')
          head.pop_back();
        dp_squeeze_ws(head.data());
        head.resize(strlen(head.c_str()));
        dp_upcase(head.data());
        counted++;
        col++;
        if (!head.empty()) {
          for (int i = 0; i < n; i++) {
            const char *pat = dpp->datapipe_v_datafmt[i].datafldfmt_head_name;
            if (placed[i] || !pat || !dp_pattern_match(pat, head.c_str()))
              continue;
            placed[i] = 1;
            order.push_back(i);
            skips[i] = counted - 1;
            counted = 0;
            break;
          }
        }
        if (epos >= reclen)
          break;
      }
    }
    for (int i = 0; i < n; i++)
      if (!placed[i])
        order.push_back(i);
    std::vector<DATAFLDFMT> reordered(n);
    for (int k = 0; k < n; k++) {
      reordered[k] = dpp->datapipe_v_datafmt[order[k]];
      reordered[k].datafldfmt_spos_skips = skips[order[k]];
      if (!placed[order[k]] && reordered[k].datafldfmt_sname_dup) {
        dp_strfree(dpp, &reordered[k].datafldfmt_short_name);
        reordered[k].datafldfmt_short_name = dp_strdup(dpp, "\n??\n");
      }
    }
    memcpy(dpp->datapipe_v_datafmt, reordered.data(), (size_t)n * sizeof(DATAFLDFMT));
  }

  DATAFLDFMT *v = dpp->datapipe_v_datafmt;
  set_marks(v);
  if (n > 0 && v[0].datafldfmt_spos_skips > 0) {
    dp_strfree(dpp, &v[0].datafldfmt_sposmark);
    v[0].datafldfmt_sposmark = dp_strdup(dpp, delim);
    v[0].datafldfmt_spos_skips--;
  }
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < i; j++) {
      if (strcmp(v[j].datafldfmt_short_name, v[i].datafldfmt_short_name) != 0)
        continue;
      if (v[i].datafldfmt_spos_skips < 0) {
        dp_strfree(dpp, &v[i].datafldfmt_short_name);
        v[i].datafldfmt_short_name = dp_strdup(dpp, "\n??\n");
      } else {
        dp_errdie_fmt(dpp, "ERROR: SNAME \"%s\" mapped into two HNAME \"%s\" and \"%s\"", v[i].datafldfmt_short_name,
                      v[i].datafldfmt_head_name ? v[i].datafldfmt_head_name : "",
                      v[j].datafldfmt_head_name ? v[j].datafldfmt_head_name : "");
      }
      break;
    }
  }
  for (const int col : {DP_FMT_SPOSMARK, DP_FMT_EPOSMARK}) {
    const int w = std::max((int)strlen(datapipe_core_fmtname_list[col]), (int)strlen(delim));
    dpp->datapipe_fmtlens[col] = w;
  }
}
