// Participation notes after the parse: the tranches collected for fully
// associated PNOTE groups, the balance check of the issue month, loans
// replaced by their notes, and unlinking and re-linking around a
// collateral replacement.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "deal/cmoloan.h"
#include "parser/cmopars_post.h"

using namespace dealtest;

namespace {

// A loan L in ground group 1 split into notes N1 and N2 (each a pool of its
// own), tranches 1 and 2 paying them, and subset group 2 on group 1: a
// FULLY_ASSOCIATED PNOTE group selecting tags N1 and N2 that L belongs to.
// The records live here; the deal owns its groups and tranches.
struct Notes {
  std::deque<POOL_INFO> pools;
  std::deque<LOANATTR> attrs;
  std::deque<COMMERCIAL_PNOTE> notes;
  PI_INTERNAL internal{};
  PI_SUBSETG membership{};
  short subset_groups[2] = {-1, 2};
  char belongs[2] = {0, 1};
  Deal d;
  CMO *c = d.c;
  POOL_INFO *loan = nullptr;
  CMO__GROUP *subset = nullptr;

  POOL_INFO *pool(const char *id, int groupno) {
    POOL_INFO &p = pools.emplace_back();
    snprintf(p.pi_pnum, sizeof p.pi_pnum, "%s", id);
    p.pi_groupno = groupno;
    p.pi_origbal = 100;
    p.pi_factors[0] = 1;
    p.pi_loanattrp = &attrs.emplace_back();
    return &p;
  }
  COMMERCIAL_PNOTE *note(POOL_INFO *on, POOL_INFO *note_pool, const char *tag, int trno) {
    COMMERCIAL_PNOTE &n = notes.emplace_back();
    n.pnote_pip = note_pool;
    n.pnote_parent_pip = loan;
    n.pnote_tag = const_cast<char *>(tag);
    n.pnote_assoc_trno = trno;
    COMMERCIAL_PNOTE **tail = &on->pi_loanattrp->loanattr_pnote_list;
    while (*tail)
      tail = &(*tail)->pnote_next;
    *tail = &n;
    return &n;
  }
  TRANCHE *tranche(int no, double origbal) {
    auto *t = mk<TRANCHE>(c);
    snprintf(t->t_name, sizeof t->t_name, "T%d", no);
    t->t_trancheno = (short)no;
    t->t_origbal = origbal;
    TRANCHE **tail = &c->cmo_tranches;
    while (*tail)
      tail = &(*tail)->t_next;
    *tail = t;
    c->cmo_ntranches = no;
    return t;
  }

  Notes() {
    tranche(0, 0);
    tranche(1, 60);
    tranche(2, 40);
    c->cmo_deal_has_n_pnote_assoc_trs = 2;
    c->cmo_dont_allow_more_groups = 0;
    cm_setup_group(c, 0);
    cm_setup_group(c, 1);
    subset = cm_setup_group(c, 2);
    snprintf(subset->group_name, sizeof subset->group_name, "PN");
    subset->group_pnote_tag_strv = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
    for (const char *tag : {"N1", "N2"})
      orvelsys_strv_add(subset->group_pnote_tag_strv, orvelsys_cpymalloc(tag, &c->cmo_orvelsys, nullptr),
                        &c->cmo_orvelsys, nullptr);
    subset->group_pnote_assoc_ntrp = 999;
    c->cmo_n_subset_groups = 1;
    c->cmo_deal_has_fully_assoc_pnote_groups = 1;

    loan = pool("L", 1);
    POOL_INFO *n1 = pool("L-N1", 1), *n2 = pool("L-N2", 1);
    note(n1, n1, "N1", 1);  // a note pool heads its own list
    note(n2, n2, "N2", 2);
    note(loan, n1, "N1", 1);
    note(loan, n2, "N2", 2);
    n1->pi_origbal = 60;
    n2->pi_origbal = 40;
    // L's membership, as the subset-group step records it.
    membership.pisubsetg_nsubsetgroups = 1;
    membership.pisubsetg_vsubsetgroups = subset_groups;
    membership.pisubsetg_vsubsetgroup_belongs = belongs;
    internal.piinternal_subsetgp = &membership;
    loan->pi_internalp = (char *)&internal;
    c->cmo_mpip = loan;
    loan->pi_next = nullptr;
  }
  ~Notes() {
    c->cmo_mpip = nullptr;
    c->cmo_pnote_substed_pip_list = nullptr;
    c->cmo_last_pip = nullptr;
    for (TRANCHE *t = c->cmo_tranches; t; t = t->t_next)
      t->t_pnotep = nullptr;
  }
  std::vector<std::string> collected() const {
    std::vector<std::string> names;
    for (int i = 0; subset->group_pnote_assoc_vtrp && i < subset->group_pnote_assoc_ntrp; i++)
      names.push_back(subset->group_pnote_assoc_vtrp[i]->t_name);
    return names;
  }
  COMMERCIAL_PNOTE *own(int i) { return pools[(size_t)i].pi_loanattrp->loanattr_pnote_list; }
};

TEST(PnoteAssociations, AFullyAssociatedGroupCollectsTheTranchesOfItsNotes) {
  Notes f;
  ASSERT_EQ(deal_trap(f.c, [&] { cm_setup_group_pnote_assoc_vtrno(f.c, f.loan); }), 0) << f.d.top.msg();
  EXPECT_EQ(f.collected(), (std::vector<std::string>{"T1", "T2"}));
  EXPECT_EQ(f.subset->group_pnote_assoc_vtrp[2], nullptr) << "the list ends with NULL";
}

TEST(PnoteAssociations, ANoteWithoutTrancheIsReported) {
  Notes f;
  f.own(2)->pnote_assoc_trno = 0;
  EXPECT_NE(deal_trap(f.c, [&] { cm_setup_group_pnote_assoc_vtrno(f.c, f.loan); }), 0);
  EXPECT_NE(f.d.top.msg().find("fully associated PNOTE group \"PN\" contains a pnote L-N2(N2) that is not associated"),
            std::string::npos)
      << f.d.top.msg();
}

// More notes than the deal counted associated tranches: the list grows.
TEST(PnoteAssociations, TheTrancheListGrowsPastTheDealsCount) {
  Notes f;
  f.c->cmo_deal_has_n_pnote_assoc_trs = 0;
  ASSERT_EQ(deal_trap(f.c, [&] {
              cm_setup_group_pnote_assoc_vtrno(f.c, f.loan);
              cm_setup_group_pnote_assoc_vtrno(f.c, f.loan);
            }),
            0)
      << f.d.top.msg();
  EXPECT_EQ(f.collected(), (std::vector<std::string>{"T1", "T2", "T1", "T2"}));
  EXPECT_EQ(f.subset->group_pnote_assoc_vtrp[4], nullptr);
}

TEST(PnoteAssociations, TheBalanceCheckRunsInTheIssueMonthAtLevelTen) {
  struct Case {
    const char *what;
    double t2_origbal;
    int level;
    long latest_cdu;
    bool reported;
  } cases[] = {
      {"matching balances", 40, 10, 20240101, false},
      {"a mismatch in the issue month", 45, 10, 20240101, true},
      {"a mismatch below level 10", 45, 9, 20240101, false},
      {"a mismatch a month later", 45, 10, 20240201, false},
  };
  for (const Case &k : cases) {
    Notes f;
    f.c->cmo_cmoerrp->cmoerr_error_checking_level = k.level;
    f.c->cmo_issue_cdu_date = 20240101;
    f.c->cmo_latest_cdu_date = k.latest_cdu;
    cm_trancheno_to_trp(f.c, 2)->t_origbal = k.t2_origbal;
    const int code = deal_trap(f.c, [&] { cm_setup_group_pnote_assoc_vtrno(f.c, f.loan); });
    EXPECT_EQ(code != 0, k.reported) << k.what << ": " << f.d.top.msg();
    if (k.reported) {
      EXPECT_NE(f.d.top.msg().find("PNOTE \"N2\" (L-N2) origbal 40.00 not matching its associated tranche 45.00"),
                std::string::npos)
          << f.d.top.msg();
    }
  }
}

TEST(PnoteAssociations, WithoutSubsetGroupsNothingIsCollected) {
  Notes f;
  f.c->cmo_n_subset_groups = 0;
  ASSERT_EQ(deal_trap(f.c, [&] { cm_setup_group_pnote_assoc_vtrno(f.c, f.loan); }), 0) << f.d.top.msg();
  EXPECT_EQ(f.subset->group_pnote_assoc_vtrp, nullptr);
  EXPECT_EQ(f.subset->group_pnote_assoc_ntrp, 999);
}

TEST(PnoteAssociations, RemovedLinksComeBackOnReconnection) {
  Notes f;
  ASSERT_EQ(deal_trap(f.c, [&] { cm_setup_group_pnote_assoc_vtrno(f.c, f.loan); }), 0) << f.d.top.msg();
  // The note pools are the collateral after a replacement.
  f.c->cmo_mpip = &f.pools[1];
  f.pools[1].pi_next = &f.pools[2];
  cm_remove_group_pnote_assoc(f.c, f.subset);
  EXPECT_EQ(f.subset->group_pnote_assoc_ntrp, 0);
  EXPECT_EQ(cm_trancheno_to_trp(f.c, 1)->t_pnotep, nullptr);
  ASSERT_NE(f.subset->group_pnote_assoc_vtrp, nullptr) << "the list stays";
  f.c->cmo_deal_has_fully_assoc_pnote_groups = 0;
  ASSERT_EQ(deal_trap(f.c, [&] { cm_reconnect_group_pnote_assoc(f.c); }), 0) << f.d.top.msg();
  EXPECT_EQ(f.subset->group_pnote_assoc_ntrp, 2);
  EXPECT_EQ(f.c->cmo_deal_has_fully_assoc_pnote_groups, 1);
  EXPECT_EQ(cm_trancheno_to_trp(f.c, 1)->t_pnotep, f.own(1));
  EXPECT_EQ(cm_trancheno_to_trp(f.c, 2)->t_pnotep, f.own(2));

  // A collateral whose notes no longer pay one of the tranches: not fully associated.
  cm_remove_group_pnote_assoc(f.c, f.subset);
  f.pools[1].pi_next = nullptr;
  ASSERT_EQ(deal_trap(f.c, [&] { cm_reconnect_group_pnote_assoc(f.c); }), 0) << f.d.top.msg();
  EXPECT_EQ(f.subset->group_pnote_assoc_ntrp, 0);
}

TEST(PnoteAssociations, TheMainGroupsNotesStandInForTheirLoan) {
  Notes f;
  f.subset->group_is_pseudo = 5;
  f.c->cmo_pnote_types = 4;
  POOL_INFO *other = f.pool("OTHER", 1);
  f.loan->pi_next = other;
  cm_use_pnote_main_as_collat(f.c);
  std::vector<std::string> chain;
  for (POOL_INFO *p = f.c->cmo_mpip; p; p = p->pi_next)
    chain.push_back(p->pi_pnum);
  EXPECT_EQ(chain, (std::vector<std::string>{"L-N1", "L-N2", "OTHER"}));
  EXPECT_EQ(f.c->cmo_pnote_substed_pip_list, f.loan);
  EXPECT_EQ(f.loan->pi_next, nullptr);
  EXPECT_EQ(f.own(1)->pnote_main_as_collat, 1);
  EXPECT_EQ(f.own(2)->pnote_main_as_collat, 1);
}

TEST(PnoteAssociations, NoteSearchResumesAfterTheTagItFound) {
  Notes f;
  int pos = 0;
  EXPECT_EQ(cm_find_pnote_pip(f.c, f.loan, f.subset->group_pnote_tag_strv, &pos), &f.pools[1]);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(cm_find_pnote_pip(f.c, f.loan, f.subset->group_pnote_tag_strv, &pos), &f.pools[2]);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(cm_find_pnote_pip(f.c, f.loan, f.subset->group_pnote_tag_strv, &pos), nullptr);
  EXPECT_EQ(pos, 2);
}

}  // namespace
