#include "recover/platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;

int error_of_open(const fs::path& path, int flags) {
  try {
    static_cast<void>(open_no_follow(path, flags));
  } catch (const std::system_error& error) {
    return error.code().value();
  }
  return 0;
}

TEST(FileIoTest, ReadsStopAtTheLimitOrTheEnd) {
  const testing::TempDir tmp;
  // More than one read chunk, so the loop goes round.
  testing::write_file(tmp / "file", std::string(200'000, 'a'));
  const UniqueFd fd = open_no_follow(tmp / "file", O_RDONLY);
  EXPECT_EQ(read_up_to(fd, 10).size(), 10U);
  const UniqueFd again = open_no_follow(tmp / "file", O_RDONLY);
  EXPECT_EQ(read_up_to(again, 1'000'000).size(), 200'000U);
  EXPECT_EQ(status_of(again).st_size, 200'000);
  testing::write_file(tmp / "empty", "");
  EXPECT_EQ(read_up_to(open_no_follow(tmp / "empty", O_RDONLY), 10), "");
}

TEST(FileIoTest, OpensNeverFollowALinkNorWaitForAFifo) {
  const testing::TempDir tmp;
  testing::write_file(tmp / "file", "x");
  fs::create_symlink(tmp / "file", tmp / "link");
  EXPECT_EQ(error_of_open(tmp / "link", O_RDONLY), ELOOP);
  EXPECT_EQ(error_of_open(tmp / "missing", O_RDONLY), ENOENT);
  // A FIFO with no writer would block a plain open for reading.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  const UniqueFd fifo = open_no_follow(tmp / "fifo", O_RDONLY);
  EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
}

TEST(FileIoTest, FailuresNameOnlyTheOperation) {
  try {
    fail_errno(EACCES, "open");
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::error_code(EACCES, std::generic_category()));
    EXPECT_EQ(std::string(error.what()).find("open"), 0U);
  }
}

}  // namespace
}  // namespace corvane::recover
