// Tranches found by name: short and long names, blanks and case, the
// collateral tranches of groups and the names that resolve to nothing.
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"

using namespace dealtest;

namespace {

TRANCHE *add_tranche(CMO *c, const char *name) {
  auto *t = mk<TRANCHE>(c);
  snprintf(t->t_name, sizeof t->t_name, "%s", name);
  TRANCHE **link = &c->cmo_tranches;
  while (*link)
    link = &(*link)->t_next;
  *link = t;
  t->t_trancheno = t == c->cmo_tranches ? 0 : ++c->cmo_ntranches;
  return t;
}

// The short form of a long name: '@', a key, NUL, '@' and the long name's address.
TRANCHE *add_long_tranche(CMO *c, const std::string &longname, const char *key) {
  TRANCHE *t = add_tranche(c, "");
  char *copy = text(c, longname.c_str());
  snprintf(t->t_name, 10, "%s", key);
  t->t_name[10] = '@';
  memcpy(t->t_name + 11, &copy, sizeof copy);
  return t;
}

void add_group(CMO *c, int groupno, const char *name) {
  if (!c->cmo_vgroupp) {
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 4);
    c->cmo_max_groupno = 3;
  }
  c->cmo_vgroupp[groupno] = mk<CMO__GROUP>(c);
  snprintf(c->cmo_vgroupp[groupno]->group_name, sizeof c->cmo_vgroupp[groupno]->group_name, "%s", name);
}

const std::string kLong = "A_TRANCHE_NAME_OF_25_CHRS";

}  // namespace

TEST(TrancheNames, NumbersOfNames) {
  Deal d;
  add_tranche(d.c, "");
  add_tranche(d.c, "A1");                     // 1
  add_tranche(d.c, "COLLAT_MEZZ");            // 2
  add_tranche(d.c, "COLLAT");                 // 3
  add_long_tranche(d.c, kLong, "@00C0FFEE");  // 4
  add_tranche(d.c, "a2");                     // 5: stored as written
  add_group(d.c, 0, "");
  add_group(d.c, 1, "7");
  add_group(d.c, 2, "MEZZ");
  struct Case {
    const char *name;
    int expect;
    const char *after; /* the caller's buffer afterwards; nullptr: as given */
  };
  const std::vector<Case> cases = {
      {"A1", 1, nullptr},
      {"  a1  ", 1, "  A1"},
      {"", -1001, nullptr},
      {"   ", -1001, nullptr},
      {"*", -1001, nullptr},
      {"A3", -1002, nullptr},
      {"a2", -1002, "A2"},
      {"RESID", 0, nullptr},
      {"COLLAT_2", 2, nullptr},
      {"COLLAT_X2", -1002, nullptr},
      {"COLLAT_1", -1002, nullptr},  // a group named by digits only
      {"COLLAT_0", -1002, nullptr},  // a group without a name
      {"COLLAT_3", -1002, nullptr},  // no such group
      {"COLLAT_9", -1002, nullptr},
      {"COLLAT", 3, nullptr},
      {"a_tranche_name_of_25_chrs", 4, "A_TRANCHE_NAME_OF_25_CHRS"},
      {"@00C0FFEE", 4, nullptr},  // the key of the long name
      {"A_TRANCHE_NAME_OF_25_CHRSX", -1002, nullptr},
  };
  for (const Case &c : cases) {
    char buff[64];
    snprintf(buff, sizeof buff, "%s", c.name);
    EXPECT_EQ(get_tranche_int_choice(d.c, buff), c.expect) << "'" << c.name << "'";
    EXPECT_STREQ(buff, c.after ? c.after : c.name) << "'" << c.name << "'";
  }
  EXPECT_EQ(get_tranche_int_choice(d.c, nullptr), -1001);
  // A tranche that is itself named RESID is found by that name.
  add_tranche(d.c, "RESID");
  char resid[] = "resid";
  EXPECT_EQ(get_tranche_int_choice(d.c, resid), 6);
}

TEST(TrancheNames, NothingResolvesAfterAParseError) {
  Deal d;
  add_tranche(d.c, "");
  add_tranche(d.c, "A1");
  char name[] = "A1";
  EXPECT_EQ(get_tranche_int_choice(d.c, name), 1);
  d.c->cmo_pars_errwhen = 2;
  EXPECT_EQ(get_tranche_int_choice(d.c, name), -1002);
  EXPECT_EQ(get_tranche_int_choice(d.c, nullptr), -1001);
  d.c->cmo_pars_errwhen = 0;
}

TEST(TrancheNames, TrancheOfAName) {
  Deal d;
  add_tranche(d.c, "");
  TRANCHE *a1 = add_tranche(d.c, "A1");
  TRANCHE *lt = add_long_tranche(d.c, kLong, "@00C0FFEE");
  char n1[] = "A1", n2[] = "a1", n3[32];
  snprintf(n3, sizeof n3, "%s", kLong.c_str());
  EXPECT_EQ(get_tranche_trp_choice(d.c, n1), a1);
  // Case counts here; only the number lookup upper-cases.
  EXPECT_EQ(get_tranche_trp_choice(d.c, n2), nullptr);
  EXPECT_EQ(get_tranche_trp_choice(d.c, n3), lt);
  EXPECT_EQ(get_tranche_trp_choice(d.c, nullptr), nullptr);
}
