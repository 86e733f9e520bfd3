// The recovery model tests' main: a fake `ps` whose listing names no editor first
// on PATH, set before any test or thread starts, so that the real process guard
// runs and passes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/fake_ps.h"

int main(int argc, char** argv) {
  const corvane::testing::FakePs fake;
  fake.write("ps", "printf 'systemd\\nbash\\n'");
  const std::string search_path = fake.search_path();
  ::setenv("PATH", search_path.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
