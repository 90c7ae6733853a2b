// Record files: amortization profiles of a reinvesting pool, derived from the
// principal paid and the amounts reinvested period by period.
#include <cmath>

#include "datapipe/datapipe_int.h"

namespace {

/* The period vectors, slot i for period i (from 1); slot 0 of R and P holds
   their sums. Given back on every way out. */
struct AmortRun {
  DATAPIPE *dpp;
  DATAPIPE *out = nullptr;
  double *r = nullptr, *p = nullptr, *init_frac = nullptr, *reinv_frac = nullptr;
  long cap_rp = 0, cap_if = 0;

  explicit AmortRun(DATAPIPE *d) : dpp(d) {}
  AmortRun(const AmortRun &) = delete;
  AmortRun &operator=(const AmortRun &) = delete;
  ~AmortRun() {
    dp_close_datapipe(&out);
    give(&r, cap_rp);
    give(&p, cap_rp);
    give(&init_frac, cap_if);
    give(&reinv_frac, cap_if);
  }
  void give(double **loc, long n) {
    if (*loc)
      orvelsys_free(*loc, n * (int64_t)sizeof(double), dp_sys(dpp), nullptr);
    *loc = nullptr;
  }
  /* Makes room for period i in R and P. */
  void room_rp(long i) {
    if (i < cap_rp)
      return;
    const long ncap = cap_rp * 2 + 8;
    const int64_t ob = cap_rp * (int64_t)sizeof(double), nb = ncap * (int64_t)sizeof(double);
    r = (double *)orvelsys_realloc(r, ob, nb, dp_sys(dpp), nullptr);
    p = (double *)orvelsys_realloc(p, ob, nb, dp_sys(dpp), nullptr);
    cap_rp = ncap;
  }
};

}  // namespace

static const char kWho[] = "ERROR: DP_UTIL_CALC_AMORT_FRAC: ";

/* Sends the message to msg_dpp's message function and ends the run through
   the trap of the input. */
[[noreturn]] __attribute__((format(printf, 3, 4))) static void amort_fail(DATAPIPE *dpp, DATAPIPE *msg_dpp,
                                                                          const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int len = snprintf(dpp->datapipe_tempbuff, sizeof dpp->datapipe_tempbuff, "%s", kWho);
  vsnprintf(dpp->datapipe_tempbuff + len, sizeof dpp->datapipe_tempbuff - (size_t)len, fmt, ap);
  va_end(ap);
  if (msg_dpp->datapipe_msg_fcn)
    msg_dpp->datapipe_msg_fcn(msg_dpp->datapipe_userp, dpp->datapipe_tempbuff);
  orvel_longjmp(&dpp->datapipe_longjmp_buff, 1);
}

static void send_msg(DATAPIPE *dpp, const char *msg) {
  if (dpp->datapipe_msg_fcn)
    dpp->datapipe_msg_fcn(dpp->datapipe_userp, msg);
}

static double env_number(DATAPIPE *dpp, const char *name) {
  const DATAENV *e = dp_envp_from_envname(dpp, name);
  if (!e)
    amort_fail(dpp, dpp, "ENV %s missing", name);
  if (e->dataenv_value.dataval_datatype != DP_DATATYPE_DBL || e->dataenv_value.dataval_value.dblval == DP_NA_DBL)
    amort_fail(dpp, dpp, "ENV %s must be a number", name);
  return e->dataenv_value.dataval_value.dblval;
}

static int need_field(DATAPIPE *dpp, DATAPIPE *owner, const char *name) {
  const int f = dp_fldname_to_fldno(owner, name);
  if (f < 0)
    amort_fail(dpp, owner, "field %s missing", name);
  return f;
}

/* A double field of the current record; any other type reads as missing. */
static double get_double(DATAPIPE *dpp, int fldno) {
  const DATAVALUE *v = &dpp->datapipe_v_dataval[fldno];
  if (v->dataval_datatype != DP_DATATYPE_DBL) {
    send_msg(dpp, "ERROR: DP_GET_DATAVAL: data type mismatch");
    return DP_NA_DBL;
  }
  return v->dataval_value.dblval;
}

static void set_double(DATAPIPE *dpp, int fldno, double val) {
  DATAVALUE *v = &dpp->datapipe_v_dataval[fldno];
  if (v->dataval_datatype != DP_DATATYPE_DBL) {
    send_msg(dpp, "ERROR: DP_SET_DATAVAL: data type mismatch");
    return;
  }
  v->dataval_value.dblval = val;
  v->dataval_value_set = 1;
}

static void calc_fractions(AmortRun *run, long n, long per, double bal) {
  const double *r = run->r, *p = run->p;
  double *init_frac = run->init_frac, *reinv_frac = run->reinv_frac;
  const long lmax = n - per;
  // Backward in time: each step uses only fractions of longer lags, set before it.
  for (long i = n; i >= per + 2; i--) {
    const long k = i - per;
    double t = 0;
    for (long j = per - 1; j >= 1 && i - j <= lmax; j--)
      t += r[j] * reinv_frac[i - j];
    if (i <= lmax)
      t += init_frac[i] * bal;
    reinv_frac[k] = (p[i] - t) / r[per];
    // Beyond the reinvestment period the initial balance amortizes like a reinvestment.
    if (k > per + 1)
      init_frac[k] = reinv_frac[k];
  }
  double sum = 0;
  for (long k = 2; k <= lmax; k++)
    sum += reinv_frac[k];
  reinv_frac[1] = 1 - sum;

  for (long i = per + 1; i >= 2; i--) {
    double t = 0;
    for (long j = i - 1; j >= 1 && i - j <= lmax; j--)
      t += r[j] * reinv_frac[i - j];
    init_frac[i] = (p[i] - t) / bal;
  }
  sum = 0;
  for (long k = 2; k <= n; k++)
    if (init_frac[k] != DP_NA_DBL)
      sum += init_frac[k];
  init_frac[1] = 1 - sum;
}

int dp_util_calc_amort_frac(DATAPIPE *dpp, const char *oup_fn, const char *oup_fmt_fn) {
  // Every failure, a failed read of the input included, ends here with the
  // output closed and the vectors freed, not in the caller's trap.
  const int code = dp_trap_public(dpp, [&] {
    AmortRun run(dpp);
    const double init_bal = env_number(dpp, "INIT_BAL");
    const double per_val = env_number(dpp, "REINV_PER");
    const long per = per_val >= 1e9 ? 1000000000L : per_val <= -1e9 ? -1000000000L : (long)per_val;
    const int f_reinv = need_field(dpp, dpp, "REINV_BAL");
    const int f_princ = need_field(dpp, dpp, "PRINC_PMT");
    // Without a reinvestment period the recursions would read before period 1.
    if (per < 1)
      amort_fail(dpp, dpp, "REINV_PER (%ld) must be at least 1", per);

    run.room_rp(0);
    run.r[0] = run.p[0] = 0;
    long n = 0;
    dp_seek_datapipe(dpp, 0, 0);
    while (dp_chk_read_datapipe(dpp) == 0) {
      const long i = ++n;
      run.room_rp(i);
      double rv = get_double(dpp, f_reinv);
      const double pv = get_double(dpp, f_princ);
      if (i > per)
        rv = 0;
      if (rv == DP_NA_DBL || rv < 0)
        amort_fail(dpp, dpp, "bad/missing REINV_BAL(%ld)", i);
      if (pv == DP_NA_DBL || pv < 0)
        amort_fail(dpp, dpp, "bad/missing PRINC_PMT(%ld)", i);
      run.r[i] = rv;
      run.p[i] = pv;
      run.r[0] += rv;
      run.p[0] += pv;
    }
    if (n <= per)
      amort_fail(dpp, dpp, "# of records (%ld) not longer than REINV_PER (%ld)", n, per);
    if (std::fabs(run.r[0] + init_bal - run.p[0]) > 1)
      amort_fail(dpp, dpp, "sum of PRINC_PMT (%.2f) not match sum of INIT_BAL, REINV_BAL (%.2f)", run.p[0],
                 run.r[0] + init_bal);
    const double bal = run.p[0] - run.r[0];
    // Both divisors of the recursions must be non-zero.
    if (std::fabs(bal) < 1e-6)
      amort_fail(dpp, dpp, "initial balance (%.2f) is zero", bal);
    if (n - per >= 2 && run.r[per] == 0)
      amort_fail(dpp, dpp, "REINV_BAL(%ld) of the last reinvestment period is zero", per);

    run.out = dp_open_datapipe(oup_fn, 2, oup_fmt_fn, 0, dpp->datapipe_msg_fcn, dpp->datapipe_userp);
    if (!run.out)
      amort_fail(dpp, dpp, "failed to open output file (%s)", oup_fn);
    DpTrapSave out_save(run.out);
    run.out->datapipe_longjmp_buff = dpp->datapipe_longjmp_buff;
    const int f_init = need_field(dpp, run.out, "INIT_AMORT_FRAC");
    const int f_rfrac = need_field(dpp, run.out, "REINV_AMORT_FRAC");

    run.cap_if = n + 1;
    run.init_frac = (double *)orvelsys_sizemalloc_raw(run.cap_if * (int64_t)sizeof(double), dp_sys(dpp), nullptr);
    run.reinv_frac = (double *)orvelsys_sizemalloc_raw(run.cap_if * (int64_t)sizeof(double), dp_sys(dpp), nullptr);
    for (long i = 0; i <= n; i++)
      run.init_frac[i] = run.reinv_frac[i] = DP_NA_DBL;
    calc_fractions(&run, n, per, bal);

    dp_seek_datapipe(dpp, 0, 0);
    for (long i = 1; dp_chk_read_datapipe(dpp) == 0; i++) {
      // The output starts each record empty, so no value of the previous record stays.
      dp_clear_datavals(run.out);
      if (dp_cpy_datavals(dpp, run.out, 1))
        amort_fail(dpp, dpp, "failed to copy data to output file (%s)", oup_fn);
      set_double(run.out, f_init, i <= n ? run.init_frac[i] : DP_NA_DBL);
      set_double(run.out, f_rfrac, i <= n ? run.reinv_frac[i] : DP_NA_DBL);
      if (dp_write_datapipe(run.out))
        amort_fail(dpp, dpp, "failed to write to output file (%s)", oup_fn);
    }
  });
  return code ? 1 : 0;
}
