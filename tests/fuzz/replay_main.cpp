// Runs a fuzz target over saved inputs without libFuzzer, so that the normal
// sanitizer build replays every corpus on each test run. Arguments are files
// or directories (walked recursively, in name order). An argument that yields
// no input fails the run: a corpus that went missing must not pass silently.
// So does an input that did not reach the code under test (fuzz_reach.h),
// and a run in which no input reached it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_reach.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

struct Tally {
  size_t total = 0, reached = 0;
};

static bool replay_file(const fs::path &path, Tally &tally) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, so that reads past its end are caught.
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), data.size());
  fuzzreach::g_outcome = fuzzreach::NOT_REACHED;
  LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
  tally.total++;
  switch (fuzzreach::g_outcome) {
    case fuzzreach::REACHED:
      tally.reached++;
      return true;
    case fuzzreach::UNFIT:
      fprintf(stderr, "  too short for the target's layout\n");
      return true;
    default:
      fprintf(stderr, "  did not reach the code under test: the target's set-up failed\n");
      return false;
  }
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <corpus file or directory>...\n", argv[0]);
    return 2;
  }
  Tally tally;
  bool ok = true;
  for (int i = 1; i < argc; i++) {
    const fs::path arg(argv[i]);
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      for (const auto &entry : fs::recursive_directory_iterator(arg, ec))
        if (entry.is_regular_file())
          files.push_back(entry.path());
    } else if (fs::is_regular_file(arg, ec)) {
      files.push_back(arg);
    }
    if (files.empty()) {
      fprintf(stderr, "no inputs in %s\n", argv[i]);
      ok = false;
      continue;
    }
    std::sort(files.begin(), files.end());
    for (const auto &f : files)
      ok = replay_file(f, tally) && ok;
  }
  printf("replayed %zu inputs, %zu reached the code under test\n", tally.total, tally.reached);
  if (tally.reached == 0) {
    fprintf(stderr, "no input reached the code under test\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
