// Record files: grouping the records of a file into clusters by the CL_
// settings of its fields, one summary record per cluster.
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "datapipe/datapipe_int.h"
#include "formula/expr.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"

/* One kept record: the key of the dimension being built (read by the grid
   as a double at offset 0) and the record's own value vector. */
typedef struct CLUSTER_PARA {
  double cluster_fldval;
  DATAVALUE *cluster_datavals;
} CLUSTER_PARA;

enum { CL_MIX = 0, CL_SUM, CL_WAVG, CL_DDWAVG, CL_STRCAT, CL_MAX, CL_MIN, CL_SAME };
enum { CL_BY_NONE = 0, CL_BY_BUCKET, CL_BY_SPREAD, CL_BY_GRID };

static const long kMdaysBase = 19000101;
static const int kKeyTypeDouble = 4;

/* ------------------------------------------------------------------ */
/* Month-days: dates as keys whose months are 32 units apart            */
/* ------------------------------------------------------------------ */

static double dp_cluster_yyyymmdd_to_mdays(double yyyymmdd) {
  if (yyyymmdd <= 0)
    return 0;
  const long d = (long)yyyymmdd;
  return 32.0 * modiff_yyyymmdd(d, kMdaysBase) + (double)(d % 100);
}

double dp_cluster_mdays_to_yyyymmdd(double mdays) {
  if (mdays <= 0)
    return 0;
  const double months = std::trunc(mdays / 32);
  double day = mdays - 32 * months;
  if (day < 1)
    day = 1;
  return (double)addmo_yyyymmdd(kMdaysBase, (int)months) + day - 1;
}

/* A date value as month-days; a missing one stays missing. */
static double date_key(double v) {
  return v == DP_NA_DBL ? DP_NA_DBL : dp_cluster_yyyymmdd_to_mdays(v);
}

static bool is_date_field(const DATAVALUE *v_dv, int fldno) {
  return v_dv[fldno].dataval_datatype == DP_DATATYPE_DATE;
}

static bool weighted(int accum) {
  return accum == CL_WAVG || accum == CL_DDWAVG;
}

/* ------------------------------------------------------------------ */
/* Accumulating the members of one cluster                              */
/* ------------------------------------------------------------------ */

static double dblval(DATAPIPE *dpp, DATAVALUE *dvp, char *tkn) {
  return dp_dataval_to_dblval(dpp, dvp, tkn);
}

static void set_dblval(DATAPIPE *dpp, DATAVALUE *dvp, double v, char *tkn) {
  dp_dblval_to_dataval(dpp, dvp, v, tkn);
}

/* Missing is the smallest value of all. */
static bool greater_than(double v, double a) {
  if (v == DP_NA_DBL)
    return false;
  return a == DP_NA_DBL || v > a;
}

static bool less_than(double v, double a) {
  if (a == DP_NA_DBL)
    return false;
  return v == DP_NA_DBL || v < a;
}

/* STRCAT of a text field: joins the member's text to the accumulated one. */
static void strcat_text(DATAPIPE *dpp, DATAVALUE *acc, const char *text) {
  const char *old = acc->dataval_value.strval;
  if (!old) {
    acc->dataval_value.strval = dp_strdup(dpp, text);
    acc->dataval_malloced_strval = 1;
    return;
  }
  const size_t lo = strlen(old), ln = strlen(text);
  auto *joined = (char *)orvelsys_sizemalloc_raw((int64_t)(lo + ln + 2), dp_sys(dpp), nullptr);
  memcpy(joined, old, lo);
  joined[lo] = '&';
  memcpy(joined + lo + 1, text, ln + 1);
  if (acc->dataval_malloced_strval)
    dp_strfree(dpp, &acc->dataval_value.strval);
  acc->dataval_value.strval = joined;
  acc->dataval_malloced_strval = 1;
}

static void set_text(DATAPIPE *dpp, DATAVALUE *acc, const char *text) {
  dp_clear_dataval_fld(dpp, acc);
  if (text) {
    acc->dataval_value.strval = dp_strdup(dpp, text);
    acc->dataval_malloced_strval = 1;
  }
}

static bool same_text(const char *a, const char *b) {
  return a == b || (a && b && strcmp(a, b) == 0);
}

/* MIX, SAME and STRCAT of text fields work on the texts themselves, so that
   no text of the file has to find room in a formula's string table (at most
   99999 texts, beyond which a text would come back missing). A
   missing text stays missing: no number can stand in for it. Gives false
   for the other accumulations. */
static bool accum_text(DATAPIPE *dpp, const DATAFLDFMT *fmt, int accum, DATAVALUE *acc, const char *text, int first) {
  switch (accum) {
    case CL_MIX:
      if (first)
        set_text(dpp, acc, text);
      else if (!same_text(acc->dataval_value.strval, text))
        set_text(dpp, acc, nullptr);
      return true;
    case CL_SAME:
      if (first)
        set_text(dpp, acc, text);
      else if (!same_text(acc->dataval_value.strval, text))
        dp_errdie_fmt(dpp, "ERROR: Could not cluster field - %s", fmt->datafldfmt_short_name);
      return true;
    case CL_STRCAT:
      if (first)
        set_text(dpp, acc, text);
      else if (text && acc->dataval_value.strval)
        strcat_text(dpp, acc, text);
      else if (text)
        set_text(dpp, acc, text);
      return true;
    default:
      return false;
  }
}

void dp_accum_dataval(DATAPIPE *dpp, char *str_tkn, DATAVALUE *v_accum, DATAVALUE *v_wadj, int first, long n_members) {
  DATAVALUE *cur = dpp->datapipe_v_dataval;
  for (int f = 0; f < dpp->datapipe_n_datafld; f++) {
    const DATAFLDFMT *fmt = &dpp->datapipe_v_datafmt[f];
    DATAVALUE *acc = &v_accum[f];
    // A record alone keeps its own values: nothing to summarise, nothing to replace.
    const int accum = n_members == 1 ? CL_MIX : fmt->datafldfmt_cluster_accum;
    if (cur[f].dataval_datatype == DP_DATATYPE_STR && acc->dataval_datatype == DP_DATATYPE_STR &&
        accum_text(dpp, fmt, accum, acc, cur[f].dataval_value.strval, first))
      continue;
    double v = dblval(dpp, &cur[f], str_tkn);
    if (n_members != 1 && v == DP_NA_DBL)
      v = fmt->datafldfmt_cluster_naval;
    const double a = dblval(dpp, acc, str_tkn);
    switch (accum) {
      case CL_SUM:
        if (first)
          set_dblval(dpp, acc, v, str_tkn);
        else if (a == DP_NA_DBL || v == DP_NA_DBL)
          set_dblval(dpp, acc, DP_NA_DBL, str_tkn);
        else
          set_dblval(dpp, acc, a + v, str_tkn);
        break;
      case CL_MAX:
        if (first || greater_than(v, a))
          set_dblval(dpp, acc, v, str_tkn);
        break;
      case CL_MIN:
        if (first || less_than(v, a))
          set_dblval(dpp, acc, v, str_tkn);
        break;
      case CL_SAME:
        if (first)
          set_dblval(dpp, acc, v, str_tkn);
        else if (v != a)
          dp_errdie_fmt(dpp, "ERROR: Could not cluster field - %s", fmt->datafldfmt_short_name);
        break;
      case CL_STRCAT:
        // Only texts join; a field of another type keeps its first member's value.
        if (first)
          set_dblval(dpp, acc, v, str_tkn);
        break;
      case CL_WAVG:
      case CL_DDWAVG: {
        const int wf = fmt->datafldfmt_cluster_wtby_fldno;
        double w = dblval(dpp, &cur[wf], str_tkn);
        if (w == DP_NA_DBL)
          w = dpp->datapipe_v_datafmt[wf].datafldfmt_cluster_naval;
        if (is_date_field(cur, f)) {
          if (v != DP_NA_DBL && v > 0) {
            v = dp_cluster_yyyymmdd_to_mdays(v);
          } else {
            // An undated member adds nothing to the dates and its weight is
            // taken out of the divisor when the cluster is finished.
            v = 0;
            if (w != DP_NA_DBL) {
              const double adj = dblval(dpp, &v_wadj[f], str_tkn);
              set_dblval(dpp, &v_wadj[f], (adj == DP_NA_DBL ? 0 : adj) + w, str_tkn);
            }
          }
        }
        if (v == DP_NA_DBL || w == DP_NA_DBL)
          set_dblval(dpp, acc, DP_NA_DBL, str_tkn);
        else if (first)
          set_dblval(dpp, acc, v * w, str_tkn);
        else if (a != DP_NA_DBL)
          set_dblval(dpp, acc, a + v * w, str_tkn);
        break;
      }
      default:  // MIX
        if (first)
          set_dblval(dpp, acc, v, str_tkn);
        else if (v != a)
          set_dblval(dpp, acc, DP_NA_DBL, str_tkn);
        break;
    }
  }
}

void dp_waccum_dataval(DATAPIPE *dpp, char *str_tkn, DATAVALUE *v_accum, DATAVALUE *v_wadj, DATAVALUE *v_result,
                       long n_members) {
  for (int f = 0; f < dpp->datapipe_n_datafld; f++) {
    const DATAFLDFMT *fmt = &dpp->datapipe_v_datafmt[f];
    const bool averaged = n_members > 1 && weighted(fmt->datafldfmt_cluster_accum);
    if (!averaged && v_accum[f].dataval_datatype == DP_DATATYPE_STR &&
        v_result[f].dataval_datatype == DP_DATATYPE_STR) {
      set_text(dpp, &v_result[f], v_accum[f].dataval_value.strval);
      continue;
    }
    double res = dblval(dpp, &v_accum[f], str_tkn);
    if (averaged) {
      double w = dblval(dpp, &v_accum[fmt->datafldfmt_cluster_wtby_fldno], str_tkn);
      if (w != DP_NA_DBL && std::fabs(w) < 1e-6)
        w = DP_NA_DBL;
      double adj = dblval(dpp, &v_wadj[f], str_tkn);
      if (adj == DP_NA_DBL)
        adj = 0;
      if (w == DP_NA_DBL || res == DP_NA_DBL || w - adj <= 0)
        res = DP_NA_DBL;
      else
        res /= w - adj;
      if (res != DP_NA_DBL && is_date_field(v_result, f))
        res = (double)conv_to_valid_yyyymmdd((long)(dp_cluster_mdays_to_yyyymmdd(res) + 0.5));
    }
    set_dblval(dpp, &v_result[f], res, str_tkn);
  }
}

/* ------------------------------------------------------------------ */
/* Splitting the clusters field by field                                */
/* ------------------------------------------------------------------ */

namespace {

/* Everything one clustering run holds; given back on every way out. */
struct ClusterRun {
  DATAPIPE *dpp;
  long n_recs = 0, cap = 0;
  CLUSTER_PARA *recs = nullptr;
  void **parap = nullptr;
  long *g = nullptr;
  long n_clusters = 0;
  double *cuts = nullptr;
  int64_t n_cuts_cap = 0;
  char *str_tkn = nullptr;
  DATAVALUE *v_accum = nullptr;
  DATAVALUE *v_wadj = nullptr;
  DATAPIPE *comp = nullptr;
  std::unordered_map<std::string, long> text_keys;

  explicit ClusterRun(DATAPIPE *d) : dpp(d) {}
  ClusterRun(const ClusterRun &) = delete;
  ClusterRun &operator=(const ClusterRun &) = delete;

  ~ClusterRun() {
    ORVELSYS *sys = dp_sys(dpp);
    dp_close_datapipe(&comp);
    for (long i = 0; i < n_recs; i++)
      free_dv(&recs[i].cluster_datavals);
    free_dv(&v_accum);
    free_dv(&v_wadj);
    if (recs)
      orvelsys_free(recs, cap * (int64_t)sizeof *recs, sys, nullptr);
    if (parap)
      orvelsys_free(parap, n_recs * (int64_t)sizeof *parap, sys, nullptr);
    if (g)
      orvelsys_free(g, n_recs * (int64_t)sizeof *g, sys, nullptr);
    if (cuts)
      orvelsys_free(cuts, n_cuts_cap * (int64_t)sizeof *cuts, sys, nullptr);
    dp_free_expr(dpp, &str_tkn);
  }

  void free_dv(DATAVALUE **loc) {
    if (*loc)
      dp_free_datavals(dpp, loc);
  }

  // The record bound can be short of the real count (records shorter than
  // the minimum length), so the array grows rather than overruns.
  void add_record(DATAVALUE *v) {
    if (n_recs == cap) {
      const long ncap = cap * 2 + 8;
      recs = (CLUSTER_PARA *)orvelsys_realloc(recs, cap * (int64_t)sizeof *recs, ncap * (int64_t)sizeof *recs,
                                              dp_sys(dpp), nullptr);
      cap = ncap;
    }
    recs[n_recs].cluster_fldval = 0;
    recs[n_recs].cluster_datavals = v;
    n_recs++;
  }

  double *cut_room(int64_t n) {
    if (n > n_cuts_cap) {
      cuts = (double *)orvelsys_realloc(cuts, n_cuts_cap * (int64_t)sizeof *cuts, n * (int64_t)sizeof *cuts,
                                        dp_sys(dpp), nullptr);
      n_cuts_cap = n;
    }
    return cuts;
  }

  void refine(int n_target, double width, const double *dvect, double margin) {
    int n_new = n_target;
    double d_new = width;
    n_clusters = orvelsys_cluster_new_dim(parap, n_recs, g, n_clusters, 0, kKeyTypeDouble, &n_new, &d_new, dvect,
                                          margin, 0, dp_sys(dpp), nullptr);
  }
};

}  // namespace

static double grid_cut(double c) {
  // A key equal to a grid point belongs to the bucket above it.
  if (c > 0)
    return c * 0.999999999999;
  if (c < 0)
    return c / 0.999999999999;
  return -1e-99;
}

static void split_by_grid(ClusterRun *run, const DATAFLDFMT *fmt, bool is_date) {
  double lo = fmt->datafldfmt_cluster_gridlo, hi = fmt->datafldfmt_cluster_gridhi;
  double step = fmt->datafldfmt_cluster_gridst;
  if (!(step > 0) || step == DP_NA_DBL || lo == DP_NA_DBL)
    return;  // no grid to cut at
  if (is_date) {
    lo = date_key(lo);
    hi = date_key(hi);
    step *= 32;
  }
  if (hi == DP_NA_DBL) {
    double top = lo;
    for (long i = 0; i < run->n_recs; i++)
      if (run->recs[i].cluster_fldval > top)
        top = run->recs[i].cluster_fldval;
    hi = top + step;
  }
  if (hi < lo)
    return;
  std::vector<double> c{lo};
  while (c.back() < hi - 1.5 * step)
    c.push_back(c.back() + step);
  c.push_back(hi);
  double *dvect = run->cut_room((int64_t)c.size());
  for (size_t i = 0; i < c.size(); i++)
    dvect[i] = grid_cut(c[i]);
  run->refine((int)c.size(), 0, dvect, 0);
}

static bool field_splits(const DATAFLDFMT *fmt) {
  switch (fmt->datafldfmt_cluster_by) {
    case CL_BY_BUCKET:
      return fmt->datafldfmt_cluster_bucket == 9999 || fmt->datafldfmt_cluster_bucket > 1;
    case CL_BY_SPREAD:
      return fmt->datafldfmt_cluster_spread != 0;
    case CL_BY_GRID:
      return fmt->datafldfmt_cluster_gridst > 0;
    default:
      return fmt->datafldfmt_cluster_accum == CL_DDWAVG;
  }
}

static void split_by_field(ClusterRun *run, int f) {
  DATAPIPE *dpp = run->dpp;
  const DATAFLDFMT *fmt = &dpp->datapipe_v_datafmt[f];
  if (run->n_recs == 0 || !(field_splits(fmt) || fmt->datafldfmt_cluster_accum == CL_DDWAVG))
    return;
  const bool is_date = is_date_field(run->recs[0].cluster_datavals, f);
  for (long i = 0; i < run->n_recs; i++) {
    DATAVALUE *dv = &run->recs[i].cluster_datavals[f];
    double v;
    if (dv->dataval_datatype == DP_DATATYPE_STR && dv->dataval_value.strval) {
      // A text's key is the word code it would get in a formula's string
      // table, numbered by first appearance; the table itself holds at most
      // 99999 texts, beyond which distinct texts would share a key.
      const auto [it, added] =
          run->text_keys.try_emplace(std::string(dv->dataval_value.strval), (long)run->text_keys.size());
      v = ((double)it->second + EXPR_QWORD_OFFSET) * EXPR_QWORD_SCALE;
    } else {
      v = dblval(dpp, dv, run->str_tkn);
    }
    run->recs[i].cluster_fldval = is_date ? date_key(v) : v;
  }
  switch (fmt->datafldfmt_cluster_by) {
    case CL_BY_BUCKET: {
      const int nb = fmt->datafldfmt_cluster_bucket;
      if (nb == 9999) {
        run->refine(0, 0, nullptr, 0);
      } else if (nb > 1) {
        // The width search needs a positive tolerance; anything else takes the default.
        const double tol = fmt->datafldfmt_cluster_spread > 0 ? fmt->datafldfmt_cluster_spread : 0;
        run->refine(nb, 0, nullptr, tol);
      }
      break;
    }
    case CL_BY_SPREAD: {
      double w = fmt->datafldfmt_cluster_spread;
      if (w != 0) {
        if (is_date && w != DP_NA_DBL)
          w *= 32;
        run->refine(0, w, nullptr, 0);
      }
      break;
    }
    case CL_BY_GRID:
      split_by_grid(run, fmt, is_date);
      break;
    default:
      break;
  }
  if (fmt->datafldfmt_cluster_accum == CL_DDWAVG) {
    for (long i = 0; i < run->n_recs; i++) {
      double &k = run->recs[i].cluster_fldval;
      k = std::trunc(is_date ? k / 32 : k / 100);
    }
    run->refine(0, 0, nullptr, 0);
  }
}

/* ------------------------------------------------------------------ */
/* The clustering run                                                   */
/* ------------------------------------------------------------------ */

static void read_all_records(ClusterRun *run) {
  DATAPIPE *dpp = run->dpp;
  // Start from the bound, but no more than a modest block: the bound is the
  // byte count of the data when records have no minimum length.
  int64_t bound = dp_max_n_records(dpp);
  if (bound > 4096)
    bound = 4096;
  if (bound > 0) {
    run->recs = (CLUSTER_PARA *)orvelsys_sizemalloc_exact(bound * (int64_t)sizeof(CLUSTER_PARA), dp_sys(dpp), nullptr);
    run->cap = (long)bound;
  }
  dp_seek_datapipe(dpp, 0, 0);
  while (dp_chk_read_datapipe(dpp) == 0) {
    // The record keeps its values; the file reads the next into a fresh vector.
    DATAVALUE *v = dpp->datapipe_v_dataval;
    dpp->datapipe_v_dataval = nullptr;
    run->add_record(v);
    dp_init_datavals(dpp);
  }
  if (run->n_recs == 0)
    return;
  run->parap = (void **)orvelsys_sizemalloc_exact(run->n_recs * (int64_t)sizeof(void *), dp_sys(dpp), nullptr);
  run->g = (long *)orvelsys_sizemalloc_exact(run->n_recs * (int64_t)sizeof(long), dp_sys(dpp), nullptr);
  for (long i = 0; i < run->n_recs; i++)
    run->parap[i] = &run->recs[i];
  run->g[0] = 0;
  run->n_clusters = 1;
}

static DATAVALUE *accum_vector(DATAPIPE *dpp) {
  DATAVALUE *v = dp_init_datavalp(dpp);
  for (int f = 0; f < dpp->datapipe_n_datafld; f++) {
    if (!weighted(dpp->datapipe_v_datafmt[f].datafldfmt_cluster_accum))
      continue;
    dp_clear_dataval_fld(dpp, &v[f]);
    v[f].dataval_datatype = DP_DATATYPE_DBL;
    v[f].dataval_value.dblval = DP_NA_DBL;
  }
  return v;
}

/* Writes one cluster's summary (and its members to their companion file);
   0 or the failing copy or write result. */
static int write_cluster(ClusterRun *run, long ci, DATAPIPE *out, const char *oup_fn, const char *oup_fmt_fn,
                         int oup_comp_file) {
  DATAPIPE *dpp = run->dpp;
  const long start = run->g[ci];
  const long end = ci + 1 < run->n_clusters ? run->g[ci + 1] : run->n_recs;
  const long n = end - start;
  dp_clear_datavalp(dpp, run->v_accum);
  dp_clear_datavalp(dpp, run->v_wadj);
  if (oup_comp_file) {
    std::string name(strlen(oup_fn) + 32, '\0');
    snprintf(name.data(), name.size(), "%s.%ld", oup_fn, ci + 1);
    run->comp = dp_open_datapipe(name.c_str(), 2, oup_fmt_fn, 0, dpp->datapipe_msg_fcn, dpp->datapipe_userp);
    if (!run->comp)
      return 1;
  }
  for (long m = start; m < end; m++) {
    auto *para = (CLUSTER_PARA *)run->parap[m];
    dpp->datapipe_v_dataval = para->cluster_datavals;
    para->cluster_datavals = nullptr;
    if (run->comp) {
      dp_clear_datavals(run->comp);
      int rc = dp_cpy_datavals(dpp, run->comp, 1);
      if (!rc)
        rc = dp_write_datapipe(run->comp);
      if (rc)
        return rc;
    }
    dp_accum_dataval(dpp, run->str_tkn, run->v_accum, run->v_wadj, m == start, n);
    dp_free_datavals(dpp, &dpp->datapipe_v_dataval);
  }
  dp_close_datapipe(&run->comp);
  dpp->datapipe_v_dataval = dp_init_datavalp(dpp);
  dp_waccum_dataval(dpp, run->str_tkn, run->v_accum, run->v_wadj, dpp->datapipe_v_dataval, n);
  dp_clear_datavals(out);
  int rc = dp_cpy_datavals(dpp, out, 1);
  if (!rc)
    rc = dp_write_datapipe(out);
  dp_free_datavals(dpp, &dpp->datapipe_v_dataval);
  return rc;
}

int dp_cluster_datafile(DATAPIPE *dpp, const char *oup_fn, const char *oup_fmt_fn, int oup_comp_file) {
  DATAPIPE *out = dp_open_datapipe(oup_fn, 2, oup_fmt_fn, 0, dpp->datapipe_msg_fcn, dpp->datapipe_userp);
  if (!out)
    return DP_ERRDIE;
  const int64_t saved_pos = dp_getpos_datapipe(dpp);
  int result = 0;
  {
    DpTrapSave out_save(out);
    const int code = dp_trap_public(dpp, [&] {
      out->datapipe_longjmp_buff = dpp->datapipe_longjmp_buff;
      ClusterRun run(dpp);
      read_all_records(&run);
      char errbuf[256] = "";
      run.str_tkn = dp_pars_expr(dpp, "1", errbuf);
      if (!run.str_tkn)
        dp_errdie_fmt(dpp, "ERROR: %s", errbuf);
      for (int f = 0; f < dpp->datapipe_n_datafld && run.n_clusters > 0; f++)
        split_by_field(&run, f);
      dp_free_datavals(dpp, &dpp->datapipe_v_dataval);
      run.v_accum = accum_vector(dpp);
      run.v_wadj = accum_vector(dpp);
      for (long ci = 0; ci < run.n_clusters && !result; ci++)
        result = write_cluster(&run, ci, out, oup_fn, oup_fmt_fn, oup_comp_file);
    });
    if (code)
      result = DP_ERRDIE;
  }
  // Whatever happened, the input is left with a value vector of its own
  // (not a kept record's) and the caller's read position.
  dp_init_datavals(dpp);
  dp_setpos_datapipe(dpp, saved_pos);
  dp_close_datapipe(&out);
  return result;
}
