/*
 * Builds SQLite state databases and workspace folders for tests through the sqlite3 C API, with
 * unique_ptr wrappers that close connections and finalize statements. make_state_db declares
 * ItemTable in the chosen shape and can add a trigger. It then inserts the other rows and the
 * copies of the extension's row in one transaction, closes the file and checks that no -wal, -shm
 * or -journal file remains. The other helpers change an existing file in place: running a script,
 * setting the state row, overwriting bytes, or swapping in a copy.
 */
#include "support/workspace_builder.h"

#include <sqlite3.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "recover/workspace_paths.h"
#include "support/temp_dir.h"

namespace corvane::testing {

namespace {

namespace fs = std::filesystem;

struct DbCloser {
  void operator()(sqlite3* db) const noexcept { static_cast<void>(sqlite3_close_v2(db)); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const noexcept {
    static_cast<void>(sqlite3_finalize(statement));
  }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

void check(int result, const char* what) {
  // SQLITE_DONE is also accepted, so the same check serves sqlite3_step. A step that yields
  // SQLITE_ROW throws, which means step_done only fits statements that return no rows.
  if (result != SQLITE_OK && result != SQLITE_DONE) throw std::runtime_error(what);
}

[[nodiscard]] Db open_db(const fs::path& file, bool create) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  const int result = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // The handle is wrapped before the check because sqlite3_open_v2 can hand back a handle even
  // when it fails, and that handle still has to be closed.
  Db db(raw);
  check(result, "cannot open test database");
  return db;
}

void exec(const Db& db, const char* sql) {
  // sqlite3_exec runs every statement of a script, which the two-statement View schema and
  // CORRUPT_INDEX need.
  check(sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr), "test SQL failed");
}

[[nodiscard]] Stmt prepare(const Db& db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  // sqlite3_prepare_v2 compiles only the first statement of `sql`, so callers pass one statement
  // each.
  const int result = sqlite3_prepare_v2(db.get(), sql, -1, &raw, nullptr);
  Stmt statement(raw);
  check(result, "cannot prepare test SQL");
  return statement;
}

void bind_text(const Stmt& statement, int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the string_view only has to live through the
  // bind call.
  check(sqlite3_bind_text64(statement.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8),
        "cannot bind test text");
}

void step_done(const Stmt& statement) {
  check(sqlite3_step(statement.get()), "test statement failed");
}

[[nodiscard]] const char* schema_for(ItemTableShape shape) {
  switch (shape) {
    case ItemTableShape::Native:
      return "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)";
    case ItemTableShape::WithoutUnique:
      return "CREATE TABLE ItemTable (key TEXT, value BLOB)";
    case ItemTableShape::NoCaseKey:
      return "CREATE TABLE ItemTable (key TEXT COLLATE NOCASE, value BLOB)";
    case ItemTableShape::View:
      return "CREATE TABLE ItemRows (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
             "CREATE VIEW ItemTable AS SELECT key, value FROM ItemRows";
    case ItemTableShape::Virtual:
      return "CREATE VIRTUAL TABLE ItemTable USING fts4(key, value)";
    case ItemTableShape::Absent:
      return "CREATE TABLE OtherTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)";
  }
  // Every enumerator returns above, so this is reached only for a value outside the enum.
  throw std::logic_error("unknown ItemTable shape");
}

// Where the rows go: a view and a missing ItemTable keep them in another table.
[[nodiscard]] const char* insert_for(ItemTableShape shape) {
  switch (shape) {
    case ItemTableShape::View:
      return "INSERT INTO ItemRows (key, value) VALUES (?1, ?2)";
    case ItemTableShape::Absent:
      return "INSERT INTO OtherTable (key, value) VALUES (?1, ?2)";
    default:
      return "INSERT INTO ItemTable (key, value) VALUES (?1, ?2)";
  }
}

void insert_state_row(const Db& db, const StateDbOptions& options) {
  const Stmt insert = prepare(db, insert_for(options.shape));
  bind_text(insert, 1, recover::KEY);
  switch (options.storage) {
    case RowStorage::Text:
      bind_text(insert, 2, options.state);
      break;
    case RowStorage::Blob:
      check(sqlite3_bind_blob64(insert.get(), 2, options.state.data(), options.state.size(),
                                SQLITE_TRANSIENT),
            "cannot bind test blob");
      break;
    case RowStorage::Integer:
      // Integer stores 42 whatever options.state holds.
      check(sqlite3_bind_int64(insert.get(), 2, 42), "cannot bind test number");
      break;
    case RowStorage::Null:
      check(sqlite3_bind_null(insert.get(), 2), "cannot bind test null");
      break;
    // Absent returns before the step, so the prepared insert is finalized without writing any row.
    case RowStorage::Absent:
      return;
  }
  step_done(insert);
}

}  // namespace

void make_state_db(const fs::path& file, const StateDbOptions& options) {
  // symlink_status also counts a dangling symlink at `file` as existing, so creation never follows
  // a link to somewhere else.
  if (fs::exists(fs::symlink_status(file))) throw std::runtime_error("test database exists");
  {
    // The connection lives only in this block, so it is closed before the companion files are
    // checked.
    const Db db = open_db(file, true);
    exec(db, schema_for(options.shape));
    if (options.trigger) {
      exec(db,
           "CREATE TABLE TriggerLog (at INTEGER);"
           "CREATE TRIGGER ItemTableUpdated AFTER UPDATE ON ItemTable "
           "BEGIN INSERT INTO TriggerLog VALUES (1); END");
    }
    // One transaction holds all the inserts. With the default rollback journal, the -journal file
    // is deleted at COMMIT.
    exec(db, "BEGIN");
    for (const auto& [key, value] : options.other_rows) {
      const Stmt insert = prepare(db, insert_for(options.shape));
      bind_text(insert, 1, key);
      bind_text(insert, 2, value);
      step_done(insert);
    }
    // On Native or View shapes, each further copy replaces the last under UNIQUE ON CONFLICT
    // REPLACE. For example, copies = 3 leaves one row there, but three rows on WithoutUnique.
    for (int copy = 0; copy < options.copies; ++copy) insert_state_row(db, options);
    exec(db, "COMMIT");
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    fs::path companion = file;
    companion += suffix;
    if (fs::exists(fs::symlink_status(companion))) {
      throw std::runtime_error("test database left a companion file");
    }
  }
}

fs::path make_workspace(const fs::path& parent, const WorkspaceOptions& options) {
  const fs::path directory = parent / options.id;
  // create_directory returns false for an existing directory, and that case is turned into an
  // error so a test never writes into an old workspace.
  if (!fs::create_directory(directory)) throw std::runtime_error("test workspace exists");
  write_file(directory / recover::WORKSPACE_NAME, options.workspace_json);
  make_state_db(directory / recover::DB_NAME, options.database);
  return directory;
}

void run_sql(const fs::path& file, const char* sql) { exec(open_db(file, false), sql); }

void set_state(const fs::path& file, std::string_view state) {
  const Db db = open_db(file, false);
  const Stmt update = prepare(db, "UPDATE ItemTable SET value = ?2 WHERE key = ?1");
  bind_text(update, 1, recover::KEY);
  bind_text(update, 2, state);
  step_done(update);
  // The UPDATE touches every matching row, so with 2 copies sqlite3_changes reports 2 and nothing
  // is inserted. Only 0 leads to the insert below.
  if (sqlite3_changes(db.get()) > 0) return;
  const Stmt insert = prepare(db, "INSERT INTO ItemTable (key, value) VALUES (?1, ?2)");
  bind_text(insert, 1, recover::KEY);
  bind_text(insert, 2, state);
  step_done(insert);
}

void overwrite_bytes(const fs::path& file, std::size_t offset, std::string_view bytes) {
  // Opening with in and out and without trunc keeps the bytes around the overwritten range.
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  stream.seekp(static_cast<std::streamoff>(offset));
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  stream.close();
  // A failed open, seek or write leaves the fail state set, so this one check covers all of them.
  if (!stream) throw std::runtime_error("cannot overwrite test file");
}

void replace_with_copy(const fs::path& file) {
  fs::path copy = file;
  copy += ".copy";
  // copy_file throws if a `.copy` file already exists. rename then swaps the name over in one
  // step, so no reader sees `file` missing.
  fs::copy_file(file, copy);
  fs::rename(copy, file);
}

}  // namespace corvane::testing
