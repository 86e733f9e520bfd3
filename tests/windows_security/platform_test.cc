// The operations on the running system. This build is not for Windows: both
// refuse before anything is made, loaded or touched, and the backup code's
// dispatcher turns that into its own sentence.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "recover/backup.h"
#include "recover/base/errors.h"
#include "support/refusal.h"
#include "support/temp_dir.h"
#include "windows_security/native.h"

namespace corvane::windows_security {
namespace {

namespace fs = std::filesystem;
using corvane::testing::refusal;

constexpr std::string_view CANNOT = "Cannot establish private Windows backup permissions.";

#ifndef _WIN32

TEST(PlatformTest, CreatePrivateDirectoryRefusesAndCreatesNothing) {
  const corvane::testing::TempDir tmp;
  const fs::path target = tmp / "quarantine-0123456789abcdef0123456789abcdef";
  EXPECT_EQ(refusal<SecurityError>([&] { create_private_directory(target); }), CANNOT);
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(PlatformTest, VerifyPrivatePathRefusesFilesAndDirectories) {
  const corvane::testing::TempDir tmp;
  corvane::testing::write_file(tmp / "manifest.json", "{}\n");
  EXPECT_THROW(verify_private_path(tmp.path(), ObjectKind::Directory), SecurityError);
  EXPECT_THROW(verify_private_path(tmp / "manifest.json", ObjectKind::File), SecurityError);
  // A handler of operating-system errors catches it.
  EXPECT_THROW(verify_private_path(tmp / "missing", ObjectKind::File), std::system_error);
}

TEST(PlatformTest, TheBackupDispatcherMapsTheRefusal) {
  const corvane::testing::TempDir tmp;
  const fs::path target = tmp / ".quarantine-backups";
  for (const auto operation : {recover::WindowsOperation::CreatePrivateDirectory,
                               recover::WindowsOperation::VerifyPrivatePath}) {
    for (const bool directory : {true, false}) {
      EXPECT_EQ(refusal([&] { recover::windows_permissions(operation, target, directory); }),
                CANNOT);
    }
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

#endif  // _WIN32

}  // namespace
}  // namespace corvane::windows_security
