// The speed types a run accepts.
#include "api_fixture.h"

namespace {

TEST(SpeedTypes, AcceptedTypesComeBackAndOthersRaise) {
  struct Case {
    int type;
    int checking_level;
    const char *message;  // null: accepted
  } cases[] = {
      {11, 0, nullptr}, {27, 0, nullptr}, {59, 0, nullptr}, {60, 0, nullptr}, {90, 0, nullptr},
      {10, 0, "OCMO_CASHFLOWS: illegal speed_type argument "}, {28, 0, "OCMO_CASHFLOWS: illegal speed_type argument "},
      {50, 0, "OCMO_CASHFLOWS: illegal speed_type argument "}, {5, -1, nullptr},
      {80, 0, "OCMO_CASHFLOWS: speed_type OCMOSPDT_VSCRIPT argument requires DEFINE PREPAY SCRIPT in deal DEAL1"},
  };
  for (const Case &c : cases) {
    ApiDeal d;
    d.err()->cmoerr_error_checking_level = c.checking_level;
    int got = -1;
    const int code = api_trap(d.cmop, [&] { got = valid_speed_type(d.cmop, c.type, "OCMO_CASHFLOWS:"); });
    if (!c.message) {
      EXPECT_EQ(code, 0) << c.type;
      EXPECT_EQ(got, c.type);
    } else {
      EXPECT_NE(code, 0) << c.type;
      EXPECT_EQ(d.msg(), c.message);
    }
  }
}

}  // namespace
