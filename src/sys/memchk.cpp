// Debug allocator: a chain of live blocks with a header in front of each,
// and a count of the tracked bytes in use and their peak. Single-threaded.
#include <cstring>
#include <initializer_list>

#include "sys/commutil.h"

static constexpr int32_t MCHK_LIVE = 18748;

int mchk_buff_offset = 0;
MCHK *mchk_anchor = nullptr;
double mchk_stat[7];

// The last element of the chain, so that every live block has a next one.
static MCHK mchk_anchor_seed;

static void sys_free(void *block) {
  orvelsys_free(block, 0, nullptr, nullptr);
}

static char *user_addr(MCHK *h) {
  return (char *)h + mchk_buff_offset;
}

// A pointer is taken as a tracked block only when it is found on the chain:
// the memory in front of a foreign block is never read, so a plain block is
// not mistaken for a tracked one and sanitizers stay quiet. The chain is
// searched from the newest block while tracking is on (blocks die young),
// from the oldest through the seed once the anchor is gone.
static MCHK *find_tracked(const void *ptr) {
  if (mchk_anchor) {
    for (MCHK *h = mchk_anchor; h && h != &mchk_anchor_seed; h = h->m_next)
      if (user_addr(h) == ptr)
        return h;
    return nullptr;
  }
  for (MCHK *h = mchk_anchor_seed.m_prev; h; h = h->m_prev)
    if (user_addr(h) == ptr)
      return h;
  return nullptr;
}

static void release_tracked(MCHK *h) {
  if (h->m_next)
    h->m_next->m_prev = h->m_prev;
  if (h->m_prev)
    h->m_prev->m_next = h->m_next;
  else if (mchk_anchor == h)
    mchk_anchor = h->m_next;
  if (mchk_anchor)
    mchk_stat[1] -= (double)h->m_bytes;
  h->m_id = 0;
  sys_free(h);
}

void chk_mem_start(void) {
  mchk_anchor = nullptr;
  // An offset that cannot hold the header would let it overlap the caller's bytes.
  if (mchk_buff_offset < (int)sizeof(MCHK)) {
    int offset = 0;
    for (int size : {16, 32, 64})
      if (!offset && (int)sizeof(MCHK) <= size)
        offset = size;
    if (!offset)
      errdie("MEMCHK: sizeof(MCHK) > 64");
    mchk_buff_offset = offset;
  }
  // Blocks of an earlier session that are still live stay on the chain, so
  // that they are still recognised when freed, and they count as in use:
  // freeing them later must not take the count below the bytes really held.
  MCHK *newest = nullptr;
  double live = 0;
  for (MCHK *h = mchk_anchor_seed.m_prev; h; h = h->m_prev) {
    newest = h;
    live += (double)h->m_bytes;
  }
  if (!newest) {
    mchk_anchor_seed = MCHK{};
    newest = &mchk_anchor_seed;
  }
  mchk_anchor = newest;
  mchk_stat[1] = live;
  mchk_stat[2] = live;
}

void chk_mem_end(void) {
  mchk_anchor = nullptr;
}

void *chk_malloc(int64_t nbytes) {
  if (!mchk_anchor)
    return orvelsys_sizemalloc_exact(nbytes, nullptr, nullptr);
  if (nbytes < 0 || nbytes > INT64_MAX - mchk_buff_offset)
    return nullptr;
  auto *h = (MCHK *)orvelsys_sizemalloc_exact(nbytes + mchk_buff_offset, nullptr, nullptr);
  if (!h)
    return nullptr;
  h->m_next = mchk_anchor;
  h->m_prev = nullptr;
  h->m_bytes = nbytes;
  h->m_id = MCHK_LIVE;
  mchk_anchor->m_prev = h;
  mchk_anchor = h;
  mchk_stat[1] += (double)nbytes;
  if (mchk_stat[1] > mchk_stat[2])
    mchk_stat[2] = mchk_stat[1];
  return user_addr(h);
}

void chk_free(void *ptr) {
  if (!ptr)
    errdie("MEMCHK: try to free NULL memory pointer");
  MCHK *h = find_tracked(ptr);
  if (h && h->m_id == MCHK_LIVE)
    release_tracked(h);
  else
    sys_free(ptr);
}

void *chk_realloc(void *ptr, int64_t nbytes) {
  if (!ptr && mchk_anchor)
    return chk_malloc(nbytes);
  // A tracked block is moved by copy also after tracking was switched off:
  // the system allocator never saw the caller's address and cannot resize it.
  MCHK *h = ptr ? find_tracked(ptr) : nullptr;
  if (h) {
    void *block = chk_malloc(nbytes);
    if (!block)
      return nullptr;
    memcpy(block, ptr, (size_t)(nbytes < h->m_bytes ? nbytes : h->m_bytes));
    release_tracked(h);
    return block;
  }
  // Nothing of the old block is known to be zeroed, so its whole new size
  // counts as old bytes and only a fresh block is cleared.
  return orvelsys_realloc(ptr, nbytes, nbytes, nullptr, nullptr);
}

double chk_mem_stat(int flag) {
  if (flag < 0 || flag >= (int)(sizeof mchk_stat / sizeof mchk_stat[0]))
    return 0;
  return mchk_stat[flag];
}
