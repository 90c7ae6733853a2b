// The second step after the parse, on the deal-wide structure of the CDI:
// the surplus block, balance totals, initial coupons, the DEFINE display
// order, hedge legs, and SUBVAR_OF links of standardized variables.
#include <cmath>
#include <cstring>

#include <algorithm>

#include "deal/cmoclock.h"
#include "sys/datecalc.h"
#include "parser/cmopars_post.h"

namespace {

constexpr uint64_t FEATURE_SUBVAR_OF = 0x1, FEATURE_CRED_REINV_AS_COLLECTION = 0x400;
constexpr int HLEG_OPPOSITE_NEG_OPTPMT = 4, HLEG_NEG_OPTPMT_SET = 8;
enum { SUBVAR_NONE = 0, SUBVAR_VAR = 1, SUBVAR_TYPE = 2 };

// Legs in both directions give negative payments to the opposite legs
// unless a leg says how.
void default_hedge_negative_payments(CMO *cmop) {
  for (HEDGE *h = cmop->cmo_hedge_list; h; h = h->hedge_next) {
    bool told = false, dir1 = false, dir2 = false;
    for (HEDGELEG *l = h->hedge_leg_list; l; l = l->hleg_next) {
      told = told || (l->hleg_attributes & (HLEG_OPPOSITE_NEG_OPTPMT | HLEG_NEG_OPTPMT_SET));
      dir1 = dir1 || l->hleg_cf_direction == 1;
      dir2 = dir2 || l->hleg_cf_direction == 2;
    }
    if (!told && dir1 && dir2)
      for (HEDGELEG *l = h->hedge_leg_list; l; l = l->hleg_next)
        l->hleg_attributes |= HLEG_OPPOSITE_NEG_OPTPMT;
  }
}

const char *var_name(CMO *cmop, const STANDARDVAR *sv) {
  if (sv->standardvar_name)
    return sv->standardvar_name;
  const int no = sv->standardvar_symvarno;
  return no >= 0 && no < cmop->cmo_n_symvars && cmop->cmo_symvar_name_list ? cmop->cmo_symvar_name_list[no] : "";
}

}  // namespace

void cm_pars_process_define_tranche_display_order(CMO *cmop) {
  if (cmop->cmo_ntrnames_define_display_order <= 0)
    return;
  // The order built during the parse goes after the DEFINE names.
  struct Aside {
    CMO *cmop;
    int *v;
    int n;
    ~Aside() {
      if (v)
        orvelsys_free(v, 0, &cmop->cmo_orvelsys, nullptr);
    }
  } aside{cmop, cmop->cmo_vtranches_display_order, cmop->cmo_ntranches_display_order};
  cmop->cmo_vtranches_display_order = nullptr;
  cmop->cmo_ntranches_display_order = 0;
  const bool check = cmop->cmo_dskio_include_collat &&
                     !(cmop->cmo_alteroptp && (cmop->cmo_alteroptp->alto_ignore_descriptive_info & 8));
  for (int i = 0; i < cmop->cmo_ntrnames_define_display_order; i++) {
    char *name = cmop->cmo_vtrnames_define_display_order[i];
    const int trno = get_tranche_int_choice(cmop, name);
    if (trno < 0 && check) {
      if (cm_checking(cmop, 12))
        cm_checkf(cmop, 12,
                  "For deal %.200s tranche \"%s\" from DEFINE/AMENDED TRANCHE DISPLAY ORDER is not declared ",
                  cmop->cmo_dealname, name ? name : "");
      continue;
    }
    cm_add_to_v_tranches_display_order(cmop, trno, 0);
  }
  for (int i = 0; i < aside.n; i++)
    cm_add_to_v_tranches_display_order(cmop, aside.v[i], 0);
  if (check && cm_checking(cmop, 12)) {
    const int want = cmop->cmo_ntranches + (cmop->cmo_r_is_residual ? 1 : 0);
    if (cmop->cmo_ntranches_display_order != want)
      cm_checkf(cmop, 12, "Internal error: For deal %.200s ntranches_display_order(%d) != cmo_ntranches(%d) ",
                cmop->cmo_dealname, cmop->cmo_ntranches_display_order, cmop->cmo_ntranches);
  }
}

void cm_finalize_definevar_subvar_of(CMO *cmop) {
  int n = 0;
  for (const STANDARDVAR *sv = cmop->cmo_standardvars; sv; sv = sv->standardvar_next)
    n++;
  for (DEFINEVAR *dv = cmop->cmo_definevars; dv; dv = dv->definevar_next) {
    DEFINEVAR_SUBVAROF *info = dv->definevar_subvarof_info;
    if (!info)
      continue;
    DEFINEVAR *anchor = nullptr;
    if (info->definevarsubvarof_anchor_type == SUBVAR_TYPE) {
      const STANDARDVAR *found = nullptr;
      for (DEFINEVAR *o = cmop->cmo_definevars; o; o = o->definevar_next) {
        const char *tn = o->definevar_standardvar.standardvar_typename;
        if (!tn || !info->definevarsubvarof_anchor_str || strcmp(tn, info->definevarsubvarof_anchor_str) != 0)
          continue;
        if (!found) {
          found = &o->definevar_standardvar;
          anchor = o;
        } else {
          if (cm_checking(cmop, 1))
            cm_checkf(cmop, 1, "STDVAR %s is SUBVAR_OF type %s, which has more than one #var in deal: %s and %s",
                      var_name(cmop, &dv->definevar_standardvar), info->definevarsubvarof_anchor_str,
                      var_name(cmop, found), var_name(cmop, &o->definevar_standardvar));
          anchor = nullptr;
          break;
        }
      }
      if (!anchor)
        info->definevarsubvarof_anchor_type = SUBVAR_NONE;
    } else if (info->definevarsubvarof_anchor_type == SUBVAR_VAR) {
      anchor = info->definevarsubvarof_anchor_definevarp;
    }
    info->definevarsubvarof_anchor_definevarp = anchor;
    if (!anchor)
      continue;
    if (!anchor->definevar_subvarof_info)
      anchor->definevar_subvarof_info =
          (DEFINEVAR_SUBVAROF *)orvelsys_sizemalloc_exact(sizeof(DEFINEVAR_SUBVAROF), &cmop->cmo_orvelsys, nullptr);
    DEFINEVAR_SUBVAROF *a = anchor->definevar_subvarof_info;
    if (a->definevarsubvarof_anchor_type != SUBVAR_NONE)
      cm_fatalf(cmop, "STDVAR %s is SUBVAR_OF %s, which has SUBVAR_OF definition as well",
                var_name(cmop, &dv->definevar_standardvar), var_name(cmop, &anchor->definevar_standardvar));
    if (!a->definevarsubvarof_subvar_list) {
      a->definevarsubvarof_subvar_list =
          (int *)orvelsys_sizemalloc_exact((int64_t)(n + 1) * (int64_t)sizeof(int), &cmop->cmo_orvelsys, nullptr);
      a->definevarsubvarof_subvar_list[0] = anchor->definevar_standardvar.standardvar_symvarno;
      a->definevarsubvarof_subvar_list[1] = -1;
    }
    int *list = a->definevarsubvarof_subvar_list;
    int k = 0;
    while (k < n && list[k] != -1)
      k++;
    // The list holds every standard variable once at most: n + 1 cells.
    if (k < n) {
      list[k] = dv->definevar_standardvar.standardvar_symvarno;
      list[k + 1] = -1;
    }
  }
}

double cm_calc_crr_from_cpr_cdr(CMO *, double cprval, double cdrval, int freq) {
  const double p = std::max(0.0, 1 - cprval / 100), d = std::max(0.0, 1 - cdrval / 100);
  const double pp = p == 0 ? 0 : std::pow(p, 1.0 / freq), dd = d == 0 ? 0 : std::pow(d, 1.0 / freq);
  const double s = pp + 1 - dd;
  return s > 0 ? 100 * (1 - std::pow(s, freq)) : 100;
}

void cm_pars_process_cdi_info(CMO *cmop) {
  if (!cmop->cmo_tranches)
    cm_fatalf(cmop, "%s", "Deal must have at least one tranche ");
  // The surplus goes to the residual slot heading the list; a deal that
  // declared no residual has no surplus block.
  const TRANCHE *first = cmop->cmo_tranches;
  if (!cmop->cmo_surplus_blockno && first->t_nblocks > 0 && first->t_binfop) {
    const BLOCKPCT *bp = first->t_binfop;
    cmop->cmo_surplus_blockno = (bp->bpct_blkp ? bp->bpct_blkp : cm_blockno_to_blkp(cmop, bp->bpct_blockno))->pb_blockno;
  }
  cmo_calc_bals(cmop, 8, 1, nullptr, nullptr);
  if (cmop->cmo_deal_with_losses)
    cmop->cmo_rules_pay_coupon = 1;
  cm_clamp_floaters(cmop, 1);
  cmo_post_pars_eval_couponexprs(cmop, 0);
  cm_fix_0bal_notional_with(cmop);
  cmo_calc_bals(cmop, 10, 1, nullptr, nullptr);
  if (cmop->cmo_deal_has_notional_with_deal)
    cmo_calc_bals(cmop, 8, 32, nullptr, nullptr);
  if (cmop->cmo_ntrnames_define_display_order > 0)
    cm_pars_process_define_tranche_display_order(cmop);
  if (cmop->cmo_deal_has_feature & FEATURE_CRED_REINV_AS_COLLECTION)
    cm_not_yet(cmop, "credit enhancements reinvested as collections");
  default_hedge_negative_payments(cmop);
  if (const long from = cmop->cmo_latest_first_collat_accrual_from_date) {
    const long cdu = cm_coll_paydate_to_cdu_date(cmop, from);
    cmop->cmo_apply_startper_to_monthly_loan_accrual = std::max(1, modiff_yyyymmdd(cdu, cmop->cmo_issue_cdu_date) + 1);
  }
  if (cmop->cmo_deal_has_feature & FEATURE_SUBVAR_OF)
    cm_finalize_definevar_subvar_of(cmop);
}
