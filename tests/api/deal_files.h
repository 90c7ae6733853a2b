// The deal files of tests/data/deals in a lower-case temporary directory:
// the loader lower-cases whole paths on their way to the disk, and the
// checkout's path may have capitals.
#ifndef OCMO_TESTS_API_DEAL_FILES_H
#define OCMO_TESTS_API_DEAL_FILES_H

#include <filesystem>
#include <string>

#include "../parser/read_fixture.h"
#include "api/ocmo.h"

struct DealFiles {
  readtest::TempDir dir;
  DealFiles() {
    std::filesystem::copy(std::string(OCMO_TEST_DATA) + "/deals", dir.path, std::filesystem::copy_options::recursive);
  }
  // The prefix ocmo_deal takes: the deal files' directory, then the updates'.
  std::string dirs() const { return dir.path + " " + dir.path; }
};

// An options record and the deal loaded with it, both freed with the holder.
struct DealHandles {
  OCMOMISC *misc = nullptr;
  OCMO *ocmop = nullptr;
  DealHandles() = default;
  ~DealHandles() {
    if (ocmop)
      ocmo_free(&ocmop);
    void *m = misc;
    ocmo_free_struct(nullptr, 0, &m);
  }
  DealHandles(const DealHandles &) = delete;
  DealHandles &operator=(const DealHandles &) = delete;
};

#endif
