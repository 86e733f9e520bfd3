// corvane-demo-data DIR: writes the demo data set (demo_data.h) into
// DIR/User/workspaceStorage, so the recovery window can be tried step by step
// without touching real data. Prints the storage root on standard output. DIR is created when
// missing; an existing DIR/User/workspaceStorage is refused, and nothing is written outside DIR.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "support/demo_data.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvane-demo-data DIR\n");
    return 2;
  }
  try {
    const fs::path storage = fs::absolute(argv[1]) / "User" / "workspaceStorage";
    if (fs::exists(storage)) {
      std::fprintf(stderr, "corvane-demo-data: %s exists already\n", storage.c_str());
      return 1;
    }
    fs::create_directories(storage);
    corvane::testing::write_demo(storage);
    std::printf("%s\n", storage.c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvane-demo-data: %s\n", error.what());
    return 1;
  }
}
