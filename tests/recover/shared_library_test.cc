// Shared libraries loaded at run time: a real library built beside this test
// program, found through executable_directory() as the window finds its view.
// The same file runs here and, cross-compiled, as a Windows program under Wine.
#include "recover/platform/shared_library.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <filesystem>
#include <fstream>
#include <optional>

#include "recover/platform/program_folder.h"
#include "support/portable_scratch.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;

using Sum = int (*)(int, int);

// The test library, which the build puts beside this program under the name
// CORVANE_TEST_LIBRARY_NAME.
[[nodiscard]] fs::path test_library() {
  const std::optional<fs::path> directory = executable_directory();
  return directory ? *directory / CORVANE_TEST_LIBRARY_NAME : fs::path();
}

// Whether the library at `path` is loaded in this process, asked without loading it.
[[nodiscard]] bool is_loaded(const fs::path& path) {
#ifdef _WIN32
  return ::GetModuleHandleW(path.c_str()) != nullptr;
#else
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  static_cast<void>(::dlclose(handle));
  return true;
#endif
}

TEST(SharedLibraryTest, CallsAFunctionFoundByName) {
  const SharedLibrary library(test_library());
  ASSERT_TRUE(library.loaded());
  void* symbol = library.symbol("corvane_test_library_sum");
  ASSERT_NE(symbol, nullptr);
  const auto sum = reinterpret_cast<Sum>(symbol);
  EXPECT_EQ(sum(20, 22), 42);
  EXPECT_EQ(sum(-7, 3), -4);
  EXPECT_EQ(library.symbol("corvane_test_library_missing"), nullptr);
}

TEST(SharedLibraryTest, StaysLoadedOnceItsOwnerIsGone) {
  const fs::path path = test_library();
  {
    const SharedLibrary library(path);
    ASSERT_TRUE(library.loaded());
  }
  EXPECT_TRUE(is_loaded(path));
}

// An empty path too: it names no library, not the program itself.
TEST(SharedLibraryTest, WhatCannotBeLoadedIsNotLoadedAndHasNoSymbols) {
  const corvane::testing::PortableScratch scratch;
  const fs::path not_a_library = scratch.path() / CORVANE_TEST_LIBRARY_NAME;
  std::ofstream(not_a_library) << "not a library";
  for (const fs::path& path :
       {scratch.path() / "missing" / CORVANE_TEST_LIBRARY_NAME, not_a_library, fs::path()}) {
    const SharedLibrary library(path);
    EXPECT_FALSE(library.loaded()) << path.string();
    EXPECT_EQ(library.symbol("corvane_test_library_sum"), nullptr) << path.string();
  }
}

}  // namespace
}  // namespace corvane::recover
