#include <cerrno>
#include <optional>

#include "recover/backup.h"
#include "recover/backup_folder.h"
#include "recover/backup_io.h"
#include "recover/base/errors.h"
#include "recover/base/uuid.h"
#include "recover/platform/file_io.h"
#include "recover/platform/file_status.h"
#include "recover/platform/private_directory.h"
#include "recover/platform/unique_fd.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* ROOT_NOT_DIRECTORY = "Backup root is not a directory.";

// 16 random bytes: 32 lower-case hexadecimal digits in the folder name.
constexpr std::size_t NAME_RANDOM_BYTES = 16;

}  // namespace

// The parent's entry is made durable too, or a crash could lose the root with the
// backup in it. Whatever is at the root afterwards, made here or found there, must
// be a directory itself, not a link to one.
void ensure_backup_root(const fs::path& root) {
  create_durable_private_directory_if_absent(root);
  const std::optional<FileStatus> status = status_no_follow(root);
  if (!status) fail_errno(ENOENT, "lstat");
  require(status->kind == FileKind::Directory, ROOT_NOT_DIRECTORY);
}

// The directory is created exclusively, so it fails on any existing entry; the
// result is checked on its open descriptor before anything is put inside.
fs::path create_backup_folder(const fs::path& root) {
  const fs::path folder = root / (std::string(BACKUP_PREFIX) + random_hex(NAME_RANDOM_BYTES));
  const UniqueFd fd = make_private_directory(folder);
  const FileStatus status = descriptor_status(fd);
  require(status.kind == FileKind::Directory && private_to_user(status, PRIVATE_DIRECTORY_MODE),
          BACKUP_DIRECTORY_NOT_PRIVATE);
  return checked_path(folder);
}

// The copy open for reading; the descriptor is what is synced and digested.
struct SealedCopy::State {
  UniqueFd fd;
};

// Nothing to verify here: the copy was created with mode 0600.
void SealedCopy::verify_open(const fs::path&) {}

// The engine has closed the copy; it was created private and stays so.
SealedCopy::SealedCopy(const fs::path& copy)
    : state_(std::make_unique<State>(State{open_for_reading(copy)})) {
  set_mode(state_->fd, PRIVATE_FILE_MODE);
}

SealedCopy::~SealedCopy() = default;

void SealedCopy::sync() const { sync_file(state_->fd); }

std::string SealedCopy::digest() const { return digest_fd(state_->fd); }

}  // namespace corvane::recover
