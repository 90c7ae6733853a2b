// Copies of a run's cash-flow assumptions: the deep copy that workers, pools
// and work records keep, the top deal's saved copy of the caller's record,
// and the deal-determined assumptions applied to it.
#include <algorithm>
#include <cstring>

#include "deal/cmoutil.h"

namespace {

constexpr const char *MSG_PREFIX = "CM_CPYMALLOC_CFASSUMP:  new_cfassump field ";

// One deep copy in progress.
struct Copy {
  CMO *cmop;
  ORVELSYS *sysp;
  CFASSUM *to;
  const CFASSUM *from;
  const CFASSUM &prev;  // the target as it was before the copy
  bool reuse;
  bool update;
  int collatper;
  CFASSUM *len;
  bool check;  // only look for a vector the target cannot take

  void *alloc(int n, size_t elt) const {
    return orvelsys_sizemalloc_exact(((int64_t)n + 1) * (int64_t)elt, sysp, nullptr);
  }
  void release(void *v) const {
    if (v && v != CMO_ZEROVECT)
      orvelsys_free(v, 0, sysp, nullptr);
  }
  void mark(int *len_n, int n) const {
    *len_n = n;
    len->cfa_speed_fcn_userp = len;
  }

  /* One counted vector of a group: to_v/from_v/prev_v the member in target,
     source and saved target; n the source's count; alloc_n the count the
     group's buffers were made for (length record, else the saved target's
     count); len_n the length record's count member or null. */
  void vect(void **to_v, void *from_v, void *prev_v, int n, int alloc_n, int *len_n, size_t elt, const char *name,
            bool whole) const {
    if (check) {
      if (reuse && from_v && from_v != CMO_ZEROVECT && !prev_v && !len_n) {
        char msg[200];
        snprintf(msg, sizeof msg, "%s%s is NULL ", MSG_PREFIX, name);
        cm_errdie(cmop, 0, nullptr, msg, "", "");
      }
      return;
    }
    if (!from_v) {
      // Nothing refers to a buffer the source lacks any more.
      if (reuse)
        release(prev_v);
      return;
    }
    n = std::max(n, 0);
    const bool from_zero = from_v == CMO_ZEROVECT;
    if (from_zero && (!reuse || !prev_v || prev_v == CMO_ZEROVECT)) {
      *to_v = CMO_ZEROVECT;  // shared, read-only
      return;
    }
    if (!reuse) {
      *to_v = alloc(n, elt);
    } else if (prev_v && prev_v != CMO_ZEROVECT) {
      *to_v = prev_v;
      // A buffer is known to hold its recorded count + 1; a longer source
      // gets a new one.
      if (alloc_n < n) {
        release(prev_v);
        *to_v = alloc(n, elt);
        if (len_n)
          mark(len_n, n);
      }
    } else {
      // A length record lets the target take a new vector; a target sharing
      // the zero vector gets a buffer of its own for the source's values.
      *to_v = alloc(n, elt);
      if (len_n)
        mark(len_n, n);
    }
    char *dst = (char *)*to_v;
    if (update && !whole) {
      const int k = std::max(std::min(collatper, n), 0);
      if (from_zero)
        memset(dst + (size_t)k * elt, 0, elt);
      else
        memcpy(dst + (size_t)k * elt, (const char *)from_v + (size_t)k * elt, elt);
    } else if (from_zero) {
      memset(dst, 0, ((size_t)n + 1) * elt);
    } else {
      memcpy(dst, from_v, ((size_t)n + 1) * elt);
    }
  }

  // The group's allocated count, read once before any vector of the group.
  int group_alloc(int CFASSUM::*count) const { return len ? len->*count : prev.*count; }
  int *len_count(int CFASSUM::*count) const { return len ? &(len->*count) : nullptr; }

  template <class T>
  void one(T *CFASSUM::*v, int CFASSUM::*count, const char *name, bool whole = false) const {
    vect((void **)&(to->*v), (void *)(from->*v), (void *)(prev.*v), from->*count, group_alloc(count), len_count(count),
         sizeof(T), name, whole);
  }
  template <class T>
  void in_group(T *CFASSUM::*v, int CFASSUM::*count, int alloc_n, const char *name, bool whole = false) const {
    vect((void **)&(to->*v), (void *)(from->*v), (void *)(prev.*v), from->*count, alloc_n, len_count(count), sizeof(T),
         name, whole);
  }
};

template <class T>
T *copy_vect(ORVELSYS *sysp, const T *v, int n) {
  if (!v)
    return nullptr;
  n = std::max(n, 0);
  T *out = (T *)orvelsys_sizemalloc_exact(((int64_t)n + 1) * (int64_t)sizeof(T), sysp, nullptr);
  memcpy(out, v, ((size_t)n + 1) * sizeof(T));
  return out;
}

template <class T>
T *copy_rec(ORVELSYS *sysp, const T *r) {
  T *out = (T *)orvelsys_sizemalloc_exact(sizeof(T), sysp, nullptr);
  *out = *r;
  return out;
}

CFASSUM_RATEMOD **copy_ratemods(ORVELSYS *sysp, CFASSUM_RATEMOD *const *v) {
  int k = 0;
  while (v[k])
    k++;
  auto **out = (CFASSUM_RATEMOD **)orvelsys_sizemalloc_exact(((int64_t)k + 1) * (int64_t)sizeof(void *), sysp, nullptr);
  for (int i = 0; i < k; i++) {
    out[i] = copy_rec(sysp, v[i]);
    out[i]->cfaratemod_vrate = copy_vect(sysp, v[i]->cfaratemod_vrate, v[i]->cfaratemod_nrate);
  }
  return out;
}

CFASSUM_FORB_RECOV **copy_forb_recovs(ORVELSYS *sysp, CFASSUM_FORB_RECOV *const *v) {
  auto **out =
      (CFASSUM_FORB_RECOV **)orvelsys_sizemalloc_exact(CFASSUM_N_FORB_RECOV * (int64_t)sizeof(void *), sysp, nullptr);
  for (int i = 0; i < CFASSUM_N_FORB_RECOV; i++) {
    if (!v[i])
      continue;
    out[i] = copy_rec(sysp, v[i]);
    out[i]->cfaforb_recov_vfrac = copy_vect(sysp, v[i]->cfaforb_recov_vfrac, v[i]->cfaforb_recov_nfrac);
  }
  return out;
}

CFASSUM_STL *copy_stl(ORVELSYS *sysp, const CFASSUM_STL *s) {
  CFASSUM_STL *out = copy_rec(sysp, s);
  for (CFASSUM_STL_TSF *&t : out->cfastl_tsfp) {
    if (!t)
      continue;
    t = copy_rec(sysp, t);
    t->cfastltsf_vfrac = copy_vect(sysp, t->cfastltsf_vfrac, t->cfastltsf_nfrac);
    t->cfastltsf_vpayfrac = copy_vect(sysp, t->cfastltsf_vpayfrac, t->cfastltsf_npayfrac);
  }
  return out;
}

CFASSUM_RESID *copy_resid(ORVELSYS *sysp, const CFASSUM_RESID *r) {
  CFASSUM_RESID *out = copy_rec(sysp, r);
  out->cfaresid_v_pmtdelay_term = copy_vect(sysp, r->cfaresid_v_pmtdelay_term, r->cfaresid_n_pmtdelay_term);
  out->cfaresid_v_pmtdelay_frac = copy_vect(sysp, r->cfaresid_v_pmtdelay_frac, r->cfaresid_n_pmtdelay_frac);
  out->cfaresid_v_pmtdelay_hc_frac = copy_vect(sysp, r->cfaresid_v_pmtdelay_hc_frac, r->cfaresid_n_pmtdelay_hc_frac);
  return out;
}

void sub_records(const Copy &c) {
  if (c.check)
    return;
  CFASSUM *to = c.to;
  if (c.update) {
    // Taken by reference: the source stays their owner.
    to->cfa_v_borrowed_subrecp[0] = to->cfa_v_addl_ratemodp;
    to->cfa_v_borrowed_subrecp[1] = to->cfa_v_addl_forb_recovp;
    to->cfa_v_borrowed_subrecp[2] = to->cfa_stlp;
    to->cfa_v_borrowed_subrecp[3] = to->cfa_rmlp;
    to->cfa_v_borrowed_subrecp[4] = to->cfa_residp;
    return;
  }
  if (c.reuse) {
    // The target's own earlier sub-records go; borrowed ones are left alone.
    CFASSUM old = c.prev;
    const auto own = [&](void *p, int i) { return p && p != old.cfa_v_borrowed_subrecp[i]; };
    if (!own(old.cfa_v_addl_ratemodp, 0))
      old.cfa_v_addl_ratemodp = nullptr;
    if (!own(old.cfa_v_addl_forb_recovp, 1))
      old.cfa_v_addl_forb_recovp = nullptr;
    if (!own(old.cfa_stlp, 2))
      old.cfa_stlp = nullptr;
    if (!own(old.cfa_rmlp, 3))
      old.cfa_rmlp = nullptr;
    if (!own(old.cfa_residp, 4))
      old.cfa_residp = nullptr;
    cm_free_cfa_v_addl_ratemodp(c.cmop, &old.cfa_v_addl_ratemodp);
    cm_free_cfa_v_addl_forb_recovp(c.cmop, &old.cfa_v_addl_forb_recovp);
    cm_free_cfa_stlp(c.cmop, &old.cfa_stlp);
    cm_free_cfa_rmlp(c.cmop, &old.cfa_rmlp);
    cm_free_cfa_residp(c.cmop, &old.cfa_residp);
  }
  for (void *&b : to->cfa_v_borrowed_subrecp)
    b = nullptr;
  const CFASSUM *from = c.from;
  to->cfa_v_addl_ratemodp = from->cfa_v_addl_ratemodp ? copy_ratemods(c.sysp, from->cfa_v_addl_ratemodp) : nullptr;
  to->cfa_v_addl_forb_recovp =
      from->cfa_v_addl_forb_recovp ? copy_forb_recovs(c.sysp, from->cfa_v_addl_forb_recovp) : nullptr;
  to->cfa_stlp = from->cfa_stlp ? copy_stl(c.sysp, from->cfa_stlp) : nullptr;
  to->cfa_rmlp = from->cfa_rmlp ? copy_rec(c.sysp, from->cfa_rmlp) : nullptr;
  to->cfa_residp = from->cfa_residp ? copy_resid(c.sysp, from->cfa_residp) : nullptr;
}

}  // namespace

namespace {
// The counted vectors and sub-records in the copy's order. A checking walk
// changes nothing: it finds a vector that the target cannot take before the
// target is touched, so a raised error leaves no source pointer behind.
void walk(const Copy &c) {
  CFASSUM *to = c.to;
  const CFASSUM *from = c.from;
  const CFASSUM &prev = c.prev;
  CFASSUM *length_cfassump = c.len;

  c.one(&CFASSUM::cfa_vspeeds, &CFASSUM::cfa_n_speeds, "cfa_vspeeds");
  const int defaults_alloc = c.group_alloc(&CFASSUM::cfa_loss_n_defaults);
  c.in_group(&CFASSUM::cfa_loss_vdefaults, &CFASSUM::cfa_loss_n_defaults, defaults_alloc, "cfa_loss_vdefaults");
  c.in_group(&CFASSUM::cfa_loss_vdeftypes, &CFASSUM::cfa_loss_n_defaults, defaults_alloc, "cfa_loss_vdeftypes");
  c.one(&CFASSUM::cfa_loss_vseverity, &CFASSUM::cfa_loss_n_severity, "cfa_loss_vseverity");
  c.one(&CFASSUM::cfa_loss_vintseverity, &CFASSUM::cfa_loss_n_intseverity, "cfa_loss_vintseverity");
  c.one(&CFASSUM::cfa_draw_vrates, &CFASSUM::cfa_draw_n_rates, "cfa_draw_vrates");
  c.one(&CFASSUM::cfa_vdelinq_rates, &CFASSUM::cfa_n_delinq_rates, "cfa_vdelinq_rates");
  c.one(&CFASSUM::cfa_vprepaypenalty_haircut_rates, &CFASSUM::cfa_n_prepaypenalty_haircut_rates,
        "cfa_vprepaypenalty_haircut_rates");
  c.one(&CFASSUM::cfa_loss_vrecov_lags, &CFASSUM::cfa_loss_n_recov_lags, "cfa_loss_vrecov_lags");
  c.one(&CFASSUM::cfa_non_performing_vflags, &CFASSUM::cfa_non_performing_n_flags, "cfa_non_performing_vflags");
  c.one(&CFASSUM::cfa_cash_reduce_vfrac, &CFASSUM::cfa_cash_reduce_nfrac, "cfa_cash_reduce_vfrac");
  c.one(&CFASSUM::cfa_int_reduce_vrate, &CFASSUM::cfa_int_reduce_nrate, "cfa_int_reduce_vrate");
  {
    CFASSUM_RATEMOD &t = to->cfa_ratemod;
    const CFASSUM_RATEMOD &f = from->cfa_ratemod;
    const int alloc_n =
        length_cfassump ? length_cfassump->cfa_ratemod.cfaratemod_nrate : prev.cfa_ratemod.cfaratemod_nrate;
    c.vect((void **)&t.cfaratemod_vrate, f.cfaratemod_vrate, prev.cfa_ratemod.cfaratemod_vrate, f.cfaratemod_nrate,
           alloc_n, length_cfassump ? &length_cfassump->cfa_ratemod.cfaratemod_nrate : nullptr, sizeof(double),
           "cfa_ratemod.cfaratemod_vrate", false);
  }

  sub_records(c);

  const int advance_alloc = c.group_alloc(&CFASSUM::cfa_loss_n_servicer_advance_frac);
  c.in_group(&CFASSUM::cfa_loss_vservicer_advance_p_frac, &CFASSUM::cfa_loss_n_servicer_advance_frac, advance_alloc,
             "cfa_loss_vservicer_advance_p_frac");
  c.in_group(&CFASSUM::cfa_loss_vservicer_advance_i_frac, &CFASSUM::cfa_loss_n_servicer_advance_frac, advance_alloc,
             "cfa_loss_vservicer_advance_i_frac");
  {
    CFASSUM_FORB_RECOV &t = to->cfa_forb_recov;
    const CFASSUM_FORB_RECOV &f = from->cfa_forb_recov;
    const int alloc_n =
        length_cfassump ? length_cfassump->cfa_forb_recov.cfaforb_recov_nfrac : prev.cfa_forb_recov.cfaforb_recov_nfrac;
    c.vect((void **)&t.cfaforb_recov_vfrac, f.cfaforb_recov_vfrac, prev.cfa_forb_recov.cfaforb_recov_vfrac,
           f.cfaforb_recov_nfrac, alloc_n,
           length_cfassump ? &length_cfassump->cfa_forb_recov.cfaforb_recov_nfrac : nullptr, sizeof(double),
           "cfa_forb_recov.cfaforb_recov_vfrac", false);
  }
  c.one(&CFASSUM::cfa_spserv_collect_vfrac, &CFASSUM::cfa_spserv_collect_nfrac, "cfa_spserv_collect_vfrac");
  for (int i = 0; i < CFASSUM_N_CFADJ; i++) {
    CFASSUM_CFADJ &t = to->cfa_v_cfadj[i];
    const CFASSUM_CFADJ &f = from->cfa_v_cfadj[i];
    const int alloc_n = length_cfassump ? length_cfassump->cfa_v_cfadj[i].cfadj_nfrac : prev.cfa_v_cfadj[i].cfadj_nfrac;
    c.vect((void **)&t.cfadj_vfrac, f.cfadj_vfrac, prev.cfa_v_cfadj[i].cfadj_vfrac, f.cfadj_nfrac, alloc_n,
           length_cfassump ? &length_cfassump->cfa_v_cfadj[i].cfadj_nfrac : nullptr, sizeof(double),
           "cfa_v_cfadj[ith_cfadj].cfadj_vfrac", false);
  }

  // Always whole, also in update mode.
  const int recov_alloc = c.group_alloc(&CFASSUM::cfa_loss_recov_lag);
  c.in_group(&CFASSUM::cfa_loss_vinit_defaults, &CFASSUM::cfa_loss_recov_lag, recov_alloc, "cfa_loss_vinit_defaults",
             true);
  c.in_group(&CFASSUM::cfa_loss_vinit_severity, &CFASSUM::cfa_loss_recov_lag, recov_alloc, "cfa_loss_vinit_severity",
             true);
  c.in_group(&CFASSUM::cfa_loss_vpartliq_frac, &CFASSUM::cfa_loss_recov_lag, recov_alloc, "cfa_loss_vpartliq_frac",
             true);
  c.one(&CFASSUM::cfa_loss_vdelayrec_frac, &CFASSUM::cfa_loss_n_delayrec_frac, "cfa_loss_vdelayrec_frac", true);
  c.one(&CFASSUM::cfa_intloss_vdelayrec_frac, &CFASSUM::cfa_intloss_n_delayrec_frac, "cfa_intloss_vdelayrec_frac",
        true);
  c.one(&CFASSUM::cfa_vdelinq_recov_frac, &CFASSUM::cfa_n_delinq_recov_frac, "cfa_vdelinq_recov_frac", true);
}
}  // namespace

CFASSUM *cm_cpymalloc_cfassump_length(CMO *cmop, CFASSUM *new_cfassump, CFASSUM *old_cfassump, int update_mode,
                                      int collatper, CFASSUM *length_cfassump) {
  if (!old_cfassump)
    cm_errdie(cmop, 0, nullptr, "CM_CPYMALLOC_CFASSUMP:  old_cfassump is NULL ", "", "");
  ORVELSYS *sysp = cmop ? &cmop->cmo_orvelsys : nullptr;
  const bool reuse = new_cfassump != nullptr;
  CFASSUM prev{};
  if (reuse)
    prev = *new_cfassump;
  else
    new_cfassump = (CFASSUM *)orvelsys_sizemalloc_exact(sizeof(CFASSUM), sysp, nullptr);
  CFASSUM *to = new_cfassump;
  const CFASSUM *from = old_cfassump;
  const Copy check{cmop, sysp, to, from, prev, reuse, update_mode != 0, collatper, length_cfassump, true};
  walk(check);
  *to = *from;
  to->cfa_ppmdlp = nullptr;
  const Copy c{cmop, sysp, to, from, prev, reuse, update_mode != 0, collatper, length_cfassump, false};
  walk(c);
  // Balloon losses take the vectors' period-0 values as well.
  if (from->cfa_loss_balloon_special && update_mode == 1) {
    if (from->cfa_loss_vdefaults)
      to->cfa_loss_vdefaults[0] = from->cfa_loss_vdefaults[0];
    if (from->cfa_loss_vseverity)
      to->cfa_loss_vseverity[0] = from->cfa_loss_vseverity[0];
    if (from->cfa_loss_vrecov_lags)
      to->cfa_loss_vrecov_lags[0] = from->cfa_loss_vrecov_lags[0];
  }
  return to;
}

/* ---------------------------------------------------------------- */
/* The top deal's saved copy and deal-determined assumptions          */
/* ---------------------------------------------------------------- */

CFASSUM *cm_update_cmo_ocmo_cfassump(CMO *cmop) {
  CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  if (!top->cmo_ocmo_cfassump)
    top->cmo_ocmo_cfassump = (CFASSUM *)orvelsys_sizemalloc_exact(sizeof(CFASSUM), &cmop->cmo_orvelsys, nullptr);
  CFASSUM *saved = top->cmo_ocmo_cfassump;
  // Shallow: every vector stays the interface record's or the deal's.
  if (top->cmo_assoc_ocmop)
    *saved = top->cmo_assoc_ocmop->ocmo_cfassum;
  else
    *saved = CFASSUM{};
  if (cmop->cmo_dda_list)
    cm_apply_cmodda_info(cmop, saved);
  top->cmo_ocmo_cfassump_cmop = cmop;
  return saved;
}

void cm_apply_cmodda_info(CMO *cmop, CFASSUM *cfassump) {
  for (CMODDA *dda = cmop->cmo_dda_list; dda; dda = (CMODDA *)dda->cmodda_ocmodda_info.ocmodda_next) {
    const OCMODDA &info = dda->cmodda_ocmodda_info;
    switch (info.ocmodda_type) {
      case CMODDA_RECOV_LAG:
        cfassump->cfa_loss_recov_lag = info.ocmodda_param.ocmodda_param_intval;
        cfassump->cfa_loss_n_recov_lags = 0;
        cfassump->cfa_loss_vrecov_lags = nullptr;
        cfassump->cfa_loss_vpartliq_frac = nullptr;
        cfassump->cfa_loss_n_delayrec_frac = 0;
        cfassump->cfa_loss_vdelayrec_frac = nullptr;
        break;
      case CMODDA_LOSS_SEVERITY:
        cfassump->cfa_loss_severity_method = 0;
        cfassump->cfa_loss_n_severity = 1;
        cfassump->cfa_loss_vseverity = dda->cmodda_loss_vseverity;
        cfassump->cfa_loss_severity_forb_method = 0;
        cfassump->cfa_forb_recov.cfaforb_recov_nfrac = 1;
        cfassump->cfa_forb_recov.cfaforb_recov_vfrac = dda->cmodda_forb_recov_vfrac;
        cfassump->cfa_loss_vinit_severity = CMO_ZEROVECT;
        break;
      case CMODDA_FORB_RECOV:
        cfassump->cfa_loss_severity_forb_method = 0;
        cfassump->cfa_forb_recov.cfaforb_recov_nfrac = 1;
        cfassump->cfa_forb_recov.cfaforb_recov_vfrac = dda->cmodda_forb_recov_vfrac;
        break;
      default:
        break;
    }
  }
}
