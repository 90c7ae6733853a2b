// Teardown of the deal-level run records: parse-file slots, texts, hash
// tables, currencies and exchange rates, triggers, expenses, make-whole
// amounts, IRRs, hedges, effective collars and block information. Borrowed
// members are owned by the test and freed by it afterwards, so a destructor
// that freed them would show as a double free; what a destructor misses shows
// as a leak.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "deal/cmostate.h"
#include "deal_fixture.h"

namespace {

using namespace dealtest;

/* Writes an embedded long name into a short-name field of 21 characters. */
void embed_longname(char *field, const char *shortname, char *longname) {
  memset(field, 0, 21);
  field[0] = '@';
  const size_t k = strlen(shortname);
  memcpy(field + 1, shortname, k);
  field[k + 2] = '@';
  memcpy(field + k + 3, &longname, sizeof longname);
}

ORVELFILE *open_file(CMO *c, const char *name) {
  auto *f = mk<ORVELFILE>(c);
  f->orvelfile_fp = tmpfile();
  f->orvelfile_fn = text(c, name);
  return f;
}

TEST(ParseFiles, OwningSlotClosesTheFileABorrowingSlotOnlyLetsGo) {
  Deal d;
  CMO *c = d.c;
  c->cmo_pfilep = mk<PFILE>(c, CMO_MAX_PFILE_NUMBER);
  PFILE *own = &c->cmo_pfilep[0], *borrow = &c->cmo_pfilep[1], *last = &c->cmo_pfilep[CMO_MAX_PFILE_NUMBER - 1];
  own->pf_in_use = 1;
  own->pf_fn = text(c, "deal.cdi");
  own->pf_orvelfilep = open_file(c, "deal.cdi");
  own->pf_rdrec = mk<char>(c, 64);
  own->pf_qbuffer_anchor = mk<CMO_QBUFF>(c);
  own->pf_merge_anchor = text(c, "MERGED");
  borrow->pf_in_use = 2;
  borrow->pf_fn = own->pf_fn;
  borrow->pf_orvelfilep = own->pf_orvelfilep;
  borrow->pf_rdrec = mk<char>(c, 64);
  // A buffer of the environment's reuse list is handed back, not freed.
  CMO_QBUFF *listed = mk<CMO_QBUFF>(c);
  listed->qbuff_status = 1;
  borrow->pf_qbuffer_anchor = listed;
  last->pf_in_use = 1;
  last->pf_rdrec = mk<char>(c, 8);
  cm_free_cmo_pfilep(c);
  EXPECT_EQ(c->cmo_pfilep, nullptr);
  EXPECT_EQ(listed->qbuff_status, 2);
  orvelsys_free(listed, 0, &c->cmo_orvelsys, nullptr);
  cm_free_cmo_pfilep(c);  // nothing left to free
}

TEST(Texts, ErrorTextsFootnotesSupplementsAndDecodedString) {
  Deal d;
  CMO *c = d.c;
  // The fixed out-of-memory text is never freed (ASan would report it).
  c->cmo_pars_errmsg1 = ORVEL_OUT_OF_MEMORY_MSG;
  c->cmo_pars_errmsg2 = text(c, "bad record");
  c->cmo_pars_errrec = text(c, "TRANCHE X");
  cmo_free_errbuffs(c);
  EXPECT_EQ(c->cmo_pars_errmsg2, nullptr);
  EXPECT_EQ(c->cmo_pars_errrec, nullptr);

  // A dictionary footnote borrows its texts; a comment owns its description.
  char *dict_descr = text(c, "dictionary text"), *dict_name = text(c, "F1");
  auto *dict = mk<FOOTNOTE_INFO>(c);
  dict->ft_description = dict_descr;
  dict->ft_name = dict_name;
  auto *comment = mk<FOOTNOTE_INFO>(c);
  comment->ft_description = text(c, "a comment");
  comment->ft_comment_flag = 1;
  dict->ft_next = comment;
  FOOTNOTE_INFO *list = dict;
  cmo_free_footnote_list(c, &list);
  EXPECT_EQ(list, nullptr);
  EXPECT_STREQ(dict_descr, "dictionary text");
  orvelsys_free(dict_descr, 0, &c->cmo_orvelsys, nullptr);
  orvelsys_free(dict_name, 0, &c->cmo_orvelsys, nullptr);

  // Supplements in the first and the last month slot.
  c->cmo_v_cdu_sup_infos = mk<CDU_SUP_INFO *>(c, CMO_N_CDU_SUP_INFOS);
  for (int slot : {0, 2401, CMO_N_CDU_SUP_INFOS - 1}) {
    for (int k = 0; k < 2; k++) {
      auto *s = mk<CDU_SUP_INFO>(c);
      s->cdusupi_str = text(c, "TRANCHE \"A\" BALANCE 1");
      s->cdusupi_next = c->cmo_v_cdu_sup_infos[slot];
      c->cmo_v_cdu_sup_infos[slot] = s;
    }
  }
  cm_free_v_cdu_sup_infos(c);
  EXPECT_EQ(c->cmo_v_cdu_sup_infos, nullptr);

  auto *p1 = mk<OCMO_DEALPORTSTR_DECODE>(c);
  p1->dealportstr_addl_info = text(c, "2024");
  p1->dealportstr_description = (char *)" Information only";  // the key table's
  p1->dealportstr_next = mk<OCMO_DEALPORTSTR_DECODE>(c);
  c->cmo_deal_portfolio_str_decode = p1;
  cmo_free_dealportstr_decode(c, &c->cmo_deal_portfolio_str_decode);
  EXPECT_EQ(c->cmo_deal_portfolio_str_decode, nullptr);

  c->cmo_cdu_aoi = mk<OCMO_CDU_ASOF_DATES_INFO>(c);
  c->cmo_cdu_aoi->cduaoi_n_cdu = 2;
  c->cmo_cdu_aoi->cduaoi_v_yymm = mk<int>(c, 2);
  c->cmo_cdu_aoi->cduaoi_v_asof_date = mk<long>(c, 2);
  c->cmo_cdu_aoi->cduaoi_v_ctrlno = mk<unsigned long>(c, 2);
  cm_free_cmo_cdu_aoi(c);
  EXPECT_EQ(c->cmo_cdu_aoi, nullptr);
}

TEST(Texts, HashTablesAndAssetExpressions) {
  Deal d;
  CMO *c = d.c;
  ORVELSYS *sys = &c->cmo_orvelsys;
  orvelsys_make_hash_table(nullptr, 0, 4, sys, &c->cmo_symname_hash_table);
  orvelsys_make_hash_table(nullptr, 0, 4, sys, &c->cmo_strvals_hash_table);
  ASSERT_NE(c->cmo_strvals_hash_table, nullptr);
  // The string-value table's keys are its own even when the flag was not set.
  c->cmo_strvals_hash_table->hasht_keys_alloced = 0;
  for (const char *k : {"ALPHA", "BETA"})
    orvelsys_add_to_hash_table(c->cmo_strvals_hash_table, text(c, k), 1, sys);
  cm_free_deal_level_hashes(c);
  EXPECT_EQ(c->cmo_symname_hash_table, nullptr);
  EXPECT_EQ(c->cmo_strvals_hash_table, nullptr);
  EXPECT_EQ(c->cmo_symvar_hash_table, nullptr);

  POOL_INFO pool{};  // the pools an expression lists are the deal's
  c->cmo_asset_expr_n_hash_info = 2;
  c->cmo_asset_expr_v_hash_info = mk<CMO_ASSET_EXPR_HASH_INFO>(c, 2);
  for (int i = 0; i < 2; i++) {
    CMO_ASSET_EXPR_HASH_INFO &a = c->cmo_asset_expr_v_hash_info[i];
    a.assetexpr_typename = text(c, "ARM");
    a.assetexpr_toptkn = formula("1+2");
    a.assetexpr_pip_strv = orvelsys_strv_init(2, sys, nullptr);
    orvelsys_strv_add(a.assetexpr_pip_strv, (const char *)&pool, sys, nullptr);
  }
  cm_free_asset_expr_n_hash_info(c);
  EXPECT_EQ(c->cmo_asset_expr_v_hash_info, nullptr);
  EXPECT_EQ(c->cmo_asset_expr_n_hash_info, 0);
  EXPECT_EQ(c->cmo_asset_expr_hash_table, nullptr);
}

FOREX_DATA *rates(CMO *c) {
  auto *f = mk<FOREX_DATA>(c);
  f->forexdata_n_rates = 2;
  f->forexdata_v_dates = mk<long>(c, 3);
  f->forexdata_v_rates = mk<double>(c, 3);
  return f;
}

TEST(Currencies, ExchangeRateTablesWithAndWithoutTheirSeries) {
  for (int free_data : {0, 1}) {
    Deal d;
    CMO *c = d.c;
    OCMO_FOREX fx{};
    fx.forex_n_currencies = 3;
    fx.forex_table = mk<FOREX_DATA **>(c, 3);
    FOREX_DATA *cells[2];
    fx.forex_table[0] = mk<FOREX_DATA *>(c, 3);
    fx.forex_table[0][2] = cells[0] = rates(c);
    fx.forex_table[2] = mk<FOREX_DATA *>(c, 3);  // row 1 was never made
    fx.forex_table[2][0] = cells[1] = rates(c);
    cm_free_forex_table(c, &fx, free_data);
    EXPECT_EQ(fx.forex_table, nullptr);
    EXPECT_EQ(fx.forex_n_currencies, 3) << "the record stays";
    if (!free_data)
      for (FOREX_DATA *&cell : cells)
        cm_free_forex_data(c, &cell);
  }
}

TEST(Currencies, TablesListsAndDictionaryEntries) {
  Deal d;
  CMO *c = d.c;
  auto *fx = mk<OCMO_FOREX>(c);
  fx->forex_n_currencies = 2;
  fx->forex_table = mk<FOREX_DATA **>(c, 2);
  fx->forex_table[1] = mk<FOREX_DATA *>(c, 2);
  fx->forex_table[1][0] = rates(c);
  cm_free_forex(c, &fx);
  EXPECT_EQ(fx, nullptr);

  c->cmo_forex_data_cdu_strv = orvelsys_strv_init(4, &c->cmo_orvelsys, nullptr);
  for (int i = 0; i < 3; i++)
    orvelsys_strv_add(c->cmo_forex_data_cdu_strv, (const char *)rates(c), &c->cmo_orvelsys, nullptr);
  cm_free_forex_data_strv(c, &c->cmo_forex_data_cdu_strv);
  EXPECT_EQ(c->cmo_forex_data_cdu_strv, nullptr);

  OCMO_CURRENCY *list = nullptr;
  for (const char *code : {"USD", "EUR", "GBP"}) {
    auto *cur = mk<OCMO_CURRENCY>(c);
    cur->curr_code = text(c, code);
    cur->curr_name = text(c, "Money");
    cur->curr_symb_local = text(c, "$");
    cur->curr_symb_intl = text(c, "US$");
    cur->curr_next = list;
    list = cur;
  }
  cm_free_currency_list(c, &list);
  EXPECT_EQ(list, nullptr);

  CURRDATA *files = mk<CURRDATA>(c);
  files->currdata_fn = text(c, "CURRENCY.IDL");
  files->currdata_next = mk<CURRDATA>(c);
  cm_free_currdata_list(c, &files);
  EXPECT_EQ(files, nullptr);

  auto *idl = mk<INDEXIDL>(c);
  for (char **t : {&idl->indexidl_name, &idl->indexidl_fullname, &idl->indexidl_type, &idl->indexidl_curcode,
                   &idl->indexidl_estimated_ref, &idl->indexidl_variant_str})
    *t = text(c, "SOFR");
  cm_free_indexidlp(c, &idl);
  EXPECT_EQ(idl, nullptr);
}

void trigger_val(CMO *c, TRIGGER_VAL *v, const char *f) {
  v->trigv_expr = formula(f);
  v->trigv_origval_str = text(c, f);
}

TEST(Triggers, EveryMemberAndTheSavedValues) {
  Deal d;
  CMO *c = d.c;
  int overrides[3] = {0, 1, 0};  // the caller's
  for (int n = 0; n < 2; n++) {
    auto *t = mk<TRIGGER_INFO>(c);
    t->trig_name = text(c, "OC_TEST");
    t->trig_full_name = text(c, "Overcollateralisation test");
    t->trig_definition = text(c, "def");
    t->trig_impact = text(c, "impact");
    trigger_val(c, &t->trig_testval, "1");
    trigger_val(c, &t->trig_targetval, "2");
    trigger_val(c, &t->trig_trigval, "3");
    t->trig_effective_when_expr = formula("1");
    t->trig_vtrigval = mk<double>(c, 12);
    t->trig_v_subtrigp = mk<TRIGGER_INFO *>(c, 6);
    t->trig_v_subtrigp[0] = t;  // a reference only
    t->trig_v_override = overrides;
    for (int m = 0; m < 2; m++) {
      auto *mv = mk<TRIGMISCVAL>(c);
      mv->trigmisc_name = text(c, "RAW_TRIGVAL");
      mv->trigmisc_fullname = text(c, "raw");
      mv->trigmisc_vmiscval = mk<double>(c, 12);
      trigger_val(c, &mv->trigmisc_val, "4");
      mv->trigmisc_next = t->trig_miscval_list;
      t->trig_miscval_list = mv;
    }
    t->trig_next = c->cmo_trigger_list;
    c->cmo_trigger_list = t;
  }
  c->cmo_saved_trigger_state = cmcpy_malloc_cmostate_trigger(c);
  ASSERT_NE(c->cmo_saved_trigger_state, nullptr);
  for (int k = 0; k < 2; k++) {
    auto *s = mk<TRIG_SAVE_CURVALS_LIST>(c);
    s->trigsavelist_v_trigsave = mk<TRIG_SAVE_CURVALS>(c, 3);
    s->trigsavelist_next = c->cmo_tmp_v_trig_save_curvals_xlist;
    c->cmo_tmp_v_trig_save_curvals_xlist = s;
  }
  cm_free_triggers(c);
  EXPECT_EQ(c->cmo_trigger_list, nullptr);
  EXPECT_EQ(c->cmo_saved_trigger_state, nullptr);
  EXPECT_EQ(c->cmo_tmp_v_trig_save_curvals_xlist, nullptr);
  EXPECT_EQ(overrides[1], 1);
}

EXPENSE *expense(CMO *c, bool long_name) {
  auto *e = mk<EXPENSE>(c);
  if (long_name)
    embed_longname(e->exp_name, "TRUSTEE", text(c, "TRUSTEE_AND_ADMINISTRATOR_FEES"));
  else
    strcpy(e->exp_name, "FEE");
  e->exp_full_name = text(c, "Trustee fee");
  e->exp_description = text(c, "paid monthly");
  e->exp_typename = text(c, "TRUSTEE");
  e->exp_formula_toptkn = formula("1000");
  e->exp_unpaid_intrate_toptkn = formula("0.05");
  e->exp_unpaid_intrate.ir_daycountp = mk<DAYCOUNT>(c);
  e->exp_unpaid_intrate.ir_businessdayp = mk<BUSINESSDAY>(c);
  for (int i = 0; i < 2; i++) {
    auto *mv = mk<MISCVAL>(c);
    mv->mv_name = text(c, "CAP");
    mv->mv_fullname = text(c, "cap");
    mv->mv_expr = formula("5");
    mv->mv_next = e->exp_miscval_list;
    e->exp_miscval_list = mv;
  }
  return e;
}

TEST(Expenses, ListMiscValuesLongNamesAndSavedValues) {
  Deal d;
  CMO *c = d.c;
  PAYBLOCK pseudo{};  // the expense's block is on the deal's block list
  EXPENSE *e1 = expense(c, true), *e2 = expense(c, false);
  e1->exp_blkp = &pseudo;
  e1->exp_next = e2;
  c->cmo_expense_list = e1;
  c->cmo_max_expno = 2;
  auto *s = mk<EXP_SAVE_CURVALS_LIST>(c);
  s->expsavelist_v_expsave = mk<EXP_SAVE_CURVALS>(c, 3);
  s->expsavelist_next = mk<EXP_SAVE_CURVALS_LIST>(c);
  c->cmo_tmp_v_exp_save_curvals_xlist = s;
  cm_free_expenses(c, &c->cmo_expense_list);
  EXPECT_EQ(c->cmo_expense_list, nullptr);
  EXPECT_EQ(c->cmo_tmp_v_exp_save_curvals_xlist, nullptr);
  EXPECT_EQ(c->cmo_max_expno, 2) << "the reset forecasts still size their expense parts by it";
}

TEST(MakeWhole, TheDiscountParameterThatTheTypeNames) {
  struct Case {
    int disc_type;
    bool formula_in_flat, formula_in_curve;
  } cases[] = {{1, true, false}, {2, false, true}, {0, false, false}, {3, false, false}};
  for (const Case &k : cases) {
    Deal d;
    CMO *c = d.c;
    auto *m = mk<MAKE_WHOLE_AMT>(c);
    m->mwa_name = text(c, "MW1");
    m->mwa_description = text(c, "make whole");
    m->mwa_disc_type = k.disc_type;
    if (k.formula_in_flat)
      m->mwa_disc_param.mwa_disc_flat.mwadisc_flat_exprdbl.exprdbl_toptkn = formula("0.02");
    if (k.formula_in_curve) {
      m->mwa_disc_param.mwa_disc_fwdcurve.mwadisc_fwdcurve_indextype = 3;
      m->mwa_disc_param.mwa_disc_fwdcurve.mwadisc_fwdcurve_margin_exprdbl.exprdbl_toptkn = formula("0.01");
    }
    if (!k.disc_type || k.disc_type > 2)
      m->mwa_disc_param.mwa_disc_fwdcurve.mwadisc_fwdcurve_indextype = 77;  // not a formula: left alone
    m->mwa_next = mk<MAKE_WHOLE_AMT>(c);
    c->cmo_mwa_list = m;
    cm_free_mwa_list(c, &c->cmo_mwa_list);
    EXPECT_EQ(c->cmo_mwa_list, nullptr) << k.disc_type;
  }
}

PAYBLOCK_STAGE *stage(CMO *c) {
  auto *s = mk<PAYBLOCK_STAGE>(c);
  s->pbs_name = text(c, "STEP");
  s->pbs_coupon_formula_toptkn = formula("0.04");
  return s;
}

TEST(Irrs, PseudoBlockEmptiedInPlaceWithItsScenarioStages) {
  Deal d;
  CMO *c = d.c;
  c->cmo_deal_has_block_stages = 1;
  for (int n = 0; n < 2; n++) {
    auto *r = mk<IRR>(c);
    embed_longname(r->irr_name, "IRR", text(c, "INTERNAL_RATE_OF_RETURN_OF_THE_EQUITY"));
    r->irr_full_name = text(c, "IRR of the equity");
    r->irr_accrual_end_expr = formula("0");
    PAYBLOCK &pb = r->irr_pseudo_block;
    pb.pb_cdi_stages.pbs_coupon_formula_toptkn = formula("0.1");
    pb.pb_cdi_stages.pbs_next = stage(c);
    pb.pb_v_index_deps = mk<int>(c, 2);
    pb.pb_n_scen_stages = 2;
    pb.pb_v_scen_stages = mk<PAYBLOCK_STAGE *>(c, 2);
    pb.pb_v_scen_stages[1] = stage(c);
    pb.pb_cur_stagep = pb.pb_v_scen_stages[1];
    for (int b = 0; b < 2; b++) {
      auto *bal = mk<IRR_BAL>(c);
      bal->irrbal_next = r->irr_addl_bal_list;
      r->irr_addl_bal_list = bal;
    }
    r->irr_next = c->cmo_irr_list;
    c->cmo_irr_list = r;
  }
  IRR *first = c->cmo_irr_list;
  cm_free_v_scen_stages(c, 5);  // beyond every list: nothing
  EXPECT_NE(first->irr_pseudo_block.pb_v_scen_stages[1], nullptr);
  cm_free_v_scen_stages(c, 1);
  EXPECT_EQ(first->irr_pseudo_block.pb_v_scen_stages[1], nullptr);
  EXPECT_EQ(first->irr_pseudo_block.pb_cur_stagep, &first->irr_pseudo_block.pb_cdi_stages);
  cm_free_all_pb_v_scen_stages(c);
  EXPECT_EQ(first->irr_pseudo_block.pb_v_scen_stages, nullptr);
  EXPECT_EQ(first->irr_pseudo_block.pb_n_scen_stages, 0);
  cm_free_irr_addl_bal_list(c, first);
  EXPECT_EQ(first->irr_addl_bal_list, nullptr);
  cm_free_irrs(c);
  EXPECT_EQ(c->cmo_irr_list, nullptr);
}

TEST(Irrs, WithoutBlockStagesTheScenarioStageFunctionsDoNothing) {
  Deal d;
  CMO *c = d.c;
  PAYBLOCK blk{};
  blk.pb_n_scen_stages = 1;
  blk.pb_v_scen_stages = mk<PAYBLOCK_STAGE *>(c, 1);
  blk.pb_v_scen_stages[0] = stage(c);
  c->cmo_blocks = &blk;
  cm_free_v_scen_stages(c, 0);
  cm_free_all_pb_v_scen_stages(c);
  EXPECT_NE(blk.pb_v_scen_stages, nullptr);
  EXPECT_NE(blk.pb_v_scen_stages[0], nullptr);
  c->cmo_deal_has_block_stages = 1;
  cm_free_all_pb_v_scen_stages(c);
  EXPECT_EQ(blk.pb_v_scen_stages, nullptr);
  c->cmo_blocks = nullptr;
}

TEST(Hedges, LegsTextsAndItemVectors) {
  Deal d;
  CMO *c = d.c;
  OCMO_CURRENCY usd{};  // the environment's
  for (int h = 0; h < 2; h++) {
    auto *hd = mk<HEDGE>(c);
    for (char **t : {&hd->hedge_name, &hd->hedge_full_name, &hd->hedge_description, &hd->hedge_by, &hd->hedge_prev_by,
                     &hd->hedge_id})
      *t = text(c, "SWAP");
    hd->hedge_on_n_items = 2;
    hd->hedge_on_v_item_types = mk<char>(c, 2);
    hd->hedge_on_v_item_nums = mk<int>(c, 2);
    for (int l = 0; l < 2; l++) {
      auto *leg = mk<HEDGELEG>(c);
      leg->hleg_name = text(c, "PAY");
      leg->hleg_optpmt_toptkn = formula("100");
      leg->hleg_v_index_deps = mk<int>(c, 1);
      leg->hleg_optpmt_currency = &usd;
      leg->hleg_unpaid_intratep = mk<INTRATE>(c);
      leg->hleg_unpaid_intratep->ir_daycountp = mk<DAYCOUNT>(c);
      leg->hleg_assoc_term_hlegp = leg;
      leg->hleg_next = hd->hedge_leg_list;
      hd->hedge_leg_list = leg;
      hd->hedge_n_legs++;
    }
    hd->hedge_next = c->cmo_hedge_list;
    c->cmo_hedge_list = hd;
    c->cmo_n_hedges++;
  }
  cm_free_cmo_hedge_list(c);
  EXPECT_EQ(c->cmo_hedge_list, nullptr);
  EXPECT_EQ(c->cmo_n_hedges, 0);
}

TEST(Collars, EffectiveCollarsPerTranche) {
  Deal d;
  CMO *c = d.c;
  c->cmo_ntranches = 3;
  cm_free_deal_effective_collars(c);  // nothing without a count vector
  c->cmo_deal_effective_collars_v_tr_ncollars = mk<int>(c, 4);
  c->cmo_deal_effective_collars_v_tr_vcollars = mk<OCMO_TR_COLLARS **>(c, 4);
  for (int t : {0, 3}) {  // the last tranche number is included
    c->cmo_deal_effective_collars_v_tr_ncollars[t] = 2;
    c->cmo_deal_effective_collars_v_tr_vcollars[t] = mk<OCMO_TR_COLLARS *>(c, 2);
    for (int k = 0; k < 2; k++)
      c->cmo_deal_effective_collars_v_tr_vcollars[t][k] = mk<OCMO_TR_COLLARS>(c);
  }
  cm_free_deal_effective_collars(c);
  EXPECT_EQ(c->cmo_deal_effective_collars_v_tr_ncollars, nullptr);
  EXPECT_EQ(c->cmo_deal_effective_collars_v_tr_vcollars, nullptr);
}

BLOCK_INFO *block_info(CMO *c) {
  auto *b = mk<BLOCK_INFO>(c);
  b->bi_v_ocmoxrsp = mk<OCMOXRS *>(c, 2);  // the records are the deal's
  b->bi_flt_index_subname = text(c, "1MO");
  b->bi_flt_string = text(c, "LIBOR + 0.5");
  return b;
}

TEST(BlockInformation, ListWithStageTransitions) {
  Deal d;
  CMO *c = d.c;
  BLOCK_INFO *head = block_info(c);
  head->bi_next = block_info(c);
  head->bi_n_blkstage_transitionp = 3;
  head->bi_v_blkstage_transitionp = mk<BLKSTAGE_TRANSITION_INFO *>(c, 3);
  for (int i : {0, 2}) {
    auto *t = mk<BLKSTAGE_TRANSITION_INFO>(c);
    t->bst_info_bip = block_info(c);
    head->bi_v_blkstage_transitionp[i] = t;
  }
  cmo_free_v_blkstage_transitionp(c, head);
  EXPECT_EQ(head->bi_n_blkstage_transitionp, 0);
  EXPECT_EQ(head->bi_v_blkstage_transitionp, nullptr);
  head->bi_n_blkstage_transitionp = 1;
  head->bi_v_blkstage_transitionp = mk<BLKSTAGE_TRANSITION_INFO *>(c, 1);
  head->bi_v_blkstage_transitionp[0] = mk<BLKSTAGE_TRANSITION_INFO>(c);
  cmo_free_tranche_block_list(c, &head);
  EXPECT_EQ(head, nullptr);
}

TEST(DealTeardown, EveryRunRecordGoesWithTheDeal) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *c = top.cmop;
  c->cmo_pfilep = mk<PFILE>(c, CMO_MAX_PFILE_NUMBER);
  c->cmo_pfilep[0].pf_in_use = 1;
  c->cmo_pfilep[0].pf_fn = text(c, "deal.cdu");
  c->cmo_pfilep[0].pf_orvelfilep = open_file(c, "deal.cdu");
  c->cmo_print_fp = tmpfile();
  c->cmo_pars_errmsg3 = text(c, "message");
  c->cmo_v_cdu_sup_infos = mk<CDU_SUP_INFO *>(c, CMO_N_CDU_SUP_INFOS);
  c->cmo_v_cdu_sup_infos[2401] = mk<CDU_SUP_INFO>(c);
  c->cmo_v_cdu_sup_infos[2401]->cdusupi_str = text(c, "x");
  c->cmo_cdu_aoi = mk<OCMO_CDU_ASOF_DATES_INFO>(c);
  c->cmo_cdu_aoi->cduaoi_v_yymm = mk<int>(c, 1);
  c->cmo_deal_portfolio_str_decode = mk<OCMO_DEALPORTSTR_DECODE>(c);
  c->cmo_forex_data_strv = orvelsys_strv_init(4, &c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(c->cmo_forex_data_strv, (const char *)rates(c), &c->cmo_orvelsys, nullptr);
  c->cmo_forex_data_cdi_strv = orvelsys_strv_init(4, &c->cmo_orvelsys, nullptr);
  orvelsys_make_hash_table(nullptr, 0, 4, &c->cmo_orvelsys, &c->cmo_strvals_hash_table);
  auto *t = mk<TRIGGER_INFO>(c);
  t->trig_name = text(c, "T");
  trigger_val(c, &t->trig_trigval, "1");
  c->cmo_trigger_list = t;
  c->cmo_expense_list = expense(c, true);
  c->cmo_mwa_list = mk<MAKE_WHOLE_AMT>(c);
  c->cmo_mwa_list->mwa_name = text(c, "MW");
  auto *r = mk<IRR>(c);
  r->irr_full_name = text(c, "irr");
  r->irr_pseudo_block.pb_v_index_deps = mk<int>(c, 1);
  c->cmo_irr_list = r;
  auto *h = mk<HEDGE>(c);
  h->hedge_name = text(c, "CAP");
  h->hedge_leg_list = mk<HEDGELEG>(c);
  h->hedge_leg_list->hleg_name = text(c, "RECEIVE");
  c->cmo_hedge_list = h;
  c->cmo_n_hedges = 1;
  c->cmo_ntranches = 0;
  c->cmo_deal_effective_collars_v_tr_ncollars = mk<int>(c, 1);
  c->cmo_asset_expr_n_hash_info = 1;
  c->cmo_asset_expr_v_hash_info = mk<CMO_ASSET_EXPR_HASH_INFO>(c, 1);
  c->cmo_asset_expr_v_hash_info[0].assetexpr_typename = text(c, "ARM");
  EXPECT_EQ(cmo_ifini(&top.cmop), 0);
  EXPECT_EQ(top.cmop, nullptr);
}

}  // namespace
