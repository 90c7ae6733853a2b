// A tranche's block lines: each BLOCK record makes a payment block (or takes
// a share of one), reads its balance and coupon, and hands the rest of the
// record to the block keywords; the keyword frame with the timing and
// calendar keywords; the allowed-keyword test; and the basic timing that a
// new block copies from the deal's first block.
#include <cstring>
#include <string>

#include "deal/cmocurr.h"
#include "parser/cmolex.h"
#include "parser/cmopars_tranche_int.h"
#include "payment/cmosymbl.h"

/* ---- small services ---- */

void cm_init_blk_closing_info(CMO *, PAYBLOCK *blkp) {
  blkp->pb_closing_bal = -1e20;
  blkp->pb_closing_coupon = -1e20;
}

// A block by number for the block lines: a lookup that reports nothing (at
// negative checking levels) stops here instead of handing on a null block.
static PAYBLOCK *block_by_number(CMO *cmop, int blockno) {
  PAYBLOCK *blkp = nullptr;
  if (blockno >= 1 && blockno <= cmop->cmo_nblocks)
    for (PAYBLOCK *b = cmop->cmo_blocks; b && !blkp; b = b->pb_next)
      if (b->pb_blockno == blockno)
        blkp = b;
  if (!blkp)
    blkp = cm_block_errdieno(cmop, blockno);
  if (!blkp)
    cm_trpars_raisef(cmop, 0, "Bad block# %d ", blockno);
  return blkp;
}

void copy_basic_block_info_2(CMO *cmop, PAYBLOCK *tgt_blkp, PAYBLOCK *src_blkp, int include_pay_at_payrule_dates) {
  if (!src_blkp)
    src_blkp = cmop->cmo_blocks;
  if (!src_blkp)
    cm_trpars_raise(cmop, 0, "No blocks yet declared");
  tgt_blkp->pb_cdi_stages.pbs_paymos = src_blkp->pb_cdi_stages.pbs_paymos;
  cm_init_current_stagep(cmop, tgt_blkp);
  tgt_blkp->pb_intresetmos = tgt_blkp->pb_cur_stagep->pbs_paymos;
  tgt_blkp->pb_intdelay = src_blkp->pb_intdelay;
  tgt_blkp->pb_dated = src_blkp->pb_dated;
  tgt_blkp->pb_start_prev_intpay_date = src_blkp->pb_start_prev_intpay_date;
  tgt_blkp->pb_cdi_stages.pbs_firstpay = src_blkp->pb_cdi_stages.pbs_firstpay;
  tgt_blkp->pb_cdi_stages.pbs_paydd = src_blkp->pb_cdi_stages.pbs_paydd;
  tgt_blkp->pb_intbal_delay = src_blkp->pb_intbal_delay;
  tgt_blkp->pb_settle_date = src_blkp->pb_settle_date;
  if (include_pay_at_payrule_dates && src_blkp->pb_pay_at_payrule_dates) {
    tgt_blkp->pb_has_var_freq = 1;
    tgt_blkp->pb_pay_at_payrule_dates = 1;
    tgt_blkp->pb_max_paymos = (unsigned char)cmop->cmo_max_payrulemos;
    tgt_blkp->pb_cdi_stages.pbs_paymos = (unsigned char)cmop->cmo_deal_clock_info.dci_payrulemos;
    tgt_blkp->pb_cur_stagep->pbs_paymos = (unsigned char)cmop->cmo_deal_clock_info.dci_payrulemos;
  }
}

int cmo_check_keyword_allowed(CMO *cmop, POOL_INFO *pip, int key, char *key_name, int *allow_keys, int errchklevel,
                              int to_die, char *addl_errmsg) {
  if (cm_trpars_level(cmop) < errchklevel)
    return 0;
  bool allowed = false;
  for (int i = 0; allow_keys && allow_keys[i] >= 0 && !allowed; i++)
    allowed = allow_keys[i] == key;
  if (allowed)
    return 0;
  if (to_die) {
    cm_trpars_raisef(cmop, errchklevel, "For deal %.200s %s %s keyword \"%s\" is not allowed %s",
                     cm_trpars_dealname(cmop), pip ? "loan" : "", pip ? pip->pi_pnum : "", key_name ? key_name : "",
                     addl_errmsg ? addl_errmsg : "");
  }
  return 1;
}

/* ---- block keywords ---- */

const char *const blklist[65] = {
    "FLOAT", "FREQ", "DELAY", "DATED", "NEXT", "USE", "COLLECTION", "FUNGIBLE", "NONFUNGIBLE", "NOTIONAL",
    "SURPLUS_EXPECTED", "INTFREQ", "GROUP", "NO_NEG_SPREAD", "NO_NEG_COLL_I", "INTBAL_DELAY", "NO_NEG_ACCOUNT",
    "NO_INTSHORT_ACCUM_COMPOUND", "NO_INTSHORT_ACCUM", "XRS", "DAYCOUNT", "BUSINESS_DAY", "BUSINESS_CENTER",
    "NO_CLEANUP", "SURPLUS", "COUPONCAP", "INTPAY_WHEN", "SETTLE", "EVAL_COUPON_WITH_CF", "CREATION",
    "NO_SUPPORT_COUPON", "INTSHORT_CAP", "SHORTFALL_COMPOUND_RATE", "WAC_IO", "EXCLUDE_FROM_CREDSUPP",
    "NO_SUPPORT_BALANCE", "NEXTSTAGE", "NO_BUILD_TRANCHE", "OUTSIDE_OF_DEAL", "COUPON_INDEX_INITVAL",
    "COUPON_INDEX", "COUPON_MULTIPLIER", "COUPON_MARGIN", "COUPON_FORMULA", "COUPON_CEILING", "COUPON_FLOOR",
    "ACCRUE_ON_NONPAY_BALRED", "CONTINUED", "COUPON_INDEX_CEILING", "COUPON_FIX", "CDU_STARTBAL", "FACTOR",
    "INCLUDE_IN_CREDSUPP", "SHORTFALL_COMPOUND", "SUPPLEMENTAL", "PAY_INT_ON_NONPAY_BALRED", "ORIGBAL_REDUCED_TO",
    "ORIGBAL_CHANGED_TO", "INTRINSIC_BALANCE_RATIO", "COUPON_INDEX_FLOOR", "MAY_RESURRECT_BY_RPL",
    "PAY_AT_PAYRULE_DATES", "ACCRUEDINT_REDUCTION", "CSA", nullptr};

enum {
  BK_FREQ = 1, BK_DELAY = 2, BK_DATED = 3, BK_NEXT = 4, BK_INTFREQ = 11, BK_INTBAL_DELAY = 15, BK_DAYCOUNT = 20,
  BK_BUSINESS_DAY = 21, BK_BUSINESS_CENTER = 22, BK_INTPAY_WHEN = 26, BK_SETTLE = 27, BK_CREATION = 29,
  BK_NEXTSTAGE = 36, BK_COUPON_INDEX_INITVAL = 39, BK_CONTINUED = 47, BK_INTRINSIC_BALANCE_RATIO = 58, BK_PAY_AT_PAYRULE_DATES = 61
};

int irr_allow_blk_keys[] = {1, 2, 3, 4, 20, 21, 22, 61, -1};
int cred_reinv_blk_keys[] = {3, 4, 1, 21, 2, -1};
int pseudo_collat_blk_keys[] = {2, 3, 4, 27, 37, 21, 51, -1};
int pseudo_class_blk_keys[] = {2, 3, 4, 27, 1, 20, 21, 22, 9, -1};
int pseudo_hedgenet_blk_keys[] = {2, 3, 4, 27, 1, -1};
int pseudo_expense_blk_keys[] = {2, 3, 4, 27, 1, 20, 21, 22, -1};
int hedge_blk_keys[] = {9, -1};

// Business-day methods: a rule written after DELAY begins with one of them.
static const char *const blk_businessday_list[] = {
    "NONE", "FOLLOWING", "PRECEDING", "MFOLLOWING", "MFEOM", "PREV_EOM", "ABSOLUTE", "OFFSET", "CD_OFFSET",
    "CD_OFFSET_30360", "EOM_NONE", "EOM_FOLLOWING", "FOLLOWING_OFFSET", "COMBINATION", nullptr};

static bool real_or_exchange(TRANCHE *trp) { return trp && (trp->t_pseudo_type == 0 || trp->t_pseudo_type == 9); }

// Business-centre names become parts of holiday file names later: capitals,
// digits and "_" only, at most 32 characters.
static void check_business_center(CMO *cmop, const char *name) {
  const size_t n = strlen(name);
  bool ok = n >= 1 && n <= 32;
  for (size_t i = 0; ok && i < n; i++)
    ok = (name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= '0' && name[i] <= '9') || name[i] == '_';
  if (!ok)
    cm_trpars_raisef(cmop, 0, "Bad BUSINESS_CENTER name: %.40s", name);
}

struct BlkKeyState {
  bool explicit_reset = false;
  bool include_credsupp = false;
  char *bdc_name = nullptr;
};

static void key_freq(CMO *cmop, PAYBLOCK *blkp, BlkKeyState &st) {
  if (blkp->pb_pay_at_payrule_dates)
    cm_trpars_raise(cmop, 0, "FREQ not allowed with PAY_AT_PAYRULE_DATES");
  if (pars_maybe_word(cmop, "OFFSET"))
    pars_longint(cmop);
  const int mos = pars_freq_mos(cmop, 1);
  blkp->pb_cdi_stages.pbs_paymos = (unsigned char)mos;
  blkp->pb_cur_stagep->pbs_paymos = (unsigned char)mos;
  blkp->pb_max_paymos = (unsigned char)mos;
  if (blkp->pb_cur_stagep->pbs_paymos > 1)
    cmop->cmo_deal_has_non_monthly_blk = 1;
  if (!st.explicit_reset) {
    blkp->pb_intresetmos = blkp->pb_cur_stagep->pbs_paymos;
    blkp->pb_intresetoffset = 0;
  }
}

static void key_intfreq(CMO *cmop, PAYBLOCK *blkp, BlkKeyState &st) {
  DEAL_CLOCK_INFO *dci = &cmop->cmo_deal_clock_info;
  if (dci->dci_bond_first_paydate == 0)
    cm_trpars_raise(cmop, 0, "INTFREQ must use explicit DEAL_CLOCK_INFO");
  if (dci->dci_payrulemos == 0) {
    dci->dci_payrulemos = 1;
    cmop->cmo_min_payrulemos = 1;
    if (cmop->cmo_max_payrulemos < 1)
      cmop->cmo_max_payrulemos = 1;
  }
  if (dci->dci_payrulemos != 1)
    cm_trpars_raise(cmop, 0, "INTFREQ can only be used on monthly deal");
  key_freq(cmop, blkp, st);
}

static void key_pay_at_payrule_dates(CMO *cmop, PAYBLOCK *blkp) {
  if (!cmop->cmo_deal_has_pb_pay_at_payrule_dates)
    cm_trpars_not_yet(cmop, "block keyword PAY_AT_PAYRULE_DATES");
  if (blkp->pb_pay_when_toptkn)
    cm_trpars_raise(cmop, 0, "PAY_AT_PAYRULE_DATES not allowed with INTPAY_WHEN");
  blkp->pb_has_var_freq = 1;
  blkp->pb_pay_at_payrule_dates = 1;
  blkp->pb_max_paymos = (unsigned char)cmop->cmo_max_payrulemos;
  blkp->pb_cdi_stages.pbs_paymos = (unsigned char)cmop->cmo_deal_clock_info.dci_payrulemos;
  blkp->pb_cur_stagep->pbs_paymos = (unsigned char)cmop->cmo_deal_clock_info.dci_payrulemos;
}

static void key_intpay_when(CMO *cmop, PAYBLOCK *blkp) {
  if (blkp->pb_pay_at_payrule_dates)
    cm_trpars_raise(cmop, 0, "PAY_AT_PAYRULE_DATES not allowed with INTPAY_WHEN");
  if (blkp->pb_cur_stagep->pbs_paymos == 1 && cm_trpars_level(cmop) >= 0)
    cm_errdie(cmop, 0, blklist, "INTPAY_WHEN requires non-monthly FREQ", "", "");
  char *f = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
  cm_pars_end_expr(cmop);
  if (blkp->pb_pay_when_toptkn)
    free_expr_unlink(blkp->pb_pay_when_toptkn);
  blkp->pb_pay_when_toptkn = f;
  cmop->cmo_deal_has_intpay_when = 1;
}

static void key_delay(CMO *cmop, PAYBLOCK *blkp, TRANCHE *trp) {
  if (blkp->pb_cdi_stages.pbs_explicit_key[4])
    cm_trpars_raisef(cmop, 10, "For deal %.200s tranche/block %s DELAY should preceed COUPON_FORMULA or COUPON_INDEX ",
                     cm_trpars_dealname(cmop), dbgname_from_blkp(cmop, blkp));
  if (pars_maybe_word(cmop, "ROLL_FROM_ASSETS")) {
    if (!cmop->cmo_matriarch_at_pricing)
      cm_trpars_raise(cmop, 0, "DELAY ROLL_FROM_ASSETS allowed only for COLLAT tranche in PRICING mode");
    blkp->pb_delay_from_assets = 1;
    cmop->cmo_coll_has_accruedint_from_assets = 1;
    cmop->cmo_deal_need_mb_vdays_accrued = 1;
  } else {
    const long d = pars_longint(cmop);
    blkp->pb_intdelay = (int)d;
    if (d != 0 && !blkp->pb_is_collat && real_or_exchange(trp))
      cmop->cmo_deal_has_feature |= 0x10;
    if (blkp->pb_intdelay < 0 && real_or_exchange(trp))
      cm_trpars_raisef(cmop, 10, "For deal %.200s tranche/block %s real tranche has negative delay %d",
                       cm_trpars_dealname(cmop), dbgname_from_blkp(cmop, blkp), blkp->pb_intdelay);
  }
  // A rule for the accrual period may follow.
  char *at = cmop->cmo_pars_tknp;
  const int method = pars_ith_name_from_list2(cmop, blk_businessday_list, 0, 0, 2, -1);
  cmop->cmo_pars_tknp = at;
  if (method >= 0)
    cm_trpars_not_yet(cmop, "business-day rules");
}

static void key_intbal_delay(CMO *cmop, PAYBLOCK *blkp) {
  // The value is checked before it is narrowed: 256 must not pass as 0.
  const long v = pars_longint(cmop);
  if (v > 1)
    cm_trpars_raise(cmop, 0, "INTBALDELAY > 1  is not implemented ");
  blkp->pb_intbal_delay = (char)v;
}

static void key_dated(CMO *cmop, PAYBLOCK *blkp) {
  const long d = pars_date_chk_errlevel(cmop, 0);
  blkp->pb_dated = d;
  if (cmop->cmo_earliest_pb_dated == 0 || cmop->cmo_earliest_pb_dated > d)
    cmop->cmo_earliest_pb_dated = d;
  if (!valid_yyyymmdd_with_31(d) && cmop->cmo_is_mbspool != 6)
    cm_trpars_raisef(cmop, 12, "Block %s has bad dated %ld.", dbgname_from_blkp(cmop, blkp), d);
}

static void key_next(CMO *cmop, PAYBLOCK *blkp, TRANCHE *trp) {
  if (blkp->pb_pbbr_list)
    cm_trpars_raise(cmop, 0, "NEXT keyword must be used before ORIGBAL_REDUCED_TO keyword");
  const long d = pars_date_chk_errlevel(cmop, 0);
  blkp->pb_cdi_stages.pbs_firstpay = d;
  blkp->pb_cdi_stages.pbs_paydd = (char)(d % 100);
  const long clock_date = cmop->cmo_deal_clock_info.dci_bond_first_paydate;
  if (cm_trpars_checks_at(cmop, 1)) {
    if (clock_date > 0 && !cmop->cmo_non_paymonth_section_name && (blkp->pb_coupon != 0 || blkp->pb_is_floater) &&
        !blkp->pb_is_collat && real_or_exchange(trp) && modiff_yyyymmdd(d, clock_date) < 0)
      cm_trpars_raisef(cmop, 1, "Block first pay date of %ld is in earlier month than deal clock first pay date of %ld",
                       d, clock_date);
    if (blkp->pb_cdi_stages.pbs_use_indexsubname_pmt_cd)
      cm_trpars_raisef(cmop, 1, "For deal %.200s tranche/block %s NEXT keyword must be used before \"PMT_CD\" index subname ",
                       cm_trpars_dealname(cmop), dbgname_from_blkp(cmop, blkp));
  }
}

static void key_settle(CMO *cmop, PAYBLOCK *blkp) {
  const long d = pars_date_chk_errlevel(cmop, 0);
  blkp->pb_settle_date = d;
  if (d < cmop->cmo_deal_settle_date && !blkp->pb_is_collat)
    cm_trpars_raisef(cmop, 10, "For deal %.200s block %s settle date %ld is earlier than the deal settle date %ld ",
                     cm_trpars_dealname(cmop), dbgname_from_blkp(cmop, blkp), d, cmop->cmo_deal_settle_date);
}

static void key_creation(CMO *cmop, PAYBLOCK *blkp) {
  const bool asof = pars_maybe_len(cmop, "ASOF ") != 0;
  const long d = pars_date_chk_errlevel(cmop, 0);
  blkp->pb_creation_date = d;
  blkp->pb_creation_asof_date = asof ? d : 0;
  if (d > cmop->cmo_deal_settle_date)
    blkp->pb_support_bitflag |= 0x80;
  cmop->cmo_deal_has_pb_creation_date = 1;
}

static void key_business_center(CMO *cmop, BlkKeyState &st) {
  if (st.bdc_name)
    cm_free_tmpbuff(cmop, &st.bdc_name);
  st.bdc_name = cm_alloc_tmpbuff(cmop);
  pars_name_expand(cmop, st.bdc_name, ' ', 1, CMO_TMPBUFF - 1, "BUSINESS_CENTER");
  check_business_center(cmop, st.bdc_name);
}

static void key_continued(CMO *cmop, PAYBLOCK *blkp) {
  if (pars_data_remains(cmop))
    cm_trpars_raisef(cmop, 10, "For deal %.200s block %s. CONTINUED could be used only as the last keyword on the line",
                     cm_trpars_dealname(cmop), dbgname_from_blkp(cmop, blkp));
  cm_rdrec_v3(cmop, 1, 3, nullptr);
}

static void key_nextstage(CMO *cmop, PAYBLOCK *blkp, TRANCHE *trp) {
  cmop->cmo_deal_has_block_stages = 1;
  blkp->pb_cdi_stages.pbs_cdi_condition_triggered_init = 1;
  PAYBLOCK_STAGE *base = &blkp->pb_cdi_stages;
  cmo_pars_blk_stages(cmop, blkp, trp, &base, 0);
}

static void end_of_block(CMO *cmop, PAYBLOCK *blkp, BlkKeyState &st) {
  cm_convert_default_blk_index_subname(cmop, blkp);
  if (blkp->pb_intbal_delay == 1 && blkp->pb_is_couponbal_notional)
    cm_trpars_raisef(cmop, 1, "For deal %.200s tranche/block %s INTBALDELAY block can't be NOTIONAL COUPON_BAL",
                     cm_trpars_dealname(cmop), dbgname_from_blkp(cmop, blkp));
  if (blkp->pb_has_var_freq) {
    if (st.explicit_reset)
      cm_trpars_raisef(cmop, 0,
                       "For deal %.200s block %s. Variable frequencies in NEXTSTAGE with explicit interest RESET are not implemented",
                       cm_trpars_dealname(cmop), dbgname_from_blkp(cmop, blkp));
    if (cmop->cmo_settltype == 1)
      cm_trpars_raisef(cmop, 0,
                       "For deal %.200s block %s. Variable frequencies in NEXTSTAGE for For FHL Non-Gold deals are not implemented",
                       cm_trpars_dealname(cmop), dbgname_from_blkp(cmop, blkp));
  }
  PAYBLOCK_STAGE *base = &blkp->pb_cdi_stages;
  if (base->pbs_explicit_key[5] && !base->pbs_explicit_key[6])
    base->pbs_coupon_multiplier = base->pbs_coupon_index == 9999 ? 0 : 1.0;
  if (st.include_credsupp)
    blkp->pb_support_bitflag &= (unsigned short)~3u;
  else if (blkp->pb_is_notional)
    blkp->pb_support_bitflag |= 1;
  if (blkp->pb_is_floater && blkp->pb_intdelay > 0 && cmop->cmo_max_floaters_intdelay < blkp->pb_intdelay)
    cmop->cmo_max_floaters_intdelay = blkp->pb_intdelay;
  if (blkp->pb_is_supplemental && blkp->pb_is_notional != 2)
    cm_trpars_raise(cmop, 0, "SUPPLEMENTAL block must be notional");
}

void cmo_pars_blk_keys(CMO *cmop, PAYBLOCK *blkp, int *allow_keys, TRANCHE *trp, int pars_till) {
  BlkKeyState st;
  char *const saved_subname = cmop->cmo_eval_expr_subname;
  struct Restore {
    CMO *cmop;
    BlkKeyState &st;
    char *saved_subname;
    ~Restore() {
      if (st.bdc_name)
        cm_free_tmpbuff(cmop, &st.bdc_name);
      cmop->cmo_eval_expr_subname = saved_subname;
    }
  } restore{cmop, st, saved_subname};
  while (pars_data_remains(cmop)) {
    int code = pars_ith_name_from_list2(cmop, blklist, 64, 0, 2, -1);
    if (code < 0) {
      if (pars_till == 2)
        break;
      if (cm_trpars_checks_at(cmop, 12)) {
        char word[101];
        cm_pars_word(cmop, word, 100, 0);
        cm_trpars_raisef(cmop, 12, "For deal %.200s tranche/block %s not a valid keyword %s ", cm_trpars_dealname(cmop),
                         dbgname_from_blkp(cmop, blkp), word);
        if (!pars_data_remains(cmop))
          break;
      }
      code = pars_ith_name_from_list2(cmop, blklist, 64, 1, 1, -1);
    }
    if (code < 0 || code > 63) {
      if (cm_trpars_level(cmop) >= 0)
        cm_errdie(cmop, 0, blklist, "Bad block syntax.", "(Use ! to start a comment)", "");
      continue;
    }
    if (allow_keys)
      cmo_check_keyword_allowed(cmop, nullptr, code, const_cast<char *>(blklist[code]), allow_keys, 10, 1, nullptr);
    switch (code) {
    case BK_FREQ:
      key_freq(cmop, blkp, st);
      break;
    case BK_INTFREQ:
      key_intfreq(cmop, blkp, st);
      break;
    case BK_PAY_AT_PAYRULE_DATES:
      key_pay_at_payrule_dates(cmop, blkp);
      break;
    case BK_INTPAY_WHEN:
      key_intpay_when(cmop, blkp);
      break;
    case BK_DELAY:
      key_delay(cmop, blkp, trp);
      break;
    case BK_INTBAL_DELAY:
      key_intbal_delay(cmop, blkp);
      break;
    case BK_DATED:
      key_dated(cmop, blkp);
      break;
    case BK_NEXT:
      key_next(cmop, blkp, trp);
      break;
    case BK_SETTLE:
      key_settle(cmop, blkp);
      break;
    case BK_CREATION:
      key_creation(cmop, blkp);
      break;
    case BK_DAYCOUNT:
    case BK_BUSINESS_DAY:
      cm_trpars_not_yet(cmop, "business-day rules");
      break;
    case BK_BUSINESS_CENTER:
      key_business_center(cmop, st);
      break;
    case BK_CONTINUED:
      key_continued(cmop, blkp);
      break;
    case BK_NEXTSTAGE:
      key_nextstage(cmop, blkp, trp);
      break;
    case BK_COUPON_INDEX_INITVAL:
      cm_pars_block_coupon_index_initval(cmop, blkp);
      break;
    case BK_INTRINSIC_BALANCE_RATIO:
      cm_pars_intrinsic_balratio(cmop, blkp);
      break;
    default: {
      std::string what = std::string("block keyword ") + blklist[code];
      cm_trpars_not_yet(cmop, what.c_str());
      break;
    }
    }
    if (pars_till == 1)
      break;
  }
  end_of_block(cmop, blkp, st);
}

/* ---- the block lines of a tranche ---- */

static bool record_is_block(CMO *cmop) {
  char *at = cmop->cmo_pars_tknp;
  if (pars_maybe_word(cmop, "BLOCK"))
    return true;
  cmop->cmo_pars_tknp = at;
  return false;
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

static void free_text(CMO *cmop, char **loc) {
  if (*loc)
    orvelsys_free(*loc, (int64_t)strlen(*loc) + 1, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

static void block_defaults(CMO *cmop, PAYBLOCK *blkp, TRANCHE *trp) {
  blkp->pb_cdi_stages.pbs_paymos = 1;
  cm_init_current_stagep(cmop, blkp);
  cm_init_blk_closing_info(cmop, blkp);
  blkp->pb_intresetmos = blkp->pb_cur_stagep->pbs_paymos;
  blkp->pb_cdi_stages.pbs_coupon_explicit_index_lag = -999;
  blkp->pb_xrs_groupno = -999;
  blkp->pb_curcoupon_for_reporting_at_parsing = -1e20;
  blkp->pb_first_ref_indexno = -1;
  blkp->pb_cdi_stages.pbs_coupon_first_ref_indexno = -1;
  blkp->pb_cdi_stages.pbs_coupon_index = -1;
  free_text(cmop, &blkp->pb_cdi_stages.pbs_coupon_indexsubname);
  blkp->pb_cdi_stages.pbs_coupon_indexsubname = orvelsys_cpymalloc("NONAME", &cmop->cmo_orvelsys, nullptr);
  blkp->pb_real = trp->t_real;
  blkp->pb_pseudo_type = trp->t_pseudo_type;
}

// Reads one block record after "BLOCK"; the link is the tranche's share.
static void pars_one_block(CMO *cmop, TRANCHE *trp, BLOCKPCT *bpctp, int replace_mode, bool first_link) {
  PAYBLOCK *blkp;
  if (replace_mode) {
    blkp = bpctp->bpct_blkp ? bpctp->bpct_blkp : block_by_number(cmop, bpctp->bpct_blockno);
    cmo_free_blkp_elements(cmop, blkp);
  } else {
    blkp = append_block(cmop);
    bpctp->bpct_blockno = blkp->pb_blockno;
    bpctp->bpct_blkp = blkp;
    blkp->pb_trp = trp;
    blkp->pb_tr_ith_bpct = (short)trp->t_nblocks;
  }
  block_defaults(cmop, blkp, trp);
  const bool pct = pars_maybe_word(cmop, "PCT") != 0;
  blkp->pb_bal = blkp->pb_orig_bal = pars_dbl(cmop);
  if (pars_maybe_word(cmop, "CLOSING")) {
    blkp->pb_closing_bal = pars_dbl(cmop);
    if (cmop->cmo_mode != 0)
      blkp->pb_bal = blkp->pb_orig_bal = blkp->pb_closing_bal;
  }
  const bool at = pars_maybe_word(cmop, "AT") != 0;
  if (at) {
    if (pars_peek_len(cmop, "PASS_THRU"))
      cm_trpars_not_yet(cmop, "AT PASS_THRU");
    double coupon = pars_dbl(cmop);
    if (pars_maybe_word(cmop, "CLOSING")) {
      blkp->pb_closing_coupon = pars_dbl(cmop);
      if (cmop->cmo_mode != 0)
        coupon = blkp->pb_closing_coupon;
    }
    blkp->pb_coupon = blkp->pb_curcoupon = blkp->pb_cdi_coupon = coupon;
  } else {
    blkp->pb_init_coupon_uses_flt_expr = 1;
  }
  const unsigned short tr_support_on_entry = trp->t_support_bitflag;
  blkp->pb_is_super = trp->t_is_super;
  blkp->pb_is_senior = trp->t_is_senior;
  blkp->pb_is_mezz = trp->t_is_mezz;
  blkp->pb_is_junior = trp->t_is_junior;
  blkp->pb_is_sub = trp->t_is_sub;
  blkp->pb_is_resid = trp->t_is_resid;
  blkp->pb_is_xrs = trp->t_is_xrs;
  if (trp->t_is_wac_io)
    blkp->pb_is_wac_io = 1;
  blkp->pb_support_bitflag |= tr_support_on_entry & 3;
  if (blkp->pb_is_senior)
    cmop->cmo_n_senior_blks++;
  if (blkp->pb_is_sub)
    cmop->cmo_n_sub_blks++;
  blkp->pb_is_collection = blkp->pb_fungible = blkp->pb_nonfungible = 0;
  blkp->pb_prev_factor = blkp->pb_est_factor = blkp->pb_start_factor = blkp->pb_orig_factor = 1;
  blkp->pb_cdi_stages.pbs_coupon_ceiling_exprdbl.exprdbl_dblval = 9999;
  if (blkp->pb_blockno == 1) {
    blkp->pb_intdelay = -1;
  } else {
    PAYBLOCK *first = block_by_number(cmop, 1);
    if (first->pb_real == 99)
      cm_trpars_raise(cmop, 0, "Tranche defined first must also be declared first");
    copy_basic_block_info_2(cmop, blkp, first, 0);
  }
  blkp->pb_settle_date = cmop->cmo_deal_settle_date;
  cmo_pars_blk_keys(cmop, blkp, nullptr, trp, 0);
  if (blkp->pb_orig_factor != 1)
    blkp->pb_bal = blkp->pb_orig_factor * blkp->pb_orig_bal;
  const unsigned short blk_bits = blkp->pb_support_bitflag & (1 | 2 | 0x80);
  if (first_link)
    trp->t_support_bitflag |= blk_bits;
  else
    trp->t_support_bitflag &= blk_bits;
  if (blkp->pb_blockno == 1 && blkp->pb_intdelay < 0)
    cm_trpars_raise(cmop, 0, "First block needs explicit DELAY");
  // Stages that pay a fixed rate through the DUMMY index are read; a coupon
  // computed from a floating expression is not yet.
  if (blkp->pb_is_floater && !at)
    cm_trpars_not_yet(cmop, "floating coupons");
  if (pct) {
    if (!blkp->pb_is_notional)
      cm_trpars_raise(cmop, 0, "Block PCT must be used with NOTIONAL WITH");
    if (blkp->pb_is_couponbal_notional)
      cm_trpars_raise(cmop, 0, "Can't use BLOCK PCT with NOTIONAL COUPON_BAL. Use WITH");
    cm_trpars_not_yet(cmop, "notional balances");
  }
  if (cmop->cmo_surplus_blockno && blkp->pb_blockno == cmop->cmo_surplus_blockno)
    cmop->cmo_surplus_trancheno = trp->t_trancheno;
  const long fp = blkp->pb_cdi_stages.pbs_firstpay;
  // No first pay date is known before the deal's first block gives one.
  if (fp > 0 && (cmop->cmo_firstpay <= 0 || fp < cmop->cmo_firstpay)) {
    cmop->cmo_firstpay = fp;
    if (cmop->cmo_deal_clock_info.dci_bond_first_paydate < 1)
      cmop->cmo_idx_need_date = addmo_yyyymmdd(fp, -cmop->cmo_deal_clock_info.dci_idx_deal_offset);
  }
  if (blkp->pb_coupon_need_reeval == 2)
    cmop->cmo_deal_requires_parsetime_cf_run = 2;
  if (trp->t_paid_down_when_toptkn && !blkp->pb_paid_down_when_toptkn)
    blkp->pb_paid_down_when_toptkn = expr_add_link(trp->t_paid_down_when_toptkn);
  blkp->pb_prevcoupon = blkp->pb_start_prevcoupon = blkp->pb_coupon;
  DEAL_CLOCK_INFO *dci = &cmop->cmo_deal_clock_info;
  if (dci->dci_payrulemos == 0) {
    dci->dci_payrulemos = blkp->pb_cur_stagep->pbs_paymos;
    cmop->cmo_min_payrulemos = dci->dci_payrulemos;
    if (cmop->cmo_max_payrulemos < dci->dci_payrulemos)
      cmop->cmo_max_payrulemos = dci->dci_payrulemos;
  }
  if (!blkp->pb_max_paymos)
    blkp->pb_max_paymos = blkp->pb_cur_stagep->pbs_paymos;
  int offset = blkp->pb_max_paymos;
  if (blkp->pb_intdelay != 0 && fp > 0)
    offset += modiff_yyyymmdd(fp, add_yyyymmdd_standard(fp, -blkp->pb_intdelay, 0, 1, nullptr, nullptr, nullptr));
  blkp->pb_accrstart_curper_offset = offset;
  if (cmop->cmo_max_accrstart_offsets < offset)
    cmop->cmo_max_accrstart_offsets = offset;
  if (!at && !blkp->pb_is_floater)
    cm_trpars_raise(cmop, 0, "Block must FLOAT for calculated initial coupon. Otherwise specify AT explicit rate.");
  if (blkp->pb_is_sub) {
    CMO__GROUP *g = nullptr;
    if (cmop->cmo_vgroupp && blkp->pb_groupno >= 0 && blkp->pb_groupno <= cmop->cmo_max_groupno)
      g = cmop->cmo_vgroupp[blkp->pb_groupno];
    if (!g)
      cm_group_errdieno(cmop, blkp->pb_groupno);
    if (!g)
      cm_trpars_raisef(cmop, 0, "can't find GROUP# %d ", blkp->pb_groupno);
    if (!g->group_have_pass_thru_rate && !blkp->pb_is_floater) {
      g->group_pass_thru_rate = blkp->pb_coupon;
      g->group_have_pass_thru_rate = 1;
    }
  }
  if (blkp->pb_is_xrs && !(blkp->pb_xrsp_strv && blkp->pb_xrsp_strv->strv_n > 0)) {
    const CMO__GROUP *g = cmop->cmo_vgroupp && blkp->pb_groupno >= 0 && blkp->pb_groupno <= cmop->cmo_max_groupno
                              ? cmop->cmo_vgroupp[blkp->pb_groupno]
                              : nullptr;
    if (!g || g->group_n_xrs == 0) {
      blkp->pb_xrs_groupno = -999;
      cmop->cmo_xrs_status |= 2;
    }
  }
  if (blkp->pb_couponcap_businessday_method == -1)
    blkp->pb_couponcap_businessday_method = 0;
}

// The old syntax: a date, a number, the record-date delay and the block list.
static void pars_old_block_list(CMO *cmop, TRANCHE *trp) {
  pars_date_chk_errlevel(cmop, 0);
  cm_dbl_rdrec(cmop);
  trp->t_recdate_delay = (int)cm_int_rdrec(cmop);
  cm_pars_blkpct_list(cmop, trp);
  if (!trp->t_binfop)
    cm_trpars_raise(cmop, 0, "No block dependencies for tranche");
}

void cm_pars_blkpct_list(CMO *cmop, TRANCHE *tptr) {
  BLOCKPCT **loc = &tptr->t_binfop;
  while (*loc)
    loc = &(*loc)->bpct_next;
  for (;;) {
    if (cm_rdrec_v3(cmop, 1, 3, nullptr))
      cm_trpars_raise(cmop, 0, "EOF in block% list");
    if (pars_peek_char(cmop, '!') || cm_pars_end_of_datelist(cmop, 0)) {
      if (!tptr->t_binfop)
        cm_trpars_raisef(cmop, 0, "Tranche has no block list %s", cm_trpars_trname(tptr));
      return;
    }
    BLOCKPCT *b = orvelsys_alloc_n<BLOCKPCT>(1, &cmop->cmo_orvelsys);
    b->bpct_blockno = (int)pars_longint(cmop);
    b->bpct_princ = pars_dbl(cmop) * 0.01;
    b->bpct_int = pars_dbl(cmop) * 0.01;
    *loc = b;
    loc = &b->bpct_next;
    tptr->t_nblocks++;
  }
}

int cm_pars_tranche_blocks(CMO *cmop, TRANCHE *trp, int replace_mode) {
  const int ended = cm_rdrec_v3(cmop, 1, 3, nullptr);
  if (ended || !record_is_block(cmop)) {
    if (ended)
      cm_trpars_raisef(cmop, 0, "Tranche has no block list %s", cm_trpars_trname(trp));
    pars_old_block_list(cmop, trp);
    return 0;
  }
  BLOCKPCT *next_existing = replace_mode ? trp->t_binfop : nullptr;
  bool first = true;
  do {
    BLOCKPCT *bpctp;
    if (replace_mode) {
      if (!next_existing)
        cm_trpars_raisef(cmop, 0, "Can't REPLACE more blocks than in original tranche: %s", cm_trpars_trname(trp));
      bpctp = next_existing;
      next_existing = next_existing->bpct_next;
    } else {
      bpctp = orvelsys_alloc_n<BLOCKPCT>(1, &cmop->cmo_orvelsys);
      BLOCKPCT **loc = &trp->t_binfop;
      while (*loc)
        loc = &(*loc)->bpct_next;
      *loc = bpctp;
      trp->t_nblocks++;
    }
    bpctp->bpct_princ = bpctp->bpct_int = 1;
    if (pars_maybe_word(cmop, "USE"))
      cm_trpars_not_yet(cmop, "BLOCK USE");
    pars_one_block(cmop, trp, bpctp, replace_mode, first);
    first = false;
  } while (!cm_rdrec_v3(cmop, 1, 3, nullptr) && record_is_block(cmop));
  if (replace_mode && next_existing)
    cm_trpars_raisef(cmop, 0, "Didn't REPLACE enough blocks of tranche %s", cm_trpars_trname(trp));
  return 1;
}

void cm_validate_tr_pseudo_cfcomp(CMO *cmop, TRANCHE *trp) {
  if (trp->t_nblocks != 1)
    cm_trpars_raisef(cmop, 0, "PSEUDO CFCOMP tranche (%s) must have exactly one block", cm_trpars_trname(trp));
  if (trp->t_is_modeling != 5)
    cm_trpars_raisef(cmop, 1, "PSEUDO CFCOMP tranche (%s) may not have MODELING keyword", cm_trpars_trname(trp));
}

PAYBLOCK *cm_pseudo_cfcomp_parent_blkp(CMO *, PAYBLOCK *blkp) {
  TRANCHE *trp = blkp->pb_trp;
  if (!trp || !trp->t_trcfcomp_strv || trp->t_trcfcomp_strv->strv_n < 1)
    return nullptr;
  return reinterpret_cast<TR_CFCOMP_INFO *>(trp->t_trcfcomp_strv->strv_str[0])->trcfcomp_parent_blkp;
}
