// The directory of the running program, as the build placed it. These tests use
// nothing but the standard library, so the same file runs here and, cross-compiled,
// as a Windows program under Wine.
#include "recover/platform/program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;

// The build names this test program's file (CORVANE_TEST_PROGRAM_NAME) and, in the
// native build, the directory it put it in (CORVANE_TEST_PROGRAM_DIRECTORY).
TEST(ProgramFolderTest, HoldsTheRunningProgram) {
  const std::optional<fs::path> directory = executable_directory();
  ASSERT_TRUE(directory.has_value());
  EXPECT_TRUE(directory->is_absolute()) << directory->string();
  EXPECT_TRUE(fs::is_regular_file(*directory / CORVANE_TEST_PROGRAM_NAME)) << directory->string();
#ifdef CORVANE_TEST_PROGRAM_DIRECTORY
  EXPECT_TRUE(fs::equivalent(*directory, CORVANE_TEST_PROGRAM_DIRECTORY)) << directory->string();
#endif
}

}  // namespace
}  // namespace corvane::recover
