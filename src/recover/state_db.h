// The only code that opens `state.vscdb`: read-only opens that cannot change the
// file, the checks that make a database acceptable, the read of the extension's
// row and its replacement inside a caller's transaction.
//
// While a connection of this process holds a lock on a database, nothing in the
// process opens and closes another descriptor of that database or of its
// companions. SQLite's locks on POSIX systems are fcntl() record locks, which
// belong to the process and the file rather than to a descriptor: closing any
// descriptor of state.vscdb, a second connection's or a plain read's, drops every
// lock the process holds on it, the write lock of "BEGIN IMMEDIATE" included, and
// another program could then write into the middle of our transaction. (An
// immutable connection takes no locks, and its close gives no warning either.) So
// what must be known of the file under the lock is asked of the locked connection
// itself (locked_identity(), the backup's copy_database()) or read from a status
// that opens nothing.
//
// Every statement is a compile-time constant (see Sql) with bound parameters.
// Refusals are RecoveryError; everything SQLite itself reports (a locked database
// after the busy timeout, a malformed file, text that is not UTF-8) is SqliteError,
// which the calling operation's boundary turns into its own sentence.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "recover/workspace_paths.h"

namespace corvane::recover {

// A failure reported by SQLite. Carries SQLite's primary result code and a fixed
// phrase; SQLite's own message text is never kept.
class SqliteError : public std::runtime_error {
 public:
  explicit SqliteError(int result_code);
  [[nodiscard]] int result_code() const noexcept { return result_code_; }

 private:
  int result_code_;
};

// One open database connection, closed when destroyed.
class Connection {
 public:
  [[nodiscard]] sqlite3* handle() const noexcept { return handle_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const noexcept;
  };
  explicit Connection(sqlite3* db) noexcept : handle_(db) {}
  friend Connection connect(const std::filesystem::path& database, bool writable);

  std::unique_ptr<sqlite3, Closer> handle_;
};

// The text of one SQL statement. The constructor only accepts constant
// expressions, so SQL can never be assembled from data at run time.
class Sql {
 public:
  consteval Sql(const char* text) : text_(text) {}  // NOLINT(google-explicit-constructor)
  [[nodiscard]] const char* text() const noexcept { return text_; }

 private:
  const char* text_;
};

// One prepared statement, finalised when destroyed. Requires that the connection
// outlives it. Texts returned by column_text() stay valid until the next step().
class Statement {
 public:
  Statement(const Connection& connection, Sql sql);

  // Binds `text` (copied) as TEXT to the 1-based parameter `index`.
  void bind_text(int index, std::string_view text);
  // Binds `text` as TEXT without copying it: its bytes must stay as they are until
  // the statement is done with.
  void bind_text_in_place(int index, std::string_view text);
  // Advances: true when a row is available, false when the statement is done.
  [[nodiscard]] bool step();

  [[nodiscard]] int column_type(int column) const;
  [[nodiscard]] std::int64_t column_int64(int column) const;
  // The column converted to TEXT by SQLite, as its UTF-8 bytes.
  [[nodiscard]] std::string_view column_text(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const noexcept;
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// Runs a statement that returns no rows, such as "BEGIN IMMEDIATE", "COMMIT" or
// "ROLLBACK".
void exec(const Connection& connection, Sql sql);

// The file URI that connect() opens: "file://", the absolute path (with a "/" put
// before a Windows drive) with every byte except RFC 3986's unreserved characters
// and "/" percent-encoded, then "?mode=ro&immutable=1" or "?mode=rw".
[[nodiscard]] std::string database_uri(const std::filesystem::path& database, bool writable);

// Opens an existing database (it is never created) in autocommit mode with a
// 5-second busy timeout. A read-only connection is immutable (no locks, no change
// detection) and has query_only set; callers run the process guard and
// no_companions() first. Extensions, triggers and schema-defined functions are
// disabled on every connection.
[[nodiscard]] Connection connect(const std::filesystem::path& database, bool writable = false);

// Refuses a database with any trigger, or whose schema entries named exactly
// "ItemTable" are not exactly one ordinary (not virtual) table.
void prohibit_triggers(const Connection& connection);

// Refuses a database that fails "PRAGMA integrity_check".
void integrity(const Connection& connection);

// The TEXT value of the one ItemTable row whose key is KEY, compared byte for byte.
// Refuses no row, several rows or a value of another type; text that is not strict
// UTF-8 throws SqliteError.
[[nodiscard]] std::string row(const Connection& connection);
// Whether row() would read exactly `expected`, with its refusals, without copying
// the value out of SQLite.
[[nodiscard]] bool row_equals(const Connection& connection, std::string_view expected);

// row() of `database` through a read-only connection that has passed
// prohibit_triggers() and integrity(); the connection is closed on every path.
[[nodiscard]] std::string read_state(const std::filesystem::path& database);

// The size in bytes of the file of the database that `locked` has open, asked of
// the descriptor the connection holds.
[[nodiscard]] std::uint64_t database_file_size(const Connection& locked);

// Hands the whole file of the database that `locked` has open to `sink`, in order,
// in pieces of at most a mebibyte, read through the descriptor the connection
// holds, so that no other descriptor of the file is opened under its lock.
// Requires: `locked` is inside a write transaction that has changed nothing yet
// (SqliteError otherwise): its reserved lock keeps every other connection from
// writing the file, and with nothing changed the file is the database. A file that
// shrinks while it is read throws SqliteError.
void read_database_file(const Connection& locked,
                        const std::function<void(std::string_view piece)>& sink);

// The identity of the workspace storage directory `directory` as identity() takes
// it, but without opening anything of the database, for use while `locked`, a
// connection to its state.vscdb, may hold a lock: both files must be regular, no
// "-wal" or "-shm" companion may exist and a "-journal" only while `locked` has its
// own rollback journal open (status reads, CompanionFilePresent), and the header,
// read through `locked`, must be an SQLite header in rollback-journal mode. The
// caller compares the result with the identity it holds.
[[nodiscard]] WorkspaceIdentity locked_identity(const std::filesystem::path& directory,
                                                const Connection& locked);

// Replaces the value of the KEY row by `new_value` and verifies the result: exactly
// one row changed, row() reads back `new_value`, integrity() passes. Requires a
// writable connection inside an open transaction (SqliteError otherwise); any
// refusal leaves the rollback to the caller. `new_value` that is not strict UTF-8
// throws MalformedData before anything is written.
void replace_row(const Connection& connection, std::string_view new_value);

}  // namespace corvane::recover
