// Builders for workspace storage directories and real state databases on disk.
//
// make_workspace() lays out what the editor leaves behind: a folder with a 32-hex
// name holding workspace.json and a state.vscdb whose ItemTable has the editor's
// schema and the extension's row. The options bend one thing at a time for the
// refusal cases (triggers, a view, a BLOB row, no row, repeated keys, ...).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::testing {

// How the builder declares ItemTable.
enum class ItemTableShape {
  Native,         // ItemTable(key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB), as the editor
  WithoutUnique,  // the same columns without the UNIQUE constraint, so keys can repeat
  NoCaseKey,      // key declared TEXT COLLATE NOCASE, without UNIQUE
  View,           // ItemTable is a view over a native table holding the rows
  Virtual,        // ItemTable is an FTS4 virtual table
  Absent,         // no ItemTable at all
};

// How the extension's row holds the state value.
enum class RowStorage {
  Text,     // the state value as TEXT
  Blob,     // the state value's bytes as a BLOB
  Integer,  // the number 42 instead of the state value
  Null,     // NULL instead of the state value
  Absent,   // no row with the extension's key
};

// A state value that is a JSON object but not a valid compressed graph; tests of
// the graph layers pass their own.
inline constexpr std::string_view DEFAULT_STATE = R"({"webviewState":"{}"})";
inline constexpr std::string_view DEFAULT_WORKSPACE_ID = "0123456789abcdef0123456789abcdef";
inline constexpr std::string_view DEFAULT_WORKSPACE_JSON =
    R"({"folder":"file:///home/user/project"})";

struct StateDbOptions {
  std::string state{DEFAULT_STATE};
  RowStorage storage = RowStorage::Text;
  ItemTableShape shape = ItemTableShape::Native;
  // Rows holding the extension's key; more than one needs WithoutUnique.
  int copies = 1;
  // Adds an AFTER UPDATE trigger on ItemTable that appends to a log table.
  bool trigger = false;
  // Further rows of other extensions, stored as TEXT.
  std::vector<std::pair<std::string, std::string>> other_rows = {
      {"workbench.panel.chat", R"({"visible":true})"},
      {"memento/webviewView.other-extension", R"({"webviewState":"[]"})"},
  };
};

struct WorkspaceOptions {
  std::string id{DEFAULT_WORKSPACE_ID};
  std::string workspace_json{DEFAULT_WORKSPACE_JSON};
  StateDbOptions database;
};

// Creates the state database `file`, which must not exist yet. The file is in
// rollback-journal mode and closed, with no companion files left beside it.
void make_state_db(const std::filesystem::path& file, const StateDbOptions& options = {});

// Creates `parent`/id with workspace.json and state.vscdb; returns that directory.
std::filesystem::path make_workspace(const std::filesystem::path& parent,
                                     const WorkspaceOptions& options = {});

// Runs the fixed SQL script `sql` on the existing database `file`.
void run_sql(const std::filesystem::path& file, const char* sql);

// A script for run_sql() that makes an index disagree with its table, so that the
// integrity check reports it while every page still reads.
inline constexpr const char* CORRUPT_INDEX =
    "CREATE TABLE Numbers (a, b);"
    "INSERT INTO Numbers VALUES (1, 2), (3, 4);"
    "CREATE INDEX NumbersByA ON Numbers (a);"
    "PRAGMA writable_schema = ON;"
    "UPDATE sqlite_master SET sql = 'CREATE INDEX NumbersByA ON Numbers (b)' "
    "WHERE name = 'NumbersByA';";

// Sets the extension's row of `file` to the TEXT `state`, inserting it if needed.
void set_state(const std::filesystem::path& file, std::string_view state);

// Overwrites `bytes.size()` bytes of `file` at `offset` in place.
void overwrite_bytes(const std::filesystem::path& file, std::size_t offset, std::string_view bytes);

// Replaces `file` by a byte-identical copy, so it has the same content under a new
// inode.
void replace_with_copy(const std::filesystem::path& file);

}  // namespace corvane::testing
