// A block's index bookkeeping at the end of its keywords: the placeholder
// subname "*DELAY" becomes the block's delay subname; the test that a
// block's business-day method has the deal clock's pay-day rule behind it;
// and the initial index value of the block's first accrual period.
#include <cstring>

#include "parser/cmodefine.h"
#include "parser/cmolex.h"
#include "parser/cmopars_tranche_int.h"

static const char *const kDelayPlaceholder = "*DELAY";

// Unlinks and frees every history record of the index named "*DELAY".
static void drop_placeholders(CMO *cmop, CMINDEX *cmip) {
  CMIHIST **loc = &cmip->cmi_cmihistp;
  while (*loc) {
    CMIHIST *h = *loc;
    if (strcmp(h->cmih_subname, kDelayPlaceholder) != 0) {
      loc = &h->cmih_next;
      continue;
    }
    *loc = h->cmih_next;
    if (cmip->cmi_subinfop == h)
      cmip->cmi_subinfop = cmip->cmi_cmihistp;
    cm_free_cmihistp(cmop, &h);
  }
}

void cm_convert_default_blk_index_subname(CMO *cmop, PAYBLOCK *blkp) {
  const char *subname = blkp->pb_intdelay != 0 ? "RDELAY" : "0DELAY";
  cm_fill_deal_extended_index_info(cmop);
  for (int i = 0; cmop->cmo_vindex_info && i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmip = cmop->cmo_vindex_info[i];
    if (!cmip || !cmip->cmi_referenced)
      continue;
    CMIHIST *placeholder = nullptr;
    bool has_default = false;
    for (CMIHIST *h = cmip->cmi_cmihistp; h; h = h->cmih_next) {
      if (!placeholder && !strcmp(h->cmih_subname, kDelayPlaceholder))
        placeholder = h;
      has_default = has_default || !strcmp(h->cmih_subname, subname);
    }
    if (!placeholder)
      continue;
    if (!has_default) {
      if (cmop->cmo_index_forecast_resolution & 1)
        cm_trpars_not_yet(cmop, "subname forecasts");
      snprintf(placeholder->cmih_subname, sizeof placeholder->cmih_subname, "%s", subname);
    }
    drop_placeholders(cmop, cmip);
  }
}

void cm_deal_clock_info_deal_paydd_businessdayp_qa(CMO *cmop, PAYBLOCK *, BUSINESSDAY *businessdayp) {
  const BUSINESSDAY *deal_rule = cmop->cmo_deal_clock_info.dci_deal_paydd_businessdayp;
  if (deal_rule && deal_rule->bd_method > 0)
    return;
  if (cmop->cmo_parsing_what == 1 && cmop->cmo_latest_cdu_date)
    cm_trpars_raise(cmop, 1, "DEAL_CLOCK_INFO DEAL_FIRSTPAY_DATE businessday required before CALC_LATEST_CDU_DATE");
  static const char *const end_of_month_methods[] = {"MFEOM", "PREV_EOM", "EOM_NONE"};
  const int m = businessdayp ? businessdayp->bd_method : 0;
  const char *name = m == 4    ? end_of_month_methods[0]
                     : m == 5  ? end_of_month_methods[1]
                     : m == 10 ? end_of_month_methods[2]
                               : nullptr;
  if (name)
    cm_trpars_raisef(
        cmop, 12, "DEAL_CLOCK_INFO DEAL_FIRSTPAY_DATE businessday required for deal with block using %s method", name);
}

/* ---- the initial index value of a block's first accrual period ---- */

void cm_pars_block_coupon_index_initval(CMO *cmop, PAYBLOCK *blkp) {
  if (blkp->pb_coupon_index_initvalp) {
    cm_trpars_raisef(cmop, 10, "COUPON_INDEX_INITVAL already defined for tranche/block %s",
                     dbgname_from_blkp(cmop, blkp));
    cm_free_pb_index_initval(cmop, &blkp->pb_coupon_index_initvalp);
  }
  PB_INDEX_INITVAL *iv = orvelsys_alloc_n<PB_INDEX_INITVAL>(1, &cmop->cmo_orvelsys);
  blkp->pb_coupon_index_initvalp = iv;
  if (pars_maybe_word(cmop, "RESET_DATE"))
    iv->pbindexinit_reset_date = pars_date_chk_errlevel(cmop, 0);
  // Interpolating between two index tenors reads index references.
  if (pars_peek_len(cmop, "INTERP_TENOR"))
    cm_trpars_not_yet(cmop, "floating coupons");
  iv->pbindexinit_type = 1;
  iv->pbindexinit_value = pars_dbl(cmop);
}

void cm_calc_param_pb_coupon_index_initvalp(CMO *cmop, PAYBLOCK *blkp) {
  PB_INDEX_INITVAL *iv = blkp->pb_coupon_index_initvalp;
  if (!iv)
    return;
  const long firstpay = blkp->pb_cdi_stages.pbs_firstpay;
  long reset = iv->pbindexinit_reset_date;
  bool found = reset == 0 || reset == blkp->pb_dated;
  if (reset == 0)
    reset = blkp->pb_dated;
  // The reset periods of FLOAT RESET come with floating coupons.
  if (blkp->pb_addl_int_reset_info)
    cm_trpars_not_yet(cmop, "floating coupons");
  if (!found || (iv->pbindexinit_reset_date && iv->pbindexinit_reset_date >= firstpay))
    cm_trpars_raisef(
        cmop, 0,
        "For deal %.200s tranche/block %s COUPON_INDEX_INITVAL RESET_DATE %ld not a valid reset date - use "
        "Dated or RESET ANCHOR_DATE",
        cm_trpars_dealname(cmop), dbgname_from_blkp(cmop, blkp), reset);
}
