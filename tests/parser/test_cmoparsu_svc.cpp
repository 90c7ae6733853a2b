// Tranches and payment blocks found by number on the deal's lists: the
// highest number, blocks linked after the block vector, duplicates and the
// numbers a deal does not have.
#include <algorithm>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"

using namespace dealtest;

namespace {

// Tranches with the given numbers, in list order; the count is the highest.
std::vector<TRANCHE *> tranches(CMO *c, std::vector<int> numbers) {
  std::vector<TRANCHE *> out;
  TRANCHE **link = &c->cmo_tranches;
  for (int n : numbers) {
    auto *t = mk<TRANCHE>(c);
    t->t_trancheno = (short)n;
    *link = t;
    link = &t->t_next;
    out.push_back(t);
    c->cmo_ntranches = std::max(c->cmo_ntranches, n);
  }
  return out;
}

// Blocks with the given numbers, in list order; the vector holds the first
// n_vector of them at their numbers.
std::vector<PAYBLOCK *> blocks(CMO *c, std::vector<int> numbers, int n_vector) {
  std::vector<PAYBLOCK *> out;
  PAYBLOCK **link = &c->cmo_blocks;
  for (int n : numbers) {
    auto *b = mk<PAYBLOCK>(c);
    b->pb_blockno = n;
    *link = b;
    link = &b->pb_next;
    out.push_back(b);
    c->cmo_nblocks = std::max(c->cmo_nblocks, n);
  }
  if (n_vector > 0) {
    c->cmo_vblocks = mk<PAYBLOCK *>(c, n_vector);
    c->cmo_n_vblocks = n_vector;
    for (PAYBLOCK *b : out)
      if (b->pb_blockno < n_vector)
        c->cmo_vblocks[b->pb_blockno] = b;
  }
  return out;
}

// Looks a number up and checks the record found at list position found, or
// the missing-number error ("<message> (<number>)") for found -1.
template <class T>
void expect_lookup(Deal &d, T *(*lookup)(CMO *, int), const char *message, int asked, const std::vector<T *> &list,
                   int found) {
  T *got = nullptr;
  const int code = deal_trap(d.c, [&] { got = lookup(d.c, asked); });
  if (found < 0) {
    EXPECT_NE(code, 0);
    EXPECT_EQ(d.top.msg(), std::string(message) + " (" + std::to_string(asked) + ")");
  } else {
    EXPECT_EQ(code, 0) << d.top.msg();
    EXPECT_EQ(got, list[found]);
  }
}

const char *const kNoTranche = "CMO_TRANCHENO_P: vtranches==NULL, trno not found";
const char *const kNoBlock = "CMO_BLOCKNO_P: vblocks==NULL, blk# not found";

TEST(LookupByNumber, TranchesAreFoundOnTheList) {
  struct Case {
    const char *what;
    std::vector<int> numbers;
    int asked;
    int found; /* position in the list, -1 for the missing-number error */
  } cases[] = {
      {"residual", {0, 1, 2, 3}, 0, 0},
      {"the highest number", {0, 1, 2, 3}, 3, 3},
      {"out of list order", {0, 3, 1, 2}, 2, 3},
      {"duplicate: the nearer the head", {0, 2, 2}, 2, 1},
      {"past the highest", {0, 1, 2}, 7, -1},
      {"negative", {0, 1}, -1, -1},
      {"empty list", {}, 0, -1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Deal d;
    std::vector<TRANCHE *> ts = tranches(d.c, k.numbers);
    // A vector the lookup must not use.
    d.c->cmo_vtranches = mk<TRANCHE *>(d.c, 8);
    expect_lookup(d, cmo_trancheno_p, kNoTranche, k.asked, ts, k.found);
  }
}

TEST(LookupByNumber, BlocksPastTheVectorAndOnTheList) {
  struct Case {
    const char *what;
    std::vector<int> numbers;
    int n_vector;
    int asked;
    int found; /* position in the list, -1 for the missing-number error */
  } cases[] = {
      {"without a vector", {1, 2, 3}, 0, 3, 2},
      {"inside the vector, from the list", {1, 2, 3}, 3, 2, 1},
      {"linked after the vector's last block", {1, 2, 3, 4}, 3, 4, 3},
      {"the vector's length itself", {1, 2, 3}, 3, 3, 2},
      {"a lower number found from the head", {1, 2, 3, 5}, 3, 1, 0},
      {"a number past the vector linked before its last block", {1, 7, 2}, 3, 7, 1},
      {"duplicate: the nearer the head", {1, 2, 2}, 0, 2, 1},
      {"block 0 is no block", {1, 2}, 3, 0, -1},
      {"past every block", {1, 2}, 3, 9, -1},
      {"empty list", {}, 0, 1, -1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Deal d;
    std::vector<PAYBLOCK *> bs = blocks(d.c, k.numbers, k.n_vector);
    expect_lookup(d, cmo_blockno_p, kNoBlock, k.asked, bs, k.found);
  }
}

TEST(LookupByNumber, ClassesAreFoundOnTheList) {
  struct Case {
    const char *what;
    std::vector<int> numbers;
    int asked;
    int found; /* position in the list, -1 for the missing-number error */
  } cases[] = {
      {"out of list order", {2, 1, 3}, 1, 1},
      {"duplicate: the nearer the head", {1, 2, 2}, 2, 1},
      {"missing", {1, 2}, 7, -1},
      {"empty list", {}, 1, -1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Deal d;
    std::vector<CLASS *> cs;
    CLASS **link = &d.c->cmo_classes;
    for (int n : k.numbers) {
      auto *c = mk<CLASS>(d.c);
      c->class_classno = n;
      *link = c;
      link = &c->class_next;
      cs.push_back(c);
    }
    expect_lookup(d, cmo_classno_p, "CMO_CLASSNO_P: vclasses==NULL, class# not found", k.asked, cs, k.found);
  }
}

TEST(LookupByNumber, AVectorEntryIsNeverTakenByItsIndex) {
  Deal d;
  std::vector<PAYBLOCK *> bs = blocks(d.c, {1, 2}, 3);
  // A stale vector: entry 2 is a block that left the list.
  PAYBLOCK *stale = mk<PAYBLOCK>(d.c);
  stale->pb_blockno = 2;
  d.c->cmo_vblocks[2] = stale;
  PAYBLOCK *got = nullptr;
  ASSERT_EQ(deal_trap(d.c, [&] { got = cmo_blockno_p(d.c, 2); }), 0);
  EXPECT_EQ(got, bs[1]);
  d.c->cmo_vblocks[2] = bs[1];
  orvelsys_free(stale, 0, &d.c->cmo_orvelsys, nullptr);
}

}  // namespace
