// Loading deals through the public interface: the PT100 deal of tests/data
// and its WAC twin, the dummy deal, and the loads that fail with their
// reasons in the caller's options record.
#include <gmock/gmock.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "api_fixture.h"
#include "deal_files.h"
#include "pooldata/dataconn.h"

using ::testing::HasSubstr;

namespace {

// The deal files' directory, for the deal file and for its updates.
std::string deal_dirs() {
  static DealFiles files;
  return files.dirs();
}

struct Options {
  OCMOMISC *misc = ocmo_setup_ocmomiscp(nullptr, 1);
  ~Options() {
    void *m = misc;
    ocmo_free_struct(nullptr, 0, &m);
  }
  Options() = default;
  Options(const Options &) = delete;
  Options &operator=(const Options &) = delete;
  std::string msg1() const { return misc->ocmomisc_pars_errmsg1 ? misc->ocmomisc_pars_errmsg1 : "(null)"; }
};

// ocmo_deal with the PT100 directory; the record freed with the holder.
struct Loaded {
  OCMO *ocmop = nullptr;
  Loaded(OCMOMISC *misc, const char *name, int mode, long settle, std::string dirs = deal_dirs()) {
    std::string n = name;
    ocmop = ocmo_deal(misc, dirs.data(), n.data(), mode, settle, 0, 0, nullptr, nullptr);
  }
  ~Loaded() { ocmo_free(&ocmop); }
  Loaded(const Loaded &) = delete;
  Loaded &operator=(const Loaded &) = delete;
};

TEST(OcmoDeal, LoadsPt100AndItsWacTwinSeasonedOnTheirDatedDate) {
  for (const char *name : {"PT100", "PT100W"}) {
    SCOPED_TRACE(name);
    Options o;
    Loaded l(o.misc, name, 1, 20240101);
    ASSERT_NE(l.ocmop, nullptr) << o.msg1();
    OCMO *ocmop = l.ocmop;
    CMO *cmop = ocmop->ocmo_cmop;
    EXPECT_EQ(o.misc->ocmomisc_pars_err_ocmop, nullptr);
    EXPECT_EQ(o.misc->ocmomisc_pars_errmsg1, nullptr);
    EXPECT_EQ(ocmop->ocmo_id, OCMO_VALID_ID);
    EXPECT_EQ(ocmop->ocmo_step, 1);
    EXPECT_EQ(ocmop->ocmo_deal_mode, 1);
    EXPECT_EQ(ocmop->ocmo_ocmomiscp, o.misc);
    EXPECT_STREQ(ocmop->ocmo_dealname, name);
    EXPECT_EQ(ocmop->ocmo_xinfop, &cmop->cmo_xinfo);
    EXPECT_NE(ocmop->ocmo_addl_infop, nullptr);
    EXPECT_NE(ocmop->ocmo_index_fcastp, nullptr);
    EXPECT_EQ(ocmop->ocmo_cfassum.cfa_ratemod.cfaratemod_applyto, 255);
    EXPECT_EQ(ocmop->ocmo_prefund_loan_payint, 1);
    EXPECT_EQ(ocmop->ocmo_cfassum.cfa_loss_servicer_advance_p_frac, 1.0);
    EXPECT_EQ(ocmop->ocmo_cfassum.cfa_loss_servicer_advance_i_frac, 1.0);
    EXPECT_EQ(ocmop->ocmo_deal_ith_next, 0);
    // The deal is the root of its own tree and read its first update.
    EXPECT_EQ(cmop->cmo_where_is_matriarch, cmop);
    EXPECT_EQ(cmop->cmo_domain_parent, cmop);
    EXPECT_EQ(cmop->cmo_mpi_root, cmop);
    EXPECT_EQ(cmop->cmo_assoc_ocmop, ocmop);
    EXPECT_EQ(cmop->cmo_cdu_active, 1);
    EXPECT_EQ(cmop->cmo_collars_asof_yymm, 2401);
    EXPECT_EQ(cmop->cmo_cdu_variance, 0.0);
    // One tranche A of 400,000,000 at 7.5 over one pool netting 7.5.
    int a = -1;
    for (int t = 0; t <= ocmop->ocmo_n_tranches; t++)
      if (ocmop->ocmo_tranche_names[t] && std::string(ocmop->ocmo_tranche_names[t]) == "A")
        a = t;
    ASSERT_GE(a, 0);
    EXPECT_EQ(ocmop->ocmo_tranche_origbals[a], 400000000.0);
    // The update's factor and coupon of the block, and its pool at factor 1.
    ASSERT_NE(cmop->cmo_blocks, nullptr);
    EXPECT_EQ(cmop->cmo_blocks->pb_start_factor, 1.0);
    EXPECT_EQ(cmop->cmo_blocks->pb_cdu_coupon, 7.5);
    EXPECT_EQ(ocmop->ocmo_tranche_dateds[a], 20240101);
    EXPECT_EQ(ocmop->ocmo_tranche_nextdates[a], 20240201);
    ASSERT_NE(cmop->cmo_mpip, nullptr);
    EXPECT_EQ(cmop->cmo_mpip->pi_next, nullptr);
    EXPECT_DOUBLE_EQ(cmop->cmo_mpip->pi_netcoupon, 7.5);
    EXPECT_EQ(cmop->cmo_mpip->pi_curbal, 400000000.0);
    EXPECT_EQ(cmop->cmo_mpip->pi_factors[0], 1.0);
  }
}

TEST(OcmoDeal, TheSettlementDateIsCheckedOnlyInModesThatTakeOne) {
  struct Case {
    int mode;
    long settle;
    bool loads;
  } cases[] = {
      {2, 20241301, false}, {2, 20240132, false}, {3, 1899101, false}, {0, 20241301, true}, {5, 20241301, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.mode) + " " + std::to_string(k.settle));
    Options o;
    Loaded l(o.misc, "PT100", k.mode, k.settle);
    EXPECT_EQ(l.ocmop != nullptr, k.loads) << o.msg1();
    EXPECT_EQ(o.misc->ocmomisc_pars_err_ocmop, nullptr);
    if (!k.loads) {
      EXPECT_EQ(o.msg1(),
                "OCMO_DEAL: invalid settlement date format (" + std::to_string(k.settle) + ").  Must be YYYYMMDD");
    }
  }
}

TEST(OcmoDeal, ABadDateAfterAFailedLoadReplacesItsOutputsWholly) {
  Options o;
  {
    Loaded first(o.misc, "NOSUCH", 1, 20240101);
    ASSERT_EQ(first.ocmop, nullptr);
  }
  ASSERT_NE(o.misc->ocmomisc_pars_errmsg2, nullptr);
  Loaded l(o.misc, "PT100", 2, 20241301);
  EXPECT_EQ(l.ocmop, nullptr);
  EXPECT_THAT(o.msg1(), HasSubstr("(20241301)"));
  // The earlier load's texts are gone, not left beside the new message.
  EXPECT_EQ(o.misc->ocmomisc_pars_errmsg2, nullptr);
  EXPECT_EQ(o.misc->ocmomisc_pars_errmsg3, nullptr);
  EXPECT_EQ(o.misc->ocmomisc_pars_fn, nullptr);
}

TEST(OcmoDeal, AMissingDealFileFailsWithTheParseOutputs) {
  Options o;
  Loaded l(o.misc, "NOSUCH", 1, 20240101);
  EXPECT_EQ(l.ocmop, nullptr);
  EXPECT_EQ(o.misc->ocmomisc_pars_err_ocmop, nullptr);
  EXPECT_EQ(o.msg1(), "CDI file not found");
  ASSERT_NE(o.misc->ocmomisc_pars_errmsg2, nullptr);
  EXPECT_THAT(o.misc->ocmomisc_pars_errmsg2, HasSubstr("NOSUCH.CDI"));
  EXPECT_EQ(o.misc->ocmomisc_pars_errwhen, 1);
}

// A load that fails while the update's name is the reader's: the error's
// report closes the deal's files and frees that name, so the outputs name no
// file (the message does) rather than a freed one.
TEST(OcmoDeal, AFailureAfterTheUpdateLeavesNoFreedFileName) {
  Options o;
  Loaded l(o.misc, "PT100", 2, 20240115);
  EXPECT_EQ(l.ocmop, nullptr);
  EXPECT_EQ(o.misc->ocmomisc_pars_err_ocmop, nullptr);
  EXPECT_THAT(o.msg1(), HasSubstr("not yet supported: clustering mode 2"));
  EXPECT_THAT(o.msg1(), HasSubstr("PT100.CDU"));
  EXPECT_EQ(o.misc->ocmomisc_pars_fn, nullptr);
}

TEST(OcmoDeal, AnErrorOutsideTheParseBecomesTheParseMessage) {
  Options o;
  double rates[1] = {7.0};
  double other[1] = {8.0};
  o.misc->ocmomisc_cluster.cluster_ngrossrates = 1;
  o.misc->ocmomisc_cluster.cluster_vgrossrates = other;
  o.misc->ocmomisc_hide_errmsgs = 1;
  std::string dirs = deal_dirs(), name = "PT100";
  OCMO *ocmop = ocmo_deal(o.misc, dirs.data(), name.data(), 1, 20240101, 1, 0, rates, nullptr);
  EXPECT_EQ(ocmop, nullptr);
  EXPECT_EQ(o.msg1(), "Can't set ngrossrates in both ocmomisc and ocmo_deal");
  ASSERT_NE(o.misc->ocmomisc_pars_errmsg2, nullptr);
  EXPECT_STREQ(o.misc->ocmomisc_pars_errmsg2, "");
  EXPECT_EQ(o.misc->ocmomisc_pars_err_ocmop, nullptr);
}

TEST(OcmoDeal, CallRecordingIsRefusedWithoutRecordingTheFailure) {
  Options o;
  char tmpl[] = "/tmp/ocmodeal_isr_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string isr = std::string(tmpl) + "/calls.isr";
  o.misc->ocmomisc_isr_fn = const_cast<char *>(isr.c_str());
  o.misc->ocmomisc_hide_errmsgs = 1;
  Loaded l(o.misc, "PT100", 1, 20240101);
  o.misc->ocmomisc_isr_fn = nullptr;
  EXPECT_EQ(l.ocmop, nullptr);
  EXPECT_EQ(o.msg1(), "not yet supported: call recording");
  EXPECT_NE(access(isr.c_str(), F_OK), 0);
  rmdir(tmpl);
}

TEST(OcmoDeal, WithoutOptionsTheLoadUsesADefaultRecordItDoesNotKeep) {
  std::string dirs = deal_dirs(), name = "PT100";
  OCMO *ocmop = ocmo_parse(dirs.data(), name.data(), 0, 0, 0, nullptr, nullptr);
  ASSERT_NE(ocmop, nullptr);
  EXPECT_EQ(ocmop->ocmo_ocmomiscp, nullptr);
  EXPECT_EQ(ocmop->ocmo_cmop->cmo_ocmomiscp, nullptr);
  EXPECT_EQ(ocmop->ocmo_step, 1);
  ocmo_free(&ocmop);
  EXPECT_EQ(ocmop, nullptr);
  // A failure without options has nowhere to report and gives only null.
  name = "NOSUCH";
  EXPECT_EQ(ocmo_parse(dirs.data(), name.data(), 0, 0, 0, nullptr, nullptr), nullptr);
}

TEST(OcmoDeal, TheDummyNameIsKnownByItsAddressNotItsText) {
  Options o;
  const std::string nowhere = "/nonexistent/ocmodeal /nonexistent/ocmodeal";
  std::string dirs = nowhere;
  OCMO *dummy = ocmo_deal(o.misc, dirs.data(), ocmo_dummy_dealname(0), 1, 20240101, 0, 0, nullptr, nullptr);
  ASSERT_NE(dummy, nullptr) << o.msg1();
  EXPECT_STREQ(dummy->ocmo_dealname, "DUMMY_DEALNAME_STATS");
  EXPECT_EQ(dummy->ocmo_step, 1);
  EXPECT_EQ(dummy->ocmo_ocmomiscp, o.misc);
  ocmo_free(&dummy);
  Loaded copy(o.misc, "DUMMY_DEALNAME_STATS", 1, 20240101, nowhere);
  EXPECT_EQ(copy.ocmop, nullptr);
  EXPECT_EQ(o.msg1(), "CDI file not found");
}

TEST(OcmoDeal, ACacheTheCallerDoesNotKeepIsFreedAfterTheLoad) {
  for (int keep : {0, 1}) {
    SCOPED_TRACE(keep);
    Options o;
    // A connection holding a loaded record and attribute list, as a pool loop leaves it.
    std::string dirs = deal_dirs(), name = "PT100";
    OCMO *cached = ocmo_parse(dirs.data(), name.data(), 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(cached, nullptr);
    auto *mplp = static_cast<MPL *>(orvelsys_sizemalloc_exact(sizeof(MPL), nullptr, nullptr));
    mplp->mpl_ocmo_mbspool_loop_cached_ocmop = cached;
    mplp->mpl_additional_attributes =
        static_cast<LOANDATA *>(orvelsys_sizemalloc_exact(sizeof(LOANDATA), nullptr, nullptr));
    o.misc->ocmomisc_alteruse.altu_mbspool_cache = mplp;
    o.misc->ocmomisc_alteruse.altu_use_mbspool_cache = keep;
    Loaded l(o.misc, "PT100", 1, 20240101);
    ASSERT_NE(l.ocmop, nullptr) << o.msg1();
    if (keep) {
      EXPECT_EQ(o.misc->ocmomisc_alteruse.altu_mbspool_cache, mplp);
      auto *cache = static_cast<char *>(o.misc->ocmomisc_alteruse.altu_mbspool_cache);
      ocmo_free_mbspool_cache(&cache);
      EXPECT_EQ(cache, nullptr);
      ocmo_free_mbspool_cache(&cache);
    } else {
      // LeakSanitizer sees the record and the list go with the connection.
      EXPECT_EQ(o.misc->ocmomisc_alteruse.altu_mbspool_cache, nullptr);
    }
  }
  ocmo_free_mbspool_cache(nullptr);
}

}  // namespace

namespace {

// What the call-start callback saw of each call.
struct Starts {
  std::vector<std::string> seen;
  static int fcn(OCMO_CALL_START_CONTROL *ctl) {
    auto *s = static_cast<Starts *>(ctl->callctl_userp);
    s->seen.push_back(std::to_string((int)ctl->callctl_fcnid) + (ctl->callctl_ocmomiscp ? " options" : "") +
                      (ctl->callctl_ocmop ? " ocmo" : ""));
    return 0;
  }
};

TEST(OcmoDeal, TheCallStartCallbackHearsOfTheLoadBeforeTheRecordExists) {
  Starts s;  // outlives the options record, whose release it hears of too
  Options o;
  o.misc->ocmomisc_alteruse.altu_call_start_fcn = Starts::fcn;
  o.misc->ocmomisc_alteruse.altu_call_start_userp = &s;
  {
    Loaded l(o.misc, "PT100", 1, 20240101);
    ASSERT_NE(l.ocmop, nullptr) << o.msg1();
    EXPECT_EQ(s.seen, std::vector<std::string>{"0 options"});
  }
  EXPECT_EQ(s.seen, (std::vector<std::string>{"0 options", "2 ocmo"}));
}

// The load goes to the caller's table only with both the table and the
// environment variable; either alone is an ordinary load.
TEST(OcmoDeal, AnOutsourcedLoadNeedsBothTheTableAndTheVariable) {
  struct Case {
    bool table, variable, loads;
  } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
  OUTSRC_FCNS table{};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.table) + std::to_string(k.variable));
    Options o;
    o.misc->ocmomisc_outsrcp = k.table ? &table : nullptr;
    if (k.variable)
      setenv("ORVELSTRUCTHOME", "", 1);
    else
      unsetenv("ORVELSTRUCTHOME");
    Loaded l(o.misc, "PT100", 1, 20240101);
    unsetenv("ORVELSTRUCTHOME");
    EXPECT_EQ(l.ocmop != nullptr, k.loads) << o.msg1();
    if (!k.loads) {
      EXPECT_EQ(o.msg1(), "not yet supported: outsourced deal load");
    }
  }
}

}  // namespace
