// The old BLOCK record of a deal file: one "!" section per block, a fixed
// sequence of records with one value each, and the optional start record
// that update-file block sections end with too.
#include <cstring>

#include "parser/cmolex.h"
#include "parser/cmopars_tranche_int.h"

static const char *const int_methods[] = {"C", "F", nullptr};

void cm_pars_start_blockpay(CMO *cmop, PAYBLOCK *) {
  if (cm_rdrec_v3(cmop, 1, 3, nullptr) || pars_peek_char(cmop, '!'))
    return;
  pars_dbl(cmop);
  pars_dbl(cmop);
  cm_rdrec_v3(cmop, 1, 3, nullptr);
}

static PAYBLOCK *append_block(CMO *cmop) {
  PAYBLOCK *blkp = orvelsys_alloc_n<PAYBLOCK>(1, &cmop->cmo_orvelsys);
  PAYBLOCK **loc = &cmop->cmo_blocks;
  while (*loc)
    loc = &(*loc)->pb_next;
  *loc = blkp;
  blkp->pb_blockno = ++cmop->cmo_nblocks;
  return blkp;
}

static void old_block_defaults(CMO *cmop, PAYBLOCK *blkp) {
  cm_init_current_stagep(cmop, blkp);
  cm_init_blk_closing_info(cmop, blkp);
  blkp->pb_cdi_stages.pbs_coupon_explicit_index_lag = -999;
  blkp->pb_curcoupon_for_reporting_at_parsing = -1e20;
  blkp->pb_first_ref_indexno = -1;
  blkp->pb_cdi_stages.pbs_coupon_first_ref_indexno = -1;
  blkp->pb_cdi_stages.pbs_coupon_index = -1;
  blkp->pb_cdi_stages.pbs_coupon_indexsubname = orvelsys_cpymalloc("NONAME", &cmop->cmo_orvelsys, nullptr);
}

void cm_pars_block(CMO *cmop) {
  PAYBLOCK *blkp = append_block(cmop);
  old_block_defaults(cmop, blkp);
  PAYBLOCK_STAGE *stage = &blkp->pb_cdi_stages;

  // 1: the number and the block's flags.
  const long blockno = pars_longint(cmop);
  blkp->pb_is_collection = pars_maybe_word(cmop, "COLLECTION") ? 1 : 0;
  blkp->pb_fungible = pars_maybe_word(cmop, "FUNGIBLE") ? 1 : 0;
  blkp->pb_nonfungible = pars_maybe_word(cmop, "NONFUNGIBLE") ? 1 : 0;
  if (blockno != cmop->cmo_nblocks)
    cm_errdie(cmop, 0, nullptr, "Block # is out of sequence", "", "");
  if (TRANCHE *trp = trp_from_blockno(cmop, (int)blockno, 0, nullptr))
    blkp->pb_real = trp->t_real;

  // 2-4: coupon, original balance, factor.
  blkp->pb_coupon = cm_dbl_rdrec(cmop);
  blkp->pb_orig_bal = cm_dbl_rdrec(cmop);
  blkp->pb_est_factor = blkp->pb_start_factor = cm_dbl_rdrec(cmop);
  blkp->pb_prev_factor = 1;
  if (blkp->pb_orig_bal < 5e-4)
    blkp->pb_prev_factor = blkp->pb_est_factor = blkp->pb_start_factor = 0;
  if (blkp->pb_orig_bal > 0 && blkp->pb_start_factor != 1) {
    cmop->cmo_deal_is_in_initial_state = 0;
    cmop->cmo_not_initial_state_block1 = blkp->pb_blockno;
  }

  // 5: the interest method.
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  const int method = pars_ith_name_from_list2(cmop, int_methods, 2, 1, 1, -1);
  if (method < 0 && cm_trpars_level(cmop) >= 0)
    cm_errdie_checking(cmop, 0, "Invalid interest payment method");
  if (method == 1) {
    blkp->pb_is_floater = 1;
    cm_trpars_not_yet(cmop, "floating coupons");
  }

  // 6: the payment frequency.
  const int per_year = cm_freq_rdrec(cmop);
  if (per_year > 0)
    stage->pbs_paymos = (unsigned char)(12 / per_year);
  cm_init_current_stagep(cmop, blkp);
  cm_init_blk_closing_info(cmop, blkp);
  DEAL_CLOCK_INFO *dci = &cmop->cmo_deal_clock_info;
  if (dci->dci_payrulemos == 0)
    dci->dci_payrulemos = stage->pbs_paymos;
  if (stage->pbs_paymos < dci->dci_payrulemos) {
    stage->pbs_paymos = (unsigned char)dci->dci_payrulemos;
    if (cmop->cmo_max_payrulemos < stage->pbs_paymos)
      cmop->cmo_max_payrulemos = stage->pbs_paymos;
  }
  if (stage->pbs_paymos > 1)
    cmop->cmo_deal_has_non_monthly_blk = 1;
  blkp->pb_intresetmos = stage->pbs_paymos;
  if (!blkp->pb_max_paymos)
    blkp->pb_max_paymos = stage->pbs_paymos;

  // 7: a frequency word, then optionally the reset period.
  cm_rdrec_v3(cmop, 1, 3, nullptr);
  pars_freq_mos(cmop, 0);
  if (pars_data_remains(cmop))
    blkp->pb_intresetmos = pars_freq_mos(cmop, 1);

  // 8-9: a number not kept, the interest delay in days.
  cm_int_rdrec(cmop);
  blkp->pb_intdelay = (int)cm_int_rdrec(cmop);

  // 10-12: dated date, first pay date, a date not kept.
  blkp->pb_dated = cm_date_rdrec(cmop);
  if (cmop->cmo_earliest_pb_dated == 0 || cmop->cmo_earliest_pb_dated > blkp->pb_dated)
    cmop->cmo_earliest_pb_dated = blkp->pb_dated;
  const long fp = stage->pbs_firstpay = cm_date_rdrec(cmop);
  // No first pay date is known before the deal's first block gives one.
  if (fp > 0 && (cmop->cmo_firstpay <= 0 || fp < cmop->cmo_firstpay)) {
    cmop->cmo_firstpay = fp;
    if (dci->dci_bond_first_paydate <= 0)
      cmop->cmo_idx_need_date = addmo_yyyymmdd(fp, -dci->dci_idx_deal_offset);
  }
  cm_date_rdrec(cmop);
  int offset = blkp->pb_max_paymos;
  if (blkp->pb_intdelay != 0 && fp > 0)
    offset += modiff_yyyymmdd(fp, add_yyyymmdd_standard(fp, -blkp->pb_intdelay, 0, 1, nullptr, nullptr, nullptr));
  blkp->pb_accrstart_curper_offset = offset;
  if (cmop->cmo_max_accrstart_offsets < offset)
    cmop->cmo_max_accrstart_offsets = offset;

  // 13: the optional start record.
  cm_pars_start_blockpay(cmop, blkp);
}
