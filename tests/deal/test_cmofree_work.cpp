// Teardown of the deal writer's records and of the work records of a group.
// LeakSanitizer reports what a destructor leaves, ASan a borrowed block freed.
#include <gtest/gtest.h>

#include <cstdio>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

using namespace dealtest;

/* ---- deal-writer records ---- */

INSTRUCT_TRBLK_INFO *trblk(CMO *c) {
  auto *t = mk<INSTRUCT_TRBLK_INFO>(c);
  t->itr_typename = text(c, "SEQ");
  t->itr_blkp = mk<INSTRUCT_BLK_INFO>(c);
  t->itr_blkp->ipb_float_formula = text(c, "LIBOR + 1");
  t->itr_blkp->ipb_business_center_name = text(c, "NY");
  t->itr_blkp->ipb_next = mk<INSTRUCT_BLK_INFO>(c);
  t->itr_blkp->ipb_next->ipb_use_block_name = text(c, "B2");
  return t;
}

INSTRUCT_TRBLKU_INFO *trblku(CMO *c) {
  auto *t = mk<INSTRUCT_TRBLKU_INFO>(c);
  t->itru_imsvp = text(c, "IMSV");
  t->itru_blkup = mk<INSTRUCT_BLKU_INFO>(c);
  t->itru_blkup->ipbu_next = mk<INSTRUCT_BLKU_INFO>(c);
  return t;
}

INSTRUCT_SCHED_INFO *sched(CMO *c) {
  auto *s = mk<INSTRUCT_SCHED_INFO>(c);
  s->isa_sched_dates = mk<long>(c, 3);
  s->isa_sched_vals = mk<double>(c, 3);
  return s;
}

// The pool record borrows the pool's terms: ASan fails if they are freed.
INSTRUCT_POOL_INFO *ipool(CMO *c, ARM_INFO *arm, CMO_PISERV_INFO *serv) {
  auto *p = mk<INSTRUCT_POOL_INFO>(c);
  p->ipi_loanattrp = mk<LOANATTR>(c);
  p->ipi_factors = mk<double>(c, 2);
  p->ipi_merge_string = text(c, "MERGE");
  p->ipi_armp = arm;
  p->ipi_servp = serv;
  return p;
}

template <class T>
T *chain_of_two(T *a, T *b, T *T::*next) {
  a->*next = b;
  return a;
}

TEST(DealWriter, TeardownFreesWhatTheWriterKeptByKind) {
  ARM_INFO arm{};
  CMO_PISERV_INFO serv{};
  for (int kind = 0; kind <= 6; kind++) {
    Deal d;
    CMO *c = d.c;
    void *anchor = nullptr;
    switch (kind) {
      case CMO_INSTRUCT_BODY: {
        auto *b = mk<INSTRUCT_BODY_INFO>(c);
        b->ibd_deal_dealer = text(c, "DEALER");
        b->ibd_payment_rules = text(c, "PAY");
        anchor = b;
        break;
      }
      case CMO_INSTRUCT_TRBLK:
        anchor = chain_of_two(trblk(c), trblk(c), &INSTRUCT_TRBLK_INFO::itr_next);
        break;
      case CMO_INSTRUCT_TRBLKU:
        anchor = chain_of_two(trblku(c), trblku(c), &INSTRUCT_TRBLKU_INFO::itru_next);
        break;
      case CMO_INSTRUCT_SCHED:
        anchor = chain_of_two(sched(c), sched(c), &INSTRUCT_SCHED_INFO::isa_next);
        break;
      case CMO_INSTRUCT_POOL:
        anchor = chain_of_two(ipool(c, &arm, &serv), ipool(c, &arm, &serv), &INSTRUCT_POOL_INFO::ipi_next);
        break;
      default:
        break;
    }
    c->cmo_instruct_anchor = anchor;
    c->cmo_pars_what_instruct = kind;
    // Kinds 0 and 6 hold nothing; every other kind goes with the deal.
  }
}

TEST(DealWriter, EachDestructorClearsTheAnchor) {
  Deal d;
  CMO *c = d.c;
  struct Case {
    void *(*make)(CMO *);
    void (*free)(CMO *);
  } cases[] = {
      {[](CMO *c) -> void * {
         auto *b = mk<INSTRUCT_BODY_INFO>(c);
         b->ibd_class_rules = text(c, "CLASS");
         return b;
       },
       cm_free_ibdp},
      {[](CMO *c) -> void * { return trblk(c); }, cm_free_itrp},
      {[](CMO *c) -> void * { return trblku(c); }, cm_free_itrup},
      {[](CMO *c) -> void * { return sched(c); }, cm_free_isap},
      {[](CMO *c) -> void * { return ipool(c, nullptr, nullptr); }, cm_free_ipip},
  };
  for (const Case &k : cases) {
    c->cmo_instruct_anchor = k.make(c);
    k.free(c);
    EXPECT_EQ(c->cmo_instruct_anchor, nullptr);
    k.free(c);  // nothing left: does nothing
  }
  INSTRUCT_POOL_INFO *one = ipool(c, nullptr, nullptr);
  cm_free_one_ipip(c, &one);
  EXPECT_EQ(one, nullptr);
  cm_free_one_ipip(c, &one);
}

/* ---- group work records ---- */

TEST(GroupWork, InterestShortfallStripAndCdoTests) {
  Deal d;
  CMO *c = d.c;
  auto *is = mk<INTSHORT>(c);
  is->intshort_compensate_upto_toptkn = formula("100");
  is->intshort_vect = mk<double>(c, 12);
  cm_free_intshort(c, &is);
  EXPECT_EQ(is, nullptr);
  cm_free_intshort(c, &is);

  auto *x = mk<XRS>(c);
  x->xrs_frac_expr = formula("0.25");
  x->xrs_vwtsum[1] = mk<double>(c, 4);
  x->xrs_vwtsum[XRS_N_VWTSUM - 1] = mk<double>(c, 4);
  x->xrs_vdelinq = mk<double>(c, 4);
  x->xrs_vdelinqmon = mk<double *>(c, XRS_N_DELINQMON);
  x->xrs_vdelinqmon[0] = mk<double>(c, 4);
  x->xrs_vdelinqmon[2] = mk<double>(c, 4);
  x->xrs_holdback_groupp = mk<CMO__GROUP>(c);
  cm_xrs_free(c, &x);
  EXPECT_EQ(x, nullptr);

  auto *m = mk<CDOTEST_MODIV>(c);
  m->cdotestmodiv_n_issuer = 2;
  m->cdotestmodiv_issuer_names = mk<char *>(c, 2);
  m->cdotestmodiv_issuer_names[0] = text(c, "ISSUER A");
  m->cdotestmodiv_issuer_names[1] = text(c, "ISSUER B");
  m->cdotestmodiv_issuer_indcode = mk<int>(c, 2);
  m->cdotestmodiv_issuer_bals = mk<double>(c, 2);
  m->cdotestmodiv_issuer_unitscore = mk<double>(c, 2);
  m->cdotestmodiv_n_indstry = 1;
  m->cdotestmodiv_indstry_codes = mk<int>(c, 1);
  m->cdotestmodiv_indstry_names = mk<char *>(c, 1);
  m->cdotestmodiv_indstry_names[0] = text(c, "BANKS");
  m->cdotestmodiv_indstry_unitscores = mk<double>(c, 1);
  m->cdotestmodiv_indstry_divscores = mk<double>(c, 1);
  cm_free_cdotest_modiv(c, &m);
  EXPECT_EQ(m, nullptr);

  auto *r = mk<CDOTEST_DEBT_RATING>(c);
  r->cdotestdebt_n_assets = 3;
  r->cdotestdebt_asset_names = mk<char *>(c, 3);
  for (int i = 0; i < 3; i++)
    r->cdotestdebt_asset_names[i] = text(c, "ASSET");
  r->cdotestdebt_asset_balances = mk<double>(c, 3);
  r->cdotestdebt_asset_ratings = mk<int>(c, 3);
  cm_free_cdotest_debtp(c, &r);
  EXPECT_EQ(r, nullptr);
}

TEST(GroupWork, OvercollateralisationKeepsTheDealsClassesAndTrigger) {
  Deal d;
  CMO *c = d.c;
  CLASS classes[2]{};
  auto *oc = mk<OC_STRUCT>(c);
  oc->oc_nclasses = 2;
  oc->oc_vclassp = mk<CLASS *>(c, 2);
  oc->oc_vclassp[0] = &classes[0];
  oc->oc_vclassp[1] = &classes[1];
  oc->oc_vclass_targpct_init = mk<double>(c, 2);
  oc->oc_vclass_targpct_expr = mk<char *>(c, 2);
  oc->oc_vclass_targpct_expr[0] = formula("0.1");
  oc->oc_vclass_targpct_expr[1] = formula("0.2");
  oc->oc_stepdown_test_toptkn = formula("1");
  oc->oc_stepup_oct_stepdown_toptkn = formula("2");
  oc->oc_stepup_trigp = (struct TRIGGER *)&classes[0];  // borrowed: never freed
  cmo_free_oc_struct(c, &oc);
  EXPECT_EQ(oc, nullptr);
  cmo_free_oc_struct(c, &oc);
}

CM_DEAL_ENTITY *entity(CMO *c, int n_names) {
  auto *e = mk<CM_DEAL_ENTITY>(c);
  e->deal_entity_n_names = n_names;
  if (n_names) {
    e->deal_entity_v_names = mk<char *>(c, n_names);
    for (int i = 0; i < n_names; i++)
      e->deal_entity_v_names[i] = text(c, "TRUSTEE BANK");
    e->deal_entity_current_name = text(c, "TRUSTEE BANK");
  }
  return e;
}

TEST(GroupWork, DealEntities) {
  Deal d;
  CMO *c = d.c;
  CM_DEAL_ENTITY *list = entity(c, 2);
  list->deal_entity_next = entity(c, 0);  // a placeholder without names
  list->deal_entity_next->deal_entity_next = entity(c, 1);
  cm_free_deal_entity_list(c, &list);
  EXPECT_EQ(list, nullptr);
  cm_free_deal_entity_list(c, &list);
  CM_DEAL_ENTITY *one = entity(c, 3);
  cm_free_one_deal_entity(c, &one);
  EXPECT_EQ(one, nullptr);
}

FOOTNOTE_INFO *footnotes(CMO *c) {
  static char dictionary_name[] = "FN1";
  auto *f = mk<FOOTNOTE_INFO>(c);
  f->ft_name = dictionary_name;  // the dictionary's
  f->ft_next = mk<FOOTNOTE_INFO>(c);
  f->ft_next->ft_comment_flag = 1;
  f->ft_next->ft_description = text(c, "a comment of the deal");
  return f;
}

CM_DEALSTATS *stat(CMO *c, const char *name, int features, FOOTNOTE_INFO *fn) {
  auto *s = mk<CM_DEALSTATS>(c);
  s->dealstats_name = text(c, name);
  s->dealstats_strval = text(c, "NR");
  s->dealstat_features = features;
  s->dealstats_footnote_list = fn;
  return s;
}

TEST(GroupWork, StatisticsListsLeaveConstantsToTheirOwnList) {
  Deal d;
  CMO *c = d.c;
  // The constant statistic is the shared tail of the plain list; its
  // footnotes are borrowed by the plain statistic copied from it.
  FOOTNOTE_INFO *shared = footnotes(c);
  CM_DEALSTATS *constant = stat(c, "WAC", DEALSTAT_FEATURE_CONSTANT, shared);
  CM_DEALSTATS *plain = stat(c, "WAM", DEALSTAT_FEATURE_SHARED_FOOTNOTES, shared);
  plain->dealstats_next = constant;
  CM_DEALSTATS *list = plain;
  cm_free_dealstats_info(c, &list, 1);
  EXPECT_EQ(list, nullptr);
  EXPECT_STREQ(constant->dealstats_name, "WAC") << "the constant statistic stays";
  EXPECT_EQ(constant->dealstats_footnote_list, shared);
  CM_DEALSTATS *constants = constant;
  cm_free_dealstats_info(c, &constants, 0);
  EXPECT_EQ(constants, nullptr);
  CM_DEALSTATS *own = stat(c, "CPR", 0, footnotes(c));
  cm_free_one_dealstats(c, &own);
  EXPECT_EQ(own, nullptr);
}

TEST(GroupWork, DealLevelStatisticNamesGoWithTheDeal) {
  Deal d;
  CMO *c = d.c;
  c->cmo_cdu_const_dealstats = stat(c, "WAC", DEALSTAT_FEATURE_CONSTANT, nullptr);
  c->cmo_cdu_const_dealstats->dealstats_next = stat(c, "WALA", DEALSTAT_FEATURE_CONSTANT, nullptr);
  c->cmo_ignore_cdu_const_dealstats = stat(c, "WAM", DEALSTAT_FEATURE_CONSTANT, footnotes(c));
}

TEST(GroupWork, HoldbacksAndAdditionalCashFlows) {
  Deal d;
  CMO *c = d.c;
  // The requested group owns the request copy; a following group borrows
  // its release fractions.
  auto *requested = mk<ACCOUNT_HOLDBACK>(c);
  requested->ahb_ocmoahbp = mk<OCMO_ACCOUNT_HOLDBACK>(c);
  requested->ahb_ocmoahbp->ocmoahb_v_holdback = mk<double>(c, 3);
  requested->ahb_ocmoahbp->ocmoahb_v_release_frac = mk<double>(c, 3);
  requested->ahb_v_release_frac = requested->ahb_ocmoahbp->ocmoahb_v_release_frac;
  requested->ahb_v_release_amt = mk<double>(c, 3);
  requested->ahb_v_loss_amt = mk<double>(c, 3);
  auto *follower = mk<ACCOUNT_HOLDBACK>(c);
  follower->ahb_v_release_frac = requested->ahb_v_release_frac;
  follower->ahb_v_release_amt = mk<double>(c, 3);
  follower->ahb_v_loss_amt = mk<double>(c, 3);
  cm_free_group_ahbp(c, &follower);
  EXPECT_EQ(follower, nullptr);
  cm_free_group_ahbp(c, &requested);
  EXPECT_EQ(requested, nullptr);

  CMO__GROUP g{};
  cm_free_group_adcps(c, &g);  // an empty slot
  g.group_adcp[0] = mk<GROUP_ADDLCF>(c);
  g.group_adcp[0]->adc_ocmoadcp = mk<OCMO_ADDLCF>(c);
  g.group_adcp[0]->adc_ocmoadcp->ocmoadc_v_addlcf = mk<double>(c, 5);
  cm_free_group_adcps(c, &g);
  EXPECT_EQ(g.group_adcp[0], nullptr);
  OCMO_ADDLCF *req = mk<OCMO_ADDLCF>(c);
  cm_free_group_ocmoadcp(c, &req);
  EXPECT_EQ(req, nullptr);
}

}  // namespace
