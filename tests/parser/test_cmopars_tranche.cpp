// Tranches and their block lines from deal-file text, read record by record
// as the dispatcher hands them over, then tied to their blocks; and the
// block-to-tranche checks on hand-built shares.
#include <cstring>
#include <string>
#include <thread>

#include "parser/cmolex.h"
#include "payment/cmosymbl.h"
#include "read_fixture.h"

using namespace readtest;
using dealtest::mk;

namespace {

struct TrancheDeal {
  TempDir dir;
  Reader rd;
  TrancheDeal() { rd.setup(); }
  CMO *c() { return rd.c; }
  void level(int n) { cm_get_cur_cmoerrp(c())->cmoerr_error_checking_level = n; }
  // What the load driver and the deal-file start give a deal before its
  // tranches: the deal functions that formulas call, and group 0.
  void as_loaded() {
    ASSERT_EQ(deal_trap(c(), [&] {
                cm_init_cmosymbl(c());
                cm_setup_group(c(), 0);
              }),
              0)
        << msg();
  }
  std::string msg() { return rd.top.msg(); }
  // Feeds every "! TRANCHE" record to the tranche parser, which reads its
  // block lines; the set-up runs at the end when asked. Gives the trap code.
  int parse(const std::string &text, bool setup = false) {
    write_file(dir.file("deal.cdi"), text);
    if (!rd.start(dir.file("deal.cdi")))
      return -1;
    return deal_trap(c(), [&] {
      bool in_hand = false;
      for (;;) {
        if (!in_hand && cm_rdrec_v3(c(), 1, 3, nullptr))
          break;
        in_hand = false;
        char *rec = c()->cmo_pars_rdrec;
        if (!rec[0])
          break;
        char *kw = strstr(rec, "TRANCHE");
        if (rec[0] != '!' || !kw)
          continue;
        c()->cmo_pars_tknp = kw + strlen("TRANCHE");
        in_hand = cm_pars_tranche(c(), nullptr) != 0;
      }
      if (setup)
        cm_bts_ptrs_create(c());
    });
  }
  TRANCHE *tranche(int no) {
    for (TRANCHE *t = c()->cmo_tranches; t; t = t->t_next)
      if (t->t_trancheno == no)
        return t;
    return nullptr;
  }
  PAYBLOCK *block(int no) {
    for (PAYBLOCK *b = c()->cmo_blocks; b; b = b->pb_next)
      if (b->pb_blockno == no)
        return b;
    return nullptr;
  }
};

struct TrancheFile : ::testing::Test, TrancheDeal {};

const char *const kTwoTranches = "! TRANCHE \"A1\" SEN_FIX\n"
                                 "BLOCK 1000000 AT 5 DELAY 24 FREQ M DATED 20240101 NEXT 20240125\n"
                                 "! TRANCHE \"R\" RES\n"
                                 "BLOCK 500000 AT 0\n";

TEST_F(TrancheFile, TranchesBlocksAndTheNumberOrderChain) {
  ASSERT_EQ(parse(kTwoTranches, true), 0) << msg();
  CMO *d = c();
  TRANCHE *a1 = tranche(1), *r = d->cmo_tranches;
  ASSERT_NE(a1, nullptr);
  EXPECT_STREQ(a1->t_name, "A1");
  EXPECT_STREQ(a1->t_typename, "SEN_FIX");
  EXPECT_EQ(d->cmo_ntranches, 1);
  EXPECT_STREQ(r->t_name, "R") << "R takes the residual slot";
  EXPECT_EQ(r->t_trancheno, 0);
  EXPECT_STREQ(r->t_typename, "RES");
  EXPECT_EQ(d->cmo_rtranches, a1);
  EXPECT_EQ(a1->t_rnext, r);
  EXPECT_EQ(r->t_rnext, nullptr);
  EXPECT_EQ(a1->t_issue_price, -1);
  EXPECT_EQ(a1->t_issue_yield, 9999999);
  EXPECT_EQ(a1->t_collars_lo, 8888888);
  EXPECT_EQ(a1->t_collars_hi, 8888888);
  for (int i = 0; i < TR_N_REPORTED; i++)
    EXPECT_EQ(a1->t_reported[i], i == 5 ? 0 : 8888888) << i;
  PAYBLOCK *b1 = block(1), *b2 = block(2);
  ASSERT_NE(b1, nullptr);
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(a1->t_binfop->bpct_blkp, b1);
  EXPECT_EQ(b1->pb_trp, a1);
  EXPECT_EQ(b1->pb_bal, 1000000);
  EXPECT_EQ(b1->pb_coupon, 5);
  EXPECT_EQ(b1->pb_cdi_stages.pbs_coupon_explicit_index_lag, -999);
  EXPECT_EQ(b1->pb_xrs_groupno, -999);
  EXPECT_STREQ(b1->pb_cdi_stages.pbs_coupon_indexsubname, "NONAME");
  EXPECT_EQ(b1->pb_cdi_stages.pbs_coupon_ceiling_exprdbl.exprdbl_dblval, 9999);
  EXPECT_EQ(b1->pb_cdi_stages.pbs_paydd, 25);
  EXPECT_EQ(b1->pb_closing_bal, -1e20);
  EXPECT_EQ(b1->pb_cur_stagep, &b1->pb_cdi_stages);
  EXPECT_EQ(d->cmo_firstpay, 20240125);
  EXPECT_EQ(b2->pb_intdelay, 24) << "block 2 takes block 1's delay";
  EXPECT_EQ(b2->pb_dated, 20240101);
  EXPECT_EQ(b2->pb_cdi_stages.pbs_paydd, 25);
  EXPECT_EQ(b2->pb_cur_stagep, &b2->pb_cdi_stages) << "a block's stage in force is its own";
  EXPECT_EQ(b1->pb_cleanup_tol, std::max(1000000 * 5e-8, 0.0051));
  EXPECT_EQ(d->cmo_vblocks[2], b2);
  EXPECT_EQ(d->cmo_vtranches[1], a1);
  EXPECT_EQ(a1->t_py_basis_type, 1);
  EXPECT_EQ(a1->t_is_notional, 0);
  EXPECT_EQ(a1->t_is_io, 0);
  EXPECT_EQ(d->cmo_deal_is_pure_io, 0);
}

TEST_F(TrancheFile, DeclarationAndBlockFaults) {
  struct Case {
    const char *what;
    const char *text;
    const char *expect;
  } cases[] = {
      {"a tranche declared twice",
       "! TRANCHE \"A1\" SEN_FIX\nBLOCK 100 AT 5 DELAY 0\n! TRANCHE \"A1\" SEN_FIX\nBLOCK 100 AT 5\n",
       "Tranche declared twice: A1"},
      {"the first block without DELAY", "! TRANCHE \"A1\" SEN_FIX\nBLOCK 100 AT 5 FREQ M\n",
       "First block needs explicit DELAY"},
      {"a block without AT that does not float", "! TRANCHE \"A1\" SEN_FIX\nBLOCK 100 DELAY 0\n",
       "Block must FLOAT for calculated initial coupon. Otherwise specify AT explicit rate."},
      {"INTPAY_WHEN before FREQ", "! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0 INTPAY_WHEN 1 FREQ Q\n",
       "INTPAY_WHEN requires non-monthly FREQ"},
      {"INTBAL_DELAY 256 is not 0", "! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0 INTBAL_DELAY 256\n",
       "INTBALDELAY > 1  is not implemented "},
      {"CAB basis before the CAB type", "! TRANCHE \"C\" CAB_BASIS 100 CAB\nBLOCK 100 AT 5 DELAY 0\n",
       "CAB bonds must have CAB_BASIS after tranche type"},
      {"a later block keyword", "! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0 NOTIONAL\n",
       "not yet supported: block keyword NOTIONAL"},
      {"a stage's index", "! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0 NEXTSTAGE 20250101 COUPON_INDEX LIBOR_1MO\n",
       "not yet supported: floating coupons"},
      {"a stage floater's initial coupon", "! TRANCHE \"A1\" X\nBLOCK 100 DELAY 0 NEXTSTAGE 20250101 COUPON_FIX 5\n",
       "not yet supported: floating coupons"},
      {"a day count", "! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0 DAYCOUNT ACT/360\n",
       "not yet supported: business-day rules"},
      {"BLOCK USE", "! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0\n! TRANCHE \"B\" X\nBLOCK USE PO OF \"A1\"\n",
       "not yet supported: BLOCK USE"},
      {"AT PASS_THRU", "! TRANCHE \"A1\" X\nBLOCK 100 AT PASS_THRU DELAY 0\n", "not yet supported: AT PASS_THRU"},
      {"an index reference", "! TRANCHE \"A1\" X INDEX_DEPS LIBOR1M\nBLOCK 100 AT 5 DELAY 0\n",
       "not yet supported: floating coupons"},
      {"a bad business centre", "! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0 BUSINESS_CENTER ../NYC\n",
       "Bad BUSINESS_CENTER name: ../NYC"},
      {"a business centre of 33 characters",
       "! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0 BUSINESS_CENTER ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456\n",
       "Bad BUSINESS_CENTER name: ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    TrancheDeal f;
    EXPECT_NE(f.parse(k.text), 0);
    EXPECT_NE(f.msg().find(k.expect), std::string::npos) << f.msg();
  }
}

TEST_F(TrancheFile, KeywordsByCheckingLevel) {
  struct Case {
    const char *what;
    int level;
    const char *text;
    const char *expect_error;  // null: parses
  } cases[] = {
      {"NO_CLAMPX is NO_CLAMP at level 0", 0, "! TRANCHE \"A1\" NO_CLAMPX SEN\nBLOCK 1 AT 5 DELAY 0\n", nullptr},
      {"NO_CLAMPX at level 1", 1, "! TRANCHE \"A1\" NO_CLAMPX SEN\nBLOCK 1 AT 5 DELAY 0\n", "Not a valid keyword"},
      {"MODELINGX ends the keywords at level 0", 0, "! TRANCHE \"A1\" MODELINGX\nBLOCK 1 AT 5 DELAY 0\n", nullptr},
      {"MODELINGX ends the keywords at level 1", 1, "! TRANCHE \"A1\" MODELINGX\nBLOCK 1 AT 5 DELAY 0\n", nullptr},
      {"a keyword after the type at level 1", 1, "! TRANCHE \"A1\" SEN NO_CLAMPX\nBLOCK 1 AT 5 DELAY 0\n",
       "Not a valid keyword"},
      {"FLOATING is FLOAT at level 11", 11, "! TRANCHE \"A1\" PSEUDO X\nBLOCK 1 AT 5 DELAY 0 FLOATING\n",
       "not yet supported: block keyword FLOAT"},
      {"FLOATING at level 12", 12, "! TRANCHE \"A1\" PSEUDO X\nBLOCK 1 AT 5 DELAY 0 FLOATING\n",
       "not a valid keyword FLOATING"},
      {"FREQ after INTPAY_WHEN's FREQ", 0, "! TRANCHE \"A1\" X\nBLOCK 1 AT 5 DELAY 0 FREQ S INTPAY_WHEN 1\n", nullptr},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    TrancheDeal f;
    f.level(k.level);
    const int code = f.parse(k.text);
    if (!k.expect_error) {
      ASSERT_EQ(code, 0) << f.msg();
      continue;
    }
    EXPECT_NE(code, 0);
    EXPECT_NE(f.msg().find(k.expect_error), std::string::npos) << f.msg();
  }
  // What the two tolerant cases read.
  level(0);
  ASSERT_EQ(parse("! TRANCHE \"A1\" NO_CLAMPX SEN\nBLOCK 1 AT 5 DELAY 0\n! TRANCHE \"B\" MODELINGX\nBLOCK 1 AT 5\n"), 0)
      << msg();
  EXPECT_EQ(tranche(1)->t_noclamp, 1);
  EXPECT_STREQ(tranche(1)->t_typename, "SEN");
  EXPECT_STREQ(tranche(2)->t_typename, "MODELINGX");
  EXPECT_EQ(tranche(2)->t_is_modeling, 0);
}

TEST_F(TrancheFile, TimingKeywords) {
  ASSERT_EQ(parse("! TRANCHE \"A1\" X\n"
                  "BLOCK 100 AT 5 DELAY 0 FREQ OFFSET 2 Q DATED 20240101 NEXT 20240415 SETTLE 20240301 "
                  "CREATION ASOF 20240401 INTBAL_DELAY 1 BUSINESS_CENTER NYC_1 CONTINUED\n"
                  "INTPAY_WHEN 1 ! the rest is a comment FREQ M\n"
                  "! TRANCHE \"B\" X\n"
                  "BLOCK 100 AT 5 CREATION 20240102\n"),
            0)
      << msg();
  PAYBLOCK *b = block(1);
  EXPECT_EQ(b->pb_cdi_stages.pbs_paymos, 3);
  EXPECT_EQ(b->pb_max_paymos, 3);
  EXPECT_EQ(b->pb_intresetmos, 3);
  EXPECT_EQ(c()->cmo_deal_has_non_monthly_blk, 1);
  EXPECT_EQ(b->pb_cdi_stages.pbs_firstpay, 20240415);
  EXPECT_EQ(b->pb_cdi_stages.pbs_paydd, 15);
  EXPECT_EQ(b->pb_settle_date, 20240301);
  EXPECT_EQ(b->pb_creation_date, 20240401);
  EXPECT_EQ(b->pb_creation_asof_date, 20240401);
  EXPECT_EQ(b->pb_support_bitflag & 0x80, 0x80) << "created after the deal's settlement";
  EXPECT_EQ(b->pb_intbal_delay, 1);
  EXPECT_NE(b->pb_pay_when_toptkn, nullptr) << "INTPAY_WHEN read from the CONTINUED line";
  EXPECT_EQ(c()->cmo_deal_has_intpay_when, 1);
  EXPECT_EQ(c()->cmo_earliest_pb_dated, 20240101);
  PAYBLOCK *b2 = block(2);
  EXPECT_EQ(b2->pb_creation_date, 20240102);
  EXPECT_EQ(b2->pb_creation_asof_date, 0);
  EXPECT_EQ(b2->pb_cdi_stages.pbs_paymos, 3) << "block 2 takes block 1's timing";
  EXPECT_EQ(b2->pb_settle_date, c()->cmo_deal_settle_date);
}

TEST_F(TrancheFile, ReplaceRecordsRebuildTheirBlocks) {
  ASSERT_EQ(parse("! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0\n"
                  "! TRANCHE REPLACE \"A1\" BLOCK_COUPON 5.5 Y\nBLOCK 200 AT 6 DELAY 0\n"),
            0)
      << msg();
  EXPECT_EQ(c()->cmo_ntranches, 1);
  EXPECT_EQ(c()->cmo_nblocks, 1);
  EXPECT_EQ(block(1)->pb_bal, 200);
  EXPECT_EQ(block(1)->pb_coupon, 6) << "the block line after the record rebuilds the block";
  EXPECT_EQ(c()->cmo_ntranches_display_order, 1) << "a replaced tranche is not listed twice";
  struct Case {
    const char *text;
    const char *expect;
  } cases[] = {
      {"! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0\n! TRANCHE REPLACE \"A1\" X\nBLOCK 1 AT 5 DELAY 0\nBLOCK 2 AT 5\n",
       "Can't REPLACE more blocks than in original tranche: A1"},
      {"! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0\nBLOCK 1 AT 5\n! TRANCHE REPLACE \"A1\" X\nBLOCK 1 AT 5 DELAY 0\n",
       "Didn't REPLACE enough blocks of tranche A1"},
      {"! TRANCHE REPLACE \"Z\" X\nBLOCK 1 AT 5 DELAY 0\n", "Can't REPLACE unknown tranche: Z"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    TrancheDeal f;
    EXPECT_NE(f.parse(k.text), 0);
    EXPECT_NE(f.msg().find(k.expect), std::string::npos) << f.msg();
  }
}

TEST_F(TrancheFile, CashFlowComponentTranches) {
  ASSERT_EQ(parse("! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0\n"
                  "! TRANCHE \"C\" PSEUDO_CFCOMP OF \"A1\" X\nBLOCK 100 AT 5\n"),
            0)
      << msg();
  TRANCHE *a1 = tranche(1), *comp = tranche(2);
  EXPECT_EQ(comp->t_pseudo_type, 16);
  EXPECT_EQ(comp->t_real, 0);
  EXPECT_EQ(comp->t_is_modeling, 5);
  ASSERT_NE(c()->cmo_trcfcomp_list, nullptr);
  EXPECT_EQ(c()->cmo_trcfcomp_list->trcfcomp_parent_trp, a1);
  EXPECT_EQ(cm_pseudo_cfcomp_parent_blkp(c(), block(2)), block(1));
  ASSERT_NE(a1->t_trcfcomp_strv, nullptr);
  EXPECT_EQ(a1->t_trcfcomp_strv->strv_n, 1);
  struct Case {
    int level;
    const char *text;
    const char *expect;
  } cases[] = {
      {0, "! TRANCHE \"C\" PSEUDO_CFCOMP OF \"A1\" X\nBLOCK 100 AT 5 DELAY 0\nBLOCK 1 AT 5\n",
       "PSEUDO CFCOMP tranche (C) must have exactly one block"},
      {1, "! TRANCHE \"C\" PSEUDO_CFCOMP OF \"A1\" MODELING X\nBLOCK 100 AT 5\n",
       "PSEUDO CFCOMP tranche (C) may not have MODELING keyword"},
      {0, "! TRANCHE \"C\" PSEUDO_CFCOMP OF \"A1\" PSEUDO_CFCOMP OF \"A1\" X\nBLOCK 100 AT 5\n",
       "TRANCHE \"C\" PSEUDO_CFCOMP keyword duplicated"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    TrancheDeal f;
    f.level(k.level);
    EXPECT_NE(f.parse(std::string("! TRANCHE \"A1\" X\nBLOCK 100 AT 5 DELAY 0\n") + k.text), 0);
    EXPECT_NE(f.msg().find(k.expect), std::string::npos) << f.msg();
  }
}

TEST_F(TrancheFile, WholeLoanTypes) {
  c()->cmo_deal_category = 2;
  // A sub block gives its group its pass-through rate.
  ASSERT_EQ(deal_trap(c(), [&] { cm_setup_group(c(), 0); }), 0) << msg();
  ASSERT_EQ(parse("! TRANCHE \"A\" X_NIM_SEN\nBLOCK 100 AT 5 DELAY 0\n"
                  "! TRANCHE \"B\" NIM_SEN\nBLOCK 100 AT 5\n"
                  "! TRANCHE \"M\" FIX_MEZ_STP\nBLOCK 100 AT 5\n"
                  "! TRANCHE \"X\" NIM_SPR_SEN_REV\nBLOCK 100 AT 5\n"
                  "! TRANCHE \"R\" FIX_RES\nBLOCK 100 AT 5\n"),
            0)
      << msg();
  for (int no : {1, 2}) {
    EXPECT_EQ(tranche(no)->t_special_typename & 4, 4) << no;
    EXPECT_EQ(tranche(no)->t_is_senior, 1);
    EXPECT_EQ(tranche(no)->t_support_bitflag & 3, 3) << "NIM tranches stay out of credit support";
  }
  EXPECT_EQ(tranche(3)->t_is_mezz, 1);
  EXPECT_EQ(tranche(3)->t_is_sub, 1);
  EXPECT_EQ(tranche(4)->t_is_super, 1);
  EXPECT_EQ(tranche(4)->t_support_bitflag & 3, 3);
  EXPECT_EQ(block(4)->pb_support_bitflag & 3, 0) << "a reversing tranche's blocks count for credit support";
  EXPECT_EQ(c()->cmo_tranches->t_is_resid, 1);
  EXPECT_EQ(c()->cmo_vgroupp[0]->group_have_pass_thru_rate, 1);
  EXPECT_EQ(c()->cmo_vgroupp[0]->group_pass_thru_rate, 5);
  TrancheDeal f;
  f.c()->cmo_deal_category = 2;
  EXPECT_NE(f.parse("! TRANCHE \"A\" FIX_XYZ\nBLOCK 100 AT 5 DELAY 0\n"), 0);
  EXPECT_NE(f.msg().find("Invalid whole loan tranche type. Good examples are: eg: \"FIX_SEN\" \"FIX_MEZ_STP\" "
                         "\"FLT_JUN\" \"FIX_RES\" \"NPR_NPR\""),
            std::string::npos)
      << f.msg();
}

TEST_F(TrancheFile, TypesCheckedAgainstTheTypeListAtLevel12) {
  ORVELSYS *sysp = &c()->cmo_orvelsys;
  if (c()->cmo_prefix_cdiname)
    orvelsys_free(c()->cmo_prefix_cdiname, 0, sysp, nullptr);
  c()->cmo_prefix_cdiname = orvelsys_cpymalloc((dir.path + "/").c_str(), sysp, nullptr);
  level(12);
  EXPECT_NE(parse("! TRANCHE \"A1\" SEN_FIX\nBLOCK 100 AT 5 DELAY 0\n"), 0);
  EXPECT_NE(msg().find("Missing or bad file: "), std::string::npos) << msg();
  EXPECT_NE(msg().find("/TRTYPES.IDL"), std::string::npos) << msg();
  write_file(dir.file("trtypes.idl"),
             "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=MIN_RECORD_LENGTH 2\n=FORMAT\n"
             "SNAME_______ SPOSMARK EPOSMARK REPTYPE_____\n"
             "TYPENAME     \"\"       \"|\"      CHAR\n=END\nSEN|\nFIX|\nRES|\n");
  struct Case {
    const char *type;
    const char *expect;  // null: accepted
  } cases[] = {
      {"SEN_FIX", nullptr},
      {"FIX", nullptr},
      {"SEN_XYZ", "tranche A1 has bad tranche type XYZ"},
      {"", "tranche A1 missing tranche type"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.type);
    TrancheDeal f;
    ORVELSYS *fs = &f.c()->cmo_orvelsys;
    if (f.c()->cmo_prefix_cdiname)
      orvelsys_free(f.c()->cmo_prefix_cdiname, 0, fs, nullptr);
    f.c()->cmo_prefix_cdiname = orvelsys_cpymalloc((dir.path + "/").c_str(), fs, nullptr);
    f.level(12);
    const int code = f.parse(std::string("! TRANCHE \"A1\" ") + k.type + "\nBLOCK 100 AT 5 DELAY 0\n");
    if (!k.expect) {
      EXPECT_EQ(code, 0) << f.msg();
      continue;
    }
    EXPECT_NE(code, 0);
    EXPECT_NE(f.msg().find(k.expect), std::string::npos) << f.msg();
  }
}

/* ---- hand-built shares ---- */

struct SharesDeal {
  dealtest::Deal d;
  TRANCHE *tr[3] = {};
  PAYBLOCK *blk[2] = {};
  SharesDeal() {
    CMO *c = d.c;
    for (int i = 0; i < 3; i++) {
      tr[i] = mk<TRANCHE>(c);
      tr[i]->t_trancheno = (short)i;
      tr[i]->t_real = i ? 1 : 0;
      if (i)
        tr[i - 1]->t_next = tr[i];
    }
    c->cmo_tranches = tr[0];
    c->cmo_ntranches = 2;
    for (int i = 0; i < 2; i++) {
      blk[i] = mk<PAYBLOCK>(c);
      blk[i]->pb_blockno = i + 1;
      blk[i]->pb_orig_bal = blk[i]->pb_bal = i ? 1e9 : 1000;
      if (i)
        blk[i - 1]->pb_next = blk[i];
    }
    c->cmo_blocks = blk[0];
    c->cmo_nblocks = 2;
  }
  void share(TRANCHE *t, int blockno, double princ, double intr) {
    auto *s = mk<BLOCKPCT>(d.c);
    s->bpct_blockno = blockno;
    s->bpct_princ = princ;
    s->bpct_int = intr;
    BLOCKPCT **loc = &t->t_binfop;
    while (*loc)
      loc = &(*loc)->bpct_next;
    *loc = s;
    t->t_nblocks++;
  }
  int run() { return deal_trap(d.c, [&] { cm_bts_ptrs_create(d.c); }); }
};

struct Shares : ::testing::Test, SharesDeal {};

TEST_F(Shares, BlocksDistributedInFullAndCleanupTolerances) {
  share(tr[1], 1, 0.6, 0.5);
  share(tr[2], 1, 0.4, 0.5);
  share(tr[2], 2, 1, 1);
  ASSERT_EQ(run(), 0) << d.top.msg();
  EXPECT_DOUBLE_EQ(blk[0]->pb_cleanup_tol, 0.0051) << "the minimum";
  EXPECT_DOUBLE_EQ(blk[1]->pb_cleanup_tol, 50);
  EXPECT_EQ(d.c->cmo_clock_period_months, 1);
  EXPECT_EQ(tr[1]->t_binfop->bpct_blkp, blk[0]);
}

TEST_F(Shares, FaultsOfTheShares) {
  struct Case {
    const char *what;
    double p1, i1;
    int level;
    int bad_blockno;
    const char *expect;
  } cases[] = {
      {"60/30 principal", 0.3, 0.5, 0, 0,
       "Bad allocation of blocks to tranches. Total Principal distributed from Block 1 = 90.0 %"},
      {"interest 50/60", 0.4, 0.6, 0, 0,
       "Bad allocation of blocks to tranches. Total Interest distributed from Block 1 = 110.0 %"},
      {"a block no tranche uses", 0.4, 0.5, 0, -2, "Block 2 never referenced by any tranche "},
      {"a bad block number with checks off", 0.4, 0.5, -1, 7, "Bad block# 7 "},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    SharesDeal f;
    cm_get_cur_cmoerrp(f.d.c)->cmoerr_error_checking_level = k.level;
    f.share(f.tr[1], 1, 0.6, 0.5);
    f.share(f.tr[2], 1, k.p1, k.i1);
    if (k.bad_blockno != -2)
      f.share(f.tr[2], k.bad_blockno ? k.bad_blockno : 2, 1, 1);
    EXPECT_NE(f.run(), 0);
    EXPECT_NE(f.d.top.msg().find(k.expect), std::string::npos) << f.d.top.msg();
  }
}

TEST_F(Shares, NotionalKindsAndPureInterestOnly) {
  blk[0]->pb_is_notional = 1;
  blk[1]->pb_is_notional = 1;
  share(tr[1], 1, 0, 1);
  share(tr[1], 2, 0, 1);
  share(tr[2], 1, 1, 0);
  share(tr[2], 2, 1, 0);
  ASSERT_EQ(run(), 0) << d.top.msg();
  EXPECT_EQ(tr[1]->t_is_notional, 2);
  EXPECT_EQ(tr[1]->t_is_io, 1);
  EXPECT_EQ(tr[2]->t_is_notional, 2);
  EXPECT_EQ(tr[2]->t_is_io, 0);
  EXPECT_EQ(tr[1]->t_py_basis_type, 1);
  TRANCHE t{};
  t.t_is_notional = 99;
  PAYBLOCK plain{}, notional{};
  notional.pb_is_notional = 1;
  BLOCKPCT s{};
  update_tranche_notional_type_from_block(&t, &notional, &s);
  update_tranche_notional_type_from_block(&t, &plain, &s);
  EXPECT_EQ(t.t_is_notional, 1) << "one notional and one ordinary block";
}

TEST(DealClose, ClosingTwiceChangesNothing) {
  dealtest::Deal d;
  ASSERT_EQ(deal_trap(d.c, [&] {
              cm_deal_close(d.c);
              cm_deal_close(d.c);
            }),
            0);
  EXPECT_EQ(d.c->cmo_parsing_what, 0);
  EXPECT_EQ(d.c->cmo_pars_rdrec, nullptr);
}

TEST(DealClose, ReleasesTheDealUpdateAndIndexFiles) {
  TempDir dir;
  write_file(dir.file("f.cdi"), "! DEAL SIZE 1\n");
  dealtest::Deal d;
  CMO *c = d.c;
  auto open = [&] { return cm_orvelfile_fopen(c, dir.file("f.cdi").c_str(), "rb", 4096); };
  c->cmo_pars_cdi_orvelfilep = open();
  c->cmo_pars_cdu_orvelfilep = open();
  c->cmo_pars_idx_orvelfilep = open();
  c->cmo_pars_orvelfilep = c->cmo_pars_cdu_orvelfilep;
  ASSERT_EQ(deal_trap(c, [&] { cm_deal_close(c); }), 0);
  // Released, not just forgotten: a leak would fail the run.
  EXPECT_EQ(c->cmo_pars_cdi_orvelfilep, nullptr);
  EXPECT_EQ(c->cmo_pars_cdu_orvelfilep, nullptr);
  EXPECT_EQ(c->cmo_pars_idx_orvelfilep, nullptr);
  EXPECT_EQ(c->cmo_pars_orvelfilep, nullptr);

  // A deal body that the caller hands in through its callback is the caller's.
  c->cmo_instruct_body_fcn = [](OCMO *, void *, void *) { return 0; };
  ORVELFILE *body = c->cmo_pars_cdi_orvelfilep = open();
  ASSERT_EQ(deal_trap(c, [&] { cm_deal_close(c); }), 0);
  EXPECT_EQ(c->cmo_pars_cdi_orvelfilep, body);
  c->cmo_instruct_body_fcn = nullptr;
  cmo_orvelfile_free(c, &c->cmo_pars_cdi_orvelfilep);
}

// Worker threads with copies of the environment load the tranche-type list
// into the shared environment once, under its lock, and refer to it.
TEST(TrancheTypes, WorkerCopiesShareOneListLoadedUnderTheLock) {
  TempDir dir;
  dealtest::Deal d;
  CMO *c = d.c;
  ORVELSYS *sysp = &c->cmo_orvelsys;
  if (c->cmo_prefix_cdiname)
    orvelsys_free(c->cmo_prefix_cdiname, 0, sysp, nullptr);
  c->cmo_prefix_cdiname = orvelsys_cpymalloc((dir.path + "/").c_str(), sysp, nullptr);
  ASSERT_EQ(deal_trap(c, [&] { cm_thread_init_cmoth_ctrlp(c, nullptr); }), 0);
  CMOTH_CTRL *ctrl = c->cmo_thread_ctrlp;
  ctrl->cmoth_ctrl_active = 1;
  struct Worker {
    CMOTH_ENV env{};
    CMOERR err{};
    CMOENV copy{};
    int result = -1;
  } w[2];
  auto run = [&](Worker &wk) {
    wk.env.cmoth_env_cmoerrp = &wk.err;
    wk.env.cmoth_env_cmoenvp = &wk.copy;
    pthread_setspecific(ctrl->cmoth_ctrl_thread_envp.key_t, &wk.env);
    wk.result = cm_load_trtypes_idl(nullptr, c);
    pthread_setspecific(ctrl->cmoth_ctrl_thread_envp.key_t, nullptr);
  };

  // Without the file: 1, the message in the worker's error record, the copy
  // and the shared environment as they were.
  std::thread(run, std::ref(w[0])).join();
  EXPECT_EQ(w[0].result, 1);
  EXPECT_NE(std::string(w[0].err.cmoerr_errbuff).find("Missing or bad file: "), std::string::npos)
      << w[0].err.cmoerr_errbuff;
  EXPECT_EQ(w[0].copy.cmoenv_valid_tranche_types, nullptr);
  EXPECT_EQ(c->cmo_cmoenvp->cmoenv_valid_tranche_types, nullptr);

  write_file(dir.file("trtypes.idl"),
             "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=MIN_RECORD_LENGTH 2\n=FORMAT\n"
             "SNAME_______ SPOSMARK EPOSMARK REPTYPE_____\n"
             "TYPENAME     \"\"       \"|\"      CHAR\n=END\nSEN|\nFIX|\n");
  std::thread a(run, std::ref(w[0])), b(run, std::ref(w[1]));
  a.join();
  b.join();
  ctrl->cmoth_ctrl_active = 0;
  char **shared = c->cmo_cmoenvp->cmoenv_valid_tranche_types;
  ASSERT_NE(shared, nullptr);
  EXPECT_STREQ(shared[0], "SEN");
  EXPECT_STREQ(shared[1], "FIX");
  EXPECT_EQ(shared[2], nullptr);
  for (Worker &wk : w) {
    EXPECT_EQ(wk.result, 0);
    EXPECT_EQ(wk.copy.cmoenv_valid_tranche_types, shared) << "each copy refers to the one shared list";
  }
}

// The basis of another tranche's or a group's balance is a formula built
// from the name or number; compiling the deal function's arguments comes
// with the payment-rule parser.
TEST(PyBasis, TrancheOrGroupBalanceBecomesABuiltFormula) {
  struct Case {
    const char *basis;
    int formula_type;
    int trgrp;
    const char *expect;
  } cases[] = {
      {"TRANCHE_BAL \"B\"", 4, 1, "not yet supported: arguments of TBAL"},
      {"GROUP_BAL 3", 3, 3, "not yet supported: arguments of PY_BASIS_GROUP_BAL"},
      {"GROUP_BAL \"NORTH\"", 3, 1, "not yet supported: arguments of PY_BASIS_GROUP_BAL"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.basis);
    TrancheDeal f;
    f.as_loaded();
    EXPECT_NE(f.parse(std::string("! TRANCHE \"B\" SEN_FIX\nBLOCK 100 AT 5 DELAY 0\n"
                                  "! TRANCHE \"A1\" SEN_FIX PY_BASIS ") +
                      k.basis + "\nBLOCK 100 AT 5\n"),
              0);
    EXPECT_NE(f.msg().find(k.expect), std::string::npos) << f.msg();
    TRANCHE *a1 = nullptr;
    for (TRANCHE *t = f.c()->cmo_tranches; t; t = t->t_next)
      if (strcmp(t->t_name, "A1") == 0)
        a1 = t;
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->t_py_basis_formula_type, k.formula_type);
    EXPECT_EQ(a1->t_py_basis_formula_trgrp, k.trgrp);
    if (k.formula_type == 3) {
      ASSERT_GE(f.c()->cmo_max_groupno, k.trgrp);
      EXPECT_NE(f.c()->cmo_vgroupp[k.trgrp], nullptr) << "the group is set up";
    }
  }
}

// A name pasted into the basis formula must not leave its quotes.
TEST_F(TrancheFile, PyBasisTrancheNameMustStayInsideItsQuotes) {
  as_loaded();
  EXPECT_NE(parse("! TRANCHE \"B\\\" SEN_FIX\n"
                  "BLOCK 100 AT 5 DELAY 0\n"
                  "! TRANCHE \"A1\" SEN_FIX PY_BASIS TRANCHE_BAL \"B\\\"\n"
                  "BLOCK 100 AT 5\n"),
            0);
  EXPECT_NE(msg().find("Bad tranche name for PY_BASIS: B\\"), std::string::npos) << msg();
}

TEST(DisplayOrder, DuplicateCheck) {
  dealtest::Deal d;
  cm_add_to_v_tranches_display_order(d.c, 5, 0);
  cm_add_to_v_tranches_display_order(d.c, 5, 0);
  EXPECT_EQ(d.c->cmo_ntranches_display_order, 1);
  cm_add_to_v_tranches_display_order(d.c, 5, 1);
  EXPECT_EQ(d.c->cmo_ntranches_display_order, 2);
}

}  // namespace
