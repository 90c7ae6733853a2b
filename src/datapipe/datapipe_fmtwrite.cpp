// Record files: the format of an open record file written back in the
// format language, as a header record in memory, and the column-head record.
#include <cerrno>
#include <string>
#include <vector>

#include "datapipe/datapipe_int.h"
#include "sys/commutil.h"

namespace {

constexpr int kReadableLine = 1998;  // the longest line the format reader takes

/* Where the lines of the format go: a stream (scrambled after the format
   key) and the header record. */
struct FmtOut {
  DATAPIPE *dpp;
  FILE *fp;
  DPHEADER *dhp;
  unsigned char *tables = nullptr;  // writing table at 256 while lines are scrambled

  void line(std::string text) {
    if (!fp)
      return;
    if ((int)text.size() > kReadableLine)
      dp_errdie_fmt(dpp, "ERROR: format line too long to read back (%d > %d characters)", (int)text.size(),
                    kReadableLine);
    text += '\n';
    if (tables) {
      const int64_t at = (int64_t)ftello(fp);
      dp_cryp_transf(text.data(), (int64_t)text.size(), tables + 256, at);
    }
    errno = 0;
    if (fwrite(text.data(), 1, text.size(), fp) != text.size())
      dp_errdie_fmt(dpp, "ERROR: failed to write file \"%s\" - %s", dpp->datapipe_data_fn ? dpp->datapipe_data_fn : "",
                    strerror(errno ? errno : EIO));
  }

  void main_piece(const std::string &piece) {
    if (!dhp)
      return;
    append(&dhp->dh_main_fmtstr, piece);
  }

  void append(char **loc, const std::string &piece) {
    std::string joined = *loc ? *loc : "";
    joined += piece;
    char *copy = dp_strdup(dpp, joined.c_str());
    dp_strfree(dpp, loc);
    *loc = copy;
  }

  /* One keyword line: on the stream "=KEY value", in the header "|KEY=value". */
  void keyword(const char *kw, const std::string &value, const char *header_key = nullptr) {
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on
    // "literal" + std::string chains.
    std::string text(kw);
    text.append(" ").append(value);
    line(text);
    std::string piece("|");
    piece.append(header_key ? header_key : kw + 1).append("=").append(value);
    main_piece(piece);
  }
};

/* Columns in the order the writer puts them. */
constexpr int kColumnOrder[] = {
    DP_FMT_SNAME,      DP_FMT_SPOS,         DP_FMT_SPOSMARK, DP_FMT_EPOSMARK,  DP_FMT_HNAME,     DP_FMT_LENGTH,
    DP_FMT_DECIMALS,   DP_FMT_REPTYPE,      DP_FMT_SUBSETNO, DP_FMT_DBFLDNAME, DP_FMT_LNAME,     DP_FMT_CALCEXPR,
    DP_FMT_QAEXPR,     DP_FMT_CL_ACCUM,     DP_FMT_CL_BY,    DP_FMT_CL_BUCKET, DP_FMT_CL_SPREAD, DP_FMT_CL_GRID_LO,
    DP_FMT_CL_GRID_HI, DP_FMT_CL_GRID_STEP, DP_FMT_CL_WTBY,  DP_FMT_CL_NAVAL};

enum Align { LEFT, RIGHT };

/* One cell: its text (none when the cell is blank) and its alignment. */
struct Cell {
  bool set = false;
  Align align = LEFT;
  std::string text;
};

std::string num_text(long v) {
  return std::to_string(v);
}

std::string dbl_text(double v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

Cell cell_of(DATAPIPE *dpp, const DATAFLDFMT *f, int col) {
  Cell c;
  auto text = [&](const char *s) {
    if (s) {
      c.set = true;
      c.text = s;
    }
  };
  auto number = [&](std::string s) {
    c.set = true;
    c.align = RIGHT;
    c.text = std::move(s);
  };
  switch (col) {
    case DP_FMT_SNAME:
      text(f->datafldfmt_short_name);
      break;
    case DP_FMT_SPOS:
      if (f->datafldfmt_start_pos != -2)
        number(num_text(f->datafldfmt_start_pos + 1L));
      break;
    case DP_FMT_SPOSMARK:
      text(f->datafldfmt_sposmark);
      break;
    case DP_FMT_EPOSMARK:
      text(f->datafldfmt_eposmark);
      break;
    case DP_FMT_HNAME:
      text(f->datafldfmt_head_name);
      break;
    case DP_FMT_LENGTH:
      if (f->datafldfmt_length != -1)
        number(num_text(f->datafldfmt_length));
      break;
    case DP_FMT_DECIMALS:
      if (f->datafldfmt_decimals != -1)
        number(num_text(f->datafldfmt_decimals));
      break;
    case DP_FMT_REPTYPE:
      if (f->datafldfmt_reptype >= 0 && f->datafldfmt_reptype < DP_N_REPTYPES)
        text(datapipe_reptype_list[f->datafldfmt_reptype]);
      break;
    case DP_FMT_SUBSETNO:
      text(f->datafldfmt_subsetstr);
      break;
    case DP_FMT_DBFLDNAME:
      text(f->datafldfmt_dbfldname);
      break;
    case DP_FMT_LNAME:
      text(f->datafldfmt_long_name);
      break;
    case DP_FMT_CALCEXPR:
      if (f->datafldfmt_calcexpr_toptkn)
        text(dp_expr_text(f->datafldfmt_calcexpr_toptkn));
      break;
    case DP_FMT_QAEXPR:
      if (f->datafldfmt_qaexpr_toptkn)
        text(dp_expr_text(f->datafldfmt_qaexpr_toptkn));
      break;
    case DP_FMT_CL_ACCUM:
      if (f->datafldfmt_cluster_accum >= 0 && f->datafldfmt_cluster_accum < 8)
        text(datapipe_cluster_accum_list[f->datafldfmt_cluster_accum]);
      break;
    case DP_FMT_CL_BY:
      if (f->datafldfmt_cluster_by >= 0 && f->datafldfmt_cluster_by < 4)
        text(datapipe_cluster_by_list[f->datafldfmt_cluster_by]);
      break;
    case DP_FMT_CL_BUCKET:
      if (f->datafldfmt_cluster_bucket != -1)
        number(num_text(f->datafldfmt_cluster_bucket));
      break;
    case DP_FMT_CL_SPREAD:
      if (f->datafldfmt_cluster_spread != -1)
        number(dbl_text(f->datafldfmt_cluster_spread));
      break;
    case DP_FMT_CL_GRID_LO:
    case DP_FMT_CL_GRID_HI:
    case DP_FMT_CL_GRID_STEP: {
      const double v = col == DP_FMT_CL_GRID_LO   ? f->datafldfmt_cluster_gridlo
                       : col == DP_FMT_CL_GRID_HI ? f->datafldfmt_cluster_gridhi
                                                  : f->datafldfmt_cluster_gridst;
      if (v != DP_NA_DBL)
        number(dbl_text(v));
      break;
    }
    case DP_FMT_CL_WTBY:
      text(f->datafldfmt_cluster_wtby_fldname);
      break;
    case DP_FMT_CL_NAVAL:
      text(f->datafldfmt_cluster_naval_str);
      break;
    default:
      if (col >= DP_N_CORE_FMTNAMES && col < dpp->datapipe_n_fmtnames)
        text(f->datafldfmt_comments[col - DP_N_CORE_FMTNAMES]);
      break;
  }
  return c;
}

/* The columns written, in order: present in this layout and with a width. */
std::vector<int> written_columns(DATAPIPE *dpp) {
  const bool hname = dpp->datapipe_hname_delimit != nullptr;
  const bool soft = dpp->datapipe_soft_fldpos && !hname;
  const bool fixed = !dpp->datapipe_soft_fldpos && !hname;
  std::vector<int> cols;
  auto add = [&](int col) {
    if (dpp->datapipe_fmtlens[col] > 0)
      cols.push_back(col);
  };
  for (const int col : kColumnOrder) {
    if (col == DP_FMT_SPOS && !fixed)
      continue;
    if ((col == DP_FMT_SPOSMARK || col == DP_FMT_EPOSMARK) && !soft)
      continue;
    if (col == DP_FMT_HNAME && !hname)
      continue;
    add(col);
  }
  for (int col = DP_N_CORE_FMTNAMES; col < dpp->datapipe_n_fmtnames; col++)
    add(col);
  return cols;
}

}  // namespace

void dp_write_fmt_info(DATAPIPE *dpp, FILE *fp, DPHEADER *dhp) {
  FmtOut out{dpp, fp, dhp};
  // The scrambler's tables live only for this call, also when it fails.
  struct Tables {
    DATAPIPE *dpp;
    unsigned char *p = nullptr;
    ~Tables() { dp_mfree(dpp, p, 513); }
  } tables{dpp};

  if (STRVECT *cv = dpp->datapipe_fmt_comments)
    for (int i = 0; i < cv->strv_n; i++)
      if (cv->strv_str[i])
        out.line(std::string(cv->strv_str[i]) + " ");
  if (const char *key = dpp->datapipe_fmt_encrypt_key) {
    out.keyword("=FMT_ENCRYKEY", key);
    tables.p = (unsigned char *)dp_zalloc(dpp, 513);
    dp_cryp_basev(key, tables.p + 256, tables.p);
    out.tables = tables.p;
  }
  if (dpp->datapipe_fmt_version)
    out.keyword("=DATAPIPE_VERSION", dpp->datapipe_fmt_version);
  out.keyword("=N_DATA_FIELDS", num_text(dpp->datapipe_n_datafld));
  out.keyword("=MAX_RECORD_LENGTH", num_text(dpp->datapipe_max_reclen));
  out.keyword("=MIN_RECORD_LENGTH", num_text(dpp->datapipe_min_reclen));
  if (dpp->datapipe_end_with_newline)
    out.keyword("=END_WITH_NEWLINE", "");
  if (dpp->datapipe_treat_alpha_num_as_na)
    out.keyword("=NUM_WITH_CHAR_IS_NA", "");
  if (dpp->datapipe_soft_fldpos)
    out.keyword("=SOFT_FLDPOS", "");
  if (dpp->datapipe_hname_delimit)
    out.keyword("=HNAME_DELIM", dpp->datapipe_hname_delimit);
  if (dpp->datapipe_max_instno > 0)
    out.keyword("=MAX_INSTNO", num_text(dpp->datapipe_max_instno));
  if (dpp->datapipe_classic_calcexpr_fldval == 2)
    out.keyword("=CLASSIC_CALCEXPR_FLDVAL", "");
  if (const DBCONN *c = dpp->datapipe_db_connector) {
    // The password stays in memory for the driver; it is never written.
    const char *type =
        c->dbconn_dbtype >= 0 && c->dbconn_dbtype < 4 ? dbconn_dbtype_list[c->dbconn_dbtype] : c->dbconn_dbtype_str;
    if (type && *type)
      out.keyword("=DB_TYPE", type);
    const std::pair<const char *, const char *> rows[] = {{"=DB_SERVER", c->dbconn_server},
                                                          {"=DB_USER", c->dbconn_username},
                                                          {"=DB_DATA", c->dbconn_dbname},
                                                          {"=DB_TABLE", c->dbconn_table},
                                                          {"=DB_SELECT", c->dbconn_select}};
    for (const auto &[kw, v] : rows)
      if (v && *v)
        out.keyword(kw, v);
  }
  for (const DATAENV *e = dpp->datapipe_dataenv_list; e; e = e->dataenv_next)
    if (e->dataenv_exprstr) {
      out.line(std::string("=ENV ") + e->dataenv_name + " " + e->dataenv_exprstr);
      out.main_piece(std::string("|ENV:") + e->dataenv_name + "=" + e->dataenv_exprstr);
    }

  // The field table. Widths grow to the widest cell, so that every value
  // stands under its column word when the table is read back.
  out.line("=FORMAT ");
  const std::vector<int> cols = written_columns(dpp);
  const int n = dpp->datapipe_n_datafld;
  std::vector<int> width(cols.size());
  std::vector<std::vector<Cell>> cells((size_t)n);
  for (size_t k = 0; k < cols.size(); k++)
    width[k] = dpp->datapipe_fmtlens[cols[k]];
  for (int i = 0; i < n; i++) {
    for (size_t k = 0; k < cols.size(); k++) {
      cells[(size_t)i].push_back(cell_of(dpp, &dpp->datapipe_v_datafmt[i], cols[k]));
      const int len = (int)cells[(size_t)i].back().text.size();
      if (len > width[k])
        width[k] = len;
    }
  }
  std::string head;
  for (size_t k = 0; k < cols.size(); k++) {
    std::string name = dpp->datapipe_fmtnames_list[cols[k]];
    if ((int)name.size() < width[k])
      name.append((size_t)width[k] - name.size(), '_');
    if ((int)name.size() > width[k])
      width[k] = (int)name.size();
    head += " " + name;
  }
  out.line(head);
  if (dhp && !dhp->dh_fldfmt_strv)
    dhp->dh_fldfmt_strv = orvelsys_strv_init(10, dp_sys(dpp), nullptr);
  const bool hname = dpp->datapipe_hname_delimit != nullptr;
  for (int i = 0; i < n; i++) {
    std::string row, piece;
    for (size_t k = 0; k < cols.size(); k++) {
      const Cell &c = cells[(size_t)i][k];
      const size_t w = (size_t)width[k];
      row += ' ';
      if (!c.set) {
        row.append(w, ' ');
      } else if (c.align == LEFT) {
        row += c.text;
        row.append(w > c.text.size() ? w - c.text.size() : 0, ' ');
      } else {
        row.append(w > c.text.size() ? w - c.text.size() : 0, ' ');
        row += c.text;
      }
      if (c.set)
        piece.append("|").append(dpp->datapipe_fmtnames_list[cols[k]]).append("=").append(c.text);
      else if (hname && cols[k] == DP_FMT_HNAME)
        piece += "|HNAME= ";
    }
    out.line(row);
    if (dhp) {
      STRVECT *sv = dhp->dh_fldfmt_strv;
      orvelsys_strv_add(sv, piece.empty() ? nullptr : dp_strdup(dpp, piece.c_str()), dp_sys(dpp), nullptr);
    }
  }
  if (dhp) {
    // Trailing fields without text leave no slots behind.
    STRVECT *sv = dhp->dh_fldfmt_strv;
    while (sv->strv_n > 0 && !sv->strv_str[sv->strv_n - 1])
      sv->strv_n--;
  }

  auto name_of = [&](int f) { return std::string(dpp->datapipe_v_datafmt[f].datafldfmt_short_name); };
  if (dpp->datapipe_varlen_fldno >= 0)
    out.keyword("=VAR_RECLEN_FIELD", name_of(dpp->datapipe_varlen_fldno));
  if (dpp->datapipe_subset_fldno >= 0)
    out.keyword("=SUBSETNO_FIELD", name_of(dpp->datapipe_subset_fldno));
  if (const int key = dpp->datapipe_sorted_fldno; key >= 0) {
    // The sort key goes last, so that reading back makes it the key again.
    for (int i = 0; i < n; i++)
      if (i != key && dpp->datapipe_v_datafmt[i].datafldfmt_sorted)
        out.keyword("=SORT_FIELD", name_of(i));
    out.keyword("=SORT_FIELD", name_of(key));
  }
  if (dpp->datapipe_encrypt_key)
    out.keyword("=ENCRYKEY", dpp->datapipe_encrypt_key);
  if (dpp->datapipe_n_indexed_fldno > 0 && dpp->datapipe_v_indexed_fldno) {
    out.keyword("=SKIPIF", "SKIP_INDEX_FIELD (DATAPIPE_VERSION < \"1.1\")");
    std::string names;
    for (int k = 0; k < dpp->datapipe_n_indexed_fldno; k++)
      names += (k ? " " : "") + name_of(dpp->datapipe_v_indexed_fldno[k]);
    out.keyword("=INDEX_FIELD", names);
    out.keyword("=SKIPLABEL", "SKIP_INDEX_FIELD");
  }
  out.keyword("=END", "");
}

void dp_write_hname_first_record(DATAPIPE *dpp) {
  if (!dpp->datapipe_hname_delimit)
    return;
  std::vector<char> delim(strlen(dpp->datapipe_hname_delimit) + 1);
  dp_strip_posmark(delim.data(), dpp->datapipe_hname_delimit);
  std::string rec;
  for (int i = 0; i < dpp->datapipe_n_datafld; i++) {
    const char *h = dpp->datapipe_v_datafmt[i].datafldfmt_head_name;
    rec += h ? h : "";
    rec += delim.data();
  }
  rec += '\n';
  // A head record longer than a record could not be read back whole.
  if ((int)rec.size() > dpp->datapipe_max_reclen)
    dp_errdie_fmt(dpp, "ERROR: column-head record longer than record length (%d)", dpp->datapipe_max_reclen);
  dp_write_bytes(dpp, rec.data(), rec.size());
}

int dp_dump_format(DATAPIPE *dpp, const char *oup_fn) {
  FILE *fp = nullptr;
  DpTrapSave save(dpp);
  const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] {
    fp = dp_fopen(dpp, oup_fn, 1);
    dp_write_fmt_info(dpp, fp, nullptr);
    FILE *done = fp;
    fp = nullptr;
    errno = 0;
    if (fclose(done) != 0)
      dp_errdie_fmt(dpp, "ERROR: failed to write file \"%s\" - %s", oup_fn ? oup_fn : "",
                    strerror(errno ? errno : EIO));
  });
  save.restore();
  if (fp)
    fclose(fp);
  return code ? 1 : 0;
}

/* A failure has gone to the message function; the record file is then left
   without a header record. */
void dp_create_dhp(DATAPIPE *dpp) {
  if (!dpp || dpp->datapipe_dhp)
    return;
  DPHEADER *h = nullptr;
  DpTrapSave save(dpp);
  const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] {
    h = (DPHEADER *)dp_zalloc(dpp, sizeof(DPHEADER));
    dp_write_fmt_info(dpp, nullptr, h);
  });
  save.restore();
  if (code) {
    dp_free_dhp(dpp, &h);
    return;
  }
  dpp->datapipe_dhp = h;
}
