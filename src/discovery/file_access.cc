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
#include "recover/file_io.h"

namespace corvane::discovery {

namespace {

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

std::vector<std::string> directory_names(const std::filesystem::path& directory,
                                         std::size_t max_entries, const char* too_many) {
  const int fd =
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) recover::fail_errno(errno, "open");
  // Once fdopendir() succeeds the stream owns the descriptor and closedir() closes it.
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (dir == nullptr) {
    const int error = errno;
    static_cast<void>(::close(fd));
    recover::fail_errno(error, "fdopendir");
  }

  std::vector<std::string> names;
  // Every round returns, refuses, skips "." or ".." (twice at most) or adds a name,
  // so the loop ends within max_entries + 3 rounds.
  for (std::size_t round = 0; round < max_entries + 3; ++round) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) recover::fail_errno(errno, "readdir");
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
