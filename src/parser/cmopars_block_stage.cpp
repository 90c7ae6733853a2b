// Copies between the stages of a payment block: the three modes of
// cmo_copy_block_stage, the subnames, and the reset of a stage's floating
// coupon terms.
#include <cstring>

#include "parser/cmolex.h"
#include "parser/cmopars_tranche_int.h"
#include "payment/cmosymbl.h"

static void free_text(CMO *cmop, char **loc) {
  if (*loc)
    orvelsys_free(*loc, (int64_t)strlen(*loc) + 1, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

static char *copy_or_null(CMO *cmop, const char *s) {
  return s ? orvelsys_cpymalloc(s, &cmop->cmo_orvelsys, nullptr) : nullptr;
}

void cm_init_stage_float_parameters(CMO *cmop, PAYBLOCK_STAGE *stagep) {
  stagep->pbs_coupon_multiplier = 1.0;
  cm_clear_exprdbl(cmop, &stagep->pbs_coupon_margin_exprdbl);
  stagep->pbs_coupon_index_ceiling = 0;
  stagep->pbs_coupon_index_floor = 0;
  stagep->pbs_coupon_explicit_index_lag = -999;
}

void cmo_copy_block_stage_subnames(CMO *cmop, PAYBLOCK *, PAYBLOCK_STAGE *tgt_stagep, PAYBLOCK_STAGE *src_stagep) {
  tgt_stagep->pbs_use_indexsubname_pmt_cd = src_stagep->pbs_use_indexsubname_pmt_cd;
  free_text(cmop, &tgt_stagep->pbs_coupon_indexsubname);
  free_text(cmop, &tgt_stagep->pbs_coupon_first_ref_indexsubname);
  tgt_stagep->pbs_coupon_indexsubname = copy_or_null(cmop, src_stagep->pbs_coupon_indexsubname);
  tgt_stagep->pbs_coupon_first_ref_indexsubname = copy_or_null(cmop, src_stagep->pbs_coupon_first_ref_indexsubname);
}

// The target gets a formula of its own, compiled again from the source's
// text with the block as the evaluating block.
static void copy_coupon_formula(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *tgt, const PAYBLOCK_STAGE *src) {
  if (tgt->pbs_coupon_formula_toptkn)
    free_expr_unlink(tgt->pbs_coupon_formula_toptkn);
  tgt->pbs_coupon_formula_toptkn = nullptr;
  if (!src->pbs_coupon_formula_toptkn)
    return;
  PAYBLOCK *saved_blkp = cmop->cmo_eval_expr_blkp;
  const char saved_when_copy = cmop->cmo_parsing_exp_str_when_copy;
  struct Restore {
    CMO *cmop;
    PAYBLOCK *blkp;
    char when_copy;
    ~Restore() {
      cmop->cmo_eval_expr_blkp = blkp;
      cmop->cmo_parsing_exp_str_when_copy = when_copy;
    }
  } restore{cmop, saved_blkp, saved_when_copy};
  cmop->cmo_eval_expr_blkp = blkp;
  cmop->cmo_parsing_exp_str_when_copy = 1;
  tgt->pbs_coupon_formula_toptkn = cm_pars_expr_str_full(cmop, src->pbs_coupon_formula_toptkn, 0);
}

// Day counts and business-day rules are read by later work; until then no
// stage holds one, and copying one would copy what nobody read.
static void copy_calendar(CMO *cmop, PAYBLOCK_STAGE *tgt, const PAYBLOCK_STAGE *src, bool daycount) {
  if (daycount ? src->pbs_intrate.ir_daycountp != nullptr : src->pbs_businessdayp != nullptr)
    cm_trpars_not_yet(cmop, "business-day rules");
  if (daycount)
    cmo_free_daycountp(cmop, &tgt->pbs_intrate.ir_daycountp);
  else
    cmo_free_businessdayp(cmop, &tgt->pbs_businessdayp);
}

void cmo_copy_block_stage(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *tgt_stagep, PAYBLOCK_STAGE *src_stagep,
                          int copy_fields) {
  PAYBLOCK_STAGE *t = tgt_stagep, *s = src_stagep;
  const unsigned char *mark = s->pbs_explicit_key;
  const bool all = copy_fields == 1;
  t->pbs_stage_start_date = s->pbs_stage_start_date;
  t->pbs_raw_stage_start_date = s->pbs_raw_stage_start_date;
  t->pbs_paymos_anchor_per = s->pbs_paymos_anchor_per;
  if (copy_fields == 2)
    memcpy(t->pbs_explicit_key, s->pbs_explicit_key, 19);
  if (copy_fields == 1 || copy_fields == 2 || mark[17]) {
    t->pbs_firstpay = s->pbs_firstpay;
    t->pbs_paydd = s->pbs_paydd;
  }
  if (copy_fields == 0 || copy_fields == 2)
    t->pbs_paymos_anchor_date = s->pbs_paymos_anchor_date;
  if (copy_fields == 1 || copy_fields == 2)
    t->pbs_firstpay_period = s->pbs_firstpay_period;
  if (copy_fields == 1 || copy_fields == 2 || mark[3])
    t->pbs_paymos = s->pbs_paymos;
  if (all || mark[1])
    copy_calendar(cmop, t, s, true);
  if (all || mark[2])
    copy_calendar(cmop, t, s, false);
  if (all || mark[5]) {
    if (!all) {
      if (t->pbs_coupon_index == 9999 || t->pbs_coupon_type == 1)
        cm_init_stage_float_parameters(cmop, t);
      if (t->pbs_coupon_formula_toptkn)
        free_expr_unlink(t->pbs_coupon_formula_toptkn);
      t->pbs_coupon_formula_toptkn = nullptr;
    }
    t->pbs_coupon_index = s->pbs_coupon_index;
    t->pbs_coupon_explicit_index_lag = s->pbs_coupon_explicit_index_lag;
    t->pbs_coupon_first_ref_indexno = s->pbs_coupon_first_ref_indexno;
    t->pbs_coupon_first_ref_explicit_index_lag = s->pbs_coupon_first_ref_explicit_index_lag;
    cmo_copy_block_stage_subnames(cmop, blkp, t, s);
    t->pbs_coupon_type = s->pbs_coupon_type;
  }
  if (all || mark[4]) {
    t->pbs_coupon_first_ref_indexno = s->pbs_coupon_first_ref_indexno;
    free_text(cmop, &t->pbs_coupon_first_ref_indexsubname);
    t->pbs_coupon_first_ref_indexsubname = copy_or_null(cmop, s->pbs_coupon_first_ref_indexsubname);
    t->pbs_coupon_first_ref_explicit_index_lag = s->pbs_coupon_first_ref_explicit_index_lag;
    copy_coupon_formula(cmop, blkp, t, s);
    if (!all) {
      t->pbs_coupon_index = s->pbs_coupon_index;
      t->pbs_coupon_explicit_index_lag = s->pbs_coupon_explicit_index_lag;
      cmo_copy_block_stage_subnames(cmop, blkp, t, s);
      if (t->pbs_coupon_type == 1 && s->pbs_coupon_type == 0)
        cm_init_stage_float_parameters(cmop, t);
    }
    t->pbs_coupon_type = s->pbs_coupon_type;
  }
  if (all || mark[13]) {
    t->pbs_coupon_type = s->pbs_coupon_type;
    t->pbs_coupon_fix_rate = s->pbs_coupon_fix_rate;
  }
  if (all || mark[6])
    t->pbs_coupon_multiplier = s->pbs_coupon_multiplier;
  if (all || mark[7])
    cm_cpy_exprdbl(cmop, &t->pbs_coupon_margin_exprdbl, &s->pbs_coupon_margin_exprdbl);
  if (all || mark[8])
    cm_cpy_exprdbl(cmop, &t->pbs_coupon_ceiling_exprdbl, &s->pbs_coupon_ceiling_exprdbl);
  if (all || mark[9])
    cm_cpy_exprdbl(cmop, &t->pbs_coupon_floor_exprdbl, &s->pbs_coupon_floor_exprdbl);
  if (all || mark[10])
    t->pbs_coupon_index_ceiling = s->pbs_coupon_index_ceiling;
  if (all || mark[11])
    t->pbs_coupon_index_floor = s->pbs_coupon_index_floor;
  if (all || mark[12])
    t->pbs_coupon_csa = s->pbs_coupon_csa;
}
