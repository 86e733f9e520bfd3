/*
 * Checks directory_names, which lists a directory's entry names. A symlink to a directory and a
 * missing directory both throw std::system_error. A listing larger than the limit is refused with
 * the caller's sentence, while a listing exactly at the limit succeeds, including an empty
 * directory under a limit of zero.
 */
#include "discovery/file_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "recover/base/errors.h"
#include "support/refusal.h"
#include "support/temp_dir.h"

namespace corvane::discovery {
namespace {

namespace fs = std::filesystem;

constexpr const char* TOO_MANY = "Too many entries.";

TEST(FileAccessTest, ListingsNeverFollowALink) {
  const testing::TempDir tmp;
  fs::create_directory(tmp / "dir");
  fs::create_symlink(tmp / "dir", tmp / "link");
  EXPECT_THROW(static_cast<void>(directory_names(tmp / "link", 10, TOO_MANY)), std::system_error);
}

TEST(FileAccessTest, ListsNamesUpToTheLimit) {
  const testing::TempDir tmp;
  for (const char* name : {"b", "a", "c"}) testing::write_file(tmp / name, "");
  std::vector<std::string> names = directory_names(tmp.path(), 3, TOO_MANY);
  // The listing's order is not fixed, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(testing::refusal([&] { return directory_names(tmp.path(), 2, TOO_MANY); }), TOO_MANY);
  fs::create_directory(tmp / "empty");
  EXPECT_TRUE(directory_names(tmp / "empty", 0, TOO_MANY).empty());
  EXPECT_THROW(static_cast<void>(directory_names(tmp / "missing", 3, TOO_MANY)), std::system_error);
}

}  // namespace
}  // namespace corvane::discovery
