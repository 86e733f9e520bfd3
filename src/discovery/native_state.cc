#include "discovery/native_state.h"

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "discovery/issue.h"
#include "discovery/storage_roots.h"
#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/platform/directory_listing.h"
#include "recover/platform/file_status.h"
#include "recover/state_db.h"

namespace corvane::discovery {

namespace {

namespace fs = std::filesystem;
using recover::require;

constexpr std::array<const char*, 3> COMPANION_SUFFIXES = {"-wal", "-shm", "-journal"};

constexpr recover::Sql TABLE_COLUMNS = "PRAGMA table_info(ItemTable)";
// Every row of the key, so that a repeated key is seen; binary collation whatever
// the column declares.
constexpr recover::Sql SELECT_ROWS = "SELECT value FROM ItemTable WHERE key = ?1 COLLATE BINARY";
// table_info's second column is the name.
constexpr int COLUMN_NAME = 1;
// SQLite allows at most 32767 columns in a table.
constexpr std::size_t MAX_COLUMNS = 32767;

// Refuses an ItemTable without the columns "key" and "value" (exact names).
void require_item_columns(const recover::Connection& connection) {
  recover::Statement columns(connection, TABLE_COLUMNS);
  bool key = false;
  bool value = false;
  std::size_t seen = 0;
  while (columns.step()) {
    require(++seen <= MAX_COLUMNS, COLUMNS_UNSUPPORTED);
    const std::string_view name = columns.column_text(COLUMN_NAME);
    key = key || name == "key";
    value = value || name == "value";
  }
  require(key && value, COLUMNS_UNSUPPORTED);
}

// The absence branch: `database` does not exist in `workspace`.
[[noreturn]] void report_absence(const fs::path& workspace, const fs::path& database) {
  for (const char* suffix : COMPANION_SUFFIXES) {
    fs::path companion = database;
    companion += suffix;
    if (recover::status_no_follow(recover::checked_path(companion))) {
      throw AssessmentIssue(AssessmentStatus::Unreadable, COMPANION_PRESENT);
    }
  }
  require(recover::has_kind(recover::status_no_follow(workspace), recover::FileKind::Directory),
          WORKSPACE_DISAPPEARED);
  // Absent only when the system could look and found nothing: a directory that
  // cannot be listed fails here with the operating system's error.
  static_cast<void>(recover::DirectoryListing(workspace));
  throw AssessmentIssue(AssessmentStatus::Absent, NO_DATABASE);
}

}  // namespace

std::pair<fs::path, recover::WorkspaceIdentity> workspace_identity(const fs::path& storage) {
  const fs::path workspace = recover::checked_path(storage);
  require(recover::has_kind(recover::status_no_follow(workspace), recover::FileKind::Directory) &&
              recover::is_storage_id_name(workspace.filename()),
          INVALID_STORAGE);
  static_cast<void>(read_workspace_location(workspace));

  const fs::path database = recover::checked_path(workspace / recover::DB_NAME);
  if (!recover::status_no_follow(database)) report_absence(workspace, database);
  return recover::inspect_workspace(workspace);
}

std::string read_native_state(const fs::path& database) {
  const recover::Connection connection = recover::connect(database);
  try {
    recover::prohibit_triggers(connection);
    require_item_columns(connection);
  } catch (const recover::RecoveryError&) {
    throw AssessmentIssue(AssessmentStatus::Unsupported, SCHEMA_UNSUPPORTED);
  }
  recover::integrity(connection);

  recover::Statement select(connection, SELECT_ROWS);
  select.bind_text(1, recover::KEY);
  if (!select.step()) throw AssessmentIssue(AssessmentStatus::Absent, NO_ROW, 0);
  if (select.column_type(0) != SQLITE_TEXT) {
    throw AssessmentIssue(AssessmentStatus::Unsupported, NOT_ONE_ROW);
  }
  std::string value(select.column_text(0));
  if (select.step()) throw AssessmentIssue(AssessmentStatus::Unsupported, NOT_ONE_ROW);
  if (!recover::is_strict_utf8(value)) throw recover::SqliteError(SQLITE_MISMATCH);
  return value;
}

}  // namespace corvane::discovery
