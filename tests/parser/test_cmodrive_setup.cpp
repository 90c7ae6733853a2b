// What every load sets up before the deal file: the system macros by the
// application kind, the system variables, and the currency data files.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "load_fixture.h"
#include "payment/cmosymbl.h"

using namespace loadtest;
using ::testing::ElementsAre;

namespace {

std::vector<std::string> macros(int app) {
  const char *names[8];
  const int n = cm_system_macro_names(app, names, 8);
  std::vector<std::string> v(names, names + n);
  EXPECT_EQ(names[n], nullptr);
  return v;
}

TEST(LoadSetup, SystemMacrosByApplicationKind) {
  EXPECT_THAT(macros(0), ElementsAre("#ENC", "#DEC", "#DES", "#DCL", "#DES2", "#DERIVED_INDEX_REFERENCE_FOR_34H",
                                     "#VERCOMP"));
  EXPECT_THAT(macros(7), ElementsAre("#ENC"));
  EXPECT_THAT(macros(6), ElementsAre("#DEC", "#DES", "#DCL", "#DES2", "#DERIVED_INDEX_REFERENCE_FOR_34H"));
}

bool has_symvar(CMO *c, const char *name) {
  return orvelsys_hash_lookup(name, (int)strlen(name), c->cmo_symvar_hash_table) >= 0;
}

TEST(LoadSetup, SystemVariablesByApplicationKind) {
  struct Case {
    int app;
    std::vector<const char *> names;
  } cases[] = {{2, {"#_QNDRAGG", "#_QUENDRA", "#QUENDRA", "#_MKABS_NPREP"}},
               {5, {"#_QUENDRA_REMITDATA", "#_QUENDRA", "#QUENDRA", "#_MKABS_NPREP"}},
               {3, {"#_MKABS_NPREP"}}};
  for (const Case &k : cases) {
    LoadDeal d;
    d.c->cmo_orvel_app_spec = (char)k.app;
    ASSERT_EQ(d.trap([&] {
      cm_init_cmosymbl(d.c);
      cm_define_system_symvar(d.c);
      cm_define_system_symvar(d.c);  // a second time declares nothing new
    }),
              0);
    for (const char *n : k.names)
      EXPECT_TRUE(has_symvar(d.c, n)) << k.app << " " << n;
    EXPECT_FALSE(has_symvar(d.c, "#_CDI_UFCN"));
    EXPECT_EQ(has_symvar(d.c, "#QUENDRA"), k.app != 3);
  }
}

TEST(LoadSetup, CurrencyDataListIsMadeOncePerEnvironment) {
  LoadDeal d;
  char extra1[] = "more1.idl", extra2[] = "more2.idl";
  char *extra[] = {extra1, extra2, nullptr};
  d.c->cmo_alterusep->altu_addl_currency_files = extra;
  ASSERT_EQ(d.trap([&] {
    cm_init_currdata(d.c);
    cm_init_currdata(d.c);
    cm_close_currdata(d.c);
    cm_close_currdata(d.c);
  }),
            0);
  d.c->cmo_alterusep->altu_addl_currency_files = nullptr;
  std::vector<std::string> names;
  for (CURRDATA *cd = d.c->cmo_cmoenvp->cmoenv_currdata_list; cd; cd = cd->currdata_next)
    names.push_back(cd->currdata_fn);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_THAT(names[0], ::testing::EndsWith("CURRENCY.IDL"));
  EXPECT_EQ(names[1], "more1.idl");
  EXPECT_EQ(names[2], "more2.idl");
}

}  // namespace
