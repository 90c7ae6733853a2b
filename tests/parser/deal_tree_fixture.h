// A deal of tests/data/deals loaded through the load driver from a copy of
// the deal tree, which a test may change before the load.
#ifndef OCMO_TESTS_PARSER_DEAL_TREE_FIXTURE_H
#define OCMO_TESTS_PARSER_DEAL_TREE_FIXTURE_H

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "read_fixture.h"

namespace loadtest {

struct DealTree {
  readtest::TempDir dir;
  TopDeal top;
  CMO *c = nullptr;
  int rc = -1;  // a parse error comes back as 1, any other as the trap's code
  DealTree() {
    std::filesystem::copy(std::string(OCMO_TEST_DATA) + "/deals", dir.path, std::filesystem::copy_options::recursive);
  }
  ~DealTree() {
    if (!c)
      return;
    c->cmo_pars_orvelfilep = nullptr;
    cmo_orvelfile_free(c, &c->cmo_pars_cdi_orvelfilep);
    cm_pars_file_close(c, nullptr);
    orvelsys_free(top.ocmo.ocmo_dealname, 0, &c->cmo_orvelsys, nullptr);
    top.ocmo.ocmo_dealname = nullptr;
  }
  DealTree(const DealTree &) = delete;
  DealTree &operator=(const DealTree &) = delete;
  // A seasoned load of PT100 for settle; before_load sets what the deal's
  // options cannot.
  void load(long settle, const std::function<void(CMO *)> &before_load = nullptr) {
    const std::string dirs = dir.path + " " + dir.path;
    EXPECT_EQ(top.setup(dirs.c_str(), "PT100", 1, settle), 0) << top.msg();
    c = top.cmop;
    if (before_load)
      before_load(c);
    int parse = -1;
    rc = deal_trap(c, [&] { parse = cm_deal_drive(c); });
    if (rc == 0)
      rc = parse;
  }
  std::string msg() const { return top.msg(); }
  TRANCHE *a() const {
    for (TRANCHE *t = c ? c->cmo_tranches : nullptr; t; t = t->t_next)
      if (!strcmp(t->t_name, "A"))
        return t;
    return nullptr;
  }
};

}  // namespace loadtest

#endif
