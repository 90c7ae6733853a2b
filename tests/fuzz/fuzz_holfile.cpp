// Holiday files are outside files: the reader fills a centre's holiday and
// work-date lists from any record file and says why it refused one.
//
// Input: the whole file (format header and records).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deal/cmoutil.h"
#include "fuzz_reach.h"
#include "parser/cmopars_collat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The library lower-cases a name before it opens the file, so the name is
  // lower case throughout (mkstemp's would not be), one per process.
  static std::string fn = [] {
    static char name[64];
    snprintf(name, sizeof name, "/tmp/ocmo_fuzz_hol_%ld", (long)getpid());
    atexit([] { unlink(name); });
    return std::string(name);
  }();
  FILE *fp = fopen(fn.c_str(), "wb");
  if (!fp)
    abort();
  if (size && fwrite(data, 1, size, fp) != size)
    abort();
  fclose(fp);
  if (fuzzreach::library_finds(fn.c_str()))
    fuzzreach::reached();

  BDCENTER center{};
  center.bdcenter_fn = fn.data();
  char err[CMOERR_ERRBUFF_SIZE] = "";
  const int rc = cm_pars_hol_idl_file(nullptr, &center, err);
  if (rc != 0 && rc != -1 && rc != -2)
    abort();
  if (rc != 0 && !err[0])
    abort();  // a refused file always says why
  for (BDCLIST *l : center.bdcenter_v_bdclistp) {
    if (!l)
      continue;
    if (rc == 0) {
      // Strictly increasing dates, at most 2000 of them, ended by the marker.
      if (!l->bdclist_v_days || l->bdclist_n_days < 0 || l->bdclist_n_days > CMO_HOL_MAX_DATES ||
          l->bdclist_v_days[l->bdclist_n_days] != BDCLIST_END_DAY)
        abort();
      for (int i = 1; i < l->bdclist_n_days; i++)
        if (l->bdclist_v_days[i] <= l->bdclist_v_days[i - 1])
          abort();
    }
    orvelsys_free(l->bdclist_v_days, 0, nullptr, nullptr);
    orvelsys_free(l, 0, nullptr, nullptr);
  }
  return 0;
}
