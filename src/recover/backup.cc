#include "recover/backup.h"

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "recover/backup_folder.h"
#include "recover/backup_io.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/platform/background.h"
#include "recover/platform/private_directory.h"
#include "recover/state_db.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* SOURCE_CHANGED = "Backup source changed.";
constexpr const char* METADATA_CHANGED = "Workspace metadata changed.";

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

// The copy taken, checked and both connections closed again, on every path.
void copy_and_check(const fs::path& database, const fs::path& copy,
                    std::string_view state_before_hash, const QuarantineHooks& hooks) {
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

// The folder's own files, written into `folder` from the copy to the last sync.
void write_backup_files(const fs::path& folder, const fs::path& root, const fs::path& storage,
                        const WorkspaceIdentity& identity, std::string_view state_before_hash,
                        std::string_view state_after_hash, const Json& summary,
                        const QuarantineHooks& hooks) {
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
                     std::string_view state_after, const Json& summary,
                     const QuarantineHooks& hooks, const BackupAddition& addition) {
  hooks.before(BackupStep::CheckRoot);
  const fs::path root = checked_path(backup_root);
  const fs::path storage = checked_path(workspace_storage);
  outside(root, storage);
  // Both hashes first: a value without a strict UTF-8 form fails before anything
  // is created.
  const std::string state_before_hash = value_hash(state_before);
  const std::string state_after_hash = value_hash(state_after);

  hooks.before(BackupStep::CreateRoot);
  ensure_backup_root(root);

  hooks.before(BackupStep::CreateFolder);
  fs::path folder = create_backup_folder(root);

  const auto write_own_files = [&] {
    write_backup_files(folder, root, storage, identity, state_before_hash, state_after_hash,
                       summary, hooks);
  };
  if (addition) {
    side_by_side(write_own_files, [&] { addition(folder); });
  } else {
    write_own_files();
  }
  return folder;
}

}  // namespace corvane::recover
