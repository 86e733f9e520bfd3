// The POSIX file calls: no-follow opens, status of a descriptor, bounded reads.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

}  // namespace corvane::recover
