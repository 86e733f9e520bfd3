// File status and reads on POSIX systems: lstat() and descriptors opened with
// O_NOFOLLOW.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "recover/platform/file_io.h"
#include "recover/platform/file_status.h"
#include "recover/platform/unique_fd.h"

namespace corvane::recover {

namespace {

namespace fs = std::filesystem;

// A read that keeps being interrupted is a failure, not a reason to spin.
constexpr int MAX_INTERRUPTED_READS = 64;

// A valid timespec keeps tv_nsec within 0 to 999,999,999, so the cast stays inside FileTime's
// range.
[[nodiscard]] FileTime time_of(const timespec& time) {
  return FileTime{static_cast<std::int64_t>(time.tv_sec), static_cast<std::uint32_t>(time.tv_nsec)};
}

// Only the file type bits decide, so a FIFO, socket or device comes out as Other.
[[nodiscard]] FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

// attributes stays 0 here, as on every POSIX status; a negative st_size becomes 0 before the
// unsigned cast.
[[nodiscard]] FileStatus status_of_stat(const struct stat& native) {
  FileStatus status;
  status.kind = kind_of(native.st_mode);
  status.device = static_cast<std::uint64_t>(native.st_dev);
  status.inode = static_cast<std::uint64_t>(native.st_ino);
  status.mode = static_cast<std::uint32_t>(native.st_mode);
  status.owner = static_cast<std::uint32_t>(native.st_uid);
  status.links = static_cast<std::uint64_t>(native.st_nlink);
  status.size = static_cast<std::uint64_t>(std::max<off_t>(native.st_size, 0));
  status.modified = time_of(native.st_mtim);
  status.changed = time_of(native.st_ctim);
  return status;
}

}  // namespace

std::optional<FileStatus> status_no_follow(const fs::path& path) {
  struct stat native {};
  if (::lstat(path.c_str(), &native) == 0) return status_of_stat(native);
  const int error = errno;
  // ENOENT or ENOTDIR means nothing is at the path, since a component is missing or is not a
  // directory; any other error, such as EACCES, throws.
  if (error == ENOENT || error == ENOTDIR) return std::nullopt;
  fail_errno(error, "lstat");
}

FileStatus descriptor_status(const UniqueFd& fd) {
  struct stat native {};
  if (::fstat(fd.get(), &native) != 0) fail_errno(errno, "fstat");
  return status_of_stat(native);
}

// O_NOFOLLOW makes a final link fail with ELOOP, and O_NONBLOCK keeps a FIFO in the file's place
// from stalling the open.
ReadOnlyFile::ReadOnlyFile(const fs::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)) {
  if (fd_ < 0) fail_errno(errno, "open");
}

// The constructor throws when open fails, so fd_ here is always a descriptor this object opened.
ReadOnlyFile::~ReadOnlyFile() { static_cast<void>(::close(fd_)); }

FileStatus ReadOnlyFile::status() const {
  struct stat native {};
  if (::fstat(fd_, &native) != 0) fail_errno(errno, "fstat");
  return status_of_stat(native);
}

std::size_t ReadOnlyFile::read_some(std::span<std::uint8_t> into) const {
  // With the limit at 64, reads are tried 65 times in a row; the 65th EINTR fails instead of
  // retrying, and any other error fails at once.
  for (int interruptions = 0;; ++interruptions) {
    const ssize_t got = ::read(fd_, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR || interruptions >= MAX_INTERRUPTED_READS) fail_errno(errno, "read");
  }
}

}  // namespace corvane::recover
