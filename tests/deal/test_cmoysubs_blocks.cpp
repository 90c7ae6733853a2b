// Payment blocks of a tranche as the interface reports them, built on deals
// made by hand: balances, coupons, floaters, notional sources, caps and
// floors, stages, strips, and coupon formulas rewritten for index
// transitions. LeakSanitizer checks that the lists leave nothing behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

using namespace dealtest;

// Names that the deal's formulas in these tests may use, as symbols and as
// functions.
const char *const kSyms[] = {"DBAL",           "COLL_NETRATE",        "LIBOR_1MO", "LIBOR_3MO",
                             "PASS_THRU_RATE", "COLL_NETRATE_MTGDUE", nullptr};
const char *const kFcns[] = {"MAX", "COLL_NETRATE", "LIBOR_1MO", "LIBOR_3MO", nullptr};

char *fml(const char *t) {
  char msg[256] = "";
  int end = 0;
  char *h = pars_expr_full(t, kSyms, kFcns, msg, &end, t, nullptr, nullptr);
  EXPECT_NE(h, nullptr) << t << ": " << msg;
  return h;
}

void unlink_formula(char **loc) {
  free_expr_unlink(*loc);
  *loc = nullptr;
}

// Puts a value in place for one scope and the old one back after it.
template <class T>
struct Borrow {
  T &slot;
  T saved;
  Borrow(T &s, T v) : slot(s), saved(s) { slot = v; }
  ~Borrow() { slot = saved; }
};

// A set-up deal with room for blocks, tranches and groups made by hand.
struct BlockDeal : Deal {
  static constexpr int kMaxBlocks = 12, kMaxTranches = 6;
  BLOCK_INFO *list = nullptr;

  BlockDeal() {
    c->cmo_n_vblocks = kMaxBlocks;
    c->cmo_vblocks = mk<PAYBLOCK *>(c, kMaxBlocks);
    c->cmo_vtranches = mk<TRANCHE *>(c, kMaxTranches);
    c->cmo_deal_paydd = 25;
    c->cmo_curper_anchor_date = 20240125;
    c->cmo_deal_clock_info.dci_idx_deal_offset = 1;
  }
  ~BlockDeal() {
    cmo_free_tranche_block_list(c, &list);
    EXPECT_EQ(list, nullptr);
    orvelsys_free(c->cmo_deal_bd_center, 0, &c->cmo_orvelsys, nullptr);
    c->cmo_deal_bd_center = nullptr;
  }

  CLASS *klass() {
    auto *k = mk<CLASS>(c);
    k->class_next = c->cmo_classes;
    c->cmo_classes = k;
    return k;
  }

  PAYBLOCK *block() {
    auto *b = mk<PAYBLOCK>(c);
    b->pb_blockno = ++c->cmo_nblocks;
    c->cmo_vblocks[b->pb_blockno] = b;
    PAYBLOCK **tail = &c->cmo_blocks;
    while (*tail)
      tail = &(*tail)->pb_next;
    *tail = b;
    b->pb_cdi_stages.pbs_paymos = 1;
    b->pb_max_paymos = 1;
    b->pb_cdi_stages.pbs_coupon_index = -1;
    b->pb_cdi_stages.pbs_coupon_explicit_index_lag = -999;
    b->pb_cdi_stages.pbs_firstpay = 20240125;
    b->pb_nxtpay = 20240325;
    b->pb_orig_bal = 1000;
    return b;
  }

  struct Share {
    PAYBLOCK *blkp;
    double princ, intr;
  };
  TRANCHE *tranche(const char *name, std::vector<Share> shares) {
    auto *t = mk<TRANCHE>(c);
    snprintf(t->t_name, sizeof t->t_name, "%s", name);
    // Tranches are numbered from 0; the deal's count is the highest number.
    int no = 0;
    TRANCHE **tail = &c->cmo_tranches;
    for (; *tail; no++)
      tail = &(*tail)->t_next;
    *tail = t;
    t->t_trancheno = (short)no;
    c->cmo_vtranches[no] = t;
    c->cmo_ntranches = no;
    BLOCKPCT **btail = &t->t_binfop;
    for (const Share &s : shares) {
      auto *p = mk<BLOCKPCT>(c);
      p->bpct_blockno = s.blkp->pb_blockno;
      p->bpct_princ = s.princ;
      p->bpct_int = s.intr;
      *btail = p;
      btail = &p->bpct_next;
      s.blkp->pb_trp = t;
    }
    t->t_nblocks = (int)shares.size();
    return t;
  }

  // The one record of a tranche that holds only blkp.
  BLOCK_INFO *info(PAYBLOCK *blkp, int mode = 0, int expand = 0) {
    TRANCHE *t = tranche("T", {{blkp, 1, 1}});
    EXPECT_EQ(cmo_make_tranche_block_list(c, t->t_trancheno, mode, expand, &list), 1);
    return list;
  }

  int trapped(const std::function<void()> &body) { return deal_trap(c, body); }
  std::string msg() const { return c->cmo_cmoerrp->cmoerr_errbuff; }
};

PAYBLOCK_STAGE *later_stage(CMO *c, PAYBLOCK *b, long start, const char *name) {
  auto *s = mk<PAYBLOCK_STAGE>(c);
  s->pbs_stage_start_date = s->pbs_raw_stage_start_date = start;
  s->pbs_name = text(c, name);
  s->pbs_paymos = 1;
  s->pbs_coupon_index = -1;
  s->pbs_coupon_explicit_index_lag = -999;
  PAYBLOCK_STAGE *last = &b->pb_cdi_stages;
  while (last->pbs_next)
    last = last->pbs_next;
  last->pbs_next = s;
  s->pbs_prev = last;
  return s;
}

/* ---- the list of a tranche ---- */

TEST(BlockInfoList, SharesOfEachModeAndTheEmptyCases) {
  BlockDeal d;
  PAYBLOCK *b1 = d.block(), *b2 = d.block(), *b3 = d.block();
  d.tranche("A", {{b1, 0.6, 1.0}, {b2, 0.4, 0.5}});
  d.tranche("EMPTY", {});
  TRANCHE *ta = d.c->cmo_vtranches[0];
  auto *irr = mk<IRR>(d.c);
  irr->irr_nassoc_blkp = 2;
  irr->irr_vassoc_blkp[0] = b3;
  irr->irr_vassoc_blkp[1] = b1;
  ta->t_irrp = irr;
  struct IrrOwner {
    CMO *c;
    IRR *irr;
    ~IrrOwner() { orvelsys_free(irr, 0, &c->cmo_orvelsys, nullptr); }
  } irr_owner{d.c, irr};

  struct Case {
    int trno, mode, count;
    std::vector<int> blocks;
    std::vector<double> princ, intr;
  } cases[] = {
      {0, 0, 2, {1, 2}, {0.6, 0.4}, {1.0, 0.5}},
      {0, 1, 2, {1, 2}, {0.6, 0.4}, {1.0, 0.5}},
      {0, 2, 2, {3, 1}, {1, 1}, {1, 1}},
      {0, 3, 0, {}, {}, {}},
      {0, -1, 0, {}, {}, {}},
      {1, 0, 0, {}, {}, {}},
      {1, 2, 0, {}, {}, {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "tranche " << k.trno << " mode " << k.mode);
    // A list is there from the last call; each call replaces it.
    ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 2);
    EXPECT_EQ(cmo_make_tranche_block_list(d.c, k.trno, k.mode, 0, &d.list), k.count);
    std::vector<int> blocks;
    std::vector<double> princ, intr;
    for (BLOCK_INFO *b = d.list; b; b = b->bi_next) {
      blocks.push_back(b->bi_blockno);
      princ.push_back(b->bi_princfrac);
      intr.push_back(b->bi_intfrac);
    }
    EXPECT_EQ(blocks, k.blocks);
    EXPECT_EQ(princ, k.princ);
    EXPECT_EQ(intr, k.intr);
  }
}

TEST(BlockInfoList, BadTrancheAndBadBlockNumbersAreDealErrors) {
  BlockDeal d;
  PAYBLOCK *b1 = d.block();
  TRANCHE *t = d.tranche("A", {{b1, 1, 1}});
  ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 1);
  for (int trno : {-1, 1, 7}) {
    EXPECT_NE(d.trapped([&] { cmo_make_tranche_block_list(d.c, trno, 0, 0, &d.list); }), 0);
    EXPECT_EQ(d.msg(), "Bad tranche# " + std::to_string(trno) + " ");
  }
  t->t_binfop->bpct_blockno = 9;
  EXPECT_NE(d.trapped([&] { cmo_make_tranche_block_list(d.c, 0, 1, 0, &d.list); }), 0);
  EXPECT_EQ(d.msg(), "Bad block# 9 ");
  EXPECT_EQ(d.list, nullptr) << "the old list is gone before the blocks are read";
}

TEST(BlockInfoList, BalancesDatesAndBlockTerms) {
  BlockDeal d;
  PAYBLOCK *b = d.block();
  CLASS *cls = d.klass();
  b->pb_classp = cls;
  b->pb_groupno = 3;
  b->pb_orig_bal = 5000;
  b->pb_start_factor = 0.8;
  b->pb_prev_factor = 0.9;
  b->pb_accruedint_factor = 0.85;
  b->pb_can_accrue = 1;
  b->pb_intdelay = 24;
  b->pb_in_coupon_blackout = 1;
  b->pb_use_factor = 1;
  b->pb_use_coupon = 2;
  b->pb_coupon = 4.25;
  b->pb_cdu_couponcap_rate = 6.5;
  b->pb_entitled_to_nxtpmt = 1;
  b->pb_ndays_accrue_int_1st = 30;
  b->pb_delaydays = 14;
  b->pb_cap_exceeded = 1;
  b->pb_dated = 20231201;
  b->pb_accrudate = 20240225;
  b->pb_idxdate = 20240223;
  b->pb_settle_date = 20240115;
  b->pb_creation_date = 20231115;
  b->pb_first_intreset_period = 4;
  b->pb_init_daycount_method = 3;
  b->pb_support_basis_groupno = 5;
  b->pb_support_senior_groupno = 6;
  b->pb_how_int_paid_in_payrules = 0x20;
  b->pb_support_bitflag = 3;
  b->pb_intresetmos = 3;
  b->pb_cdi_stages.pbs_paymos = 3;
  b->pb_cdi_stages.pbs_firstpay_period = 5;
  BLOCK_INFO *bi = d.info(b);
  ASSERT_NE(bi, nullptr);
  EXPECT_EQ(bi->bi_blockno, 1);
  EXPECT_EQ(bi->bi_groupno, 3);
  EXPECT_EQ((void *)bi->bi_classp, (void *)cls);
  EXPECT_EQ(bi->bi_orig_bal, 5000);
  EXPECT_EQ(bi->bi_start_factor, 0.8);
  EXPECT_EQ(bi->bi_prev_start_factor, 0.9);
  EXPECT_EQ(bi->bi_accruedint_factor, 0.85);
  EXPECT_EQ(bi->bi_accrues, 1);
  EXPECT_EQ(bi->bi_princfreq, 4);
  EXPECT_EQ(bi->bi_intfreq, 4);
  EXPECT_EQ(bi->bi_intoffset, 2);
  EXPECT_EQ(bi->bi_intresetfreq, 4);
  EXPECT_EQ(bi->bi_intdelay, 24);
  EXPECT_EQ(bi->bi_in_blackout, 0);
  EXPECT_EQ(bi->bi_in_coupon_blackout, 1);
  EXPECT_EQ(bi->bi_use_factor, 1);
  EXPECT_EQ(bi->bi_use_coupon, 2);
  EXPECT_EQ(bi->bi_curcoupon, 4.25);
  EXPECT_EQ(bi->bi_cdu_couponcap_rate, 6.5);
  EXPECT_EQ(bi->bi_entitled_to_nxtpmt, 1);
  EXPECT_EQ(bi->bi_days_accrued, 30);
  EXPECT_EQ(bi->bi_delaydays, 14);
  EXPECT_EQ(bi->bi_cap_exceeded, 1);
  EXPECT_EQ(bi->bi_flr_exceeded, 0);
  EXPECT_EQ(bi->bi_dated, 20231201);
  EXPECT_EQ(bi->bi_firstdate, 20240125);
  EXPECT_EQ(bi->bi_accrudate, 20240225);
  EXPECT_EQ(bi->bi_nxtdate, 20240325);
  EXPECT_EQ(bi->bi_idxdate, 20240223);
  EXPECT_EQ(bi->bi_settledate, 20240115);
  EXPECT_EQ(bi->bi_creation_date, 20231115);
  EXPECT_EQ(bi->bi_first_intreset_period, 4);
  EXPECT_EQ(bi->bi_daycount_method, 3);
  EXPECT_EQ(bi->bi_support_basis_groupno, 5);
  EXPECT_EQ(bi->bi_support_basis_senior_groupno, 6);
  EXPECT_EQ(bi->bi_how_int_paid_in_payrules, 0x20);
  EXPECT_EQ(bi->bi_info_flags, 1) << "excluded from credit support";
  EXPECT_EQ(bi->bi_xrs_groupno, 0) << "no strips in the deal";
  EXPECT_EQ(bi->bi_is_notional, 0);

  // Changed terms show in a rebuilt list.
  b->pb_support_bitflag = 1;  // a notional's own bit is no exclusion
  b->pb_credit_support_curper.credsupp_basis_type = -2;
  auto *pbbr = mk<PB_ORIGBAL_REDUCED_TO>(d.c);
  b->pb_pbbr_list = b->pb_latestcdu_pbbrp = pbbr;
  pbbr->pbbr_origbal = 0;
  b->pb_has_var_freq = 1;
  ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 1);
  bi = d.list;
  EXPECT_EQ(bi->bi_info_flags, 0);
  EXPECT_EQ(bi->bi_support_basis_groupno, -2);
  EXPECT_EQ(bi->bi_orig_bal, 0) << "reduced to nothing at the latest update";
  EXPECT_EQ(bi->bi_intresetfreq, 4) << "variable frequency resets with the payments";
  pbbr->pbbr_origbal = 10;
  b->pb_has_var_freq = 0;
  b->pb_intresetmos = 0;
  ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 1);
  EXPECT_EQ(d.list->bi_orig_bal, 5000);
  EXPECT_EQ(d.list->bi_intresetfreq, 0);
}

/* ---- coupon terms ---- */

TEST(BlockInfoCoupon, IndexMultiplierMarginAndIndexLimits) {
  struct Case {
    int index;
    const char *subname;
    double mult, margin, idx_ceiling, idx_floor;
    int want_index;
    const char *want_sub;
    double want_slope, want_const;
    int want_const_sched;
    double want_ceiling;
    int want_ceiling_sched;
    double want_floor;
  } cases[] = {
      {9999, "0DELAY", 1, 0.5, 0, 0, -1, "NONAME", 0, 0.5, 0, 0, 0, 8888888},
      {1, "0DELAY", 2, 0.5, 7.5, 1.5, 1, "0DELAY", 2, 0.5, 0, 7.5, 0, 1.5},
      {1, "RDELAY", 1e-20, 10000005, 10000003, 1e-20, 1, "RDELAY", 0, 0, 5, 0, 3, 0},
      {-1, nullptr, 0, 0, 0, 0, -1, "NONAME", 0, 0, 0, 0, 0, 8888888},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "index " << k.index << " margin " << k.margin);
    BlockDeal d;
    PAYBLOCK *b = d.block();
    PAYBLOCK_STAGE &s = b->pb_cdi_stages;
    s.pbs_coupon_index = k.index;
    if (k.subname)
      s.pbs_coupon_indexsubname = text(d.c, k.subname);
    s.pbs_coupon_multiplier = k.mult;
    s.pbs_coupon_margin_exprdbl.exprdbl_dblval = k.margin;
    s.pbs_coupon_index_ceiling = k.idx_ceiling;
    s.pbs_coupon_index_floor = k.idx_floor;
    b->pb_index_curval = 5.125;
    BLOCK_INFO *bi = d.info(b);
    EXPECT_EQ(bi->bi_flt_indextype, k.want_index);
    EXPECT_STREQ(bi->bi_flt_index_subname, k.want_sub);
    EXPECT_NE(bi->bi_flt_index_subname, s.pbs_coupon_indexsubname) << "the record owns its copy";
    EXPECT_EQ(bi->bi_flt_slope, k.want_slope);
    EXPECT_EQ(bi->bi_flt_const, k.want_const);
    EXPECT_EQ(bi->bi_flt_const_schedule_no, k.want_const_sched);
    EXPECT_EQ(bi->bi_flt_index_ceiling, k.want_ceiling);
    EXPECT_EQ(bi->bi_flt_index_ceiling_schedule_no, k.want_ceiling_sched);
    EXPECT_EQ(bi->bi_flt_index_floor, k.want_floor);
    EXPECT_EQ(bi->bi_flt_index_curval, 5.125);
  }
}

TEST(BlockInfoCoupon, FloaterFlagFollowsTheReportingStage) {
  struct Case {
    char is_floater;
    int coupon_type;
    int want;
  } cases[] = {{1, 0, 1}, {1, 1, 0}, {0, 0, 0}, {2, 0, 1}};
  for (const Case &k : cases) {
    BlockDeal d;
    PAYBLOCK *b = d.block();
    b->pb_is_floater = k.is_floater;
    b->pb_cdi_stages.pbs_coupon_type = k.coupon_type;
    EXPECT_EQ(d.info(b)->bi_floater, k.want) << (int)k.is_floater << " " << k.coupon_type;
  }
}

TEST(BlockInfoCoupon, FormulaKeepsMarginAndIndexCapOutAndCarriesCapFloorFormulas) {
  BlockDeal d;
  PAYBLOCK *b = d.block();
  PAYBLOCK_STAGE &s = b->pb_cdi_stages;
  s.pbs_coupon_formula_toptkn = fml("LIBOR_1MO + 0.5");
  s.pbs_coupon_margin_exprdbl.exprdbl_dblval = 0.5;
  s.pbs_coupon_index_ceiling = 8;
  s.pbs_coupon_ceiling_exprdbl.exprdbl_toptkn = fml("9");
  s.pbs_coupon_floor_exprdbl.exprdbl_toptkn = fml("1");
  BLOCK_INFO *bi = d.info(b);
  EXPECT_STREQ(bi->bi_flt_string, "LIBOR_1MO + 0.5");
  EXPECT_NE(bi->bi_flt_string, s.pbs_coupon_formula_toptkn) << "the record owns its copy";
  EXPECT_EQ(bi->bi_flt_const, 0);
  EXPECT_EQ(bi->bi_flt_index_ceiling, 0);
  EXPECT_EQ(bi->bi_flt_index_floor, 8888888);
  EXPECT_STREQ(bi->bi_flt_cap_expr, "9");
  EXPECT_STREQ(bi->bi_flt_floor_expr, "1");
}

TEST(BlockInfoCoupon, IndexLagToReport) {
  struct Case {
    int lag, first_ref_index, first_ref_lag;
    bool derived;
    int adjust, paymos, offset, want;
  } cases[] = {
      {2, -1, 0, false, 1, 1, 1, 1},       // explicit lag, less one
      {-999, -1, 0, false, 1, 1, 1, 0},    // default lag 1
      {-999, 1, 3, false, 1, 1, 1, 2},     // the first reference's lag
      {-999, 1, -999, false, 1, 1, 1, 0},  // a first reference without lag of its own
      {-999, 4, 3, false, 1, 1, 1, 0},     // another index's lag is not taken
      {2, -1, 0, false, 1, 1, 3, 3},       // the clock's index offset
      {10002, -1, 0, false, 0, 3, 1, -1},  // accrual-period lag
      {-999, -1, 0, true, 1, 3, 5, -3},    // derived: default 0, less the months
      {-999, -1, 0, true, 0, 3, 5, 0},     // derived without adjustment
      {10002, -1, 0, true, 0, 3, 5, 2},    // derived accrual-period lag, no months
      {10002, -1, 0, true, 1, 3, 5, -1},   // with adjustment
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "lag " << k.lag << (k.derived ? " derived" : "") << " adjust " << k.adjust);
    BlockDeal d;
    PAYBLOCK *b = d.block();
    PAYBLOCK_STAGE &s = b->pb_cdi_stages;
    s.pbs_coupon_index = 1;
    s.pbs_coupon_explicit_index_lag = k.lag;
    s.pbs_coupon_first_ref_indexno = k.first_ref_index;
    s.pbs_coupon_first_ref_explicit_index_lag = k.first_ref_lag;
    s.pbs_paymos = (unsigned char)k.paymos;
    d.c->cmo_deal_clock_info.dci_idx_deal_offset = k.offset;
    CMINDEX *cmi = d.c->cmo_vindex_info[1];
    if (k.derived) {
      d.c->cmo_deal_has_define_index_derived = 1;
      cmi->cmi_derivedp = mk<CINDEX_DERIVED>(d.c);
    }
    EXPECT_EQ(cmo_block_index_lag_to_report(d.c, b, k.adjust), k.want);
    if (k.adjust) {
      EXPECT_EQ(d.info(b)->bi_flt_index_lag, k.want);
    }
  }
}

TEST(BlockInfoCoupon, CapsAndFloorsFromIndexLimitsAndFromTables) {
  struct Case {
    double margin, mult, idx_floor, idx_ceiling, coupon_floor, coupon_cap;
    double want_floor, want_cap;
  } cases[] = {
      {0.5, 1, 1.0, 6.0, 2.0, 5.0, 2.0, 5.0},         // raised to the coupon floor, lowered to the coupon cap
      {0.5, 2, 1.0, 6.0, 0, 9999, 2.5, 12.5},         // no coupon floor; a 9999 cap does not lower
      {0.5, 1, 1.0, 6.0, 0, 0, 1.5, 6.5},             // no coupon cap at all does not lower either
      {0.5, 1, 0, 0, 0.25, 7.0, 0.25, 7.0},           // no index limits: the coupon limits
      {0.5, 1, 1e-20, 1e-20, 0, 0, 0.5, 0.5},         // index limits at zero
      {0.5, 1e-20, 1.0, 6.0, 0.25, 7.0, 0.25, 7.0},   // an explicit zero multiplier
      {10000002, 1, 1.0, 6.0, 0.25, 7.0, 0.25, 7.0},  // a margin schedule
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "margin " << k.margin << " mult " << k.mult << " floor " << k.idx_floor
                                    << " cap " << k.idx_ceiling);
    BlockDeal d;
    PAYBLOCK *b = d.block();
    PAYBLOCK_STAGE &s = b->pb_cdi_stages;
    s.pbs_coupon_index = 0;
    s.pbs_coupon_margin_exprdbl.exprdbl_dblval = k.margin;
    s.pbs_coupon_multiplier = k.mult;
    s.pbs_coupon_index_floor = k.idx_floor;
    s.pbs_coupon_index_ceiling = k.idx_ceiling;
    s.pbs_coupon_floor_exprdbl.exprdbl_dblval = k.coupon_floor;
    s.pbs_coupon_ceiling_exprdbl.exprdbl_dblval = k.coupon_cap;
    auto *rep = mk<CAPFLR>(d.c);
    b->pb_capflr_for_reporting = rep;
    BLOCK_INFO *bi = d.info(b);
    EXPECT_DOUBLE_EQ(bi->bi_flt_floor, k.want_floor);
    EXPECT_DOUBLE_EQ(bi->bi_flt_cap, k.want_cap);
    ASSERT_EQ(bi->bi_ncapflrs, 1);
    EXPECT_EQ((void *)bi->bi_vcapflrs, (void *)rep);
    EXPECT_DOUBLE_EQ(rep->capflr_floor, k.want_floor);
    EXPECT_DOUBLE_EQ(rep->capflr_cap, k.want_cap);
  }

  BlockDeal d;
  PAYBLOCK *b = d.block();
  auto *table = mk<CAPFLR>(d.c, 2);
  table[0] = CAPFLR{20240101, 0, 0, 9.0, 0, 1.0, 0, 0};
  table[1] = CAPFLR{20250101, 1, 0, 10.0, 0.5, 2.0, 0, 0};
  b->pb_capflr = table;
  b->pb_ncapflrs = 2;
  BLOCK_INFO *bi = d.info(b);
  EXPECT_EQ(bi->bi_flt_cap, -1) << "the last entry caps on the previous coupon";
  EXPECT_EQ(bi->bi_flt_floor, 2.0);
  EXPECT_EQ(bi->bi_ncapflrs, 2);
  ASSERT_EQ((void *)bi->bi_vcapflrs, (void *)table);
  EXPECT_EQ(bi->bi_vcapflrs[1].capflr_cap_prev_const, 0.5);
  table[1].capflr_floor_prev = 1;
  ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 1);
  EXPECT_EQ(d.list->bi_flt_floor, -1);
}

TEST(BlockInfoCoupon, CouponCapTermsAndShortfallPayback) {
  struct Case {
    bool couponcap, with_class;
    int payback, earnint, want;
  } cases[] = {
      {true, true, 2, 0, 1},   // FALSE
      {true, true, 1, 1, 2},   // TRUE
      {true, true, 3, 2, 2},   // PORTION
      {true, true, 1, 3, 3},   // TRUE, NO_ACCUM
      {true, true, 3, 3, 3},   // PORTION, NO_ACCUM
      {true, true, 4, 3, 0},   // AS_INTEREST...
      {false, true, 2, 0, 0},  // no coupon cap
      {true, false, 2, 0, 0},  // no class
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.couponcap << k.with_class << " " << k.payback << " " << k.earnint);
    BlockDeal d;
    PAYBLOCK *b = d.block();
    if (k.couponcap) {
      b->pb_couponcap_toptkn = fml("7.5");
      b->pb_couponcap_daycountp = mk<DAYCOUNT>(d.c);
      b->pb_couponcap_daycountp->dc_method = 2;
    }
    b->pb_couponcap_businessday_method = 1;
    if (k.with_class) {
      b->pb_classp = d.klass();
      b->pb_classp->class_shortfalls_payback[CLASS_SHORTFALL_COUPONCAP] = (signed char)k.payback;
      b->pb_classp->class_shortfalls_earnint[CLASS_SHORTFALL_COUPONCAP] = (signed char)k.earnint;
    }
    BLOCK_INFO *bi = d.info(b);
    EXPECT_EQ(bi->bi_couponcap_shortfall_payback, k.want);
    EXPECT_EQ(bi->bi_couponcap_string, b->pb_couponcap_toptkn);
    EXPECT_EQ(bi->bi_couponcap_daycount_method, k.couponcap ? 2 : 0);
    EXPECT_EQ(bi->bi_couponcap_businessday_method, 1);
  }
}

/* ---- notional sources ---- */

TEST(BlockInfoNotional, KindsItemsAndFractions) {
  BlockDeal d;
  PAYBLOCK *a = d.block(), *b = d.block(), *n = d.block();
  a->pb_orig_bal = 300;
  b->pb_orig_bal = 100;
  d.tranche("A", {{a, 1, 1}});
  d.tranche("B", {{b, 1, 1}});
  d.c->cmo_vtranches[0]->t_origbal = 300;
  d.c->cmo_vtranches[1]->t_origbal = 100;
  n->pb_orig_bal = 200;
  n->pb_notional_beg_toptkn = fml("DBAL");
  n->pb_notional_end_toptkn = fml("2 * DBAL");
  TRANCHE *t = d.tranche("IO", {{n, 1, 1}});
  d.c->cmo_deal_origsize = 800;
  int list2[] = {0, 1, -1};

  struct Case {
    unsigned char kind;
    int trblk;
    int *trblks;
    int schedno;
    char sched_begin;
    int want_kind;
    std::vector<int> want_items;
    double want_frac;
    int want_with_sched;
  } cases[] = {
      {1, 0, nullptr, 0, 0, 1, {}, 0.25, 0},        {2, -1, list2, 0, 0, 2, {0, 1}, 0.5, 0},
      {2, 1, nullptr, 0, 0, 2, {1}, 2.0, 0},        {3, 1, nullptr, 0, 0, 3, {1}, 200.0 / 300, 0},
      {4, 0, nullptr, 0, 0, 4, {}, 1, 0},           {5, 0, nullptr, 0, 0, 5, {}, 1, 0},
      {6, 0, nullptr, 4, 1, 6, {4}, 1, 1},          {6, 0, nullptr, 4, 0, 6, {4}, 1, 2},
      {10, 3, nullptr, 0, 0, 7, {3}, 1, 0},  // GROUP 3
      {0x80 | 2, 1, nullptr, 0, 0, 2, {1}, 2.0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << (int)k.kind);
    n->pb_is_notional = k.kind;
    n->pb_notional_trblk = k.trblk;
    n->pb_notional_trblks = k.trblks;
    n->pb_notional_schedno = k.schedno;
    n->pb_use_notional_sched_begin = k.sched_begin;
    ASSERT_EQ(cmo_make_tranche_block_list(d.c, t->t_trancheno, 0, 0, &d.list), 1);
    BLOCK_INFO *bi = d.list;
    EXPECT_EQ(bi->bi_is_notional, k.want_kind);
    std::vector<int> items(bi->bi_ntl_v_ref_itemnos, bi->bi_ntl_v_ref_itemnos + bi->bi_ntl_n_ref_items);
    EXPECT_EQ(items, k.want_items);
    EXPECT_DOUBLE_EQ(bi->bi_ntl_frac, k.want_frac);
    EXPECT_EQ(bi->bi_schedule_no, k.schedno);
    EXPECT_EQ(bi->bi_notional_with_schedule, k.want_with_sched);
    EXPECT_STREQ(bi->bi_ntl_formula_begin, "DBAL");
    EXPECT_STREQ(bi->bi_ntl_formula_end, "2 * DBAL");
  }
  n->pb_notional_trblks = nullptr;
  d.c->cmo_deal_origsize = 0;
  d.c->cmo_vtranches[0]->t_origbal = d.c->cmo_vtranches[1]->t_origbal = 0;
  for (unsigned char kind : {1, 2}) {
    n->pb_is_notional = kind;
    n->pb_notional_trblk = 0;
    ASSERT_EQ(cmo_make_tranche_block_list(d.c, t->t_trancheno, 0, 0, &d.list), 1);
    EXPECT_EQ(d.list->bi_ntl_frac, 0) << "no original basis, no fraction: kind " << (int)kind;
  }
  n->pb_is_notional = 3;
  n->pb_notional_trblk = 11;
  EXPECT_NE(d.trapped([&] { cmo_make_tranche_block_list(d.c, t->t_trancheno, 0, 0, &d.list); }), 0);
  EXPECT_EQ(d.msg(), "Bad block# 11 ");
}

TEST(BlockInfoNotional, BasesOfTrancheAndBlockNotionals) {
  BlockDeal d;
  PAYBLOCK *a = d.block(), *b = d.block(), *n = d.block();
  a->pb_orig_bal = 300;
  a->pb_bal = 150;
  b->pb_orig_bal = 100;
  b->pb_bal = 100;
  b->pb_is_notional = 1;
  n->pb_orig_bal = 60;
  TRANCHE *t = d.tranche("AB", {{a, 1, 1}, {b, 0.5, 1}});
  t->t_origbal = 350;
  double cur = -1, orig = -1;
  // Notional on block 1: 60 x 150 / 300.
  EXPECT_DOUBLE_EQ(cm_notional_block_blkbal(d.c, n, 1, &cur, &orig), 30);
  EXPECT_EQ(cur, 150);
  EXPECT_EQ(orig, 300);
  // Notional on the tranche: its current balance counts both shares until
  // the tranche is a coupon-balance notional, which leaves notional blocks out.
  EXPECT_DOUBLE_EQ(cm_notional_tranche_blkbal(d.c, n, 0, &cur, &orig), 60 * 200.0 / 350);
  EXPECT_EQ(cur, 200);
  EXPECT_EQ(orig, 350);
  t->t_is_notional = 1;
  EXPECT_DOUBLE_EQ(cm_notional_tranche_blkbal(d.c, n, 0, &cur, &orig), 60 * 150.0 / 350);
  EXPECT_EQ(cm_tr_curbal(d.c, t, 0, 0), 350);
  // Without an original basis only a schedule notional basis counts.
  a->pb_orig_bal = 0;
  EXPECT_EQ(cm_notional_block_blkbal(d.c, n, 1, &cur, &orig), 0);
  a->pb_is_notional = 6;
  EXPECT_EQ(cm_notional_block_blkbal(d.c, n, 1, &cur, &orig), 150);
  t->t_origbal = 0;
  t->t_is_notional = 2;
  EXPECT_EQ(cm_notional_tranche_blkbal(d.c, n, 0, &cur, &orig), 0) << "block 2 is not a schedule notional";
  b->pb_is_notional = 6;
  EXPECT_EQ(cm_notional_tranche_blkbal(d.c, n, 0, &cur, &orig), 200);
  EXPECT_NE(d.trapped([&] { cm_notional_tranche_blkbal(d.c, n, 4, &cur, &orig); }), 0);
  EXPECT_EQ(d.msg(), "Bad tranche# 4 ");
}

/* ---- stages ---- */

TEST(BlockInfoStages, TransitionsReportTheKeysOfEachLaterStage) {
  BlockDeal d;
  PAYBLOCK *b = d.block();
  b->pb_is_floater = 1;
  PAYBLOCK_STAGE &cdi = b->pb_cdi_stages;
  cdi.pbs_coupon_index = 0;
  cdi.pbs_coupon_indexsubname = text(d.c, "0DELAY");
  cdi.pbs_coupon_multiplier = 1;
  cdi.pbs_coupon_margin_exprdbl.exprdbl_dblval = 0.25;
  PAYBLOCK_STAGE *s1 = later_stage(d.c, b, 20240301, "STEP1");
  s1->pbs_coupon_index = 2;
  s1->pbs_coupon_indexsubname = text(d.c, "RDELAY");
  s1->pbs_coupon_multiplier = 1e-20;
  s1->pbs_coupon_margin_exprdbl.exprdbl_dblval = 10000004;
  s1->pbs_coupon_ceiling_exprdbl.exprdbl_dblval = 8;
  s1->pbs_coupon_floor_exprdbl.exprdbl_toptkn = fml("LIBOR_3MO");
  s1->pbs_coupon_index_ceiling = 6;
  s1->pbs_coupon_index_floor = 1e-20;
  s1->pbs_paymos = 3;
  s1->pbs_intrate.ir_daycountp = mk<DAYCOUNT>(d.c);
  s1->pbs_intrate.ir_daycountp->dc_method = 1;
  s1->pbs_businessdayp = mk<BUSINESSDAY>(d.c);
  s1->pbs_businessdayp->bd_method = 2;
  s1->pbs_businessdayp->bd_count = 0;
  s1->pbs_cdi_condition_triggered_init = 1;
  for (int k = 1; k <= 12; k++)
    s1->pbs_explicit_key[k] = 1;
  s1->pbs_explicit_key[13] = 1;  // COUPON_FIX, not reported
  PAYBLOCK_STAGE *s2 = later_stage(d.c, b, 0, "ONTRIGGER");
  s2->pbs_when_toptkn = fml("1");
  s2->pbs_raw_stage_start_date = 0;
  s2->pbs_coupon_index = -1;
  s2->pbs_coupon_formula_toptkn = fml("5 + 1");
  s2->pbs_coupon_margin_exprdbl.exprdbl_toptkn = fml("0.5");
  s2->pbs_coupon_margin_exprdbl.exprdbl_dblval = 0.75;
  s2->pbs_explicit_key[4] = s2->pbs_explicit_key[5] = s2->pbs_explicit_key[7] = 1;
  s2->pbs_explicit_key[3] = 1;  // FREQ without months
  s2->pbs_paymos = 0;
  // A history copy of the WHEN stage that fired after the first period.
  auto *h = mk<PAYBLOCK_STAGE>(d.c);
  h->pbs_assoc_cdi_stagep = s2;
  h->pbs_cdi_condition_triggered = 3;
  h->pbs_stage_start_date = 20240101;
  h->pbs_paymos = 1;
  b->pb_hist_stagep = h;
  b->pb_nxtpay = 20240425;

  BLOCK_INFO *bi = d.info(b);
  ASSERT_EQ(bi->bi_n_blkstage_transitionp, 2);
  EXPECT_EQ(bi->bi_v_blkstage_transitionp[2], nullptr) << "one spare null entry";
  BLKSTAGE_TRANSITION_INFO *t1 = bi->bi_v_blkstage_transitionp[0], *t2 = bi->bi_v_blkstage_transitionp[1];
  EXPECT_EQ(t1->bst_name, s1->pbs_name);
  EXPECT_EQ(t1->bst_date, 20240301);
  EXPECT_EQ(t1->bst_when_expr, nullptr);
  EXPECT_EQ(t1->bst_triggered, 1);
  const char want1[BLKSTAGE_N_KEYS] = {0, 3, 3, 3, 5, 3, 3, 5, 3, 5, 3, 3, 3};
  EXPECT_EQ(std::string(t1->bst_apply_flags, BLKSTAGE_N_KEYS), std::string(want1, BLKSTAGE_N_KEYS));
  BLOCK_INFO *i1 = t1->bst_info_bip;
  EXPECT_EQ(i1->bi_daycount_method, 1);
  EXPECT_EQ(i1->bi_businessday_info.ocmobd_method, 2);
  EXPECT_EQ(i1->bi_intfreq, 4);
  EXPECT_EQ(i1->bi_princfreq, 4);
  EXPECT_EQ(i1->bi_flt_indextype, 2);
  EXPECT_STREQ(i1->bi_flt_index_subname, "RDELAY");
  EXPECT_EQ(i1->bi_flt_slope, 0);
  EXPECT_EQ(i1->bi_flt_const, 0);
  EXPECT_EQ(i1->bi_flt_const_schedule_no, 4);
  EXPECT_EQ(i1->bi_flt_cap, 8);
  EXPECT_EQ(i1->bi_flt_cap_expr, nullptr);
  EXPECT_STREQ(i1->bi_flt_floor_expr, "LIBOR_3MO");
  EXPECT_EQ(i1->bi_flt_index_ceiling, 6);
  EXPECT_EQ(i1->bi_flt_index_floor, 0);

  EXPECT_EQ(t2->bst_date, 0);
  EXPECT_EQ(t2->bst_when_expr, s2->pbs_when_toptkn);
  EXPECT_EQ(t2->bst_triggered, 1) << "its history copy fired";
  const char want2[BLKSTAGE_N_KEYS] = {0, 0, 0, 1, 5, 1, 0, 5, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::string(t2->bst_apply_flags, BLKSTAGE_N_KEYS), std::string(want2, BLKSTAGE_N_KEYS));
  EXPECT_STREQ(t2->bst_info_bip->bi_flt_string, "5 + 1");
  EXPECT_EQ(t2->bst_info_bip->bi_flt_indextype, -1);
  EXPECT_EQ(t2->bst_info_bip->bi_flt_const, 0.75) << "the number beside the formula";
  EXPECT_EQ(t2->bst_info_bip->bi_intfreq, 0);

  h->pbs_cdi_condition_triggered = 2;
  ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 1);
  EXPECT_EQ(d.list->bi_v_blkstage_transitionp[1]->bst_triggered, 0);
}

TEST(BlockInfoStages, CurrentAndDealFileStagesAndTheirFrequencies) {
  BlockDeal d;
  PAYBLOCK *b = d.block();
  b->pb_is_floater = 1;
  PAYBLOCK_STAGE &cdi = b->pb_cdi_stages;
  cdi.pbs_coupon_index = 0;
  cdi.pbs_coupon_multiplier = 1;
  cdi.pbs_coupon_margin_exprdbl.exprdbl_dblval = 0.25;
  cdi.pbs_paymos = 1;
  cdi.pbs_firstpay_period = 1;
  PAYBLOCK_STAGE *fixed = later_stage(d.c, b, 20240301, "FIXED");
  fixed->pbs_coupon_type = 1;
  fixed->pbs_coupon_index = 3;
  fixed->pbs_coupon_multiplier = 1;
  fixed->pbs_coupon_margin_exprdbl.exprdbl_dblval = 4.0;
  fixed->pbs_paymos = 6;
  fixed->pbs_firstpay_period = 9;
  d.c->cmo_real_bond_settle_date = 20240415;
  b->pb_dated = 20231201;
  b->pb_nxtpay = 20240525;

  struct Case {
    int mode;
    long settle;
    int want_index, want_floater;
    double want_const;
    int want_freq, want_offset;
  } cases[] = {
      {0, 20240415, 3, 0, 4.0, 2, 3},    // current stage at the next pay date, frequency at settlement
      {0, 20240115, 3, 0, 4.0, 12, 0},   // settlement still in the first stage
      {1, 20240415, 0, 1, 0.25, 12, 0},  // deal-file stage, frequency at the dated date
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " settle " << k.settle);
    d.c->cmo_real_bond_settle_date = k.settle;
    if (!d.c->cmo_tranches)
      d.tranche("T", {{b, 1, 1}});
    ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, k.mode, 0, &d.list), 1);
    BLOCK_INFO *bi = d.list;
    EXPECT_EQ(bi->bi_flt_indextype, k.want_index);
    EXPECT_EQ(bi->bi_floater, k.want_floater);
    EXPECT_EQ(bi->bi_flt_const, k.want_const);
    EXPECT_EQ(bi->bi_princfreq, k.want_freq);
    EXPECT_EQ(bi->bi_intfreq, k.want_freq);
    EXPECT_EQ(bi->bi_intoffset, k.want_offset);
    EXPECT_EQ(bi->bi_firstdate, 20240125);
    EXPECT_EQ(b->pb_cur_stagep, k.mode == 0 ? fixed : &b->pb_cdi_stages) << "the reporting stage stays current";
  }
}

/* ---- business days ---- */

TEST(BlockInfoBusinessDay, RuleCentreNameAndCentreCode) {
  BlockDeal d;
  PAYBLOCK *b = d.block();
  auto *rule = mk<BUSINESSDAY>(d.c);
  rule->bd_method = 13;
  rule->bd_count = 2;
  auto *comb = mk<OCMO_BDCOMB>(d.c);
  rule->bd_bdcomb_list = comb;
  b->pb_cdi_stages.pbs_businessdayp = rule;
  b->pb_cur_businessdayp = rule;
  BDCENTER deal_centre{}, other_centre{};
  BDCENTER *other = &other_centre;
  Borrow<BDCENTER *> deal_centre_slot(d.c->cmo_deal_bd_centerp, &deal_centre);
  CMOENV *env = d.c->cmo_cmoenvp;
  char *names[4] = {(char *)"", (char *)"LON", (char *)"TKB", (char *)"ZRH"};
  Borrow<char **> names_slot(env->cmoenv_v_bd_center_names, names);
  Borrow<int> n_slot(env->cmoenv_n_bd_centers, 3);

  struct Case {
    BDCENTER *centre;
    const char *deal_name;
    int other_no;
    const char *want_name;
    int want_code;
  } cases[] = {
      {&deal_centre, nullptr, 2, "NYC", 0}, {&deal_centre, "LON", 2, "LON", 1}, {&deal_centre, "SYD", 2, "SYD", 3},
      {other, "LON", 2, "TKB", 2},          {other, "LON", 3, "ZRH", 3},        {nullptr, "LON", 2, nullptr, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "want " << (k.want_name ? k.want_name : "none"));
    orvelsys_free(d.c->cmo_deal_bd_center, 0, &d.c->cmo_orvelsys, nullptr);
    d.c->cmo_deal_bd_center = k.deal_name ? text(d.c, k.deal_name) : nullptr;
    other->bdcenter_bdcno = k.other_no;
    rule->bd_centerp = k.centre;
    if (!d.c->cmo_tranches)
      d.tranche("T", {{b, 1, 1}});
    ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 1);
    BLOCK_INFO *bi = d.list;
    EXPECT_EQ(bi->bi_businessday_info.ocmobd_method, 13);
    EXPECT_EQ(bi->bi_businessday_info.ocmobd_count, 2);
    EXPECT_EQ(bi->bi_businessday_info.ocmobd_bdcomb_list, comb);
    EXPECT_STREQ(bi->bi_bd_center_name, k.want_name);
    EXPECT_EQ(bi->bi_business_center, k.want_code);
  }

  // A block with a delay rule reports that rule; a rule without a method
  // reports none.
  auto *delay = mk<BUSINESSDAY>(d.c);
  delay->bd_method = 1;
  b->pb_delay_businessdayp = delay;
  b->pb_has_delay_businessday = 1;
  ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 1);
  EXPECT_EQ(d.list->bi_businessday_info.ocmobd_method, 1);
  EXPECT_EQ(d.list->bi_businessday_info.ocmobd_bdcomb_list, nullptr);
  delay->bd_method = 0;
  ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 1);
  EXPECT_EQ(d.list->bi_businessday_info.ocmobd_method, 0);
  EXPECT_EQ(d.list->bi_bd_center_name, nullptr);
  rule->bd_centerp = nullptr;
}

/* ---- linear net-rate coupons ---- */

TEST(BlockInfoCoupon, CollateralNetRateCouponExpandsToItsLinearForm) {
  BlockDeal d;
  Borrow<char **> syms(d.c->cmo_symnames, (char **)kSyms);
  Borrow<char **> fcns(d.c->cmo_userfuncs, (char **)kFcns);
  PAYBLOCK *b = d.block();
  b->pb_is_floater = 1;
  b->pb_groupno = 1;
  PAYBLOCK_STAGE &s = b->pb_cdi_stages;
  s.pbs_coupon_formula_toptkn = fml("0.5 * COLL_NETRATE(2) - 0.25");
  d.tranche("A1", {{b, 1, 1}});

  struct Case {
    const char *formula;
    int expand;
    char floater;
    int want_index;
    double want_slope, want_const;
  } cases[] = {
      {"0.5 * COLL_NETRATE(2) - 0.25", 1, 1, 9991, 0.5, -0.25},
      {"COLL_NETRATE + 1", 1, 1, 9991, 1, 1},
      {"COLL_NETRATE", 1, 1, 9991, 1, 0},
      {"-COLL_NETRATE", 1, 1, 9991, -1, 0},
      {"0.5 * COLL_NETRATE(2) - 0.25", 0, 1, -1, 0, 0},
      {"0.5 * COLL_NETRATE(2) - 0.25", 1, 0, -1, 0, 0},
      {"0.5 * COLL_NETRATE(2) + DBAL", 1, 1, -1, 0, 0},
      {"MAX(COLL_NETRATE, 1)", 1, 1, -1, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.formula << " expand " << k.expand);
    unlink_formula(&s.pbs_coupon_formula_toptkn);
    s.pbs_coupon_formula_toptkn = fml(k.formula);
    b->pb_is_floater = k.floater;
    ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, k.expand, &d.list), 1);
    EXPECT_EQ(d.list->bi_flt_indextype, k.want_index);
    EXPECT_EQ(d.list->bi_flt_slope, k.want_slope);
    EXPECT_EQ(d.list->bi_flt_const, k.want_const);
  }

  // Group 2 is not part of the block's group 1: at checking level 20 that
  // is reported, unless the deal is paid down.
  unlink_formula(&s.pbs_coupon_formula_toptkn);
  s.pbs_coupon_formula_toptkn = fml("0.5 * COLL_NETRATE(2) - 0.25");
  d.c->cmo_max_groupno = 2;
  d.c->cmo_vgroupp = mk<CMO__GROUP *>(d.c, 3);
  for (int g = 0; g <= 2; g++) {
    d.c->cmo_vgroupp[g] = mk<CMO__GROUP>(d.c);
    d.c->cmo_vgroupp[g]->group_groupno = g;
  }
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = 20;
  EXPECT_NE(d.trapped([&] { cmo_make_tranche_block_list(d.c, 0, 0, 1, &d.list); }), 0);
  EXPECT_EQ(d.msg(),
            "Deal DEAL1, group 2 from tranche A1's formula, 0.5 * COLL_NETRATE(2) - 0.25, seems inconsistent with "
            "block group # 1");
  d.c->cmo_deal_paid_down_date = 20231225;
  EXPECT_EQ(d.trapped([&] { cmo_make_tranche_block_list(d.c, 0, 0, 1, &d.list); }), 0);
  EXPECT_EQ(d.list->bi_flt_indextype, 9991);
  // Group 2 inside group 1: consistent.
  d.c->cmo_deal_paid_down_date = 0;
  d.c->cmo_vgroupp[1]->group_nsubgroups = 1;
  d.c->cmo_vgroupp[1]->group_vsubgroups = mk<short>(d.c, 1);
  d.c->cmo_vgroupp[1]->group_vsubgroups[0] = 2;
  EXPECT_EQ(d.trapped([&] { cmo_make_tranche_block_list(d.c, 0, 0, 1, &d.list); }), 0);
  EXPECT_EQ(d.list->bi_flt_slope, 0.5);
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = 19;
  d.c->cmo_vgroupp[1]->group_nsubgroups = 0;
  EXPECT_EQ(d.trapped([&] { cmo_make_tranche_block_list(d.c, 0, 0, 1, &d.list); }), 0);
}

TEST(BlockInfoCoupon, LinearFormsOverTheDealsPassThroughRate) {
  BlockDeal d;
  Borrow<char **> syms(d.c->cmo_symnames, (char **)kSyms);
  Borrow<char **> fcns(d.c->cmo_userfuncs, (char **)kFcns);
  d.c->cmo_max_groupno = 0;
  d.c->cmo_vgroupp = mk<CMO__GROUP *>(d.c, 1);
  CMO__GROUP *g0 = d.c->cmo_vgroupp[0] = mk<CMO__GROUP>(d.c);
  char *f = fml("2 * COLL_NETRATE_MTGDUE - PASS_THRU_RATE");
  int group = 99;
  double a = 0, b = 0;
  EXPECT_NE(d.trapped([&] { cm_is_linear_coll_netrate_expr(d.c, f, &group, &a, &b); }), 0);
  EXPECT_EQ(d.msg(), "AXB: symbol PASS_THRU_RATE not yet defined");
  g0->group_have_pass_thru_rate = 1;
  g0->group_pass_thru_rate = 2.5;
  EXPECT_EQ(cm_is_linear_coll_netrate_expr(d.c, f, &group, &a, &b), 1);
  EXPECT_EQ(group, -1);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, -2.5);
  unlink_formula(&f);
  f = fml("2 * DBAL + 1");
  EXPECT_EQ(cm_is_linear_coll_netrate_expr(d.c, f, &group, &a, &b), 0);
  unlink_formula(&f);
}

/* ---- strips ---- */

TEST(BlockInfoStrips, OwnStripsAndTheLeavesOfAStripGroup) {
  BlockDeal d;
  CMO *c = d.c;
  c->cmo_xrs_status = 1;
  c->cmo_max_groupno = 6;
  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 7);
  std::vector<XRS *> strips;
  for (int g = 0; g <= 6; g++) {
    CMO__GROUP *gp = c->cmo_vgroupp[g] = mk<CMO__GROUP>(c);
    gp->group_groupno = g;
    gp->group_n_xrs = 1;
    gp->group_v_xrsp = mk<XRS *>(c, 2);
    gp->group_v_xrsp[0] = mk<XRS>(c);
    strips.push_back(gp->group_v_xrsp[0]);
  }
  // 2 is a strip group over 3 (a leaf) and 4, which is over leaves 6 and 5.
  auto subs = [&](int g, std::vector<short> v) {
    CMO__GROUP *gp = c->cmo_vgroupp[g];
    gp->group_is_pseudo = 2;
    gp->group_nsubgroups = (short)v.size();
    gp->group_vsubgroups = mk<short>(c, (int)v.size());
    for (size_t i = 0; i < v.size(); i++)
      gp->group_vsubgroups[i] = v[i];
  };
  subs(2, {3, 4});
  subs(4, {6, 5});
  for (int g : {3, 5, 6}) {
    c->cmo_vgroupp[g]->group_is_pseudo = 2;
    c->cmo_vgroupp[g]->group_subset_toptkn = fml("1");
  }
  EXPECT_EQ(count_xrs_ground_groups(c, c->cmo_vgroupp[2]), 3);
  EXPECT_EQ(count_xrs_ground_groups(c, c->cmo_vgroupp[4]), 2);

  PAYBLOCK *own = d.block(), *in_group = d.block(), *plain = d.block();
  own->pb_xrs_groupno = 1;
  own->pb_xrsp_strv = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(own->pb_xrsp_strv, (const char *)strips[1], &c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(own->pb_xrsp_strv, (const char *)strips[0], &c->cmo_orvelsys, nullptr);
  in_group->pb_groupno = 2;
  in_group->pb_xrs_groupno = -999;
  plain->pb_groupno = 1;
  d.tranche("S", {{own, 1, 1}, {in_group, 1, 1}, {plain, 1, 1}});
  ASSERT_EQ(cmo_make_tranche_block_list(c, 0, 0, 0, &d.list), 3);
  auto ptrs = [](BLOCK_INFO *bi) {
    return std::vector<void *>(bi->bi_v_ocmoxrsp, bi->bi_v_ocmoxrsp + bi->bi_n_ocmoxrsp);
  };
  BLOCK_INFO *b1 = d.list, *b2 = b1->bi_next, *b3 = b2->bi_next;
  EXPECT_EQ(b1->bi_xrs_groupno, 1);
  EXPECT_EQ(ptrs(b1), (std::vector<void *>{strips[1], strips[0]}));
  EXPECT_EQ(b2->bi_xrs_groupno, -999);
  EXPECT_EQ(ptrs(b2), (std::vector<void *>{strips[3], strips[6], strips[5]}));
  EXPECT_EQ(b3->bi_n_ocmoxrsp, 0);
  EXPECT_EQ(b3->bi_v_ocmoxrsp, nullptr);

  // A group in a strip group's tree that is not a strip group is a deal
  // error, not the end of the process.
  c->cmo_vgroupp[5]->group_is_pseudo = 1;
  EXPECT_NE(d.trapped([&] { cmo_make_tranche_block_list(c, 0, 0, 0, &d.list); }), 0);
  EXPECT_EQ(d.msg(), "Internal error: group 5 under strip group 4 is not a strip group");
  EXPECT_NE(d.trapped([&] { count_xrs_ground_groups(c, c->cmo_vgroupp[5]); }), 0);
  EXPECT_EQ(d.msg(), "Internal error: group 5 is not a strip group");
  c->cmo_vgroupp[5]->group_is_pseudo = 2;
  // A strip group that holds itself.
  c->cmo_vgroupp[4]->group_vsubgroups[1] = 4;
  EXPECT_NE(d.trapped([&] { count_xrs_ground_groups(c, c->cmo_vgroupp[2]); }), 0);
  EXPECT_EQ(d.msg(), "Internal error: strip group 4 holds itself");
  c->cmo_vgroupp[4]->group_vsubgroups[1] = 5;
  // A leaf without a strip of its own.
  c->cmo_vgroupp[6]->group_n_xrs = 0;
  EXPECT_NE(d.trapped([&] { cmo_make_tranche_block_list(c, 0, 0, 0, &d.list); }), 0);
  EXPECT_EQ(d.msg(), "Internal error: strip group 6 has no strip");
  c->cmo_vgroupp[6]->group_n_xrs = 1;

  // Without strips in the deal nothing is reported.
  c->cmo_xrs_status = 0;
  ASSERT_EQ(cmo_make_tranche_block_list(c, 0, 0, 0, &d.list), 3);
  EXPECT_EQ(d.list->bi_n_ocmoxrsp, 0);
  EXPECT_EQ(d.list->bi_xrs_groupno, 0);
}

/* ---- index transitions ---- */

struct TransitionDeal : BlockDeal {
  TransitionDeal() { c->cmo_deal_has_amended_index_transition = 1; }
  const char *name(int i) { return c->cmo_cmoenvp->cmoenv_vindex_names[i]; }
  CINDEX_TRANSITION *move(int from, const char *from_sub, int to, const char *to_sub, long date, double csa) {
    auto *t = mk<CINDEX_TRANSITION>(c);
    t->indtrans_to_indextype = to;
    t->indtrans_from_subname = from_sub ? text(c, from_sub) : nullptr;
    t->indtrans_to_subname = to_sub ? text(c, to_sub) : nullptr;
    t->indtrans_transition_date = date;
    t->indtrans_csa = csa;
    CMINDEX *cmi = c->cmo_vindex_info[from];
    cmi->cmi_referenced = 1;
    CINDEX_TRANSITION **tail = &cmi->cmi_transitionp;
    while (*tail)
      tail = &(*tail)->indtrans_next;
    *tail = t;
    return t;
  }
  // A formula reads as its text, which is all the rewrite looks at.
  std::string rewrite(const std::string &f, long date = 20240301) {
    char *out = cm_replace_transitioned_index_in_formula(c, f.c_str(), date);
    std::string s = out ? out : "(null)";
    EXPECT_NE((const char *)out, f.c_str());
    orvelsys_free(out, 0, &c->cmo_orvelsys, nullptr);
    return s;
  }
};

TEST(IndexTransitions, FormulasAreRewrittenForMovedIndices) {
  TransitionDeal d;
  const std::string L1 = d.name(0), L3 = d.name(1), L6 = d.name(2), Y = d.name(3);
  ASSERT_EQ(L1, "LIBOR_1MO");
  d.move(0, nullptr, 2, nullptr, 20240101, 0.11448);  // LIBOR_1MO -> LIBOR_6MO + 0.11448
  d.move(1, "S", 3, "T", 20240101, 0);                // LIBOR_3MO("S") -> LIBOR_1YR("T")
  d.move(1, "NEG", 3, nullptr, 20240101, -0.25);      // LIBOR_3MO("NEG") -> LIBOR_1YR - 0.25
  d.move(3, nullptr, 4, nullptr, 20250101, 1);        // not yet in effect
  struct Case {
    std::string in, want;
  } cases[] = {
      {L1 + "(\"S\") + 1", "(" + L6 + "(\"S\")+0.11448) + 1"},
      {L1 + " ( \"0DELAY\" ) * 2", "(" + L6 + "(\"0DELAY\")+0.11448) * 2"},
      {"MAX(" + L1 + ", 3)", "MAX((" + L6 + "+0.11448), 3)"},
      {L1 + " * 2 + " + L1, "(" + L6 + "+0.11448) * 2 + (" + L6 + "+0.11448)"},
      {"X" + L1 + " + 1", "X" + L1 + " + 1"},
      {"#" + L1 + " + 1", "#" + L1 + " + 1"},
      {L1 + "X + 1", L1 + "X + 1"},
      {L3 + "(\"S\")", Y + "(\"T\")"},
      {L3 + "(\"U\")", L3 + "(\"U\")"},
      {L3 + "(\"NEG\") + " + L3, "(" + Y + "(\"NEG\")-0.25) + " + L3},
      {Y + " + 1", Y + " + 1"},
      {"7", "7"},
  };
  for (const Case &k : cases)
    EXPECT_EQ(d.rewrite(k.in), k.want) << k.in;
  EXPECT_EQ(d.rewrite(L1 + " + 1", 20231231), L1 + " + 1") << "before the transition date";
  EXPECT_EQ(cm_replace_transitioned_index_in_formula(d.c, nullptr, 20240301), nullptr);

  // Without amended transitions the formula comes back as written.
  d.c->cmo_deal_has_amended_index_transition = 0;
  EXPECT_EQ(d.rewrite(L1 + "(\"S\") + 1"), L1 + "(\"S\") + 1");
}

TEST(IndexTransitions, SpreadTextsAndChains) {
  struct Case {
    double csa;
    const char *want_tail;
  } cases[] = {{0.5, "+0.5)"}, {1, "+1.)"}, {0.1234567, "+0.123457)"}, {-2.125, "-2.125)"}};
  for (const Case &k : cases) {
    TransitionDeal d;
    d.move(0, nullptr, 2, nullptr, 20240101, k.csa);
    EXPECT_EQ(d.rewrite(d.name(0)), std::string("(").append(d.name(2)).append(k.want_tail));
  }
  TransitionDeal d;
  d.move(0, nullptr, 1, "A", 20240101, 0.1);
  d.move(1, "A", 2, nullptr, 20240201, 0.2);
  EXPECT_EQ(d.rewrite(std::string(d.name(0)) + "(\"Z\")"), std::string("(").append(d.name(2)).append("(\"A\")+0.3)"));
  EXPECT_EQ(d.rewrite(std::string(d.name(0)) + "(\"Z\")", 20240115), std::string("(").append(d.name(1)).append("(\"A\")+0.1)"));
  // A chain that comes back to where it started ends instead of running on.
  d.move(2, nullptr, 0, nullptr, 20240101, 0);
  char sub[CMO_INDTRANS_SUBNAME_LEN] = "Z";
  double csa = 0;
  const int to = cm_get_transitioned_index(d.c, 20240301, 0, sub, &csa);
  EXPECT_GE(to, 0);
  EXPECT_LE(to, 2);
}

TEST(IndexTransitions, LongFormulasAreRewrittenWhole) {
  TransitionDeal d;
  d.move(0, nullptr, 2, nullptr, 20240101, 0.5);
  const std::string from = std::string(d.name(0)) + " + ", to = std::string("(").append(d.name(2)).append("+0.5) + ");
  std::string in, want;
  for (int i = 0; i < 4000; i++) {
    in += from;
    want += to;
  }
  in += "1";
  want += "1";
  ASSERT_GT(want.size(), 2u * CMO_TMPBUFF);
  EXPECT_EQ(d.rewrite(in), want);
}

TEST(IndexTransitions, LookupBySubnameAndTheLatestUpdate) {
  TransitionDeal d;
  CINDEX_TRANSITION *s = d.move(1, "S", 3, nullptr, 20240301, 0);
  CINDEX_TRANSITION *all = d.move(1, nullptr, 4, nullptr, 20240101, 0);
  CMINDEX *cmi = d.c->cmo_vindex_info[1];
  EXPECT_EQ(cmo_find_index_transitionp(d.c, cmi, "S"), s);
  EXPECT_EQ(cmo_find_index_transitionp(d.c, cmi, "Q"), all);
  EXPECT_EQ(cmo_find_index_transitionp(d.c, cmi, nullptr), all);
  CINDEX_TRANSITION *only = d.move(5, "S", 6, nullptr, 20240101, 0);
  EXPECT_EQ(cmo_find_index_transitionp(d.c, d.c->cmo_vindex_info[5], nullptr), nullptr);
  d.c->cmo_vindex_info[5]->cmi_has_transitions_for_all_subnames = 1;
  EXPECT_EQ(cmo_find_index_transitionp(d.c, d.c->cmo_vindex_info[5], nullptr), only);
  EXPECT_EQ(cmo_find_index_transitionp(d.c, d.c->cmo_vindex_info[5], "Q"), nullptr);

  // In effect when the latest update's deal pay date reaches the transition.
  struct Case {
    long latest_cdu;
    const char *sub;
    CINDEX_TRANSITION *want;
  } cases[] = {{20240201, "S", nullptr}, {20240301, "S", s}, {20240201, "Q", all}, {20231201, "Q", nullptr}};
  for (const Case &k : cases) {
    d.c->cmo_latest_cdu_date = k.latest_cdu;
    EXPECT_EQ(cm_latest_cdu_index_transitionp(d.c, 1, k.sub), k.want) << k.latest_cdu << " " << k.sub;
  }
  for (int bad : {-1, d.c->cmo_max_n_index_info + 1, 0})
    EXPECT_EQ(cm_latest_cdu_index_transitionp(d.c, bad, "S"), nullptr) << bad;
}

TEST(IndexTransitions, BlockCouponFollowsItsIndexTransition) {
  TransitionDeal d;
  d.move(0, "0DELAY", 2, "RDELAY", 20240101, 0.25);
  PAYBLOCK *b = d.block();
  b->pb_is_floater = 1;
  PAYBLOCK_STAGE &s = b->pb_cdi_stages;
  s.pbs_coupon_index = 0;
  s.pbs_coupon_indexsubname = text(d.c, "0DELAY");
  s.pbs_coupon_multiplier = 2;
  s.pbs_coupon_margin_exprdbl.exprdbl_dblval = 0.5;
  s.pbs_coupon_formula_toptkn = fml("LIBOR_1MO(\"0DELAY\") * 2 + 0.5");
  BLOCK_INFO *bi = d.info(b);
  EXPECT_EQ(bi->bi_flt_indextype, 2);
  EXPECT_STREQ(bi->bi_flt_index_subname, "RDELAY");
  EXPECT_EQ(bi->bi_flt_string, std::string("(").append(d.name(2)).append("(\"RDELAY\")+0.25) * 2 + 0.5"));
  EXPECT_EQ(bi->bi_flt_const, 0) << "a formula coupon reports no margin";

  // Without a formula the margin carries the spread, times the multiplier.
  unlink_formula(&s.pbs_coupon_formula_toptkn);
  ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 1);
  EXPECT_DOUBLE_EQ(d.list->bi_flt_const, 1.0);
  EXPECT_EQ(d.list->bi_flt_string, nullptr);
  b->pb_nxtpay = 20231225;  // before the transition
  ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 1);
  EXPECT_EQ(d.list->bi_flt_indextype, 0);
  EXPECT_STREQ(d.list->bi_flt_index_subname, "0DELAY");
  EXPECT_DOUBLE_EQ(d.list->bi_flt_const, 0.5);
}

TEST(IndexTransitions, PayDaySubnameOfTheReportingDate) {
  BlockDeal d;
  PAYBLOCK *b = d.block();
  PAYBLOCK_STAGE &s = b->pb_cdi_stages;
  s.pbs_coupon_index = 1;
  s.pbs_coupon_indexsubname = text(d.c, "25CD");
  s.pbs_use_indexsubname_pmt_cd = 1;
  s.pbs_paydd = 18;
  EXPECT_STREQ(d.info(b)->bi_flt_index_subname, "18CD");
  // A block paying at the pay-rule dates takes the deal's pay day.
  b->pb_pay_at_payrule_dates = 1;
  d.c->cmo_deal_clock_info.dci_pay_dd = 15;
  ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 1);
  EXPECT_STREQ(d.list->bi_flt_index_subname, "15CD");
  s.pbs_use_indexsubname_pmt_cd = 0;
  ASSERT_EQ(cmo_make_tranche_block_list(d.c, 0, 0, 0, &d.list), 1);
  EXPECT_STREQ(d.list->bi_flt_index_subname, "25CD");
}

}  // namespace
