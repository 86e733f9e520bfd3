// The privacy rules of backup folders on POSIX systems: files created exclusively
// with mode 0600, folders verified by owner and permission bits.
#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// How many descriptors a batch may hold open when this process has no limit, or
// its limit cannot be read.
constexpr std::size_t UNLIMITED_ALLOWANCE = 256;

// Creates `path` exclusively with mode 0600 and refuses it unless it is owned by
// this user with exactly that mode; nothing is written yet.
UniqueFd create_empty_private_file(const fs::path& path, bool* created) {
  // Any existing entry fails the creation, a dangling link included.
  UniqueFd fd = create_exclusive_file(path, PRIVATE_FILE_MODE);
  if (created != nullptr) *created = true;
  const FileStatus status = descriptor_status(fd);
  // A file-creation mask can only take bits away; one that took the owner's shows
  // here, before any content is written, and is refused rather than overridden.
  require(status.kind == FileKind::Regular && private_to_user(status, PRIVATE_FILE_MODE),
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
  const std::optional<std::uint64_t> limit = open_file_limit();
  if (!limit) return UNLIMITED_ALLOWANCE;
  return std::max<std::size_t>(1, static_cast<std::size_t>(*limit / 4));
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
  // Start the write-back now, so that it runs while the next files are written.
  // Only a hint: the sync in sync_oldest() is what makes the file durable.
  start_write_back(fd);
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
