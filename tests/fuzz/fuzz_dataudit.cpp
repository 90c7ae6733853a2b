// The checker reads the provider's QA file: a record file with its format at
// its head, whose records name database files, sizes, times and signatures.
// The target writes the input as the QA file of a small generated database
// and runs the completeness check on it with options from the first byte.
//
// Input: one byte of options, then the QA file.
//   0x01 compare sizes       0x02/0x04 time mode (0, 1, 2)   0x08 signatures of listed files
//   0x10 check the version   0x20 keep the letter case        0x40 skip flash updates
//   0x80 report removals
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "dealdb/cmodbinf.h"
#include "fuzz_reach.h"
#include "sys/portable.h"

// A fatal library error ends the checker; a QA file must never cause one.
extern "C" void ocmo_errdie(char *message) {
  fprintf(stderr, "fatal library error: %s\n", message ? message : "(null)");
  abort();
}

namespace {

struct Database {
  std::string root, cdi, cdu, out;
};

void put(const std::string &path, const std::string &content) {
  if (FILE *f = fopen(path.c_str(), "wb")) {
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
  }
}

// Built once per process: lower-case paths, since the check may lower-case them.
const Database &database() {
  static const Database db = [] {
    Database d;
    d.root = "/tmp/ocmo_fuzz_dataudit_" + std::to_string((long)getpid());
    d.cdi = d.root + "/cdi";
    d.cdu = d.root + "/cdu";
    d.out = d.root + "/out";
    for (const std::string &dir : {d.root, d.cdi, d.cdu, d.out, d.cdu + "/0401", d.cdu + "/data", d.cdu + "/flash",
                                   d.cdu + "/mbspools", d.cdu + "/mbspools/fn"})
      mkdir(dir.c_str(), 0755);
    put(d.cdi + "/deal1", "DEAL DEAL1\n");
    put(d.cdi + "/deal2.lz4", "$x\n");
    put(d.cdu + "/0401/deal1.cdu", "UPDATE 0401\n");
    put(d.cdu + "/data/deal1_loans_0401.dat", "L|1\n");
    put(d.cdu + "/flash/deal1.cdu", "F\n");
    put(d.cdu + "/mbspools/fn/2304.dat", "P\n");
    put(d.cdu + "/ocmolib.inf", "Orvel Tessaline library versions\n3.5g   - release 20261201\n3.5e\n");
    // The replay runs in the test suite: leave nothing behind. The name is
    // kept apart from the record, which is gone by the time this runs.
    static char root[128];
    snprintf(root, sizeof root, "%s", d.root.c_str());
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    });
    return d;
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return fuzzreach::unfit();
  const unsigned flags = data[0];
  const Database &db = database();
  const std::string qa = db.cdu + "/cmostat.qa";
  put(qa, std::string(reinterpret_cast<const char *>(data + 1), size - 1));
  const bool qa_found = fuzzreach::library_finds(qa.c_str());

  std::string cdi = db.cdi, cdu = db.cdu, out = db.out;
  OCMODATAUD *dbsp = ocmo_dataud_init(cdi.data(), cdu.data(), 0);
  if (!dbsp)
    abort();
  dbsp->dbs_report_path = out.data();
  dbsp->dbs_check_size = flags & 0x01;
  dbsp->dbs_check_time = (flags >> 1) & 0x03;
  // The QA file's own signature is checked whenever signatures are; a fuzzed
  // file has none, so the deep path runs with signatures off or on listed files.
  dbsp->dbs_check_signature = (flags & 0x08) ? 1 : 0;
  dbsp->dbs_check_ver = (flags & 0x10) ? 1 : 0;
  dbsp->dbs_keep_case = (flags & 0x20) ? 1 : 0;
  dbsp->dbs_check_flash = (flags & 0x40) ? 0 : 1;
  dbsp->dbs_check_remove = (flags & 0x80) ? 1 : 0;
  dbsp->dbs_can_print = 0;
  const int code = ocmo_dataud_check(dbsp);
  // FUZZ_VERBOSE=1 tells the outcome, for triage.
  if (getenv("FUZZ_VERBOSE"))
    fprintf(stderr, "check: %d, rows %d, removals %d\n", code, dbsp->dbs_err_count, dbsp->dbs_remove_count);
  if (code > 0 || code < -4 || dbsp->dbs_err_count < 0)
    abort();  // 0 or one of the negative codes, never a count below zero
  // -2 and -3 say that the database's folders or the report could not be
  // used, which no QA file causes: the set-up failed.
  if (qa_found && code != -2 && code != -3)
    fuzzreach::reached();
  ocmo_dataud_free(&dbsp);
  return 0;
}
