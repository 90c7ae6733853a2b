// The library's lifecycle, environment attributes and error hooks.
#include <cstring>

#include "api_fixture.h"

namespace {

TEST(Lifecycle, StatesMoveOnlyForward) {
  EXPECT_EQ(ocmo_initialized(), 0);
  EXPECT_EQ(ocmo_finalized(), 0);
  ocmo_init();
  EXPECT_EQ(ocmo_initialized(), 1);
  ocmo_init();
  EXPECT_EQ(ocmo_initialized(), 1);
  ocmo_finalize();
  EXPECT_EQ(ocmo_initialized(), 0);
  EXPECT_EQ(ocmo_finalized(), 1);
  ocmo_init();
  EXPECT_EQ(ocmo_finalized(), 1) << "a finalised library is not initialised again";
  EXPECT_EQ(ocmo_initialized(), 0);
}

TEST(Lifecycle, EnvironmentAttributes) {
  struct Case {
    OCMOENVKEY key;
    bool with_buffer;
    int result;
    const char *message;
  } cases[] = {
      {4, true, 0, ""},
      {7, true, 1, "Error: unknown key value 7"},
      {-2147483647 - 1, true, 1, "Error: unknown key value -2147483648"},
      {7, false, 1, nullptr},
  };
  for (const Case &c : cases) {
    // The buffer beyond the message is left as it was.
    char buff[64];
    memset(buff, '#', sizeof buff);
    buff[0] = 0;
    int value = 55;
    EXPECT_EQ(ocmo_env_get_attr(c.key, &value, c.with_buffer ? buff : nullptr), c.result) << c.key;
    EXPECT_EQ(value, 0);
    if (c.with_buffer) {
      EXPECT_STREQ(buff, c.message);
      EXPECT_EQ(buff[sizeof buff - 1], '#');
    }
    buff[0] = 0;
    EXPECT_EQ(ocmo_env_set_attr(c.key, 3, c.with_buffer ? buff : nullptr), c.result);
    if (c.with_buffer) {
      EXPECT_STREQ(buff, c.message);
    }
  }
}

void global_a(char *) {}
void global_b(char *) {}

TEST(Lifecycle, GlobalErrorCallbackReturnsThePreviousOne) {
  ocmo_set_global_errfcn(nullptr);
  EXPECT_EQ(ocmo_set_global_errfcn(global_a), nullptr);
  EXPECT_EQ(ocmo_set_global_errfcn(global_b), global_a);
  EXPECT_EQ(ocmo_set_global_errfcn(nullptr), global_b);
}

TEST(Lifecycle, DummyDealNameIsOneConstantText) {
  char *a = ocmo_dummy_dealname(0);
  EXPECT_STREQ(a, "DUMMY_DEALNAME_STATS");
  EXPECT_EQ(ocmo_dummy_dealname(17), a);
}

void deal_cb(OCMO *, ERRINFO *) {}

TEST(Lifecycle, DealErrorCallbackGoesToTheRecordOfTheCall) {
  ApiDeal d;
  EXPECT_EQ(ocmo_set_deal_errfcn(d.ocmop, deal_cb), nullptr);
  EXPECT_EQ(d.err()->cmoerr_deal_errdie_fcn, deal_cb);
  EXPECT_EQ(ocmo_set_deal_errfcn(d.ocmop, nullptr), deal_cb);
}

void print_global(char *msg) {
  printf("global: %s\n", msg);
}

TEST(LifecycleDeathTest, WorkerAndBadRecordsEndTheProcess) {
  EXPECT_EXIT(
      {
        dup_stdout_to_stderr();
        ocmo_set_global_errfcn(print_global);
        OCMO_WORKER_CONTROL ctl{};
        ocmo_worker(&ctl);
      },
      testing::ExitedWithCode(1),
      "global: ocmo_worker cannot be called in library compiled without MPI support\n\n\nOCMO library quitting");
  EXPECT_EXIT(
      {
        dup_stdout_to_stderr();
        ocmo_set_deal_errfcn(nullptr, deal_cb);
      },
      testing::ExitedWithCode(1), "quitting due to: OCMO_SET_DEAL_ERRFCN: bad ocmop");
}

}  // namespace
