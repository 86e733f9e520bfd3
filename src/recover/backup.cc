/*
 * Writes one backup folder. make_backup checks the paths and hashes both state values, creates the
 * root and a fresh folder, then has write_backup_files stream the database copy from the open
 * source connection. That copy is opened again to check its integrity and the hash of its row.
 * Next it is made private, synced, and digested from disk, and workspace.json and the manifest are
 * written after it. A hook is called before each step. With an addition, its write runs on the
 * calling thread while the folder's own files are written in the background, and the backup's
 * failure is reported first.
 */
#include "recover/backup.h"

#include <exception>
#include <functional>
#include <future>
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
constexpr const char* DATABASE_TOO_LARGE = "Workspace database is too large to back up.";

// The members are built in the manifest's documented order; database_sha256 is the sealed copy's
// digest as read from disk, not a digest of the source.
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

// The copy written byte for byte from the file `source` holds open, then checked
// through a read-only connection of its own, closed again on every path.
void copy_and_check(const Connection& source, const fs::path& copy,
                    std::string_view state_before_hash, const QuarantineHooks& hooks) {
  // The size is checked before the copy file is created, so a database that is too large leaves no
  // copy behind.
  require(database_file_size(source) <= MAX_DATABASE_COPY_BYTES, DATABASE_TOO_LARGE);
  hooks.before(BackupStep::CreateCopy);
  secure_file_in_pieces(copy, [&](const std::function<void(std::string_view)>& write) {
    hooks.before(BackupStep::Copy);
    read_database_file(source, write);
  });
  hooks.before(BackupStep::OpenCopy);
  const Connection check = connect(copy);
  SealedCopy::verify_open(copy);
  hooks.before(BackupStep::CheckCopy);
  integrity(check);
  // The row read from the copy must hash like the value the manifest records as original, which
  // ties the copy's content to state_before.
  require(value_hash(row(check)) == state_before_hash, SOURCE_CHANGED);
}

// The folder's own files, written into `folder` from the copy to the last sync.
void write_backup_files(const fs::path& folder, const fs::path& root, const fs::path& storage,
                        const WorkspaceIdentity& identity, const Connection& source,
                        std::string_view state_before_hash, std::string_view state_after_hash,
                        const Json& summary, const QuarantineHooks& hooks) {
  const fs::path copy = folder / DB_NAME;
  copy_and_check(source, copy, state_before_hash, hooks);

  hooks.before(BackupStep::SetCopyMode);
  // Sealing starts only after copy_and_check has returned, so the check connection is already
  // closed by then; verify_open ran while it was still open.
  const SealedCopy sealed(copy);
  hooks.before(BackupStep::SyncCopy);
  sealed.sync();

  hooks.before(BackupStep::CopyMetadata);
  const std::optional<std::string> metadata =
      read_limited(storage / WORKSPACE_NAME, MAX_WORKSPACE_JSON_BYTES);
  // workspace.json is read again and compared with the identity's digest, so the saved bytes are
  // the ones the caller confirmed. A file over MAX_WORKSPACE_JSON_BYTES yields nothing and gets
  // the same refusal.
  require(metadata && digest(*metadata) == identity.workspace_json_sha256, METADATA_CHANGED);
  secure_file(folder / WORKSPACE_NAME, *metadata);

  hooks.before(BackupStep::WriteManifest);
  // The manifest comes after the copy and workspace.json, so any folder that has one had both of
  // these written first.
  const Json record =
      manifest(identity, sealed.digest(), state_before_hash, state_after_hash, summary);
  secure_file(folder / MANIFEST_NAME, dump_json(record) + "\n");

  hooks.before(BackupStep::VerifyPermissions);
  verify_backup_permissions(folder);

  hooks.before(BackupStep::SyncDirectories);
  // The folder is synced for its files' entries, and the root for the folder's own entry.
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
                     const WorkspaceIdentity& identity, const Connection& source,
                     std::string_view state_before, std::string_view state_after,
                     const Json& summary, const QuarantineHooks& hooks,
                     const BackupAddition& addition) {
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
    write_backup_files(folder, root, storage, identity, source, state_before_hash, state_after_hash,
                       summary, hooks);
  };
  // Without an addition, the own files are written on this thread and any failure passes straight
  // to the caller.
  if (!addition.write) {
    write_own_files();
    return folder;
  }
  // The lambda holds the locals by reference; they stay alive because own_files.get() is reached
  // on every path below before this function leaves.
  std::future<void> own_files = in_background(write_own_files);
  std::exception_ptr addition_failure;
  try {
    // The addition's failure is held rather than thrown, so the background write is always waited
    // for.
    addition.write(folder);
  } catch (...) {
    addition_failure = std::current_exception();
  }
  try {
    own_files.get();
  } catch (...) {
    // Had the addition waited for the backup, a refused backup would hold
    // nothing of it. The backup's failure is what is reported either way; should
    // taking back fail, what stays is left as any failed backup's files are.
    try {
      if (addition.take_back) addition.take_back(folder);
    } catch (...) {
    }
    // This rethrows the backup's failure from own_files.get(); anything take_back threw has
    // already been swallowed.
    throw;
  }
  // This is reached only when the backup's own files succeeded, so the addition's failure is
  // reported only then.
  if (addition_failure) std::rethrow_exception(addition_failure);
  return folder;
}

}  // namespace corvane::recover
