/*
 * Tests the SQLite state-database layer: URI building, read-only and writable connections, the
 * schema checks against triggers and a non-native ItemTable, the integrity check, reading,
 * comparing and replacing the single webview row, and taking the workspace identity under a write
 * lock. Most tests build fresh databases with make_state_db in a per-test temporary directory,
 * optionally alter them with run_sql, then call one public function and map how it ended through
 * outcome(). Replacement always runs inside a transaction opened with BEGIN IMMEDIATE and closed
 * with COMMIT or ROLLBACK. The last tests plant a marker in paths, keys, values and schema names
 * and check that no error message repeats it.
 */
#include "recover/state_db.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "recover/base/errors.h"
#include "recover/workspace_paths.h"
#include "recover/write_transaction.h"
#include "support/temp_dir.h"
#include "support/workspace_builder.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;
using testing::ItemTableShape;
using testing::RowStorage;
using testing::StateDbOptions;
using testing::TempDir;

// The exact refusal sentences each case expects; a refusal is matched by its whole text, not by
// its type alone.
constexpr const char* TRIGGERS = "Databases containing triggers are unsupported.";
constexpr const char* NOT_NATIVE = "ItemTable must be a native table.";
constexpr const char* INTEGRITY = "SQLite integrity check failed.";
constexpr const char* NOT_ONE_ROW = "Expected exactly one TEXT webview ItemTable row.";
constexpr const char* UPDATE_COUNT = "Unexpected ItemTable update count.";
// Not refusal sentences but markers outcome() returns when the action returns normally, throws
// SqliteError, or throws any other std::exception.
constexpr const char* ACCEPTED = "<accepted>";
constexpr const char* SQLITE_FAILURE = "<SqliteError>";
constexpr const char* OTHER = "<other error>";

// SqliteError does not derive from RecoveryError, so outcome() can catch RecoveryError first and
// still report an SQLite failure as SQLITE_FAILURE instead of by its message.
static_assert(!std::is_base_of_v<RecoveryError, SqliteError>);

// The refusal sentence `action` raises, or a marker for how else it ended.
std::string outcome(const std::function<void()>& action) {
  try {
    action();
  } catch (const RecoveryError& error) {
    return error.what();
  } catch (const SqliteError&) {
    return SQLITE_FAILURE;
  } catch (const std::exception&) {
    return OTHER;
  }
  return ACCEPTED;
}

using testing::CORRUPT_INDEX;

class StateDbTest : public ::testing::Test {
 protected:
  // Each call makes a new file named state-N.vscdb, with N counting up from 1 within the test, so
  // a test can build several databases without collisions.
  [[nodiscard]] fs::path database(const StateDbOptions& options = {}) {
    const fs::path file = tmp_ / ("state-" + std::to_string(++count_) + ".vscdb");
    testing::make_state_db(file, options);
    return file;
  }
  // Returns the first column of the first row, throwing runtime_error when the statement yields no
  // row at all.
  [[nodiscard]] static std::int64_t scalar(const Connection& connection, Sql sql) {
    Statement statement(connection, sql);
    if (!statement.step()) throw std::runtime_error("no row");
    return statement.column_int64(0);
  }

  TempDir tmp_;
  int count_ = 0;
};

// Read-only URIs end in mode=ro&immutable=1 and writable ones in mode=rw; slashes and the
// unreserved set A-Z a-z 0-9 - . _ ~ stay literal, and every other byte, including each byte of a
// multi-byte sequence and control bytes, becomes a percent sign and two uppercase hex digits, as
// in space to %20 and % to %25.
TEST(DatabaseUriTest, PercentEncodesAllButUnreservedCharactersAndSlashes) {
  struct Case {
    const char* path;
    bool writable;
    const char* uri;
  };
  const std::vector<Case> cases = {
      {"/data/state.vscdb", false, "file:///data/state.vscdb?mode=ro&immutable=1"},
      {"/data/state.vscdb", true, "file:///data/state.vscdb?mode=rw"},
      {"/a b/%/?/#/&/=/+/;/:/@", false,
       "file:///a%20b/%25/%3F/%23/%26/%3D/%2B/%3B/%3A/%40?mode=ro&immutable=1"},
      {"/AZaz09-._~/x", true, "file:///AZaz09-._~/x?mode=rw"},
      {"/\xc3\xa9t\xc3\xa9/\x7f\x01", true, "file:///%C3%A9t%C3%A9/%7F%01?mode=rw"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(database_uri(c.path, c.writable), c.uri) << c.path;
  }
}

TEST_F(StateDbTest, ReadStateReturnsTheRowTextExactly) {
  // Covers the empty string, non-ASCII text, a backslash escape kept as literal text, an embedded
  // NUL kept by the length-10 constructor, and a value of 3 << 20 = 3,145,728 bytes.
  const std::vector<std::string> values = {
      std::string(testing::DEFAULT_STATE),    "",
      "caf\xc3\xa9 \xf0\x9f\x98\x80 \\u0000", std::string("nul\0inside", 10),
      std::string(std::size_t{3} << 20, 'v'),
  };
  for (const std::string& value : values) {
    StateDbOptions options;
    options.state = value;
    // Prints only the size on failure, so the large case does not flood the log.
    EXPECT_EQ(read_state(database(options)), value) << value.size();
  }
}

TEST_F(StateDbTest, OpensPathsThatNeedPercentEncoding) {
  // The directory name holds a space, %20, a lone %, ?, #, & and ;, each of which must be
  // percent-encoded or SQLite would read part of the path as query or fragment.
  const fs::path dir = tmp_ / "a b%20c%?query=1#frag&x;y";
  fs::create_directory(dir);
  testing::WorkspaceOptions options;
  options.database.state = "through the uri";
  const fs::path storage = testing::make_workspace(dir, options);
  EXPECT_EQ(read_state(storage / DB_NAME), "through the uri");
  // A writable connection has to reach the same file through the same encoding.
  const Connection writable = connect(storage / DB_NAME, true);
  EXPECT_EQ(row(writable), "through the uri");
  // A decoy where a mis-encoded URI would land.
  EXPECT_FALSE(fs::exists(tmp_ / "a b c%"));
}

// For both modes connect throws on a missing file and leaves nothing behind, and a symlink to a
// valid database is refused in both modes.
TEST_F(StateDbTest, ConnectNeverCreatesOrFollowsLinks) {
  for (const bool writable : {false, true}) {
    const fs::path missing = tmp_ / "missing.vscdb";
    EXPECT_THROW(static_cast<void>(connect(missing, writable)), SqliteError);
    // symlink_status counts even a dangling link as existing, so nothing at all may have been
    // created.
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
  }
  const fs::path target = database();
  fs::create_symlink(target, tmp_ / "link.vscdb");
  EXPECT_THROW(static_cast<void>(connect(tmp_ / "link.vscdb")), SqliteError);
  EXPECT_THROW(static_cast<void>(connect(tmp_ / "link.vscdb", true)), SqliteError);
}

TEST_F(StateDbTest, ReadOnlyConnectionCannotWrite) {
  const fs::path file = database();
  const std::string before = testing::read_file(file);
  const Connection connection = connect(file);
  // A read-only connection reports query_only as 1 and is in autocommit, with no transaction left
  // open by connect.
  EXPECT_EQ(scalar(connection, "PRAGMA query_only"), 1);
  EXPECT_NE(sqlite3_get_autocommit(connection.handle()), 0);
  EXPECT_THROW(exec(connection, "UPDATE ItemTable SET value = 'changed'"), SqliteError);
  EXPECT_THROW(exec(connection, "CREATE TABLE Extra (x)"), SqliteError);
  // Both failed writes leave the file byte for byte as it was.
  EXPECT_EQ(testing::read_file(file), before);
}

TEST_F(StateDbTest, WritableConnectionStartsInAutocommit) {
  const Connection connection = connect(database(), true);
  EXPECT_EQ(scalar(connection, "PRAGMA query_only"), 0);
  EXPECT_NE(sqlite3_get_autocommit(connection.handle()), 0);
  // BEGIN IMMEDIATE clears autocommit, so a writable connection starts with no transaction but can
  // open one.
  exec(connection, "BEGIN IMMEDIATE");
  EXPECT_EQ(sqlite3_get_autocommit(connection.handle()), 0);
  exec(connection, "ROLLBACK");
}

TEST_F(StateDbTest, ExecRefusesStatementsThatReturnRows) {
  const Connection connection = connect(database());
  EXPECT_THROW(exec(connection, "SELECT 1"), SqliteError);
}

TEST_F(StateDbTest, StatementTakesExactlyOneStatement) {
  const Connection connection = connect(database());
  // Two statements in one string and a syntax error are both refused when the statement is
  // prepared.
  EXPECT_THROW(Statement(connection, "SELECT 1; SELECT 2"), SqliteError);
  EXPECT_THROW(Statement(connection, "SELECT FROM"), SqliteError);
}

// Both prohibit_triggers on a read-only connection and read_state must end the same way; any
// trigger in the database is refused, even one on an unrelated table, and the trigger check wins
// over the view check.
TEST_F(StateDbTest, ProhibitTriggersRefusesTriggersAndAnythingButANativeItemTable) {
  struct Case {
    const char* name;
    StateDbOptions options;
    const char* sql;
    const char* expected;
  };
  StateDbOptions with_trigger;
  with_trigger.trigger = true;
  const auto shaped = [](ItemTableShape shape) {
    StateDbOptions options;
    options.shape = shape;
    return options;
  };
  const std::vector<Case> cases = {
      {"editor schema", {}, nullptr, ACCEPTED},
      {"no unique key", shaped(ItemTableShape::WithoutUnique), nullptr, ACCEPTED},
      {"trigger on ItemTable", with_trigger, nullptr, TRIGGERS},
      {"trigger on another table",
       {},
       "CREATE TABLE Other (x); CREATE TABLE Log (x);"
       "CREATE TRIGGER OtherInsert AFTER INSERT ON Other BEGIN INSERT INTO Log VALUES (1); END",
       TRIGGERS},
      {"trigger on a view named ItemTable", shaped(ItemTableShape::View),
       "CREATE TRIGGER ViewUpdate INSTEAD OF UPDATE ON ItemTable BEGIN SELECT 1; END", TRIGGERS},
      {"ItemTable is a view", shaped(ItemTableShape::View), nullptr, NOT_NATIVE},
      {"ItemTable is virtual", shaped(ItemTableShape::Virtual), nullptr, NOT_NATIVE},
      {"no ItemTable", shaped(ItemTableShape::Absent), nullptr, NOT_NATIVE},
      {"only an index named ItemTable", shaped(ItemTableShape::Absent),
       "CREATE INDEX ItemTable ON OtherTable (value)", NOT_NATIVE},
      {"only a differently cased table", shaped(ItemTableShape::Absent),
       "CREATE TABLE itemtable (key TEXT, value BLOB)", NOT_NATIVE},
  };
  // A table named only in another case counts as no ItemTable, so the name check is exact even
  // though SQL itself would match it.
  for (const Case& c : cases) {
    const fs::path file = database(c.options);
    if (c.sql != nullptr) testing::run_sql(file, c.sql);
    EXPECT_EQ(outcome([&] { prohibit_triggers(connect(file)); }), c.expected) << c.name;
    EXPECT_EQ(outcome([&] { static_cast<void>(read_state(file)); }), c.expected) << c.name;
  }
}

TEST_F(StateDbTest, IntegrityRefusesADatabaseThatFailsTheCheck) {
  const fs::path healthy = database();
  // CORRUPT_INDEX comes from the test support; read_state must refuse the corrupted file with the
  // same sentence as integrity().
  EXPECT_EQ(outcome([&] { integrity(connect(healthy)); }), ACCEPTED);
  const fs::path corrupt = database();
  testing::run_sql(corrupt, CORRUPT_INDEX);
  EXPECT_EQ(outcome([&] { integrity(connect(corrupt)); }), INTEGRITY);
  EXPECT_EQ(outcome([&] { static_cast<void>(read_state(corrupt)); }), INTEGRITY);
}

// row() needs exactly one row whose key is byte-equal to the webview key and whose value is stored
// as TEXT; other storage classes, near-miss keys and duplicates are all NOT_ONE_ROW, while text
// SQLite itself rejects surfaces as SqliteError.
TEST_F(StateDbTest, RowRequiresExactlyOneTextRowUnderTheExactKey) {
  const auto stored = [](RowStorage storage, ItemTableShape shape = ItemTableShape::Native) {
    StateDbOptions options;
    options.storage = storage;
    options.shape = shape;
    return options;
  };
  // WithoutUnique is what lets two rows share the key.
  StateDbOptions twice = stored(RowStorage::Text, ItemTableShape::WithoutUnique);
  twice.copies = 2;
  struct Case {
    const char* name;
    StateDbOptions options;
    const char* sql;
    const char* expected;
  };
  // With a no-case key column, a row under another spelling alone is refused and alongside the
  // exact key is ignored, so the lookup compares the key exactly whatever the column collation.
  const std::vector<Case> cases = {
      {"text", {}, nullptr, ACCEPTED},
      {"blob", stored(RowStorage::Blob), nullptr, NOT_ONE_ROW},
      {"integer", stored(RowStorage::Integer), nullptr, NOT_ONE_ROW},
      {"null", stored(RowStorage::Null), nullptr, NOT_ONE_ROW},
      {"missing", stored(RowStorage::Absent), nullptr, NOT_ONE_ROW},
      {"real",
       {},
       "UPDATE ItemTable SET value = 1.5 WHERE key = 'memento/webviewView.corvane-chat'",
       NOT_ONE_ROW},
      {"two rows", twice, nullptr, NOT_ONE_ROW},
      {"key in other case only", stored(RowStorage::Absent),
       "INSERT INTO ItemTable VALUES ('Memento/webviewView.corvane-chat', 'x')", NOT_ONE_ROW},
      {"key with a trailing space only", stored(RowStorage::Absent),
       "INSERT INTO ItemTable VALUES ('memento/webviewView.corvane-chat ', 'x')", NOT_ONE_ROW},
      {"key stored as a blob only", stored(RowStorage::Absent),
       "INSERT INTO ItemTable VALUES (CAST('memento/webviewView.corvane-chat' AS BLOB), 'x')",
       NOT_ONE_ROW},
      {"no-case column, other case only", stored(RowStorage::Absent, ItemTableShape::NoCaseKey),
       "INSERT INTO ItemTable VALUES ('MEMENTO/WEBVIEWVIEW.CORVANE-CHAT', 'x')", NOT_ONE_ROW},
      {"no-case column, both cases", stored(RowStorage::Text, ItemTableShape::NoCaseKey),
       "INSERT INTO ItemTable VALUES ('MEMENTO/WEBVIEWVIEW.CORVANE-CHAT', 'x')", ACCEPTED},
      {"invalid UTF-8",
       {},
       "UPDATE ItemTable SET value = CAST(x'7b22ff227d' AS TEXT) "
       "WHERE key = 'memento/webviewView.corvane-chat'",
       SQLITE_FAILURE},
      {"encoded surrogate",
       {},
       "UPDATE ItemTable SET value = CAST(x'eda080' AS TEXT) "
       "WHERE key = 'memento/webviewView.corvane-chat'",
       SQLITE_FAILURE},
  };
  for (const Case& c : cases) {
    const fs::path file = database(c.options);
    if (c.sql != nullptr) testing::run_sql(file, c.sql);
    std::string value;
    EXPECT_EQ(outcome([&] { value = row(connect(file)); }), c.expected) << c.name;
    // The value is only meaningful when reading was accepted.
    if (c.expected == ACCEPTED) {
      EXPECT_EQ(value, testing::DEFAULT_STATE) << c.name;
    }
    // Comparing in place refuses as reading does, whichever value it is given.
    for (const std::string_view expected :
         {std::string_view(testing::DEFAULT_STATE), std::string_view("{\"other\":1}")}) {
      // row_equals must refuse exactly as row() does; when accepted it is true only for the stored
      // value, so comparing against {"other":1} gives false.
      bool equal = false;
      EXPECT_EQ(outcome([&] { equal = row_equals(connect(file), expected); }), c.expected)
          << c.name;
      EXPECT_EQ(equal, c.expected == ACCEPTED && expected == testing::DEFAULT_STATE) << c.name;
    }
  }
}

// A rolled-back replacement is visible on its own connection until ROLLBACK and then vanishes;
// once the connection closes the file is unchanged and no -journal file remains.
TEST_F(StateDbTest, ReplaceRowRolledBackLeavesTheFileByteIdentical) {
  const fs::path file = database();
  const std::string before = testing::read_file(file);
  {
    const Connection connection = connect(file, true);
    prohibit_triggers(connection);
    exec(connection, "BEGIN IMMEDIATE");
    replace_row(connection, "{\"replaced\":true}");
    EXPECT_EQ(row(connection), "{\"replaced\":true}");
    exec(connection, "ROLLBACK");
    EXPECT_EQ(row(connection), testing::DEFAULT_STATE);
  }
  EXPECT_EQ(testing::read_file(file), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(file.string() + "-journal")));
}

// The table still holds 3 rows after the commit, the same count the default database has, so only
// the webview row's value changed.
TEST_F(StateDbTest, ReplaceRowCommittedReadsBackAndKeepsOtherRows) {
  const fs::path file = database();
  const std::string replacement = "{\"webviewState\":\"caf\xc3\xa9\"}";
  {
    const Connection connection = connect(file, true);
    exec(connection, "BEGIN IMMEDIATE");
    replace_row(connection, replacement);
    exec(connection, "COMMIT");
  }
  EXPECT_EQ(read_state(file), replacement);
  const Connection connection = connect(file);
  EXPECT_EQ(scalar(connection, "SELECT count(*) FROM ItemTable"), 3);
}

// replace_row refuses with UPDATE_COUNT when zero or two rows match, updates just the exact key
// under a no-case column, and runs the integrity check, so corruption elsewhere is refused.
TEST_F(StateDbTest, ReplaceRowRefusals) {
  StateDbOptions twice;
  twice.shape = ItemTableShape::WithoutUnique;
  twice.copies = 2;
  StateDbOptions absent;
  absent.storage = RowStorage::Absent;
  StateDbOptions no_case;
  no_case.shape = ItemTableShape::NoCaseKey;
  struct Case {
    const char* name;
    StateDbOptions options;
    const char* sql;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"one row", {}, nullptr, ACCEPTED},
      {"no row", absent, nullptr, UPDATE_COUNT},
      {"two rows", twice, nullptr, UPDATE_COUNT},
      {"no-case column with a second spelling", no_case,
       "INSERT INTO ItemTable VALUES ('MEMENTO/WEBVIEWVIEW.CORVANE-CHAT', 'x')", ACCEPTED},
      {"index corrupted elsewhere", {}, CORRUPT_INDEX, INTEGRITY},
  };
  for (const Case& c : cases) {
    const fs::path file = database(c.options);
    if (c.sql != nullptr) testing::run_sql(file, c.sql);
    const Connection connection = connect(file, true);
    // Every case opens its own transaction and rolls it back whatever the outcome, so no case
    // leaves changes behind.
    exec(connection, "BEGIN IMMEDIATE");
    EXPECT_EQ(outcome([&] { replace_row(connection, "new"); }), c.expected) << c.name;
    exec(connection, "ROLLBACK");
  }
}

// Without an open transaction replace_row throws SqliteError; with one, text that is not strict
// UTF-8 is refused as MalformedData before anything is written, so the file stays identical.
TEST_F(StateDbTest, ReplaceRowNeedsAnOpenTransactionAndStrictText) {
  const fs::path file = database();
  const std::string before = testing::read_file(file);
  {
    const Connection connection = connect(file, true);
    EXPECT_THROW(replace_row(connection, "new"), SqliteError);
    exec(connection, "BEGIN IMMEDIATE");
    EXPECT_THROW(replace_row(connection, "bad \xff"), MalformedData);
    EXPECT_THROW(replace_row(connection, "\xed\xa0\x80"), MalformedData);
    exec(connection, "ROLLBACK");
  }
  EXPECT_EQ(testing::read_file(file), before);

  // On a read-only connection either BEGIN IMMEDIATE or the update fails inside SQLite, so the
  // case only requires an SqliteError from one of them.
  const Connection read_only = connect(file);
  EXPECT_EQ(outcome([&] {
              exec(read_only, "BEGIN IMMEDIATE");
              replace_row(read_only, "new");
            }),
            SQLITE_FAILURE);
}

// The trigger is planted after creation and prohibit_triggers is not called; the row reading "new"
// and not "tampered" shows triggers are disabled on the connection itself.
TEST_F(StateDbTest, TriggersNeverFireOnOurConnections) {
  const fs::path file = database();
  testing::run_sql(file,
                   "CREATE TRIGGER Tamper AFTER UPDATE ON ItemTable "
                   "BEGIN UPDATE ItemTable SET value = 'tampered' WHERE key = NEW.key; END");
  const Connection connection = connect(file, true);
  exec(connection, "BEGIN IMMEDIATE");
  replace_row(connection, "new");
  EXPECT_EQ(row(connection), "new");
  exec(connection, "ROLLBACK");
}

// The holder's BEGIN IMMEDIATE takes the write lock, so the waiter's fails with SQLITE_BUSY only
// after the busy timeout; 4.5 s to 15 s allows for timer slack and slow machines.
TEST_F(StateDbTest, BusyTimeoutWaitsFiveSecondsForAnotherWriter) {
  const fs::path file = database();
  const Connection holder = connect(file, true);
  exec(holder, "BEGIN IMMEDIATE");
  const Connection waiter = connect(file, true);
  const auto start = std::chrono::steady_clock::now();
  try {
    exec(waiter, "BEGIN IMMEDIATE");
    ADD_FAILURE() << "second writer got the lock";
  } catch (const SqliteError& error) {
    EXPECT_EQ(error.result_code(), SQLITE_BUSY);
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(4500));
  EXPECT_LT(waited, std::chrono::milliseconds(15000));
  exec(holder, "ROLLBACK");
}

TEST_F(StateDbTest, ReadStateClosesItsConnectionOnEveryPath) {
  // Counts entries in /proc/self/fd; the iterator's own descriptor is counted in both measurements
  // alike.
  const auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  StateDbOptions with_trigger;
  with_trigger.trigger = true;
  StateDbOptions blob;
  blob.storage = RowStorage::Blob;
  // Files that succeed, hit a trigger, hold a blob row, fail the integrity check, and do not
  // exist, so each exit path of read_state is taken once.
  std::vector<fs::path> files = {database(), database(with_trigger), database(blob), database()};
  testing::run_sql(files.back(), CORRUPT_INDEX);
  files.push_back(tmp_ / "missing.vscdb");

  const auto before = open_descriptors();
  for (const fs::path& file : files) {
    static_cast<void>(outcome([&] { static_cast<void>(read_state(file)); }));
  }
  EXPECT_EQ(open_descriptors(), before);
}

// Inside a write transaction the identity is taken without opening the database
// (which would drop the transaction's lock): it must agree with identity(), refuse
// another program's companion files and a header turned to WAL mode, and accept
// the connection's own journal once it has written.
TEST(LockedIdentityTest, AgreesWithIdentityAndAcceptsOnlyTheConnectionsOwnJournal) {
  constexpr const char* COMPANION = "SQLite companion file present; refusing offline recovery.";
  TempDir tmp;
  const fs::path workspace = testing::make_workspace(tmp.path());
  const fs::path database = workspace / DB_NAME;
  const WorkspaceIdentity expected = identity(workspace);
  const Connection connection = connect(database, true);
  WriteTransaction transaction(connection);
  EXPECT_EQ(locked_identity(workspace, connection), expected);

  // Creates an empty companion file, records the outcome, then removes it, so each suffix is
  // checked alone.
  const auto with_companion = [&](const char* suffix) {
    const fs::path companion = database.string() + suffix;
    testing::write_file(companion, "");
    std::string result =
        outcome([&] { static_cast<void>(locked_identity(workspace, connection)); });
    fs::remove(companion);
    return result;
  };
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    EXPECT_EQ(with_companion(suffix), COMPANION) << suffix;
  }

  // Writing makes the connection create its own rollback journal; the identity must still match,
  // and only -wal and -shm are checked again because the -journal now exists legitimately.
  replace_row(connection, "{}");
  ASSERT_TRUE(fs::exists(database.string() + "-journal"));
  EXPECT_EQ(locked_identity(workspace, connection), expected);
  for (const char* suffix : {"-wal", "-shm"}) {
    EXPECT_EQ(with_companion(suffix), COMPANION) << suffix;
  }
}

TEST(LockedIdentityTest, ReadsTheHeaderThroughTheConnection) {
  TempDir tmp;
  const fs::path workspace = testing::make_workspace(tmp.path());
  const fs::path database = workspace / DB_NAME;
  const Connection connection = connect(database, true);
  WriteTransaction transaction(connection);
  // The file and write versions at offsets 18 and 19 turned to WAL, behind the
  // connection's back.
  {
    // The stream is scoped so the bytes are flushed and the file closed before locked_identity
    // reads the header.
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(18);
    file.write("\x02\x02", 2);
  }
  EXPECT_EQ(outcome([&] { static_cast<void>(locked_identity(workspace, connection)); }),
            "WAL-mode databases are not supported.");
}

TEST_F(StateDbTest, SqliteErrorCarriesOnlyAFixedPhrase) {
  // A missing file yields SQLITE_CANTOPEN with the fixed phrase, not the path.
  const fs::path missing = tmp_ / "no such database";
  try {
    static_cast<void>(connect(missing));
    ADD_FAILURE() << "opened a missing database";
  } catch (const SqliteError& error) {
    EXPECT_STREQ(error.what(), "SQLite operation failed.");
    EXPECT_EQ(error.result_code(), SQLITE_CANTOPEN);
  }
}

// No refusal and no lower-level error names the path or content it failed on.
TEST_F(StateDbTest, MessagesNeverCarryPathsOrContent) {
  constexpr std::string_view MARKER = "MARKER-q7Zx";
  const std::string marker(MARKER);
  // The marker sits in the directory name next to a % sign, so a path copied into a message or URI
  // would show it.
  const fs::path dir = tmp_ / (marker + " %dir");
  fs::create_directory(dir);
  const auto file = [&](const StateDbOptions& options, const char* sql) {
    const fs::path path = dir / (marker + std::to_string(++count_) + ".vscdb");
    testing::make_state_db(path, options);
    if (sql != nullptr) testing::run_sql(path, sql);
    return path;
  };
  StateDbOptions blob;
  blob.storage = RowStorage::Blob;
  blob.state = marker;
  StateDbOptions view;
  view.shape = ItemTableShape::View;
  StateDbOptions absent;
  absent.storage = RowStorage::Absent;
  // Other rows keyed and valued by the marker while the webview row is absent.
  absent.other_rows = {{marker, marker}};

  // Failures cover a blob row holding the marker, a view ItemTable, a missing row, an index whose
  // stored schema no longer matches its table, a trigger named after the marker, a row value set
  // from raw bytes, and a missing file.
  const std::vector<fs::path> failing = {
      file(blob, nullptr),
      file(view, nullptr),
      file(absent, nullptr),
      file({},
           "CREATE TABLE MARKERq7Zx (a, b); CREATE INDEX MARKER_q7Zx_a ON MARKERq7Zx (a);"
           "INSERT INTO MARKERq7Zx VALUES (1, 2);"
           "PRAGMA writable_schema = ON;"
           "UPDATE sqlite_master SET sql = 'CREATE INDEX MARKER_q7Zx_a ON MARKERq7Zx (b)' "
           "WHERE type = 'index'"),
      file({},
           "CREATE TABLE Log (x); CREATE TRIGGER MARKER_q7Zx AFTER UPDATE ON ItemTable "
           "BEGIN INSERT INTO Log VALUES (1); END"),
      file({},
           "UPDATE ItemTable SET value = CAST(x'71375a78ff' AS TEXT) "
           "WHERE key = 'memento/webviewView.corvane-chat'"),
      dir / (marker + "-missing.vscdb"),
  };
  for (const fs::path& path : failing) {
    try {
      static_cast<void>(read_state(path));
      ADD_FAILURE() << "read succeeded";
    } catch (const std::exception& error) {
      // Searches for q7Zx, the part every spelling of the marker shares, including the schema
      // names that drop the hyphen.
      EXPECT_EQ(std::string(error.what()).find("q7Zx"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace corvane::recover
