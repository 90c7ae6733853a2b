// Bond values of pools: each pool's balance counts at a per-period factor
// from its group's bond-value settings (cap, coupon-to-coupon limit,
// amortisation of a notional bond, present value of the scheduled flows at
// zero prepayment); and the scheduled weighted average lives of a pool.
#include <algorithm>
#include <cmath>
#include <vector>

#include "deal/cmoerr.h"
#include "deal/cmoiface.h"
#include "engine/cmmbuser.h"
#include "engine/cmoccf.h"
#include "engine/mbs.h"
#include "parser/cmopars_collat.h"
#include "sys/datecalc.h"

namespace {

constexpr double NO_CAP = 9999;
constexpr int FREQ_DAILY = 366;
constexpr int AGENCY_FHLMC = 2;
constexpr int NET_GROSS = -2, NET_SERVFEE = -4;
constexpr int SERV_GROSS = -2, SERV_NETCOUPON = -3;
constexpr int LAG_MONTHS = 12;
constexpr double SCHED_BALANCE = 1e9;
enum { TEST_LT, TEST_LE, TEST_GT, TEST_GE };

bool threads_active(CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
}

MB *pool_mb_in_use(CMO *cmop) {
  MB *mbp = threads_active(cmop) ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp;
  if (!mbp)
    cm_fatalf(cmop, "Internal error: bond values of a pool without its pool MB");
  return mbp;
}

CMO__GROUP *group_by_number(CMO *cmop, int groupno) {
  CMO__GROUP *g =
      cmop->cmo_vgroupp && groupno >= 0 && groupno <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[groupno] : nullptr;
  return g ? g : cm_group_errdieno(cmop, groupno);
}

double *new_vect(CMO *cmop, int cells) {
  return (double *)orvelsys_sizemalloc_exact(sizeof(double) * cells, &cmop->cmo_orvelsys, nullptr);
}

// A projection's MB, released however the projection ends.
struct TempMb {
  CMO *cmop;
  MB *mbp = nullptr;
  explicit TempMb(CMO *c) : cmop(c) { mbp = cmo_temp_mb_alloc(c); }
  ~TempMb() {
    if (!mbp)
      return;
    cmo_mb_free(cmop, mbp, 0);
    orvelsys_free(mbp, 0, &cmop->cmo_orvelsys, nullptr);
  }
  TempMb(const TempMb &) = delete;
  TempMb &operator=(const TempMb &) = delete;
};

// The deal's activity assumptions off and its collateral DEFINE variables
// not accumulated, for the length of a private projection.
struct NoActivity {
  CMO *cmop;
  SAVE_CFASSUM_NO_ACTIVITY save{};
  MBWORK_SAVEM save_mb{};
  char not_accum;
  explicit NoActivity(CMO *c) : cmop(c), not_accum(c->cmo_not_accum_define_collat_vars) {
    cmo_reset_assum_no_activity(cmop, nullptr, 5, &save, &save_mb);
    cmop->cmo_not_accum_define_collat_vars = 1;
  }
  ~NoActivity() {
    cmo_reset_assum_no_activity(cmop, nullptr, 2, &save, &save_mb);
    cmop->cmo_not_accum_define_collat_vars = not_accum;
  }
  NoActivity(const NoActivity &) = delete;
  NoActivity &operator=(const NoActivity &) = delete;
};

// The pool's terms rolled forward to the deal's first period; rolled back
// once the projection ran, or when it fails.
struct Roll {
  POOL_INFO *pip;
  int k = 0;
  Roll(POOL_INFO *p, int months) : pip(p), k(months) { shift(k); }
  void undo() {
    shift(-k);
    k = 0;
  }
  ~Roll() { shift(-k); }
  void shift(int by) {
    pip->pi_remterm -= by;
    pip->pi_bvremterm -= by;
    pip->pi_wala_raw += by;
    pip->pi_wala += by;
    pip->pi_age_since_issue += by;
  }
  Roll(const Roll &) = delete;
  Roll &operator=(const Roll &) = delete;
};

// Entry j of the factors being written; cells past the vector are not ours.
struct Target {
  double *v;
  int offset, cells;
  bool has(int j) const { return j >= 0 && j + offset < cells && j + offset >= 0; }
  double get(int j) const { return has(j) ? v[j + offset] : 0; }
  void set(int j, double x) const {
    if (has(j))
      v[j + offset] = x;
  }
};

bool leap_year(int y) {
  return y > 0 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

bool takes_part(const BVINFO *b, double netrate) {
  switch (b->bvi_pvn_boolt) {
    case TEST_LT:
      return netrate < b->bvi_pvn_testrate;
    case TEST_LE:
      return netrate <= b->bvi_pvn_testrate;
    case TEST_GT:
      return netrate > b->bvi_pvn_testrate;
    case TEST_GE:
      return netrate >= b->bvi_pvn_testrate;
    default:
      return true;
  }
}

// The deal's scratch MB, made on first use; pools running on threads each
// take a private one, since the deal's is shared by all of them.
struct ScratchMb {
  CMO *cmop;
  MB *mbp = nullptr;
  bool own = false;
  explicit ScratchMb(CMO *c) : cmop(c) {
    if (threads_active(c)) {
      mbp = cmo_temp_mb_alloc(c);
      own = true;
      return;
    }
    if (!c->cmo_temp_mbp)
      c->cmo_temp_mbp = cmo_temp_mb_alloc(c);
    mbp = c->cmo_temp_mbp;
  }
  ~ScratchMb() {
    if (!own)
      return;
    cmo_mb_free(cmop, mbp, 0);
    orvelsys_free(mbp, 0, &cmop->cmo_orvelsys, nullptr);
  }
  ScratchMb(const ScratchMb &) = delete;
  ScratchMb &operator=(const ScratchMb &) = delete;
};

// Cells of an MB's vectors.
int mb_cells(CMO *cmop, const MB *mbp) {
  return (mbp->mb_alloc_max_cf_vectsize > 0 ? mbp->mb_alloc_max_cf_vectsize : cmop->cmo_max_cf_vectsize) + CMO_VECT_PAD;
}

// The amortisation of a notional bond against the pool's own scheduled
// amortisation, period by period.
void amortisation_factors(CMO *cmop, POOL_INFO *pip, const BVINFO *bvip, double *factors, int cells) {
  ScratchMb scratch(cmop);
  MB *mb = scratch.mbp;
  cm_pi_to_mbs_more(cmop, pip, mb, 0);
  mb->mb_servrate = pip->pi_bvservfee;
  mb->mb_curbalance = SCHED_BALANCE;
  mb->mb_preptype = 0;
  mb->mb_curage = (int16_t)(mb->mb_ncoups - pip->pi_bvremterm - pip->pi_wala_raw);
  mb->mb_wala = mb->mb_wala_psa = 0;
  KeepValue keep_accum(cmop->cmo_not_accum_define_collat_vars);
  cmop->cmo_not_accum_define_collat_vars = 1;
  const int n = std::min({(int)mb->mb_ncoups, cells - 1, mb_cells(cmop, mb) - 1});
  mb->mb_recalcflows = 1;
  cmbs__calcflows_limited(mb, mb->mb_ncoups, mb->mb_ncoups);
  std::vector<double> sched(mb->mb_vbalance, mb->mb_vbalance + n + 1);
  mb->mb_curbalance = pip->pi_init_bv_factor * SCHED_BALANCE;
  mb->mb_netrate = bvip->bvi_amrt_rate;
  mb->mb_freq = (int16_t)bvip->bvi_amrt_freq;
  mb->mb_recalcflows = 1;
  cmbs__calcflows_limited(mb, mb->mb_ncoups, mb->mb_ncoups);
  for (int t = 0; t <= n && t <= mb->mb_ncoups && sched[t] > 0 && mb->mb_vbalance[t] > 0; t++) {
    const double r = mb->mb_vbalance[t] / sched[t];
    factors[t] = factors[t] <= 0 ? r : factors[t] * r;
  }
}

}  // namespace

BVINFO *cm_get_group_bvip(CMO *cmop, CMO__GROUP *groupp, int addl_no, int addnew) {
  BVINFO **loc = &groupp->group_bvip;
  for (; *loc; loc = &(*loc)->bvi_next)
    if ((*loc)->bvi_addl_no == addl_no)
      return *loc;
  if (addnew) {
    *loc = (BVINFO *)orvelsys_sizemalloc_exact(sizeof(BVINFO), &cmop->cmo_orvelsys, nullptr);
    (*loc)->bvi_addl_no = addl_no;
    return *loc;
  }
  for (int i = 0; groupp->group_v_ups && i < groupp->group_n_ups; i++) {
    const int up = groupp->group_v_ups[i];
    CMO__GROUP *parent = cmop->cmo_vgroupp && up >= 0 && up <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[up] : nullptr;
    // The tree has no cycles; a group naming itself adds nothing.
    if (parent && parent != groupp)
      if (BVINFO *b = cm_get_group_bvip(cmop, parent, addl_no, 0))
        return b;
  }
  return nullptr;
}

void cmo_calc_bv_factors(CMO *cmop, POOL_INFO *pip, int start_per) {
  if (pip->pi_internalp && pip->pi_internalp != CMO_PI_INTERNAL_DUMMY_NOT_SETUP &&
      pip->pi_internalp != CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP)
    cm_free_piinternal_bvinfo(cmop, pip, (PI_INTERNAL *)pip->pi_internalp);
  const int n = cmop->cmo_bv_addl_strv ? cmop->cmo_bv_addl_strv->strv_n : 0;
  for (int i = 0; i < n; i++)
    cm_calc_bv_factors(cmop, pip, start_per, n, i);
  cm_calc_bv_factors(cmop, pip, start_per, 0, 0);
}

void cm_calc_bv_factors(CMO *cmop, POOL_INFO *pip, int start_per, int n_addl_bvi, int ith_addl_bvi) {
  const bool main = n_addl_bvi < 1;
  CMO__GROUP *g = group_by_number(cmop, pip->pi_groupno);
  BVINFO *b = cm_get_group_bvip(cmop, g, main ? 0 : ith_addl_bvi + 1, 0);
  if (!b)
    return;
  double *factor, **factors;
  if (main) {
    factor = &pip->pi_bv_factor;
    factors = &pip->pi_bv_factors;
  } else {
    PI_INTERNAL *pi = cm_own_piinternal(cmop, pip);
    if (!pi->piinternal_v_bvip) {
      pi->piinternal_v_bvip =
          (PI_BVINFO **)orvelsys_sizemalloc_exact(sizeof(PI_BVINFO *) * n_addl_bvi, &cmop->cmo_orvelsys, nullptr);
      pi->piinternal_n_bvip = n_addl_bvi;
    }
    if (ith_addl_bvi >= pi->piinternal_n_bvip)
      cm_fatalf(cmop, "Internal error: bond-value record %d of %d", ith_addl_bvi + 1, pi->piinternal_n_bvip);
    PI_BVINFO *&rec = pi->piinternal_v_bvip[ith_addl_bvi];
    if (!rec)
      rec = (PI_BVINFO *)orvelsys_sizemalloc_exact(sizeof(PI_BVINFO), &cmop->cmo_orvelsys, nullptr);
    factor = &rec->pibvi_factor;
    factors = &rec->pibvi_factors;
  }
  const int cells = cm_bv_vect_cells(cmop);

  double cap;
  if (pip->pi_bv_cap > 0) {
    cap = pip->pi_bv_cap;
  } else if (b->bvi_bvcap_val > 0) {
    cap = b->bvi_bvcap_val;
  } else if (!b->bvi_bvcap && (b->bvi_ctoc || b->bvi_pvn || b->bvi_amrt)) {
    cap = NO_CAP;
  } else if (cmop->cmo_bv_reinv[0] < 1e-9) {
    cap = 1;
  } else {
    cap = NO_CAP;
    if (!*factors)
      *factors = new_vect(cmop, cells);
    // The coupon with its reinvestment income against the discount rate.
    for (int t = 0; t <= pip->pi_bvremterm && t < cells; t++)
      (*factors)[t] = (1 + pip->pi_netcoupon / 1200) *
                      (1 + ndays_reinv_this_per(cmop, t, pip, 1) * bvrate_reinv_this_per(cmop, t)) /
                      (1 + b->bvi_pvn_discrate / 1200);
  }
  *factor = cap;

  if (b->bvi_ctoc) {
    if (!(b->bvi_ctoc_basis > 0))
      cm_fatalf(cmop, "CMOCCF: coup-to-coup basis?");
    *factor = std::min(*factor, pool_mb_in_use(cmop)->mb_netrate / b->bvi_ctoc_basis);
  }
  if (pip->pi_pctprincipal < 1e-5 || (!b->bvi_pvn && !b->bvi_amrt))
    return;

  if (b->bvi_amrt) {
    if (!*factors)
      *factors = new_vect(cmop, cells);
    amortisation_factors(cmop, pip, b, *factors, cells);
  }
  if (b->bvi_pvn && takes_part(b, pool_mb_in_use(cmop)->mb_netrate)) {
    if (!*factors) {
      *factors = new_vect(cmop, cells);
      std::fill(*factors, *factors + std::min(cells, 1236), cap);
    }
    cmo_0psa_bondval(cmop, pip, b, *factors, start_per);
  }
}

int cmo_0psa_bondval(CMO *cmop, POOL_INFO *pip, BVINFO *bvip, double *v0psa_factors, int start_per) {
  if (!v0psa_factors)
    cm_fatalf(cmop, "NULL Bondvals vector for 0prepay");
  MB *pool_mb = pool_mb_in_use(cmop);
  const int freq = bvip->bvi_pvn_discfreq;
  // Whole months per discount step: a frequency that does not divide a
  // year into months has none.
  if (freq != FREQ_DAILY && (freq < 1 || freq > 12 || 12 % freq != 0))
    cm_fatalf(cmop, "CMO_0PSA_BONDVAL: for pool %.100s discount frequency %d is not DAILY nor a divisor of 12",
              pip->pi_pnum, freq);
  NoActivity quiet(cmop);
  const bool rolled = pip->pi_armp || pip->pi_servp || pip->pi_amort_type;
  Roll roll(pip, rolled ? cmop->cmo_startper - 1 : 0);
  TempMb temp(cmop);
  MB *mb = temp.mbp;

  if (pip->pi_armp) {
    cm_pi_to_mbs_more(cmop, pip, mb, 0);
    cmo_pi_to_mbs_arm(cmop, pip, mb, 1, 0);
    if (mb->mb_vindexrates)
      mb->mb_vindexrates[1] = 0;
    mb->mb_nindexrates = 1;
  } else if (pip->pi_servp || pip->pi_amort_type) {
    cm_pi_to_mbs_more(cmop, pip, mb, 0);
  } else {
    if (pip->pi_balloon_io)
      cm_pi_to_mbs_more(cmop, pip, mb, 0);
    mb->mb_curbalance = SCHED_BALANCE;
  }

  mb->mb_ncoups = (int16_t)std::max({(int)pool_mb->mb_ncoups, pip->pi_remterm, pip->pi_bvremterm});
  mb->mb_pctprincipal = pip->pi_pctprincipal;
  mb->mb_pctinterest = pip->pi_pctinterest;
  double net = pool_mb->mb_netrate;
  const double n_code = bvip->bvi_pvn_netrate;
  if (n_code >= 0)
    net = n_code;
  else if (n_code == NET_GROSS)
    net = pip->pi_servfee + net;
  else if (n_code == NET_SERVFEE)
    net = pip->pi_servfee;
  double serv = pip->pi_bvservfee;
  const double s_code = bvip->bvi_pvn_servrate;
  if (s_code >= 0)
    serv = s_code;
  else if (s_code == SERV_GROSS)
    serv = pip->pi_servfee + pip->pi_netcoupon;
  else if (s_code == SERV_NETCOUPON)
    serv = pip->pi_netcoupon;
  if (bvip->bvi_pvn_grossrate > 0)
    serv = bvip->bvi_pvn_grossrate - net;
  mb->mb_netrate = net;
  mb->mb_servrate = serv;
  // A term already run out projects nothing.
  int T = std::max(0, bvip->bvi_pvn_remterm >= 1 ? bvip->bvi_pvn_remterm - cmop->cmo_collatper : pip->pi_bvremterm);
  mb->mb_curage = (int16_t)std::max(0, mb->mb_ncoups - T);
  mb->mb_preptype = 0;
  mb->mb_losstype = 0;
  if (start_per > 0) {
    mb->mb_user_1per_fcn = pool_mb->mb_user_1per_fcn;
    mb->mb_user_1per_fcn_arga = pool_mb->mb_user_1per_fcn_arga;
    mb->mb_user_1per_fcn_argb = pool_mb->mb_user_1per_fcn_argb;
  }

  const int cells = cm_bv_vect_cells(cmop);
  Target target{v0psa_factors, rolled ? cmop->cmo_startper - 1 : 0, cells};
  if (!rolled && pip->pi_curbal >= 0.0005 && pip->pi_curpmt >= 0.0005 &&
      (pip->pi_noamort_mos == 0 || pip->pi_noamort_mos < pip->pi_wala)) {
    const double r = (net + serv) / 1200;
    const double n = cm_calc_pool_remterm(cmop, pip->pi_curbal, r, pip->pi_curpmt);
    if (n < 0)
      cm_fatalf(cmop, "CMO_0PSA_BONDVAL: for pool %.100s unable to calc remterm from pi_curpmt = %f", pip->pi_pnum,
                pip->pi_curpmt);
    mb->mb_init_payment = cm_calc_pool_curpmt(cmop, mb->mb_curbalance, r, n + cmop->cmo_startper - 1, 0);
  }

  const bool plus_fee = bvip->bvi_pvn_discrate_plusfee;
  const double R = bvip->bvi_pvn_discrate + (plus_fee ? serv : 0);
  const bool daily = freq == FREQ_DAILY;
  const int m = daily ? 1 : 12 / freq;
  const double d = daily ? 1 : 1 / (1 + R / (freq * 100.0));

  mb->mb_curfactor = pool_mb->mb_curfactor;
  mb->mb_freq = pool_mb->mb_freq;
  mb->mb_delaydays = pool_mb->mb_delaydays;
  mb->mb_balloon_term = pool_mb->mb_balloon_term;
  mb->mb_balloon_pmt_sched = pool_mb->mb_balloon_pmt_sched;

  if (T + m > cmop->cmo_max_cf_vectsize)
    T = std::max(0, cmop->cmo_max_cf_vectsize - m);
  cmbs__calcflows_limited(mb, T + m, T + m);

  double *CF = mb->mb_vcashflow, *BAL = mb->mb_vbalance, *P = mb->mb_vprincipal, *I = mb->mb_vinterest;
  if (n_code == NET_GROSS && mb->mb_vservfeeamt)
    for (int j = 1; j <= T + m; j++)
      CF[j] += mb->mb_vservfeeamt[j];
  roll.undo();

  const bool lag = pip->pi_agency == AGENCY_FHLMC && cmop->cmo_bvo_princlag;
  if (lag) {
    for (int p = T + 1; p <= T + LAG_MONTHS; p++) {
      P[p] = I[p] = CF[p] = BAL[p] = 0;
      if (mb->mb_vlossprincipal)
        mb->mb_vlossprincipal[p] = 0;
      if (mb->mb_vrecovprincipal)
        mb->mb_vrecovprincipal[p] = 0;
    }
    // Principal is passed on a year late and earns the net rate meanwhile.
    std::vector<double> L(T + LAG_MONTHS + 1, 0.0);
    for (int j = T; j >= 0; j--) {
      L[j] -= P[j];
      L[std::min(j + LAG_MONTHS, T)] += P[j];
    }
    for (int j = T + LAG_MONTHS; j >= 1; j--)
      CF[j] += L[j];
    double U = 0;
    for (int j = 1; j <= T + LAG_MONTHS; j++) {
      U -= L[j - 1];
      CF[j] += net * U / 1200;
    }
  }

  const int last = lag ? T + LAG_MONTHS : T;
  const int E = (last + m - 1) / m * m;
  auto reinv = [&](int t) { return 1 + ndays_reinv_this_per(cmop, t, pip, 0) * bvrate_reinv_this_per(cmop, t); };
  const double pct = pip->pi_pctprincipal / 100;
  double A = 0;
  int year = 0, month = 0;
  for (int p = E - m; p >= start_per; p -= m) {
    double W = 0;
    for (int k = 1; k <= m; k++)
      W += CF[p + k] * reinv(p + k);
    double D = d;
    if (plus_fee)
      D += BAL[p] * cmop->cmo_expense_dealbal;
    if (daily) {
      if (p == E - m) {
        const long paydate = cm_curper_to_deal_paydate(cmop, cmop->cmo_startper + p);
        year = (int)(paydate / 10000);
        month = (int)(paydate / 100 % 100);
      } else if (--month < 1) {
        month = 12;
        year--;
      }
      const int x = orvel_days_in_month(month, year);
      D = std::pow(1 + R / (leap_year(year) ? 36600 : 36500), -x);
    }
    A = (A + W) * D;
    const double basis = BAL[p] * pct;
    const double V = basis < 0.01 ? 0 : A / basis;
    if (!lag) {
      if (V < target.get(p) || start_per > 0)
        target.set(p, V);
      for (int j = p + 1; j <= p + m - 1; j++)
        target.set(j, target.get(p));
      continue;
    }
    if (p <= 11)
      continue;
    double V2 = A, W2 = 0;
    for (int k = 0; k <= 11; k++) {
      W2 += I[p - LAG_MONTHS] * reinv(p - k);
      if ((k + 1) % m == 0) {
        V2 = (V2 + W2) * D;
        W2 = 0;
      }
    }
    V2 = BAL[p - LAG_MONTHS] < 0.01 ? 0 : V2 / (BAL[p - LAG_MONTHS] * pct);
    if (V2 < target.get(p - LAG_MONTHS))
      target.set(p - LAG_MONTHS, V2);
    for (int j = p - 11; j <= p - 13 + m; j++)
      target.set(j, target.get(p - LAG_MONTHS));
  }
  return pool_mb->mb_ncoups;
}

void cmo_calc_start_sched_cf_wals_vect(CMO *cmop, POOL_INFO *pip) {
  ScratchMb scratch(cmop);
  MB *mb = scratch.mbp;
  cm_pi_to_mbs_more(cmop, pip, mb, 0);
  if (pip->pi_armp)
    cmo_pi_to_mbs_arm(cmop, pip, mb, 1, 0);
  {
    CFASSUM *cfa = cm_mb_user_cfassump(cmop);
    struct Amort {
      CFASSUM *cfa;
      int saved;
      ~Amort() {
        if (cfa)
          cfa->cfa_force_loan_amort = saved;
      }
    } amort{cfa, cfa ? cfa->cfa_force_loan_amort : 0};
    if (cfa)
      cfa->cfa_force_loan_amort = 0;
    NoActivity quiet(cmop);
    struct Recalc {
      MB *mb;
      ~Recalc() { mb->mb_recalcflows = 0; }
    } recalc{mb};
    mb->mb_recalcflows = 1;
    cmbs__calcflows_limited(mb, mb->mb_ncoups, mb->mb_ncoups);
  }
  mb->mb_delaydays = 30;
  mb->mb_freq = 12;
  mb->mb_curage = 0;

  if (!pip->pi_servp)
    cm_malloc_piservp(cmop, pip);
  CMO_PISERV_INFO *s = pip->pi_servp;
  s->cmpiserv2_flags &= ~0x80u;
  s->cmpiserv_flags |= 0x4;
  const int cells = cm_bv_vect_cells(cmop);
  if (!s->cmpiserv_sched_wals)
    s->cmpiserv_sched_wals = new_vect(cmop, cells);
  for (int t = 0; t <= mb->mb_ncoups && t < cells && t < mb_cells(cmop, mb); t++)
    s->cmpiserv_sched_wals[t] = cmbs_wal_for_per(mb, 0, 1, t);
}
