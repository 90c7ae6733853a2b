// The options record: its set-up, the check a load runs first, and what a
// deal takes from a record that was never set up.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "api_fixture.h"

namespace {

int setup_mode(const OCMOMISC *m) {
  return ocmoy_misc_internal(m).misc_setup_mode;
}

TEST(OptionsCheck, AZeroedRecordPassesAndItsDealGetsTheDefaults) {
  OCMOMISC misc{};
  OCMOMISC before;
  memcpy((void *)&before, (const void *)&misc, sizeof misc);
  EXPECT_EQ(ocmo_check_ocmomiscp(&misc), &misc);
  EXPECT_EQ(memcmp((const void *)&before, (const void *)&misc, sizeof misc), 0) << "passes unchanged";

  OCMO ocmo{};
  ocmo.ocmo_id = OCMO_VALID_ID;
  CMO *cmop = ocmo.ocmo_cmop = cmo_allocate_cmop();
  cmop->cmo_where_is_matriarch = cmop;
  char dir[] = "cdi cdu", name[] = "D";
  ASSERT_EQ(api_trap(cmop, [&] { cm_setup_cmop(&ocmo, &misc, 0, 0, nullptr, nullptr, dir, name, 1, 20240115); }),
            0);
  EXPECT_EQ(cmop->cmo_alteroptp->alto_explode_contribution_min, 500.0);
  EXPECT_EQ(cmop->cmo_alterusep->altu_limit_hist_lookback, 999);
  cmo_ifini(&cmop);
}

struct Refusal {
  const char *what;
  std::function<void(OCMOMISC &)> set;
  const char *message;  // null: accepted
};

void run_refusals(const std::vector<Refusal> &cases, bool set_up) {
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    OCMOMISC misc{};
    if (set_up)
      ocmo_setup_ocmomiscp(&misc, 1);
    c.set(misc);
    OCMOMISC *got = ocmo_check_ocmomiscp(&misc);
    if (!c.message) {
      EXPECT_EQ(got, &misc);
      EXPECT_EQ(misc.ocmomisc_pars_errmsg1, nullptr);
      continue;
    }
    EXPECT_EQ(got, nullptr);
    ASSERT_NE(misc.ocmomisc_pars_errmsg1, nullptr);
    EXPECT_STREQ(misc.ocmomisc_pars_errmsg1, c.message);
    EXPECT_STREQ(misc.ocmomisc_pars_errmsg2, "");
    EXPECT_STREQ(misc.ocmomisc_pars_errmsg3, "");
    EXPECT_EQ(misc.ocmomisc_pars_errwhen, 5);
    // The next check replaces the outputs (LeakSanitizer sees a lost one).
    ocmo_check_ocmomiscp(&misc);
    EXPECT_EQ(misc.ocmomisc_pars_errwhen, 5);
    misc.ocmomisc_alteruse.altu_override_cdu_paths = nullptr;
    ocmo_setup_ocmomiscp(&misc, 0);
  }
}

const char *const NEW_FIELDS =
    "You must setup OCMOMISC structure by Orvel utility to use new fields in OCMOMISC "
    "structure(alto_explode_contribution_min, altu_accept_partial_cdu or altu_limit_hist_lookback)";

TEST(OptionsCheck, RecordsNeverSetUpMayNotUseTheNewFields) {
  static const char *good_paths[] = {"A=/abs", "R=rel", nullptr};
  run_refusals(
      {
          {"hist lookback", [](OCMOMISC &m) { m.ocmomisc_alteruse.altu_limit_hist_lookback = 12; }, NEW_FIELDS},
          {"partial cdu", [](OCMOMISC &m) { m.ocmomisc_alteruse.altu_accept_partial_cdu = 1; }, NEW_FIELDS},
          {"contribution", [](OCMOMISC &m) { m.ocmomisc_alteropt.alto_explode_contribution_min = 1; }, NEW_FIELDS},
          {"contribution NaN",
           [](OCMOMISC &m) {
             m.ocmomisc_alteropt.alto_explode_contribution_min = std::numeric_limits<double>::quiet_NaN();
           },
           NEW_FIELDS},
          {"paths", [](OCMOMISC &m) { m.ocmomisc_alteruse.altu_override_cdu_paths = (char **)good_paths; },
           "You must setup OCMOMISC structure by Orvel utility to use (altu_override_cdu_paths) in OCMOMISC "
           "structure"},
          {"MPI", [](OCMOMISC &m) { m.ocmomisc_alteruse.altu_parallel_mode = 1; },
           "OCMOMISC structure must be set up by Orvel utility in order to use MPI"},
      },
      false);
  // The same values in a set-up record.
  run_refusals(
      {
          {"hist lookback", [](OCMOMISC &m) { m.ocmomisc_alteruse.altu_limit_hist_lookback = 12; }, nullptr},
          {"paths", [](OCMOMISC &m) { m.ocmomisc_alteruse.altu_override_cdu_paths = (char **)good_paths; }, nullptr},
      },
      true);
}

TEST(OptionsCheck, PenaltyBitsMPIWithTaxAndPathPrefixes) {
  static const char *bad_paths[] = {"A=x", "Bx", "Cy", nullptr};
  run_refusals(
      {
          {"all valid bits", [](OCMOMISC &m) { m.ocmomisc_altercollat.altc_include_prepaypenalty = 0x3BF; }, nullptr},
          {"bit 0x40", [](OCMOMISC &m) { m.ocmomisc_altercollat.altc_include_prepaypenalty = 0x40; },
           "Invalid value 64 of ocmomisc_altercollat.altc_include_prepaypenalty "},
          {"1024", [](OCMOMISC &m) { m.ocmomisc_altercollat.altc_include_prepaypenalty = 1024; },
           "Invalid value 1024 of ocmomisc_altercollat.altc_include_prepaypenalty "},
          {"negative", [](OCMOMISC &m) { m.ocmomisc_altercollat.altc_include_prepaypenalty = -1; },
           "Invalid value -1 of ocmomisc_altercollat.altc_include_prepaypenalty "},
          {"MPI and tax",
           [](OCMOMISC &m) {
             m.ocmomisc_alteruse.altu_parallel_mode = 1;
             m.ocmomisc_seek_cdi_collat_assumption = 3;
           },
           "MPI incompatible with parsing tax collateral.  Please disable MPI if you want to run tax."},
          {"MPI without tax", [](OCMOMISC &m) { m.ocmomisc_alteruse.altu_parallel_mode = 1; }, nullptr},
          {"path prefixes", [](OCMOMISC &m) { m.ocmomisc_alteruse.altu_override_cdu_paths = (char **)bad_paths; },
           "Invalid ocmomisc_alteruse.altu_override_cdu_paths[1]: must start with \"A=\" or \"R=\""},
      },
      true);
}

TEST(OptionsCheck, ACopyOfAMadeRecordIsRefusedAndTheOriginalPasses) {
  auto *made = (OCMOMISC *)ocmo_make_struct(nullptr, 0, nullptr, nullptr);
  ASSERT_NE(made, nullptr);
  OCMOMISC copy;
  memcpy((void *)&copy, (const void *)made, sizeof copy);
  EXPECT_EQ(ocmo_check_ocmomiscp(&copy), nullptr);
  ASSERT_NE(copy.ocmomisc_pars_errmsg1, nullptr);
  EXPECT_STREQ(copy.ocmomisc_pars_errmsg1,
               "OCMOMISC structure has been a)copied after setup by Orvel utility or b)was not setup by Orvel "
               "utility and was not zeroed out initially. ");
  EXPECT_EQ(copy.ocmomisc_pars_errwhen, 5);
  EXPECT_EQ(ocmo_check_ocmomiscp(made), made);
  EXPECT_EQ(made->ocmomisc_pars_errwhen, 0);
  for (char **t : {&copy.ocmomisc_pars_errmsg1, &copy.ocmomisc_pars_errmsg2, &copy.ocmomisc_pars_errmsg3})
    orvelsys_errmsg_free(t, nullptr, nullptr);
  void *p = made;
  EXPECT_EQ(ocmo_free_struct(nullptr, 0, &p), 0);
}

TEST(OptionsCheck, WithoutARecordTheLoadGetsAZeroedOne) {
  OCMOMISC *m = ocmo_check_ocmomiscp(nullptr);
  ASSERT_NE(m, nullptr);
  OCMOMISC zero{};
  EXPECT_EQ(memcmp((const void *)m, (const void *)&zero, sizeof zero), 0);
  orvelsys_free(m, sizeof *m, nullptr, nullptr);
}

TEST(OptionsSetup, ModesSetTheirValuesOverAClearedRecord) {
  OCMOMISC m{};
  m.ocmomisc_use_duebill = 1;
  m.ocmomisc_alteropt.alto_ignore_descriptive_info = 0x100;
  ocmo_setup_ocmomiscp(&m, 2);
  EXPECT_EQ(setup_mode(&m), 2);
  EXPECT_EQ(ocmoy_misc_internal(&m).misc_orig_ocmomiscp, nullptr) << "only the factory marks a record as made";
  EXPECT_EQ(m.ocmomisc_use_duebill, 0);
  EXPECT_EQ(m.ocmomisc_alteropt.alto_explode_contribution_min, 500.0);
  EXPECT_EQ(m.ocmomisc_alteruse.altu_limit_hist_lookback, 999);
  EXPECT_EQ(m.ocmomisc_altercollat.altc_use_raw_opinfo, 1);
  EXPECT_EQ(m.ocmomisc_make_collat_tranche, 1);
  EXPECT_EQ(m.ocmomisc_use_hist, 999);
  EXPECT_EQ(m.ocmomisc_hide_errmsgs, 1);
  EXPECT_EQ(m.ocmomisc_alteropt.alto_optimize_allpool_cfspeed, 1);
  EXPECT_EQ(m.ocmomisc_alteropt.alto_ignore_paiddown_collat, 1);
  EXPECT_EQ(m.ocmomisc_alteropt.alto_ignore_descriptive_info, 0x10);
  EXPECT_EQ(m.ocmomisc_alteruse.altu_accept_partial_cdu, 1);
  EXPECT_EQ(m.ocmomisc_cluster.cluster_with_amort_sched, 1);
  EXPECT_EQ(m.ocmomisc_cluster.cluster_arm_reset_detail, 1);
  EXPECT_EQ(m.ocmomisc_cluster.cluster_pct_detail, 1);
  EXPECT_EQ(m.ocmomisc_index_forecast_resolution, 32);

  ocmo_setup_ocmomiscp(&m, 1);
  EXPECT_EQ(setup_mode(&m), 1);
  EXPECT_EQ(m.ocmomisc_use_hist, 0);
  EXPECT_EQ(m.ocmomisc_alteruse.altu_accept_partial_cdu, 0);
  EXPECT_EQ(m.ocmomisc_alteruse.altu_limit_hist_lookback, 999);
}

TEST(OptionsSetup, SettingUpAgainFreesAnEarlierLoadsMessagesAndKeepsAMadeRecordMade) {
  auto *made = (OCMOMISC *)ocmo_make_struct(nullptr, 0, "typical", nullptr);
  ASSERT_NE(made, nullptr);
  made->ocmomisc_alteropt.alto_explode_contribution_min = std::nan("");
  made->ocmomisc_altercollat.altc_include_prepaypenalty = 0x40;
  ASSERT_EQ(ocmo_check_ocmomiscp(made), nullptr);
  ASSERT_NE(made->ocmomisc_pars_errmsg1, nullptr);
  made->ocmomisc_pars_fn = try_cpymalloc("deal.cdi");
  made->ocmomisc_pars_errrec = try_cpymalloc("TRANCHE A");
  // The texts are freed, not lost (LeakSanitizer), and the record stays made.
  EXPECT_EQ(ocmo_setup_ocmomiscp(made, 1), made);
  EXPECT_EQ(made->ocmomisc_pars_errmsg1, nullptr);
  EXPECT_EQ(made->ocmomisc_pars_fn, nullptr);
  EXPECT_EQ(ocmoy_misc_internal(made).misc_orig_ocmomiscp, made);
  EXPECT_EQ(ocmo_check_ocmomiscp(made), made);
  void *p = made;
  EXPECT_EQ(ocmo_free_struct(nullptr, 0, &p), 0);
  EXPECT_EQ(p, nullptr);
}

TEST(OptionsSetup, WithoutARecordTheFactoryMakesOneOfTheMode) {
  for (int mode : {0, 1, 2}) {
    OCMOMISC *m = ocmo_setup_ocmomiscp(nullptr, mode);
    ASSERT_NE(m, nullptr) << mode;
    EXPECT_EQ(setup_mode(m), mode);
    EXPECT_EQ(ocmoy_misc_internal(m).misc_orig_ocmomiscp, m);
    void *p = m;
    EXPECT_EQ(ocmo_free_struct(nullptr, 0, &p), 0);
  }
  EXPECT_EQ(ocmo_setup_ocmomiscp(nullptr, 3), nullptr);
  EXPECT_EQ(ocmo_setup_ocmomiscp(nullptr, -1), nullptr);
}

}  // namespace
