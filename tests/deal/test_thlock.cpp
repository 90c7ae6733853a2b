// The recursive owner lock, alone and under several threads.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cmoerr_fixture.h"

namespace {

struct Lock {
  ORVEL_THLOCK lock{};
  Lock() { EXPECT_EQ(orvelsys_init_thlock(&lock), 0); }
  ~Lock() { orvelsys_delete_thlock(&lock); }
};

// Asks for the lock from a thread of its own.
int take_from_other_thread(ORVEL_THLOCK *lock, int wait, bool release) {
  int got = -2;
  std::thread t([&] {
    got = orvelsys_get_thlock(lock, wait, pthread_self());
    if (got == 1 && release) {
      TestDeal d;
      ORVEL_RELEASE_THLOCK_QA(d.cmop, lock);
    }
  });
  t.join();
  return got;
}

TEST(ThLock, HolderReentersAndNeedsAsManyReleases) {
  Lock l;
  TestDeal d;
  const ORVEL_THREAD_ID me = pthread_self();
  EXPECT_EQ(orvelsys_get_thlock(&l.lock, 0, me), 1);
  EXPECT_EQ(orvelsys_get_thlock(&l.lock, 0, me), 1);
  EXPECT_EQ(l.lock.thlock_in_use, 2u);
  EXPECT_EQ(take_from_other_thread(&l.lock, 0, false), 0);
  ORVEL_RELEASE_THLOCK_QA(d.cmop, &l.lock);
  EXPECT_EQ(take_from_other_thread(&l.lock, 0, false), 0);
  ORVEL_RELEASE_THLOCK_QA(d.cmop, &l.lock);
  EXPECT_EQ(take_from_other_thread(&l.lock, 0, true), 1);
  EXPECT_EQ(l.lock.thlock_in_use, 0u);
}

TEST(ThLock, ThreadIdZeroNeverReenters) {
  Lock l;
  EXPECT_EQ(orvelsys_get_thlock(&l.lock, 0, 0), 1);
  EXPECT_EQ(orvelsys_get_thlock(&l.lock, 0, 0), 0);
  EXPECT_EQ(l.lock.thlock_in_use, 1u);
  TestDeal d;
  ORVEL_RELEASE_THLOCK_QA(d.cmop, &l.lock);
}

TEST(ThLock, WaiterBlocksUntilTheLastRelease) {
  Lock l;
  TestDeal d;
  const ORVEL_THREAD_ID me = pthread_self();
  ASSERT_EQ(orvelsys_get_thlock(&l.lock, 1, me), 1);
  ASSERT_EQ(orvelsys_get_thlock(&l.lock, 1, me), 1);
  std::atomic<int> got{-2};
  std::thread waiter([&] {
    got = orvelsys_get_thlock(&l.lock, 1, pthread_self());
    TestDeal wd;
    ORVEL_RELEASE_THLOCK_QA(wd.cmop, &l.lock);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(got.load(), -2);
  ORVEL_RELEASE_THLOCK_QA(d.cmop, &l.lock);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(got.load(), -2) << "one release of two must not free the lock";
  ORVEL_RELEASE_THLOCK_QA(d.cmop, &l.lock);
  waiter.join();
  EXPECT_EQ(got.load(), 1);
}

TEST(ThLock, HandOverToAnotherThread) {
  Lock l;
  TestDeal d;
  ASSERT_EQ(orvelsys_get_thlock(&l.lock, 0, pthread_self()), 1);
  ORVEL_TRANSF_THLOCK_QA(d.cmop, &l.lock, 1, 0);
  EXPECT_EQ(l.lock.thlock_by_threadt, (ORVEL_THREAD_ID)0);
  EXPECT_EQ(take_from_other_thread(&l.lock, 0, false), 0) << "still taken after the giving side";
  std::thread taker([&] {
    TestDeal td;
    ORVEL_TRANSF_THLOCK_QA(td.cmop, &l.lock, 0, pthread_self());
    EXPECT_TRUE(pthread_equal(l.lock.thlock_by_threadt, pthread_self()));
    EXPECT_EQ(l.lock.thlock_in_use, 1u);
    ORVEL_RELEASE_THLOCK_QA(td.cmop, &l.lock);
  });
  taker.join();
  EXPECT_EQ(l.lock.thlock_in_use, 0u);
  EXPECT_EQ(take_from_other_thread(&l.lock, 0, true), 1);
}

TEST(ThLock, ConsistencyChecksRaiseThroughTheDeal) {
  struct Case {
    const char *what;
    int depth_wanted;  // taken this many times before the step
    bool by_other;     // taken by another thread
    int step;          // 0 release, 1 hand-over, 2 delete
    const char *message;
  } cases[] = {
      {"release of a free lock", 0, false, 0, "ORVEL_RELEASE_THLOCK_QA: thlock not locked"},
      {"release of another's lock", 1, true, 0, "ORVEL_RELEASE_THLOCK_QA: thlock locked by other thread"},
      {"hand-over at depth 2", 2, false, 1, "ORVEL_TRANSF_THLOCK_QA: thlock != 1"},
      {"hand-over of a free lock", 0, false, 1, "ORVEL_TRANSF_THLOCK_QA: thlock != 1"},
      {"delete while taken", 1, false, 2, "ORVEL_DELETE_THLOCK_QA: thlock still locked"},
  };
  for (const Case &c : cases) {
    Lock l;
    TestDeal d;
    // The other holder keeps the lock until the check has run, then releases it itself.
    std::atomic<int> stage{0};
    std::thread other;
    if (c.by_other) {
      other = std::thread([&] {
        orvelsys_get_thlock(&l.lock, 0, pthread_self());
        stage = 1;
        while (stage.load() != 2)
          sched_yield();
        TestDeal od;
        ORVEL_RELEASE_THLOCK_QA(od.cmop, &l.lock);
      });
      while (stage.load() != 1)
        sched_yield();
    }
    for (int i = 0; !c.by_other && i < c.depth_wanted; i++)
      orvelsys_get_thlock(&l.lock, 0, pthread_self());
    const int code = trap_code(d.cmop, [&] {
      if (c.step == 0)
        ORVEL_RELEASE_THLOCK_QA(d.cmop, &l.lock);
      else if (c.step == 1)
        ORVEL_TRANSF_THLOCK_QA(d.cmop, &l.lock, 1, 0);
      else
        ORVEL_DELETE_THLOCK_QA(d.cmop, &l.lock);
    });
    EXPECT_EQ(code, CMO_JUMP_RUNTIME) << c.what;
    EXPECT_EQ(d.msg(), c.message) << c.what;
    // Leave the lock free so that it can be deleted.
    if (c.by_other) {
      stage = 2;
      other.join();
    }
    while (l.lock.thlock_in_use > 0)
      ORVEL_RELEASE_THLOCK_QA(d.cmop, &l.lock);
  }
}

TEST(ThLock, DeleteOfAFreeLockClearsIt) {
  ORVEL_THLOCK lock{};
  ASSERT_EQ(orvelsys_init_thlock(&lock), 0);
  TestDeal d;
  ORVEL_DELETE_THLOCK_QA(d.cmop, &lock);
  EXPECT_EQ(lock.thlock_mutex, nullptr);
  EXPECT_EQ(lock.thlock_in_use_mutex, nullptr);
  EXPECT_EQ(lock.thlock_cond.cond_initzed, 0);
  orvelsys_delete_thlock(&lock);  // deleting twice is harmless
}

// Threads increment a plain counter in a read, yield, write pattern with
// nested takes; without the lock increments are lost.
TEST(ThLock, SeveralThreadsNeverLoseAnUpdate) {
  Lock l;
  constexpr int threads = 8, rounds = 400;
  long counter = 0;
  std::vector<std::thread> pool;
  std::atomic<int> refused{0};
  for (int t = 0; t < threads; t++) {
    pool.emplace_back([&, t] {
      TestDeal d;
      const ORVEL_THREAD_ID me = pthread_self();
      for (int i = 0; i < rounds; i++) {
        if ((i + t) % 5 == 0) {
          // Some takers do not wait: they retry.
          while (orvelsys_get_thlock(&l.lock, 0, me) == 0) {
            refused++;
            sched_yield();
          }
        } else {
          ASSERT_EQ(orvelsys_get_thlock(&l.lock, 1, me), 1);
        }
        ASSERT_EQ(orvelsys_get_thlock(&l.lock, 1, me), 1);  // re-entry
        const long v = counter;
        sched_yield();
        counter = v + 1;
        ORVEL_RELEASE_THLOCK_QA(d.cmop, &l.lock);
        ORVEL_RELEASE_THLOCK_QA(d.cmop, &l.lock);
      }
    });
  }
  for (auto &th : pool)
    th.join();
  EXPECT_EQ(counter, (long)threads * rounds);
  EXPECT_EQ(l.lock.thlock_in_use, 0u);
}

}  // namespace
