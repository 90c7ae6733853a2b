// A deal with its interface record, for tests of the error path.
#ifndef OCMO_TESTS_DEAL_CMOERR_FIXTURE_H
#define OCMO_TESTS_DEAL_CMOERR_FIXTURE_H

#include <string>

#include "deal/cmoutil.h"

struct TestDeal {
  CMO *cmop;
  OCMO ocmo{};
  explicit TestDeal(const char *name = "D1") {
    cmop = cm_alloc_cmop(name);
    ocmo.ocmo_id = OCMO_VALID_ID;
    ocmo.ocmo_cmop = cmop;
    ocmo.ocmo_return_if_error = 1;
    cmop->cmo_assoc_ocmop = &ocmo;
  }
  ~TestDeal() { cm_free_cmop(&cmop); }
  TestDeal(const TestDeal &) = delete;
  TestDeal &operator=(const TestDeal &) = delete;
  CMOERR *err() const { return cmop->cmo_cmoerrp; }
  std::string msg() const { return err()->cmoerr_errbuff; }
};

/* Runs body under a trap of the deal and gives the code that arrived. */
template <class F>
int trap_code(CMO *cmop, F &&body) {
  return CMO_SETUP_LONGJMP(cmop, [&] { body(); });
}

#endif
