// Teardown of payment blocks, of the blocks embedded in IRRs and of their
// per-scenario stage lists.
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"
#include "parser/cmolex.h"
#include "formula/expr.h"

void cmo_free_blkp_elements(CMO *cmop, PAYBLOCK *b) {
  if (!b)
    return;
  PAYBLOCK_STAGE &cdi = b->pb_cdi_stages;
  free_formula(&cdi.pbs_coupon_formula_toptkn);
  for (EXPRDBL *e : {&cdi.pbs_coupon_margin_exprdbl, &cdi.pbs_coupon_ceiling_exprdbl, &cdi.pbs_coupon_floor_exprdbl,
                     &b->pb_accruedint_adj_exprdbl, &b->pb_intshortcap_rate_exprdbl})
    cm_clear_exprdbl(cmop, e);
  for (char **f : {&b->pb_couponcap_toptkn, &b->pb_notional_beg_toptkn, &b->pb_notional_end_toptkn,
                   &b->pb_pay_when_toptkn, &b->pb_paid_down_when_toptkn, &b->pb_cdu_startbal_toptkn})
    free_formula(f);
  for (char *&f : b->pb_shortfallcomp_toptkn)
    free_formula(&f);
  free_ptr(cmop, &b->pb_notional_trblks);
  free_ptr(cmop, &b->pb_v_index_deps);
  free_ptr(cmop, &b->pb_v_block_deps);
  free_ptr(cmop, &b->pb_supporting_credit_flags);
  free_ptr(cmop, &b->pb_intrinsic_balratio_info);
  cmo_free_daycountp(cmop, &b->pb_couponcap_daycountp);
  cmo_free_daycountp(cmop, &cdi.pbs_intrate.ir_daycountp);
  cmo_free_businessdayp(cmop, &b->pb_delay_businessdayp);
  cmo_free_businessdayp(cmop, &cdi.pbs_businessdayp);
  free_ptr(cmop, &cdi.pbs_coupon_indexsubname);
  free_ptr(cmop, &b->pb_first_ref_indexsubname);
  free_ptr(cmop, &cdi.pbs_coupon_first_ref_indexsubname);
  // The current stage may be one of the stages freed next.
  if (b->pb_cur_stagep && b->pb_cur_stagep != &cdi) {
    b->pb_cur_stagep = nullptr;
    b->pb_cur_intratep = nullptr;
    b->pb_cur_businessdayp = nullptr;
  }
  cmo_free_stages_list(cmop, cdi.pbs_next);
  cdi.pbs_next = nullptr;
  cmo_free_stages_list(cmop, b->pb_hist_stagep);
  b->pb_hist_stagep = nullptr;
  orvelsys_strv_free(&b->pb_xrsp_strv, sys_of(cmop), nullptr);
  free_ptr(cmop, &b->pb_saved_settle_cdu_blkp);
  free_ptr(cmop, &b->pb_saved_paiddown_cdu_blkp);
  cm_free_pbaddlintrestp(cmop, &b->pb_addl_int_reset_info);
  cm_free_all_vshortfall_delay(cmop, b);
  free_ptr(cmop, &b->pb_capflr);
  free_ptr(cmop, &b->pb_capflr_for_reporting);
  b->pb_ncapflrs = 0;
  if (b->pb_coupon_index_derived_periodp_is_allocated) {
    cmo_free_index_derived_periodp(cmop, &b->pb_coupon_index_derived_periodp);
    b->pb_coupon_index_derived_periodp_is_allocated = 0;
  }
  cm_free_pb_index_initval(cmop, &b->pb_coupon_index_initvalp);
  b->pb_n_first_intreset_pers = 0;
  free_ptr(cmop, &b->pb_v_first_intreset_pers);
  cm_free_pbbr_list(cmop, &b->pb_pbbr_list);
  b->pb_curcdu_pbbrp = b->pb_prevcdu_pbbrp = b->pb_latestcdu_pbbrp = nullptr;
}

void cmo_free_blkp(CMO *cmop, PAYBLOCK **loc_blkp) {
  if (!loc_blkp || !*loc_blkp)
    return;
  cmo_free_blkp_elements(cmop, *loc_blkp);
  free_ptr(cmop, loc_blkp);
}

void cm_free_pb_index_initval(CMO *cmop, PB_INDEX_INITVAL **loc) {
  if (loc)
    free_ptr(cmop, loc);
}

void cm_free_all_pb_v_scen_stages(CMO *cmop) {
  if (!cmop || !cmop->cmo_deal_has_block_stages)
    return;
  // Every block and every IRR's pseudo block keeps its own stage lists.
  auto each_block = [cmop](auto &&fn) {
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      fn(b);
    for (IRR *r = cmop->cmo_irr_list; r; r = r->irr_next)
      fn(&r->irr_pseudo_block);
  };
  int n = 0;
  each_block([&n](PAYBLOCK *b) {
    if (b->pb_v_scen_stages && b->pb_n_scen_stages > n)
      n = b->pb_n_scen_stages;
  });
  for (int i = 0; i < n; i++)
    cm_free_v_scen_stages(cmop, i);
  each_block([cmop](PAYBLOCK *b) {
    free_ptr(cmop, &b->pb_v_scen_stages);
    b->pb_n_scen_stages = 0;
  });
}
