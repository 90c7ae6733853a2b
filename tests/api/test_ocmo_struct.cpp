// The interface-structure factory.
#include <string>

#include "api_fixture.h"

namespace {

int misc_mode(void *rec) {
  return ocmoy_misc_internal((OCMOMISC *)rec).misc_setup_mode;
}

TEST(MakeStruct, OptionsRecordsByTheirSetUpName) {
  struct Case {
    const char *input;
    int mode;  // -1: refused
  } cases[] = {{nullptr, 1}, {"MINIMAL", 1}, {"typical", 2}, {"TyPiCaL", 2}, {"", 0}, {"FOO", -1}, {"TYPICAL ", -1}};
  for (const Case &c : cases) {
    char *err = (char *)"untouched";
    void *rec = ocmo_make_struct(nullptr, 0, c.input, &err);
    const std::string what = c.input ? c.input : "(null)";
    if (c.mode < 0) {
      EXPECT_EQ(rec, nullptr) << what;
      ASSERT_NE(err, nullptr) << what;
      EXPECT_STREQ(err, "OCMO_MAKE_STRUCT: Incorrect parameter ") << what;
      continue;
    }
    ASSERT_NE(rec, nullptr) << what;
    EXPECT_EQ(err, nullptr) << what;
    EXPECT_EQ(misc_mode(rec), c.mode) << what;
    EXPECT_EQ(ocmo_check_ocmomiscp((OCMOMISC *)rec), rec) << what;
    EXPECT_EQ(ocmo_free_struct(nullptr, 0, &rec), 0);
    EXPECT_EQ(rec, nullptr);
  }
}

TEST(MakeStruct, KindsThatNeedAnInterfaceRecordAndUnknownKinds) {
  const char *required = "OCMO_MAKE_STRUCT: Pointer to valid OCMO structure required.";
  struct Case {
    int kind;
    bool with_ocmo;
    const char *message;
  } cases[] = {
      {1, false, required},
      {37, false, required},
      {-1, false, required},
      {37, true, "OCMO_MAKE_STRUCT: Incorrect parameter "},
      {22, true, "OCMO_MAKE_STRUCT: Incorrect parameter "},
      {5, true, "not yet supported: interface structure kind 5"},
  };
  for (const Case &c : cases) {
    ApiDeal d;
    char *err = nullptr;
    EXPECT_EQ(ocmo_make_struct(c.with_ocmo ? d.ocmop : nullptr, c.kind, nullptr, &err), nullptr) << c.kind;
    ASSERT_NE(err, nullptr) << c.kind;
    EXPECT_STREQ(err, c.message) << c.kind;
    EXPECT_EQ(d.cmop->cmo_running_ocmo_make_struct, 0);
    EXPECT_EQ(d.err()->cmoerr_setup_longjmp_level, 0);
  }
  // A failure without an interface record says only that it failed.
  char *err = nullptr;
  EXPECT_EQ(ocmo_make_struct(nullptr, 6, nullptr, &err), nullptr);
  EXPECT_STREQ(err, "error");
}

TEST(MakeStruct, PlainRecordsWithoutAnInterfaceRecord) {
  for (int kind : {11, 14, 34}) {
    char *err = (char *)"untouched";
    void *rec = ocmo_make_struct(nullptr, kind, nullptr, &err);
    ASSERT_NE(rec, nullptr) << kind;
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(ocmo_free_struct(nullptr, kind, &rec), 0) << kind;
    EXPECT_EQ(rec, nullptr);
  }
}

int free_calls = 0;
OCMO_CALL_START_CONTROL free_ctl;
int count_free(OCMO_CALL_START_CONTROL *ctl) {
  free_calls++;
  free_ctl = *ctl;
  return 0;
}

TEST(FreeStruct, OnlyRecordsTheFactoryMadeAreReleased) {
  EXPECT_EQ(ocmo_free_struct(nullptr, 0, nullptr), 0);
  void *none = nullptr;
  EXPECT_EQ(ocmo_free_struct(nullptr, 0, &none), 0);
  OCMOMISC own{};
  ocmo_setup_ocmomiscp(&own, 2);
  void *p = &own;
  EXPECT_EQ(ocmo_free_struct(nullptr, 37, &p), 1);
  EXPECT_EQ(ocmo_free_struct(nullptr, 0, &p), 2) << "the caller's own record";
  EXPECT_EQ(p, (void *)&own);

  // A made record: the call-start hook sees it first, then it goes with its
  // error outputs and the record of a load left in progress.
  auto *made = (OCMOMISC *)ocmo_make_struct(nullptr, 0, nullptr, nullptr);
  made->ocmomisc_alteruse.altu_call_start_fcn = count_free;
  made->ocmomisc_pars_errmsg1 = try_cpymalloc("failed");
  made->ocmomisc_pars_fn = try_cpymalloc("d.cdi");
  auto *left = new ApiDeal("LEFT");
  made->ocmomisc_pars_err_ocmop = left->ocmop;
  left->ocmop = nullptr;
  free_calls = 0;
  p = made;
  EXPECT_EQ(ocmo_free_struct(nullptr, 0, &p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(free_calls, 1);
  EXPECT_EQ(free_ctl.callctl_ocmomiscp, made);
  EXPECT_EQ(free_ctl.callctl_fcnid, OCMO_FCNID_FREE_STRUCT_OCMOMISC);
  delete left;
}

}  // namespace
