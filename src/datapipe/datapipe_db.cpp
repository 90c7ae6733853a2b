// Record files: "*DB" data sources, their connection record and the table of
// database drivers.
#include <string>
#include <vector>

#include "datapipe/datapipe_int.h"

/* The database drivers, one slot per type number of dbconn_dbtype_list; no
   driver is built into this library, so every slot is empty and a database
   source is refused with "database type not supported".

   Contract of a driver (fcn(dpp, op, flag), 0 on success):
   - Statements reach operation 3 in dbconn_query_buff. The library writes in
     them only identifiers that it has checked to be plain names (letters,
     digits and '_', a '.' between the parts of a table name), the selection
     clause of the data name, and '?' placeholders. A driver quotes the
     identifiers in its own dialect where it needs to.
   - Values are never part of a statement's text. For an insert the driver
     binds placeholder i to field i of the record file's current values as a
     parameter of its client interface: the database's null value when the
     value is missing (dp_put_fldval_buff gives 0), else the text that
     dp_put_fldval_buff gives in the soft layout.
   - dbconn_password is for the connection only: a driver never copies it into
     a message, a log or a file.
   Operations: 1 connect, 2 disconnect and release dbconn_dbp, 3 execute
   dbconn_query_buff (flag 1: failure acceptable; a reading query leaves its
   row count in dbconn_retval_int), 4 describe the result's columns as field
   formats of the record file, 5 fetch row dbconn_inpval_int (from 0) and set
   dbconn_retval_int to 0, or non-zero when there is no such row, 6 put field
   dbconn_inpval_int of the fetched row into that field's value. */
DBCONN_FCN dbconn_fcn_list[DBCONN_N_DRIVERS] = {nullptr, nullptr, nullptr, nullptr, nullptr};

static const char kRedacted[] = "*****";

/* ------------------------------------------------------------------ */
/* Recognition                                                          */
/* ------------------------------------------------------------------ */

/* The separator of a database source name, or 0 for an ordinary name. */
static char source_separator(const char *name) {
  if (!name || name[0] != '*' || strlen(name) < 3)
    return 0;
  const char c = name[3];
  if (c == '/')
    return '/';
  if (c == '\\' || c == '\0')
    return '\\';
  return 0;
}

namespace {
struct Field {
  size_t start, len;
};
}  // namespace

/* The fields of text from offset from on, between separators (repeated
   separators give empty fields); the last of max_fields runs to the end. */
static std::vector<Field> split_fields(const std::string &text, size_t from, char sep, size_t max_fields) {
  std::vector<Field> out;
  size_t start = from;
  while (out.size() + 1 < max_fields) {
    const size_t hit = text.find(sep, start);
    if (hit == std::string::npos)
      break;
    out.push_back({start, hit - start});
    start = hit + 1;
  }
  if (start <= text.size())
    out.push_back({start, text.size() - start});
  return out;
}

int dp_init_dbconn(DATAPIPE *dpp) {
  const char sep = source_separator(dpp->datapipe_data_fn);
  if (!sep)
    return 0;
  DpTrapSave save(dpp);
  const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] {
    const std::string name = dpp->datapipe_data_fn;
    std::string head = name.substr(0, 3);
    dp_upcase(head.data());
    if (head != "*DB")
      return;
    // After "*DB" and its separator: type, server, user, password, database,
    // table and selection; ACCESS has no server, user or password.
    const size_t from = name.size() > 3 ? 4 : name.size();
    std::vector<Field> f = split_fields(name, from, sep, 2);
    std::string type = f.empty() ? std::string() : name.substr(f[0].start, f[0].len);
    dp_upcase(type.data());
    const bool access = type == "ACCESS";
    f = split_fields(name, from, sep, access ? 4 : 7);
    auto field = [&](size_t i) { return i < f.size() ? name.substr(f[i].start, f[i].len) : std::string(); };
    auto *c = (DBCONN *)dp_zalloc(dpp, sizeof(DBCONN));
    dpp->datapipe_db_connector = c;
    c->dbconn_dbtype_str = dp_strdup(dpp, type.c_str());
    c->dbconn_dbtype = type.empty() ? -1 : dp_kw_index(type.c_str(), dbconn_dbtype_list);
    const size_t k = access ? 0 : 3;  // fields before the database
    c->dbconn_server = dp_strdup(dpp, access ? "" : field(1).c_str());
    c->dbconn_username = dp_strdup(dpp, access ? "" : field(2).c_str());
    c->dbconn_password = dp_strdup(dpp, access ? "" : field(3).c_str());
    c->dbconn_dbname = dp_strdup(dpp, field(k + 1).c_str());
    c->dbconn_table = dp_strdup(dpp, field(k + 2).c_str());
    c->dbconn_select = dp_strdup(dpp, field(k + 3).c_str());
    // The data name reaches messages and the DATAFN symbol: the password
    // stays in the connection record only.
    if (!access && f.size() > 3 && f[3].len > 0) {
      std::string shown = name;
      shown.replace(f[3].start, f[3].len, kRedacted);
      char *copy = dp_strdup(dpp, shown.c_str());
      dp_strfree(dpp, &dpp->datapipe_data_fn);
      dpp->datapipe_data_fn = copy;
    }
  });
  save.restore();
  if (code) {
    dp_close_dbconn(dpp);
    return 1;
  }
  return 0;
}

/* ------------------------------------------------------------------ */
/* Drivers and statements                                               */
/* ------------------------------------------------------------------ */

static DBCONN_FCN driver_of(DATAPIPE *dpp, DBCONN *c) {
  const int t = c ? c->dbconn_dbtype : -1;
  DBCONN_FCN fcn = t >= 0 && t < DBCONN_N_DRIVERS ? dbconn_fcn_list[t] : nullptr;
  if (!fcn)
    dp_errdie_fmt(dpp, "ERROR: database type \"%s\" not supported",
                  c && c->dbconn_dbtype_str && *c->dbconn_dbtype_str ? c->dbconn_dbtype_str : "NULL");
  return fcn;
}

static int call_driver(DATAPIPE *dpp, int op, int flag) {
  return driver_of(dpp, dpp->datapipe_db_connector)(dpp, op, flag);
}

static bool plain_identifier(const char *s, bool dotted) {
  if (!s || !*s)
    return false;
  bool part_start = true;
  for (const char *p = s; *p; p++) {
    const unsigned char ch = (unsigned char)*p;
    if (ch == '.' && dotted && !part_start && p[1]) {
      part_start = true;
      continue;
    }
    if (!(isalnum(ch) || ch == '_') || (part_start && isdigit(ch)))
      return false;
    part_start = false;
  }
  return true;
}

static std::string identifier(DATAPIPE *dpp, const char *s, bool dotted) {
  if (!plain_identifier(s, dotted))
    dp_errdie_fmt(dpp, "ERROR: bad identifier in DBCONN - %s", s ? s : "");
  return s;
}

static std::string column_name(DATAPIPE *dpp, int i) {
  const DATAFLDFMT *f = &dpp->datapipe_v_datafmt[i];
  return identifier(dpp, f->datafldfmt_dbfldname ? f->datafldfmt_dbfldname : f->datafldfmt_short_name, false);
}

/* Runs one statement through the driver; the statement buffer lives only
   for the call, also when the driver or the library raises an error. */
static int execute(DATAPIPE *dpp, const std::string &stmt, int flag) {
  DBCONN *c = dpp->datapipe_db_connector;
  DBCONN_FCN fcn = driver_of(dpp, c);
  // Room as the statement buffer keeps it: 101 spare bytes, doubled from 1101.
  int64_t size = 1101;
  while (size - 101 < (int64_t)stmt.size() + 1)
    size *= 2;
  struct Buffer {
    DATAPIPE *dpp;
    DBCONN *c;
    int64_t size;
    ~Buffer() {
      dp_mfree(dpp, c->dbconn_query_buff, size);
      c->dbconn_query_buff = nullptr;
    }
  } buffer{dpp, c, size};
  c->dbconn_query_buff = (char *)dp_zalloc(dpp, size);
  memcpy(c->dbconn_query_buff, stmt.c_str(), stmt.size() + 1);
  return fcn(dpp, 3, flag);
}

void dp_open_dbconn_data(DATAPIPE *dpp, int for_write) {
  DBCONN *c = dpp->datapipe_db_connector;
  call_driver(dpp, 1, 0);
  const std::string table = identifier(dpp, c->dbconn_table, true);
  if (for_write) {
    execute(dpp, "drop table " + table, 1);
    std::string stmt = "create table " + table + " (";
    for (int i = 0; i < dpp->datapipe_n_datafld; i++) {
      const DATAFLDFMT *f = &dpp->datapipe_v_datafmt[i];
      stmt += (i ? ", " : "") + column_name(dpp, i) + " ";
      switch (f->datafldfmt_reptype) {
        case DP_REPTYPE_CHAR:
          stmt += "char(" + std::to_string(f->datafldfmt_length) + ")";
          break;
        case DP_REPTYPE_INT:
        case DP_REPTYPE_YYYYMMDD:
          stmt += "int";
          break;
        case DP_REPTYPE_FLOAT:
          stmt +=
              "decimal(" + std::to_string(f->datafldfmt_length) + "," + std::to_string(f->datafldfmt_decimals) + ")";
          break;
        default:
          dp_errdie_fmt(dpp, "ERROR: data type not supported in DBCONN - %s",
                        f->datafldfmt_reptype >= 0 && f->datafldfmt_reptype < DP_N_REPTYPES
                            ? datapipe_reptype_list[f->datafldfmt_reptype]
                            : "");
      }
    }
    execute(dpp, stmt + ")", 0);
    return;
  }
  std::string stmt = "select ";
  for (int i = 0; i < dpp->datapipe_n_datafld; i++)
    stmt += (i ? ", " : "") + column_name(dpp, i);
  stmt += " from " + table;
  if (c->dbconn_select && *c->dbconn_select)
    stmt += std::string(" ") + c->dbconn_select;
  c->dbconn_retval_int = 0;
  execute(dpp, stmt, 0);
  dpp->datapipe_start_filepos = 0;
  dpp->datapipe_cur_datapos = 0;
  dpp->datapipe_end_filepos =
      c->dbconn_retval_int > 0 ? (int64_t)c->dbconn_retval_int * dpp->datapipe_max_reclen : 2000000000;
}

int dp_read_dbconn_one_record(DATAPIPE *dpp) {
  DBCONN *c = dpp->datapipe_db_connector;
  const int64_t len = dpp->datapipe_max_reclen;
  if (len < 1 || dpp->datapipe_cur_datapos >= dpp->datapipe_end_filepos)
    return 1;
  const int64_t row = (dpp->datapipe_cur_datapos - dpp->datapipe_start_filepos) / len;
  c->dbconn_inpval_int = (long)row;
  c->dbconn_retval_int = 1;
  call_driver(dpp, 5, 0);
  if (c->dbconn_retval_int == 0)
    dpp->datapipe_cur_datapos = (row + 1) * len;
  return c->dbconn_retval_int != 0;
}

/* One field of the fetched row into its value. */
void dp_read_dbconn_field(DATAPIPE *dpp, int fldno) {
  dpp->datapipe_db_connector->dbconn_inpval_int = fldno;
  call_driver(dpp, 6, 0);
}

void dp_write_to_dbconn(DATAPIPE *dpp) {
  DBCONN *c = dpp->datapipe_db_connector;
  std::string cols, marks;
  for (int i = 0; i < dpp->datapipe_n_datafld; i++) {
    cols += (i ? ", " : "") + column_name(dpp, i);
    marks += i ? ", ?" : "?";
  }
  execute(dpp, "insert into " + identifier(dpp, c->dbconn_table, true) + " (" + cols + ") values (" + marks + ")", 0);
}

void dp_close_dbconn(DATAPIPE *dpp) {
  DBCONN *c = dpp->datapipe_db_connector;
  if (!c)
    return;
  const int t = c->dbconn_dbtype;
  if (t >= 0 && t < DBCONN_N_DRIVERS && dbconn_fcn_list[t]) {
    // A failing disconnect must not keep the record file from being freed.
    DpTrapSave save(dpp);
    orvel_trap(&dpp->datapipe_longjmp_buff, [&] { dbconn_fcn_list[t](dpp, 2, 0); });
  }
  if (c->dbconn_password)
    memset(c->dbconn_password, 0, strlen(c->dbconn_password));
  for (char **s : {&c->dbconn_dbtype_str, &c->dbconn_server, &c->dbconn_username, &c->dbconn_password,
                   &c->dbconn_dbname, &c->dbconn_table, &c->dbconn_select})
    dp_strfree(dpp, s);
  dp_mfree(dpp, c->dbconn_query_buff, 0);
  dp_mfree(dpp, c, sizeof(DBCONN));
  dpp->datapipe_db_connector = nullptr;
}

/* ------------------------------------------------------------------ */
/* A format described by the database                                   */
/* ------------------------------------------------------------------ */

void dp_setup_fmt_from_dbconn(DATAPIPE *dpp, DATAPIPE *fmtdpp) {
  DBCONN *c = fmtdpp->datapipe_db_connector;
  driver_of(dpp, c)(fmtdpp, 1, 0);
  snprintf(dpp->datapipe_tempbuff, sizeof dpp->datapipe_tempbuff, "select * from %s where 0",
           identifier(dpp, c->dbconn_table, true).c_str());
  c->dbconn_query_buff = dpp->datapipe_tempbuff;
  struct Unhook {
    DBCONN *c;
    ~Unhook() { c->dbconn_query_buff = nullptr; }
  } unhook{c};
  driver_of(dpp, c)(fmtdpp, 3, 0);
  driver_of(dpp, c)(fmtdpp, 4, 0);
  const int n = fmtdpp->datapipe_n_datafld;
  if (n <= 0 || !fmtdpp->datapipe_v_datafmt)
    return;
  dpp->datapipe_v_datafmt = (DATAFLDFMT *)dp_zalloc(dpp, (int64_t)n * (int64_t)sizeof(DATAFLDFMT));
  int total = 0, name_w = 8;
  for (int i = 0; i < n; i++) {
    const DATAFLDFMT *src = &fmtdpp->datapipe_v_datafmt[i];
    DATAFLDFMT *f = &dpp->datapipe_v_datafmt[i];
    dpp->datapipe_n_datafld = i + 1;
    f->datafldfmt_short_name = dp_strdup(dpp, src->datafldfmt_short_name ? src->datafldfmt_short_name : "");
    f->datafldfmt_reptype = src->datafldfmt_reptype;
    f->datafldfmt_length = src->datafldfmt_length < 1 ? 16 : src->datafldfmt_length;
    f->datafldfmt_decimals = src->datafldfmt_decimals;
    f->datafldfmt_sposmark = dp_strdup(dpp, ":\"<TAB>\"");
    f->datafldfmt_eposmark = dp_strdup(dpp, ":\"<TAB>\"");
    f->datafldfmt_cluster_bucket = 1;
    f->datafldfmt_cluster_gridhi = DP_NA_DBL;
    total += f->datafldfmt_length;
    const int nl = (int)strlen(f->datafldfmt_short_name);
    if (nl > name_w)
      name_w = nl;
  }
  dpp->datapipe_max_reclen = 9 + total + 1;
  dpp->datapipe_end_with_newline = 1;
  dpp->datapipe_soft_fldpos = 1;
  dpp->datapipe_fmtlens[DP_FMT_SNAME] = name_w;
  for (const int col : {DP_FMT_REPTYPE, DP_FMT_LENGTH, DP_FMT_DECIMALS, DP_FMT_SPOSMARK, DP_FMT_EPOSMARK})
    dpp->datapipe_fmtlens[col] = 8;
}
