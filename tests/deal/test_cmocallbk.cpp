// The bracket around a caller's callback: whatever leaves it, the deal's
// callback depth is its own again.
#include <gtest/gtest.h>

#include "deal/cmocallbk.h"
#include "deal/cmoerr.h"
#include "deal_fixture.h"

namespace {

TEST(UserCallback, AJumpOutOfTheBracketRestoresTheLevels) {
  dealtest::Deal d;
  CMOERR *errp = d.c->cmo_cmoerrp;
  int level_inside = -1, callbk_inside = -1;
  const int code = deal_trap(d.c, [&] {
    cm_user_callbk(d.c, [&] {
      level_inside = errp->cmoerr_setup_longjmp_level;
      callbk_inside = errp->cmoerr_user_callbk_level;
      // The library's own code inside the bracket raises into the open trap.
      CMO_LONGJMP(d.c, 5);
    });
    ADD_FAILURE() << "the jump goes on to the trap";
  });
  EXPECT_EQ(code, 5);
  EXPECT_EQ(level_inside, 0);
  EXPECT_EQ(callbk_inside, 1);
  EXPECT_EQ(errp->cmoerr_user_callbk_level, 0);
}

}  // namespace
