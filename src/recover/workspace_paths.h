// The identity of a workspace storage directory and the checks of its files.
//
// A workspace storage directory is the editor's per-workspace folder: a generated
// 32-hex-digit name holding `state.vscdb` and `workspace.json`. The identity record
// lets a later step notice that the directory or its database file was replaced, or
// that `workspace.json` was edited, since an earlier step read it.
//
// Refusals are RecoveryError with a fixed sentence. Other file-system failures (a
// denied lstat, an unreadable file) are std::system_error and carry no path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "recover/base/errors.h"
#include "recover/platform/path_checks.h"

namespace corvane::recover {

// The ItemTable key of the extension's row.
inline constexpr std::string_view KEY = "memento/webviewView.corvane-chat";
// The database file inside a workspace storage directory.
inline constexpr std::string_view DB_NAME = "state.vscdb";
// The workspace metadata file inside a workspace storage directory.
inline constexpr std::string_view WORKSPACE_NAME = "workspace.json";
// The largest workspace.json that identity() digests; the editor writes a few
// hundred bytes.
inline constexpr std::size_t MAX_WORKSPACE_JSON_BYTES = std::size_t{16} << 20;

// Who a workspace is. Two identities are the same workspace only when all six
// members are equal; the database's content is deliberately not part of it.
struct WorkspaceIdentity {
  std::string workspace_storage;  // path_text() of the path that checked_path() returns
  std::uint64_t workspace_device = 0;
  std::uint64_t workspace_inode = 0;
  std::uint64_t database_device = 0;
  std::uint64_t database_inode = 0;
  std::string workspace_json_sha256;  // digest() of the bytes of workspace.json

  friend bool operator==(const WorkspaceIdentity&, const WorkspaceIdentity&) = default;
};

// The refusal of a database that has a "-wal", "-shm" or "-journal" companion
// beside it: the editor left it mid-write. Opening the editor once on that
// workspace and closing it again lets SQLite settle the companion.
class CompanionFilePresent : public RecoveryError {
 public:
  CompanionFilePresent()
      : RecoveryError("SQLite companion file present; refusing offline recovery.") {}
};

// The suffixes of SQLite's companion files, in the order they are tested.
inline constexpr std::string_view COMPANION_SUFFIXES[] = {"-wal", "-shm", "-journal"};
// The bytes of the SQLite header that check_sqlite_header() reads.
inline constexpr std::size_t SQLITE_HEADER_SIZE = 100;

// Whether the companion `database` + `suffix` exists in any form (a dangling link
// counts), by a status read that opens nothing.
[[nodiscard]] bool companion_exists(const std::filesystem::path& database, std::string_view suffix);

// Refuses `header`, the first bytes of a database file, unless it holds the SQLite
// magic text in its first SQLITE_HEADER_SIZE bytes and says rollback-journal mode.
void check_sqlite_header(std::string_view header);

// Refuses when `database` has a "-wal", "-shm" or "-journal" companion in any form
// (a dangling link counts; CompanionFilePresent), when its first 100 bytes are not
// an SQLite header, or when the header says WAL mode.
// Opens and closes the database file to read its header, which drops every lock
// this process holds on it (state_db.h): never call it on a database that a
// connection of this process may hold locked; locked_identity() serves there.
void no_companions(const std::filesystem::path& database);

// The identity of the workspace storage directory `directory`, after checking that
// both of its files are regular and that the database is acceptable to
// no_companions(). Opens the database file, so it is for workspaces that no
// connection of this process holds locked (see no_companions()).
[[nodiscard]] WorkspaceIdentity identity(const std::filesystem::path& directory);

// The six members of the identity of `directory`: its status and the database's,
// read without opening either, and the digest of workspace.json. Checks nothing of
// the database but that it is a regular file; callers check the rest first.
[[nodiscard]] WorkspaceIdentity identity_members(const std::filesystem::path& directory);

// Whether `name` is a generated storage id: exactly 32 ASCII hexadecimal digits of
// either case. is_storage_id_name() looks at a path's own characters (wide on
// Windows) without converting them.
[[nodiscard]] bool is_storage_id(std::string_view name);
[[nodiscard]] bool is_storage_id_name(const std::filesystem::path& name);

// checked_path() of `raw`, which must be an existing directory with a 32-hex-digit
// name, together with its identity.
[[nodiscard]] std::pair<std::filesystem::path, WorkspaceIdentity> inspect_workspace(
    const std::filesystem::path& raw);

// Whether `path` is `directory` or lies below it, comparing whole components
// lexically ("." and ".." collapsed, trailing separators ignored) without touching
// the file system.
[[nodiscard]] bool lies_within(const std::filesystem::path& path,
                               const std::filesystem::path& directory);

// Refuses when `path` is `workspace_storage` or lies below it (lies_within()), so
// both must be absolute paths that went through checked_path().
void outside(const std::filesystem::path& path, const std::filesystem::path& workspace_storage);

}  // namespace corvane::recover
