// Formula texts that once made the engine misbehave. Each parse runs through a
// counting allocator, so that a block left behind shows as a count, not only
// as a leak report at exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_host.h"

using namespace fhost;

namespace {

struct CountingHeap {
  long live = 0;
};

void *counting_alloc(void *userp, void *old_block, int64_t, int64_t n_bytes, int zero_out) {
  auto *heap = static_cast<CountingHeap *>(userp);
  if (n_bytes == 0) {
    if (old_block) {
      heap->live--;
      free(old_block);
    }
    return nullptr;
  }
  if (old_block)
    return realloc(old_block, (size_t)n_bytes);
  heap->live++;
  return zero_out ? calloc((size_t)n_bytes, 1) : malloc((size_t)n_bytes);
}

struct FailCase {
  const char *text;
  const char *message;
  int stop;
};

// A node already built must not be lost when reading the token after it fails:
// a number, a call without arguments, a call whose '(' is followed by a bad
// token, and a closed parenthesis.
TEST(FormulaFuzzRegressions, TokenErrorRightAfterANodeLosesNothing) {
  const FailCase cases[] = {
      {"1 \"abc", "Missing closing quote of a string", 2},
      {"X + 2 'ab", "Missing closing quote of a char", 6},
      {"HOSTF()\"x", "Missing closing quote of a string", 7},
      {"HOSTF(\"/a/b", "Missing closing quote of a string", 6},
      {"TWICE(5X)", "Bad symbol after number: TWICE(5X)           ", 6},
      {"(X) \"open", "Missing closing quote of a string", 4},
      {"(1 + 2) 1.2.3", "Bad use of decimal point", 8},
      {"MIN(1, 2) 'q", "Missing closing quote of a char", 10},
  };
  for (const auto &c : cases) {
    CountingHeap heap;
    ORVELSYS_THALLOC hook{counting_alloc, &heap};
    ORVELSYS ctx{nullptr, nullptr, &hook};
    char msg[512] = "";
    int stop = -7;
    char *h = pars_expr_full(c.text, symbol_names, function_names, msg, &stop, c.text, nullptr, &ctx);
    EXPECT_EQ(h, nullptr) << c.text;
    EXPECT_STREQ(msg, c.message) << c.text;
    EXPECT_EQ(stop, c.stop) << c.text;
    EXPECT_EQ(heap.live, 0) << c.text;
    free_expr_unlink(h);
  }
}

// The same texts cut just before the bad token parse, and every block comes back.
TEST(FormulaFuzzRegressions, ValidPrefixesFreeEverything) {
  const char *const texts[] = {"1", "X + 2", "HOSTF()", "(X)", "(1 + 2)", "MIN(1, 2)", "HOSTF(\"/a/b\")"};
  for (const char *text : texts) {
    CountingHeap heap;
    ORVELSYS_THALLOC hook{counting_alloc, &heap};
    ORVELSYS ctx{nullptr, nullptr, &hook};
    char msg[512] = "";
    int stop = 0;
    char *h = pars_expr_full(text, symbol_names, function_names, msg, &stop, text, nullptr, &ctx);
    ASSERT_NE(h, nullptr) << text << ": " << msg;
    EXPECT_EQ(stop, -1) << text;
    EXPECT_GT(heap.live, 0) << text;
    free_expr_unlink(h);
    EXPECT_EQ(heap.live, 0) << text;
  }
}

}  // namespace

// Day counts far beyond any calendar once overflowed the day-number
// arithmetic; they now land on far dates, still in order with nearer ones.
TEST(FormulaFuzzRegressions, HugeDayCountsStayInOrder) {
  struct OrderCase {
    const char *farther;
    const char *nearer;
    bool later;  // the farther date lies after the nearer one
  };
  const OrderCase cases[] = {
      {"DAYS_ADD(20240229, 1E30)", "DAYS_ADD(20240229, 1E6)", true},
      {"DAYS_ADD(20240229, 30888888888888888888888)", "DAYS_ADD(20240229, 30)", true},
      {"DAYS_ADD(20240229, -1E30)", "DAYS_ADD(20240229, -1E6)", false},
      {"TODAY(1E25)", "TODAY(1000)", true},
      {"TODAY(-1E25)", "TODAY(-1000)", false},
  };
  for (const auto &c : cases) {
    Host host;
    Formula far = compile(c.farther), near = compile(c.nearer);
    ASSERT_TRUE(far) << c.farther << ": " << far.error;
    ASSERT_TRUE(near) << c.nearer << ": " << near.error;
    std::string err_far, err_near;
    const double f = evaluate(far.handle, host, &err_far);
    const double n = evaluate(near.handle, host, &err_near);
    EXPECT_EQ(err_far, "") << c.farther;
    EXPECT_EQ(err_near, "") << c.nearer;
    ASSERT_TRUE(std::isfinite(f)) << c.farther;
    if (c.later)
      EXPECT_GT(f, n) << c.farther;
    else
      EXPECT_LT(f, n) << c.farther;
  }
}

// STRLPAD's width comes from the formula; one that no memory can meet once
// escaped the engine as a foreign exception. It now fails the evaluation
// with the out-of-memory error, and the formula stays usable.
TEST(FormulaFuzzRegressions, PaddingWiderThanMemoryFailsTheEvaluation) {
  const std::string no_memory = ORVEL_OUT_OF_MEMORY_MSG;
  struct PadCase {
    const char *text;
    bool fails;
  };
  const PadCase cases[] = {
      {"STRLPAD(\"ab\", 48, 1E20)", true},
      {"STRLPAD(\"ab\", 48, 5000000000)", true},
      {"STRLPAD(\"ab\", 48, 5)", false},
      {"STRLPAD(\"ab\", 48, -1E20)", false},
  };
  for (const auto &c : cases) {
    Host host;
    Formula f = compile(c.text);
    ASSERT_TRUE(f) << c.text << ": " << f.error;
    for (int round = 0; round < 2; round++) {
      std::string err;
      const double v = evaluate(f.handle, host, &err, -7);
      if (c.fails) {
        EXPECT_EQ(v, -7) << c.text;
        EXPECT_EQ(err.substr(0, no_memory.size()), no_memory) << c.text;
      } else {
        EXPECT_EQ(err, "") << c.text;
        const char *word = parseval_num2qword(f.handle, v);
        ASSERT_NE(word, nullptr) << c.text;
        EXPECT_EQ(std::string(word), c.text[18] == '5' ? std::string(3, '0') + "ab" : "ab") << c.text;
      }
    }
  }
}
