/*
 * Tests two readers of a workspace's native state. workspace_identity checks a storage directory,
 * its workspace.json and whether its database is there. read_native_state reads one row from a
 * state database. The outcome template turns every result kind into one string, so issue status
 * and reason, a refusal's sentence and an error class are all compared the same way. The fixture
 * builds workspaces and databases inside one temporary directory and numbers the database files so
 * each call gets a fresh one.
 */
#include "discovery/native_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "discovery/issue.h"
#include "discovery/location.h"
#include "discovery/storage_roots.h"
#include "fixtures.h"
#include "recover/base/errors.h"
#include "recover/state_db.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/workspace_builder.h"

namespace corvane::discovery {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;

// What a call gave: "ok", the issue as "status: reason [total]", a refusal's
// sentence, "malformed", "sqlite" or "os error <errno>".
template <typename Call>
std::string outcome(Call&& call) {
  try {
    // The result is discarded; only whether and how the call fails is compared.
    static_cast<void>(call());
    return "ok";
  } catch (const AssessmentIssue& issue) {
    std::string text =
        std::string(status_name(issue.status())) + ": " + std::string(issue.reason());
    // The total is added only when the issue carries one, so "[0]" differs from having no total.
    if (issue.total()) text += " [" + std::to_string(*issue.total()) + "]";
    return text;
  } catch (const recover::RecoveryError& error) {
    return error.what();
  } catch (const recover::MalformedData&) {
    return "malformed";
  } catch (const recover::SqliteError&) {
    return "sqlite";
  } catch (const std::system_error& error) {
    // System errors are compared by errno value alone.
    return "os error " + std::to_string(error.code().value());
  }
}

class NativeStateTest : public ::testing::Test {
 protected:
  fs::path workspace(const testing::WorkspaceOptions& options = {}) {
    return testing::make_workspace(tmp_.path(), options);
  }
  std::string identity_outcome(const fs::path& storage) {
    return outcome([&] { return workspace_identity(storage); });
  }
  std::string state_outcome(const testing::StateDbOptions& options) {
    // databases_ is incremented first, giving db-1, db-2 and so on, so each state_outcome call
    // within a test builds a new database.
    const fs::path db = tmp_ / ("db-" + std::to_string(++databases_) + ".vscdb");
    testing::make_state_db(db, options);
    return outcome([&] { return read_native_state(db); });
  }

  testing::TempDir tmp_;
  int databases_ = 0;
};

TEST_F(NativeStateTest, IdentityOfAnIntactWorkspace) {
  const fs::path storage = workspace();
  // The path comes back unchanged, and the identity matches what recover::inspect_workspace
  // reports for the same directory.
  const auto [path, identity] = workspace_identity(storage);
  EXPECT_EQ(path, storage);
  EXPECT_EQ(identity, recover::inspect_workspace(storage).second);
}

TEST_F(NativeStateTest, IdentityRefusesWhatIsNoWorkspaceDirectory) {
  // Each path breaks the workspace-directory shape in a different way: a name that is not 32 hex
  // digits, a 32-hex name that is a regular file, one that does not exist, and a path below a
  // file.
  fs::create_directory(tmp_ / "not-a-hex-id");
  testing::write_file(tmp_ / "0123456789abcdef0123456789abcdee", "x");
  EXPECT_EQ(identity_outcome(tmp_ / "not-a-hex-id"), INVALID_STORAGE);
  EXPECT_EQ(identity_outcome(tmp_ / "0123456789abcdef0123456789abcdee"), INVALID_STORAGE);
  EXPECT_EQ(identity_outcome(tmp_ / "ffffffffffffffffffffffffffffffff"), INVALID_STORAGE);
  EXPECT_EQ(identity_outcome(tmp_ / "0123456789abcdef0123456789abcdee" / "below"), INVALID_STORAGE);

  const fs::path storage = workspace();
  // A correctly named link to a real workspace is refused for being a link, whatever its target.
  fs::create_directory_symlink(storage, tmp_ / "fedcba9876543210fedcba9876543210");
  EXPECT_EQ(identity_outcome(tmp_ / "fedcba9876543210fedcba9876543210"),
            "Symlinks are not allowed in recovery paths.");
}

TEST_F(NativeStateTest, IdentityChecksWorkspaceJsonAsDiscoveryDoes) {
  struct Case {
    std::string json;
    std::string expected;
  };
  // Both members or neither is ambiguous, a non-object is invalid, and duplicate keys give the
  // JSON reader's refusal. A bad location is refused the way display_location refuses it, and a
  // workspace member alone is accepted.
  const std::vector<Case> cases = {
      {R"({"folder":"file:///a","workspace":"file:///b"})", METADATA_AMBIGUOUS},
      {R"({"other":1})", METADATA_AMBIGUOUS},
      {R"(["file:///a"])", METADATA_INVALID},
      {R"({"folder":"file:///a","folder":"file:///b"})", "Duplicate JSON key."},
      {R"({"folder":"ftp://a/b"})", LOCATION_UNSUPPORTED},
      {R"({"folder":"file:///%FF"})", "malformed"},
      {R"({"workspace":"file:///home/me/w.code-workspace"})", "ok"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    testing::WorkspaceOptions options;
    // The first eight characters of uuid(i) are i in hex, and 24 a's pad them to a 32-hex id; i =
    // 2 gives 00000002 followed by the a's, so each row gets its own directory.
    options.id = test::uuid(static_cast<unsigned>(i)).substr(0, 8) + std::string(24, 'a');
    options.workspace_json = cases[i].json;
    EXPECT_EQ(identity_outcome(workspace(options)), cases[i].expected) << cases[i].json;
  }
}

TEST_F(NativeStateTest, AbsenceBranch) {
  const fs::path storage = workspace();
  const fs::path db = storage / "state.vscdb";
  fs::remove(db);
  // With no database, the identity call reports an absent issue rather than a refusal.
  EXPECT_EQ(identity_outcome(storage), std::string("absent: ") + NO_DATABASE);

  // Each SQLite companion without the database turns absence into an unreadable issue; it is
  // removed before the next suffix is tried.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const fs::path companion = fs::path(db.string() + suffix);
    testing::write_file(companion, "");
    EXPECT_EQ(identity_outcome(storage), std::string("unreadable: ") + COMPANION_PRESENT) << suffix;
    fs::remove(companion);
  }
  // A link in a companion's place is refused before its status is asked.
  fs::create_symlink(tmp_ / "nowhere", fs::path(db.string() + "-journal"));
  EXPECT_EQ(identity_outcome(storage), "Symlinks are not allowed in recovery paths.");
  fs::remove(fs::path(db.string() + "-journal"));
  // A companion of any other type counts.
  fs::create_directory(fs::path(db.string() + "-shm"));
  EXPECT_EQ(identity_outcome(storage), std::string("unreadable: ") + COMPANION_PRESENT);
}

TEST_F(NativeStateTest, ADatabaseThatExistsGoesThroughTheWorkspaceChecks) {
  const fs::path storage = workspace();
  testing::write_file(storage / "state.vscdb-wal", "");
  // Once the database exists, a companion brings a refusal sentence rather than an issue, unlike
  // the absence branch.
  EXPECT_EQ(identity_outcome(storage), "SQLite companion file present; refusing offline recovery.");
  fs::remove(storage / "state.vscdb-wal");

  fs::rename(storage / "state.vscdb", storage / "real.vscdb");
  // The database name becomes a link to a real database file.
  fs::create_symlink(storage / "real.vscdb", storage / "state.vscdb");
  EXPECT_EQ(identity_outcome(storage), "Symlinks are not allowed in recovery paths.");
  fs::remove(storage / "state.vscdb");

  // A directory at the database name is not a regular file.
  fs::create_directory(storage / "state.vscdb");
  EXPECT_EQ(identity_outcome(storage), "Required regular file is missing.");
}

TEST_F(NativeStateTest, AnUnlistableDirectoryIsNeverAbsent) {
  const fs::path storage = workspace();
  fs::remove(storage / "state.vscdb");
  // tmp_ is opened to others so that the unprivileged child can reach the storage directory inside
  // it.
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  // Searchable but not readable: workspace.json can be read, the listing cannot.
  ASSERT_EQ(::chmod(storage.c_str(), 0311), 0);
  // Denied is expected because a directory that cannot be listed is not taken as proof that the
  // database is absent.
  EXPECT_EQ(testing::outcome_as_nobody([&] { static_cast<void>(workspace_identity(storage)); }),
            Outcome::Denied);
  // Not even searchable.
  ASSERT_EQ(::chmod(storage.c_str(), 0), 0);
  EXPECT_EQ(testing::outcome_as_nobody([&] { static_cast<void>(workspace_identity(storage)); }),
            Outcome::Denied);
  // Readable again: the database is absent.
  ASSERT_EQ(::chmod(storage.c_str(), 0755), 0);
  // Once the directory can be listed, the absence is reported and the child sees Refused rather
  // than Denied.
  EXPECT_EQ(testing::outcome_as_nobody([&] { static_cast<void>(workspace_identity(storage)); }),
            Outcome::Refused);
}

TEST_F(NativeStateTest, ReadsTheOneTextRow) {
  testing::StateDbOptions options;
  options.state = R"({"webviewState":"[]","marker":"\u00e9"})";
  const fs::path db = tmp_ / "state.vscdb";
  testing::make_state_db(db, options);
  EXPECT_EQ(read_native_state(db), options.state);
}

TEST_F(NativeStateTest, RowIssuesAndSchemaRefusals) {
  using testing::ItemTableShape;
  using testing::RowStorage;
  // Both schema problems and rows that are not exactly one text value come back as unsupported
  // issues.
  const std::string schema = std::string("unsupported: ") + SCHEMA_UNSUPPORTED;
  const std::string not_one = std::string("unsupported: ") + NOT_ONE_ROW;

  // A trigger on the table, a view or virtual table in its place, and no table at all each count
  // as an unsupported schema.
  testing::StateDbOptions trigger;
  trigger.trigger = true;
  EXPECT_EQ(state_outcome(trigger), schema);
  for (const ItemTableShape shape :
       {ItemTableShape::View, ItemTableShape::Virtual, ItemTableShape::Absent}) {
    testing::StateDbOptions options;
    options.shape = shape;
    EXPECT_EQ(state_outcome(options), schema) << static_cast<int>(shape);
  }

  testing::StateDbOptions absent;
  absent.storage = RowStorage::Absent;
  // A missing row is absent, with a total of zero.
  EXPECT_EQ(state_outcome(absent), std::string("absent: ") + NO_ROW + " [0]");

  // A row stored as a blob, an integer or null is not one text row.
  for (const RowStorage storage : {RowStorage::Blob, RowStorage::Integer, RowStorage::Null}) {
    testing::StateDbOptions options;
    options.storage = storage;
    EXPECT_EQ(state_outcome(options), not_one) << static_cast<int>(storage);
  }

  testing::StateDbOptions twice;
  // Without a unique key two copies of the row can exist, and that is refused the same way.
  twice.shape = ItemTableShape::WithoutUnique;
  twice.copies = 2;
  EXPECT_EQ(state_outcome(twice), not_one);

  // The key is compared byte for byte even when the column says NOCASE.
  testing::StateDbOptions other_case;
  other_case.shape = ItemTableShape::NoCaseKey;
  other_case.storage = RowStorage::Absent;
  other_case.other_rows = {{"MEMENTO/webviewView.corvane-chat", "{}"}};
  EXPECT_EQ(state_outcome(other_case), std::string("absent: ") + NO_ROW + " [0]");
}

TEST_F(NativeStateTest, ColumnsMustIncludeKeyAndValue) {
  const fs::path db = tmp_ / "state.vscdb";
  testing::make_state_db(db);
  // Without a value column the schema is unsupported.
  testing::run_sql(db, "ALTER TABLE ItemTable RENAME COLUMN value TO content");
  EXPECT_EQ(outcome([&] { return read_native_state(db); }),
            std::string("unsupported: ") + SCHEMA_UNSUPPORTED);

  const fs::path extra = tmp_ / "extra.vscdb";
  testing::make_state_db(extra);
  // An extra column beside key and value is accepted.
  testing::run_sql(extra, "ALTER TABLE ItemTable ADD COLUMN note TEXT");
  EXPECT_EQ(outcome([&] { return read_native_state(extra); }), "ok");
}

// The integrity check runs beside the read of the row; its refusal still comes
// first, whatever the row gives.
TEST_F(NativeStateTest, TheIntegrityRefusalComesBeforeTheRows) {
  testing::StateDbOptions twice;
  twice.shape = testing::ItemTableShape::WithoutUnique;
  twice.copies = 2;
  testing::StateDbOptions absent;
  absent.storage = testing::RowStorage::Absent;
  // The three databases give an intact read, two copies of the row, and no row.
  for (const testing::StateDbOptions& options : {testing::StateDbOptions{}, twice, absent}) {
    const fs::path db = tmp_ / ("corrupt-" + std::to_string(++databases_) + ".vscdb");
    testing::make_state_db(db, options);
    // The outcome before the damage is kept only to label a failing expectation.
    const std::string intact = outcome([&] { return read_native_state(db); });
    // After testing::CORRUPT_INDEX runs, the integrity refusal replaces each of those outcomes.
    testing::run_sql(db, testing::CORRUPT_INDEX);
    EXPECT_EQ(outcome([&] { return read_native_state(db); }), "SQLite integrity check failed.")
        << intact;
  }
}

TEST_F(NativeStateTest, DatabaseErrorsPassOn) {
  const fs::path db = tmp_ / "state.vscdb";
  testing::make_state_db(db);
  // The row's value is replaced by a byte string cast to text; the read then fails with a
  // SqliteError, which passes on unchanged.
  testing::run_sql(db,
                   "UPDATE ItemTable SET value = CAST(X'7B22FF227D' AS TEXT) "
                   "WHERE key = 'memento/webviewView.corvane-chat'");
  EXPECT_EQ(outcome([&] { return read_native_state(db); }), "sqlite");

  const fs::path missing = tmp_ / "missing.vscdb";
  // A missing database file also gives a SqliteError here, not an absent issue as
  // workspace_identity reports.
  EXPECT_EQ(outcome([&] { return read_native_state(missing); }), "sqlite");
}

}  // namespace
}  // namespace corvane::discovery
