// A share of a tranche: the fraction of the tranche that a face stands for,
// and one stored period record scaled down to the principal, interest and
// balance fractions that a strip receives.
#include "deal/cmoutil.h"

namespace {

constexpr double NOT_COMPUTED = -1e20;
constexpr double WHOLE_TRANCHE_FACE = 1e-21;

/* Ordinary tranches; field 96 only when it was computed. */
const int ordinary_principal[] = {0, 4, 6, 12, 13, 14, 16, 17, 18, 26, 27, 28, 33, 87, 88, 95};
const int ordinary_interest[] = {1, 5, 7, 8, 9, 10, 19, 20, 24, 25, 29, 30, 31, 32, 34, 35, 37, 38, 40, 43};
const int ordinary_balance[] = {3, 85};
const int ordinary_notional[] = {11, 15};

/* Credit tranches carry their whole flow as interest. */
const int credit_interest[] = {0, 1, 2, 4, 6, 7, 8, 9, 12, 13, 16, 18, 19, 20, 37, 38};
const int credit_balance[] = {3, 11, 14, 17};

/* Kinds of the collateral fields 0 to 93: p principal, i interest, b balance,
   u unchanged, r not strippable. */
constexpr char collat_kinds[] =
    "piubpiiipp"  // 0-9
    "ibpbbpppii"  // 10-19
    "iiiiiiipii"  // 20-29
    "iiriiibipi"  // 30-39
    "piippppppp"  // 40-49
    "ppbpppppip"  // 50-59
    "ipppipipii"  // 60-69
    "ipiippiuip"  // 70-79
    "pppiibrrrr"  // 80-89
    "rrru";       // 90-93
static_assert(sizeof collat_kinds - 1 == 94, "one kind per collateral field 0 to 93");
/* The additional-vector fields of the interface, stripped after the others. */
const int collat_addl_fields[] = {64, 65, 66, 67, 68, 69, 61, 62, 63, 70};

void scale(double *v, const int *fields, int n, double frac) {
  for (int k = 0; k < n; k++)
    v[fields[k]] *= frac;
}
template <size_t N>
void scale(double *v, const int (&fields)[N], double frac) {
  scale(v, fields, (int)N, frac);
}

void strip_collat_field(CMO *cmop, double *v, int f, double frac_princ, double frac_int, double frac_bal) {
  const char kind = f >= 0 && f < 94 ? collat_kinds[f] : 'r';
  switch (kind) {
    case 'p':
      v[f] *= frac_princ;
      break;
    case 'i':
      v[f] *= frac_int;
      break;
    case 'b':
      v[f] *= frac_bal;
      break;
    case 'u':
      break;
    default:
      cm_fatalf(cmop, "STRIP_ACTION_CFS_COLLAT: Incorrect case %d", f);
  }
}

}  // namespace

double cmo_face_to_frac_of_tranche(CMO *cmop, TRANCHE *trp, double face_amount, int force_ignore_pybasis_for_face) {
  const bool whole = face_amount < 0 || face_amount == WHOLE_TRANCHE_FACE;
  const bool zero_start = trp->t_need_pbbr_scale && cm_tr_reduced_to_zero_start(cmop, trp);
  if (cmop->cmo_ignore_pybasis_for_face || force_ignore_pybasis_for_face || zero_start) {
    double base = 0;
    if (zero_start)
      base = cm_get_tr_orig_bal(cmop, trp, 1, cmop->cmo_issue_cdu_date, cmop->cmo_issue_cdu_date, nullptr);
    else if (trp->t_origbal > 0.01)
      base = trp->t_origbal;
    else if (trp->t_is_io && trp->t_origbal_excl_pct > 0.01)
      base = trp->t_origbal_excl_pct;
    return whole || !(base > 0.01) ? 1.0 : face_amount / base;
  }
  const double base = cmo_get_tranche_py_basis(cmop->cmo_assoc_ocmop, cmop, trp, 1, 1.0, 0);
  return whole || !(base > 0) ? 1.0 : face_amount / base;
}

void cmo_strip_dskiot_cf(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, double frac_princ, double frac_int,
                         double frac_bal, double frac_notional_bal) {
  double *v = dskiofldsp->dskiofld_vector;
  if (cm_is_collat_pseudo_tranche(trp)) {
    for (int f = 0; f <= 85; f++) {
      if ((f > 60 && f < 72) || f == 2 || f == 32 || f == 77)
        continue;
      strip_collat_field(cmop, v, f, frac_princ, frac_int, frac_bal);
    }
    for (int f : collat_addl_fields)
      strip_collat_field(cmop, v, f, frac_princ, frac_int, frac_bal);
  } else if (trp->t_credp) {
    scale(v, credit_interest, frac_int);
    scale(v, credit_balance, frac_bal);
  } else if (trp->t_expp) {
    v[3] *= frac_bal;
    cm_fatalf(cmop, "STRIP_ACTION_CFS_EXPENSE: Incorrect case %d", 90);
  } else if (trp->t_pseudo_type != 8) {
    scale(v, ordinary_principal, frac_princ);
    scale(v, ordinary_interest, frac_int);
    if (v[96] != NOT_COMPUTED)
      v[96] *= frac_int;
    scale(v, ordinary_balance, frac_bal);
    scale(v, ordinary_notional, frac_notional_bal);
  }
}
