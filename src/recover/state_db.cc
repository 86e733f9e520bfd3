#include "recover/state_db.h"

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/platform/path_checks.h"
#include "recover/workspace_paths.h"

namespace corvane::recover {

namespace {

namespace fs = std::filesystem;

constexpr int BUSY_TIMEOUT_MS = 5000;
// The pieces in which read_database_file() hands on a database file.
constexpr std::size_t COPY_PIECE_BYTES = std::size_t{1} << 20;

constexpr const char* TRIGGERS_PRESENT = "Databases containing triggers are unsupported.";
constexpr const char* NOT_NATIVE_TABLE = "ItemTable must be a native table.";
constexpr const char* INTEGRITY_FAILED = "SQLite integrity check failed.";
constexpr const char* NOT_ONE_TEXT_ROW = "Expected exactly one TEXT webview ItemTable row.";
constexpr const char* UPDATE_COUNT = "Unexpected ItemTable update count.";
constexpr const char* VERIFICATION_FAILED = "Exact row verification failed.";

constexpr Sql COUNT_TRIGGERS = "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'";
// Views and virtual tables have no b-tree of their own and so a root page of 0.
constexpr Sql ITEM_TABLE_ENTRIES =
    "SELECT type = 'table' AND rootpage > 0 FROM sqlite_master WHERE name = ?1 COLLATE BINARY";
constexpr Sql INTEGRITY_CHECK = "PRAGMA integrity_check";
constexpr Sql QUERY_ONLY = "PRAGMA query_only=ON";
// The key comparison is forced to binary collation here, whatever the column says.
constexpr Sql SELECT_ROW = "SELECT value FROM ItemTable WHERE key = ?1 COLLATE BINARY";
constexpr Sql UPDATE_ROW = "UPDATE ItemTable SET value = ?1 WHERE key = ?2 COLLATE BINARY";

constexpr std::string_view ITEM_TABLE = "ItemTable";

void check(int result_code) {
  if (result_code != SQLITE_OK) throw SqliteError(result_code);
}

[[nodiscard]] bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Switches off what a hostile database file could use to run code or rewrite
// itself behind our back. Databases with triggers are refused anyway; disabling
// them too means none can fire on a connection whose caller has not yet run
// prohibit_triggers().
void harden(sqlite3* db) {
  check(sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr));
  check(sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr));
  check(sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr));
  check(sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr));
}

// The file SQLite has open for the connection's main database, or its rollback
// journal: nothing when that file is not open.
[[nodiscard]] sqlite3_file* open_file(const Connection& connection, int which) {
  sqlite3_file* file = nullptr;
  check(sqlite3_file_control(connection.handle(), "main", which, &file));
  return file != nullptr && file->pMethods != nullptr ? file : nullptr;
}

// The file SQLite has open for the connection's main database, which it must have.
[[nodiscard]] sqlite3_file* database_file(const Connection& connection) {
  sqlite3_file* database = open_file(connection, SQLITE_FCNTL_FILE_POINTER);
  if (database == nullptr) throw SqliteError(SQLITE_MISUSE);
  return database;
}

// The first SQLITE_HEADER_SIZE bytes of the database, read through the descriptor
// the connection holds, so that no other descriptor of the file is opened and
// closed under its locks; fewer when the file is shorter.
[[nodiscard]] std::string header_through(const Connection& connection) {
  sqlite3_file* database = database_file(connection);
  std::string header(SQLITE_HEADER_SIZE, '\0');
  const int result =
      database->pMethods->xRead(database, header.data(), static_cast<int>(header.size()), 0);
  // A short read fills the rest with zeros; the header check refuses it as short.
  if (result == SQLITE_IOERR_SHORT_READ) return {};
  check(result);
  return header;
}

}  // namespace

SqliteError::SqliteError(int result_code)
    : std::runtime_error("SQLite operation failed."), result_code_(result_code & 0xff) {}

void Connection::Closer::operator()(sqlite3* db) const noexcept {
  // close_v2 also copes with statements still open: it defers the close until
  // the last one is finalised instead of failing.
  static_cast<void>(sqlite3_close_v2(db));
}

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const noexcept {
  static_cast<void>(sqlite3_finalize(statement));
}

Statement::Statement(const Connection& connection, Sql sql) : db_(connection.handle()) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int result = sqlite3_prepare_v3(db_, sql.text(), -1, 0, &raw, &tail);
  statement_.reset(raw);
  check(result);
  // One statement per Sql: anything after it would be silently ignored.
  if (statement_ == nullptr || tail == nullptr || *tail != '\0') throw SqliteError(SQLITE_MISUSE);
}

void Statement::bind_text(int index, std::string_view text) {
  check(sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8));
}

void Statement::bind_text_in_place(int index, std::string_view text) {
  check(sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_STATIC,
                            SQLITE_UTF8));
}

bool Statement::step() {
  const int result = sqlite3_step(statement_.get());
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  throw SqliteError(result);
}

int Statement::column_type(int column) const {
  return sqlite3_column_type(statement_.get(), column);
}

std::int64_t Statement::column_int64(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

std::string_view Statement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_.get(), column);
  if (text == nullptr) {
    // NULL converts to no text; a null pointer for anything else means out of memory.
    if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) return {};
    throw SqliteError(SQLITE_NOMEM);
  }
  const int size = sqlite3_column_bytes(statement_.get(), column);
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

void exec(const Connection& connection, Sql sql) {
  Statement statement(connection, sql);
  if (statement.step()) throw SqliteError(SQLITE_MISUSE);
}

std::string database_uri(const fs::path& database, bool writable) {
  constexpr std::string_view HEX = "0123456789ABCDEF";
  const std::string path = database.generic_string();
  std::string uri = "file://";
  uri.reserve(uri.size() + 3 * path.size() + 24);
  // The URI path must begin with a slash; a Windows path begins with its drive.
  if (!path.starts_with('/')) uri.push_back('/');
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '/' || is_unreserved(byte)) {
      uri.push_back(c);
    } else {
      uri.push_back('%');
      uri.push_back(HEX[byte >> 4]);
      uri.push_back(HEX[byte & 0x0f]);
    }
  }
  uri += writable ? "?mode=rw" : "?mode=ro&immutable=1";
  return uri;
}

Connection connect(const fs::path& database, bool writable) {
  std::error_code error;
  const fs::path absolute = fs::absolute(database, error);
  if (error) throw std::system_error(error, "absolute");
  const std::string uri = database_uri(absolute.lexically_normal(), writable);

  // Never SQLITE_OPEN_CREATE: a missing database is an error, not a new file.
  // NOMUTEX: a connection is used by one thread at a time (the worker that opened
  // it), so SQLite's per-connection mutex buys nothing.
  const int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW |
                    (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
  sqlite3* raw = nullptr;
  const int result = sqlite3_open_v2(uri.c_str(), &raw, flags, nullptr);
  // The handle exists even when the open failed and must be closed either way.
  Connection connection(raw);
  if (raw == nullptr) throw SqliteError(SQLITE_NOMEM);
  check(result);
  harden(raw);
  check(sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS));
  if (!writable) exec(connection, QUERY_ONLY);
  return connection;
}

void prohibit_triggers(const Connection& connection) {
  Statement triggers(connection, COUNT_TRIGGERS);
  require(triggers.step() && triggers.column_int64(0) == 0, TRIGGERS_PRESENT);

  Statement entries(connection, ITEM_TABLE_ENTRIES);
  entries.bind_text(1, ITEM_TABLE);
  require(entries.step() && entries.column_int64(0) == 1, NOT_NATIVE_TABLE);
  require(!entries.step(), NOT_NATIVE_TABLE);
}

void integrity(const Connection& connection) {
  Statement check_rows(connection, INTEGRITY_CHECK);
  require(check_rows.step() && check_rows.column_type(0) == SQLITE_TEXT &&
              check_rows.column_text(0) == "ok",
          INTEGRITY_FAILED);
  require(!check_rows.step(), INTEGRITY_FAILED);
}

std::string row(const Connection& connection) {
  Statement select(connection, SELECT_ROW);
  select.bind_text(1, KEY);
  require(select.step() && select.column_type(0) == SQLITE_TEXT, NOT_ONE_TEXT_ROW);
  std::string value(select.column_text(0));
  // Stepping once more is enough to tell one row from several.
  require(!select.step(), NOT_ONE_TEXT_ROW);
  if (!is_strict_utf8(value)) throw SqliteError(SQLITE_MISMATCH);
  return value;
}

bool row_equals(const Connection& connection, std::string_view expected) {
  Statement select(connection, SELECT_ROW);
  select.bind_text(1, KEY);
  require(select.step() && select.column_type(0) == SQLITE_TEXT, NOT_ONE_TEXT_ROW);
  // The text is compared where SQLite holds it, which the next step ends.
  const bool equal = select.column_text(0) == expected;
  // An unequal value is checked as row() checks it, so that the two refuse alike.
  const bool strict_utf8 = equal ? is_strict_utf8(expected) : is_strict_utf8(select.column_text(0));
  require(!select.step(), NOT_ONE_TEXT_ROW);
  if (!strict_utf8) throw SqliteError(SQLITE_MISMATCH);
  return equal;
}

std::string read_state(const fs::path& database) {
  const Connection connection = connect(database);
  prohibit_triggers(connection);
  integrity(connection);
  return row(connection);
}

std::uint64_t database_file_size(const Connection& locked) {
  sqlite3_file* database = database_file(locked);
  sqlite3_int64 size = 0;
  check(database->pMethods->xFileSize(database, &size));
  if (size < 0) throw SqliteError(SQLITE_IOERR);
  return static_cast<std::uint64_t>(size);
}

void read_database_file(const Connection& locked,
                        const std::function<void(std::string_view piece)>& sink) {
  // The rollback journal is opened at a transaction's first change.
  if (sqlite3_txn_state(locked.handle(), "main") != SQLITE_TXN_WRITE ||
      open_file(locked, SQLITE_FCNTL_JOURNAL_POINTER) != nullptr) {
    throw SqliteError(SQLITE_MISUSE);
  }
  sqlite3_file* database = database_file(locked);
  const auto size = static_cast<sqlite3_int64>(database_file_size(locked));

  std::vector<char> buffer(COPY_PIECE_BYTES);
  // Each pass hands on one piece and moves at least one byte on.
  for (sqlite3_int64 offset = 0; offset < size;) {
    const sqlite3_int64 left = size - offset;
    const int piece = left < static_cast<sqlite3_int64>(buffer.size())
                          ? static_cast<int>(left)
                          : static_cast<int>(buffer.size());
    // A short read means the file shrank under the lock: nothing to copy from.
    check(database->pMethods->xRead(database, buffer.data(), piece, offset));
    sink(std::string_view(buffer.data(), static_cast<std::size_t>(piece)));
    offset += piece;
  }
}

WorkspaceIdentity locked_identity(const fs::path& directory, const Connection& locked) {
  const fs::path database = directory / DB_NAME;
  regular(database);
  regular(directory / WORKSPACE_NAME);
  // The connection's own journal exists from its first change to its commit or
  // rollback; any other companion is another program's.
  const bool own_journal = open_file(locked, SQLITE_FCNTL_JOURNAL_POINTER) != nullptr;
  for (const std::string_view suffix : COMPANION_SUFFIXES) {
    if (own_journal && suffix == "-journal") continue;
    if (companion_exists(database, suffix)) throw CompanionFilePresent();
  }
  check_sqlite_header(header_through(locked));
  return identity_members(directory);
}

void replace_row(const Connection& connection, std::string_view new_value) {
  // Outside a transaction the update would commit at once, with nothing left for
  // the caller to roll back.
  if (sqlite3_get_autocommit(connection.handle()) != 0) throw SqliteError(SQLITE_MISUSE);
  if (!is_strict_utf8(new_value)) throw MalformedData("Text is not strict UTF-8.");

  Statement update(connection, UPDATE_ROW);
  update.bind_text_in_place(1, new_value);
  update.bind_text(2, KEY);
  if (update.step()) throw SqliteError(SQLITE_MISUSE);
  require(sqlite3_changes64(connection.handle()) == 1, UPDATE_COUNT);
  require(row_equals(connection, new_value), VERIFICATION_FAILED);
  integrity(connection);
}

}  // namespace corvane::recover
