// Collateral plug levels of parent and child deals: from a deal's own
// #CDOCOLLAT_* variables, one generation down, and through the parent's
// CHILD texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"

using namespace dealtest;

namespace {

// A deal whose active #variables are the given names (inactive ones with a
// leading '-'), and whose CHILD texts are the given (name, text) pairs.
struct PlugDeal : Deal {
  std::vector<DEFINEDVAR> vars;
  std::vector<std::string> names;
  std::vector<CHILDCONTEXT> texts;
  std::vector<std::string> bodies;
  PlugDeal(std::vector<std::string> defined, std::vector<std::pair<std::string, std::string>> child_texts = {}) {
    names = std::move(defined);
    for (std::string &n : names) {
      const bool inactive = n[0] == '-';
      vars.push_back({n.data() + (inactive ? 1 : 0), (char)(inactive ? 0 : 1)});
    }
    c->cmo_definedvars = vars.data();
    c->cmo_n_definedvars = (int)vars.size();
    texts.resize(child_texts.size());
    for (size_t i = 0; i < child_texts.size(); i++) {
      bodies.push_back(child_texts[i].second);
      snprintf(texts[i].childcontext_dealname, sizeof texts[i].childcontext_dealname, "%s",
               child_texts[i].first.c_str());
    }
    for (size_t i = 0; i < texts.size(); i++) {
      texts[i].childcontext_rec = bodies[i].data();
      texts[i].childcontext_next = i + 1 < texts.size() ? &texts[i + 1] : nullptr;
    }
    c->cmo_pars_childcontextp = texts.empty() ? nullptr : texts.data();
  }
  ~PlugDeal() {
    c->cmo_definedvars = nullptr;
    c->cmo_n_definedvars = 0;
    c->cmo_pars_childcontextp = nullptr;
  }
};

TEST(CdoCollatPlug, ADealsLevelComesFromItsFirstMatchingVariable) {
  struct Case {
    std::vector<std::string> defined;
    int want;
  } cases[] = {
      {{}, 0},
      {{"#CDOCOLLAT_PLUG_NONE"}, 1},
      {{"#CDOCOLLAT_PLUG_NONE", "#CDOCOLLAT_PLUG_GRAND_CHILD"}, 2},
      {{"#CDOCOLLAT_PLUG_CHILD", "#CDOCOLLAT_PLUG_GRAND_CHILD"}, 3},
      {{"#CDOCOLLAT_PLUG_CHILD", "#CDOCOLLAT_PLUG_ME"}, 4},
      {{"#CDOCOLLAT_BULLET_REREMIC"}, 4},
      {{"-#CDOCOLLAT_PLUG_ME", "#CDOCOLLAT_PLUG_NONE"}, 1},  // an undefined variable counts for nothing
  };
  for (const Case &k : cases) {
    PlugDeal d(k.defined);
    EXPECT_EQ(cm_deal_cdocollat_plug_value(d.c), k.want) << ::testing::PrintToString(k.defined);
  }
}

TEST(CdoCollatPlug, AChildsLevelIsItsParentsOneGenerationDownAndRaisedByChildTexts) {
  using Texts = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char *what;
    int parent_level;
    Texts texts;
    int want;
  } cases[] = {
      {"grandchild plug becomes child plug", 2, {}, 3},
      {"child plug becomes plug me", 3, {}, 4},
      {"plug me stays", 4, {}, 4},
      {"no plug stays", 0, {}, 0},
      {"a star text with PLUG_NONE raises 0 to 1", 0, {{"*", "define #CDOCOLLAT_PLUG_NONE = 1"}}, 1},
      {"PLUG_NONE leaves a grandchild plug alone",
       1,
       {{"*", "#CDOCOLLAT_PLUG_GRAND_CHILD"}, {"*", "#CDOCOLLAT_PLUG_NONE"}},
       2},
      {"a text for another child is passed over", 0, {{"OTHER", "define #CDOCOLLAT_PLUG_ME = 1"}}, 0},
      {"a text for this child with PLUG_ME", 0, {{"KID", "define #CDOCOLLAT_PLUG_ME = 1"}}, 4},
      {"a bullet text", 1, {{"*", "#CDOCOLLAT_BULLET_REREMIC"}}, 4},
      {"PLUG_CHILD raises a level below 3", 1, {{"KID", "#CDOCOLLAT_PLUG_CHILD"}}, 3},
      {"texts add up in order",
       0,
       {{"*", "#CDOCOLLAT_PLUG_NONE"}, {"KID", "#CDOCOLLAT_PLUG_GRAND_CHILD"}},
       2},
  };
  for (const Case &k : cases) {
    PlugDeal d({}, k.texts);
    char kid[] = "KID";
    EXPECT_EQ(cm_p2c_cdocollat_plug_value(d.c, k.parent_level, kid), k.want) << k.what;
  }
}

TEST(CdoCollatPlug, AChildPluggedWhereItsParentDoesNotAllowIsABadMatch) {
  struct Case {
    const char *parent, *child;
    int want;
  } cases[] = {
      {"#CDOCOLLAT_PLUG_GRAND_CHILD", "#CDOCOLLAT_PLUG_ME", 1},
      {"#CDOCOLLAT_PLUG_CHILD", "#CDOCOLLAT_PLUG_ME", 0},
      {"#CDOCOLLAT_PLUG_GRAND_CHILD", "#CDOCOLLAT_PLUG_CHILD", 0},
  };
  for (const Case &k : cases) {
    PlugDeal parent({k.parent}), child({k.child});
    EXPECT_EQ(cm_check_cdocollat_plug_badmatch(parent.c, nullptr, child.c), k.want) << k.parent << " " << k.child;
  }
}

}  // namespace
