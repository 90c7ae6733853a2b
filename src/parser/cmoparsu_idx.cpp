// The IDX index-history file: read once per environment into a cache of
// lines, then the monthly history of every index subname the deal needs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "deal/cmo.h"
#include "deal/cmoutil.h"
#include "parser/cmodefine.h"
#include "parser/cmolex.h"
#include "parser/cmoread.h"
#include "sys/datecalc.h"

namespace {

constexpr double IDX_MISSING = -1007.0;
constexpr double IDX_ZERO = 1e-20;
constexpr int NO_COLUMN = -999;
constexpr int MAX_HEADER_WORD = 20;
constexpr int MAX_SUBNAME = 29;
constexpr int LAST_STANDARD_INDEX = 25;
constexpr int LAST_HISTORY_CHECKED_INDEX = 24;
constexpr int FIRST_LINES_CAPACITY = 30;
constexpr int HISTORY_GROWTH = 50;
constexpr int HISTORY_MONTHS_AHEAD = 10;
constexpr int MIN_LAST_FIELD = 10;
constexpr double MAX_LAST_STEP = 5.0;

// Subnames that stand for the index itself, never reported missing.
const char *const orvel_index_subnames_list[] = {"0DELAY", "RDELAY", "IAC", "NONAME", nullptr};

char *copy_text(CMO *cmop, const char *text) { return orvelsys_cpymalloc(text, &cmop->cmo_orvelsys, nullptr); }

void free_text(CMO *cmop, char **loc) {
  orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

bool checks_at(CMO *cmop, int level) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= level; }

template <class... A>
void check_failed(CMO *cmop, int level, const char *fmt, A... args) {
  char msg[CMOERR_ERRBUFF_SIZE];
  snprintf(msg, sizeof msg, fmt, args...);
  cm_errdie_checking(cmop, level, msg);
}

[[noreturn]] void fatal(CMO *cmop, const char *msg) {
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
}

long first_of_month(long yyyymmdd) { return yyyymmdd / 100 * 100 + 1; }

bool sofr_average(const CMINDEX *cmi) { return (cmi->cmi_sofr_avg_flag & 3) != 0; }

// References that only child deals made: their histories came with them.
bool inherited_only(const CMIHIST *h) {
  return (h->cmih_referenced_by_flag & (8 | 16 | 64)) != 0 && (h->cmih_referenced_by_flag & 391) == 0;
}

bool prepay_only(int referenced_by_flag) {
  return referenced_by_flag == 32 || referenced_by_flag == 64 || referenced_by_flag == 96;
}

CMINDEX *deal_index(CMO *cmop, int no) {
  if (no < 0 || no > cmop->cmo_max_n_index_info || !cmop->cmo_vindex_info)
    return nullptr;
  return cmop->cmo_vindex_info[no];
}

const char *index_name(CMO *cmop, int no) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (e && e->cmoenv_vindex_names && no >= 0 && no <= e->cmoenv_max_n_index_name && e->cmoenv_vindex_names[no])
    return e->cmoenv_vindex_names[no];
  const CMINDEX *cmi = deal_index(cmop, no);
  return cmi && cmi->cmi_name ? cmi->cmi_name : "";
}

// The number of the index a header name stands for, or -1.
int header_index_no(CMOENV *e, const char *word) {
  for (int i = 0; e->cmoenv_vindex_names && i <= e->cmoenv_max_n_index_name; i++)
    if (e->cmoenv_vindex_names[i] && strcmp(e->cmoenv_vindex_names[i], word) == 0)
      return i;
  for (int i = 0; index2_list[i]; i++)
    if (strcmp(index2_list[i], word) == 0)
      return i;
  return -1;
}

bool index_needs_history(CMO *cmop) {
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    const CMINDEX *cmi = deal_index(cmop, i);
    if (cmi && cmi->cmi_referenced && cmi->cmi_need_idx && !cmi->cmi_derivedp && !cmi->cmi_source_derived_from &&
        !sofr_average(cmi))
      return true;
  }
  return false;
}

// Everything one call holds that an error must let go of.
struct Call {
  Call(CMO *c, int m) : cmop(c), mode(m) {}
  CMO *cmop;
  int mode;
  CMO_READER_STATE reader{};
  bool reader_aside = false;
  XENV *xenvp = nullptr;
  int slot = -1;  // the cache slot of the entry in use; -1 with an entry: not yet placed
  IDXFILE *entry = nullptr;
  ORVELFILE *file = nullptr;
  int n_columns = 0;
  std::vector<int> col_index;  // index number per column, -1: not read
  std::vector<int> col_pos;    // position per column in its line; the entry past the last is 0
  char *line = nullptr;        // work copy of the line being processed; the reader's record meanwhile
  size_t line_size = 0;

  char *fn = nullptr;           // the file name the reader shows in messages meanwhile

  void aside(const char *name) {
    cm_reader_put_aside(cmop, &reader, cm_get_cur_cmoerrp(cmop)->cmoerr_pars_hide_errmsgs);
    reader_aside = true;
    cmop->cmo_pars_fn = fn = copy_text(cmop, name);
  }
  void back() {
    if (!reader_aside)
      return;
    if (cmop->cmo_pars_orvelfilep == file)
      file = nullptr;
    cmo_orvelfile_free(cmop, &file);
    if (cmop->cmo_pars_rdrec == line)
      line = nullptr;  // freed with the reader's record
    // A fatal parse error may leave the input without a name or with the
    // alternate name the error path looked up, which is not the reader's.
    if (cmop->cmo_pars_fn == fn)
      fn = nullptr;  // freed with the reader's file name
    else
      cmop->cmo_pars_fn = nullptr;
    cm_reader_take_back(cmop, &reader);
    reader_aside = false;
    free_text(cmop, &line);
    free_text(cmop, &fn);
  }
  void drop_entry() {
    if (entry && slot >= 0 && xenvp && slot < xenvp->xenv_n_idx_files && xenvp->xenv_v_idx_files[slot] == entry)
      cmo_free_idxfile(cmop, &xenvp->xenv_v_idx_files[slot]);
    else if (entry)
      cmo_free_idxfile(cmop, &entry);
    entry = nullptr;
    slot = -1;
  }
};

// ---- the file into the cache ----

void store_line(Call &k, int *loc_capacity) {
  CMO *cmop = k.cmop;
  IDXFILE *f = k.entry;
  if (f->idxfile_n_lines >= *loc_capacity) {
    const int grown = *loc_capacity ? 2 * *loc_capacity : FIRST_LINES_CAPACITY;
    f->idxfile_v_lines = (char **)orvelsys_realloc(f->idxfile_v_lines, *loc_capacity * (int64_t)sizeof(char *),
                                                   grown * (int64_t)sizeof(char *), &cmop->cmo_orvelsys, nullptr);
    *loc_capacity = grown;
  }
  const char *rec = cmop->cmo_pars_rdrec;
  const size_t n = std::min(strlen(rec), (size_t)f->idxfile_rec_length);
  auto *copy = (char *)orvelsys_sizemalloc_exact((int64_t)f->idxfile_rec_length + 2, &cmop->cmo_orvelsys, nullptr);
  memcpy(copy, rec, n);
  copy[n] = 0;
  f->idxfile_v_lines[f->idxfile_n_lines++] = copy;
}

// Reads the open file into a new cache entry; the reader is aside.
void fill_entry(Call &k, const char *base, const char *full) {
  CMO *cmop = k.cmop;
  cmo_pars_file_start(cmop, cmop->cmo_pars_fn, k.file, 3, nullptr);
  cmop->cmo_rdbody_from = 0;
  k.entry = (IDXFILE *)orvelsys_sizemalloc_exact(sizeof(IDXFILE), &cmop->cmo_orvelsys, nullptr);
  XENV *x = k.xenvp;
  if (k.slot < 0) {
    x->xenv_v_idx_files =
        (IDXFILE **)orvelsys_realloc(x->xenv_v_idx_files, x->xenv_n_idx_files * (int64_t)sizeof(IDXFILE *),
                                     (x->xenv_n_idx_files + 1) * (int64_t)sizeof(IDXFILE *), &cmop->cmo_orvelsys,
                                     nullptr);
    x->xenv_v_idx_files[x->xenv_n_idx_files] = nullptr;
    k.slot = x->xenv_n_idx_files++;
  }
  x->xenv_v_idx_files[k.slot] = k.entry;

  bool ended = cm_rdrec_v3(cmop, 1, 3, nullptr) != 0;
  if (!ended && *cmop->cmo_pars_tknp == '!') {
    ended = cm_rdrec_v3(cmop, 1, 3, nullptr) != 0;
    if (!ended && *cmop->cmo_pars_tknp == '!') {
      CTRLNO_INFO info{};
      std::string rec = cmop->cmo_pars_tknp;
      k.entry->idxfile_ctrchk.ctrchk_ctrlno = parse_orvel_file_ctrlno_record(rec.data(), &info);
      if (k.entry->idxfile_ctrchk.ctrchk_ctrlno == 0 && checks_at(cmop, 12))
        check_failed(cmop, 12, "In IDX file %.500s line #2 must be a FileCtrlno record ", full);
      k.entry->idxfile_ctrchk.ctrchk_seqno = info.ctrlno_seqno;
      skip_comment_recs(cmop);
    }
  }
  if (ended)
    cmop->cmo_pars_rdrec[0] = 0, cmop->cmo_pars_tknp = cmop->cmo_pars_rdrec;
  k.entry->idxfile_skipped_lines = cmop->cmo_pars_recnum;
  int capacity = 0;
  pars_exact(cmop, "DATE");
  k.entry->idxfile_rec_length = (int)strlen(cmop->cmo_pars_rdrec) + 10;
  store_line(k, &capacity);
  while (cm_rdrec_v3(cmop, 1, 3, nullptr) == 0) {
    if ((int)strlen(cmop->cmo_pars_tknp) >= k.entry->idxfile_rec_length && checks_at(cmop, 12))
      check_failed(cmop, 12, "In IDX file %.500s line %d is longer than header line %d ", full,
                   k.entry->idxfile_skipped_lines + k.entry->idxfile_n_lines, k.entry->idxfile_skipped_lines);
    store_line(k, &capacity);
  }
  k.entry->idxfile_name = copy_text(cmop, base);
  k.entry->idxfile_filename = copy_text(cmop, full);
  cm_pars_file_close(cmop, cmop->cmo_pars_fn);
}

// ---- the cached lines ----

// Makes cached line i the reader's record.
void take_line(Call &k, int i) {
  CMO *cmop = k.cmop;
  const char *src = k.entry->idxfile_v_lines[i];
  memset(k.line, 0, k.line_size);
  memcpy(k.line, src, std::min(strlen(src), k.line_size - 1));
  cmop->cmo_pars_rdrec = cmop->cmo_pars_tknp = k.line;
  cmop->cmo_pars_recnum = k.entry->idxfile_skipped_lines + i;
}

int count_header_names(const char *p) {
  int n = 0;
  for (;;) {
    while (cm_lex_blank((unsigned char)*p))
      p++;
    if (!*p || *p == '!')
      return n;
    n++;
    while (*p && !cm_lex_blank((unsigned char)*p))
      p++;
  }
}

void reset_subnames(CMO *cmop) {
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmi = deal_index(cmop, i);
    if (!cmi || !cmi->cmi_referenced || sofr_average(cmi))
      continue;
    for (CMIHIST *h = cmi->cmi_cmihistp; h; h = h->cmih_next) {
      h->cmih_idx_offset = NO_COLUMN;
      h->cmih_need_warn = 1;
      h->cmih_idx_ith_start = 0;
    }
  }
}

// The header: one column per name; the columns of referenced indices are read.
void read_header(Call &k) {
  CMO *cmop = k.cmop;
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  take_line(k, 0);
  pars_exact(cmop, "DATE");
  // Every name is a column: the vectors are sized by the names themselves.
  k.n_columns = count_header_names(cmop->cmo_pars_tknp);
  k.col_index.assign(k.n_columns + 1, -1);
  k.col_pos.assign(k.n_columns + 1, 0);
  reset_subnames(cmop);
  int prev_index = -1;
  for (int col = 0; col < k.n_columns && pars_data_remains(cmop); col++) {
    k.col_pos[col] = (int)(cmop->cmo_pars_tknp - k.line);
    char word[MAX_HEADER_WORD + 1];
    const int len = cm_pars_word(cmop, word, MAX_HEADER_WORD, 1);
    int no = -1;
    bool remembered = false;
    if (len > 0) {
      remembered = e->cmoenv_index_name_cache[0] && strcmp(word, e->cmoenv_index_name_cache) == 0;
      no = remembered ? e->cmoenv_ith_index_cache : header_index_no(e, word);
    }
    // A remembered name passes the same tests as a looked-up one.
    CMINDEX *cmi = deal_index(cmop, no);
    if (no < 0 || (no > LAST_STANDARD_INDEX && !cmop->cmo_accept_extended_index_list) || (cmi && sofr_average(cmi))) {
      skip_past_end_of_tkn(cmop);
      continue;
    }
    if (!remembered) {
      snprintf(e->cmoenv_index_name_cache, sizeof e->cmoenv_index_name_cache, "%s", word);
      e->cmoenv_ith_index_cache = no;
    }
    if (!cmi || !cmi->cmi_referenced) {
      skip_past_end_of_tkn(cmop);
      continue;
    }
    k.col_index[col] = no;
    if (no != prev_index)
      for (CMIHIST *h = cmi->cmi_cmihistp; h; h = h->cmih_next)
        h->cmih_idx_offset = col;
    prev_index = no;
    skip_past_end_of_tkn(cmop);
  }
}

void read_subname_row(Call &k, int i) {
  CMO *cmop = k.cmop;
  for (int col = 0; col < k.n_columns; col++) {
    if (k.col_index[col] < 0)
      continue;
    take_line(k, i);
    cmop->cmo_pars_tknp = k.line + k.col_pos[col];
    char sub[MAX_SUBNAME + 1];
    pars_name_expand(cmop, sub, ' ', 1, MAX_SUBNAME, "Incorrect SUBNAME in IDX file");
    CMINDEX *cmi = deal_index(cmop, k.col_index[col]);
    for (CMIHIST *h = cmi->cmi_cmihistp; h; h = h->cmih_next)
      if (h->cmih_need_warn && strcmp(h->cmih_subname, sub) == 0) {
        h->cmih_idx_offset = col;
        h->cmih_need_warn = 0;
      }
  }
}

// The value of a field: a number, or missing (NA or blank).
double read_field(Call &k, int col, int row) {
  CMO *cmop = k.cmop;
  const int start = k.col_pos[col];
  int end = k.col_pos[col + 1];
  if (end <= start) {
    const int name_len = (int)strlen(index_name(cmop, k.col_index[col]));
    end = start + std::max(name_len, MIN_LAST_FIELD);
  }
  end = std::min(end, (int)k.line_size - 1);
  const double missing = row == 0 ? 0.0 : IDX_MISSING;
  if (start >= end)
    return missing;
  KeepValue keep_end(k.line[end]);
  k.line[end] = 0;
  char *p = k.line + start;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  if (!*p || strncmp(p, "NA", 2) == 0)
    return missing;
  cmop->cmo_pars_tknp = p;
  const double v = pars_dbl(cmop);
  return v == 0 ? IDX_ZERO : v;
}

double *grow_history(CMO *cmop, CMIHIST *h, int row, long startdate) {
  int cells;
  if (!h->cmih_vindexhist)
    cells = modiff_yyyymmdd(today_yyyymmdd(0), startdate) + HISTORY_MONTHS_AHEAD;
  else
    cells = h->cmih_max_nindexhist + HISTORY_GROWTH;
  // A file that starts months ahead still has room for the row at hand.
  cells = std::max(cells, row + 1);
  const int old_cells = h->cmih_vindexhist ? h->cmih_max_nindexhist : 0;
  h->cmih_vindexhist = (double *)orvelsys_realloc(h->cmih_vindexhist, old_cells * (int64_t)sizeof(double),
                                                  cells * (int64_t)sizeof(double), &cmop->cmo_orvelsys, nullptr);
  for (int i = old_cells; i < cells; i++)
    h->cmih_vindexhist[i] = 0;
  h->cmih_max_nindexhist = cells;
  h->cmih_idx_startdate = startdate;
  return h->cmih_vindexhist;
}

struct RowState {
  long earliest;   // the earliest month the checks look at
  int last_row = -1;
  long last_taken = 0;  // the month the reader took last
};

void read_data_row(Call &k, int i, int r, RowState &rs) {
  CMO *cmop = k.cmop;
  take_line(k, i);
  const long month = first_of_month(pars_date_chk_errlevel(cmop, 0));
  if (r == 0) {
    cmop->cmo_idx_startdate = cmop->cmo_idx_enddate = month;
    if (k.mode == 2)
      rs.earliest = month;
    if (rs.earliest < month && !cmop->cmo_use_vindex0 && checks_at(cmop, 1))
      check_failed(cmop, 1, "IDX file start date %ld is later than needed %ld", month, rs.earliest);
  } else {
    if (month != addmo_yyyymmdd(cmop->cmo_idx_enddate, 1) && checks_at(cmop, 1))
      check_failed(cmop, 1, "%s", "IDX file dates out of order");
    cmop->cmo_idx_enddate = month;
  }
  rs.last_row = r;
  rs.last_taken = month;
  for (int col = 0; col < k.n_columns; col++) {
    CMINDEX *cmi = deal_index(cmop, k.col_index[col]);
    if (!cmi)
      continue;
    bool read = false;
    double value = 0;
    for (CMIHIST *h = cmi->cmi_cmihistp; h; h = h->cmih_next) {
      if (inherited_only(h))
        continue;
      if (h->cmih_max_nindexhist <= r)
        grow_history(cmop, h, r, cmop->cmo_idx_startdate);
      if (h->cmih_idx_offset != col)
        continue;
      if (!read) {
        value = read_field(k, col, r);
        read = true;
      }
      h->cmih_vindexhist[r] = value;
      if (value != IDX_MISSING && r > 0 && h->cmih_idx_ith_start == 0)
        h->cmih_idx_ith_start = r;
    }
  }
}

bool standard_subname(const char *s) {
  for (int i = 0; orvel_index_subnames_list[i]; i++)
    if (strcmp(orvel_index_subnames_list[i], s) == 0)
      return true;
  return strlen(s) > 6 && strncmp(s, "LOOKBK", 6) == 0;
}

// Subnames without a column of their own read their index's first column.
void note_missing_subnames(Call &k) {
  CMO *cmop = k.cmop;
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmi = deal_index(cmop, i);
    if (!cmi || !cmi->cmi_referenced || cmi->cmi_derivedp || cmi->cmi_source_derived_from || sofr_average(cmi))
      continue;
    for (CMIHIST *h = cmi->cmi_cmihistp; h; h = h->cmih_next) {
      if (h->cmih_idx_offset == NO_COLUMN || !h->cmih_need_warn || inherited_only(h))
        continue;
      char note[200];
      snprintf(note, sizeof note, " For index %.60s, %.40s column in IDX file is missing. 1st column used",
               index_name(cmop, i), h->cmih_subname);
      free_text(cmop, &cmi->cmi_warn_cmihist);
      cmi->cmi_warn_cmihist = copy_text(cmop, note);
      if (!standard_subname(h->cmih_subname) && cmop->cmo_mode != 5 && checks_at(cmop, 10))
        check_failed(cmop, 10, "For deal %.200s subname %.60s(\"%.40s\") not found in IDX file %.500s",
                     cmop->cmo_dealname ? cmop->cmo_dealname : "", index_name(cmop, i), h->cmih_subname,
                     cmop->cmo_pars_idx_fn);
    }
  }
}

bool report_absent_index(CMO *cmop, const CMINDEX *cmi) {
  const int f = cmi->cmi_referenced_by_flag;
  if (cmi->cmi_newly_set_index || f == 4 || f == 16 || f == 20 || f == 32 || f == 64 || f == 96)
    return false;
  if (cmop->cmo_mode == 0 || cmop->cmo_mode == 5 || cmop->cmo_running_debugger_eval_expr)
    return false;
  return !(cmop->cmo_where_is_mommy && cmop->cmo_matriarch_at_pricing);
}

void check_histories(Call &k, RowState &rs) {
  CMO *cmop = k.cmop;
  const char *fn = cmop->cmo_pars_idx_fn;
  const char *deal = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  int extra = 0;
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmi = deal_index(cmop, i);
    if (!cmi || !cmi->cmi_referenced || sofr_average(cmi) || cmi->cmi_source_derived_from)
      continue;
    const char *name = index_name(cmop, i);
    for (CMIHIST *h = cmi->cmi_cmihistp; h; h = h->cmih_next) {
      if (inherited_only(h))
        continue;
      if (h->cmih_idx_offset == NO_COLUMN && cmi->cmi_need_idx && !cmi->cmi_derivedp && checks_at(cmop, 12) &&
          report_absent_index(cmop, cmi)) {
        std::string where = fn ? fn : " ";
        if (i > LAST_STANDARD_INDEX)
          where += " or by using \"DEFINE IDXFILE  USE_INTERNAL_IDX_INFO \" ";
        check_failed(cmop, 12,
                     "For deal %.200s index %.60s(\"%.40s\") required but not filled in IDX file: %.600s "
                     "cmip->cmi_referenced_by_flag %d",
                     deal, name, h->cmih_subname, where.c_str(), cmi->cmi_referenced_by_flag);
      }
      int row = rs.last_row, missing = 0;
      while (row >= 0 && row < h->cmih_max_nindexhist && h->cmih_vindexhist[row] == IDX_MISSING)
        missing++, row--;
      const int last_filled = row;
      if (last_filled <= 0) {
        if (checks_at(cmop, 1))
          check_failed(cmop, 1, "For IDX file %.500s: Empty column for %.60s(\"%.40s\"). ", fn, name, h->cmih_subname);
        h->cmih_idx_enddate = cmop->cmo_idx_enddate;
        continue;
      }
      extra = std::max(extra, missing);
      h->cmih_idx_enddate = addmo_yyyymmdd(cmop->cmo_idx_enddate, -missing);
      if (prepay_only(cmi->cmi_referenced_by_flag) || cmop->cmo_use_vindex0 || !checks_at(cmop, 1))
        continue;
      const int first_row = std::max(0, modiff_yyyymmdd(rs.earliest, cmop->cmo_idx_startdate));
      const INDEXIDL *idl =
          e && e->cmoenv_vindex_datas && i <= e->cmoenv_max_n_index_name ? e->cmoenv_vindex_datas[i] : nullptr;
      for (int rr = last_filled; rr >= first_row; rr--) {
        if (k.mode == 2 && rr < h->cmih_idx_ith_start)
          break;
        if (rr >= h->cmih_max_nindexhist || h->cmih_vindexhist[rr] != IDX_MISSING || !idl)
          continue;
        const long month = addmo_yyyymmdd(cmop->cmo_idx_startdate, rr);
        rs.last_taken = month;
        if (idl->indexidl_known_history_since > 0 && idl->indexidl_known_history_since <= month)
          check_failed(cmop, 1, "For IDX file %.500s: need %.60s(\"%.40s\") for %ld in deal %.200s. IDX data is not filled",
                       fn, name, h->cmih_subname, month, deal);
      }
      if (h->cmih_idx_ith_start < last_filled && last_filled < h->cmih_max_nindexhist) {
        const double last = h->cmih_vindexhist[last_filled], prev = h->cmih_vindexhist[last_filled - 1];
        if (last - prev > MAX_LAST_STEP || last - prev < -MAX_LAST_STEP)
          check_failed(cmop, 1,
                       "For IDX file %.500s: inconsistent last value %f vs previous value %f  of %.60s(\"%.40s\") "
                       "for %ld. ",
                       fn, last, prev, name, h->cmih_subname, rs.last_taken);
      }
    }
  }
  if (extra > 0)
    cmop->cmo_idx_enddate = addmo_yyyymmdd(cmop->cmo_idx_enddate, -extra);
  cmop->cmo_idx_has_extra_mo_info = extra;
  cmop->cmo_index_reset_status = 2;
  cmop->cmo_deal_or_child_have_idx_info = 1;
}

void process_lines(Call &k) {
  CMO *cmop = k.cmop;
  k.aside(k.entry->idxfile_filename);
  cmop->cmo_parsing_what = 3;
  k.line_size = (size_t)k.entry->idxfile_rec_length + 2;
  k.line = (char *)orvelsys_sizemalloc_exact((int64_t)k.line_size, &cmop->cmo_orvelsys, nullptr);
  cmop->cmo_pars_rdrec_size = (int)k.line_size - 1;
  RowState rs;
  rs.earliest = first_of_month(std::min(cmop->cmo_latest_cdu_date, cmop->cmo_base_cdu_date));
  read_header(k);
  int counter = -2;
  for (int i = 1; i < k.entry->idxfile_n_lines; i++, counter++) {
    take_line(k, i);
    if (counter == -2) {
      if (pars_maybe_len(cmop, "SUBNAME")) {
        read_subname_row(k, i);
        continue;
      }
      counter = 0;
    } else if (counter == -1) {
      pars_exact(cmop, "SUBTYPE");
      read_subname_row(k, i);
      continue;
    }
    if (k.mode == 1)
      break;
    read_data_row(k, i, counter, rs);
  }
  if (k.mode != 1) {
    note_missing_subnames(k);
    check_histories(k, rs);
  }
}

}  // namespace

int cm_get_xenv_v_file_cache(CMO *cmop, XENV *xenvp, int xenv_v_type, const char *cmp_file_name,
                             int *loc_empty_slot_ith) {
  int empty = -1;
  if (loc_empty_slot_ith)
    *loc_empty_slot_ith = -1;
  if (!xenvp || xenv_v_type != 0 || !cmp_file_name) {
    if (xenv_v_type != 0)
      fatal(cmop, "not yet supported: cached record files");
    return -1;
  }
  const char *base = strrchr(cmp_file_name, '/');
  base = base ? base + 1 : cmp_file_name;
  for (int i = 0; i < xenvp->xenv_n_idx_files; i++) {
    IDXFILE *f = xenvp->xenv_v_idx_files[i];
    if (!f) {
      empty = i;
      continue;
    }
    const char *fb = f->idxfile_filename ? strrchr(f->idxfile_filename, '/') : nullptr;
    fb = fb ? fb + 1 : f->idxfile_filename ? f->idxfile_filename : "";
    if (strcmp(fb, base) != 0)
      continue;
    bool outdated = strcmp(f->idxfile_filename, cmp_file_name) != 0;
    if (!outdated && f->idxfile_ctrchk.ctrchk_need_check) {
      f->idxfile_ctrchk.ctrchk_need_check = 0;
      CTRLNO_INFO info{};
      const unsigned long now = orvel_file_ctrlno2(cmp_file_name, &info, nullptr);
      outdated = (now != 0 && now != f->idxfile_ctrchk.ctrchk_ctrlno) || info.ctrlno_seqno != f->idxfile_ctrchk.ctrchk_seqno;
    }
    if (outdated) {
      cmo_free_idxfile(cmop, &xenvp->xenv_v_idx_files[i]);
      if (loc_empty_slot_ith)
        *loc_empty_slot_ith = i;
      return -1;
    }
    if (loc_empty_slot_ith)
      *loc_empty_slot_ith = empty;
    return i;
  }
  if (loc_empty_slot_ith)
    *loc_empty_slot_ith = empty;
  return -1;
}

void cm_pars_idx_file(CMO *cmop, int check_idx) {
  if (cmop->cmo_pars_idx_fn || cmop->cmo_instruct_index_fcn)
    return;
  if (cmop->cmo_internal_idx_info && cmop->cmo_cdu_active && cmop->cmo_internal_idx_info != 2)
    cmop->cmo_internal_idx_info = cmop->cmo_latest_cdu_date >= cmop->cmo_internal_idx_info_since ? 2 : 0;
  if (cmop->cmo_internal_idx_info)
    fatal(cmop, "not yet supported: internal index information");
  // The registration pass marks indices as used, which comes with the index
  // references.
  if (check_idx == 1)
    fatal(cmop, "not yet supported: the IDX registration pass");

  const char *base = cm_get_idx_fn(cmop);
  if (!cm_idx_basename_is_safe(base)) {
    // The base name becomes part of a path under the deal's directories.
    char msg[200];
    snprintf(msg, sizeof msg, "IDX file name \"%.100s\" is not a file name without directory", base ? base : "");
    fatal(cmop, msg);
  }
  Call k(cmop, check_idx);
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    const char *dir = cmop->cmo_idx_directory ? cmop->cmo_idx_directory : cmop->cmo_prefix_cduname;
    char *prefix = copy_text(cmop, dir ? dir : "");
    char *full = orvelsys_make_filename(&prefix, base, "IDX", nullptr, 0, 0, &cmop->cmo_orvelsys, nullptr);
    free_text(cmop, &prefix);
    cmop->cmo_pars_idx_fn = full;
    CMOENV *e = cm_get_cur_cmoenvp(cmop);
    k.xenvp = e->cmoenv_xenvp;
    int empty = -1;
    const int found = cm_get_xenv_v_file_cache(cmop, k.xenvp, 0, full, &empty);
    if (found >= 0) {
      k.slot = found;
      k.entry = k.xenvp->xenv_v_idx_files[found];
    } else {
      k.file = cm_orvelfile_fopen(cmop, full, "rb", 65536);
      if (!k.file) {
        if (cmop->cmo_use_vindex0 || !index_needs_history(cmop))
          return;
        char *missed = cmo_missed_init_indexes_msg(cmop, 1);
        std::string msg = std::string("Can't find index rates reset file ") + full + ". " + missed;
        free_text(cmop, &missed);
        fatal(cmop, msg.c_str());
      }
      k.slot = empty;
      k.aside(full);
      cmop->cmo_pars_orvelfilep = k.file;
      fill_entry(k, base, full);
      k.back();
    }
    process_lines(k);
    k.back();
  });
  if (code) {
    k.back();
    k.drop_entry();
    CMO_LONGJMP(cmop, code);
  }
  if (check_idx == 1)
    free_text(cmop, &cmop->cmo_pars_idx_fn);
}
