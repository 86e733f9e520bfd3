#include "recover/backup.h"

#include <sqlite3.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "recover/backup_io.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/platform/file_io.h"
#include "recover/platform/file_status.h"
#include "recover/platform/private_directory.h"
#include "recover/state_db.h"
#include "recover/platform/unique_fd.h"
#include "recover/base/uuid.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* ROOT_NOT_DIRECTORY = "Backup root is not a directory.";
constexpr const char* SOURCE_CHANGED = "Backup source changed.";
constexpr const char* METADATA_CHANGED = "Workspace metadata changed.";
constexpr const char* DIRECTORY_NOT_PRIVATE =
    "Backup directory must be owned by this user with mode 0700.";

// 16 random bytes: 32 lower-case hexadecimal digits in the folder name.
constexpr std::size_t NAME_RANDOM_BYTES = 16;

struct BackupFinisher {
  void operator()(sqlite3_backup* backup) const noexcept {
    static_cast<void>(sqlite3_backup_finish(backup));
  }
};

// Copies the whole of `source` into `destination` with SQLite's online backup, in
// one step.
void copy_database(const Connection& source, const Connection& destination) {
  std::unique_ptr<sqlite3_backup, BackupFinisher> backup(
      sqlite3_backup_init(destination.handle(), "main", source.handle(), "main"));
  if (!backup) throw SqliteError(sqlite3_errcode(destination.handle()));
  const int stepped = sqlite3_backup_step(backup.get(), -1);
  const int finished = sqlite3_backup_finish(backup.release());
  if (stepped != SQLITE_DONE) throw SqliteError(stepped);
  if (finished != SQLITE_OK) throw SqliteError(finished);
}

[[nodiscard]] Json manifest(const WorkspaceIdentity& identity, std::string database_sha256,
                            std::string_view state_before_hash, std::string_view state_after_hash,
                            const Json& summary) {
  return Json(JsonObject{
      {"format", Json(FORMAT)},
      {"identity", identity_json(identity)},
      {"database_sha256", Json(std::move(database_sha256))},
      {"original_value_sha256", Json(state_before_hash)},
      {"modified_value_sha256", Json(state_after_hash)},
      {"summary", summary},
  });
}

#ifndef _WIN32

constexpr mode_t PRIVATE_DIRECTORY = 0700;
constexpr mode_t PRIVATE_FILE = 0600;

[[nodiscard]] UniqueFd open_directory(const fs::path& directory) {
  return open_no_follow(directory, O_RDONLY | O_DIRECTORY);
}

// Step 2: a missing root becomes one new directory, mode 0700; its parent's entry
// is made durable too, or a crash could lose the root with the backup in it.
void ensure_root(const fs::path& root) {
  if (::mkdir(root.c_str(), PRIVATE_DIRECTORY) == 0) {
    const UniqueFd fd = open_directory(root);
    if (::fchmod(fd.get(), PRIVATE_DIRECTORY) != 0) fail_errno(errno, "fchmod");
    if (::fsync(fd.get()) != 0) fail_errno(errno, "fsync");
    sync_dir(root.parent_path());
  } else if (errno != EEXIST) {
    fail_errno(errno, "mkdir");
  }
  struct stat status {};
  if (::lstat(root.c_str(), &status) != 0) fail_errno(errno, "lstat");
  require(S_ISDIR(status.st_mode), ROOT_NOT_DIRECTORY);
}

// Step 3: "quarantine-" and 32 random hexadecimal digits, created exclusively
// (mkdir fails on any existing entry), the mode then set explicitly, and the
// result checked before anything is put inside.
[[nodiscard]] fs::path create_folder(const fs::path& root) {
  const fs::path folder = root / (std::string(BACKUP_PREFIX) + random_hex(NAME_RANDOM_BYTES));
  const UniqueFd fd = make_private_directory(folder);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) fail_errno(errno, "fstat");
  require(S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
              (status.st_mode & 07777) == PRIVATE_DIRECTORY,
          DIRECTORY_NOT_PRIVATE);
  return checked_path(folder);
}

// Steps 6 and 10 to 13 for the copy: made private and durable, then digested.
class SealedCopy {
 public:
  // Step 6: nothing to verify here; the copy was created with mode 0600.
  static void verify_open(const fs::path&) {}

  // Step 10: the copy opened for reading with its mode set to 0600 (the engine
  // has closed it; it was created private and stays so).
  explicit SealedCopy(const fs::path& copy) : fd_(open_no_follow(copy, O_RDONLY)) {
    if (::fchmod(fd_.get(), PRIVATE_FILE) != 0) fail_errno(errno, "fchmod");
  }
  // Step 11.
  void sync() const {
    if (::fsync(fd_.get()) != 0) fail_errno(errno, "fsync");
  }
  // Step 13: the bytes as they now are on disk.
  [[nodiscard]] std::string digest() const { return digest_fd(fd_); }

 private:
  UniqueFd fd_;
};

#else  // _WIN32

// Step 2: a missing root is created with the private access list.
void ensure_root(const fs::path& root) {
  if (!status_no_follow(root)) {
    windows_permissions(WindowsOperation::CreatePrivateDirectory, root, true);
  }
  require(has_kind(status_no_follow(root), FileKind::Directory), ROOT_NOT_DIRECTORY);
}

// Step 3: "quarantine-" and 32 random hexadecimal digits, created with the private
// access list (creation fails on any existing entry).
[[nodiscard]] fs::path create_folder(const fs::path& root) {
  const fs::path folder = root / (std::string(BACKUP_PREFIX) + random_hex(NAME_RANDOM_BYTES));
  windows_permissions(WindowsOperation::CreatePrivateDirectory, folder, true);
  return checked_path(folder);
}

void verify_private(const fs::path& copy) {
  windows_permissions(WindowsOperation::VerifyPrivatePath, copy.parent_path(), true);
  windows_permissions(WindowsOperation::VerifyPrivatePath, copy, false);
}

// Steps 6 and 10 to 13 for the copy: its folder and the copy verified private,
// the copy written through to disk, then digested.
class SealedCopy {
 public:
  // Step 6, once the engine has opened the copy.
  static void verify_open(const fs::path& copy) { verify_private(copy); }

  // Step 10.
  explicit SealedCopy(const fs::path& copy) : copy_(copy) { verify_private(copy_); }
  // Step 11: opened for reading and writing, and flushed.
  void sync() const { flush_file(copy_); }
  // Step 13: the bytes as they now are on disk.
  [[nodiscard]] std::string digest() const { return digest_file(copy_); }

 private:
  fs::path copy_;
};

#endif  // _WIN32

// Steps 5 to 9: the copy taken, checked and both connections closed again, on
// every path.
void copy_and_check(const fs::path& database, const fs::path& copy,
                    std::string_view state_before_hash, const StepHooks& hooks) {
  hooks.before(BackupStep::OpenDatabases);
  const Connection source = connect(database);
  const Connection destination = connect(copy, true);
  SealedCopy::verify_open(copy);
  hooks.before(BackupStep::Copy);
  copy_database(source, destination);
  hooks.before(BackupStep::CheckCopy);
  integrity(destination);
  require(value_hash(row(destination)) == state_before_hash, SOURCE_CHANGED);
}

}  // namespace

Json identity_json(const WorkspaceIdentity& identity) {
  return Json(JsonObject{
      {"workspace_storage", Json(identity.workspace_storage)},
      {"workspace_device", Json(identity.workspace_device)},
      {"workspace_inode", Json(identity.workspace_inode)},
      {"database_device", Json(identity.database_device)},
      {"database_inode", Json(identity.database_inode)},
      {"workspace_json_sha256", Json(identity.workspace_json_sha256)},
  });
}

fs::path make_backup(const fs::path& backup_root, const fs::path& workspace_storage,
                     const WorkspaceIdentity& identity, std::string_view state_before,
                     std::string_view state_after, const Json& summary, const StepHooks& hooks) {
  hooks.before(BackupStep::CheckRoot);
  const fs::path root = checked_path(backup_root);
  const fs::path storage = checked_path(workspace_storage);
  outside(root, storage);
  // Both hashes first: a value without a strict UTF-8 form fails before anything
  // is created.
  const std::string state_before_hash = value_hash(state_before);
  const std::string state_after_hash = value_hash(state_after);

  hooks.before(BackupStep::CreateRoot);
  ensure_root(root);

  hooks.before(BackupStep::CreateFolder);
  const fs::path folder = create_folder(root);

  hooks.before(BackupStep::CreateCopy);
  const fs::path copy = folder / DB_NAME;
  secure_file(copy, {});

  copy_and_check(storage / DB_NAME, copy, state_before_hash, hooks);

  hooks.before(BackupStep::SetCopyMode);
  const SealedCopy sealed(copy);
  hooks.before(BackupStep::SyncCopy);
  sealed.sync();

  hooks.before(BackupStep::CopyMetadata);
  const std::optional<std::string> metadata =
      read_limited(storage / WORKSPACE_NAME, MAX_WORKSPACE_JSON_BYTES);
  require(metadata && digest(*metadata) == identity.workspace_json_sha256, METADATA_CHANGED);
  secure_file(folder / WORKSPACE_NAME, *metadata);

  hooks.before(BackupStep::WriteManifest);
  const Json record =
      manifest(identity, sealed.digest(), state_before_hash, state_after_hash, summary);
  secure_file(folder / MANIFEST_NAME, dump_json(record) + "\n");

  hooks.before(BackupStep::VerifyPermissions);
  verify_backup_permissions(folder);

  hooks.before(BackupStep::SyncDirectories);
  sync_dir(folder);
  sync_dir(root);
  return folder;
}

}  // namespace corvane::recover
