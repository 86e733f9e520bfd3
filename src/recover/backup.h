// Private backup folders: the complete, verified copy taken before any write to a
// workspace's state.vscdb.
//
// A backup root holds one folder per change, named "quarantine-" and 32 random
// lower-case hexadecimal digits:
//
//   quarantine-<hex>/   directory, mode 0700
//     state.vscdb       file, 0600: a complete SQLite copy of the workspace database
//     workspace.json    file, 0600: the bytes of the workspace's workspace.json
//     manifest.json     file, 0600: canonical JSON and one line feed, written last
//
// The manifest's members, in this order:
//   format                 FORMAT
//   identity               the workspace identity confirmed by the caller
//   database_sha256        digest() of the copy's bytes as they are on disk
//   original_value_sha256  value_hash() of the state value before the change
//   modified_value_sha256  value_hash() of the state value the change will write
//   summary                the caller's plan summary
// A folder without manifest.json never finished make_backup(). Nothing deletes a
// folder, and a folder is never changed once written.
//
// Refusals are RecoveryError with a fixed sentence. File-system and SQLite failures
// pass on as std::system_error and SqliteError for the caller's boundary; whatever
// a failed backup had already written stays in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "recover/base/json.h"
#include "recover/platform/unique_fd.h"
#include "recover/state_db.h"
#include "recover/step_hooks.h"
#include "recover/workspace_paths.h"

namespace corvane::recover {

// The manifest format this code writes and reads.
inline constexpr int FORMAT = 1;
inline constexpr std::string_view MANIFEST_NAME = "manifest.json";
// What every backup folder's name begins with.
inline constexpr std::string_view BACKUP_PREFIX = "quarantine-";
// The largest manifest a reader accepts; a quarantine manifest is well under 1 KiB.
inline constexpr std::size_t MAX_MANIFEST_BYTES = std::size_t{16} << 20;

// The largest database copy a backup folder may hold: the most that one read of
// this program takes in, as the KV reader's total budget. A larger copy (a sparse
// file included) is refused before any of it is read or hashed, and make_backup()
// refuses to copy a larger database, whose backup could never be verified.
inline constexpr std::uint64_t MAX_DATABASE_COPY_BYTES = std::uint64_t{1} << 30;

// The identity as the manifest's JSON object, its six members in their order.
[[nodiscard]] Json identity_json(const WorkspaceIdentity& identity);

// Work that adds to a new backup folder while make_backup() writes its own files.
struct BackupAddition {
  // Adds to the folder, which it is given once the folder exists.
  std::function<void(const std::filesystem::path& folder)> write;
  // Takes back whatever `write` left in the folder. Called, once `write` has ended,
  // when the backup's own files failed, so that a refused backup holds nothing of
  // the addition: what it holds is what it would hold had the addition waited.
  std::function<void(const std::filesystem::path& folder)> take_back;
};

// Writes a new backup folder inside `backup_root` and returns its path (normalised
// by checked_path()).
// Requires: the process guard and identity() have passed (so the database has no
// companions); `source` is the caller's connection to the workspace's state.vscdb,
// inside its write transaction with nothing changed yet; `identity` is the
// workspace's confirmed identity and `state_before`/`state_after` the row now and
// the row the change will write.
// Guarantees: on return the folder (see the layout above) holds a complete copy of
// the database taken with SQLite's online backup through `source` (so no other
// descriptor of the locked database is opened, see state_db.h), whose copy passed
// integrity() and whose row hashes like `state_before`, the workspace's
// workspace.json with the identity's digest, and the manifest, written last with
// the copy's digest as read back from disk; the folder and its files are private
// (owner and modes 0700/0600 on POSIX systems, the private access lists on
// Windows) and, on POSIX systems, durable with their entries. A missing root is
// created as one private directory (its parent must exist). The copy's connection
// is closed on every path; whatever a failed call wrote stays.
// Refuses: "Backup path must be outside the active workspace storage directory.",
// "Backup root is not a directory.", "Workspace database is too large to back up."
// (over MAX_DATABASE_COPY_BYTES, before the copy is created), "Backup source
// changed.", "Workspace metadata changed.", and those of secure_file() and
// verify_backup_permissions(). `hooks`
// is the test seam of step_hooks.h.
// With an `addition`, its write is run on this thread once the folder exists,
// while the folder's own files are written on another (the hooks are called
// there). The call reports as though the addition ran after the backup: a refusal
// or failure of the backup is thrown before anything the addition throws, after
// the addition's take_back has removed what it wrote; it returns once both have
// ended. The addition must not touch the backup's own files.
[[nodiscard]] std::filesystem::path make_backup(
    const std::filesystem::path& backup_root, const std::filesystem::path& workspace_storage,
    const WorkspaceIdentity& identity, const Connection& source, std::string_view state_before,
    std::string_view state_after, const Json& summary, const QuarantineHooks& hooks = {},
    const BackupAddition& addition = {});

// Creates the file `path`, which must not exist in any form (an existing file or
// link is an error), exclusively with mode 0600, refuses it unless it is owned by
// this user with exactly that mode ("Backup files must be owned by this user with
// mode 0600.": a file-creation mask that strips owner bits shows here), then
// writes `content` and fsyncs it. The mode is deliberately not widened afterwards.
// On Windows the parent, then the new file before and after its content is written
// and flushed, must pass the private access-list verification instead. With
// `created`, sets it once the file exists, so that a caller can tell a failure
// that left a file of its own from one that made none.
void secure_file(const std::filesystem::path& path, std::string_view content,
                 bool* created = nullptr);

// As secure_file(), with the content written in pieces: `produce` is called once,
// after the file is created, and hands each piece in order to the writer it is
// given. What `produce` throws passes on, with the file left as far as it came.
void secure_file_in_pieces(
    const std::filesystem::path& path,
    const std::function<void(const std::function<void(std::string_view piece)>& write)>& produce,
    bool* created = nullptr);

// Private files written one after another, whose flushes to disk overlap the
// writes that follow. write() creates and writes a file as secure_file() does,
// with the same refusals, but its fsync comes once `window` later files have been
// written (on POSIX systems at most a quarter of the process's descriptor limit,
// since each waiting file keeps its descriptor), or in finish(). Once finish()
// returns, every file written is durable,
// as after secure_file(). A batch given up before finish() (a failure) closes its
// pending files unsynced. On Windows each file is flushed as it is written.
class PrivateFileBatch {
 public:
  explicit PrivateFileBatch(std::size_t window);
  ~PrivateFileBatch();
  PrivateFileBatch(const PrivateFileBatch&) = delete;
  PrivateFileBatch& operator=(const PrivateFileBatch&) = delete;

  void write(const std::filesystem::path& path, std::string_view content);
  void finish();

 private:
  struct Pending;
  void sync_oldest();

  std::size_t window_;
  std::deque<std::unique_ptr<Pending>> pending_;
};

// The refusal of a backup folder that is not private, when it is made and when it
// is verified.
inline constexpr const char* BACKUP_DIRECTORY_NOT_PRIVATE =
    "Backup directory must be owned by this user with mode 0700.";

// Refuses a backup folder that is not private: it must be a directory ("Backup
// directory is missing.") owned by this user with permission bits exactly 0700,
// set-id and sticky bits included ("Backup directory must be owned by this user
// with mode 0700."); manifest.json, state.vscdb and workspace.json, in this order,
// must be regular files (the sentences of regular()) owned by this user with
// exactly 0600 ("Backup files must be owned by this user with mode 0600."). On
// Windows the folder and the three files pass the access-list verification instead.
void verify_backup_permissions(const std::filesystem::path& folder);

// The operations of the Windows permission layer.
enum class WindowsOperation {
  CreatePrivateDirectory,  // create `path` with an access list of the user and SYSTEM
  VerifyPrivatePath,       // verify an existing file or directory
};

// Runs a Windows permission operation of windows_security (`directory` is the
// kind of object VerifyPrivatePath expects; CreatePrivateDirectory ignores it).
// Only ever called on Windows. Any operating-system error the layer raises (its
// SecurityError, an existing directory) becomes "Cannot establish private Windows
// backup permissions."; elsewhere than on Windows the layer always refuses, so
// this always does.
void windows_permissions(WindowsOperation operation, const std::filesystem::path& path,
                         bool directory);

}  // namespace corvane::recover
