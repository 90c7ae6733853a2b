// Formula texts that once made the engine misbehave. Each parse runs through a
// counting allocator, so that a block left behind shows as a count, not only
// as a leak report at exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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

// A text built by the formula is held to 1 MiB: STRLPAD once made a text of
// 900 MB from a width computed in the formula, and a join can double a text
// each time. A longer result ends the evaluation with the limit's error
// before anything that size is built, and the formula stays usable.
TEST(FormulaFuzzRegressions, TextResultsAreBoundedTo1MiB) {
  constexpr size_t kLimit = 1048576;
  const std::string big = std::to_string(kLimit / 2);  // half the limit
  struct TextCase {
    std::string text;
    size_t over;  // the length refused; 0 when the result fits
    size_t len;   // the length of the result that fits
  };
  const TextCase cases[] = {
      {"STRLPAD(\"ab\", 48, 1E20)", 9223372036854775807u, 0},
      {"STRLPAD(\"ab\", 48, 5000000000)", 5000000000u, 0},
      {"STRLPAD(\"7\", 5, 888888809 * 4 - 4)", 3555555232u, 0},
      {"STRLPAD(\"ab\", 48, 1048577)", kLimit + 1, 0},
      {"STRLPAD(\"ab\", 48, 1048576)", 0, kLimit},
      {"STRLPAD(\"ab\", 48, 5)", 0, 5},
      {"STRLPAD(\"ab\", 48, -1E20)", 0, 2},
      // Joins: two halves fit, one byte more does not.
      {"STRLPAD(\"a\", 48, " + big + ") + STRLPAD(\"b\", 49, " + big + ")", 0, kLimit},
      {"STRLPAD(\"a\", 48, " + big + ") + STRLPAD(\"b\", 49, " + big + ") + \"c\"", kLimit + 1, 0},
      {"\"c\" + STRLPAD(\"a\", 48, 1048576)", kLimit + 1, 0},
      // Functions of a text at the limit keep it there.
      {"UPCASE(STRLPAD(\"a\", 48, 1048576))", 0, kLimit},
      {"STRIPSTR(STRLPAD(\"a\", 48, 1048576), \"0\")", 0, 1},
      {"SUBSTR(0, 1E20, STRLPAD(\"a\", 48, 1048576))", 0, kLimit},
      {"DECIMAL(-EXP(709), 30)", 0, 340},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    Host host;
    Formula f = compile(c.text.c_str());
    ASSERT_TRUE(f) << f.error;
    for (int round = 0; round < 2; round++) {
      std::string err;
      const double v = evaluate(f.handle, host, &err, -7);
      if (c.over) {
        EXPECT_EQ(v, -7);
        EXPECT_EQ(err, "text result of " + std::to_string(c.over) + " bytes is longer than the limit of 1048576 bytes");
      } else {
        EXPECT_EQ(err, "");
        const char *word = parseval_num2qword(f.handle, v);
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(strlen(word), c.len);
      }
    }
  }
}
