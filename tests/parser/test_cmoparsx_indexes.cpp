// The INDEXES list file: fields by name, HISTORY and ESTIMATE rules, the
// lookup by name, adding the listed indices to the deal, and a list that
// the environment gets only whole.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "parser/cmodefine.h"
#include "read_fixture.h"

using readtest::TempDir;
using readtest::write_file;
using testing::HasSubstr;

namespace {

// A record file of "|"-separated fields named in its format header.
std::string list_file(const std::vector<std::string> &fields, const std::vector<std::string> &rows) {
  std::string f = "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n";
  f += "SNAME_______ SPOSMARK EPOSMARK REPTYPE_____\n";
  for (size_t i = 0; i < fields.size(); i++) {
    const bool number = fields[i] == "SPREAD" || fields[i] == "FLOOR";
    std::string name = fields[i];
    name.resize(13, ' ');
    f += name + (i == 0 ? "\"\"       " : ":\"|\"     ") + "\"|\"      " + (number ? "FLOAT" : "CHAR") + "\n";
  }
  f += "=END\n";
  for (const auto &r : rows)
    f += r + "\n";
  return f;
}

const std::vector<std::string> kAllFields = {"NAME", "FULLNAME", "HISTORY", "ESTIMATE", "SPREAD",
                                             "TYPE", "CURCODE",  "FLOOR",   "VARIANT"};

struct ListDeal {
  TempDir dir;
  TopDeal top;
  CMO *c = nullptr;
  std::vector<std::string> passed;
  ListDeal() {
    const std::string dirs = dir.path + "/ " + dir.path + "/";
    EXPECT_EQ(top.setup(dirs.c_str()), 0) << top.msg();
    c = top.cmop;
    c->cmo_trap_errdie_fcn = [](CMO *, void *userp, int level, const char *msg) {
      if (level == 0)
        return 0;
      static_cast<std::vector<std::string> *>(userp)->push_back(msg);
      return 1;
    };
    c->cmo_trap_errdie_userp = &passed;
    cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = 12;
  }
  ~ListDeal() { c->cmo_trap_errdie_fcn = nullptr; }
  void file(const std::string &body) { write_file(dir.file("indexes.idl"), body); }
  std::string load() {
    const int code = deal_trap(c, [&] { cm_pars_indexes_idl_file_TS(nullptr, c); });
    return code ? std::string(c->cmo_cmoerrp->cmoerr_errbuff) : std::string();
  }
  CMOENV *env() const { return c->cmo_cmoenvp; }
  const INDEXIDL *rec(int i) const { return env()->cmoenv_v_idl_indexes[i]; }
  bool raised(const std::string &part) const {
    for (const auto &m : passed)
      if (m.find(part) != std::string::npos)
        return true;
    return false;
  }
};

TEST(IndexesList, FieldsOfEachListedIndex) {
  ListDeal x;
  x.file(list_file(kAllFields, {"sofr|Secured Overnight Rate|yes||0|rate|usd|0.5|  v1 v2",
                                "!OLD|a comment row|YES||||||", "|no name|YES||||||",
                                "EST1|Estimated One|NO|libor_1mo|0.25|||NA|", "HIST2|From 2020|20200115|||||",
                                "BAD3|Bad date|20201315|||||"}));
  ASSERT_EQ(x.load(), "");
  ASSERT_EQ(x.env()->cmoenv_n_idl_indexes, 4);
  EXPECT_STREQ(x.env()->cmoenv_idl_indexes_names_list[0], "SOFR");
  EXPECT_EQ(x.env()->cmoenv_idl_indexes_names_list[4], nullptr);
  const INDEXIDL *sofr = x.rec(0);
  EXPECT_STREQ(sofr->indexidl_name, "SOFR");
  EXPECT_STREQ(sofr->indexidl_fullname, "Secured Overnight Rate");
  EXPECT_EQ(sofr->indexidl_known_history_since, 19800101);
  EXPECT_STREQ(sofr->indexidl_type, "RATE");
  EXPECT_STREQ(sofr->indexidl_curcode, "USD");
  EXPECT_DOUBLE_EQ(sofr->indexidl_floor, 0.5);
  EXPECT_STREQ(sofr->indexidl_variant_str, "V1 V2");
  EXPECT_STREQ(x.rec(1)->indexidl_estimated_ref, "LIBOR_1MO");
  EXPECT_DOUBLE_EQ(x.rec(1)->indexidl_estimated_ref_spread, 0.25);
  EXPECT_EQ(x.rec(1)->indexidl_known_history_since, 0);
  EXPECT_EQ(x.rec(1)->indexidl_floor, 0);
  EXPECT_EQ(x.rec(2)->indexidl_known_history_since, 20200115);
  EXPECT_EQ(x.rec(3)->indexidl_known_history_since, 0);
  EXPECT_TRUE(x.raised("Incorrect Known History Since date 20201315 in file ")) << testing::PrintToString(x.passed);
  EXPECT_EQ(x.passed.size(), 1u) << testing::PrintToString(x.passed);

  int pos = -2;
  char upper[] = "HIST2", lower[] = "hist2";
  ASSERT_EQ(deal_trap(x.c, [&] { pos = cm_index_from_indexes_idl_file(x.c, upper); }), 0);
  EXPECT_EQ(pos, 2);
  ASSERT_EQ(deal_trap(x.c, [&] { pos = cm_index_from_indexes_idl_file(x.c, lower); }), 0);
  EXPECT_EQ(pos, -1);
}

TEST(IndexesList, EstimateReferencesAreCheckedAtLevelTwelve) {
  ListDeal x;
  x.file(list_file(kAllFields, {"A|a|NO|LIBOR_1MO||||", "B|b|NO|A||||", "C|c|NO|NOWHERE||||", "D|d|YES|A||||"}));
  ASSERT_EQ(x.load(), "");
  EXPECT_THAT(x.passed, testing::ElementsAre(HasSubstr("Incorrect ESTIMATE reference NOWHERE for index C in file "),
                                             HasSubstr("Index D could not have both HISTORY=YES and ESTIMATE columns")));
}

TEST(IndexesList, MandatoryFieldsAndMissingFile) {
  {
    ListDeal x;
    x.file(list_file({"NAME", "HISTORY"}, {"A|YES"}));
    EXPECT_THAT(x.load(), HasSubstr("Unable to find one of the mandatory fields in file "));
    EXPECT_EQ(x.env()->cmoenv_idl_indexes_names_list, nullptr);
  }
  {
    ListDeal x;
    ASSERT_EQ(x.load(), "");
    int pos = 0;
    char name[] = "SOFR";
    ASSERT_EQ(deal_trap(x.c, [&] { pos = cm_index_from_indexes_idl_file(x.c, name); }), 0);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(x.passed.size(), 2u);  // each attempt looks for the file again
    EXPECT_THAT(x.passed[0], HasSubstr("Missing or bad file: \""));
    x.file(list_file(kAllFields, {"SOFR|s|YES||||||"}));
    ASSERT_EQ(deal_trap(x.c, [&] { pos = cm_index_from_indexes_idl_file(x.c, name); }), 0);
    EXPECT_EQ(pos, 0);
  }
}

TEST(IndexesList, ListIsPublishedOnlyWhole) {
  ListDeal x;
  // A check that stops the load after some rows were read.
  x.c->cmo_trap_errdie_fcn = nullptr;
  x.file(list_file(kAllFields, {"A|a|YES||||||", "B|b|20201315||||||", "C|c|YES||||||"}));
  EXPECT_THAT(x.load(), HasSubstr("Incorrect Known History Since date 20201315"));
  EXPECT_EQ(x.env()->cmoenv_idl_indexes_names_list, nullptr);
  EXPECT_EQ(x.env()->cmoenv_v_idl_indexes, nullptr);
  EXPECT_EQ(x.env()->cmoenv_n_idl_indexes, 0);
  // A later load reads the mended file.
  x.file(list_file(kAllFields, {"A|a|YES||||||", "B|b|20201215||||||"}));
  EXPECT_EQ(x.load(), "");
  EXPECT_EQ(x.env()->cmoenv_n_idl_indexes, 2);
}

TEST(IndexesList, ListedIndicesJoinTheDeal) {
  for (int no_duplicate : {1, 0}) {
    ListDeal x;
    x.file(list_file(kAllFields, {"SOFR|Secured|YES||||||", "LIBOR_1MO|again|YES||||||"}));
    ASSERT_EQ(x.load(), "");
    const int before = x.env()->cmoenv_max_n_index_name;
    ASSERT_EQ(deal_trap(x.c, [&] { cm_add_indexes_idl_to_index_name_list(x.c, no_duplicate); }), 0);
    EXPECT_EQ(x.env()->cmoenv_max_n_index_name, before + (no_duplicate ? 1 : 2));
    EXPECT_STREQ(x.env()->cmoenv_vindex_names[before + 1], "SOFR");
    EXPECT_EQ(x.env()->cmoenv_vindex_datas[before + 1], x.rec(0));
    EXPECT_EQ(x.rec(0)->indexidl_attached_to_cmoenv_vindex_datas, 1);
    EXPECT_EQ(x.c->cmo_max_n_index_info, x.env()->cmoenv_max_n_index_name);
    EXPECT_NE(x.c->cmo_vindex_info[before + 1], nullptr);
  }
}

}  // namespace
