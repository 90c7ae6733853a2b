// Whole loads through the load driver with the real section parsers: the
// PT100 deal file of tests/data and its first update, one tranche on one
// pool and three tranches on three pools, from the parse through the steps
// after it to the closed deal.
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/cmogroup.h"
#include "load_fixture.h"

using namespace loadtest;
using ::testing::HasSubstr;

namespace {

struct Pt100Load {
  LoadDeal d;
  Pt100Load(int mode, const std::string &cdi, bool with_cdu = true) : d(mode, "PT100", 20240115) {
    d.write("pt100.cdi", cdi);
    if (with_cdu) {
      EXPECT_EQ(mkdir(d.dir.file("2401").c_str(), 0700), 0);
      d.write("2401/pt100.cdu", pt100_fixture("2401/pt100.cdu"));
    }
  }
  int drive() { return cm_deal_drive(d.c); }
  std::string why() const {
    std::string m = d.msg();
    for (char *t : {d.c->cmo_pars_errmsg1, d.c->cmo_pars_errmsg2})
      m += std::string("|") + (t ? t : "");
    return m;
  }
};

std::vector<std::string> tranche_names(CMO *c) {
  std::vector<std::string> names;
  for (TRANCHE *t = c->cmo_tranches; t; t = t->t_next)
    if (t->t_pseudo_type == 0 && t->t_name[0])  // not the empty residual slot
      names.push_back(cm_longname(t->t_name));
  return names;
}

TEST(Pt100EndToEnd, LoadsAndStartsItsCollateralFromTheWholeBalance) {
  struct Case {
    const char *cdi;
    int mode;
    std::vector<std::string> tranches;
    int npools;
    char cdu_active;
  } cases[] = {
      {"pt100.cdi", 0, {"A"}, 1, 0},
      {"pt100abc.cdi", 0, {"A", "B", "C"}, 3, 0},
      // A seasoned load reads the update of its month in place of the deal file's collateral.
      {"pt100.cdi", 1, {"A"}, 1, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.cdi) + " mode " + std::to_string(k.mode));
    Pt100Load l(k.mode, pt100_fixture(k.cdi));
    ASSERT_EQ(l.drive(), 0) << l.why();
    CMO *c = l.d.c;
    EXPECT_EQ(c->cmo_parsing_what, 4);
    EXPECT_EQ(c->cmo_cdu_active, k.cdu_active);
    EXPECT_EQ(tranche_names(c), k.tranches);
    EXPECT_EQ(c->cmo_surplus_blockno, 0) << "no residual declared, no surplus block";
    int npools = 0;
    for (POOL_INFO *p = c->cmo_mpip; p; p = p->pi_next)
      npools++;
    EXPECT_EQ(npools, k.npools);
    // The clustering step gave group 0 its weighted-average pool and its period-0 state.
    ASSERT_NE(c->cmo_wavg_mpip, nullptr);
    EXPECT_EQ(c->cmo_wavg_mpip->pi_curbal, 400000000.0);
    ASSERT_NE(c->cmo_vgroupp, nullptr);
    ASSERT_NE(c->cmo_vgroupp[0]->group_mb.mb_vbalance, nullptr);
    EXPECT_EQ(c->cmo_vgroupp[0]->group_mb.mb_vbalance[0], 400000000.0);
    EXPECT_EQ(c->cmo_start_remterm, 357);
    EXPECT_EQ(c->cmo_init_max_pools_remterm, 357);
    EXPECT_GE(c->cmo_max_cf_vectsize, 357);
    EXPECT_NE(c->cmo_coll_paydates, nullptr);
    ASSERT_NE(c->cmo_deal_currencyp, nullptr);
    EXPECT_STREQ(c->cmo_deal_currencyp->curr_code, "USD");
    EXPECT_EQ(c->cmo_n_credits, 0);
    EXPECT_EQ(c->cmo_credit_list, nullptr);
  }
}

// Loads that the steps after the parse refuse, through the driver.
TEST(Pt100EndToEnd, TheStepsAfterTheParseRefuseAnIncompleteDeal) {
  struct Case {
    const char *what;
    std::string from, to;
    int mode;
    bool with_cdu;
    const char *want;
  } cases[] = {
      {"a tranche currency without a deal currency", "SEN_FIX\n", "SEN_FIX CURRENCY USD\n", 0, true,
       "Deal PT100 referenced a currency without specifying a DEAL_CURRENCY"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::string cdi = pt100_fixture("pt100.cdi");
    const size_t at = cdi.find(k.from);
    ASSERT_NE(at, std::string::npos);
    cdi.replace(at, k.from.size(), k.to);
    Pt100Load l(k.mode, cdi, k.with_cdu);
    l.d.c->cmo_accept_currency = 1;
    EXPECT_EQ(l.drive(), 1);
    EXPECT_THAT(l.why(), HasSubstr(k.want));
  }
}

}  // namespace
