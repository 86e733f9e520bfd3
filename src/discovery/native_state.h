// The first two steps of a scan: establishing the workspace identity, with an
// absence branch that tells a database that is genuinely absent from one that
// cannot be examined, and reading the extension's one ItemTable row.
//
// Neither runs the process guard; their callers do.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "recover/workspace_paths.h"

namespace corvane::discovery {

inline constexpr const char* INVALID_STORAGE = "Invalid workspace storage directory.";
inline constexpr const char* WORKSPACE_DISAPPEARED = "Workspace disappeared during inspection.";
inline constexpr const char* COMPANION_PRESENT =
    "SQLite companion file present; offline reading refused.";
inline constexpr const char* NO_DATABASE = "No saved workspace database is present.";
inline constexpr const char* SCHEMA_UNSUPPORTED = "Saved database schema is not supported.";
inline constexpr const char* COLUMNS_UNSUPPORTED = "Unsupported ItemTable columns.";
inline constexpr const char* NO_ROW = "No native Corvane history row is saved.";
inline constexpr const char* NOT_ONE_ROW = "Expected exactly one TEXT native Corvane row.";

// The checked workspace storage directory `storage` and its identity. In order:
// checked_path(); a directory with a HEX_ID name (INVALID_STORAGE); its
// workspace.json as discover() checks it; then state.vscdb. When lstat() of the
// database answers that it does not exist, and only then:
//   - a "-wal", "-shm" or "-journal" companion that exists gives the issue
//     "unreadable" / COMPANION_PRESENT;
//   - the directory must still be one (WORKSPACE_DISAPPEARED);
//   - the directory is opened for listing, which fails with the operating
//     system's error when it cannot be read;
//   - the issue "absent" / NO_DATABASE.
// Any other failure to examine the database leaves as that std::system_error. When
// the database exists, the result is recover::inspect_workspace().
[[nodiscard]] std::pair<std::filesystem::path, recover::WorkspaceIdentity> workspace_identity(
    const std::filesystem::path& storage);

// The state value in `database`, read through a read-only immutable connection
// that is closed on every path. A refusal of the schema checks (triggers, an
// ItemTable that is no table, no "key" or "value" column) gives the issue
// "unsupported" / SCHEMA_UNSUPPORTED; the integrity check's refusal passes on;
// no row gives "absent" / NO_ROW with the total 0; several rows or a value that is
// not TEXT give "unsupported" / NOT_ONE_ROW. SQLite's errors pass on as
// recover::SqliteError, text that is not strict UTF-8 among them.
[[nodiscard]] std::string read_native_state(const std::filesystem::path& database);

}  // namespace corvane::discovery
