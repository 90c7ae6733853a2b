// The per-tranche result store of a scenario: field selection, packed
// formats, reads and writes of one tranche period, and the run state that a
// scenario keeps beside its results.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"
#include "engine/cmogroup.h"
#include "sys/datecalc.h"

static constexpr int MAX_NCOUPS = 1200;
static constexpr double NOT_COMPUTED = -1e20;
// An override of the vector size that switches the size checks off.
static constexpr int CMO_OVERRIDE_NO_CHECKS = -9988;
static constexpr int STL_DEFAULT_TERM = 480;
static constexpr int FORCE_AMORT_WIDENS = 97;

const char *const ocmotv_name_list[CMO_N_DSKIO_VECTORS + 1] = {"PRINCIPAL",
                                                               "INTEREST",
                                                               "CASHFLOW",
                                                               "BALANCE",
                                                               "SCHEDPRINCIPAL",
                                                               "UNSCHEDPRINCIPAL",
                                                               "ACCRDIRPRINCIPAL",
                                                               "ACCRUEDPRINCIPAL",
                                                               "NOTIONAL_BAL",
                                                               "BEGNOTIONAL_BAL",
                                                               "OPTIMALPRINCIPAL",
                                                               "LOSSPRINCIPAL",
                                                               "WRITEDOWN",
                                                               "WRITEDOWNACCUM",
                                                               "OPTIMALINTEREST",
                                                               "INTSHORTPAIDBACK",
                                                               "INTSHORTLOST",
                                                               "INTSHORTTOACCUM",
                                                               "INTSHORTACCUM",
                                                               "INTWRITEDOWN",
                                                               "PREPAYPENALTY",
                                                               "EXCESSDEFINT",
                                                               "CLASS_PREPAYPCT",
                                                               "CLASS_ENTITLED",
                                                               "SURPLUS",
                                                               "COUPONCAPSHORT",
                                                               "ACCUMCPCAPSHORT",
                                                               "PAYBACKCPCAPSHORT",
                                                               "WDBALINT",
                                                               "WDBALINTACCUM",
                                                               "WDBALINTPAYBACK",
                                                               "PIKCURBAL",
                                                               "PIKCURPMT",
                                                               "PIKCURAMT",
                                                               "SUPPORT_PCT",
                                                               "UNREALIZED_WRITEDOWNACCUM",
                                                               "IMPLIED_WRITEDOWN",
                                                               "DAYS_ACCRUED",
                                                               "COUPON",
                                                               "PRINCSHORTPAIDBACK",
                                                               "ACCUM_DEFERCLAIM_DUE",
                                                               "ACCUM_DEFERCLAIM_INT_DUE",
                                                               "DEFERCLAIM_CURPAID",
                                                               "DEFERCLAIM_INT_CURPAID",
                                                               "CF_ATTRIB",
                                                               "MAKE_WHOLE_PMT",
                                                               "INTSHORT_SSRA",
                                                               "COUPON_PRINBAL",
                                                               "PY_BASIS_BAL",
                                                               "COUPONCAPRATE",
                                                               "COLLAT_ORIGBAL",
                                                               "COLLAT_PREVBAL",
                                                               "COLLAT_CURBAL",
                                                               "COLLAT_LIQUIDATED",
                                                               "COLLAT_RECOVERED",
                                                               "COLLAT_SERV_GROSS",
                                                               "COLLAT_MASTSERV_GROSS",
                                                               "COLLAT_COMPENSATED",
                                                               "COLLAT_TRUSTEE",
                                                               "COLLAT_GROSSMARGIN",
                                                               "COLLAT_EXPENSE",
                                                               "COLLAT_LOSS_ACCUM",
                                                               "COLLAT_PP_POINTS",
                                                               "COLLAT_PREPAYPENALTY",
                                                               "COLLAT_EXCESSDEFINT",
                                                               "COLLAT_NEGAM",
                                                               "COLLAT_SHIFTPCT",
                                                               "COLLAT_REDUCE_TEST",
                                                               "COLLAT_OPTIMALINTEREST",
                                                               "COLLAT_CFREINV",
                                                               "COLLAT_ASSETREINV",
                                                               "COLLAT_EXCESS_INT",
                                                               "COLLAT_CASH_REDUCTION",
                                                               "COLLAT_INT_REDUCTION",
                                                               "COLLAT_DEFERINT",
                                                               "COLLAT_ACCUMDEFERINT",
                                                               "COLLAT_CAPITALIZEDINT",
                                                               "COLLAT_CONSFEE",
                                                               "COLLAT_ISPPMT",
                                                               "COLLAT_SAPPMT",
                                                               "COLLAT_REPAYFEE",
                                                               "COLLAT_BBRR_SHORTFALL",
                                                               "COLLAT_STL_NUM_UNITS",
                                                               "COLLAT_DELINQ_BALANCE",
                                                               "COLLAT_DELINQ_INTEREST",
                                                               "COLLAT_DELINQ_PRINCIPAL",
                                                               "COLLAT_DELINQ_INTPAYBACK",
                                                               "COLLAT_DELINQ_PRINCPAYBACK",
                                                               "COLLAT_RML_MIP_AMT",
                                                               "COLLAT_RML_SERV_AMT",
                                                               "COLLAT_RML_SCHED_PMT",
                                                               "COLLAT_RML_DRAW_AMT",
                                                               "COLLAT_RML_MAX_CLAIM_AMT",
                                                               "COLLAT_RML_PRINCIPAL_LIMIT",
                                                               "COLLAT_RML_AVAILABLE_LOC",
                                                               "COLLAT_RML_FHA_PUT",
                                                               "COLLAT_CDS_NOTIONAL_AMORT",
                                                               "COLLAT_UNREALIZED_WRITEDOWNACCUM",
                                                               "COLLAT_IMPLIED_WRITEDOWN",
                                                               "COLLAT_PERFORMING_BAL",
                                                               "COLLAT_NEW_DEFAULT_AMT",
                                                               "COLLAT_DRAW_AMT",
                                                               "COLLAT_PIKCURBAL",
                                                               "COLLAT_PIKCURPMT",
                                                               "COLLAT_PIKCURAMT",
                                                               "COLLAT_CFADJ_ADDL_LOSS",
                                                               "COLLAT_EXCESS_INTLOSS",
                                                               "COLLAT_AHB_INT",
                                                               "COLLAT_AHB_INT_RELEASED",
                                                               "COLLAT_AHB_PRINC",
                                                               "COLLAT_AHB_PRINC_RELEASED",
                                                               "CREDIT_REINVEST",
                                                               "CREDIT_DEPOSIT",
                                                               "CREDIT_WITHDRAW",
                                                               "CREDIT_WITHD_INTSHORT",
                                                               "CREDIT_WITHD_LOSS",
                                                               "CREDIT_WITHD_EXCESS",
                                                               "CREDIT_WITHD_OTHER",
                                                               "CREDIT_BALANCE",
                                                               "CREDIT_INIT_BALANCE",
                                                               "CREDIT_BALANCE_CAP",
                                                               "CREDIT_TOTAL_PAYOUT_CAP",
                                                               "CREDIT_ACCUM_DEFERCLAIM",
                                                               "CREDIT_ACCUM_DEFERCLAIM_INT",
                                                               "CREDIT_CUR_DEFERCLAIM_INT",
                                                               "CREDIT_DEFERCLAIM_CURPAID",
                                                               "CREDIT_DEFERCLAIM_INT_CURPAID",
                                                               "EXPENSE_CURDUE",
                                                               "EXPENSE_CURPAID",
                                                               "EXPENSE_UNPAID",
                                                               "TAXPV",
                                                               "TAXQSI",
                                                               "TAXOID",
                                                               "TAXCF",
                                                               "ADVANCED_INT",
                                                               "ADVANCED_PRINC",
                                                               "UNADVANCED_INTLOSS",
                                                               "ACCUM_ADVANCE_ONLIQ",
                                                               "ACCUM_INTLOSS_ONLIQ",
                                                               "ACCUM_INTRECOV_ONLIQ",
                                                               "COLLAT_FORB_AMT",
                                                               "COLLAT_FORB_RECOV",
                                                               "COLLAT_FORB_ACCUM",
                                                               "COLLAT_SPECIAL_SERVFEE_AMT",
                                                               "COLLAT_CFADJ_ADDL_MISCINT",
                                                               "COLLAT_CFADJ_ADDL_PRINC",
                                                               "COLLAT_DELINQ_PRINCCAPPED",
                                                               "COLLAT_PRINC_DUE_UNPAID",
                                                               "COLLAT_PRINC_DUE_CURPAID",
                                                               "COLLAT_STL_STATUS_VECTORS",
                                                               "COLLAT_BALLOONEXT_FEE",
                                                               "COLLAT_FORB_RESOLV_VECTORS",
                                                               "COLLAT_FORB_RECOV_VECTORS",
                                                               "COLLAT_RESIDUAL_VECTORS",
                                                               nullptr};

namespace {

using VecField = CM_RESULT_FIELD;

// Which field keeps each result vector, by kind of tranche.
constexpr VecField general_map[] = {
    {4, 4},   {5, 12},  {6, 13},  {7, 14},  {8, 11},  {9, 15},  {10, 16}, {11, 17}, {12, 6},  {13, 18}, {14, 5},
    {15, 7},  {16, 19}, {17, 8},  {18, 9},  {19, 20}, {20, 10}, {21, 21}, {22, 22}, {23, 23}, {25, 24}, {26, 29},
    {27, 25}, {28, 30}, {29, 31}, {30, 32}, {31, 26}, {32, 27}, {33, 28}, {34, 86}, {35, 87}, {36, 88}, {37, 90},
    {38, 89}, {39, 33}, {40, 34}, {41, 35}, {42, 37}, {43, 38}, {44, 93}, {45, 40}, {46, 43}, {47, 97}, {130, 85}};

// The ten additional collateral vectors and their fields.
constexpr int ocmo_addlvect_ocmotv_list[] = {134, 135, 136, 137, 138, 139, 140, 141, 142, 143, -1};
constexpr int ocmo_addlvect_dskio_list[] = {64, 65, 66, 67, 68, 69, 61, 62, 63, 70, -1};

constexpr VecField credit_map[] = {{44, 93},  {111, 7},  {112, 19}, {113, 18}, {114, 4},  {115, 12},
                                   {116, 13}, {117, 16}, {118, 14}, {119, 11}, {120, 17}, {121, 6},
                                   {122, 8},  {123, 9},  {124, 20}, {125, 37}, {126, 38}};

constexpr VecField expense_map[] = {{37, 90}, {44, 93}, {127, 6}, {129, 4}};

constexpr int ocmotv_minimum_list[] = {0, 1, 2, 3, 24, -1};

constexpr bool in_extended_list(int v) {
  return (v >= 4 && v <= 23) || (v >= 50 && v <= 67) || (v >= 111 && v <= 121) || v == 127 || v == 128 || v == 129;
}

// Fields whose value stays as it is under any face scale.
constexpr bool never_scaled(int f) {
  switch (f) {
    case 22:
    case 23:
    case 86:
    case 89:
    case 90:
    case 92:
    case 93:
    case 94:
    case 97:
    case 98:
      return true;
    default:
      return false;
  }
}

constexpr bool kept_past_matur(int f, bool collat) {
  if (collat)
    return f == 9 || f == 28 || f == 50 || f == 63;
  return f == 9 || f == 18 || f == 29 || f == 31 || f == 34 || f == 35 || f == 87;
}

bool is_collat_pseudo(const TRANCHE *trp) {
  return cm_is_collat_pseudo_tranche(trp) != 0;
}

SCEN_DSKIO *current_scen(CMO *cmop) {
  const int i = cmop->cmo_dskio_ith_scenario;
  if (!cmop->cmo_v_scen_dskiop || i < 0 || i >= cmop->cmo_n_scen_dskiop)
    return nullptr;
  return cmop->cmo_v_scen_dskiop[i];
}

SCEN_DSKIO *scen_of(CMO *cmop, int i) {
  if (!cmop->cmo_v_scen_dskiop || i < 0 || i >= cmop->cmo_n_scen_dskiop)
    return nullptr;
  return cmop->cmo_v_scen_dskiop[i];
}

// A tranche by number: the vector first, else the list; a number outside the
// deal is the bad-tranche error.
TRANCHE *tranche_by_no(CMO *cmop, int trno) {
  if (trno < 0 || trno > cmop->cmo_ntranches)
    return cm_tranche_errdieno(cmop, trno);
  return cm_trancheno_find(cmop, trno);
}

template <class T>
T *alloc_zeroed(CMO *cmop, int64_t n) {
  return (T *)orvelsys_sizemalloc_exact(n * (int64_t)sizeof(T), &cmop->cmo_orvelsys, nullptr);
}

void raise_at_least(char *levels, int v, char level) {
  if (levels[v] < level)
    levels[v] = level;
}

CMO *top_of(CMO *cmop) {
  return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
}

// The top deal's caller works with numbered or retained scenarios.
bool keeps_scenarios(CMO *cmop) {
  OCMO *o = top_of(cmop)->cmo_assoc_ocmop;
  return o && (o->ocmo_ith_scenario != 0 || o->ocmo_retain_scenarios != 0);
}

// Packs a field set into segments of consecutive fields; gives the count.
int pack_segments(CMO *cmop, SCEN_DSKIO *s, const bool *set, DSKIOFMT *fmtp) {
  int n = 0;
  for (int f = 4; f < SCEN_N_DSKIOT;) {
    if (!set[f]) {
      f++;
      continue;
    }
    int e = f;
    while (e + 1 < SCEN_N_DSKIOT && set[e + 1])
      e++;
    fmtp->dskiofmt_v_seg_starts[n] = f * 8;
    fmtp->dskiofmt_v_seg_sizes[n] = (e - f + 1) * 8;
    n++;
    for (int k = f; k <= e; k++) {
      s->scen_dskioflds_used[k] = 1;
      if (!s->scen_dskiot[k])
        s->scen_dskiot[k] =
            k == 21 ? CMO_ZEROVECT : alloc_zeroed<double>(cmop, cmop->cmo_max_cf_vectsize + CMO_VECT_PAD);
    }
    f = e + 1;
  }
  return n;
}

// Builds the formats of a scenario; the spare record is freed when a raise
// leaves half-way.
struct FormatBuilder {
  CMO *cmop;
  SCEN_DSKIO *s;
  int ncoups;
  DSKIOFMT *spare = nullptr;
  DSKIOFMT **tail;
  FormatBuilder(CMO *c, SCEN_DSKIO *sp, int n) : cmop(c), s(sp), ncoups(n), tail(&sp->scen_dskiofmt_list) {
    while (*tail)
      tail = &(*tail)->dskiofmt_next;
  }
  ~FormatBuilder() { free_ptr(cmop, &spare); }
  void add(const bool *set, int start_trno, int ntranches) {
    if (!spare)
      spare = alloc_zeroed<DSKIOFMT>(cmop, 1);
    const int nseg = pack_segments(cmop, s, set, spare);
    if (nseg == 0)
      return;
    spare->dskiofmt_n_segments = nseg;
    spare->dskiofmt_start_trno = start_trno;
    spare->dskiofmt_ntranches = ntranches;
    spare->dskiofmt_ncoups = ncoups;
    cm_calc_dskiofmt(cmop, spare);
    *tail = spare;
    tail = &spare->dskiofmt_next;
    spare = nullptr;
  }
};

// First run of tranches of a kind from a number on; false when none.
template <class P>
bool find_run(CMO *cmop, int from, P &&is_kind, int *loc_first, int *loc_last) {
  for (int t = from; t <= cmop->cmo_ntranches; t++) {
    TRANCHE *trp = tranche_by_no(cmop, t);
    if (!trp || !is_kind(trp))
      continue;
    int e = t;
    while (e + 1 <= cmop->cmo_ntranches) {
      TRANCHE *n = tranche_by_no(cmop, e + 1);
      if (!n || !is_kind(n))
        break;
      e++;
    }
    *loc_first = t;
    *loc_last = e;
    return true;
  }
  return false;
}

}  // namespace

/* ---- formats, reads and writes ---- */

void cm_calc_dskiofmt(CMO *, DSKIOFMT *fmtp) {
  int tot = 0;
  for (int i = 0; i < fmtp->dskiofmt_n_segments; i++) {
    fmtp->dskiofmt_v_seg_dbl_sizes[i] = fmtp->dskiofmt_v_seg_sizes[i] >> 3;
    tot += fmtp->dskiofmt_v_seg_dbl_sizes[i];
  }
  fmtp->dskiofmt_tot_nfields = tot;
  fmtp->dskiofmt_coup_ndbl = tot * fmtp->dskiofmt_ntranches;
  fmtp->dskiofmt_scen_ndbl = ((long)fmtp->dskiofmt_ncoups + 1) * (long)fmtp->dskiofmt_coup_ndbl;
}

double *cm_dskio_tr_coup_memstorep(CMO *cmop, DSKIOFMT *fmtp, int trno, int period) {
  int index = trno;
  if (fmtp->dskiofmt_start_trno != 0) {
    if (trno < fmtp->dskiofmt_start_trno)
      return nullptr;
    index = trno - fmtp->dskiofmt_start_trno;
    if (index >= fmtp->dskiofmt_ntranches)
      return nullptr;
  }
  if (cmop->cmo_pay_tranches_where == -2) {
    index = 0;
  } else {
    if (index >= fmtp->dskiofmt_ntranches)
      return nullptr;
    if (index < 0) {
      cm_errdieno(cmop, "READ/WRITE TRANCHE: Illegal tranche", trno);
      return nullptr;
    }
  }
  if (period < 0 || period > fmtp->dskiofmt_ncoups) {
    cm_errdieno(cmop, "READ/WRITE TRANCHE: Illegal coup", period);
    return nullptr;
  }
  if (!fmtp->dskiofmt_vmemstores) {
    cm_errdie(cmop, 0, nullptr, "READ/WRITE TRANCHE: Disk mode with paging no longer supported", "", "");
    return nullptr;
  }
  return fmtp->dskiofmt_vmemstores + (int64_t)period * fmtp->dskiofmt_coup_ndbl +
         (int64_t)index * fmtp->dskiofmt_tot_nfields;
}

void cm_write_tranche(CMO *cmop, int trno, int period) {
  SCEN_DSKIO *s = current_scen(cmop);
  if (!s)
    return;
  if (period >= cmop->cmo_init_start_uservect_per && period > cmop->cmo_last_written_per)
    cmop->cmo_last_written_per = period;
  const double *src = cmop->cmo_dskioflds.dskiofld_vector;
  for (DSKIOFMT *f = s->scen_dskiofmt_list; f; f = f->dskiofmt_next) {
    double *dst = cm_dskio_tr_coup_memstorep(cmop, f, trno, period);
    if (!dst)
      continue;
    for (int i = 0; i < f->dskiofmt_n_segments; i++) {
      memcpy(dst, src + f->dskiofmt_v_seg_starts[i] / 8, (size_t)f->dskiofmt_v_seg_sizes[i]);
      dst += f->dskiofmt_v_seg_dbl_sizes[i];
    }
  }
}

void cm_read_tranche_extended_dskiofldsp(CMO *cmop, int trno, int period, double scale, int extend_after_matur,
                                         DSKIO_FIELDS *targetp) {
  DSKIO_FIELDS *t = targetp ? targetp : &cmop->cmo_dskioflds;
  memset((void *)t, 0, sizeof *t);
  if (cmop->cmo_pay_tranches_where == -2)
    trno = cmop->cmo_pay_util_trancheno;
  bool past_matur = false;
  if (period >= cmop->cmo_startper && period > cmop->cmo_last_written_per) {
    if (!extend_after_matur)
      return;
    period = cmop->cmo_last_written_per;
    past_matur = true;
  }
  SCEN_DSKIO *s = current_scen(cmop);
  if (!s)
    return;
  for (DSKIOFMT *f = s->scen_dskiofmt_list; f; f = f->dskiofmt_next) {
    const double *src = cm_dskio_tr_coup_memstorep(cmop, f, trno, period);
    if (!src)
      continue;
    for (int i = 0; i < f->dskiofmt_n_segments; i++) {
      memcpy(t->dskiofld_vector + f->dskiofmt_v_seg_starts[i] / 8, src, (size_t)f->dskiofmt_v_seg_sizes[i]);
      src += f->dskiofmt_v_seg_dbl_sizes[i];
    }
  }
  if (!(scale == 1.0))
    cm_dskio_scale(cmop, s, t, trno, scale);
  if (past_matur) {
    const TRANCHE *trp = tranche_by_no(cmop, trno);
    const bool collat = trp && is_collat_pseudo(trp);
    for (int f = 0; f < SCEN_N_DSKIOT; f++)
      if (s->scen_dskioflds_used[f] && (!trp || !kept_past_matur(f, collat)))
        t->dskiofld_vector[f] = 0.0;
  }
}

void cm_dskio_scale(CMO *cmop, SCEN_DSKIO *s, DSKIO_FIELDS *fldsp, int trno, double scale) {
  const TRANCHE *trp = tranche_by_no(cmop, trno);
  const bool keep19 = trp && trp->t_pseudo_type == 4;
  double *v = fldsp->dskiofld_vector;
  for (int f = 0; f < SCEN_N_DSKIOT; f++) {
    if (!s->scen_dskioflds_used[f] || never_scaled(f))
      continue;
    if (f == 96 && v[f] == NOT_COMPUTED)
      continue;
    if (f == 19 && keep19)
      continue;
    v[f] *= scale;
  }
}

/* ---- scenario records ---- */

void cm_extend_v_scen_dskiop(CMO *cmop, int n) {
  auto grow = [&](PAYBLOCK *b) {
    if (!b->pb_v_scen_stages && !b->pb_hist_stagep && !b->pb_cdi_stages.pbs_next)
      return;
    if (b->pb_n_scen_stages < n) {
      b->pb_v_scen_stages =
          (PAYBLOCK_STAGE **)orvelsys_extend_vect_loc((void **)&b->pb_v_scen_stages, b->pb_n_scen_stages, n,
                                                      sizeof(PAYBLOCK_STAGE *), 20, &cmop->cmo_orvelsys, nullptr);
      b->pb_n_scen_stages = n;
    }
  };
  if (cmop->cmo_deal_has_block_stages) {
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      grow(b);
    for (IRR *r = cmop->cmo_irr_list; r; r = r->irr_next)
      grow(&r->irr_pseudo_block);
  }
  if (cmop->cmo_n_scen_dskiop < n) {
    cmop->cmo_v_scen_dskiop =
        (SCEN_DSKIO **)orvelsys_extend_vect_loc((void **)&cmop->cmo_v_scen_dskiop, cmop->cmo_n_scen_dskiop, n,
                                                sizeof(SCEN_DSKIO *), 20, &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_n_scen_dskiop = n;
  }
}

void cm_alloc_scen_tranche_vects(CMO *cmop, SCEN_DSKIO *s, int n1) {
  if (cmop->cmo_util_vsurplus) {
    const int ncoups = s->scen_dskiofmt_list ? s->scen_dskiofmt_list->dskiofmt_ncoups : 0;
    s->scen_vsurplus = alloc_zeroed<double>(cmop, ncoups + 1);
  }
  for (int **v :
       {&s->scen_v_t_abpd_matur_curper, &s->scen_v_t_entitled_per, &s->scen_ocmo_tranche_remterm,
        &s->scen_ocmo_tranche_princ_remterms, &s->scen_ocmo_tranche_int_remterms, &s->scen_ocmo_tranche_princ_lockouts,
        &s->scen_ocmo_tranche_issue_princ_remterms, &s->scen_ocmo_tranche_issue_int_remterms})
    *v = alloc_zeroed<int>(cmop, n1);
  for (double **v : {&s->scen_ocmo_tranche_curbals, &s->scen_ocmo_tranche_accruedints, &s->scen_tranche_scale_frac})
    *v = alloc_zeroed<double>(cmop, n1);
  s->scen_v_group_delinq_on_default_used = alloc_zeroed<char>(cmop, cmop->cmo_max_groupno + 2);
  s->scen_n_group_delinq_on_default_used = cmop->cmo_max_groupno + 1;
}

/* ---- period count ---- */

int cm_calc_basic_cmoio_ncoups(CMO *cmop) {
  const int known = !cmop->cmo_where_is_mommy && cmop->cmo_nmonth_known_cf > 0 ? cmop->cmo_nmonth_known_cf : 0;
  const int n = cmop->cmo_ncoups - known + cmop->cmo_startper - 1;
  return cmop->cmo_max_pools_lifeterm > n ? cmop->cmo_max_pools_lifeterm : n;
}

// The assumptions of the run: the top deal's working copy, else its caller's.
static CFASSUM *run_cfassump(CMO *cmop) {
  CMO *top = top_of(cmop);
  if (top->cmo_ocmo_cfassump)
    return top->cmo_ocmo_cfassump;
  return top->cmo_assoc_ocmop ? &top->cmo_assoc_ocmop->ocmo_cfassum : nullptr;
}

int cm_calc_cmoio_ncoups(CMO *cmop, int *loc_vectsize) {
  CMO *top = top_of(cmop);
  const int known = cmop->cmo_nmonth_known_cf > 0 ? cmop->cmo_nmonth_known_cf : 0;
  const int s = cmop->cmo_startper - 1;
  const bool no_override_off = top->cmo_override_max_cf_vectsize != CMO_OVERRIDE_NO_CHECKS;
  int n;
  if (cmop->cmo_coll_cashflows_forced > 0) {
    n = std::min(cmop->cmo_max_cf_vectsize + s - known, MAX_NCOUPS);
    if (loc_vectsize)
      *loc_vectsize = n - s + known;
    return n;
  }
  n = cm_calc_basic_cmoio_ncoups(cmop);
  const int buy_end = cmop->cmo_buy_collat_max_remterm + cmop->cmo_buy_collat_or_reinv_end_collatper;
  if (cmop->cmo_max_pools_remterm < buy_end)
    n = std::max(n, buy_end + s);
  const CFASSUM *cfa = run_cfassump(cmop);
  const bool losses = cmop->cmo_deal_with_losses || cmop->cmo_child_deal_with_losses;
  if (losses) {
    if (no_override_off && !cmop->cmo_running_cfs_when_parsing &&
        (cmop->cmo_where_is_mommy || cmop->cmo_coll_1calcflow_fcn || top->cmo_ispeed_fcn) &&
        cmop->cmo_max_delayrec_mos <= 35)
      cmop->cmo_max_delayrec_mos = 36;
    n += cmop->cmo_max_delayrec_mos;
    if ((cfa && (cfa->cfa_loss_matur_special & 1)) || top->cmo_ispeed_fcn || top->cmo_coll_1calcflow_fcn)
      n += top->cmo_save_deal_cfa_loss_recov_lag;
  }
  if (cmop->cmo_max_pools_balloonterm > 0) {
    int b = std::max(cmop->cmo_max_pools_balloonterm, cmop->cmo_max_pools_balloon_remterm + s) +
            cmop->cmo_balloonext_nmonths_max;
    if (losses)
      b += top->cmo_save_deal_cfa_loss_recov_lag + cmop->cmo_max_delayrec_mos;
    n = std::max(n, b);
  }
  if ((cmop->cmo_coll_has_student_loans || cmop->cmo_child_coll_has_student_loans) && cfa && cfa->cfa_stlp) {
    const CFASSUM_STL *stl = cfa->cfa_stlp;
    int t = stl->cfastl_tsf_max_remterm;
    bool applies = true;
    if (t == 0) {
      applies = false;
      for (int i = 0; i < CFASSUM_STL_N_TSF; i++)
        if (stl->cfastl_tsfp[i])
          applies = true;
      t = STL_DEFAULT_TERM;
    } else if (t < 0) {
      t = STL_DEFAULT_TERM;
    }
    if (applies)
      n = std::min(
          std::max(n, cmop->cmo_startper + t + top->cmo_save_deal_cfa_loss_recov_lag + cmop->cmo_max_delayrec_mos + 11),
          MAX_NCOUPS);
  }
  int room = cmop->cmo_max_payrulemos > 1 ? cmop->cmo_max_payrulemos : 0;
  if (cmop->cmo_deal_has_non_monthly_blk)
    room += 12;
  if (cmop->cmo_max_pools_freqmos > 1)
    room += cmop->cmo_max_pools_freqmos;
  if (cmop->cmo_have_bv_method)
    room += 12;
  if (cmop->cmo_deal_with_pool_to_coll_shift)
    room += 2;
  n += room + 1;
  if (cmop->cmo_collat_cf_suspend_forecast)
    n = std::min(n + 24, MAX_NCOUPS);
  if (cmop->cmo_buy_collat_or_reinv_end_collatper > 0 && no_override_off)
    n = std::max(n, cmop->cmo_old_static_max_cf_vectsize);
  if (top->cmo_assoc_ocmop && top->cmo_assoc_ocmop->ocmo_override_asset_cf_fcn && top->cmo_override_max_cf_vectsize > 0)
    n = std::min(std::max(n, cmop->cmo_max_cf_vectsize + s - known), MAX_NCOUPS);
  if (!top->cmo_has_child_skipped_by_override_asset_parse_fcn) {
    const int cap = MAX_NCOUPS - cmop->cmo_max_negative_curper_offset_to_parents;
    if (n > cap) {
      n = cap;
      cmop->cmo_trim_by_max_months_in_deal_cf_per = n - s - (room + 1);
      if (cmop->cmo_lastper > n)
        cmop->cmo_lastper = n;
    }
  }
  if (loc_vectsize)
    *loc_vectsize = n - s + known;
  return n;
}

/* ---- field selection and formats ---- */

static void too_many_periods(CMO *cmop, int n) {
  char msg[400];
  snprintf(msg, sizeof msg,
           "For deal %.200s total number of periods (%d) required to run for given scenario(%d) exceeds maximum (%d)",
           cmop->cmo_dealname ? cmop->cmo_dealname : "", n, cmop->cmo_dskio_ith_scenario, MAX_NCOUPS);
  cm_errdie(cmop, 0, nullptr, msg, "", "");
}

static void max_cf_vectsize_err(CMO *cmop, const char *check_msg, int no_max_ok, int check_val) {
  const int dflt = std::max(cmop->cmo_max_cf_vectsize, cmop->cmo_old_static_max_cf_vectsize);
  char msg[800];
  snprintf(
      msg, sizeof msg,
      "For deal %.200s, %.200s (%d) which exceeds the deal's default maximum (%d). This scenario can be run if you "
      "override the default maximum when loading the deal %s set it to at least %d or increase it by at least %d",
      cmop->cmo_dealname ? cmop->cmo_dealname : "", check_msg, check_val, dflt,
      no_max_ok ? "with OCMO_NO_MAX_CF_VECTSIZE," : "", check_val, check_val - dflt);
  cm_errdie(cmop, 0, nullptr, msg, "", "");
}

// A child deal goes back to storing one tranche (or all, for -2) for its parent's run.
static void set_pay_tranches_for_child(CMO *child, int trno) {
  child->cmo_pay_util_trancheno = trno;
  if (trno == -2)
    set_pay_tranches_where_to_diskio(child);
  else
    child->cmo_pay_tranches_where = -2;
}

// The period count of the run, the vectors it needs, and the children whose needs grew.
static void size_run(CMO *cmop, int child_realloc_vect_ok, int *loc_n) {
  CMO *top = top_of(cmop);
  const int known = cmop->cmo_nmonth_known_cf > 0 ? cmop->cmo_nmonth_known_cf : 0;
  int v = 0;
  int n = cm_calc_cmoio_ncoups(cmop, &v);
  if (cmop->cmo_max_cf_vectsize < v && cmop->cmo_where_is_mommy && !child_realloc_vect_ok) {
    CMOERR *errp = cm_get_cur_cmoerrp(cmop);
    if (errp && errp->cmoerr_error_checking_level > 0) {
      char msg[400];
      snprintf(msg, sizeof msg,
               "CM_INIT_CMOIO: internal error: For child deal %.200s attempt to reallocate vectors from size %d to %d "
               "within actual child cashflows run",
               cmop->cmo_dealname ? cmop->cmo_dealname : "", cmop->cmo_max_cf_vectsize, v);
      cm_errdie_checking(cmop, 1, msg);
    }
    v = cmop->cmo_max_cf_vectsize;
    n = cmop->cmo_startper - 1 + v - known;
  }
  cmop->cmo_cmoio_ncoups = n;
  cmop->cmo_scen_min_cf_vectsize = v;
  OCMO *own = cmop->cmo_assoc_ocmop;
  if (own) {
    own->ocmo_min_cf_vectsize = v;
    const CFASSUM *cfa = run_cfassump(cmop);
    if (cfa && cfa->cfa_force_loan_amort == FORCE_AMORT_WIDENS &&
        own->ocmo_min_cf_vectsize < n - cmop->cmo_init_start_uservect_per)
      own->ocmo_min_cf_vectsize = n - cmop->cmo_init_start_uservect_per;
  }
  if (n > MAX_NCOUPS)
    too_many_periods(cmop, n);
  if (cmop->cmo_max_cf_vectsize < v) {
    if (v > MAX_NCOUPS)
      too_many_periods(cmop, v);
    if (top->cmo_override_max_cf_vectsize != CMO_OVERRIDE_NO_CHECKS && cmop->cmo_old_static_max_cf_vectsize < v)
      max_cf_vectsize_err(cmop, "supplied forecasting assumptions require a cashflow vector length", 1, v);
    cmop->cmo_max_cf_vectsize = v + (cmop->cmo_use_class_pvcf ? cmop->cmo_startper - 1 : 0);
    cm_alloc_collat_vects(cmop);
    if (top->cmo_pool_cashflows_fcn && top->cmo_assoc_ocmop)
      cm_set_loancf_vects_mbp(top->cmo_assoc_ocmop, top, top->cmo_pool_mbp, top->cmo_cmoenvp);
  }
  if (!cmop->cmo_where_is_mommy) {
    auto resize = [&](CMO *d) {
      if (d == cmop || d->cmo_use_reremic_prev_cf_run_results)
        return;
      int dv = 0;
      const int dn = cm_calc_cmoio_ncoups(d, &dv);
      if (d->cmo_max_cf_vectsize < dv || (d->cmo_scen_min_cf_vectsize > 0 && d->cmo_scen_min_cf_vectsize < dv) ||
          (d->cmo_cmoio_ncoups > 0 && d->cmo_cmoio_ncoups < dn)) {
        set_pay_tranches_for_child(d, d->cmo_pay_util_trancheno);
        cm_init_cmoio(d, 1, nullptr);
      }
    };
    for (CMO *d = cmop; d; d = d->cmo_next_cmop) {
      resize(d);
      for (CMOTH_POOLSCF *p = d->cmo_poolscf_list; p; p = p->cmoth_poolscf_next)
        if (p->cmoth_poolscf_cmop)
          resize(p->cmoth_poolscf_cmop);
    }
  }
  if (cmop->cmo_coll_cashflows_forced <= 0 && !cmop->cmo_where_is_mommy && top->cmo_deal_need_optimal_int)
    cmomb_alloc_free_optimalinterest_vects(cmop, 1);
  *loc_n = n;
}

void cm_setup_dskiofmt(CMO *cmop, SCEN_DSKIO *s, int child_realloc_vect_ok) {
  char *lv = cmop->cmo_dskio_make_vectors;
  int mode = cmop->cmo_dskio_make_vect_default;
  if (cmop->cmo_dskio_include_collat >= 2 && cmop->cmo_dskio_include_collat <= 7 && mode <= 0)
    mode = 1;
  for (int v = 0; v < 4; v++)
    raise_at_least(lv, v, 1);
  if (cmop->cmo_alterusep && cmop->cmo_alterusep->altu_run_taxable_cf && !cmop->cmo_where_is_mommy)
    for (int v = 130; v <= 133; v++)
      raise_at_least(lv, v, 2);
  if (mode == 1) {
    for (int v = 0; v < CMO_N_DSKIO_VECTORS; v++)
      if (in_extended_list(v))
        raise_at_least(lv, v, 2);
    const int asset = cmop->cmo_vasset_types ? cmop->cmo_vasset_types[0] : -1;
    if ((asset == 19 || asset == 20) && cmop->cmo_deal_category == 2) {
      raise_at_least(lv, 69, 2);
      raise_at_least(lv, 70, 2);
    }
    for (const int *v = ocmotv_minimum_list; *v >= 0; v++)
      raise_at_least(lv, *v, 2);
  } else if (mode == 2) {
    for (int v = 0; v < CMO_N_DSKIO_VECTORS; v++)
      if (v < 130 || v > 133)
        raise_at_least(lv, v, 2);
  } else if (mode == 0) {
    for (const int *v = ocmotv_minimum_list; *v >= 0; v++)
      raise_at_least(lv, *v, 2);
  }
  if (top_of(cmop)->cmo_deal_need_optimal_int || cmop->cmo_where_is_mommy || lv[68] > 0 || lv[14] > 0) {
    raise_at_least(lv, 14, 1);
    raise_at_least(lv, 68, 1);
  }
  if (cmop->cmo_deal_has_tranche_with_py_basis_bal)
    raise_at_least(lv, 48, 2);
  if (cmop->cmo_deal_has_tranche_with_py_basis_notional_bal || lv[38] > 0 || lv[49] > 0 || lv[37] > 0)
    raise_at_least(lv, 8, 2);
  if (cmop->cmo_deal_has_intpay_when || cmop->cmo_deal_need_mb_vdays_accrued)
    raise_at_least(lv, 37, 2);
  if (cmop->cmo_have_t_no_writedown) {
    raise_at_least(lv, 35, 2);
    raise_at_least(lv, 31, 2);
  }
  if (cmop->cmo_deal_has_couponcap_nopayback_trs) {
    raise_at_least(lv, 25, 1);
    raise_at_least(lv, 27, 1);
  }
  if (cmop->cmo_deal_handles_negam)
    raise_at_least(lv, 65, 1);
  const uint64_t coll = cmop->cmo_deal_use_coll_feature;
  if (coll & 0x800)
    for (int v : {140, 141, 142})
      raise_at_least(lv, v, 1);
  if (coll & 0x1000)
    raise_at_least(lv, 136, 1);
  if (coll & 0x4000) {
    raise_at_least(lv, 135, 1);
    raise_at_least(lv, 134, 1);
  }
  if (cmop->cmo_settings_treat_forbearance_as == 1 || (cmop->cmo_asset_forb_methods & 2))
    raise_at_least(lv, 142, 1);
  if (lv[100] > 0)
    cmop->cmo_deal_need_new_def_amt = 1;
  const int ntranches = cmop->cmo_pay_tranches_where == -2 ? 1 : cmop->cmo_ntranches + 1;

  int n = 0;
  size_run(cmop, child_realloc_vect_ok, &n);
  cm_setup_dskiofmt_list(cmop, s, ntranches, n);
}

// The group of a tranche's first block.
static CMO__GROUP *first_block_group(CMO *cmop, const TRANCHE *trp) {
  if (!trp->t_binfop)
    return nullptr;
  const int blkno = trp->t_binfop->bpct_blockno;
  if (blkno < 1 || blkno > cmop->cmo_nblocks) {
    cm_block_errdieno(cmop, blkno);
    return nullptr;
  }
  PAYBLOCK *blkp = blkno < cmop->cmo_n_vblocks && cmop->cmo_vblocks ? cmop->cmo_vblocks[blkno] : nullptr;
  if (!blkp)
    blkp = cmo_blockno_p(cmop, blkno);
  if (!blkp)
    return nullptr;
  const int g = blkp->pb_groupno;
  CMO__GROUP *grp = g >= 0 && g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[g] : nullptr;
  if (!grp)
    return cm_group_errdieno(cmop, g);
  return grp;
}

int cm_is_collat_tr_non_subset(CMO *cmop, TRANCHE *trp) {
  if (!is_collat_pseudo(trp))
    return 0;
  CMO__GROUP *grp = first_block_group(cmop, trp);
  return grp && !grp->group_subset_toptkn ? 1 : 0;
}

int cm_is_collat_tr_residual(CMO *cmop, TRANCHE *trp) {
  if (!is_collat_pseudo(trp))
    return 0;
  CMO__GROUP *grp = first_block_group(cmop, trp);
  return grp && (grp->group_has_assets & 0x80) ? 1 : 0;
}

void cm_setup_dskiofmt_list(CMO *cmop, SCEN_DSKIO *s, int ntranches, int ncoups) {
  const char *lv = cmop->cmo_dskio_make_vectors;
  DSKIOFMT *first = alloc_zeroed<DSKIOFMT>(cmop, 1);
  first->dskiofmt_n_segments = 1;
  first->dskiofmt_v_seg_starts[0] = 0;
  first->dskiofmt_v_seg_sizes[0] = 32;
  first->dskiofmt_start_trno = 0;
  first->dskiofmt_ntranches = ntranches;
  first->dskiofmt_ncoups = ncoups;
  cm_calc_dskiofmt(cmop, first);
  first->dskiofmt_next = s->scen_dskiofmt_list;
  s->scen_dskiofmt_list = first;
  for (int f = 0; f < 4; f++)
    s->scen_dskioflds_used[f] = 1;

  {
    FormatBuilder b(cmop, s, ncoups);
    bool general[SCEN_N_DSKIOT] = {};
    for (const VecField &m : general_map)
      if (lv[m.vect] > 0)
        general[m.field] = true;
    if (cmop->cmo_deal_has_pb_addl_int_reset_info)
      general[39] = true;
    if (cmop->cmo_deal_has_pb_accruedint_adj)
      general[41] = true;
    if (cmop->cmo_deal_has_accrued_int_in_arrears)
      general[42] = true;
    if (cmop->cmo_used_cmodrf_list)
      general[94] = general[95] = general[96] = true;
    if (cmop->cmo_deal_has_feature & 0x800000)
      general[98] = true;
    b.add(general, 0, ntranches);

    // A range format takes what is wanted for its kind and not already kept for all.
    auto range = [&](auto &&is_kind, const VecField *map, size_t nmap, bool addl_collat) {
      int first_tr = 0, last_tr = 0;
      if (!find_run(cmop, 1, is_kind, &first_tr, &last_tr))
        return;
      if (cmop->cmo_pay_tranches_where == -2) {
        const int u = cmop->cmo_pay_util_trancheno;
        if (u < first_tr || u > last_tr)
          return;
        first_tr = last_tr = u;
      }
      bool set[SCEN_N_DSKIOT] = {};
      for (size_t i = 0; i < nmap; i++)
        if (lv[map[i].vect] > 0 && !general[map[i].field])
          set[map[i].field] = true;
      if (addl_collat)
        for (int i = 0; ocmo_addlvect_ocmotv_list[i] >= 0; i++)
          if (lv[ocmo_addlvect_ocmotv_list[i]] > 0 && !general[ocmo_addlvect_dskio_list[i]])
            set[ocmo_addlvect_dskio_list[i]] = true;
      b.add(set, first_tr, last_tr - first_tr + 1);
    };
    range([](const TRANCHE *t) { return is_collat_pseudo(t); }, cm_collat_result_fields, CM_N_COLLAT_RESULT_FIELDS,
          true);
    if (cmop->cmo_n_credits > 0)
      range([](const TRANCHE *t) { return t->t_credp != nullptr; }, credit_map, std::size(credit_map), false);
    range([](const TRANCHE *t) { return t->t_expp != nullptr; }, expense_map, std::size(expense_map), false);

    // Fields for every run of tranches of a kind.
    auto every_run = [&](auto &&is_kind, int vect, int first_field, int last_field) {
      if (lv[vect] <= 0)
        return;
      bool set[SCEN_N_DSKIOT] = {};
      bool any = false;
      for (int f = first_field; f <= last_field; f++)
        if (!general[f])
          set[f] = any = true;
      if (!any)
        return;
      int first_tr = 0, last_tr = -1;
      while (find_run(cmop, last_tr + 1, is_kind, &first_tr, &last_tr)) {
        if (cmop->cmo_pay_tranches_where == -2) {
          const int u = cmop->cmo_pay_util_trancheno;
          if (u >= first_tr && u <= last_tr)
            b.add(set, u, 1);
          continue;
        }
        b.add(set, first_tr, last_tr - first_tr + 1);
      }
    };
    if (cmop->cmo_deal_has_tranche_with_py_basis_bal)
      every_run([](const TRANCHE *t) { return t->t_py_basis_formula_toptkn != nullptr; }, 48, 91, 91);
    if (cmop->cmo_deal_has_tranche_with_coupon_cap_rate)
      every_run([](const TRANCHE *t) { return t->t_has_coupon_cap_rate != 0; }, 49, 92, 92);
    if (cmop->cmo_coll_has_student_loans)
      every_run([&](TRANCHE *t) { return cm_is_collat_tr_non_subset(cmop, t) != 0; }, 149, 102, 115);
    if (cmop->cmo_deal_with_losses) {
      every_run([](const TRANCHE *t) { return is_collat_pseudo(t); }, 152, 133, 147);
      every_run([](const TRANCHE *t) { return is_collat_pseudo(t); }, 151, 118, 132);
    }
    every_run([&](TRANCHE *t) { return cm_is_collat_tr_residual(cmop, t) != 0; }, 153, 99, 101);
  }

  for (DSKIOFMT *f = s->scen_dskiofmt_list; f; f = f->dskiofmt_next)
    if (!f->dskiofmt_vmemstores && f->dskiofmt_scen_ndbl > 0)
      f->dskiofmt_vmemstores = alloc_zeroed<double>(cmop, f->dskiofmt_scen_ndbl);
}

void cm_init_cmoio(CMO *cmop, int child_realloc_vect_ok, int *loc_coup_mult) {
  const int cur = cmop->cmo_dskio_ith_scenario;
  const int needed = cur >= 1 ? cur + 1 : 1;
  if (cmop->cmo_n_scen_dskiop < needed)
    cm_extend_v_scen_dskiop(cmop, needed);
  int n1 = cmop->cmo_init_ntranches + cmop->cmo_max_n_addl_trs + 1;
  if (cmop->cmo_ntranches + 1 > n1)
    n1 = cmop->cmo_ntranches + 1;
  if (!cmop->cmo_scen_tranches_int_zerovect)
    cmop->cmo_scen_tranches_int_zerovect = alloc_zeroed<double>(cmop, n1);
  const bool keep = keeps_scenarios(cmop);
  if (!keep)
    for (int i = 0; i < cmop->cmo_n_scen_dskiop; i++)
      cm_free_scen_dskio(cmop, i, 1);
  if (cmop->cmo_ntranches <= 0)
    cm_errdie(cmop, 0, nullptr, "CM_INIT_CMOIO: Uninitialized # tranches", "", "");
  cm_free_scen_dskio(cmop, cur, 1);
  SCEN_DSKIO *s = alloc_zeroed<SCEN_DSKIO>(cmop, 1);
  cmop->cmo_v_scen_dskiop[cur] = s;
  cm_setup_dskiofmt(cmop, s, child_realloc_vect_ok);
  cmop->cmo_dskio_last_ith_scenario_run = cur;
  cm_alloc_scen_tranche_vects(cmop, s, n1);
  if (cmop->cmo_tranche_curbals_at_fill_ocmop) {
    const OCMO *o = cmop->cmo_assoc_ocmop;
    if (o && o->ocmo_n_tranches != cmop->cmo_ntranches)
      cm_errdie(cmop, 0, nullptr, "CM_INIT_CMOIO: internal error cmo_ntranches mismatch ", "", "");
    memcpy(s->scen_ocmo_tranche_curbals, cmop->cmo_tranche_curbals_at_fill_ocmop,
           (size_t)(cmop->cmo_ntranches + 1) * sizeof(double));
    if (cmop->cmo_tranche_accruedints_at_fill_ocmop)
      memcpy(s->scen_ocmo_tranche_accruedints, cmop->cmo_tranche_accruedints_at_fill_ocmop,
             (size_t)(cmop->cmo_ntranches + 1) * sizeof(double));
  }
  if (cmop->cmo_tranche_scale_frac_init)
    memcpy(s->scen_tranche_scale_frac, cmop->cmo_tranche_scale_frac_init,
           (size_t)(cmop->cmo_ntranches + 1) * sizeof(double));
  if (!cmop->cmo_where_is_mommy) {
    s->scen_v_cindex_fcastp = alloc_zeroed<SCEN_CINDEX_FCAST *>(cmop, cmop->cmo_max_n_index_info + 2);
    s->scen_n_cindex_fcastp = cmop->cmo_max_n_index_info + 1;
  }
  cm_save_restore_cmo_scenario_info(cmop, cur, 1);
  cm_alloc_free_mb_addlvects(cmop);
  if (!keep && loc_coup_mult)
    *loc_coup_mult = s->scen_dskiofmt_list->dskiofmt_coup_ndbl;
  cm_set_group_skip_calc_cfs(cmop, 0);
}

/* ---- run state of a scenario ---- */

void cm_save_scenario_force_daycount_businessday(CMO *cmop, SCEN_DSKIO *s) {
  if (cmop->cmo_businessday_ignore_all)
    s->scen_cashflows_force_businessday_method = -3;
  else if (cmop->cmo_cashflows_force_businessdayp)
    s->scen_cashflows_force_businessday_method = cmop->cmo_cashflows_force_businessdayp->bd_method;
  else
    s->scen_cashflows_force_businessday_method = -1;
  s->scen_cashflows_force_daycount_method =
      cmop->cmo_cashflows_force_daycountp ? cmop->cmo_cashflows_force_daycountp->dc_method : -1;
}

void cm_restore_scen_index_forecastp(CMO *cmop, int ith_scenario) {
  SCEN_DSKIO *s = ith_scenario >= 0 ? scen_of(cmop, ith_scenario) : nullptr;
  for (int i = 0; cmop->cmo_vindex_info && i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmi = cmop->cmo_vindex_info[i];
    if (!cmi || !cmi->cmi_referenced)
      continue;
    SCEN_CINDEX_FCAST *e =
        s && s->scen_v_cindex_fcastp && i < s->scen_n_cindex_fcastp ? s->scen_v_cindex_fcastp[i] : nullptr;
    if (e) {
      cmi->cmi_index_fcastp = e->scenci_cmi_index_fcastp;
      cmi->cmi_index_dfcast.dcinf_cur_dv_fcast_flag = 0;
      cmi->cmi_index_dfcast.dcinf_cur_dv_pos = 0;
      if (e->scenci_v_cmif_index_fcastp) {
        int k = 0;
        for (CMIFCAST *c = cmi->cmi_cmifcastp; c && k < e->scenci_n_cmif_index_fcastp; c = c->cmif_next, k++)
          c->cmif_index_fcastp = e->scenci_v_cmif_index_fcastp[k];
      }
    } else {
      cmi->cmi_index_fcastp = nullptr;
      for (CMIFCAST *c = cmi->cmi_cmifcastp; c; c = c->cmif_next)
        c->cmif_index_fcastp = nullptr;
    }
  }
}

void cm_restore_scen_bdcenter_scen_info(CMO *cmop, int ith_scenario) {
  STRVECT *centres = cmop->cmo_dynamic_defined_bdcp_strv;
  SCEN_DSKIO *s = ith_scenario >= 0 ? scen_of(cmop, ith_scenario) : nullptr;
  if (!centres || !s)
    return;
  const int n = centres->strv_n;
  if (s->scen_n_bdcenter_scen_info < n) {
    s->scen_v_bdcenter_scen_info =
        (BDCSCEN **)orvelsys_extend_vect_loc((void **)&s->scen_v_bdcenter_scen_info, s->scen_n_bdcenter_scen_info, n,
                                             sizeof(BDCSCEN *), 4, &cmop->cmo_orvelsys, nullptr);
    s->scen_n_bdcenter_scen_info = n;
  }
  for (int i = 0; i < n; i++) {
    auto *centre = (BDCENTER *)centres->strv_str[i];
    if (!centre)
      continue;
    BDCSCEN *&entry = s->scen_v_bdcenter_scen_info[i];
    if (!entry) {
      entry = alloc_zeroed<BDCSCEN>(cmop, 1);
      entry->bdcscen_n_links = 1;
    }
    if (centre->bdcenter_scen_info != entry) {
      cm_free_bdcenter_scen_info(cmop, &centre->bdcenter_scen_info);
      centre->bdcenter_scen_info = entry;
      entry->bdcscen_n_links++;
    }
  }
}

// Statistics methods given as -2 (day count also -66) follow the scenario's
// cash-flow methods.
static void restore_stats_methods(CMO *cmop, const SCEN_DSKIO *s) {
  // The method in force now is the one its forced record holds; the small
  // copies on the deal are not kept by every setter.
  int bd = cmop->cmo_stats_force_businessdayp ? cmop->cmo_stats_force_businessdayp->bd_method : -1;
  int dc = cmop->cmo_stats_force_daycountp ? cmop->cmo_stats_force_daycountp->dc_method : -1;
  bool follow = false;
  if (cmop->cmo_stats_orig_force_businessday_method == -2) {
    bd = s->scen_cashflows_force_businessday_method;
    follow = true;
  }
  const int odc = cmop->cmo_stats_orig_force_daycount_method;
  if (odc < 0 && ((-odc) & ~64) == 2) {
    dc = s->scen_cashflows_force_daycount_method;
    follow = true;
  }
  if (!follow)
    return;
  cmop->cmo_stats_force_businessday_method = (signed char)bd;
  cmop->cmo_stats_force_daycount_method = (signed char)dc;
  // Forcing the statistics methods must not undo the cash-flow rule just
  // restored that ignores every business day.
  const char ignore_all = cmop->cmo_businessday_ignore_all;
  cmo_set_force_daycount_businessday(cmop, 0, dc, bd);
  cmop->cmo_businessday_ignore_all = ignore_all;
}

// Stands in for the deal clock's conversion: the whole months from the
// clock's anchor, plus one.
static int deal_terminate_date_to_curper(CMO *cmop, long date) {
  return modiff_yyyymmdd(date, cmop->cmo_curper_anchor_date) + 1;
}

void cm_save_restore_cmo_scenario_info(CMO *cmop, int ith_scenario, int save) {
  SCEN_DSKIO *s = scen_of(cmop, ith_scenario);
  if (!s) {
    // Without a record there is no forecast to point at either.
    if (!save)
      cm_restore_scen_index_forecastp(cmop, ith_scenario);
    return;
  }
  if (!save) {
    cmop->cmo_remterm = s->scen_remterm;
    cmop->cmo_bvremterm = s->scen_bvremterm;
    cmop->cmo_lastper = s->scen_lastper;
    cmop->cmo_last_written_per = s->scen_last_written_per;
    cmop->cmo_pay_util_trancheno = s->scen_cmo_pay_util_trancheno;
    cmop->cmo_pay_tranches_where = s->scen_cmo_pay_tranches_where;
    cmop->cmo_current_deal_terminate_date = s->scen_cmo_deal_terminate_date;
    cmop->cmo_deal_terminal_curper = s->scen_cmo_deal_terminal_curper;
    cmop->cmo_treat_deal_terminal_curper_as = s->scen_cmo_treat_deal_terminal_curper_as;
    cmo_set_force_daycount_businessday(cmop, 1, s->scen_cashflows_force_daycount_method,
                                       s->scen_cashflows_force_businessday_method);
    restore_stats_methods(cmop, s);
    if (cmop->cmo_deal_terminate_info.cmo_deal_terminate_date)
      cmop->cmo_current_deal_terminate_curper =
          deal_terminate_date_to_curper(cmop, cmop->cmo_current_deal_terminate_date);
    cm_restore_scen_index_forecastp(cmop, ith_scenario);
  } else {
    s->scen_remterm = cmop->cmo_remterm;
    s->scen_bvremterm = cmop->cmo_bvremterm;
    s->scen_lastper = cmop->cmo_lastper;
    s->scen_last_written_per = cmop->cmo_last_written_per;
    s->scen_cmo_pay_util_trancheno = cmop->cmo_pay_util_trancheno;
    s->scen_cmo_pay_tranches_where = cmop->cmo_pay_tranches_where;
    s->scen_cmo_deal_terminate_date = cmop->cmo_current_deal_terminate_date;
    s->scen_cmo_deal_terminal_curper = cmop->cmo_deal_terminal_curper;
    s->scen_cmo_treat_deal_terminal_curper_as = cmop->cmo_treat_deal_terminal_curper_as;
    cm_save_scenario_force_daycount_businessday(cmop, s);
    s->scen_cmo_ntranches = cmop->cmo_ntranches;
  }
  if (!s->scen_dskiofmt_list)
    return;
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    const int no = t->t_trancheno;
    // The vectors hold the tranches of the saved count; later tranches keep their periods.
    if (no < 0 || no > s->scen_cmo_ntranches)
      continue;
    if (save) {
      s->scen_v_t_abpd_matur_curper[no] = t->t_abpd_matur_curper;
      s->scen_v_t_entitled_per[no] = t->t_entitled_per;
    } else {
      t->t_abpd_matur_curper = s->scen_v_t_abpd_matur_curper[no];
      t->t_entitled_per = (unsigned short)s->scen_v_t_entitled_per[no];
    }
  }
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno && g < s->scen_n_group_delinq_on_default_used; g++) {
    CMO__GROUP *grp = cmop->cmo_vgroupp[g];
    if (!grp)
      continue;
    if (save)
      s->scen_v_group_delinq_on_default_used[g] = grp->group_delinq_on_default_used;
    else
      grp->group_delinq_on_default_used = (signed char)s->scen_v_group_delinq_on_default_used[g];
  }
  if (!save && cmop->cmo_dynamic_defined_bdcp_strv)
    cm_restore_scen_bdcenter_scen_info(cmop, ith_scenario);
}

// Which stored field keeps each result vector of a collateral pseudo tranche;
// the store formats and the statistics inputs both read it.
const CM_RESULT_FIELD cm_collat_result_fields[CM_N_COLLAT_RESULT_FIELDS] = {
    {4, 4},    {5, 12},   {44, 93},  {50, 13},  {51, 14},  {52, 11},  {53, 16},  {54, 17},  {55, 6},
    {56, 18},  {57, 5},   {58, 7},   {59, 19},  {60, 8},   {61, 9},   {62, 20},  {63, 10},  {64, 21},
    {65, 15},  {66, 22},  {67, 23},  {68, 24},  {69, 29},  {70, 25},  {71, 26},  {72, 27},  {73, 58},
    {74, 83},  {75, 28},  {76, 30},  {77, 31},  {78, 33},  {79, 34},  {80, 35},  {81, 76},  {82, 77},
    {83, 36},  {84, 37},  {85, 38},  {86, 39},  {87, 40},  {88, 41},  {89, 42},  {90, 43},  {91, 44},
    {92, 45},  {93, 46},  {94, 47},  {95, 48},  {96, 49},  {97, 50},  {98, 51},  {99, 52},  {100, 53},
    {101, 54}, {102, 55}, {103, 56}, {104, 57}, {105, 59}, {106, 60}, {107, 72}, {108, 73}, {109, 74},
    {110, 75}, {130, 85}, {144, 78}, {145, 79}, {146, 80}, {147, 81}, {148, 82}, {150, 84}};
