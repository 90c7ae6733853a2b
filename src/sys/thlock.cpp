// The recursive owner lock.
#include "sys/commutil.h"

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

static ORVEL_MUTEX_T new_mutex() {
  // Locks live outside any deal's allocation context.
  auto *m = (pthread_mutex_t *)orvelsys_sizemalloc_exact(sizeof(pthread_mutex_t), nullptr, nullptr);
  if (!m)
    return nullptr;
  if (pthread_mutex_init(m, nullptr) != 0) {
    orvelsys_free(m, sizeof(pthread_mutex_t), nullptr, nullptr);
    return nullptr;
  }
  return m;
}

int orvelsys_init_thlock(ORVEL_THLOCK *lock) {
  lock->thlock_mutex = new_mutex();
  if (!lock->thlock_mutex)
    return -1;
  lock->thlock_in_use_mutex = new_mutex();
  if (!lock->thlock_in_use_mutex)
    return -1;
  if (pthread_cond_init(&lock->thlock_cond.cond_t, nullptr) != 0) {
    lock->thlock_cond.cond_initzed = 0;
    return -1;
  }
  lock->thlock_cond.cond_initzed = 1;
  set_depth(lock, 0);
  return 0;
}

int orvelsys_get_thlock(ORVEL_THLOCK *lock, int wait, ORVEL_THREAD_ID threadt) {
  if (depth_of(lock) > 0) {
    // Only the owner itself can have stored its own id, so this test needs no guard.
    if (threadt != 0 && threadt == owner_of(lock)) {
      set_depth(lock, depth_of(lock) + 1);
      return 1;
    }
    if (!wait)
      return 0;
  }
  if (pthread_mutex_lock(lock->thlock_in_use_mutex) != 0)
    return -1;
  int result;
  for (;;) {
    if (depth_of(lock) == 0) {
      set_owner(lock, threadt);
      set_depth(lock, 1);
      // At depth 0 nobody holds the lock mutex, so a try cannot miss; it also keeps
      // the take and the release from forming opposite lock orders.
      result = pthread_mutex_trylock(lock->thlock_mutex) == 0 ? 1 : -1;
      if (result < 0) {
        // Leave the lock free rather than half taken.
        set_depth(lock, 0);
        set_owner(lock, 0);
      }
      break;
    }
    if (!wait) {
      result = 0;
      break;
    }
    pthread_cond_wait(&lock->thlock_cond.cond_t, lock->thlock_in_use_mutex);
  }
  if (pthread_mutex_unlock(lock->thlock_in_use_mutex) != 0)
    return -1;
  return result;
}

static void delete_mutex(ORVEL_MUTEX_T *loc_m) {
  // A mutex that will not die is left allocated rather than freed under a user.
  if (*loc_m && pthread_mutex_destroy(*loc_m) == 0)
    orvelsys_free(*loc_m, sizeof(pthread_mutex_t), nullptr, nullptr);
  *loc_m = nullptr;
}

void orvelsys_delete_thlock(ORVEL_THLOCK *lock) {
  delete_mutex(&lock->thlock_mutex);
  delete_mutex(&lock->thlock_in_use_mutex);
  if (lock->thlock_cond.cond_initzed == 1) {
    pthread_cond_destroy(&lock->thlock_cond.cond_t);
    lock->thlock_cond.cond_initzed = 0;
  }
  set_depth(lock, 0);
}

void orvelsys_thread_trace(int, const char *, ...) {}

ORVEL_THREAD_ID orvelsys_thread_self(void) {
  return pthread_self();
}
