// Status reads and read-only opens of files, directories and links, and the
// workspace identity built on them. These tests use nothing but the standard
// library, so the same file runs here and, cross-compiled, as a Windows program
// (under Wine on this machine), where the volume serial number and the file index
// stand for the device and inode numbers and a link is a reparse point.
#include "recover/platform/file_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "recover/base/errors.h"
#include "recover/workspace_paths.h"
#include "support/portable_scratch.h"
#include "support/refusal.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;

constexpr const char* STORAGE_ID = "0123456789abcdef0123456789abcdef";

using corvane::testing::refusal;
using Scratch = corvane::testing::PortableScratch;

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Puts a new file with `bytes` in the place of `file`, as an editor's save does.
void replace(const fs::path& file, const std::string& bytes) {
  fs::path next = file;
  next += ".next";
  write(next, bytes);
  fs::rename(next, file);
}

TEST(FileStatusTest, DescribesFilesDirectoriesAndAbsence) {
  const Scratch dir;
  write(dir.path() / "file", "hello");
  const std::optional<FileStatus> file = status_no_follow(dir.path() / "file");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->kind, FileKind::Regular);
  EXPECT_EQ(file->size, 5U);
  EXPECT_EQ(file->links, 1U);
  EXPECT_NE(file->inode, 0U);
  EXPECT_GT(file->modified.seconds, 0);
  const std::optional<FileStatus> directory = status_no_follow(dir.path());
  ASSERT_TRUE(directory.has_value());
  EXPECT_EQ(directory->kind, FileKind::Directory);
  EXPECT_NE(directory->inode, file->inode);
  EXPECT_FALSE(status_no_follow(dir.path() / "missing").has_value());
  EXPECT_FALSE(status_no_follow(dir.path() / "missing" / "below").has_value());
  // Below a regular file nothing can be either.
  EXPECT_FALSE(status_no_follow(dir.path() / "file" / "below").has_value());
}

TEST(FileStatusTest, AnUnchangedFileKeepsItsIdentityAndAReplacementChangesIt) {
  const Scratch dir;
  const fs::path path = dir.path() / "state.vscdb";
  write(path, "first");
  const FileStatus before = *status_no_follow(path);
  const FileStatus again = *status_no_follow(path);
  EXPECT_EQ(again.device, before.device);
  EXPECT_EQ(again.inode, before.inode);
  EXPECT_EQ(again.modified, before.modified);
  const FileStatus open = ReadOnlyFile(path).status();
  EXPECT_EQ(open.device, before.device);
  EXPECT_EQ(open.inode, before.inode);
  EXPECT_EQ(open.size, before.size);

  replace(path, "other");
  const FileStatus after = *status_no_follow(path);
  EXPECT_EQ(after.device, before.device);
  EXPECT_NE(after.inode, before.inode);
}

TEST(FileStatusTest, ReadsToTheEndOrTheLimit) {
  const Scratch dir;
  // More than one read chunk, so the loop goes round.
  const std::string content(200'000, 'a');
  write(dir.path() / "file", content);
  EXPECT_EQ(ReadOnlyFile(dir.path() / "file").read_up_to(1'000'000), content);
  EXPECT_EQ(ReadOnlyFile(dir.path() / "file").read_up_to(10), std::string(10, 'a'));
  write(dir.path() / "empty", "");
  EXPECT_EQ(ReadOnlyFile(dir.path() / "empty").read_up_to(10), "");
  EXPECT_THROW(ReadOnlyFile(dir.path() / "missing"), std::system_error);
}

TEST(FileStatusTest, ALinkIsSeenAndNotFollowed) {
  const Scratch dir;
  fs::create_directory(dir.path() / "real");
  write(dir.path() / "real" / "file", "x");
  const std::optional<fs::path> link =
      testing::directory_link(dir.path() / "real", dir.path() / "link");
  if (!link) GTEST_SKIP() << "no directory link can be had here";
  const std::optional<FileStatus> status = status_no_follow(*link);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->kind, FileKind::Link);
  const std::set<std::string> link_refusals = {
      "Symlinks are not allowed in recovery paths.",
      "Windows reparse points are not allowed in recovery paths."};
  EXPECT_TRUE(
      link_refusals.contains(refusal([&] { static_cast<void>(checked_path(*link / "file")); })));
  EXPECT_NO_THROW(static_cast<void>(checked_path(dir.path() / "real" / "file")));
}

// A workspace storage directory whose database is only a rollback-journal SQLite
// header: identity() reads no further.
class WorkspaceIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(workspace_);
    write(workspace_ / "state.vscdb", header());
    write(workspace_ / "workspace.json", R"({"folder":"file:///home/me/project"})");
  }

  [[nodiscard]] static std::string header() {
    std::string bytes("SQLite format 3\0", 16);
    bytes.resize(100, '\0');
    bytes[18] = 1;
    bytes[19] = 1;
    return bytes;
  }

  Scratch dir_;
  fs::path workspace_ = dir_.path() / STORAGE_ID;
};

TEST_F(WorkspaceIdentityTest, StaysForAnUntouchedWorkspaceAndNoticesEachChange) {
  const WorkspaceIdentity first = inspect_workspace(workspace_).second;
  EXPECT_EQ(identity(workspace_), first);
  EXPECT_NE(first.database_inode, 0U);
  EXPECT_NE(first.workspace_inode, first.database_inode);

  replace(workspace_ / "state.vscdb", header());
  const WorkspaceIdentity replaced = identity(workspace_);
  EXPECT_NE(replaced.database_inode, first.database_inode);
  EXPECT_EQ(replaced.workspace_inode, first.workspace_inode);
  EXPECT_EQ(replaced.workspace_json_sha256, first.workspace_json_sha256);

  write(workspace_ / "workspace.json", R"({"folder":"file:///home/me/other"})");
  EXPECT_NE(identity(workspace_).workspace_json_sha256, first.workspace_json_sha256);
}

TEST_F(WorkspaceIdentityTest, RefusesCompanionsAndWrongHeaders) {
  write(workspace_ / "state.vscdb-journal", "");
  EXPECT_EQ(refusal([&] { static_cast<void>(identity(workspace_)); }),
            "SQLite companion file present; refusing offline recovery.");
  fs::remove(workspace_ / "state.vscdb-journal");
  std::string wal = header();
  wal[18] = 2;
  wal[19] = 2;
  write(workspace_ / "state.vscdb", wal);
  EXPECT_EQ(refusal([&] { static_cast<void>(identity(workspace_)); }),
            "WAL-mode databases are not supported.");
  fs::remove(workspace_ / "state.vscdb");
  fs::create_directory(workspace_ / "state.vscdb");
  EXPECT_EQ(refusal([&] { static_cast<void>(identity(workspace_)); }),
            "Required regular file is missing.");
}

}  // namespace
}  // namespace corvane::recover
