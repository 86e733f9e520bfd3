// The privacy rules of backup folders on POSIX systems: files created exclusively
// with mode 0600, folders verified by owner and permission bits.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "recover/backup.h"
#include "recover/base/errors.h"
#include "recover/platform/file_io.h"
#include "recover/platform/file_status.h"
#include "recover/platform/private_directory.h"
#include "recover/platform/unique_fd.h"
#include "recover/workspace_paths.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* DIRECTORY_MISSING = "Backup directory is missing.";
constexpr const char* FILES_NOT_PRIVATE = "Backup files must be owned by this user with mode 0600.";

// The files every backup folder holds, in the order they are verified.
constexpr std::string_view BACKUP_FILES[] = {MANIFEST_NAME, DB_NAME, WORKSPACE_NAME};

constexpr mode_t PERMISSION_BITS = 07777;  // set-id and sticky bits included
// Creates `path` exclusively with mode 0600 and refuses it unless it is owned by
// this user with exactly that mode; nothing is written yet.
UniqueFd create_empty_private_file(const fs::path& path, bool* created) {
  // O_EXCL with O_CREAT fails on any existing entry, a dangling link included.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     PRIVATE_FILE_MODE));
  if (!fd.valid()) fail_errno(errno, "open");
  if (created != nullptr) *created = true;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) fail_errno(errno, "fstat");
  // A file-creation mask can only take bits away; one that took the owner's shows
  // here, before any content is written, and is refused rather than overridden.
  require(S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
              (status.st_mode & PERMISSION_BITS) == PRIVATE_FILE_MODE,
          FILES_NOT_PRIVATE);
  return fd;
}

// create_empty_private_file() with `content` written; the file is not yet synced.
UniqueFd create_private_file(const fs::path& path, std::string_view content, bool* created) {
  UniqueFd fd = create_empty_private_file(path, created);
  write_all(fd, content);
  return fd;
}

// How many descriptors a batch may hold open: a quarter of this process's limit,
// so that the rest of the program keeps room.
std::size_t open_file_allowance() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
  return std::max<std::size_t>(1, static_cast<std::size_t>(limit.rlim_cur / 4));
}

void sync_file(const UniqueFd& fd) {
  if (::fsync(fd.get()) != 0) fail_errno(errno, "fsync");
}

}  // namespace

void secure_file(const fs::path& path, std::string_view content, bool* created) {
  sync_file(create_private_file(path, content, created));
}

void secure_file_in_pieces(
    const fs::path& path,
    const std::function<void(const std::function<void(std::string_view piece)>& write)>& produce,
    bool* created) {
  const UniqueFd fd = create_empty_private_file(path, created);
  produce([&fd](std::string_view piece) { write_all(fd, piece); });
  sync_file(fd);
}

struct PrivateFileBatch::Pending {
  UniqueFd fd;
};

PrivateFileBatch::PrivateFileBatch(std::size_t window)
    : window_(std::clamp<std::size_t>(window, 1, open_file_allowance())) {}

PrivateFileBatch::~PrivateFileBatch() = default;

void PrivateFileBatch::write(const fs::path& path, std::string_view content) {
  UniqueFd fd = create_private_file(path, content, nullptr);
#ifdef __linux__
  // Start the write-back now, so that it runs while the next files are written.
  // Only a hint: the fsync below is what makes the file durable.
  static_cast<void>(::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE));
#endif
  pending_.push_back(std::make_unique<Pending>(Pending{std::move(fd)}));
  while (pending_.size() > window_) sync_oldest();
}

void PrivateFileBatch::finish() {
  // Bounded by the window: each pass syncs and drops one file.
  while (!pending_.empty()) sync_oldest();
}

void PrivateFileBatch::sync_oldest() {
  sync_file(pending_.front()->fd);
  pending_.pop_front();
}

void verify_backup_permissions(const fs::path& folder) {
  const fs::path directory = checked_path(folder);
  const std::optional<FileStatus> status = status_no_follow(directory);
  require(has_kind(status, FileKind::Directory), DIRECTORY_MISSING);
  require(private_to_user(*status, PRIVATE_DIRECTORY_MODE), BACKUP_DIRECTORY_NOT_PRIVATE);

  for (const std::string_view name : BACKUP_FILES) {
    const fs::path file = checked_path(directory / name);
    regular(file);
    const std::optional<FileStatus> file_status = status_no_follow(file);
    if (!file_status) fail_errno(ENOENT, "lstat");
    require(
        file_status->kind == FileKind::Regular && private_to_user(*file_status, PRIVATE_FILE_MODE),
        FILES_NOT_PRIVATE);
  }
}

}  // namespace corvane::recover
