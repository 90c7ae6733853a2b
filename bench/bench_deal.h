// What the deal-reading benchmarks share: one set-up deal to read with, and
// the reference command whose first number is its result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "deal/cmoutil.h"

namespace benchdeal {

// A deal set up as a load would, in the given load mode.
struct Deal {
  OCMOMISC misc{};
  OCMO ocmo{};
  CMO *cmop = nullptr;
  explicit Deal(int mode) {
    ocmo_setup_ocmomiscp(&misc, 1);
    cmop = cmo_allocate_cmop();
    ocmo.ocmo_id = OCMO_VALID_ID;
    ocmo.ocmo_cmop = cmop;
    ocmo.ocmo_return_if_error = 1;
    cmop->cmo_where_is_matriarch = cmop;
    char dirs[] = "cdi_dir cdu_dir", name[] = "DEAL1";
    if (CMO_SETUP_LONGJMP(cmop, [&] { cm_setup_cmop(&ocmo, &misc, 0, 0, nullptr, nullptr, dirs, name, mode, 20240115); }))
      abort();
  }
  ~Deal() { cmo_ifini(&cmop); }
};

// Runs a shell command and reads the number it prints; -1 if none.
inline int64_t run_count(const std::string &cmd) {
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    abort();
  long long n = -1;
  if (fscanf(p, "%lld", &n) != 1)
    n = -1;
  pclose(p);
  return n;
}

}  // namespace benchdeal
