/*
 * Provides the Windows half of the backup folder writer, where creation and checks of privacy go
 * through windows_permissions. That call creates directories with the private access list and
 * verifies existing paths. SealedCopy keeps only the copy's path. It verifies the folder and the
 * file as private both while the engine holds the copy open and when sealed, and it flushes and
 * digests the copy by path.
 */
#include "recover/backup.h"
#include "recover/backup_folder.h"
#include "recover/backup_io.h"
#include "recover/base/errors.h"
#include "recover/base/uuid.h"
#include "recover/platform/file_io.h"
#include "recover/platform/file_status.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* ROOT_NOT_DIRECTORY = "Backup root is not a directory.";

// 16 random bytes: 32 lower-case hexadecimal digits in the folder name.
constexpr std::size_t NAME_RANDOM_BYTES = 16;

// The folder is verified as a directory and the copy as a file, the folder first.
void verify_private(const fs::path& copy) {
  windows_permissions(WindowsOperation::VerifyPrivatePath, copy.parent_path(), true);
  windows_permissions(WindowsOperation::VerifyPrivatePath, copy, false);
}

}  // namespace

void ensure_backup_root(const fs::path& root) {
  // The root is created only when nothing is there; what is found is not followed and must itself
  // pass the directory check.
  if (!status_no_follow(root)) {
    windows_permissions(WindowsOperation::CreatePrivateDirectory, root, true);
  }
  require(has_kind(status_no_follow(root), FileKind::Directory), ROOT_NOT_DIRECTORY);
}

// Creation with the private access list fails on any existing entry.
fs::path create_backup_folder(const fs::path& root) {
  const fs::path folder = root / (std::string(BACKUP_PREFIX) + random_hex(NAME_RANDOM_BYTES));
  windows_permissions(WindowsOperation::CreatePrivateDirectory, folder, true);
  return checked_path(folder);
}

struct SealedCopy::State {
  fs::path copy;
};

void SealedCopy::verify_open(const fs::path& copy) { verify_private(copy); }

// On Windows, sealing only verifies access lists again; no descriptor is kept open.
SealedCopy::SealedCopy(const fs::path& copy) : state_(std::make_unique<State>(State{copy})) {
  verify_private(state_->copy);
}

SealedCopy::~SealedCopy() = default;

// Opened for reading and writing, and flushed.
void SealedCopy::sync() const { flush_file(state_->copy); }

std::string SealedCopy::digest() const { return digest_file(state_->copy); }

}  // namespace corvane::recover
