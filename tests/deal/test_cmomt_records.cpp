// What the calling thread works with: its connected environment's error
// record, environment, cash-flow records and assumptions while it has one,
// the deal's after; its thread deal; and the environment cache of traps.
#include <gtest/gtest.h>

#include <thread>

#include "deal_fixture.h"

using dealtest::Deal;
using dealtest::mk;

namespace {

// A deal with a thread control in the cash-flow phase and one environment
// with records of its own. Connecting sets the calling thread's key the way
// the connection of an environment does.
struct Threaded {
  Deal d;
  CMO *c = nullptr;
  CMOTH_CTRL *ctrl = nullptr;
  CMOTH_ENV env{};
  CMOERR env_err{};
  CMOENV env_env{};
  MB env_pool{}, env_util{};
  CFASSUM env_cfa{};
  CMOTH_CFASSUM holder{};
  Threaded() {
    c = d.c;
    cm_thread_init_cmoth_ctrlp(c, nullptr);
    ctrl = c->cmo_thread_ctrlp;
    ctrl->cmoth_ctrl_active = 2;
    env.cmoth_env_cmoerrp = &env_err;
    env.cmoth_env_cmoenvp = &env_env;
    env.cmoth_env_pool_mbp = &env_pool;
    env.cmoth_env_util_mbp = &env_util;
    holder.cmoth_cfassum_activep = &env_cfa;
    env.cmoth_env_cfassump = &holder;
  }
  ~Threaded() {
    disconnect();
    ctrl->cmoth_ctrl_active = 0;
  }
  void connect(CMO *thread_deal = nullptr) {
    pthread_setspecific(ctrl->cmoth_ctrl_thread_envp.key_t, &env);
    if (thread_deal)
      pthread_setspecific(ctrl->cmoth_ctrl_thread_cmop.key_t, thread_deal);
  }
  void disconnect() { pthread_setspecific(ctrl->cmoth_ctrl_thread_envp.key_t, nullptr); }
};

TEST(ThreadAccessors, ConnectedThreadGetsItsEnvironmentsRecordsAndTheDealsAfter) {
  Threaded t;
  CMO *c = t.c;
  t.connect();
  EXPECT_EQ(cm_thread_get_cmoerrp(c), &t.env_err);
  EXPECT_EQ(cm_get_cur_cmoerrp(c), &t.env_err);
  EXPECT_EQ(cm_thread_get_cmoenvp(c), &t.env_env);
  EXPECT_EQ(cm_thread_get_pool_mbp(c), &t.env_pool);
  EXPECT_EQ(cm_thread_get_util_mbp(c), &t.env_util);
  EXPECT_EQ(cm_thread_get_cfassump(c), &t.env_cfa);
  EXPECT_EQ(cm_thread_get_cmoth_cfassump(c), &t.holder);
  // Another thread has no environment of its own: it sees the deal's.
  CMOERR *other = nullptr;
  std::thread([&] { other = cm_thread_get_cmoerrp(c); }).join();
  EXPECT_EQ(other, c->cmo_cmoerrp);
  t.disconnect();
  EXPECT_EQ(cm_thread_get_cmoerrp(c), c->cmo_cmoerrp);
  EXPECT_EQ(cm_get_cur_cmoerrp(c), c->cmo_cmoerrp);
  EXPECT_EQ(cm_thread_get_cmoenvp(c), c->cmo_cmoenvp);
  EXPECT_EQ(cm_thread_get_pool_mbp(c), c->cmo_pool_mbp);
  EXPECT_EQ(cm_thread_get_cmoth_cfassump(c), nullptr);
  EXPECT_EQ(cm_thread_get_cfassump(c), &t.d.top.ocmo.ocmo_cfassum) << "the caller's record is in force";
}

TEST(ThreadAccessors, AnErrorRaisedOnAConnectedThreadLandsInItsEnvironmentsRecord) {
  Threaded t;
  CMO *c = t.c;
  t.connect();
  EXPECT_EQ(deal_trap(c, [&] { cm_errdie(c, 0, nullptr, "worker broke", "", ""); }), CMO_JUMP_RUNTIME);
  EXPECT_STREQ(t.env_err.cmoerr_errbuff, "worker broke");
  EXPECT_STRNE(c->cmo_cmoerrp->cmoerr_errbuff, "worker broke");
  t.disconnect();
  EXPECT_EQ(deal_trap(c, [&] { cm_errdie(c, 0, nullptr, "deal broke", "", ""); }), CMO_JUMP_RUNTIME);
  EXPECT_STREQ(c->cmo_cmoerrp->cmoerr_errbuff, "deal broke");
  EXPECT_STREQ(t.env_err.cmoerr_errbuff, "worker broke");
}

TEST(ThreadAccessors, ThreadDealIsTheDealFirstConnectedForAndTheMatriarchStaysTheTop) {
  Threaded t;
  CMO *kid = make_child(t.c, "KID");
  EXPECT_EQ(cm_thread_get_thread_top_cmop(kid), t.c) << "no thread deal yet";
  t.connect(kid);
  EXPECT_EQ(cm_thread_get_thread_top_cmop(t.c), kid);
  EXPECT_EQ(cm_thread_get_matriarch_cmop(kid), t.c);
  pthread_setspecific(t.ctrl->cmoth_ctrl_thread_cmop.key_t, nullptr);
}

TEST(ThreadAccessors, SettingThePoolRecordReturnsTheGivenRecord) {
  Threaded t;
  CMO *c = t.c;
  MB *deals = c->cmo_pool_mbp;
  MB mine{};
  t.connect();
  EXPECT_EQ(cm_thread_set_pool_mbp(c, &mine), &mine);
  EXPECT_EQ(t.env.cmoth_env_pool_mbp, &mine);
  EXPECT_EQ(c->cmo_pool_mbp, deals);
  t.disconnect();
  MB other{};
  EXPECT_EQ(cm_thread_set_pool_mbp(c, &other), &other);
  EXPECT_EQ(c->cmo_pool_mbp, &other);
  c->cmo_pool_mbp = deals;
}

TEST(ThreadAccessors, EnvironmentCacheStaysWhileOwnedAndReloadsAfterGiveBack) {
  Threaded t;
  CMO *c = t.c;
  ASSERT_EQ(orvelsys_init_thlock(&t.env.cmoth_env_thlock), 0);
  ASSERT_EQ(cm_thread_get_thlock(&t.env.cmoth_env_thlock, 1, pthread_self()), 1);
  t.connect();
  CMOTH_ENV *cached = nullptr;
  ORVEL_THREAD_ID tid{};
  EXPECT_EQ(cm_thread_get_cmoth_envp(c, &cached, &tid), 1);
  EXPECT_EQ(cached, &t.env);
  EXPECT_TRUE(pthread_equal(tid, pthread_self()));
  EXPECT_EQ(cm_thread_get_cmoth_envp(c, &cached, &tid), 0) << "still owned: valid";
  // Given back and disconnected: the cache reloads from the key.
  ORVEL_RELEASE_THLOCK_QA(c, &t.env.cmoth_env_thlock);
  t.disconnect();
  EXPECT_EQ(cm_thread_get_cmoth_envp(c, &cached, &tid), 1);
  EXPECT_EQ(cached, nullptr);
  orvelsys_delete_thlock(&t.env.cmoth_env_thlock);
}

TEST(ThreadAccessors, WorkerErrorFlagIsRaisedOnlyWithAControl) {
  Threaded t;
  cm_thread_raise_errdie(t.c);
  EXPECT_EQ(t.ctrl->cmoth_ctrl_errdie_raised, 1);
  Deal plain;
  cm_thread_raise_errdie(plain.c);  // nothing to set
  EXPECT_EQ(plain.c->cmo_thread_ctrlp, nullptr);
}

}  // namespace

namespace {

void free_record(CMO *c, MB **loc) {
  cmo_mb_free(c, *loc, 0);
  orvelsys_free(*loc, 0, &c->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

TEST(ThreadAccessors, ConnectedThreadMakesItsOwnScratchPoolRecordsOnFirstUse) {
  Threaded t;
  CMO *c = t.c;
  c->cmo_max_cf_vectsize = 30;
  c->cmo_pool_mbp = cmomb_alloc_realloc(c, nullptr, 1, 0);
  t.env.cmoth_env_pool_mbp = c->cmo_pool_mbp;
  t.connect();
  MB *shifted = cm_thread_get_shifted_pool_mbp(c);
  EXPECT_EQ(cm_thread_get_shifted_pool_mbp(c), shifted);
  EXPECT_EQ(c->cmo_shifted_pool_mbp, nullptr) << "the deal's shared record is not made";
  MB *sl = cm_thread_get_stltsf_pool_mbp(c, 3);
  EXPECT_EQ(cm_thread_get_stltsf_pool_mbp(c, 3), sl);
  EXPECT_EQ(c->cmo_stltsf_v_pool_mbps, nullptr);
  EXPECT_EQ(sl->mb_alloc_max_cf_vectsize, 30);
  cm_thread_free_v_stltsf_pool_mbps(c, nullptr);
  EXPECT_EQ(t.env.cmoth_env_v_stltsf_pool_mbps, nullptr);
  t.disconnect();
  EXPECT_EQ(cm_thread_get_shifted_pool_mbp(c), c->cmo_shifted_pool_mbp) << "the deal's shared record";
  free_record(c, &t.env.cmoth_env_shifted_pool_mbp);
}

TEST(ThreadAccessors, AWorkersPoolRecordFollowsTheDealsAdditionalVectors) {
  Threaded t;
  CMO *c = t.c;
  c->cmo_max_cf_vectsize = 30;
  c->cmo_dskio_make_vectors[135] = 1;
  c->cmo_pool_mbp = cmomb_alloc_realloc(c, nullptr, 1, 0);
  c->cmo_dskio_make_vectors[135] = 0;
  MB *own = cmomb_alloc_realloc(c, nullptr, 1, 0);
  ASSERT_EQ(own->mb_vaddl_vects[1], nullptr);
  t.env.cmoth_env_pool_mbp = own;
  t.connect();
  cm_thread_get_stltsf_pool_mbp(c, 0);
  c->cmo_dskio_make_vectors[137] = 1;
  ASSERT_EQ(deal_trap(c, [&] { cm_alloc_free_mb_addlvects(c); }), 0) << c->cmo_cmoerrp->cmoerr_errbuff;
  EXPECT_NE(own->mb_vaddl_vects[1], nullptr) << "taken from the deal's pool record";
  EXPECT_NE(own->mb_vaddl_vects[3], nullptr);
  EXPECT_EQ(own->mb_addl_vects_bitflag, 0xAu);
  EXPECT_EQ(t.env.cmoth_env_v_stltsf_pool_mbps, nullptr) << "remade with the new shape on next use";
  t.disconnect();
  free_record(c, &own);
}

}  // namespace
