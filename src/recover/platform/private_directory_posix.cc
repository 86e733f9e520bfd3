#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "recover/platform/file_io.h"
#include "recover/platform/private_directory.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t PERMISSION_BITS = 07777;  // set-id and sticky bits included

// The directory just made at `path`, opened, with its mode set again explicitly in
// case the file-creation mask narrowed it.
[[nodiscard]] UniqueFd open_made_directory(const fs::path& path) {
  UniqueFd fd = open_no_follow(path, O_RDONLY | O_DIRECTORY);
  set_mode(fd, PRIVATE_DIRECTORY_MODE);
  return fd;
}

// The new directory and its entry in the parent made durable.
void sync_made_directory(const fs::path& path, const UniqueFd& fd) {
  sync_file(fd);
  sync_dir(path.parent_path());
}

}  // namespace

UniqueFd make_private_directory(const fs::path& path) {
  if (::mkdir(path.c_str(), PRIVATE_DIRECTORY_MODE) != 0) fail_errno(errno, "mkdir");
  return open_made_directory(path);
}

void create_private_directory(const fs::path& path) {
  static_cast<void>(make_private_directory(path));
}

void create_durable_private_directory(const fs::path& path) {
  sync_made_directory(path, make_private_directory(path));
}

void create_durable_private_directory_if_absent(const fs::path& path) {
  if (::mkdir(path.c_str(), PRIVATE_DIRECTORY_MODE) != 0) {
    const int error = errno;
    if (error == EEXIST) return;
    fail_errno(error, "mkdir");
  }
  sync_made_directory(path, open_made_directory(path));
}

bool may_create_in(const fs::path& directory) {
  return ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void sync_dir(const fs::path& directory) {
  const UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) fail_errno(errno, "open");
  sync_file(fd);
}

bool private_to_user(const FileStatus& status, std::uint32_t permission_bits) {
  return status.owner == static_cast<std::uint32_t>(::geteuid()) &&
         (status.mode & PERMISSION_BITS) == permission_bits;
}

}  // namespace corvane::recover
