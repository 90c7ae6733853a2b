// Sticky values of DYNAMIC DEFINE variables: saves, unsets and restores by
// mode bits, and the records going round through the recycle list.
#include <vector>

#include "../deal/deal_fixture.h"

using namespace dealtest;

namespace {

enum { DYNAMIC = 3, STICKY = 1, SLIPPERY = 0, NO_VALUE = -999 };

struct StickyDeal : Deal {
  DEFINEVAR *var(int type, int subtype) {
    auto *dv = mk<DEFINEVAR>(c);
    memset(dv, 0, sizeof *dv);
    dv->definevar_type = (signed char)type;
    dv->definevar_subtype = (signed char)subtype;
    dv->definevar_next = c->cmo_definevars;
    c->cmo_definevars = dv;
    if (!c->cmo_v_definevar_strv[type])
      c->cmo_v_definevar_strv[type] = orvelsys_strv_init(4, &c->cmo_orvelsys, nullptr);
    orvelsys_strv_add(c->cmo_v_definevar_strv[type], (const char *)dv, &c->cmo_orvelsys, nullptr);
    return dv;
  }
};

std::vector<DEFINEVAR_DYNAMIC_STICKY_INFO *> chain(DEFINEVAR_DYNAMIC_STICKY_INFO *r) {
  std::vector<DEFINEVAR_DYNAMIC_STICKY_INFO *> v;
  for (; r; r = r->definevardynamic_sticky_next)
    v.push_back(r);
  return v;
}

}  // namespace

TEST(StickyValues, ChangeAfterASaveIsUndoneByTheRestore) {
  StickyDeal d;
  DEFINEVAR *dv = d.var(DYNAMIC, STICKY);
  cm_set_dynamic_sticky_value(d.c, dv, 5, 3, nullptr);
  cm_reset_1_definevar_sticky(d.c, dv, 2);
  cm_set_dynamic_sticky_value(d.c, dv, 7, 3, nullptr);
  ASSERT_EQ(chain(dv->definevar_dynamic_stickyp).size(), 2u);
  EXPECT_EQ(dv->definevar_dynamic_stickyp->definevardynamic_sticky_value, 7);
  cm_reset_1_definevar_sticky(d.c, dv, 8);
  ASSERT_EQ(chain(dv->definevar_dynamic_stickyp).size(), 1u);
  EXPECT_EQ(dv->definevar_dynamic_stickyp->definevardynamic_sticky_value, 5);
  EXPECT_EQ(dv->definevar_dynamic_stickyp->definevardynamic_sticky_n_saves, 0);
  EXPECT_EQ(chain(dv->definevar_dynamic_recycle_stickyp).size(), 1u);

  // A save and a restore with nothing set between copy nothing.
  DEFINEVAR_DYNAMIC_STICKY_INFO *top = dv->definevar_dynamic_stickyp;
  cm_reset_1_definevar_sticky(d.c, dv, 2);
  cm_reset_1_definevar_sticky(d.c, dv, 8);
  EXPECT_EQ(dv->definevar_dynamic_stickyp, top);
  EXPECT_EQ(top->definevardynamic_sticky_n_saves, 0);
  EXPECT_EQ(top->definevardynamic_sticky_value, 5);
}

TEST(StickyValues, UnsetUnderASaveIsPendingAndGivesWayToTheSavedValue) {
  POOL_INFO pool{};
  for (bool referenced : {true, false}) {
    StickyDeal d;
    DEFINEVAR *dv = d.var(DYNAMIC, STICKY);
    cm_set_dynamic_sticky_value(d.c, dv, 5, 3, &pool);
    cm_reset_1_definevar_sticky(d.c, dv, 6);
    DEFINEVAR_DYNAMIC_STICKY_INFO *saved = dv->definevar_dynamic_stickyp;
    EXPECT_EQ(saved->definevardynamic_sticky_unset, 1);
    EXPECT_EQ(saved->definevardynamic_sticky_curper, 3) << "the value is kept for the saved state";
    if (referenced) {
      cm_set_dynamic_sticky_value(d.c, dv, 9, 3, &pool);
      ASSERT_NE(dv->definevar_dynamic_stickyp, saved);
      EXPECT_EQ(dv->definevar_dynamic_stickyp->definevardynamic_sticky_value, 9);
      EXPECT_EQ(saved->definevardynamic_sticky_unset, 0);
    }
    cm_reset_1_definevar_sticky(d.c, dv, 8);
    ASSERT_EQ(dv->definevar_dynamic_stickyp, saved) << (referenced ? "referenced" : "not referenced");
    EXPECT_EQ(saved->definevardynamic_sticky_value, 5);
    EXPECT_EQ(saved->definevardynamic_sticky_curper, 3);
    EXPECT_EQ(saved->definevardynamic_sticky_pip, &pool);
    EXPECT_EQ(saved->definevardynamic_sticky_unset, 0);
    EXPECT_EQ(saved->definevardynamic_sticky_n_saves, 0);
  }
}

TEST(StickyValues, SaveOverAPendingUnsetCopiesTheValueAway) {
  StickyDeal d;
  DEFINEVAR *dv = d.var(DYNAMIC, STICKY);
  cm_set_dynamic_sticky_value(d.c, dv, 5, 3, nullptr);
  cm_reset_1_definevar_sticky(d.c, dv, 6);
  cm_reset_1_definevar_sticky(d.c, dv, 2);
  auto stack = chain(dv->definevar_dynamic_stickyp);
  ASSERT_EQ(stack.size(), 2u);
  EXPECT_EQ(stack[0]->definevardynamic_sticky_curper, NO_VALUE) << "the live record has the unset";
  EXPECT_EQ(stack[0]->definevardynamic_sticky_n_saves, 1);
  EXPECT_EQ(stack[1]->definevardynamic_sticky_curper, 3);
  EXPECT_EQ(stack[1]->definevardynamic_sticky_unset, 0);
}

TEST(StickyValues, UnsetWithoutASaveAndFullReset) {
  StickyDeal d;
  DEFINEVAR *dv = d.var(DYNAMIC, STICKY);
  cm_set_dynamic_sticky_value(d.c, dv, 5, 3, nullptr);
  cm_reset_1_definevar_sticky(d.c, dv, 4);
  EXPECT_EQ(dv->definevar_dynamic_stickyp->definevardynamic_sticky_curper, NO_VALUE);
  EXPECT_EQ(dv->definevar_dynamic_stickyp->definevardynamic_sticky_unset, 0);
  cm_reset_1_definevar_sticky(d.c, dv, 4);
  EXPECT_EQ(dv->definevar_dynamic_stickyp->definevardynamic_sticky_curper, NO_VALUE);
  EXPECT_EQ(dv->definevar_dynamic_stickyp->definevardynamic_sticky_value, 5);

  // Three stacked records all go to the recycle list; the next set reuses one.
  cm_set_dynamic_sticky_value(d.c, dv, 1, 4, nullptr);
  cm_reset_1_definevar_sticky(d.c, dv, 2);
  cm_set_dynamic_sticky_value(d.c, dv, 2, 4, nullptr);
  cm_reset_1_definevar_sticky(d.c, dv, 2);
  cm_set_dynamic_sticky_value(d.c, dv, 3, 4, nullptr);
  auto stack = chain(dv->definevar_dynamic_stickyp);
  ASSERT_EQ(stack.size(), 3u);
  cm_reset_1_definevar_sticky(d.c, dv, 1 | 8);
  EXPECT_EQ(dv->definevar_dynamic_stickyp, nullptr);
  EXPECT_EQ(chain(dv->definevar_dynamic_recycle_stickyp), stack);
  cm_set_dynamic_sticky_value(d.c, dv, 8, 5, nullptr);
  EXPECT_EQ(dv->definevar_dynamic_stickyp, stack[0]);
  EXPECT_EQ(dv->definevar_dynamic_stickyp->definevardynamic_sticky_n_saves, 0);
  EXPECT_EQ(dv->definevar_dynamic_stickyp->definevardynamic_sticky_next, nullptr);
  EXPECT_EQ(chain(dv->definevar_dynamic_recycle_stickyp).size(), 2u);

  // A variable without a record is left alone by every mode.
  DEFINEVAR *empty = d.var(DYNAMIC, STICKY);
  for (int mode : {1, 2, 4, 6, 8})
    cm_reset_1_definevar_sticky(d.c, empty, mode);
  EXPECT_EQ(empty->definevar_dynamic_stickyp, nullptr);
  EXPECT_EQ(empty->definevar_dynamic_recycle_stickyp, nullptr);
}

TEST(StickyValues, DealResetReachesTheDynamicVariablesOnly) {
  StickyDeal d;
  DEFINEVAR *sticky = d.var(DYNAMIC, STICKY);
  DEFINEVAR *slippery = d.var(DYNAMIC, SLIPPERY);
  DEFINEVAR *other = d.var(2, STICKY);
  for (DEFINEVAR *dv : {sticky, slippery, other}) {
    cm_set_dynamic_sticky_value(d.c, dv, 5, 3, nullptr);
    dv->definevar_doing_eval = 1;
  }
  CMOENV *envp = cm_get_cur_cmoenvp(d.c);
  envp->cmoenv_dont_set_sticky_per = 1;

  cmo_reset_definevar_flags(d.c, 4);
  EXPECT_EQ(sticky->definevar_dynamic_stickyp->definevardynamic_sticky_curper, NO_VALUE);
  EXPECT_EQ(slippery->definevar_dynamic_stickyp->definevardynamic_sticky_curper, 3);
  EXPECT_EQ(other->definevar_dynamic_stickyp->definevardynamic_sticky_curper, 3);
  EXPECT_EQ(sticky->definevar_doing_eval, 1);
  EXPECT_EQ(envp->cmoenv_dont_set_sticky_per, 1);

  cmo_reset_definevar_flags(d.c, 1);
  EXPECT_EQ(envp->cmoenv_dont_set_sticky_per, 0);
  EXPECT_EQ(sticky->definevar_dynamic_stickyp, nullptr);
  EXPECT_NE(slippery->definevar_dynamic_stickyp, nullptr);
  EXPECT_EQ(sticky->definevar_doing_eval, 0);
  EXPECT_EQ(slippery->definevar_doing_eval, 0);
  EXPECT_EQ(other->definevar_doing_eval, 1);
}
