// The holder-side steps of the recursive owner lock; their consistency
// checks raise through the deal's error raiser.
#include "sys/commutil.h"
#include "deal/cmo.h"

// The lock's depth and owner are read and written atomically, as the lock
// itself does (sys/thlock.cpp).
static uint32_t depth_of(const ORVEL_THLOCK *lock) {
  return __atomic_load_n(&lock->thlock_in_use, __ATOMIC_ACQUIRE);
}
static void set_depth(ORVEL_THLOCK *lock, uint32_t depth) {
  __atomic_store_n(&lock->thlock_in_use, depth, __ATOMIC_RELEASE);
}
static ORVEL_THREAD_ID owner_of(const ORVEL_THLOCK *lock) {
  return __atomic_load_n(&lock->thlock_by_threadt, __ATOMIC_ACQUIRE);
}
static void set_owner(ORVEL_THLOCK *lock, ORVEL_THREAD_ID threadt) {
  __atomic_store_n(&lock->thlock_by_threadt, threadt, __ATOMIC_RELEASE);
}

void ORVEL_RELEASE_THLOCK_QA(CMO *cmop, ORVEL_THLOCK *lock) {
  if (depth_of(lock) == 0) {
    cm_errdie(cmop, 0, nullptr, "ORVEL_RELEASE_THLOCK_QA: thlock not locked", "", "");
    return;
  }
  const ORVEL_THREAD_ID owner = owner_of(lock);
  if (owner != 0 && !pthread_equal(owner, pthread_self())) {
    cm_errdie(cmop, 0, nullptr, "ORVEL_RELEASE_THLOCK_QA: thlock locked by other thread", "", "");
    return;
  }
  pthread_mutex_lock(lock->thlock_in_use_mutex);
  const uint32_t depth = depth_of(lock);
  if (depth > 0) {
    set_depth(lock, depth - 1);
    if (depth == 1) {
      pthread_mutex_unlock(lock->thlock_mutex);
      pthread_cond_signal(&lock->thlock_cond.cond_t);
    }
  }
  pthread_mutex_unlock(lock->thlock_in_use_mutex);
}

void ORVEL_TRANSF_THLOCK_QA(CMO *cmop, ORVEL_THLOCK *lock, int giving, ORVEL_THREAD_ID threadt) {
  if (depth_of(lock) != 1) {
    cm_errdie(cmop, 0, nullptr, "ORVEL_TRANSF_THLOCK_QA: thlock != 1", "", "");
    return;
  }
  if (giving) {
    set_owner(lock, 0);
    if (pthread_mutex_unlock(lock->thlock_mutex) != 0)
      cm_errdie(cmop, 0, nullptr, "THREAD_MUTEX_UNLOCK failed", "", "");
    return;
  }
  set_owner(lock, threadt);
  if (pthread_mutex_lock(lock->thlock_mutex) != 0)
    cm_errdie(cmop, 0, nullptr, "THREAD_MUTEX_LOCK failed", "", "");
}

void ORVEL_DELETE_THLOCK_QA(CMO *cmop, ORVEL_THLOCK *lock) {
  if (depth_of(lock) > 0) {
    cm_errdie(cmop, 0, nullptr, "ORVEL_DELETE_THLOCK_QA: thlock still locked", "", "");
    return;
  }
  orvelsys_delete_thlock(lock);
}
