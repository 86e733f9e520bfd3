// The privacy rules of backup folders: exclusive private creation of files, durable
// directory entries, and the verification that the readers repeat before they
// trust a folder.
#include <cerrno>
#include <string_view>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "recover/backup.h"
#include "recover/backup_io.h"
#include "recover/base/errors.h"
#include "recover/platform/file_status.h"
#include "recover/platform/file_io.h"
#include "recover/platform/private_directory.h"
#include "recover/platform/unique_fd.h"
#include "recover/workspace_paths.h"
#include "windows_security/native.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* WINDOWS_PERMISSIONS = "Cannot establish private Windows backup permissions.";
constexpr const char* DIRECTORY_MISSING = "Backup directory is missing.";
constexpr const char* DIRECTORY_NOT_PRIVATE =
    "Backup directory must be owned by this user with mode 0700.";
constexpr const char* FILES_NOT_PRIVATE = "Backup files must be owned by this user with mode 0600.";

// The files every backup folder holds, in the order they are verified.
constexpr std::string_view BACKUP_FILES[] = {MANIFEST_NAME, DB_NAME, WORKSPACE_NAME};

#ifndef _WIN32
constexpr mode_t PERMISSION_BITS = 07777;  // set-id and sticky bits included
constexpr mode_t PRIVATE_DIRECTORY = 0700;
constexpr mode_t PRIVATE_FILE = 0600;
constexpr int MAX_INTERRUPTIONS = 64;

[[nodiscard]] bool owned_with_mode(const struct stat& status, mode_t mode) {
  return status.st_uid == ::geteuid() && (status.st_mode & PERMISSION_BITS) == mode;
}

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
#endif

}  // namespace

void windows_permissions(WindowsOperation operation, const fs::path& path, bool directory) {
  // Every operating-system error of the layer (its SecurityError, the existing
  // directory, a failed call) is the one sentence. Elsewhere than on Windows the
  // layer refuses before it touches anything, so the result is the same refusal.
  try {
    switch (operation) {
      case WindowsOperation::CreatePrivateDirectory:
        windows_security::create_private_directory(path);
        return;
      case WindowsOperation::VerifyPrivatePath:
        windows_security::verify_private_path(path, directory
                                                        ? windows_security::ObjectKind::Directory
                                                        : windows_security::ObjectKind::File);
        return;
    }
  } catch (const std::system_error&) {
    throw RecoveryError(WINDOWS_PERMISSIONS);
  }
  // An operation this code does not know refuses as well.
  throw RecoveryError(WINDOWS_PERMISSIONS);
}

#ifndef _WIN32

void secure_file(const fs::path& path, std::string_view content) {
  // O_EXCL with O_CREAT fails on any existing entry, a dangling link included.
  const UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE));
  if (!fd.valid()) fail_errno(errno, "open");
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) fail_errno(errno, "fstat");
  // A file-creation mask can only take bits away; one that took the owner's shows
  // here, before any content is written, and is refused rather than overridden.
  require(S_ISREG(status.st_mode) && owned_with_mode(status, PRIVATE_FILE), FILES_NOT_PRIVATE);
  write_all(fd, content);
  if (::fsync(fd.get()) != 0) fail_errno(errno, "fsync");
}

void verify_backup_permissions(const fs::path& folder) {
  const fs::path directory = checked_path(folder);
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) {
    const int error = errno;
    require(error != ENOENT && error != ENOTDIR, DIRECTORY_MISSING);
    fail_errno(error, "lstat");
  }
  require(S_ISDIR(status.st_mode), DIRECTORY_MISSING);
  require(owned_with_mode(status, PRIVATE_DIRECTORY), DIRECTORY_NOT_PRIVATE);

  for (const std::string_view name : BACKUP_FILES) {
    const fs::path file = checked_path(directory / name);
    regular(file);
    struct stat file_status {};
    if (::lstat(file.c_str(), &file_status) != 0) fail_errno(errno, "lstat");
    require(S_ISREG(file_status.st_mode) && owned_with_mode(file_status, PRIVATE_FILE),
            FILES_NOT_PRIVATE);
  }
}

#else  // _WIN32

void secure_file(const fs::path& path, std::string_view content) {
  windows_permissions(WindowsOperation::VerifyPrivatePath, path.parent_path(), true);
  // The file takes the private access list of its verified folder.
  const NewFile file(path);
  windows_permissions(WindowsOperation::VerifyPrivatePath, path, false);
  file.write_all(content);
  file.flush();
  windows_permissions(WindowsOperation::VerifyPrivatePath, path, false);
}

void verify_backup_permissions(const fs::path& folder) {
  const fs::path directory = checked_path(folder);
  require(has_kind(status_no_follow(directory), FileKind::Directory), DIRECTORY_MISSING);
  windows_permissions(WindowsOperation::VerifyPrivatePath, directory, true);
  for (const std::string_view name : BACKUP_FILES) {
    const fs::path file = checked_path(directory / name);
    regular(file);
    windows_permissions(WindowsOperation::VerifyPrivatePath, file, false);
  }
  // The owner and mode sentences belong to POSIX systems.
  static_cast<void>(DIRECTORY_NOT_PRIVATE);
  static_cast<void>(FILES_NOT_PRIVATE);
}

#endif  // _WIN32

}  // namespace corvane::recover
