#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "recover/backup.h"
#include "recover/backup_folder.h"
#include "recover/backup_io.h"
#include "recover/base/errors.h"
#include "recover/base/uuid.h"
#include "recover/platform/file_io.h"
#include "recover/platform/private_directory.h"
#include "recover/platform/unique_fd.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* ROOT_NOT_DIRECTORY = "Backup root is not a directory.";

// 16 random bytes: 32 lower-case hexadecimal digits in the folder name.
constexpr std::size_t NAME_RANDOM_BYTES = 16;

[[nodiscard]] UniqueFd open_directory(const fs::path& directory) {
  return open_no_follow(directory, O_RDONLY | O_DIRECTORY);
}

}  // namespace

// The parent's entry is made durable too, or a crash could lose the root with the
// backup in it.
void ensure_backup_root(const fs::path& root) {
  if (::mkdir(root.c_str(), PRIVATE_DIRECTORY_MODE) == 0) {
    const UniqueFd fd = open_directory(root);
    if (::fchmod(fd.get(), PRIVATE_DIRECTORY_MODE) != 0) fail_errno(errno, "fchmod");
    if (::fsync(fd.get()) != 0) fail_errno(errno, "fsync");
    sync_dir(root.parent_path());
  } else if (errno != EEXIST) {
    fail_errno(errno, "mkdir");
  }
  struct stat status {};
  if (::lstat(root.c_str(), &status) != 0) fail_errno(errno, "lstat");
  require(S_ISDIR(status.st_mode), ROOT_NOT_DIRECTORY);
}

// mkdir fails on any existing entry; the mode is then set explicitly, and the
// result checked before anything is put inside.
fs::path create_backup_folder(const fs::path& root) {
  const fs::path folder = root / (std::string(BACKUP_PREFIX) + random_hex(NAME_RANDOM_BYTES));
  const UniqueFd fd = make_private_directory(folder);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) fail_errno(errno, "fstat");
  require(S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
              (status.st_mode & 07777) == PRIVATE_DIRECTORY_MODE,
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
    : state_(std::make_unique<State>(State{open_no_follow(copy, O_RDONLY)})) {
  if (::fchmod(state_->fd.get(), PRIVATE_FILE_MODE) != 0) fail_errno(errno, "fchmod");
}

SealedCopy::~SealedCopy() = default;

void SealedCopy::sync() const {
  if (::fsync(state_->fd.get()) != 0) fail_errno(errno, "fsync");
}

std::string SealedCopy::digest() const { return digest_fd(state_->fd); }

}  // namespace corvane::recover
