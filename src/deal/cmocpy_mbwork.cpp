// Work records of pools: their loss and recovery work vectors, their copies,
// and the no-activity mode in which a pool only amortises.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "deal/cmoutil.h"
#include "engine/mbs.h"

namespace {

bool threads_active(CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
}

CMO *top_deal(CMO *cmop) {
  CMO *top = threads_active(cmop) ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  return top ? top : cmop;
}

MB *pool_record(CMO *cmop) {
  return threads_active(cmop) ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp;
}

double *make_cells(CMO *cmop, int n) {
  return (double *)orvelsys_sizemalloc_exact((int64_t)std::max(n, 1) * (int64_t)sizeof(double), &cmop->cmo_orvelsys,
                                             nullptr);
}

void drop(CMO *cmop, double **loc) {
  if (*loc)
    orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

// The recovery-lag vectors, each lag + 1 cells: the first ten take part in
// the copy's size decision, the last two exist only for pools with a
// deferred-principal record.
double **lag_vect(MBWORK *wp, int i) {
  switch (i) {
    case 0:
      return &wp->w_vliq_surv_factor;
    case 1:
      return &wp->w_vliquidate;
    case 2:
      return &wp->w_vnetloss;
    case 3:
      return &wp->w_vintloss_sev;
    case 4:
      return &wp->w_vintloss_rec;
    case 5:
      return &wp->w_vservloss_rec;
    case 6:
      return &wp->w_vforbs_liqs[1];
    case 7:
      return &wp->w_vforbs_liqs[2];
    case 8:
      return &wp->w_vadvance_onliq;
    case 9:
      return &wp->w_vintloss_onliq;
    case 10:
      return &wp->w_vforbs_recs[1];
    case 11:
      return &wp->w_vforbs_recs[2];
    case 12:
      return &wp->w_vdefrprn_liqs;
    default:
      return &wp->w_vdefrprn_recs;
  }
}
constexpr int N_LAG_VECTS = 14;
constexpr int N_LAG_DECIDING = 10;
constexpr int LAG_DEFRPRN_FIRST = 12;

// The count-driven vectors with their count members.
struct CountVect {
  double *MBWORK::*member;
  short MBWORK::*count;
  short MB::*mb_count;  // the cash-flow record's count, or null for an int count
  int MB::*mb_int_count;
};
constexpr CountVect count_vects[] = {
    {&MBWORK::w_vdelayrec_amt, &MBWORK::w_n_delayrec_frac, &MB::mb_n_delayrec_frac, nullptr},
    {&MBWORK::w_vintloss_delayrec_amt, &MBWORK::w_n_intloss_delayrec_frac, &MB::mb_n_intloss_delayrec_frac, nullptr},
    {&MBWORK::w_vdelrec_prnpmt, &MBWORK::w_n_delinq_recov_frac, nullptr, &MB::mb_n_delinq_recov_frac},
    {&MBWORK::w_vdelrec_intpmt, &MBWORK::w_n_delinq_recov_frac, nullptr, &MB::mb_n_delinq_recov_frac},
    {&MBWORK::w_vdelrec_servfee, &MBWORK::w_n_delinq_recov_frac, nullptr, &MB::mb_n_delinq_recov_frac},
    {&MBWORK::w_vdelrec_prnlost, &MBWORK::w_n_delinq_recov_frac, nullptr, &MB::mb_n_delinq_recov_frac},
    {&MBWORK::w_vdelrec_residpmt, &MBWORK::w_n_delrec_residpmt, nullptr, &MB::mb_n_delrec_residpmt},
    {&MBWORK::w_vdelrec_hc_residpmt, &MBWORK::w_n_delrec_residpmt, nullptr, &MB::mb_n_delrec_residpmt},
};

int mb_count(const MB *mbp, const CountVect &v) {
  return v.mb_count ? mbp->*v.mb_count : mbp->*v.mb_int_count;
}

// Remakes the count-driven vectors of the groups whose count changes (or all
// with force) to the cash-flow record's counts.
void remake_count_vects(CMO *cmop, const MB *mbp, MBWORK *wp, bool force) {
  for (const CountVect &v : count_vects) {
    const int want = mb_count(mbp, v);
    // Groups share a count: the first vector of a group decides for all.
    const bool differs = force || wp->*v.count != want || !(wp->*v.member) != (want <= 0);
    if (!differs)
      continue;
    drop(cmop, &(wp->*v.member));
    if (want > 0)
      wp->*v.member = make_cells(cmop, want + 1);
  }
  for (const CountVect &v : count_vects)
    wp->*v.count = (short)mb_count(mbp, v);
}

void free_draw_ppc(CMO *cmop, MBWORK *wp) {
  if (!wp->w_draw_ppcp)
    return;
  if (wp->w_draw_ppcp->wppc_ramp)
    orvelsys_free(wp->w_draw_ppcp->wppc_ramp, 0, &cmop->cmo_orvelsys, nullptr);
  orvelsys_free(wp->w_draw_ppcp, 0, &cmop->cmo_orvelsys, nullptr);
  wp->w_draw_ppcp = nullptr;
}

}  // namespace

void cm_malloc_pi_workp_vects(CMO *cmop, POOL_INFO *pip, MBWORK *wp, int for_sm_wp) {
  wp->w_maximally_alloced_vects = 0;
  const MB *mbp = pool_record(cmop);
  const int lag = for_sm_wp ? 2 * mbp->mb_recov_lag : mbp->mb_recov_lag;
  wp->w_recov_lag = (short)lag;
  for (int i = 0; i < N_LAG_VECTS; i++)
    drop(cmop, lag_vect(wp, i));
  free_draw_ppc(cmop, wp);
  const bool deferred_principal = pip && pip->pi_servp && pip->pi_servp->cmpiserv_deferprnp;
  if (lag > 0)
    for (int i = 0; i < N_LAG_VECTS; i++)
      if (i < LAG_DEFRPRN_FIRST || deferred_principal)
        *lag_vect(wp, i) = make_cells(cmop, lag + 1);
  wp->w_n_partliq_frac = mbp->mb_n_partliq_frac;
  remake_count_vects(cmop, mbp, wp, true);
}

void cm_malloc_pi_mb_workp(CMO *cmop, POOL_INFO *pip) {
  if (!pip->pi_workp) {
    pip->pi_workp = (MBWORK *)orvelsys_sizemalloc_exact(sizeof(MBWORK), &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_did_allocate_pi_workp = 1;
    if (pip->pi_servp && (pip->pi_servp->cmpiserv2_flags & 0x800))
      pip->pi_workp->w_sm_wp = (MBWORK *)orvelsys_sizemalloc_exact(sizeof(MBWORK), &cmop->cmo_orvelsys, nullptr);
  }
  if (!cmop->cmo_deal_with_losses)
    return;
  cm_malloc_pi_workp_vects(cmop, pip, pip->pi_workp, 0);
  if (pip->pi_workp->w_sm_wp)
    cm_malloc_pi_workp_vects(cmop, pip, pip->pi_workp->w_sm_wp, 1);
}

void cm_realloc_wp_vects(CMO *cmop, MB *mbp, MBWORK *wp) {
  remake_count_vects(cmop, mbp, wp, false);
}

void cm_cpymalloc_wad_ratemod_list(CMO *cmop, WAD_RATEMOD *old_wad_ratemodp, WAD_RATEMOD *new_wad_ratemodp) {
  for (WAD_RATEMOD *from = old_wad_ratemodp->wadratemod_next; from; from = from->wadratemod_next) {
    WAD_RATEMOD *last = new_wad_ratemodp;
    while (last->wadratemod_next)
      last = last->wadratemod_next;
    auto *copy = (WAD_RATEMOD *)orvelsys_sizemalloc_exact(sizeof(WAD_RATEMOD), &cmop->cmo_orvelsys, nullptr);
    *copy = *from;
    copy->wadratemod_next = nullptr;
    last->wadratemod_next = copy;
  }
}

MBWORK *cmo_cpymalloc_mbworkp(CMO *cmop, MBWORK *new_mbworkp, MBWORK *old_mbworkp, int cpy_w_cfassump) {
  if (!old_mbworkp)
    cm_errdie(cmop, 0, nullptr, "CM_CPYMALLOC_MBWORKP:  old_mbworkp is NULL ", "", "");
  const bool reuse = new_mbworkp != nullptr;
  if (!reuse)
    new_mbworkp = (MBWORK *)orvelsys_sizemalloc_exact(sizeof(MBWORK), &cmop->cmo_orvelsys, nullptr);
  MBWORK *to = new_mbworkp;
  const MBWORK *from = old_mbworkp;
  CMO *top = top_deal(cmop);
  const int max_lag = top->cmo_save_deal_cfa_loss_recov_lag;
  if (from->w_recov_lag > max_lag) {
    char msg[200];
    snprintf(msg, sizeof msg,
             "CM_CPYMALLOC_MBWORKP: internal error: w_recov_lag %d exceeds the deal's largest recovery lag %d",
             from->w_recov_lag, max_lag);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
  }

  // The size decision is made on the target's counts before anything is copied.
  const int to_lag = to->w_recov_lag;
  short to_counts[std::size(count_vects)];
  for (size_t i = 0; i < std::size(count_vects); i++)
    to_counts[i] = to->*count_vects[i].count;
  bool maximal = false;
  if (!to->w_maximally_alloced_vects) {
    maximal = from->w_maximally_alloced_vects;
    for (int i = 0; i < N_LAG_DECIDING && !maximal; i++)
      if (*lag_vect((MBWORK *)from, i) && (!*lag_vect(to, i) || to_lag < from->w_recov_lag))
        maximal = true;
    for (size_t i = 0; i < std::size(count_vects) && !maximal; i++) {
      const CountVect &v = count_vects[i];
      if (from->*v.member && (!(to->*v.member) || to_counts[i] < from->*v.count))
        maximal = true;
    }
  }
  const bool flagged = to->w_maximally_alloced_vects || maximal;

  memcpy((void *)to, (const void *)from, offsetof(MBWORK, w_wadp));

  // One vector: cells to copy, the maximal size, and the target's known
  // size when it keeps its vector.
  auto one = [&](double **t, const double *f, int copy_cells, int max_cells, int kept_cells) {
    if (!f || maximal)
      drop(cmop, t);
    if (!f)
      return;
    // A kept vector shorter than the source's values is made again.
    if (*t && !flagged && kept_cells < copy_cells)
      drop(cmop, t);
    if (!*t)
      *t = make_cells(cmop, flagged ? std::max(max_cells, copy_cells) : copy_cells);
    memcpy(*t, f, (size_t)copy_cells * sizeof(double));
  };
  const int max_cf_cells = cmop->cmo_max_cf_vectsize + CMO_VECT_PAD;
  for (int i = 0; i < N_LAG_VECTS; i++)
    one(lag_vect(to, i), *lag_vect((MBWORK *)from, i), from->w_recov_lag + 1, max_lag + 1, to_lag + 1);
  for (size_t i = 0; i < std::size(count_vects); i++) {
    const CountVect &v = count_vects[i];
    one(&(to->*v.member), from->*v.member, from->*v.count + 1, max_cf_cells, to_counts[i] + 1);
  }
  if (maximal)
    to->w_maximally_alloced_vects = 1;

  if (from->w_wadp) {
    if (!to->w_wadp)
      to->w_wadp = (MBWORK_ADDL *)orvelsys_sizemalloc_exact(sizeof(MBWORK_ADDL), &cmop->cmo_orvelsys, nullptr);
    else
      cm_free_wadp(cmop, &to->w_wadp, 1);
    *to->w_wadp = *from->w_wadp;
    to->w_wadp->wad_vect_p = nullptr;
    to->w_wadp->wad_ratemod.wadratemod_next = nullptr;
    if (from->w_wadp->wad_ratemod.wadratemod_next)
      cm_cpymalloc_wad_ratemod_list(cmop, &from->w_wadp->wad_ratemod, &to->w_wadp->wad_ratemod);
  } else {
    cm_free_wadp(cmop, &to->w_wadp, 0);
  }

  if (from->w_savemp) {
    if (!to->w_savemp)
      to->w_savemp = (MBWORK_SAVEM *)orvelsys_sizemalloc_exact(sizeof(MBWORK_SAVEM), &cmop->cmo_orvelsys, nullptr);
    *to->w_savemp = *from->w_savemp;
  } else if (to->w_savemp) {
    orvelsys_free(to->w_savemp, 0, &cmop->cmo_orvelsys, nullptr);
    to->w_savemp = nullptr;
  }

  if (cpy_w_cfassump) {
    if (from->w_cfassump)
      to->w_cfassump =
          cm_cpymalloc_cfassump_length(cmop, reuse ? to->w_cfassump : nullptr, from->w_cfassump, 0, 0, nullptr);
    else if (reuse)
      cmo_mbwork_cfassum_free(cmop, to);
  }
  return to;
}

/* ---------------------------------------------------------------- */
/* The no-activity mode                                               */
/* ---------------------------------------------------------------- */

void cm_save_mbworkp_mode(CMO *cmop, MB *mbp) {
  MBWORK *wp = mbp->mb_workp;
  if (!wp->w_savemp)
    wp->w_savemp = (MBWORK_SAVEM *)orvelsys_sizemalloc_exact(sizeof(MBWORK_SAVEM), &cmop->cmo_orvelsys, nullptr);
  MBWORK_SAVEM *s = wp->w_savemp;
  // Inside a stretch the start age is 9999; the real one is kept.
  if (!wp->w_in_noactivity_mode)
    s->savem_amort_start_age = wp->w_amort_start_age;
  s->savem_prp_type = wp->w_prp_type;
  s->savem_init_prp_type = wp->w_init_prp_type;
  s->savem_prp_rate = wp->w_prp_rate;
  s->savem_def_type = wp->w_def_type;
  s->savem_def_rate = wp->w_def_rate;
  s->savem_intseverity_type = wp->w_intseverity_type;
  s->savem_total_repayment_rate = wp->w_total_repayment_rate;
  s->savem_n_delinq_rates = wp->w_n_delinq_rates;
  s->savem_n_delinq_recov_frac = wp->w_n_delinq_recov_frac;
  s->savem_can_draw = wp->w_can_draw;
  s->savem_has_pik_feature = wp->w_has_pik_feature;
}

void cmo_set_mbworkp_noactivity_mode(CMO *, MBWORK *wp, int call_mode) {
  if (call_mode == 0) {
    wp->w_amort_start_age = 9999;
    if (wp->w_has_pik_feature)
      wp->w_has_pik_feature = 2;
  }
  wp->w_prp_type = 0;
  wp->w_init_prp_type = 0;
  wp->w_prp_rate = 0;
  if (wp->w_def_type)
    wp->w_def_type = 94;
  wp->w_def_rate = 0;
  wp->w_total_repayment_rate = 0;
  wp->w_n_delinq_recov_frac = 0;
  wp->w_n_delinq_rates = 0;
  wp->w_can_draw = 0;
  wp->w_in_noactivity_mode = 1;
}

namespace {
// A rate vector's value for the current collateral period, or none when the
// vector does not apply yet.
bool rate_value(CMO *cmop, const MB *mbp, double *MB::*vect, int n, double *out) {
  const int end = n >= 1 ? n - mbp->mb_assum_vect_offset : n;
  if (cmop->cmo_collatper < end)
    return false;
  // A companion record runs two periods for each of its up record's.
  const MB *from = mbp->mb_up_mbp ? mbp->mb_up_mbp : mbp;
  const int k = mbp->mb_up_mbp ? (n + 1) / 2 : n;
  const double *v = from->*vect;
  if (!v || k < 0)
    return false;
  *out = v[k];
  return true;
}
}  // namespace

void cm_restore_mbwork_prep(CMO *cmop, MB *mbp, MBWORK *wp) {
  switch (wp->w_prp_type) {
    case 11:
    case 12:
    case 14:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 26: {
      if (!mbp->mb_vpreprates || !rate_value(cmop, mbp, &MB::mb_vpreprates, wp->w_nprepay_rates, &wp->w_prp_value))
        return;
      cmbs_prp_conv(wp, cmop->cmo_collatper);
      return;
    }
    case 70:
      // Only payment-to-payment periods convert a type-70 speed, as SMM.
      if (cmop->cmo_coll_1calcflow_fcn) {
        wp->w_prp_type = 1;
        cmbs_prp_conv(wp, cmop->cmo_collatper);
        wp->w_prp_type = 70;
      }
      return;
    default:
      cmbs_prp_conv(wp, cmop->cmo_collatper);
      return;
  }
}

void cm_restore_mbwork_loss(CMO *cmop, MB *mbp, MBWORK *wp) {
  const int def_type = wp->w_def_type;
  if (((def_type >= 11 && def_type <= 24) || def_type == 92) && wp->w_nlossrates > 0 && mbp->mb_vlossrates &&
      rate_value(cmop, mbp, &MB::mb_vlossrates, wp->w_nlossrates, &wp->w_def_value))
    cmbs_def_conv(wp, mbp);
  double v;
  if (wp->w_n_vseverity_rates > 0 && mbp->mb_vseverity_rates &&
      rate_value(cmop, mbp, &MB::mb_vseverity_rates, wp->w_n_vseverity_rates, &v))
    wp->w_loss_severity = wp->w_severity_method == 0 || wp->w_severity_method == 1 ? v / 100 : v;
  if (wp->w_n_vintloss_severity_rates > 0 && mbp->mb_vintloss_severity_rates &&
      rate_value(cmop, mbp, &MB::mb_vintloss_severity_rates, wp->w_n_vintloss_severity_rates, &v))
    wp->w_intloss_severity = v / 100;
}

void cm_restore_mbworkp_mode(CMO *cmop, MB *mbp) {
  MBWORK *wp = mbp->mb_workp;
  if (!wp || !wp->w_savemp)
    cm_errdie(cmop, 0, nullptr,
              "CM_RESTORE_MBWORKP_MODE: internal error: w_savemp is NULL(trying to restore without set) ", "", "");
  const MBWORK_SAVEM *s = wp->w_savemp;
  wp->w_amort_start_age = (short)s->savem_amort_start_age;
  // Amortisation should have started already: the payment is recomputed.
  if (s->savem_amort_start_age <= wp->w_wala + wp->w_cur_per)
    cmbs_recalc_pi_at_amort_start_age(wp);
  wp->w_prp_type = s->savem_prp_type;
  wp->w_init_prp_type = s->savem_init_prp_type;
  wp->w_prp_rate = s->savem_prp_rate;
  wp->w_def_type = s->savem_def_type;
  wp->w_def_rate = s->savem_def_rate;
  wp->w_intseverity_type = s->savem_intseverity_type;
  wp->w_total_repayment_rate = s->savem_total_repayment_rate;
  wp->w_n_delinq_rates = (short)s->savem_n_delinq_rates;
  wp->w_n_delinq_recov_frac = (short)s->savem_n_delinq_recov_frac;
  wp->w_can_draw = s->savem_can_draw;
  wp->w_has_pik_feature = s->savem_has_pik_feature;
  cm_restore_mbwork_prep(cmop, mbp, wp);
  cm_restore_mbwork_loss(cmop, mbp, wp);
  wp->w_in_noactivity_mode = 0;
}
