// The backup readers' file access: bounded whole-file reads and streaming digests
// of regular files, never through a link. Only the standard library is used besides
// the code under test, so the same file also runs as a Windows program (under Wine
// on this machine).
#include "recover/backup_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/workspace_paths.h"
#include "support/portable_scratch.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class BackupIoTest : public ::testing::Test {
 protected:
  corvane::testing::PortableScratch dir_;
  fs::path file_ = dir_.path() / "file";
};

TEST_F(BackupIoTest, ReadsAWholeFileUpToItsLimit) {
  write(file_, "hello");
  EXPECT_EQ(read_limited(file_, 5), std::optional<std::string>("hello"));
  EXPECT_EQ(read_limited(file_, 4), std::nullopt);
  write(file_, "");
  EXPECT_EQ(read_limited(file_, 0), std::optional<std::string>(""));
}

TEST_F(BackupIoTest, DigestsAFileOfSeveralChunks) {
  // More than one read chunk of 1 MiB, and not a multiple of it.
  std::string bytes(3 * (std::size_t{1} << 20) + 12345, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  write(file_, bytes);
  EXPECT_EQ(digest_file(file_), digest(bytes));
  write(file_, "");
  EXPECT_EQ(digest_file(file_), digest(std::string_view("")));
}

TEST_F(BackupIoTest, ComparesWorkspaceMetadataByDigest) {
  write(file_, R"({"folder":"file:///home/me/project"})");
  EXPECT_TRUE(metadata_digest_is(
      file_, digest(std::string_view(R"({"folder":"file:///home/me/project"})"))));
  EXPECT_FALSE(metadata_digest_is(file_, digest(std::string_view("{}"))));
}

TEST_F(BackupIoTest, RefusesDirectoriesLinksAndMissingFiles) {
  fs::create_directory(dir_.path() / "folder");
  std::vector<fs::path> refused_paths = {dir_.path() / "folder", dir_.path() / "missing"};
  if (const auto link =
          corvane::testing::directory_link(dir_.path() / "folder", dir_.path() / "link")) {
    refused_paths.push_back(*link);
  }
  for (const fs::path& path : refused_paths) {
    bool refused = false;
    try {
      static_cast<void>(read_limited(path, 100));
    } catch (const RecoveryError& refusal) {
      refused = std::string(refusal.what()) == "Expected a regular file.";
    } catch (const std::system_error&) {
      refused = true;
    }
    EXPECT_TRUE(refused) << path;
    EXPECT_ANY_THROW(static_cast<void>(digest_file(path))) << path;
  }
}

}  // namespace
}  // namespace corvane::recover
