// A block's section of an update file: its current factor or amount,
// previous factor, accumulated shortfalls, current coupon and index date,
// last interest pay date and next payment date. Amounts reported on a
// reduced original balance are brought back to the block's own basis.
#include <cstring>

#include "parser/cmolex.h"
#include "parser/cmopars_tranche_int.h"
#include "payment/cmoint.h"

// Order matters: an entry must stand before the entries it begins with.
static const char *const cdublock_list[] = {"PREV",
                                            "ACCRETING",
                                            "ACCUM_INTSHORTFALL",
                                            "ACCUM_SHORTFALL",
                                            "ACCUM_NSINTSHORT",
                                            "COUPONCAPRATE",
                                            "COUPON",
                                            "LAST_INTPAY_DATE",
                                            "STAGE_INFO",
                                            "ACCUM_INT_ON_BALANCE_REDUCTION",
                                            "AUW",
                                            nullptr};
enum {
  CDU_PREV,
  CDU_ACCRETING,
  CDU_ACCUM_INTSHORTFALL,
  CDU_ACCUM_SHORTFALL,
  CDU_ACCUM_NSINTSHORT,
  CDU_COUPONCAPRATE,
  CDU_COUPON,
  CDU_LAST_INTPAY_DATE,
  CDU_STAGE_INFO,
  CDU_ACCUM_INT_ON_BALANCE_REDUCTION,
  CDU_AUW
};

// The position is the slot in the block's shortfall arrays.
static const char *const shortfall_name_list[] = {
    "INTEREST_LOSS", "INTEREST",   "PRINCIPAL_LOSS", "PRINCIPAL", "COUPONCAP", "NSINT_FULLPREPAY", "NSINT_PARTPREPAY",
    "NSINT_LOSS",    "NSINT_SSRA", "NSINT",          "WDBALINT",  "ALLOCATION", nullptr};
enum { SHORT_INTEREST = 1, SHORT_NSINT_FULLPREPAY = 5, SHORT_NSINT = 9, SHORT_ALLOCATION = 11 };

static const double kStartbalExprFactor = 1.234e-22;
static const double kGivenAsZero = 1e-20;
static const int kMaxDelayValues = 50;

static bool no_balance(const PAYBLOCK *blkp) { return blkp->pb_orig_bal < 5e-4; }

// An amount reported on the balance that a reduction step left, brought
// back to the block's unreduced basis and then to the latest step's.
static double unscale(const PAYBLOCK *blkp, double amount, const PB_ORIGBAL_REDUCED_TO *step) {
  if (step && step->pbbr_frac > 0)
    amount /= step->pbbr_frac;
  if (const PB_ORIGBAL_REDUCED_TO *latest = blkp->pb_latestcdu_pbbrp)
    if (latest->pbbr_origbal > 0)
      amount *= latest->pbbr_frac;
  return amount;
}

static bool maybe_amount(CMO *cmop) { return pars_maybe_char(cmop, '$') || pars_maybe_word(cmop, "AMT"); }

// The block a section names. A number names it directly; a tranche name
// after the number names one of the tranche's blocks, and a name that names
// no single block gives -1 without a message.
static int section_blockno(CMO *cmop) {
  int blockno = (int)pars_longint(cmop);
  if (pars_data_remains(cmop)) {
    cm_pars_tmp_trname(cmop);
    blockno = trblkname_trno_blockno1(cmop, cmop->cmo_tmp_trname, -1, 0);
  }
  return blockno;
}

// Below checking level 0 the lookup reports nothing; a missing block must
// still stop here rather than be written through.
static PAYBLOCK *section_block(CMO *cmop, int blockno) {
  PAYBLOCK *blkp = nullptr;
  for (PAYBLOCK *b = cmop->cmo_blocks; b && !blkp; b = b->pb_next)
    if (b->pb_blockno == blockno)
      blkp = b;
  if (!blkp)
    blkp = cm_block_errdieno(cmop, blockno);
  if (!blkp)
    cm_trpars_raisef(cmop, 0, "Bad block# %d ", blockno);
  return blkp;
}

// A positive factor reported for a deal that the deal file flags as paid
// down, checked for newly modelled deals.
static void check_paid_down(CMO *cmop, PAYBLOCK *blkp, double factor) {
  if (!cm_trpars_checks_at(cmop, 12) || blkp->pb_is_notional || factor <= 0)
    return;
  const long paid_down = cmop->cmo_to_ocmo_deal_paid_down_date;
  if (!paid_down)
    return;
  if (cmop->cmo_where_is_mommy && cmop->cmo_parsing_what == 2 && cmop->cmo_matriarch_at_pricing)
    return;
  const CMO *top = cmop->cmo_where_is_matriarch;
  if (cmop->cmo_simulated_paiddown_cdu == 1 || (top && top->cmo_simulated_paiddown_cdu == -1))
    return;
  if (cmop->cmo_current_cdu_date / 100 < cmop->cmo_deal_paid_down_cdu_date / 100)
    return;
  // The error path must not see the deal as paid down.
  struct Restore {
    CMO *cmop;
    long date;
    ~Restore() { cmop->cmo_to_ocmo_deal_paid_down_date = date; }
  } restore{cmop, paid_down};
  cmop->cmo_to_ocmo_deal_paid_down_date = 0;
  cm_trpars_raisef(cmop, 12,
                   "Block %d has non-zero CDU factor of (%.12f) for %ld but deal is flagged as already paid down on %ld "
                   "in CDI",
                   blkp->pb_blockno, factor, cmop->cmo_current_cdu_date, paid_down);
}

// The factor record's leading value: a STARTBAL_EXPR mark, an amount or a
// factor; sets the start and estimated factors.
static void pars_factor(CMO *cmop, PAYBLOCK *blkp, int level) {
  const char *deal = cm_trpars_dealname(cmop);
  if (pars_maybe_word(cmop, "STARTBAL_EXPR")) {
    blkp->pb_start_factor = kStartbalExprFactor;
    blkp->pb_est_factor = 0;
    if (!blkp->pb_cdu_startbal_toptkn) {
      cm_trpars_raisef(cmop, 1, "For deal %.200s block %d STARTBAL_EXPR used in CDU while CDI has not", deal,
                       blkp->pb_blockno);
      blkp->pb_start_factor = 0;
    }
    return;
  }
  if (maybe_amount(cmop)) {
    if (blkp->pb_is_couponbal_notional)
      cm_trpars_raisef(cmop, level,
                       "For notional COUPON_BAL block AMOUNT could not be reported in CDU for deal %.200s block %d", deal,
                       blkp->pb_blockno);
    const double amount = unscale(blkp, pars_dbl(cmop), blkp->pb_curcdu_pbbrp);
    blkp->pb_est_factor = blkp->pb_start_factor = no_balance(blkp) ? amount : amount / blkp->pb_orig_bal;
    return;
  }
  const double factor = pars_dbl(cmop);
  blkp->pb_est_factor = blkp->pb_start_factor = factor;
  if (factor < 0) {
    cm_trpars_raisef(cmop, level, "Block %d has negative factor of (%.12f)", blkp->pb_blockno, factor);
    blkp->pb_est_factor = blkp->pb_start_factor = 0;
  } else {
    check_paid_down(cmop, blkp, factor);
  }
  if (!blkp->pb_is_notional && no_balance(blkp))
    blkp->pb_prev_factor = blkp->pb_est_factor = blkp->pb_start_factor = 0;
}

static void pars_prev(CMO *cmop, PAYBLOCK *blkp) {
  if (maybe_amount(cmop)) {
    // A reduction that applies after the payment was not yet in force for
    // the previous balance.
    const PB_ORIGBAL_REDUCED_TO *cur = blkp->pb_curcdu_pbbrp;
    const PB_ORIGBAL_REDUCED_TO *step = cur && !cur->pbbr_after_pmt ? cur : blkp->pb_prevcdu_pbbrp;
    const double amount = unscale(blkp, pars_dbl(cmop), step);
    blkp->pb_prev_factor = no_balance(blkp) ? amount : amount / blkp->pb_orig_bal;
    return;
  }
  blkp->pb_prev_factor = pars_dbl(cmop);
  if (!blkp->pb_is_notional && no_balance(blkp))
    blkp->pb_prev_factor = 0;
  if (blkp->pb_prev_factor == 0 && blkp->pb_start_factor > 0 && cmop->cmo_is_exploded_pool)
    blkp->pb_prev_factor = 1;
}

void cm_pars_shortfall_compound_delay_v(CMO *cmop, PAYBLOCK *blkp, int short_type) {
  double values[kMaxDelayValues];
  int n = 0;
  pars_exact_char(cmop, '(');
  do {
    const double v = pars_dbl(cmop);
    if (n < kMaxDelayValues)
      values[n++] = v;
  } while (pars_maybe_char(cmop, ','));
  pars_exact_char(cmop, ')');
  PB_SHORTFALL_DELAY *d = blkp->pb_vshortfall_delay && short_type >= 0 && short_type < PB_N_SHORTFALL_KINDS
                              ? blkp->pb_vshortfall_delay[short_type]
                              : nullptr;
  if (!d)
    return;
  if (!d->pbshfdelay_v)
    d->pbshfdelay_v = orvelsys_alloc_n<double>(d->pbshfdelay_n + 13, &cmop->cmo_orvelsys);
  const int first = blkp->pb_cdi_stages.pbs_paymos;
  for (int i = 1; i <= d->pbshfdelay_n; i++)
    d->pbshfdelay_v[first + i] = i <= n ? values[i - 1] : 0;
}

static void pars_accum_shortfall(CMO *cmop, PAYBLOCK *blkp) {
  const int kind = pars_ith_name_from_list2(cmop, shortfall_name_list, 12, 1, 1, -1);
  if (kind < 0)
    cm_trpars_raise(cmop, 0, "Not a valid keyword");
  const double amount = unscale(blkp, pars_dbl(cmop), blkp->pb_curcdu_pbbrp);
  blkp->pb_shortfalls_cdu_accum[kind == SHORT_NSINT ? SHORT_NSINT_FULLPREPAY : kind] = amount;
  if (pars_maybe_word(cmop, "COMPOUND_DELAY_V"))
    cm_pars_shortfall_compound_delay_v(cmop, blkp, kind);
}

static void pars_stage_info(CMO *cmop, PAYBLOCK *blkp) {
  blkp->pb_has_cdu_stage_info |= cmop->cmo_current_cdu_date == cmop->cmo_latest_cdu_date ? 0x01 : 0x02;
  pars_maybe_word(cmop, "ASOF");
  // A block without stages keeps none: the stage is read and dropped.
  struct Drop {
    CMO *cmop;
    PAYBLOCK_STAGE *stagep = nullptr;
    ~Drop() { cmo_free_stages_list(cmop, stagep); }
  } parsed{cmop};
  cmo_pars_blk_stages(cmop, blkp, blkp->pb_trp, &parsed.stagep, 1);
  if (!(blkp->pb_cdi_stages.pbs_next || blkp->pb_n_scen_stages > 0 || blkp->pb_v_scen_stages || blkp->pb_hist_stagep))
    return;
  for (IRR *irrp = cmop->cmo_irr_list; irrp; irrp = irrp->irr_next)
    if (irrp->irr_nassoc_blkp > 0 && irrp->irr_vassoc_blkp[0] == blkp)
      cm_trpars_not_yet(cmop, "STAGE_INFO of a block with an IRR");
  cm_init_block_hist_stages(cmop, blkp);
  PAYBLOCK_STAGE *stagep = parsed.stagep;
  parsed.stagep = nullptr;
  cm_add_block_hist_stage(cmop, blkp, stagep);
}

static void pars_keywords(CMO *cmop, PAYBLOCK *blkp) {
  const PB_ORIGBAL_REDUCED_TO *cur = blkp->pb_curcdu_pbbrp;
  while (pars_data_remains(cmop)) {
    const int key = pars_ith_name_from_list2(cmop, cdublock_list, 11, 0, 1, -1);
    switch (key) {
    case CDU_PREV:
      pars_prev(cmop, blkp);
      break;
    case CDU_ACCRETING:
      blkp->pb_final_hist_accrual_rate = pars_dbl(cmop);
      blkp->pb_est_factor = pars_dbl(cmop);
      break;
    case CDU_ACCUM_INTSHORTFALL:
      blkp->pb_shortfalls_cdu_accum[SHORT_INTEREST] = unscale(blkp, pars_dbl(cmop), cur);
      break;
    case CDU_ACCUM_SHORTFALL:
      pars_accum_shortfall(cmop, blkp);
      break;
    case CDU_ACCUM_NSINTSHORT:
      pars_dbl(cmop);
      break;
    case CDU_COUPONCAPRATE:
      blkp->pb_cdu_couponcap_rate = pars_dbl(cmop);
      break;
    case CDU_COUPON: {
      const double coupon = pars_dbl(cmop);
      blkp->pb_cdu_coupon = coupon == 0 ? kGivenAsZero : coupon;
      blkp->pb_cdu_idx_date = pars_maybe_word(cmop, "IDXDATE") ? pars_date_chk_errlevel(cmop, 0)
                                                               : addmo_yyyymmdd(cmop->cmo_current_cdu_date, -1);
      break;
    }
    case CDU_LAST_INTPAY_DATE:
      blkp->pb_start_prev_intpay_date = pars_date_chk_errlevel(cmop, 0);
      break;
    case CDU_STAGE_INFO:
      pars_stage_info(cmop, blkp);
      break;
    case CDU_ACCUM_INT_ON_BALANCE_REDUCTION:
      blkp->pb_cdu_opt_intpay_on_reduced_bal = unscale(blkp, pars_dbl(cmop), cur);
      break;
    case CDU_AUW: {
      const double auw = unscale(blkp, pars_dbl(cmop), cur);
      blkp->pb_unrealized_writedown_accum = auw == 0 ? kGivenAsZero : auw;
      break;
    }
    default:
      return;
    }
  }
}

int cm_cdu_pars_block(CMO *cmop, int) {
  const int blockno = section_blockno(cmop);
  const bool ended = cm_rdrec_v3(cmop, 1, 3, nullptr) != 0;
  if (blockno < 0) {
    // The section names no single block: pass over it to the next "!" record.
    for (bool at_end = ended; !at_end && !pars_peek_char(cmop, '!');)
      at_end = cm_rdrec_v3(cmop, 1, 3, nullptr) != 0;
    return blockno;
  }
  PAYBLOCK *blkp = section_block(cmop, blockno);
  // Older updates than the one the deal starts from only inform.
  const int level = cmop->cmo_parsing_what == 2 && cmop->cmo_current_cdu_date < cmop->cmo_grandma_cdu_date ? 20 : 1;

  blkp->pb_prev_factor = 1;
  pars_factor(cmop, blkp, level);
  blkp->pb_bal = no_balance(blkp) ? blkp->pb_start_factor : blkp->pb_start_factor * blkp->pb_orig_bal;
  blkp->pb_start_prev_intpay_date = 0;
  blkp->pb_unrealized_writedown_accum = 0;
  for (int k = 0; k < SHORT_ALLOCATION; k++)
    blkp->pb_shortfalls_cdu_accum[k] = 0;
  pars_keywords(cmop, blkp);

  if (cmop->cmo_alterusep && cmop->cmo_alterusep->altu_ignore_block_accum_shortfalls)
    cm_trpars_not_yet(cmop, "ignored accumulated shortfalls");
  if (blkp->pb_orig_bal > 0 && blkp->pb_start_factor != 1) {
    cmop->cmo_deal_is_in_initial_state = 0;
    cmop->cmo_not_initial_state_block1 = blkp->pb_blockno;
  }

  // The next payment date (not kept), then an optional first principal pay
  // date and the start record.
  if (cm_rdrec_v3(cmop, 1, 3, nullptr) || pars_peek_char(cmop, '!'))
    return blockno;
  pars_date_chk_errlevel(cmop, 0);
  if (pars_data_remains(cmop))
    blkp->pb_start_1stprincpay = pars_date_chk_errlevel(cmop, 0);
  cm_pars_start_blockpay(cmop, blkp);
  return blockno;
}
