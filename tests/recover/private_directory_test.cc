// Private directories as the backup root gets them: made with mode 0700 whatever
// the file-creation mask, or an existing entry left exactly as it was found.
#include "recover/platform/private_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "recover/platform/file_status.h"
#include "support/creation_mask.h"
#include "support/temp_dir.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;
using corvane::testing::TempDir;

using corvane::testing::CreationMask;

// Reads the entry itself without following a link and keeps only the permission bits, mode &
// 07777, so the file-type bits are dropped. An absent entry gives 0xFFFFFFFF, which no masked mode
// can equal, so a comparison against 0755 fails instead of passing by accident.
[[nodiscard]] std::uint32_t permission_bits(const fs::path& path) {
  const std::optional<FileStatus> status = status_no_follow(path);
  return status ? status->mode & 07777 : 0xFFFFFFFF;
}

TEST(PrivateDirectoryTest, AnAbsentDirectoryIsMadePrivateWhateverTheMask) {
  const TempDir tmp;
  // A mask that takes the owner's write and search bits: mkdir alone would give 0400.
  const CreationMask mask(0377);
  create_durable_private_directory_if_absent(tmp / "root");
  const std::optional<FileStatus> status = status_no_follow(tmp / "root");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->kind, FileKind::Directory);
  EXPECT_TRUE(private_to_user(*status, PRIVATE_DIRECTORY_MODE));
  // The new directory must belong to the effective user, not only carry the private mode.
  EXPECT_EQ(status->owner, static_cast<std::uint32_t>(::geteuid()));
}

TEST(PrivateDirectoryTest, AnExistingEntryIsLeftAsItWas) {
  const TempDir tmp;
  fs::create_directory(tmp / "open");
  fs::permissions(tmp / "open", fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  corvane::testing::write_file(tmp / "file", "kept");
  fs::create_symlink(tmp / "nowhere", tmp / "dangling");

  // The three calls meet an existing directory, a regular file and a dangling link. Each must
  // return without throwing, and the checks below confirm by kind, content and mode that none was
  // changed or replaced.
  create_durable_private_directory_if_absent(tmp / "open");
  create_durable_private_directory_if_absent(tmp / "file");
  create_durable_private_directory_if_absent(tmp / "dangling");

  EXPECT_EQ(permission_bits(tmp / "open"), 0755U);
  EXPECT_EQ(status_no_follow(tmp / "file")->kind, FileKind::Regular);
  EXPECT_EQ(corvane::testing::read_file(tmp / "file"), "kept");
  EXPECT_EQ(status_no_follow(tmp / "dangling")->kind, FileKind::Link);
  // The dangling link was not followed: nothing was made at its target.
  EXPECT_FALSE(status_no_follow(tmp / "nowhere").has_value());
}

TEST(PrivateDirectoryTest, AMissingParentIsAFailureOfMkdir) {
  const TempDir tmp;
  try {
    create_durable_private_directory_if_absent(tmp / "missing" / "root");
    ADD_FAILURE() << "a directory was made without its parent";
  } catch (const std::system_error& error) {
    // The failure reaches the caller as std::system_error carrying errno ENOENT, and its message
    // begins with "mkdir", naming the call that failed.
    EXPECT_EQ(error.code().value(), ENOENT);
    EXPECT_EQ(std::string(error.what()).find("mkdir"), 0U);
  }
}

TEST(PrivateDirectoryTest, ExclusiveCreationRefusesAnExistingDirectory) {
  const TempDir tmp;
  fs::create_directory(tmp / "there");
  try {
    // Unlike the if-absent form, make_private_directory treats an existing directory as an error
    // with EEXIST.
    static_cast<void>(make_private_directory(tmp / "there"));
    ADD_FAILURE() << "an existing directory was taken as new";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EEXIST);
  }
}

}  // namespace
}  // namespace corvane::recover
