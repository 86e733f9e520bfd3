// The operations on the real Windows calls. Built only for Windows (the MinGW-w64
// cross build); each test works in a fresh folder under the temporary directory.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <tuple>

#include "support/refusal.h"
#include "windows_security/native.h"
#include "windows_security/system_calls.h"
#include "wine.h"

namespace corvane::windows_security {
namespace {

namespace fs = std::filesystem;
using corvane::testing::refusal;
using corvane::testing::refusal_or;

// Every failure the real calls turn into a refusal must give this sentence.
constexpr std::string_view CANNOT = "Cannot establish private Windows backup permissions.";
constexpr int OICI = 1 | 2;

// A folder of its own under the temporary directory, removed afterwards.
class SystemTest : public ::testing::Test {
 protected:
  // The current tick count is added to the folder name so each test gets a directory of its own
  // under the temporary path.
  void SetUp() override {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    base_ = fs::temp_directory_path() / ("corvane-windows-security-" + std::to_string(tick));
    fs::create_directories(base_);
  }
  // Uses the error_code overload so that a failed cleanup neither throws nor fails the test.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  fs::path base_;
};

TEST_F(SystemTest, TheCurrentUserIsAValidSid) {
  SystemCalls calls;
  Native native(calls);
  // The SID that the real calls report for the running user must pass validate_sid unchanged.
  const std::string user = native.current_sid();
  EXPECT_EQ(validate_sid(user), user);
}

TEST_F(SystemTest, CreateWritesThePrivateListAndInspectReadsIt) {
  SystemCalls calls;
  Native native(calls);
  const std::string user = native.current_sid();
  const fs::path folder = base_ / "created";
  native.create(folder, user);
  const Inspection found = native.inspect(folder, ObjectKind::Directory);
  EXPECT_EQ(found.owner, user);
  // Entries are collected into a set so their order does not matter; because a set merges
  // duplicates, the size is also checked below.
  std::set<std::tuple<int, int, std::uint32_t, std::string>> entries;
  for (const AccessEntry& entry : found.entries) {
    entries.emplace(entry.type, entry.flags, entry.mask, entry.sid);
  }
  const std::set<std::tuple<int, int, std::uint32_t, std::string>> expected = {
      {0, OICI, FILE_ALL_ACCESS, user}, {0, OICI, FILE_ALL_ACCESS, std::string(SYSTEM_SID)}};
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(found.entries.size(), 2u);
  // Under Wine, the protected bit is not checked because Wine does not keep it.
  if (!testing::running_on_wine()) {
    EXPECT_TRUE(found.dacl_protected);
  }
}

// create must report DirectoryExists for a directory it made itself and also for a directory made
// the ordinary way.
TEST_F(SystemTest, AnExistingDirectoryIsTheExistingFileError) {
  SystemCalls calls;
  Native native(calls);
  const std::string user = native.current_sid();
  native.create(base_ / "once", user);
  EXPECT_THROW(native.create(base_ / "once", user), DirectoryExists);
  fs::create_directory(base_ / "plain");
  EXPECT_THROW(native.create(base_ / "plain", user), DirectoryExists);
}

TEST_F(SystemTest, CreatesAndVerifiesAPrivateDirectoryAndItsFiles) {
  if (testing::running_on_wine()) GTEST_SKIP() << "Wine does not keep SE_DACL_PROTECTED";
  const fs::path folder = base_ / "quarantine-0123456789abcdef0123456789abcdef";
  create_private_directory(folder);
  EXPECT_TRUE(fs::is_directory(folder));
  // refusal_or with std::system_error catches SecurityError as well. Each path is accepted only
  // for the kind it really is, and asking for the other kind gives the fixed sentence.
  EXPECT_EQ(refusal_or<std::system_error>(
                "", [&] { verify_private_path(folder, ObjectKind::Directory); }),
            "");
  EXPECT_EQ(refusal<std::system_error>([&] { verify_private_path(folder, ObjectKind::File); }),
            CANNOT);

  const fs::path file = folder / "manifest.json";
  std::ofstream(file) << "{}\n";
  EXPECT_EQ(refusal_or<std::system_error>("", [&] { verify_private_path(file, ObjectKind::File); }),
            "");
  EXPECT_EQ(refusal<std::system_error>([&] { verify_private_path(file, ObjectKind::Directory); }),
            CANNOT);
  // A second create_private_directory on the same path must fail rather than reuse the existing
  // folder.
  EXPECT_THROW(create_private_directory(folder), DirectoryExists);
}

TEST_F(SystemTest, AnOrdinaryDirectoryIsNotPrivate) {
  // It inherits the temporary directory's list: unprotected, and on Windows with
  // the Administrators group.
  fs::create_directory(base_ / "plain");
  EXPECT_EQ(refusal<std::system_error>(
                [&] { verify_private_path(base_ / "plain", ObjectKind::Directory); }),
            CANNOT);
}

// On Windows, a missing path gives the fixed permissions sentence; creating a folder below a
// missing parent gives the create sentence instead.
TEST_F(SystemTest, MissingObjectsAreRefused) {
  EXPECT_EQ(refusal<std::system_error>(
                [&] { verify_private_path(base_ / "missing", ObjectKind::Directory); }),
            CANNOT);
  EXPECT_EQ(
      refusal<std::system_error>([&] { verify_private_path(base_ / "missing", ObjectKind::File); }),
      CANNOT);
  EXPECT_EQ(
      refusal<std::system_error>([&] { create_private_directory(base_ / "missing" / "below"); }),
      "Cannot create private Windows backup directory.");
}

}  // namespace
}  // namespace corvane::windows_security

#endif  // _WIN32
