/*
 * Exercises the descriptor helpers in a temporary directory: opens that refuse links and never
 * block on a FIFO, bounded reads, exclusive creation, mode changes, the status of an open
 * descriptor, syncs and the open-file limit. Each failure comes back as a std::system_error whose
 * code is the errno value. error_of_open and error_of turn a call into that number, or 0 when it
 * returns normally, and the tests compare it against ELOOP, ENOENT, EEXIST, EBADF or EINVAL.
 */
#include "recover/platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "recover/platform/file_status.h"
#include "support/creation_mask.h"
#include "support/temp_dir.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;

// Opens only to learn the error: a descriptor that does open is dropped at once and the result is
// 0.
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
  // Ten of 200,000 bytes: the limit ends the read even with more left.
  EXPECT_EQ(read_up_to(fd, 10).size(), 10U);
  const UniqueFd again = open_no_follow(tmp / "file", O_RDONLY);
  // A limit above the size stops at the end, giving 200,000 bytes, the same size status_of reports
  // for this descriptor.
  EXPECT_EQ(read_up_to(again, 1'000'000).size(), 200'000U);
  EXPECT_EQ(status_of(again).st_size, 200'000);
  testing::write_file(tmp / "empty", "");
  EXPECT_EQ(read_up_to(open_no_follow(tmp / "empty", O_RDONLY), 10), "");
}

TEST(FileIoTest, OpensNeverFollowALinkNorWaitForAFifo) {
  const testing::TempDir tmp;
  testing::write_file(tmp / "file", "x");
  fs::create_symlink(tmp / "file", tmp / "link");
  // The target exists, so ELOOP can only come from refusing the link itself.
  EXPECT_EQ(error_of_open(tmp / "link", O_RDONLY), ELOOP);
  EXPECT_EQ(error_of_open(tmp / "missing", O_RDONLY), ENOENT);
  // A FIFO with no writer would block a plain open for reading.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  // Returning here at all shows the open did not wait for a writer, and the descriptor still
  // reports a FIFO.
  const UniqueFd fifo = open_no_follow(tmp / "fifo", O_RDONLY);
  EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
}

// The error number of the std::system_error that `action` throws, 0 for none.
int error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::system_error& error) {
    return error.code().value();
  }
  return 0;
}

using corvane::testing::CreationMask;

// Both ends of a new pipe.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe make_pipe() {
  int ends[2] = {-1, -1};
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

TEST(FileIoTest, ExclusiveCreationFailsOnAnyEntryAndNeverFollowsALink) {
  const testing::TempDir tmp;
  {
    // Scoped so the descriptor is gone before the file is read back by path.
    const UniqueFd fd = create_exclusive_file(tmp / "new", 0600);
    write_all(fd, "content");
    sync_file(fd);
  }
  EXPECT_EQ(testing::read_file(tmp / "new"), "content");
  EXPECT_EQ(error_of([&] { static_cast<void>(create_exclusive_file(tmp / "new", 0600)); }), EEXIST);
  fs::create_directory(tmp / "folder");
  EXPECT_EQ(error_of([&] { static_cast<void>(create_exclusive_file(tmp / "folder", 0600)); }),
            EEXIST);
  // A dangling link is an entry too, and its target is not created through it.
  fs::create_symlink(tmp / "target", tmp / "dangling");
  EXPECT_EQ(error_of([&] { static_cast<void>(create_exclusive_file(tmp / "dangling", 0600)); }),
            EEXIST);
  // Checks that the failed creation through the dangling link did not bring its target into being.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "target")));
  EXPECT_EQ(
      error_of([&] { static_cast<void>(create_exclusive_file(tmp / "missing" / "new", 0600)); }),
      ENOENT);
}

TEST(FileIoTest, TheCreationMaskNarrowsANewFileUntilItsModeIsSet) {
  const testing::TempDir tmp;
  // With mask 077 the requested 0640 loses its group bit, since 0640 & ~077 = 0600; set_mode then
  // gives the exact 0640, which the mask no longer touches.
  const CreationMask mask(077);
  const UniqueFd fd = create_exclusive_file(tmp / "file", 0640);
  const FileStatus created = descriptor_status(fd);
  EXPECT_EQ(created.kind, FileKind::Regular);
  EXPECT_EQ(created.mode & 07777, 0600U);
  set_mode(fd, 0640);
  EXPECT_EQ(descriptor_status(fd).mode & 07777, 0640U);
  EXPECT_EQ(status_no_follow(tmp / "file")->mode & 07777, 0640U);
}

TEST(FileIoTest, DescriptorStatusIsThatOfTheEntryOpened) {
  const testing::TempDir tmp;
  testing::write_file(tmp / "file", "12345");
  const FileStatus file = descriptor_status(open_for_reading(tmp / "file"));
  const std::optional<FileStatus> by_path = status_no_follow(tmp / "file");
  ASSERT_TRUE(by_path.has_value());
  EXPECT_EQ(file.kind, FileKind::Regular);
  EXPECT_EQ(file.size, 5U);
  EXPECT_EQ(file.device, by_path->device);
  EXPECT_EQ(file.inode, by_path->inode);
  EXPECT_EQ(file.owner, static_cast<std::uint32_t>(::geteuid()));
  const FileStatus directory = descriptor_status(open_no_follow(tmp.path(), O_RDONLY));
  EXPECT_EQ(directory.kind, FileKind::Directory);
  EXPECT_EQ(directory.inode, status_no_follow(tmp.path())->inode);
  // A pipe is neither a regular file nor a directory, so its kind falls to Other.
  EXPECT_EQ(descriptor_status(make_pipe().read).kind, FileKind::Other);
}

TEST(FileIoTest, OpeningForReadingNeverFollowsALink) {
  const testing::TempDir tmp;
  testing::write_file(tmp / "file", "read me");
  fs::create_symlink(tmp / "file", tmp / "link");
  EXPECT_EQ(read_up_to(open_for_reading(tmp / "file"), 100), "read me");
  EXPECT_EQ(error_of([&] { static_cast<void>(open_for_reading(tmp / "link")); }), ELOOP);
  // The descriptor is read-only, so writing through it fails with EBADF.
  EXPECT_EQ(error_of([&] { write_all(open_for_reading(tmp / "file"), "x"); }), EBADF);
}

// A pipe has no disk to sync to: the sync fails and names its operation, while the
// write-back hint, which reports nothing, passes over it.
TEST(FileIoTest, ASyncThatFailsSaysSoButTheWriteBackHintNever) {
  const testing::TempDir tmp;
  const UniqueFd file = create_exclusive_file(tmp / "file", 0600);
  write_all(file, std::string(100'000, 'x'));
  start_write_back(file);
  sync_file(file);
  // A directory descriptor opened read-only syncs without error too.
  sync_file(open_no_follow(tmp.path(), O_RDONLY | O_DIRECTORY));
  const Pipe pipe = make_pipe();
  start_write_back(pipe.write);
  try {
    sync_file(pipe.write);
    ADD_FAILURE() << "a pipe was synced";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EINVAL);
    // find returning 0 means the message starts with the operation's name.
    EXPECT_EQ(std::string(error.what()).find("fsync"), 0U);
  }
}

// The soft limit as this process has it, lowered here and then put back.
TEST(FileIoTest, TheOpenFileLimitIsTheSoftLimit) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  // The hard limit must allow 200, or the soft limit could not be set to it.
  ASSERT_GE(original.rlim_max, rlim_t{200});
  rlimit lowered = original;
  lowered.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const std::optional<std::uint64_t> limit = open_file_limit();
  // Restored before any expectation, so a mismatch never leaves the process at 200 descriptors for
  // later tests.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  EXPECT_EQ(limit, std::optional<std::uint64_t>(200));
}

TEST(FileIoTest, FailuresNameOnlyTheOperation) {
  try {
    fail_errno(EACCES, "open");
  } catch (const std::system_error& error) {
    // The code is checked together with its generic category, not just by its number.
    EXPECT_EQ(error.code(), std::error_code(EACCES, std::generic_category()));
    EXPECT_EQ(std::string(error.what()).find("open"), 0U);
  }
}

}  // namespace
}  // namespace corvane::recover
