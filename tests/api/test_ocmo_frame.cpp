// The public entry frame: identity check, error path, nesting, callbacks,
// outsourcing and the call-start hook.
#include <string>

#include "api_fixture.h"
#include "deal/cmoiface.h"

namespace {

int deal_errfcn_calls = 0;
void counting_deal_errfcn(OCMO *, ERRINFO *) {
  deal_errfcn_calls++;
}

TEST(EntryFrame, AFailingCallReturnsItsErrorValueAndTheNextStartsClean) {
  ApiDeal d;
  deal_errfcn_calls = 0;
  ocmo_set_deal_errfcn(d.ocmop, counting_deal_errfcn);
  d.ocmop->ocmo_step = 2;
  const int r = ocmoy_frame(d.ocmop, "OCMO_TEST", -7, [&](CMO *c) {
    d.ocmop->ocmo_step = 3;
    cm_errdie(c, 0, nullptr, "run failed", "", "");
    return 1;
  });
  EXPECT_EQ(r, -7);
  EXPECT_EQ(d.ocmop->ocmo_step, 2) << "the step at entry is put back";
  EXPECT_EQ(d.err()->cmoerr_has_runtime_error, 1);
  EXPECT_EQ(deal_errfcn_calls, 1);
  ASSERT_NE(ocmo_errinfo(d.ocmop), nullptr);
  EXPECT_STREQ(ocmo_errinfo(d.ocmop)->errinfo_errmsg, "run failed");
  EXPECT_EQ(d.err()->cmoerr_setup_longjmp_level, 0);
  EXPECT_EQ(d.err()->cmoerr_longjmp_buffp, nullptr);

  // A clean call keeps the step it set and clears the earlier error.
  const int ok = ocmoy_frame(d.ocmop, "OCMO_TEST", -7, [&](CMO *) {
    d.ocmop->ocmo_step = 4;
    return 5;
  });
  EXPECT_EQ(ok, 5);
  EXPECT_EQ(d.ocmop->ocmo_step, 4);
  EXPECT_EQ(d.err()->cmoerr_has_runtime_error, 0);
  EXPECT_EQ(ocmo_errinfo(d.ocmop), nullptr);
}

TEST(EntryFrame, TheQuietCodeReturnsWithoutCallbackEvenWhenErrorsAreFatal) {
  ApiDeal d;
  d.ocmop->ocmo_return_if_error = 0;
  deal_errfcn_calls = 0;
  ocmo_set_deal_errfcn(d.ocmop, counting_deal_errfcn);
  const int r = ocmoy_frame(d.ocmop, "OCMO_TEST", -3, [](CMO *c) {
    CMO_LONGJMP(c, CMO_JUMP_QUIET);
    return 0;
  });
  EXPECT_EQ(r, -3);
  EXPECT_EQ(deal_errfcn_calls, 0);
}

TEST(EntryFrame, ACallNestedInALibraryFrameReachesTheOuterTrap) {
  ApiDeal d;
  bool after_inner = false;
  const int r = ocmoy_frame(d.ocmop, "OCMO_OUTER", -1, [&](CMO *) {
    ocmoy_frame(d.ocmop, "OCMO_INNER", -2, [](CMO *c) {
      cm_errdie(c, 0, nullptr, "inner failure", "", "");
      return 0;
    });
    after_inner = true;
    return 0;
  });
  EXPECT_EQ(r, -1) << "the outer call returns its own error value";
  EXPECT_FALSE(after_inner);
  EXPECT_EQ(d.msg(), "inner failure");
  EXPECT_EQ(d.err()->cmoerr_setup_longjmp_level, 0);
}

TEST(EntryFrame, ACallFailingInsideACallbackNeverUnwindsIntoTheLibrary) {
  ApiDeal d;
  int inner = 0;
  bool library_went_on = false;
  const int r = ocmoy_frame(d.ocmop, "OCMO_OUTER", -1, [&](CMO *c) {
    cm_user_callbk(c, [&] {
      EXPECT_EQ(d.err()->cmoerr_setup_longjmp_level, 0);
      EXPECT_EQ(d.err()->cmoerr_user_callbk_level, 1);
      inner = ocmoy_frame(d.ocmop, "OCMO_INNER", -2, [](CMO *c2) {
        cm_errdie(c2, 0, nullptr, "callback's call failed", "", "");
        return 0;
      });
    });
    library_went_on = true;
    return 9;
  });
  EXPECT_EQ(inner, -2);
  EXPECT_TRUE(library_went_on);
  EXPECT_EQ(r, 9);
  EXPECT_EQ(d.err()->cmoerr_user_callbk_level, 0);
}

TEST(EntryFrame, AnErrorRaisedByACallbackIsRaisedOnceItReturns) {
  const std::string long_msg(2500, 'u');
  struct Case {
    std::string msg;
    std::string expected;
  } cases[] = {
      {"index not found", "index not found"},
      {std::string(1799, 'v'), std::string(1799, 'v')},
      {std::string(1800, 'w'), std::string(1800, 'w') + "...."},
      {long_msg, long_msg.substr(0, 1800) + "...."},
  };
  for (const Case &c : cases) {
    ApiDeal d;
    bool after_callback = false;
    const int r = ocmoy_frame(d.ocmop, "OCMO_RUN", -9, [&](CMO *cmop) {
      cm_user_callbk(cmop, [&] {
        std::string fn = "user.file";  // the caller's text dies with the callback
        ERRINFO info{};
        info.errinfo_errmsg = (char *)c.msg.c_str();
        info.errinfo_pars_fn = fn.data();
        info.errinfo_pars_recnum = 77;
        ocmo_raise_errdie(d.ocmop, &info);
      });
      after_callback = true;
      return 0;
    });
    EXPECT_EQ(r, -9);
    EXPECT_FALSE(after_callback);
    ERRINFO *info = ocmo_errinfo(d.ocmop);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->errinfo_errmsg), c.expected);
    EXPECT_EQ(info->errinfo_pars_recnum, 77);
    ASSERT_NE(info->errinfo_pars_fn, nullptr);
    EXPECT_STREQ(info->errinfo_pars_fn, "user.file");
  }
}

TEST(EntryFrame, RaiseWithoutABracketIsClearedByTheNextCall) {
  ApiDeal d;
  ERRINFO info{};
  info.errinfo_errmsg = (char *)"pending";
  ocmo_raise_errdie(d.ocmop, &info);
  EXPECT_EQ(d.err()->cmoerr_has_runtime_error, 99);
  EXPECT_EQ(ocmoy_frame(d.ocmop, "OCMO_NEXT", -1, [](CMO *) { return 0; }), 0);
  EXPECT_EQ(d.err()->cmoerr_has_runtime_error, 0);
}

TEST(EntryFrame, OutsourcedRecords) {
  struct Case {
    const char *what;
    bool slot;
    const char *expected;
  } cases[] = {
      {"a function without a slot refuses",
       false, "OUTSRC_FCNS: this Orvel function (ocmo_get_idx_val) is presently not outsourced"},
      {"an empty slot", true, "OUTSRC function is null in ocmo_free"},
  };
  for (const Case &c : cases) {
    ApiDeal d;
    OUTSRC_FCNS table{};
    d.ocmop->ocmo_use_outsrc = 1;
    d.ocmop->ocmo_outsrcp = &table;
    const int r = ocmoy_frame(d.ocmop, "OCMO_X", -4, [&](CMO *) {
      if (c.slot)
        ocmoy_outsrc_slot(d.ocmop, &OUTSRC_FCNS::outsrc_ocmo_free, "ocmo_free");
      else
        ocmoy_outsrc_refuse(d.ocmop, "ocmo_get_idx_val");
      return 0;
    });
    EXPECT_EQ(r, -4) << c.what;
    EXPECT_EQ(d.msg(), c.expected) << c.what;
    d.ocmop->ocmo_outsrcp = nullptr;
  }
}

struct StartSeen {
  int calls = 0;
  OCMO_CALL_START_CONTROL ctl{};
  int trap_level = -1;
};
StartSeen start_seen;
int record_call_start(OCMO_CALL_START_CONTROL *ctl) {
  start_seen.calls++;
  start_seen.ctl = *ctl;
  if (ctl->callctl_ocmop)
    start_seen.trap_level = ctl->callctl_ocmop->ocmo_cmop->cmo_cmoerrp->cmoerr_setup_longjmp_level;
  return 0;
}

TEST(CallStartHook, TheOptionsRecordOrTheDealsOptionsNameTheCallback) {
  int user = 0;
  OCMOMISC misc{};
  misc.ocmomisc_alteruse.altu_call_start_fcn = record_call_start;
  misc.ocmomisc_alteruse.altu_call_start_userp = &user;
  start_seen = {};
  ocmo_invoke_call_start(&misc, nullptr, OCMO_FCNID_OCMO_DEAL);
  EXPECT_EQ(start_seen.calls, 1);
  EXPECT_EQ(start_seen.ctl.callctl_ocmomiscp, &misc);
  EXPECT_EQ(start_seen.ctl.callctl_ocmop, nullptr);
  EXPECT_EQ(start_seen.ctl.callctl_fcnid, OCMO_FCNID_OCMO_DEAL);
  EXPECT_EQ(start_seen.ctl.callctl_userp, &user);

  // With an interface record, inside the callback bracket of its deal.
  ApiDeal d;
  d.cmop->cmo_alterusep->altu_call_start_fcn = record_call_start;
  d.cmop->cmo_alterusep->altu_call_start_userp = &user;
  start_seen = {};
  ocmoy_frame(d.ocmop, "OCMO_CASHFLOWS", -1, [&](CMO *) {
    ocmo_invoke_call_start(nullptr, d.ocmop, OCMO_FCNID_OCMO_CASHFLOWS);
    return 0;
  });
  EXPECT_EQ(start_seen.calls, 1);
  EXPECT_EQ(start_seen.ctl.callctl_ocmop, d.ocmop);
  EXPECT_EQ(start_seen.ctl.callctl_fcnid, OCMO_FCNID_OCMO_CASHFLOWS);
  EXPECT_EQ(start_seen.trap_level, 0) << "a call from the callback acts as an outermost one";

  // Without a callback nothing is called.
  d.cmop->cmo_alterusep->altu_call_start_fcn = nullptr;
  ocmo_invoke_call_start(nullptr, d.ocmop, OCMO_FCNID_OCMO_CASHFLOWS);
  ocmo_invoke_call_start(nullptr, nullptr, OCMO_FCNID_OCMO_CASHFLOWS);
  EXPECT_EQ(start_seen.calls, 1);
}

void print_deal_callback(OCMO *, ERRINFO *) {
  printf("deal callback\n");
}

TEST(EntryFrame, AHeldNoActivitySaveIsRestoredAfterAnError) {
  ApiDeal d;
  CFASSUM &cfa = d.ocmop->ocmo_cfassum;
  cfa.cfa_draw_n_rates = 3;
  d.cmop->cmo_preptype = 13;
  auto *save = (SAVE_CFASSUM_NO_ACTIVITY *)orvelsys_sizemalloc_exact(sizeof(SAVE_CFASSUM_NO_ACTIVITY),
                                                                      &d.cmop->cmo_orvelsys, nullptr);
  d.cmop->cmo_save_cfassum_no_activityp = save;
  const int r = ocmoy_frame(d.ocmop, "OCMO_TEST", -7, [](CMO *c) {
    cmo_reset_assum_no_activity(c, nullptr, 5, c->cmo_save_cfassum_no_activityp, nullptr);
    cm_errdie(c, 0, nullptr, "run failed", "", "");
    return 1;
  });
  EXPECT_EQ(r, -7);
  EXPECT_EQ(cfa.cfa_draw_n_rates, 3);
  EXPECT_EQ(d.cmop->cmo_preptype, 13);
  EXPECT_EQ(save->savecfa_in_use_flag, 0);
  // A record that is not in use is left alone.
  cfa.cfa_draw_n_rates = 4;
  ocmoy_frame(d.ocmop, "OCMO_TEST", -7, [](CMO *c) {
    cm_errdie(c, 0, nullptr, "run failed", "", "");
    return 1;
  });
  EXPECT_EQ(cfa.cfa_draw_n_rates, 4);
}

TEST(EntryFrameDeathTest, BadRecordsAndFatalErrorsEndTheProcess) {
  struct Case {
    const char *what;
    void (*run)();
    const char *pattern;
  } cases[] = {
      {"null record",
       [] {
         dup_stdout_to_stderr();
         ocmoy_frame((OCMO *)nullptr, "OCMO_COUNT_NPOOLS", 0, [](CMO *) { return 0; });
       },
       "quitting due to: OCMO_COUNT_NPOOLS: bad ocmop"},
      {"foreign record, before any member is read and without the deal callback",
       [] {
         dup_stdout_to_stderr();
         ApiDeal d;
         ocmo_set_deal_errfcn(d.ocmop, print_deal_callback);
         OCMO copy = *d.ocmop;
         copy.ocmo_id = 13578;
         ocmo_raise_errdie(&copy, nullptr);
       },
       "^\n\nOCMO library quitting due to: OCMO_RAISE_ERRDIE: bad ocmop"},
      {"outermost failure without return-if-error",
       [] {
         dup_stdout_to_stderr();
         ApiDeal d;
         d.ocmop->ocmo_return_if_error = 0;
         ocmo_set_deal_errfcn(d.ocmop, print_deal_callback);
         ocmoy_frame(d.ocmop, "OCMO_TEST", 0, [](CMO *c) {
           cm_errdie(c, 0, nullptr, "unreturnable", "", "");
           return 0;
         });
       },
       "deal callback\n.*quitting due to: unreturnable"},
  };
  for (const Case &c : cases)
    EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), c.pattern) << c.what;
}

}  // namespace
