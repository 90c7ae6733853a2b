// Runs a fuzz target over saved inputs without libFuzzer, so that the normal
// sanitizer build replays every corpus on each test run. Arguments are files
// or directories (walked recursively, in name order). An argument that yields
// no input fails the run: a corpus that went missing must not pass silently.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

static bool replay_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, so that reads past its end are caught.
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), data.size());
  LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
  return true;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <corpus file or directory>...\n", argv[0]);
    return 2;
  }
  size_t total = 0;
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
    for (const auto &f : files) {
      ok = replay_file(f) && ok;
      total++;
    }
  }
  printf("replayed %zu inputs\n", total);
  return ok ? 0 : 1;
}
