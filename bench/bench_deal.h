// What the deal-reading benchmarks share: one set-up deal to read with, and
// the reference command whose first number is its result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// A directory of this process under /tmp, made on the first call.
inline std::string make_tmp_dir(const char *tag) {
  char name[96];
  snprintf(name, sizeof name, "/tmp/ocmo_bench_%s_%ld", tag, (long)getpid());
  mkdir(name, 0700);
  return name;
}

// The PT100 deal of dir loaded as the public load would, at 100 PSA.
struct Loaded {
  OCMOMISC misc{};
  OCMO ocmo{};
  CMO *c = nullptr;
  double speeds[2] = {0, 100};
  explicit Loaded(const std::string &dir) {
    ocmo_setup_ocmomiscp(&misc, 1);
    c = cmo_allocate_cmop();
    ocmo.ocmo_id = OCMO_VALID_ID;
    ocmo.ocmo_cmop = c;
    ocmo.ocmo_return_if_error = 1;
    c->cmo_where_is_matriarch = c;
    std::string dirs = dir + " " + dir, name = "PT100";
    if (CMO_SETUP_LONGJMP(c, [&] {
          cm_setup_cmop(&ocmo, &misc, 0, 0, nullptr, nullptr, dirs.data(), name.data(), 0, 20240115);
        }) ||
        cm_deal_drive(c))
      abort();
    cmo_ispeeds(c, 13, 1, speeds, nullptr);
  }
  ~Loaded() {
    orvelsys_free(ocmo.ocmo_dealname, 0, &c->cmo_orvelsys, nullptr);
    ocmo.ocmo_dealname = nullptr;
    cmo_ifini(&c);
  }
  Loaded(const Loaded &) = delete;
  Loaded &operator=(const Loaded &) = delete;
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

// PT100 written to path with npools pool lines of varied balances, coupons,
// ages and terms.
inline void write_pt100(const std::string &path, long npools) {
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp)
    abort();
  fprintf(fp,
          "! PT100.CDI\n! DEAL SIZE 400000000\n! SETTLEMENT DATE: 20231228\n"
          "! TRANCHE \"A\" SEN_FIX\n BLOCK 400000000 AT 7.5 DELAY 0 FREQ M DATED 20231225 NEXT 20240125\n"
          "! CMO BLOCK PAYMENT RULES\n pay: SEQUENTIAL(\"A\")\n! COLLATERAL\nGNMA 1/1/2024 55 54\n");
  uint32_t x = 12345;
  for (long i = 0; i < npools; i++) {
    x = x * 1103515245u + 12345u;
    const int age = 1 + (int)(x % 12u);
    fprintf(fp, "M P%ld MTG 00 %d.%03u 1 %u 0.625 0 %d:%d %d 360\n", i + 1, 6 + (int)(x % 3u), (x >> 4) % 1000u,
            100000u + (x >> 8) % 900000u, 360 - age, age, 360 - age);
  }
  fclose(fp);
}

}  // namespace benchdeal
