// A loaded-looking deal: an interface record allocated as ocmo_deal does,
// with a deal set up from an options record, for the public calls' tests.
#ifndef OCMO_TESTS_API_API_FIXTURE_H
#define OCMO_TESTS_API_API_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "api/ocmolib_int.h"

template <class F>
int api_trap(CMO *cmop, F &&body) {
  return CMO_SETUP_LONGJMP(cmop, [&] { body(); });
}

template <class T>
T *deal_mk(CMO *cmop, int n = 1) {
  return (T *)orvelsys_sizemalloc_exact((int64_t)n * (int64_t)sizeof(T), &cmop->cmo_orvelsys, nullptr);
}

/* The interface record and its deal; freed with ocmo_free unless a test
   took it over (ocmop null). */
struct ApiDeal {
  OCMOMISC *misc = nullptr;
  OCMO *ocmop = nullptr;
  CMO *cmop = nullptr;
  explicit ApiDeal(const char *name = "DEAL1") {
    misc = ocmo_setup_ocmomiscp(nullptr, 1);
    ocmop = (OCMO *)orvelsys_sizemalloc_exact(sizeof(OCMO), nullptr, nullptr);
    ocmop->ocmo_id = OCMO_VALID_ID;
    ocmop->ocmo_return_if_error = 1;
    cmop = ocmop->ocmo_cmop = cmo_allocate_cmop();
    cmop->cmo_where_is_matriarch = cmop;
    std::string dir = "cdi_dir cdu_dir", n = name;
    EXPECT_EQ(api_trap(cmop, [&] {
                cm_setup_cmop(ocmop, misc, 0, 0, nullptr, nullptr, dir.data(), n.data(), 1, 20240115);
              }),
              0);
  }
  ~ApiDeal() {
    if (ocmop) {
      ocmop->ocmo_return_if_error = 1;
      ocmop->ocmo_use_outsrc = 0;
      ocmop->ocmo_up_ocmop = nullptr;
      ocmo_free(&ocmop);
    }
    void *m = misc;
    ocmo_free_struct(nullptr, 0, &m);
  }
  ApiDeal(const ApiDeal &) = delete;
  ApiDeal &operator=(const ApiDeal &) = delete;
  CMOERR *err() const { return cmop->cmo_cmoerrp; }
  std::string msg() const { return err()->cmoerr_errbuff; }
};

// Death tests read stdout through a pipe of their own: print it to stderr too.
inline void dup_stdout_to_stderr() {
  dup2(2, 1);
}

#endif
