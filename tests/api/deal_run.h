// One load of a deal of tests/data/deals through the public calls and one
// run at 100 PSA, with the result vectors of the given numbers selected on
// top of the default ones; the records are freed with the holder.
#ifndef OCMO_TESTS_API_DEAL_RUN_H
#define OCMO_TESTS_API_DEAL_RUN_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "api/ocmo.h"
#include "deal_files.h"

struct DealRun : DealHandles {
  static constexpr int PSA = 13;
  static constexpr int SEASONED = 1, NEW_DEAL = 0;
  static constexpr long DATED = 20240101;

  int a = -1;  // tranche A
  explicit DealRun(const char *name, int mode = SEASONED, int use_hist = 0, long settle = DATED,
                   std::initializer_list<int> vectors = {}) {
    static DealFiles files;
    std::string dirs = files.dirs(), n = name;
    ocmo_init();
    misc = ocmo_setup_ocmomiscp(nullptr, 1);
    misc->ocmomisc_use_hist = use_hist;
    ocmop = ocmo_deal(misc, dirs.data(), n.data(), mode, settle, 0, 0, nullptr, nullptr);
    if (!ocmop) {
      ADD_FAILURE() << name << ": " << (misc->ocmomisc_pars_errmsg1 ? misc->ocmomisc_pars_errmsg1 : "?");
      return;
    }
    EXPECT_EQ(misc->ocmomisc_pars_err_ocmop, nullptr);
    EXPECT_EQ(ocmop->ocmo_step, 1);
    ocmop->ocmo_return_if_error = 1;
    for (int v : vectors)
      ocmop->ocmo_select_ocmot_vectors[v] = 1;
    double speeds[] = {0, 100};
    ocmo_cashflows(ocmop, settle, PSA, 1, speeds, nullptr, nullptr, OCMOCFS_MEMSTORE, nullptr);
    EXPECT_EQ(ocmop->ocmo_step, 4) << msg();
    a = tranche("A");
    EXPECT_GT(a, 0);
  }
  std::string msg() const {
    ERRINFO *e = ocmop ? ocmo_errinfo(ocmop) : nullptr;
    return e && e->errinfo_errmsg ? e->errinfo_errmsg : "";
  }
  // The tranche's number, -1 when the deal has none of that name.
  int tranche(const std::string &name) const {
    for (int i = 0; i <= ocmop->ocmo_n_tranches; i++)
      if (ocmop->ocmo_tranche_names[i] && name == ocmop->ocmo_tranche_names[i])
        return i;
    return -1;
  }
  int stats(int mode, double value) { return ocmo_stats(ocmop, a, 0, mode, value); }
};

#endif
