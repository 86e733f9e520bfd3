// Directory listings on POSIX systems: a directory opened without following a
// link, read with readdir().
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "recover/platform/directory_listing.h"
#include "recover/platform/file_io.h"

namespace corvane::recover {

namespace fs = std::filesystem;

struct DirectoryListing::State {
  DIR* dir = nullptr;
  ~State() {
    if (dir != nullptr) static_cast<void>(::closedir(dir));
  }
};

DirectoryListing::DirectoryListing(const fs::path& path) : state_(std::make_unique<State>()) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail_errno(errno, "open");
  // Once fdopendir() succeeds the stream owns the descriptor and closedir() closes it.
  state_->dir = ::fdopendir(fd);
  if (state_->dir == nullptr) {
    const int error = errno;
    static_cast<void>(::close(fd));
    fail_errno(error, "fdopendir");
  }
}

std::optional<std::string> DirectoryListing::next() {
  // Each pass returns or skips "." or ".."; a directory lists each of them once.
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(state_->dir);
    if (entry == nullptr) {
      if (errno != 0) fail_errno(errno, "readdir");
      return std::nullopt;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return std::string(name);
  }
}

DirectoryListing::~DirectoryListing() = default;

}  // namespace corvane::recover
