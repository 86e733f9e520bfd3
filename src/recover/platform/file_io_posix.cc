// The POSIX file calls: no-follow opens, status of a descriptor, bounded reads,
// exclusive creation, modes and syncs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/platform/file_io.h"

namespace corvane::recover {

namespace {

constexpr int MAX_INTERRUPTED_READS = 64;
constexpr std::size_t READ_CHUNK = std::size_t{64} << 10;

}  // namespace

UniqueFd open_no_follow(const std::filesystem::path& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) fail_errno(errno, "open");
  return fd;
}

UniqueFd open_for_reading(const std::filesystem::path& path) {
  return open_no_follow(path, O_RDONLY);
}

UniqueFd create_exclusive_file(const std::filesystem::path& path, std::uint32_t mode) {
  // O_EXCL with O_CREAT fails on any existing entry and never follows a link.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     static_cast<mode_t>(mode)));
  if (!fd.valid()) fail_errno(errno, "open");
  return fd;
}

void set_mode(const UniqueFd& fd, std::uint32_t mode) {
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) fail_errno(errno, "fchmod");
}

void sync_file(const UniqueFd& fd) {
  if (::fsync(fd.get()) != 0) fail_errno(errno, "fsync");
}

void start_write_back(const UniqueFd& fd) {
#ifdef __linux__
  static_cast<void>(::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE));
#else
  static_cast<void>(fd);
#endif
}

std::optional<std::uint64_t> open_file_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

struct stat status_of(const UniqueFd& fd) {
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) fail_errno(errno, "fstat");
  return status;
}

std::string read_up_to(const UniqueFd& fd, std::size_t limit) {
  std::string bytes;
  int interruptions = 0;
  while (bytes.size() < limit) {
    const std::size_t have = bytes.size();
    const std::size_t want = std::min(limit - have, READ_CHUNK);
    bytes.resize(have + want);
    const ssize_t got = ::read(fd.get(), bytes.data() + have, want);
    if (got < 0) {
      const int error = errno;
      bytes.resize(have);
      if (error == EINTR && ++interruptions <= MAX_INTERRUPTED_READS) continue;
      fail_errno(error, "read");
    }
    bytes.resize(have + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return bytes;
}

namespace {

constexpr const char* NOT_REGULAR = "Expected a regular file.";
constexpr std::size_t CHUNK = std::size_t{1} << 20;
// A read that keeps being interrupted is a failure, not a reason to spin.
constexpr int MAX_INTERRUPTIONS = 64;

[[nodiscard]] struct stat regular_status(const UniqueFd& fd) {
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) fail_errno(errno, "fstat");
  require(S_ISREG(status.st_mode), NOT_REGULAR);
  return status;
}

// pread() of up to `size` bytes at `offset`, retrying a bounded number of
// interruptions; 0 means end of file.
[[nodiscard]] std::size_t read_at(const UniqueFd& fd, unsigned char* buffer, std::size_t size,
                                  off_t offset) {
  for (int attempt = 0; attempt <= MAX_INTERRUPTIONS; ++attempt) {
    const ssize_t got = ::pread(fd.get(), buffer, size, offset);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) fail_errno(errno, "pread");
  }
  fail_errno(EINTR, "pread");
}

}  // namespace

void write_all(const UniqueFd& fd, std::string_view content) {
  std::size_t written = 0;
  int interruptions = 0;
  // Each pass writes at least one byte, or is one of a bounded number of
  // interruptions, or fails.
  const std::size_t max_passes = content.size() + MAX_INTERRUPTIONS + 1;
  for (std::size_t pass = 0; pass < max_passes && written < content.size(); ++pass) {
    const ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR && ++interruptions <= MAX_INTERRUPTIONS) continue;
      fail_errno(errno, "write");
    }
    if (n == 0) fail_errno(EIO, "write");
    written += static_cast<std::size_t>(n);
  }
  if (written != content.size()) fail_errno(EIO, "write");
}

std::string digest_fd(const UniqueFd& fd) {
  const struct stat status = regular_status(fd);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  std::vector<unsigned char> buffer(CHUNK);
  Sha256Stream sha;
  std::uint64_t done = 0;
  // Each pass reads at least one byte or ends, so size / CHUNK + 2 passes suffice
  // for a file of the size taken above.
  const std::uint64_t max_passes = size / CHUNK + 2;
  for (std::uint64_t pass = 0; pass < max_passes; ++pass) {
    const std::size_t got = read_at(fd, buffer.data(), buffer.size(), static_cast<off_t>(done));
    if (got == 0) break;
    sha.update(std::span(buffer).first(got));
    done += got;
  }
  // Also catches a file that kept growing past the last pass.
  if (done != size || read_at(fd, buffer.data(), 1, static_cast<off_t>(done)) != 0) {
    fail_errno(EIO, "file size changed while read");
  }
  return sha.hex_digest();
}

}  // namespace corvane::recover
