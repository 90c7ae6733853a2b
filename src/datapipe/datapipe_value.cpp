// Record files: values, their conversions and comparisons, the error route,
// and the freeing of what a record file owns.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "datapipe/datapipe_int.h"

const char *const datapipe_reterr_msg[] = {"NO_ERROR", "NOT_FOUND", "ERRDIE", "END-OF-FILE", "NO_INSTNO", nullptr};

const char *const datapipe_reptype_list[] = {"CHAR",   "INT",        "FLOAT",      "YYYYMMDD", "IDFLOAT",  "YYMM",
                                             "YYMMDD", "MMYYDD",     "MMYY",       "MMDDYY",   "YYYYMM",   "MMDDYYYY",
                                             "BIN",    "IDSFLOAT",   "SINT",       "JULIAN",   "XLJULIAN", "YYYY_MM_DD",
                                             "MMYYYY", "MM_DD_YYYY", "DD_MM_YYYY", nullptr};

const char *const datapipe_core_fmtname_list[] = {
    "SNAME",        "LNAME",   "REPTYPE",  "SPOS",     "LENGTH",    "DECIMALS",  "SPOSMARK",   "EPOSMARK",
    "CALCEXPR",     "VECTOR",  "CL_ACCUM", "CL_BY",    "CL_BUCKET", "CL_SPREAD", "CL_GRID_LO", "CL_GRID_HI",
    "CL_GRID_STEP", "CL_WTBY", "CL_NAVAL", "SUBSETNO", "DBFLDNAME", "HNAME",     "QAEXPR",     nullptr};

const char *const datapipe_cluster_accum_list[] = {"MIX", "SUM", "WAVG", "DDWAVG", "STRCAT",
                                                   "MAX", "MIN", "SAME", nullptr};
const char *const datapipe_cluster_by_list[] = {"NONE", "BUCKET", "SPREAD", "GRID", nullptr};
const char *const dbconn_dbtype_list[] = {"NULL", "MYSQL", "ACCESS", "MYSQL51", nullptr};

/* ------------------------------------------------------------------ */
/* Error route                                                          */
/* ------------------------------------------------------------------ */

void dp_errdie(DATAPIPE *dpp, const char *msg) {
  if (dpp->datapipe_msg_fcn && msg)
    dpp->datapipe_msg_fcn(dpp->datapipe_userp, msg);
  orvel_longjmp(&dpp->datapipe_longjmp_buff, 1);
}

void dp_errdie_fmt(DATAPIPE *dpp, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(dpp->datapipe_tempbuff, sizeof dpp->datapipe_tempbuff, fmt, ap);
  va_end(ap);
  dp_errdie(dpp, dpp->datapipe_tempbuff);
}

void dp_orvelsys_errdie(void *userp, const char *msg) {
  dp_errdie(static_cast<DATAPIPE *>(userp), msg);
}

void dp_default_msg_fcn(void *, const char *msg) {
  printf("%s\n", msg);
}

char *dp_strdup(DATAPIPE *dpp, const char *s) {
  return orvelsys_cpymalloc(s, dp_sys(dpp), nullptr);
}

void dp_strfree(DATAPIPE *dpp, char **loc_s) {
  if (*loc_s)
    orvelsys_free(*loc_s, (int64_t)strlen(*loc_s) + 1, dp_sys(dpp), nullptr);
  *loc_s = nullptr;
}

void *dp_zalloc(DATAPIPE *dpp, int64_t n) {
  return orvelsys_sizemalloc_exact(n, dp_sys(dpp), nullptr);
}

void dp_mfree(DATAPIPE *dpp, void *p, int64_t n) {
  if (p)
    orvelsys_free(p, n, dp_sys(dpp), nullptr);
}

/* ------------------------------------------------------------------ */
/* Typing and clearing                                                  */
/* ------------------------------------------------------------------ */

void dp_set_dataval_type(DATAPIPE *dpp, DATAFLDFMT *fmtp, DATAVALUE *dvp) {
  switch (fmtp->datafldfmt_reptype) {
    case DP_REPTYPE_CHAR:
      dvp->dataval_datatype = fmtp->datafldfmt_length == 1 ? DP_DATATYPE_CHR : DP_DATATYPE_STR;
      break;
    case DP_REPTYPE_INT:
    case DP_REPTYPE_SINT:
      dvp->dataval_datatype = DP_DATATYPE_INT;
      break;
    case DP_REPTYPE_FLOAT:
    case DP_REPTYPE_IDFLOAT:
    case DP_REPTYPE_IDSFLOAT:
      dvp->dataval_datatype = DP_DATATYPE_DBL;
      break;
    case DP_REPTYPE_BIN:
      dvp->dataval_datatype = DP_DATATYPE_BIN;
      dvp->dataval_binval_length = (int16_t)fmtp->datafldfmt_length;
      break;
    case DP_REPTYPE_YYYYMMDD:
    case DP_REPTYPE_YYMM:
    case DP_REPTYPE_YYMMDD:
    case DP_REPTYPE_MMYYDD:
    case DP_REPTYPE_MMYY:
    case DP_REPTYPE_MMDDYY:
    case DP_REPTYPE_YYYYMM:
    case DP_REPTYPE_MMDDYYYY:
    case DP_REPTYPE_JULIAN:
    case DP_REPTYPE_XLJULIAN:
    case DP_REPTYPE_YYYY_MM_DD:
    case DP_REPTYPE_MMYYYY:
    case DP_REPTYPE_MM_DD_YYYY:
    case DP_REPTYPE_DD_MM_YYYY:
      dvp->dataval_datatype = DP_DATATYPE_DATE;
      break;
    default:
      dp_errdie_fmt(dpp, "ERROR: unknown datafldfmt_reptype - %d", fmtp->datafldfmt_reptype);
  }
}

DATAVALUE *dp_init_datavalp(DATAPIPE *dpp) {
  const int n = dpp->datapipe_n_datafld;
  auto *v = (DATAVALUE *)dp_zalloc(dpp, (int64_t)(n > 0 ? n : 1) * (int64_t)sizeof(DATAVALUE));
  if (!v)
    return nullptr;
  for (int i = 0; i < n; i++) {
    dp_set_dataval_type(dpp, &dpp->datapipe_v_datafmt[i], &v[i]);
    dp_set_missing(&v[i]);
  }
  return v;
}

void dp_init_datavals(DATAPIPE *dpp) {
  if (dpp->datapipe_v_dataval)
    dp_free_datavals(dpp, &dpp->datapipe_v_dataval);
  dpp->datapipe_v_dataval = dp_init_datavalp(dpp);
}

void dp_clear_dataval_fld(DATAPIPE *dpp, DATAVALUE *dvp) {
  dvp->dataval_value_set = 0;
  switch (dvp->dataval_datatype) {
    case DP_DATATYPE_STR:
      if (dvp->dataval_malloced_strval && dvp->dataval_value.strval)
        dp_strfree(dpp, &dvp->dataval_value.strval);
      dvp->dataval_malloced_strval = 0;
      break;
    case DP_DATATYPE_BIN:
      if (dvp->dataval_malloced_binval && dvp->dataval_value.binval)
        dp_mfree(dpp, dvp->dataval_value.binval, dvp->dataval_binval_length);
      dvp->dataval_malloced_binval = 0;
      break;
    case DP_DATATYPE_NONE:
      return;
    default:
      break;
  }
  dp_set_missing(dvp);
}

void dp_clear_datavalp(DATAPIPE *dpp, DATAVALUE *v_dv) {
  if (!v_dv)
    return;
  for (int i = 0; i < dpp->datapipe_n_datafld; i++)
    dp_clear_dataval_fld(dpp, &v_dv[i]);
}

void dp_clear_datavals(DATAPIPE *dpp) {
  dp_clear_datavalp(dpp, dpp->datapipe_v_dataval);
}

/* ------------------------------------------------------------------ */
/* Doubles                                                              */
/* ------------------------------------------------------------------ */

double dp_qword_of_text(void *tkn, const char *text);
const char *dp_text_of_qword(void *tkn, double val);

double dp_dataval_to_dblval(DATAPIPE *, DATAVALUE *dvp, void *tkn) {
  const auto &v = dvp->dataval_value;
  switch (dvp->dataval_datatype) {
    case DP_DATATYPE_CHR:
      return v.chrval ? (double)v.chrval : DP_NA_DBL;
    case DP_DATATYPE_INT:
      return v.intval == DP_NA_INT ? DP_NA_DBL : (double)v.intval;
    case DP_DATATYPE_DATE:
      return v.dateval == 0 ? DP_NA_DBL : (double)v.dateval;
    case DP_DATATYPE_DBL:
      return v.dblval;
    case DP_DATATYPE_STR:
      if (!v.strval)
        return DP_NA_DBL;
      return tkn ? dp_qword_of_text(tkn, v.strval) : 0.0;
    case DP_DATATYPE_BIN:
      return v.binval ? 0.0 : DP_NA_DBL;
    default:
      return DP_NA_DBL;
  }
}

// Whether the double, cut to a whole number, fits the integer type T; a
// computed field can give any double (or NaN), and converting one out of
// range is undefined.
template <class T>
static bool fits(double val) {
  // Both bounds are exact doubles (the top one rounds up to a power of two).
  constexpr double lo = (double)std::numeric_limits<T>::min();
  constexpr double hi = (double)std::numeric_limits<T>::max() + 1.0;
  const double whole = std::trunc(val);
  return whole >= lo && whole < hi;
}

void dp_dblval_to_dataval(DATAPIPE *dpp, DATAVALUE *dvp, double val, void *tkn) {
  const bool missing = val == DP_NA_DBL;
  auto &v = dvp->dataval_value;
  switch (dvp->dataval_datatype) {
    case DP_DATATYPE_NONE: {
      const char *text = tkn ? dp_text_of_qword(tkn, val) : nullptr;
      if (text) {
        dvp->dataval_datatype = DP_DATATYPE_STR;
        v.strval = dp_strdup(dpp, text);
        dvp->dataval_malloced_strval = 1;
      } else {
        dvp->dataval_datatype = DP_DATATYPE_DBL;
        v.dblval = val;
      }
      break;
    }
    case DP_DATATYPE_CHR:
      v.dblval = 0;
      v.chrval = (missing || !fits<char>(val)) ? 0 : (char)val;
      break;
    case DP_DATATYPE_INT:
      v.intval = (missing || !fits<int>(val)) ? DP_NA_INT : (int)val;
      break;
    case DP_DATATYPE_DATE:
      // Like other bad dates, one out of range reads as missing.
      v.dateval = (missing || !fits<long>(val)) ? 0 : (long)val;
      break;
    case DP_DATATYPE_DBL:
      v.dblval = val;
      break;
    case DP_DATATYPE_STR: {
      if (dvp->dataval_malloced_strval && v.strval)
        dp_strfree(dpp, &v.strval);
      v.strval = nullptr;
      dvp->dataval_malloced_strval = 0;
      const char *text = (!missing && tkn) ? dp_text_of_qword(tkn, val) : nullptr;
      if (text) {
        v.strval = dp_strdup(dpp, text);
        dvp->dataval_malloced_strval = 1;
      }
      break;
    }
    default:
      break;
  }
}

double dp_fld_dblval(DATAPIPE *dpp, int fldno, void *tkn) {
  return dp_dataval_to_dblval(dpp, &dpp->datapipe_v_dataval[fldno], tkn);
}

void dp_set_fld_dblval(DATAPIPE *dpp, int fldno, double val, void *tkn) {
  dp_dblval_to_dataval(dpp, &dpp->datapipe_v_dataval[fldno], val, tkn);
}

/* ------------------------------------------------------------------ */
/* Comparison                                                           */
/* ------------------------------------------------------------------ */

static bool is_missing(const DATAVALUE *dvp) {
  const auto &v = dvp->dataval_value;
  switch (dvp->dataval_datatype) {
    case DP_DATATYPE_CHR:
      return v.chrval == 0;
    case DP_DATATYPE_INT:
      return v.intval == DP_NA_INT;
    case DP_DATATYPE_DATE:
      return v.dateval == 0;
    case DP_DATATYPE_DBL:
      return v.dblval == DP_NA_DBL;
    case DP_DATATYPE_STR:
      return v.strval == nullptr;
    case DP_DATATYPE_BIN:
      return v.binval == nullptr;
    default:
      return true;
  }
}

template <class T>
static int cmp3(T a, T b) {
  return a > b ? 1 : (a < b ? -1 : 0);
}

int dp_cmp_dataval(DATAPIPE *dpp, DATAVALUE *dv1, DATAVALUE *dv2) {
  if (dv1->dataval_datatype != dv2->dataval_datatype)
    return -12;
  const int type = dv1->dataval_datatype;
  if (type < DP_DATATYPE_CHR || type > DP_DATATYPE_STR)
    return -11;
  const bool m1 = is_missing(dv1), m2 = is_missing(dv2);
  if (m1)
    return m2 ? -15 : -13;
  if (m2)
    return -14;
  const auto &a = dv1->dataval_value, &b = dv2->dataval_value;
  switch (type) {
    case DP_DATATYPE_CHR:
      return cmp3((signed char)a.chrval, (signed char)b.chrval);
    case DP_DATATYPE_INT:
      return cmp3(a.intval, b.intval);
    case DP_DATATYPE_DATE:
      return cmp3(a.dateval, b.dateval);
    case DP_DATATYPE_DBL:
      return cmp3(a.dblval, b.dblval);
    default: {
      const int r = dpp->datapipe_strcmp_length > 0 ? strncmp(a.strval, b.strval, (size_t)dpp->datapipe_strcmp_length)
                                                    : strcmp(a.strval, b.strval);
      return cmp3(r, 0);
    }
  }
}

const char *dp_cmp_fail_msg(DATAPIPE *, int code) {
  static const struct {
    int code;
    const char *name;
  } names[] = {{-1, "UNEXPECTED_LT"},          {-11, "BAD_DATATYPE"},      {-12, "MISMATCH_DATATYPE"},
               {-13, "EMPTY_CMPVAL(1)"},       {-14, "EMPTY_CMPVAL(2)"},   {-15, "EMPTY_CMPVAL(BOTH)"},
               {-16, "UNKNOWN_ERROR"},         {-17, "ENDFILE"},           {-18, "BADFLD"},
               {-19, "NULL_DATAPIPE_POINTER"}, {-20, "DATAFILE_CORRUPTED"}};
  for (const auto &n : names)
    if (n.code == code)
      return n.name;
  return "UNKNOWN_ERROR";
}

/* ------------------------------------------------------------------ */
/* Field names                                                          */
/* ------------------------------------------------------------------ */

char *dp_fldno_to_fldname(DATAPIPE *dpp, int fldno) {
  if (!dpp->datapipe_v_datafmt || fldno < 0 || fldno >= dpp->datapipe_n_datafld)
    return nullptr;
  dpp->datapipe_cur_fldno = fldno;
  return dpp->datapipe_v_datafmt[fldno].datafldfmt_short_name;
}

int dp_fldname_to_fldno(DATAPIPE *dpp, const char *fldname) {
  if (!fldname || !dpp->datapipe_v_datafmt)
    return -1;
  for (int i = 0; i < dpp->datapipe_n_datafld; i++) {
    const char *name = dpp->datapipe_v_datafmt[i].datafldfmt_short_name;
    if (name && strcmp(name, fldname) == 0) {
      dpp->datapipe_cur_fldno = i;
      return i;
    }
  }
  return -1;
}

void dp_convert_chrval_to_strval(DATAPIPE *, DATAVALUE *dvp, char **loc_str) {
  *loc_str = &dvp->dataval_value.chrval;
}

/* ------------------------------------------------------------------ */
/* Copying values between record files                                  */
/* ------------------------------------------------------------------ */

static void copy_value(DATAPIPE *dst, DATAVALUE *to, const DATAVALUE *from) {
  dp_clear_dataval_fld(dst, to);
  *to = *from;
  if (from->dataval_datatype == DP_DATATYPE_STR && from->dataval_malloced_strval && from->dataval_value.strval) {
    to->dataval_value.strval = dp_strdup(dst, from->dataval_value.strval);
  } else if (from->dataval_datatype == DP_DATATYPE_BIN && from->dataval_malloced_binval && from->dataval_value.binval) {
    to->dataval_value.binval = nullptr;
    to->dataval_malloced_binval = 0;
    auto *bytes = (char *)dp_zalloc(dst, from->dataval_binval_length > 0 ? from->dataval_binval_length : 1);
    memcpy(bytes, from->dataval_value.binval,
           (size_t)(from->dataval_binval_length > 0 ? from->dataval_binval_length : 0));
    to->dataval_value.binval = bytes;
    to->dataval_malloced_binval = 1;
  }
}

int dp_cpy_datavals(DATAPIPE *src, DATAPIPE *dst, int flag) {
  if (!src->datapipe_v_dataval)
    return 0;
  int result = 0;
  DpTrapSave dst_save(dst);
  const int code = dp_trap_public(src, [&] {
    dst->datapipe_longjmp_buff = src->datapipe_longjmp_buff;
    if (!dst->datapipe_v_dataval)
      dp_init_datavals(dst);
    bool any_set = false;
    char name[512];
    for (int i = 0; i < dst->datapipe_n_datafld; i++) {
      const DATAFLDFMT *dfmt = &dst->datapipe_v_datafmt[i];
      DATAVALUE *to = &dst->datapipe_v_dataval[i];
      const char *lookup = dfmt->datafldfmt_short_name;
      if (flag < 0) {
        snprintf(name, sizeof name, "%s[%d]", dfmt->datafldfmt_short_name, -flag);
        lookup = name;
      }
      const int sfld = dp_fldname_to_fldno(src, lookup);
      if (sfld < 0)
        continue;
      const DATAVALUE *from = &src->datapipe_v_dataval[sfld];
      if (from->dataval_datatype != to->dataval_datatype)
        continue;
      if (from->dataval_datatype == DP_DATATYPE_BIN &&
          src->datapipe_v_datafmt[sfld].datafldfmt_length != dfmt->datafldfmt_length)
        continue;
      if (flag >= 0) {
        if (flag == 0 && !is_missing(to))
          continue;
        if (is_missing(from)) {
          char naname[600];
          snprintf(naname, sizeof naname, "%s.NA", src->datapipe_v_datafmt[sfld].datafldfmt_short_name);
          const int nafld = dp_fldname_to_fldno(src, naname);
          if (nafld < 0 || dp_fld_dblval(src, nafld, nullptr) != 1.0)
            continue;
        }
      }
      if (!is_missing(from))
        any_set = true;
      copy_value(dst, to, from);
    }
    if (flag < 0 && !any_set)
      result = DP_NO_INSTNO;
  });
  if (code)
    return DP_ERRDIE;
  return result;
}

/* ------------------------------------------------------------------ */
/* Numbers and dates from text                                          */
/* ------------------------------------------------------------------ */

/* Copies the number's word into buf; false when the text reads as missing. */
static inline bool is_ws(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

static bool number_word(DATAPIPE *dpp, const char *text, char *buf, bool drop_commas) {
  const char *p = text;
  while (*p && is_ws(*p))
    p++;
  int n = 0;
  for (; *p && !is_ws(*p) && n < 101; p++) {
    if (drop_commas && *p == ',')
      continue;
    if (dpp->datapipe_treat_alpha_num_as_na && !isdigit((unsigned char)*p) && *p != '.' && *p != '-')
      return false;
    buf[n++] = *p;
  }
  buf[n] = 0;
  return strcmp(buf, "NA") != 0;
}

/* Plain decimals of at most 15 digits: the digits and the power of ten are
   exact doubles, so one division rounds exactly as atof does. */
static const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

static bool fast_decimal(const char *s, double *out) {
  const char *p = s;
  const bool neg = *p == '-';
  if (neg || *p == '+')
    p++;
  uint64_t m = 0;
  int digits = 0, frac = 0;
  bool dot = false;
  for (; *p; p++) {
    if (*p >= '0' && *p <= '9') {
      if (++digits > 15)
        return false;
      m = m * 10 + (uint64_t)(*p - '0');
      frac += dot;
    } else if (*p == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  if (digits == 0)
    return false;
  const double d = (double)m / kPow10[frac];
  *out = neg ? -d : d;
  return true;
}

double dp_atof(DATAPIPE *dpp, const char *text) {
  char buf[102];
  if (!number_word(dpp, text, buf, true))
    return DP_NA_DBL;
  double d;
  return fast_decimal(buf, &d) ? d : atof(buf);
}

/* Whole numbers of up to 18 digits, read as atol reads them. */
static bool fast_integer(const char *s, long *out) {
  const char *p = s;
  const bool neg = *p == '-';
  if (neg || *p == '+')
    p++;
  long v = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (++digits > 18)
      return false;
    v = v * 10 + (*p - '0');
  }
  if (*p)
    return false;
  *out = neg ? -v : v;
  return true;
}

int dp_atoi(DATAPIPE *dpp, const char *text) {
  char buf[102];
  if (!number_word(dpp, text, buf, false))
    return DP_NA_INT;
  long v;
  return fast_integer(buf, &v) && v >= INT32_MIN && v <= INT32_MAX ? (int)v : atoi(buf);
}

static long text_atol(const char *text) {
  long v;
  return fast_integer(text, &v) ? v : atol(text);
}

static void remove_date_separators(char *s) {
  char *w = s;
  for (const char *r = s; *r; r++)
    if (*r != '-' && *r != '/' && *r != '\\')
      *w++ = *r;
  *w = 0;
}

/* Joins the character ranges [a, a+na) ... of s (1-based) into a number. */
static long join_date_parts(const char *s, int a, int na, int b, int nb, int c, int nc) {
  char buf[16];
  int n = 0;
  const int len = (int)strlen(s);
  auto take = [&](int from, int cnt) {
    for (int i = from - 1; i < from - 1 + cnt && i < len; i++)
      buf[n++] = s[i];
  };
  take(a, na);
  take(b, nb);
  take(c, nc);
  buf[n] = 0;
  return atol(buf);
}

long dp_dateval_convert(DATAPIPE *dpp, int reptype, char *text) {
  switch (reptype) {
    case DP_REPTYPE_YYYYMMDD:
      return text_atol(text);
    case DP_REPTYPE_YYMM:
      return dp_date_convert(text_atol(text), 5, 2);
    case DP_REPTYPE_YYMMDD:
      return dp_date_convert(text_atol(text), 10, 2);
    case DP_REPTYPE_MMYYDD:
      return dp_date_convert(text_atol(text), 1, 2);
    case DP_REPTYPE_MMYY:
      return dp_date_convert(text_atol(text), 3, 2);
    case DP_REPTYPE_MMDDYY:
      return dp_date_convert(text_atol(text), 4, 2);
    case DP_REPTYPE_YYYYMM:
      return dp_date_convert(text_atol(text), 9, 2);
    case DP_REPTYPE_MMDDYYYY:
      return dp_date_convert(text_atol(text), 6, 2);
    case DP_REPTYPE_JULIAN:
      return dp_date_convert(text_atol(text), 12, 2);
    case DP_REPTYPE_XLJULIAN:
      return dp_date_convert(text_atol(text) - 1, 12, 2);
    case DP_REPTYPE_MMYYYY:
      return dp_date_convert(text_atol(text), 11, 2);
    case DP_REPTYPE_YYYY_MM_DD:
      remove_date_separators(text);
      return text_atol(text);
    case DP_REPTYPE_MM_DD_YYYY:
      remove_date_separators(text);
      return join_date_parts(text, 5, 4, 1, 2, 3, 2);
    case DP_REPTYPE_DD_MM_YYYY:
      remove_date_separators(text);
      return join_date_parts(text, 5, 4, 3, 2, 1, 2);
    default:
      dp_errdie_fmt(dpp, "ERROR: DP_DATEVAL_CONVERT: bad reptype - %d", reptype);
  }
}

/* ------------------------------------------------------------------ */
/* A field's text to its value                                          */
/* ------------------------------------------------------------------ */

/* Replaces the zoned-decimal sign character at the end of s by its digit;
   gives -1 for a negative sign, 1 otherwise. */
static int take_sign_char(DATAPIPE *dpp, char *s, const char *kind) {
  const size_t len = strlen(s);
  if (len == 0)
    return 1;
  char &c = s[len - 1];
  if (c >= 'A' && c <= 'I') {
    c = (char)(c - 16);
    return 1;
  }
  if (c >= 'J' && c <= 'R') {
    c = (char)(c - 25);
    return -1;
  }
  if (c >= 'S' && c <= 'Z') {
    c = (char)(c - 33);
    return 1;
  }
  if (c == '{') {
    c = '0';
    return 1;
  }
  if (c == '}') {
    c = '0';
    return -1;
  }
  if (c >= '0' && c <= '9')
    return 1;
  dp_errdie_fmt(dpp, "ERROR: unknown signed character (%s) - %c", kind, c);
}

static double implied_decimals_factor(int decimals) {
  static const double exact[] = {1, 0.1, 0.01, 0.001, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};
  if (decimals >= 0 && decimals <= 8)
    return exact[decimals];
  return pow(10.0, -decimals);
}

static inline bool trimmed_away(char c) {
  return (unsigned char)c <= ' ' || c == 127;
}

/* A FLOAT, INT or YYYYMMDD field holding one plain number (an optional '-',
   digits, for FLOAT at most one '.') with nothing but blanks around it gets
   its value in one pass over the word, the same value the trim and the
   number conversion give. False leaves the word to them. */
static inline bool plain_number_field(const DATAFLDFMT *fmtp, DATAVALUE *dvp, const char *word, int len) {
  const int rt = fmtp->datafldfmt_reptype;
  const bool dbl = rt == DP_REPTYPE_FLOAT && dvp->dataval_datatype == DP_DATATYPE_DBL;
  const bool whole = (rt == DP_REPTYPE_INT && dvp->dataval_datatype == DP_DATATYPE_INT) ||
                     (rt == DP_REPTYPE_YYYYMMDD && dvp->dataval_datatype == DP_DATATYPE_DATE);
  if (!dbl && !whole)
    return false;
  int p = 0;
  while (p < len && word[p] && trimmed_away(word[p]))
    p++;
  const bool neg = p < len && word[p] == '-';
  p += neg;
  uint64_t m = 0;
  int digits = 0, frac = 0;
  bool dot = false;
  for (; p < len; p++) {
    const char c = word[p];
    if (c >= '0' && c <= '9') {
      if (++digits > (dbl ? 15 : 18))
        return false;
      m = m * 10 + (uint64_t)(c - '0');
      frac += dot;
    } else if (c == '.' && dbl && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (digits == 0)
    return false;
  for (int q = p; q < len && word[q]; q++)
    if (!trimmed_away(word[q]))
      return false;
  auto &v = dvp->dataval_value;
  if (dbl) {
    const double d = (double)m / kPow10[frac];
    v.dblval = neg ? -d : d;
    return true;
  }
  const long n = neg ? -(long)m : (long)m;
  if (rt == DP_REPTYPE_YYYYMMDD) {
    v.dateval = n;
    return true;
  }
  if (n < INT32_MIN || n > INT32_MAX)
    return false;
  v.intval = (int)n;
  return true;
}

void dp_word_buff_to_dataval(DATAPIPE *dpp, DATAFLDFMT *fmtp, DATAVALUE *dvp, char *word, int len) {
  if (plain_number_field(fmtp, dvp, word, len))
    return;
  auto &v = dvp->dataval_value;
  if (dvp->dataval_datatype == DP_DATATYPE_BIN) {
    if (dvp->dataval_malloced_binval && v.binval)
      dp_mfree(dpp, v.binval, dvp->dataval_binval_length);
    v.binval = nullptr;
    dvp->dataval_malloced_binval = 0;
    const int n = fmtp->datafldfmt_length > 0 ? fmtp->datafldfmt_length : 0;
    auto *bytes = (char *)dp_zalloc(dpp, n > 0 ? n : 1);
    memcpy(bytes, word, (size_t)(len < n ? (len > 0 ? len : 0) : n));
    v.binval = bytes;
    dvp->dataval_binval_length = (int16_t)n;
    dvp->dataval_malloced_binval = 1;
    return;
  }
  // Trim within the given length: the text need not be NUL-terminated there.
  const auto cut = [](char c) { return (unsigned char)c <= ' ' || c == 127; };
  char save = word[len];
  word[len] = 0;
  int b = 0;
  while (b < len && word[b] && cut(word[b]))
    b++;
  int e = b < len ? b + (int)strnlen(word + b, (size_t)(len - b)) : b;
  while (e > b && cut(word[e - 1]))
    e--;
  if (e <= b) {
    word[len] = save;
    if (dvp->dataval_datatype == DP_DATATYPE_STR && dvp->dataval_malloced_strval) {
      dp_strfree(dpp, &v.strval);
      dvp->dataval_malloced_strval = 0;
    }
    return;
  }
  char *text = word + b;
  const int tlen = e - b;
  text[tlen] = 0;
  switch (dvp->dataval_datatype) {
    case DP_DATATYPE_CHR:
      v.dblval = 0;
      v.chrval = text[0];
      break;
    case DP_DATATYPE_STR:
      if (dvp->dataval_malloced_strval && v.strval) {
        // Records of one layout mostly repeat a text's length.
        if (strlen(v.strval) == (size_t)tlen) {
          memcpy(v.strval, text, (size_t)tlen);
          break;
        }
        dp_strfree(dpp, &v.strval);
      }
      dvp->dataval_malloced_strval = 0;
      v.strval = dp_strdup(dpp, text);
      dvp->dataval_malloced_strval = 1;
      break;
    case DP_DATATYPE_INT: {
      int sign = 1;
      if (fmtp->datafldfmt_reptype == DP_REPTYPE_SINT)
        sign = take_sign_char(dpp, text, "SINT");
      // Plain digits read the same straight from the text; the rest (commas,
      // blanks, NA, a '+' that may count as a letter) takes the full route.
      long direct;
      const int n = text[0] != '+' && fast_integer(text, &direct) && direct >= INT32_MIN && direct <= INT32_MAX
                        ? (int)direct
                        : dp_atoi(dpp, text);
      v.intval = (n != DP_NA_INT && sign < 0) ? -n : n;
      break;
    }
    case DP_DATATYPE_DBL: {
      int sign = 1;
      const int rt = fmtp->datafldfmt_reptype;
      if (rt == DP_REPTYPE_IDSFLOAT)
        sign = take_sign_char(dpp, text, "IDSFLOAT");
      double d;
      if (text[0] == '+' || !fast_decimal(text, &d))
        d = dp_atof(dpp, text);
      if (d != DP_NA_DBL && (rt == DP_REPTYPE_IDFLOAT || rt == DP_REPTYPE_IDSFLOAT)) {
        d *= implied_decimals_factor(fmtp->datafldfmt_decimals);
        if (sign < 0)
          d = -d;
      }
      v.dblval = d;
      break;
    }
    case DP_DATATYPE_DATE:
      v.dateval = dp_dateval_convert(dpp, fmtp->datafldfmt_reptype, text);
      break;
    default:
      break;
  }
  word[len] = save;
}

/* ------------------------------------------------------------------ */
/* Words                                                                */
/* ------------------------------------------------------------------ */

int dp_pars_word(DATAPIPE *, const char **loc_cursor, char *word_buff) {
  const char *p = *loc_cursor;
  while (*p == ' ')
    p++;
  int n = 0;
  while (*p && *p != ' ')
    word_buff[n++] = *p++;
  word_buff[n] = 0;
  *loc_cursor = p;
  return n;
}

int dp_pars_word_upcase(DATAPIPE *dpp, const char **loc_cursor, char *word_buff) {
  const int n = dp_pars_word(dpp, loc_cursor, word_buff);
  dp_upcase(word_buff);
  return n;
}

/* ------------------------------------------------------------------ */
/* Frees                                                                */
/* ------------------------------------------------------------------ */

void dp_free_one_datacache(DATAPIPE *dpp, DATACACHE **loc_cache) {
  DATACACHE *c = *loc_cache;
  if (!c)
    return;
  if (!c->datacache_ext_databuff && c->datacache_databuff)
    dp_mfree(dpp, c->datacache_databuff, 0);
  dp_mfree(dpp, c, sizeof(DATACACHE));
  *loc_cache = nullptr;
}

void dp_free_datavals(DATAPIPE *dpp, DATAVALUE **loc_v_dv) {
  if (!*loc_v_dv)
    return;
  dp_clear_datavalp(dpp, *loc_v_dv);
  dp_mfree(dpp, *loc_v_dv, (int64_t)dpp->datapipe_n_datafld * (int64_t)sizeof(DATAVALUE));
  *loc_v_dv = nullptr;
}

void dp_free_dataenvp(DATAPIPE *dpp, DATAENV **loc_envp) {
  DATAENV *e = *loc_envp;
  if (!e)
    return;
  dp_clear_dataval_fld(dpp, &e->dataenv_value);
  dp_strfree(dpp, &e->dataenv_name);
  dp_strfree(dpp, &e->dataenv_exprstr);
  dp_mfree(dpp, e, sizeof(DATAENV));
  *loc_envp = nullptr;
}

void dp_free_dataenv_list(DATAPIPE *dpp, DATAENV **loc_list, int clean_all) {
  DATAENV **link = loc_list;
  while (*link) {
    DATAENV *e = *link;
    if (clean_all || !e->dataenv_exprstr) {
      *link = e->dataenv_next;
      dp_free_dataenvp(dpp, &e);
    } else {
      link = &e->dataenv_next;
    }
  }
}

void dp_free_expr(DATAPIPE *, char **loc_handle) {
  if (*loc_handle)
    dp_expr_unlink(*loc_handle);
  *loc_handle = nullptr;
}

void dp_free_dataindex_length(DATAPIPE *dpp, DATAINDEX ***loc_index, long *loc_len) {
  DATAINDEX **idx = *loc_index;
  if (idx) {
    const long len = loc_len ? *loc_len : 0;
    for (long i = 0; len > 0 ? i < len : idx[i] != nullptr; i++) {
      DATAINDEX *e = idx[i];
      if (!e)
        continue;
      dp_clear_dataval_fld(dpp, &e->dataidx_keydv);
      dp_mfree(dpp, e, sizeof(DATAINDEX));
    }
    dp_mfree(dpp, idx, 0);
  }
  *loc_index = nullptr;
  if (loc_len)
    *loc_len = 0;
}

void dp_free_datafmts(DATAPIPE *dpp) {
  DATAFLDFMT *v = dpp->datapipe_v_datafmt;
  if (!v)
    return;
  for (int i = 0; i < dpp->datapipe_n_datafld; i++) {
    DATAFLDFMT *f = &v[i];
    dp_strfree(dpp, &f->datafldfmt_short_name);
    dp_strfree(dpp, &f->datafldfmt_long_name);
    dp_strfree(dpp, &f->datafldfmt_head_name);
    dp_strfree(dpp, &f->datafldfmt_subsetstr);
    dp_strfree(dpp, &f->datafldfmt_dbfldname);
    dp_strfree(dpp, &f->datafldfmt_sposmark);
    dp_strfree(dpp, &f->datafldfmt_eposmark);
    dp_strfree(dpp, &f->datafldfmt_cluster_wtby_fldname);
    dp_strfree(dpp, &f->datafldfmt_cluster_naval_str);
    if (f->datafldfmt_vdepflds)
      dp_mfree(dpp, f->datafldfmt_vdepflds, (int64_t)dpp->datapipe_n_datafld * (int64_t)sizeof(int));
    f->datafldfmt_vdepflds = nullptr;
    dp_free_expr(dpp, &f->datafldfmt_calcexpr_toptkn);
    dp_free_expr(dpp, &f->datafldfmt_qaexpr_toptkn);
    for (char *&c : f->datafldfmt_comments)
      dp_strfree(dpp, &c);
    dp_free_dataindex_length(dpp, &f->datafldfmt_dataidx_list, &f->datafldfmt_dataidx_len);
  }
  dp_mfree(dpp, v, 0);
  dpp->datapipe_v_datafmt = nullptr;
}

void dp_free_dpstack(DATAPIPE *dpp, DPSTACK **loc_stack) {
  DPSTACK *s = *loc_stack;
  while (s) {
    DPSTACK *next = s->dpstack_next;
    dp_close_datapipe(&s->dpstack_dpp);
    dp_strfree(dpp, &s->dpstack_id);
    dp_mfree(dpp, s, sizeof(DPSTACK));
    s = next;
  }
  *loc_stack = nullptr;
}
