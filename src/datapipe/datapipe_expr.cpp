// Record files: formulas of a record file (computed fields, QA checks,
// =SKIPIF and =ENV), their symbols and functions, lookup tables and =ENV
// variables.
#include <unistd.h>

#include <cmath>
#include <string>

#include "datapipe/datapipe_int.h"
#include "formula/expr.h"

const char *const datapipe_symname_list[] = {"DATAPIPE_VERSION", "NA",         "TRUE",   "FALSE",
                                             "DATAFN",           "REC_SEQNUM", "N_FLDS", nullptr};

const char *const datapipe_fcnname_list[] = {"FLDVAL",    "FLDEXIST",      "LOOKUP",        "DATE",   "USEREXIST",
                                             "USER",      "FLDNAME",       "FLDNAME_EXIST", "SETENV", "GETENV",
                                             "FILEEXIST", "MOUNTED_DRIVE", nullptr};

const char *const date_types[] = {"N/A", "MMYYDD", "YYYYMMDD", "MMYY",   "MMDDYY", "YYMM",     "MMDDYYYY", "YYYY",
                                  "YY",  "YYYYMM", "YYMMDD",   "MMYYYY", "JULIAN", "XLJULIAN", nullptr};

enum {
  FCN_FLDVAL = 0,
  FCN_FLDEXIST,
  FCN_LOOKUP,
  FCN_DATE,
  FCN_USEREXIST,
  FCN_USER,
  FCN_FLDNAME,
  FCN_FLDNAME_EXIST,
  FCN_SETENV,
  FCN_GETENV,
  FCN_FILEEXIST,
  FCN_MOUNTED_DRIVE,
  N_FCNS
};

static const struct {
  int min_args, max_args;
} fcn_nargs[N_FCNS] = {{1, 1}, {1, 1}, {4, 5}, {2, 2}, {1, 999}, {1, 999},
                       {1, 1}, {1, 1}, {2, 2}, {1, 1}, {1, 1},   {1, 1}};

/* ------------------------------------------------------------------ */
/* Handles and quoted words                                             */
/* ------------------------------------------------------------------ */

void dp_expr_unlink(char *handle) {
  free_expr_unlink(handle);
}

const char *dp_expr_text(const char *handle) {
  return handle;
}

double dp_qword_of_text(void *tkn, const char *text) {
  return parseval_qword2num((char *)tkn, text, 1);
}

const char *dp_text_of_qword(void *tkn, double val) {
  return parseval_num2qword((char *)tkn, val);
}

static DATAPIPE *owner_of(void *tkn) {
  return static_cast<DATAPIPE *>(parseval_ufcn_sysp((char *)tkn));
}

/* ------------------------------------------------------------------ */
/* Compiling and evaluating                                             */
/* ------------------------------------------------------------------ */

char *dp_pars_expr_end(DATAPIPE *dpp, const char *text, char *errmsg, int *loc_ending_cpos) {
  int endpos = -1;
  char *h =
      pars_expr_full(text, datapipe_symname_list, datapipe_fcnname_list, errmsg, &endpos, text, nullptr, dp_sys(dpp));
  if (loc_ending_cpos)
    *loc_ending_cpos = endpos;
  return h;
}

char *dp_pars_expr(DATAPIPE *dpp, const char *text, char *errmsg) {
  return dp_pars_expr_end(dpp, text, errmsg, nullptr);
}

double dp_eval_expr(DATAPIPE *dpp, char *handle) {
  double v = DP_NA_DBL;
  DpTrapSave save(dpp);
  const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] {
    v = eval_expr_full(dpp, handle, dp_symname_fcn, dp_fcnname_fcn, 1, dp_expr_errdie_fcn, nullptr, 0);
  });
  save.restore();
  if (code == 0)
    return v;
  if (code == 2)
    return DP_NA_DBL;
  orvel_longjmp(&dpp->datapipe_longjmp_buff, code);
}

void dp_expr_errdie_fcn(void *tkn, const char *msg) {
  DATAPIPE *dpp = owner_of(tkn);
  dp_errdie_fmt(dpp, "ERROR: %s", msg ? msg : "");
}

/* A value that is not available makes the whole formula not available. */
static double available_or_jump(DATAPIPE *dpp, double r) {
  if (r == DP_NA_DBL)
    orvel_longjmp(&dpp->datapipe_longjmp_buff, 2);
  return r;
}

/* ------------------------------------------------------------------ */
/* Symbols                                                              */
/* ------------------------------------------------------------------ */

double dp_symname_fcn(void *tkn, int symno, int) {
  DATAPIPE *dpp = owner_of(tkn);
  double r = DP_NA_DBL;
  switch (symno) {
    case 0:
      r = dp_qword_of_text(tkn, "1.2");
      break;
    case 1:
      r = DP_NA_DBL;
      break;
    case 2:
      r = 1;
      break;
    case 3:
      r = 0;
      break;
    case 4:
      r = dpp->datapipe_data_fn ? dp_qword_of_text(tkn, dpp->datapipe_data_fn) : DP_NA_DBL;
      break;
    case 5:
      r = (double)dpp->datapipe_rec_seqnum;
      break;
    case 6:
      r = dpp->datapipe_n_datafld;
      break;
    default:
      dp_errdie_fmt(dpp, "ERROR: unknown symname in expr - %d", symno);
  }
  return available_or_jump(dpp, r);
}

/* ------------------------------------------------------------------ */
/* Functions                                                            */
/* ------------------------------------------------------------------ */

static bool fits_int(double v) {
  return std::isfinite(v) && std::fabs(v) < 2147483647.0;
}

/* The field named by a quoted word or counted from 1 by a number. */
static int field_arg(DATAPIPE *dpp, void *tkn, double v) {
  if (const char *name = dp_text_of_qword(tkn, v)) {
    const int f = dp_fldname_to_fldno(dpp, name);
    if (f < 0)
      dp_errdie_fmt(dpp, "ERROR: unknown fldname - %s", name);
    return f;
  }
  const int n = fits_int(v) ? (int)v : 0;
  if (!dp_fldno_to_fldname(dpp, n - 1))
    dp_errdie_fmt(dpp, "ERROR: bad fldno - %d", n);
  return n - 1;
}

/* The field's value in the current record. While the format is still being
   read (=ENV, =SKIPIF) there are no values yet, and the field reads missing. */
static double field_value(DATAPIPE *dpp, int f, void *tkn) {
  if (!dpp->datapipe_v_dataval)
    return DP_NA_DBL;
  return dp_dataval_to_dblval(dpp, &dpp->datapipe_v_dataval[f], tkn);
}

double dp_fcnname_fcn(void *tkn, int fcnno, double *args, int nargs) {
  DATAPIPE *dpp = owner_of(tkn);
  if (fcnno < 0 || fcnno >= N_FCNS)
    dp_errdie_fmt(dpp, "ERROR: unknown fcnname in expr - %d", fcnno);
  const char *fname = datapipe_fcnname_list[fcnno];
  if (nargs < fcn_nargs[fcnno].min_args)
    dp_errdie_fmt(dpp, "ERROR: %s need at least %d arg", fname, fcn_nargs[fcnno].min_args);
  if (nargs > fcn_nargs[fcnno].max_args)
    dp_errdie_fmt(dpp, "ERROR: %s can have no more than %d arg", fname, fcn_nargs[fcnno].max_args);
  double r = DP_NA_DBL;
  switch (fcnno) {
    case FCN_FLDVAL: {
      const int f = field_arg(dpp, tkn, args[0]);
      r = field_value(dpp, f, tkn);
      break;
    }
    case FCN_FLDEXIST: {
      const int f = field_arg(dpp, tkn, args[0]);
      r = field_value(dpp, f, nullptr) == DP_NA_DBL ? 0 : 1;
      break;
    }
    case FCN_LOOKUP: {
      static const char *const ordinal[] = {"1st", "2nd", "3rd", "4th"};
      const char *text[4];
      for (int i = 0; i < 4; i++) {
        text[i] = dp_text_of_qword(tkn, args[i]);
        if (!text[i])
          dp_errdie_fmt(dpp, "ERROR: (null) %s arg in LOOKUP()", ordinal[i]);
      }
      // Copies: the lookup adds strings to the formula, which may move its table.
      const std::string table = text[0], inp = text[1], out = text[2], val = text[3];
      const char *d = nargs > 4 ? dp_text_of_qword(tkn, args[4]) : nullptr;
      const std::string dflt = d ? d : "";
      r = dp_fcn_lookup(dpp, tkn, table.c_str(), inp.c_str(), out.c_str(), val.c_str(), d ? dflt.c_str() : nullptr);
      break;
    }
    case FCN_DATE: {
      const char *form_name = dp_text_of_qword(tkn, args[1]);
      const int form = form_name ? dp_kw_index(form_name, date_types) : -1;
      const long date = std::isfinite(args[0]) && std::fabs(args[0]) < 9e15 ? (long)args[0] : 0;
      r = (double)dp_date_convert(date, form, 2);
      break;
    }
    case FCN_USEREXIST:
      if (dpp->datapipe_user_expr_fcn)
        r = dpp->datapipe_user_expr_fcn(dpp->datapipe_userp, tkn, args, nargs) == DP_NA_DBL ? 0 : 1;
      else
        r = 0;
      break;
    case FCN_USER:
      if (dpp->datapipe_user_expr_fcn)
        r = dpp->datapipe_user_expr_fcn(dpp->datapipe_userp, tkn, args, nargs);
      break;
    case FCN_FLDNAME: {
      const int f = field_arg(dpp, tkn, args[0]);
      r = dp_qword_of_text(tkn, dpp->datapipe_v_datafmt[f].datafldfmt_short_name);
      break;
    }
    case FCN_FLDNAME_EXIST: {
      const char *name = dp_text_of_qword(tkn, args[0]);
      if (!name)
        dp_errdie_fmt(dpp, "ERROR: fldname expected - %f", args[0]);
      r = dp_fldname_to_fldno(dpp, name) >= 0 ? 1 : 0;
      break;
    }
    case FCN_SETENV:
    case FCN_GETENV: {
      // A name that is no text names no variable: not available.
      const char *name = dp_text_of_qword(tkn, args[0]);
      if (name) {
        const std::string n = name;
        r = fcnno == FCN_SETENV ? dp_access_envvals(dpp, tkn, 1, n.c_str(), args[1])
                                : dp_access_envvals(dpp, tkn, 0, n.c_str(), 0);
      }
      break;
    }
    case FCN_FILEEXIST: {
      const char *fn = dp_text_of_qword(tkn, args[0]);
      r = fn && dp_locase_access(fn, F_OK) == 0 ? 1 : 0;
      break;
    }
    case FCN_MOUNTED_DRIVE: {
      const char *letter = dp_text_of_qword(tkn, args[0]);
      if (!letter)
        dp_errdie_fmt(dpp, "ERROR: drive letter expected - %f", args[0]);
      if (strlen(letter) != 1)
        dp_errdie_fmt(dpp, "ERROR: single char drive letter expected - %s", letter);
      char path[16];
      snprintf(path, sizeof path, "/drives/%c", letter[0]);
      r = dp_qword_of_text(tkn, path);
      break;
    }
    default:
      break;
  }
  return available_or_jump(dpp, r);
}

/* ------------------------------------------------------------------ */
/* Dependencies of computed fields                                      */
/* ------------------------------------------------------------------ */

int dp_setup_datafldfmt_vdepflds_optimizable_check_userfuncs(char *tkn, int fcnno, double *args, int nargs) {
  DATAPIPE *dpp = owner_of(tkn);
  if ((fcnno == FCN_FLDVAL || fcnno == FCN_FLDEXIST) && nargs >= 1) {
    const int saved = dpp->datapipe_cur_fldno;
    const int f = field_arg(dpp, tkn, args[0]);
    dpp->datapipe_cur_fldno = saved;
    DATAFLDFMT *owner = &dpp->datapipe_v_datafmt[dpp->datapipe_setup_datafldfmt_vdepflds_fldno];
    if (!owner->datafldfmt_vdepflds)
      owner->datafldfmt_vdepflds = (int *)dp_zalloc(dpp, (int64_t)dpp->datapipe_n_datafld * (int64_t)sizeof(int));
    owner->datafldfmt_vdepflds[f] = 1;
  }
  return 0;
}

void dp_setup_datafldfmt_vdepflds(DATAPIPE *dpp, int fldno) {
  DATAFLDFMT *f = &dpp->datapipe_v_datafmt[fldno];
  if (f->datafldfmt_vdepflds)
    dp_mfree(dpp, f->datafldfmt_vdepflds, (int64_t)dpp->datapipe_n_datafld * (int64_t)sizeof(int));
  f->datafldfmt_vdepflds = nullptr;
  if (!f->datafldfmt_calcexpr_toptkn)
    return;
  dpp->datapipe_setup_datafldfmt_vdepflds_fldno = fldno;
  optimize_expr2(dpp, f->datafldfmt_calcexpr_toptkn, nullptr, dp_setup_datafldfmt_vdepflds_optimizable_check_userfuncs,
                 dp_fcnname_fcn);
}

/* ------------------------------------------------------------------ */
/* Lookup tables                                                        */
/* ------------------------------------------------------------------ */

DATAPIPE *dp_get_dpstack(DATAPIPE *dpp, const char *fn, DPSTACK **loc_stack, int add) {
  for (DPSTACK *s = *loc_stack; s; s = s->dpstack_next)
    if (strcmp(s->dpstack_id, fn) == 0)
      return s->dpstack_dpp;
  if (!add)
    return nullptr;
  DATAPIPE *t = dp_open_datapipe_orvelsysp(fn, 0, fn, 1, dpp->datapipe_msg_fcn, dpp->datapipe_userp, dp_sys(dpp));
  if (!t)
    return nullptr;
  if (dpp->datapipe_load_all_lookup_files && dp_load_all_data_in_cache(t) != DP_NO_ERROR) {
    dp_close_datapipe(&t);
    dp_errdie_fmt(dpp, "ERROR: failed to load data from datapipe file \"%s\"", fn);
  }
  auto *s = (DPSTACK *)dp_zalloc(dpp, sizeof(DPSTACK));
  s->dpstack_id = dp_strdup(dpp, fn);
  s->dpstack_dpp = t;
  s->dpstack_next = *loc_stack;
  *loc_stack = s;
  return t;
}

/* References the text as the table's sought value; the table's own message
   function hears of a field that cannot hold it. */
static void set_lookup_value(DATAPIPE *t, int fldno, const char *text) {
  DATAVALUE *v = &t->datapipe_v_dataval[fldno];
  dp_clear_dataval_fld(t, v);
  if (v->dataval_datatype != DP_DATATYPE_STR) {
    if (t->datapipe_msg_fcn)
      t->datapipe_msg_fcn(t->datapipe_userp, "ERROR: DP_SET_DATAVAL: data type mismatch");
    return;
  }
  v->dataval_value.strval = const_cast<char *>(text);
  v->dataval_malloced_strval = 0;
}

static std::string lookup_table_path(DATAPIPE *dpp, const char *table) {
  if (strchr(table, '/'))
    return table;
  const char *base = nullptr;
  if (dpp->datapipe_fmt_mode == 0)
    base = dpp->datapipe_fmt_fn;
  else if (dpp->datapipe_fmt_mode == 1)
    base = dpp->datapipe_data_fn;
  if (!base)
    return table;
  const char *sep = strrchr(base, '/');
  if (!sep)
    return table;
  return std::string(base, (size_t)(sep - base + 1)) + table;
}

double dp_fcn_lookup(DATAPIPE *dpp, void *tkn, const char *table, const char *inp_fld, const char *out_fld,
                     const char *inp_val, const char *dflt) {
  const std::string path = lookup_table_path(dpp, table);
  double result = DP_NA_DBL;
  DpTrapSave save(dpp);
  const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] {
    DATAPIPE *t = dp_get_dpstack(dpp, path.c_str(), &dpp->datapipe_lookup_dpstack, 1);
    if (!t)
      dp_errdie_fmt(dpp, "ERROR: can't open datapipe file \"%s\"", table);
    DpTrapSave tsave(t);
    t->datapipe_longjmp_buff = dpp->datapipe_longjmp_buff;
    const int saved_cur = t->datapipe_cur_fldno;
    const int fi = dp_fldname_to_fldno(t, inp_fld);
    if (fi < 0)
      dp_errdie_fmt(dpp, "ERROR: table \"%s\" does not have field \"%s\"", table, inp_fld);
    const int fo = dp_fldname_to_fldno(t, out_fld);
    if (fo < 0)
      dp_errdie_fmt(dpp, "ERROR: table \"%s\" does not have field \"%s\"", table, out_fld);
    t->datapipe_cur_fldno = saved_cur;
    auto seek_key = [&](const char *key) {
      dp_seek_datapipe(t, 0, 0);
      set_lookup_value(t, fi, key);
      const int rc = dp_seek_datapipe(t, 4, fi);
      if (rc == DP_ERRDIE)
        dp_errdie(dpp, nullptr);  // already reported by the table
      return rc == 0;
    };
    if (!seek_key(inp_val)) {
      if (dflt) {
        result = dp_qword_of_text(tkn, dflt);
        return;
      }
      if (!seek_key("*"))
        dp_errdie_fmt(dpp, "ERROR: can't find \"%s\" in table \"%s\" field \"%s\"", inp_val, table, out_fld);
    }
    if (dp_read_datapipe(t) != DP_NO_ERROR)
      dp_errdie_fmt(dpp, "ERROR: failed to read file \"%s\"", table);
    result = dp_dataval_to_dblval(t, &t->datapipe_v_dataval[fo], tkn);
  });
  save.restore();
  if (code)
    orvel_longjmp(&dpp->datapipe_longjmp_buff, code);
  return result;
}

/* ------------------------------------------------------------------ */
/* =ENV variables                                                       */
/* ------------------------------------------------------------------ */

DATAENV *dp_new_envp(DATAPIPE *dpp, const char *name) {
  auto *e = (DATAENV *)dp_zalloc(dpp, sizeof(DATAENV));
  e->dataenv_name = dp_strdup(dpp, name);
  DATAENV **link = &dpp->datapipe_dataenv_list;
  while (*link)
    link = &(*link)->dataenv_next;
  *link = e;
  return e;
}

DATAENV *dp_envp_from_envname(DATAPIPE *dpp, const char *name) {
  for (DATAENV *e = dpp->datapipe_dataenv_list; e; e = e->dataenv_next)
    if (strcmp(e->dataenv_name, name) == 0)
      return e;
  return nullptr;
}

double dp_access_envvals(DATAPIPE *dpp, void *tkn, int mode, const char *name, double val) {
  DATAENV *e = dp_envp_from_envname(dpp, name);
  if (!e) {
    if (mode == 0)
      return DP_NA_DBL;
    e = dp_new_envp(dpp, name);
  }
  if (mode == 0)
    return dp_dataval_to_dblval(dpp, &e->dataenv_value, tkn);
  if (mode == 2) {
    dp_strfree(dpp, &e->dataenv_exprstr);
    std::string text = tkn ? dp_expr_text((const char *)tkn) : "";
    const size_t b = text.find_first_not_of(" \t\r\n");
    const size_t f = text.find_last_not_of(" \t\r\n");
    text = b == std::string::npos ? std::string() : text.substr(b, f - b + 1);
    e->dataenv_exprstr = dp_strdup(dpp, text.c_str());
  }
  dp_clear_dataval_fld(dpp, &e->dataenv_value);
  e->dataenv_value.dataval_datatype = DP_DATATYPE_NONE;
  dp_dblval_to_dataval(dpp, &e->dataenv_value, val, tkn);
  return val;
}

int dp_set_envval_expr(DATAPIPE *dpp, const char *name, const char *text) {
  int rc = 1;
  char *h = nullptr;
  DpTrapSave save(dpp);
  const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] {
    h = dp_pars_expr(dpp, text, dpp->datapipe_tempbuff);
    if (!h)
      return;
    const double v = dp_eval_expr(dpp, h);
    dp_access_envvals(dpp, h, 2, name, v);
    rc = 0;
  });
  save.restore();
  dp_free_expr(dpp, &h);
  return code ? 1 : rc;
}
