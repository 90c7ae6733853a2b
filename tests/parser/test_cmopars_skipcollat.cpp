// An older update's collateral part passed over: to its CDU_END record or
// the end of the text, following conditional sections, and not at all once
// the tranche distributions are in.
#include <gmock/gmock.h>

#include <string>

#include "engine/cmogroup.h"
#include "load_fixture.h"

using namespace loadtest;
using ::testing::HasSubstr;

namespace {

const char *const kCollateral =
    "GNMA 2/1/2024 55 54\n"
    "M P1 MTG 00 7.5 0.99 400000000 0.625 0 356:4 356 360\n";

// Skips the collateral part; `after` is the next record read, "" at the end.
int skip(LoadDeal &d, long &result, std::string &after) {
  return d.trap([&] {
    result = cm_pars_skip_cdu_collat(d.c, 1);
    after = cm_rdrec_v3(d.c, 1, 3, nullptr) ? "" : d.c->cmo_pars_rdrec;
  });
}

TEST(SkipUpdateCollateral, EndsAfterItsEndRecordOrAtTheEndOfTheText) {
  struct Case {
    std::string text;
    long result;
    std::string after;  // the next record read, "" at the end
  } cases[] = {
      {std::string(kCollateral) + "CDU_END:\n! NEXT RECORD\n", 0, "! NEXT RECORD"},
      {std::string(kCollateral) + "! COLLARS AS_OF 2402\n", 1, ""},
      // A section whose condition fails is passed over whole.
      {std::string(kCollateral) + "! IFEVAL 0\nCDU_END:\n! IFEVAL 1\nCDU_END:\n! AFTER\n", 0, "! AFTER"},
      // A condition that holds hands the rest of its record on as a record.
      {std::string(kCollateral) + "! IFEVAL 1 CDU_END:\n! AFTER\n", 0, "! AFTER"},
      {std::string(kCollateral) + "! IFEVAL 0 CDU_END:\n! AFTER\n", 1, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    LoadDeal d;
    d.input(k.text, 2);
    long result = -1;
    std::string after = "?";
    ASSERT_EQ(skip(d, result, after), 0) << d.msg();
    EXPECT_EQ(result, k.result);
    EXPECT_EQ(after, k.after);
  }
}

// With the distributions in, nothing is read, unless a collateral tranche
// of an update newer than the archive still lacks its row.
TEST(SkipUpdateCollateral, DistributionsInStopAtOnce) {
  struct Case {
    char collat_row;
    long archive;
    bool reads;
  } cases[] = {{1, 0, false}, {0, 20240301, false}, {0, 0, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.collat_row) + " " + std::to_string(k.archive));
    LoadDeal d;
    auto *t = (TRANCHE *)orvelsys_sizemalloc_exact(sizeof(TRANCHE), &d.c->cmo_orvelsys, nullptr);
    t->t_pseudo_type = 4;
    t->t_tranche_dist_provided = k.collat_row;
    d.c->cmo_tranches = t;
    d.c->cmo_ntranches = 1;
    d.c->cmo_tranche_dist_provided = 1;
    d.c->cmo_current_cdu_date = 20240201;
    d.c->cmo_latest_cda_date = k.archive;
    d.input(std::string(kCollateral) + "CDU_END:\n! AFTER\n", 2);
    long result = -1;
    std::string after = "?";
    ASSERT_EQ(skip(d, result, after), 0) << d.msg();
    EXPECT_EQ(result, k.reads ? 0 : 1);
    EXPECT_EQ(after, k.reads ? "! AFTER" : "GNMA 2/1/2024 55 54");
  }
}

// Its OUTSTANDING record goes to the dispatcher.
TEST(SkipUpdateCollateral, TheOutstandingRecordIsDispatched) {
  LoadDeal d;
  ASSERT_EQ(d.trap([&] { cm_setup_group(d.c, 0); }), 0) << d.msg();
  d.input(std::string(kCollateral) + "OUTSTANDING COLLATERAL BALANCE = 5\nCDU_END:\n", 2);
  ASSERT_EQ(d.trap([&] { cm_pars_skip_cdu_collat(d.c, 1); }), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_vgroupp[0]->group_outstanding_coll_bal, 5);
}

}  // namespace
