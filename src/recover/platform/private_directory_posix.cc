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

}  // namespace

UniqueFd make_private_directory(const fs::path& path) {
  if (::mkdir(path.c_str(), PRIVATE_DIRECTORY_MODE) != 0) fail_errno(errno, "mkdir");
  UniqueFd fd = open_no_follow(path, O_RDONLY | O_DIRECTORY);
  if (::fchmod(fd.get(), PRIVATE_DIRECTORY_MODE) != 0) fail_errno(errno, "fchmod");
  return fd;
}

void create_private_directory(const fs::path& path) {
  static_cast<void>(make_private_directory(path));
}

void create_durable_private_directory(const fs::path& path) {
  const UniqueFd fd = make_private_directory(path);
  if (::fsync(fd.get()) != 0) fail_errno(errno, "fsync");
  sync_dir(path.parent_path());
}

bool may_create_in(const fs::path& directory) {
  return ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void sync_dir(const fs::path& directory) {
  const UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) fail_errno(errno, "open");
  if (::fsync(fd.get()) != 0) fail_errno(errno, "fsync");
}

bool private_to_user(const FileStatus& status, std::uint32_t permission_bits) {
  return status.owner == static_cast<std::uint32_t>(::geteuid()) &&
         (status.mode & PERMISSION_BITS) == permission_bits;
}

}  // namespace corvane::recover
