// A pool's cash-flow type: by its records, balloon, term and rate index.
#include <string>

#include "deal_fixture.h"

namespace {

struct Shape {
  const char *what;
  int origterm, balloon, gtpm_flag, gtpm_term, category, arm_index;  // arm_index 10000: no ARM record
  int want;
};

constexpr int NO_ARM = 10000;

TEST(CashFlowType, ByShapeOfThePool) {
  dealtest::Deal d;
  const Shape shapes[] = {
      {"10 years", 120, 0, 0, 0, 0, NO_ARM, 1},
      {"15 years", 180, 0, 0, 0, 0, NO_ARM, 2},
      {"20 years", 240, 0, 0, 0, 0, NO_ARM, 3},
      {"25 years", 300, 0, 0, 0, 0, NO_ARM, 4},
      {"30 years", 360, 0, 0, 0, 0, NO_ARM, 5},
      {"35 years", 420, 0, 0, 0, 0, NO_ARM, 6},
      {"40 years", 480, 0, 0, 0, 0, NO_ARM, 7},
      {"balloon of 5 years", 360, 60, 0, 0, 0, NO_ARM, 8},
      {"balloon of 7 years", 360, 84, 0, 0, 0, NO_ARM, 9},
      {"balloon of 10 years", 360, 114, 0, 0, 0, NO_ARM, 39},
      {"balloon of 15 years", 360, 180, 0, 0, 0, NO_ARM, 40},
      {"other balloon", 360, 100, 0, 0, 0, NO_ARM, 41},
      {"cash", 7, 0, 0, 0, 9, NO_ARM, 42},
      {"swap", 7, 0, 0, 0, 8, NO_ARM, 46},
      {"GPM", 360, 0, 1, 0, 0, NO_ARM, 30},
      {"TPM", 360, 0, 2, 0, 0, NO_ARM, 31},
      {"prefunded 30 years", 366, 0, 4, 6, 0, NO_ARM, 5},
      {"DUMMY ARM", 360, 0, 0, 0, 0, -999, 45},
      {"ARM on index 3", 360, 0, 0, 0, 0, 3, 13},
      {"ARM on index 11", 360, 0, 0, 0, 0, 11, 18},
      {"step-up", 360, 0, 0, 0, 0, -1, 34},
      {"balloon ARM goes by its index", 360, 84, 0, 0, 0, 0, 10},
  };
  for (const Shape &s : shapes) {
    POOL_INFO p{};
    strcpy(p.pi_pnum, "P1");
    p.pi_origterm = s.origterm;
    p.pi_balloon = s.balloon;
    p.pi_gtpm_flag = (signed char)s.gtpm_flag;
    p.pi_gtpm_term = s.gtpm_term;
    p.pi_category = (signed char)s.category;
    p.pi_curbal = 100;
    ARM_INFO arm{};
    arm.armi_index = s.arm_index;
    if (s.arm_index != NO_ARM)
      p.pi_armp = &arm;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_fill_cftype(d.c, &p, 0, 1); }), 0) << s.what;
    EXPECT_EQ(p.pi_cftype, s.want) << s.what;
  }
}

TEST(CashFlowType, UnknownTypes) {
  dealtest::Deal d;
  POOL_INFO p{};
  strcpy(p.pi_pnum, "P1");
  p.pi_origterm = 350;
  p.pi_cftype = 7;
  // Without balance the pool keeps what it had.
  ASSERT_EQ(deal_trap(d.c, [&] { cm_fill_cftype(d.c, &p, 0, 1); }), 0);
  EXPECT_EQ(p.pi_cftype, 7);
  p.pi_curbal = 100;
  ASSERT_NE(deal_trap(d.c, [&] { cm_fill_cftype(d.c, &p, 0, 1); }), 0);
  EXPECT_EQ(std::string(d.c->cmo_cmoerrp->cmoerr_errbuff),
            "Pool# P1 in deal DEAL1 has an unknown cashflow type (pi_cftype). Original term = 350 months The "
            "NO_CHECK keyword overrides this error check.");
  ASSERT_NE(deal_trap(d.c, [&] { cm_fill_cftype(d.c, &p, 0, 0); }), 0);
  EXPECT_EQ(std::string(d.c->cmo_cmoerrp->cmoerr_errbuff),
            "Pool# P1 in deal DEAL1 has an unknown cashflow type (pi_cftype).");
  // NO_CHECK takes the term as it is: 350 months is a 30-year pool.
  ASSERT_EQ(deal_trap(d.c, [&] { cm_fill_cftype(d.c, &p, 1, 1); }), 0);
  EXPECT_EQ(p.pi_cftype, 5);
  ARM_INFO arm{};
  arm.armi_index = -5;
  p.pi_armp = &arm;
  ASSERT_NE(deal_trap(d.c, [&] { cm_fill_cftype(d.c, &p, 0, 1); }), 0);
  EXPECT_EQ(std::string(d.c->cmo_cmoerrp->cmoerr_errbuff),
            "Pool# P1 in deal DEAL1 has an unknown cashflow type (pi_cftype). ARM index = #-5  The NO_CHECK keyword "
            "overrides this error check.");
}

}  // namespace
