#include "discovery/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

#include "recover/errors.h"

namespace corvane::discovery {

namespace {

// A read that keeps being interrupted is a failure, not a reason to spin.
constexpr int MAX_INTERRUPTED_READS = 64;
constexpr std::size_t READ_CHUNK = std::size_t{64} << 10;

struct DirCloser {
  void operator()(DIR* dir) const noexcept { static_cast<void>(::closedir(dir)); }
};

}  // namespace

bool PathStatus::missing() const { return error == ENOENT; }

PathStatus path_status(const std::filesystem::path& path) {
  PathStatus result;
  if (::lstat(path.c_str(), &result.status) != 0) result.error = errno;
  return result;
}

void throw_os_error(int error, const char* operation) {
  throw std::system_error(error, std::generic_category(), operation);
}

recover::UniqueFd open_no_follow(const std::filesystem::path& path, int flags) {
  recover::UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) throw_os_error(errno, "open");
  return fd;
}

struct stat descriptor_status(const recover::UniqueFd& fd) {
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) throw_os_error(errno, "fstat");
  return status;
}

std::string read_up_to(const recover::UniqueFd& fd, std::size_t limit) {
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
      throw_os_error(error, "read");
    }
    bytes.resize(have + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return bytes;
}

std::vector<std::string> directory_names(const std::filesystem::path& directory,
                                         std::size_t max_entries, const char* too_many) {
  const int fd =
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw_os_error(errno, "open");
  // Once fdopendir() succeeds the stream owns the descriptor and closedir() closes it.
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (dir == nullptr) {
    const int error = errno;
    static_cast<void>(::close(fd));
    throw_os_error(error, "fdopendir");
  }

  std::vector<std::string> names;
  // Every round returns, refuses, skips "." or ".." (twice at most) or adds a name,
  // so the loop ends within max_entries + 3 rounds.
  for (std::size_t round = 0; round < max_entries + 3; ++round) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) throw_os_error(errno, "readdir");
      return names;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    recover::require(names.size() < max_entries, too_many);
    names.emplace_back(name);
  }
  recover::require(false, too_many);
  return names;
}

}  // namespace corvane::discovery
