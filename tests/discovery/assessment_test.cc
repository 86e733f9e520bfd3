/*
 * Tests assess_workspaces against real workspace storage directories built under a temporary root,
 * each holding its own state.vscdb or some broken form of it. The AssessmentTest fixture creates
 * the workspaces with add and add_state, and assess runs the assessment inside listing_.run. That
 * call gives back either the described lines or the refusal text, and listing_.runs() counts the
 * guard checks made. The cases cover every status and reason, the threshold, the sort order, guard
 * and progress calls per workspace, the refusal path, and permission failures when run as an
 * unprivileged user.
 */
#include "discovery/assessment.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "discovery/native_state.h"
#include "discovery/scan.h"
#include "fixtures.h"
#include "recover/base/errors.h"
#include "support/fixture_ids.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/workspace_builder.h"

namespace corvane::discovery {
namespace {

namespace fs = std::filesystem;
using test::conversations_state;
using test::ConversationShape;
using test::describe;
using test::History;
using test::uuid;

// The exact text assess returns once the fake listing reports an editor, compared in
// AGuardRefusalEndsTheWholeAssessment.
constexpr const char* EDITOR_RUNNING =
    "refused: VS Code or an Electron process is running; close it manually first.";

// Counts of history arrays, one conversation each.
std::vector<ConversationShape> with_counts(const std::vector<std::size_t>& counts) {
  // Ids start at uuid(1), so with_counts({999, 1000}) gives uuid(1) with 999 items and uuid(2)
  // with 1000.
  std::vector<ConversationShape> conversations;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    conversations.push_back({uuid(static_cast<unsigned>(i + 1)), History::Items, counts[i]});
  }
  return conversations;
}

// Each test gets its own TempDir and FakeListing, so runs() starts from zero in every test.
class AssessmentTest : public ::testing::Test {
 protected:
  // A workspace storage directory named `id` under the root, for `location`.
  Workspace add(const std::string& id, const std::string& location,
                testing::StateDbOptions database = {}) {
    testing::WorkspaceOptions options;
    options.id = id;
    // The location is pasted into the JSON unescaped, so the locations used here hold no quote or
    // backslash.
    options.workspace_json = R"({"folder":")" + location + R"("})";
    options.database = std::move(database);
    // storage is the directory make_workspace created; the other two fields are the workspace kind
    // and its location.
    return Workspace{testing::make_workspace(tmp_.path(), options), "folder", location};
  }
  Workspace add_state(const std::string& id, const std::string& location, std::string state) {
    testing::StateDbOptions database;
    database.state = std::move(state);
    return add(id, location, std::move(database));
  }
  // The default threshold of 1000 is the one every expected string assumes. When the threshold or
  // the editor guard refuses, run returns the refusal sentence instead of lines, as the threshold
  // and editor tests expect.
  std::string assess(const std::vector<Workspace>& workspaces, std::int64_t threshold = 1000,
                     const ScanHooks& hooks = {}) {
    return listing_.run([&] { return describe(assess_workspaces(workspaces, threshold, hooks)); });
  }

  testing::TempDir tmp_;
  test::FakeListing listing_;
};

// A 32-hex id from a short tag.
std::string hex_id(char tag) { return std::string(31, '0') + tag; }

// These names are the first word of each line that describe produces.
TEST(AssessmentStatusTest, Names) {
  EXPECT_EQ(status_name(AssessmentStatus::Large), "large");
  EXPECT_EQ(status_name(AssessmentStatus::Short), "short");
  EXPECT_EQ(status_name(AssessmentStatus::Empty), "empty");
  EXPECT_EQ(status_name(AssessmentStatus::Absent), "absent");
  EXPECT_EQ(status_name(AssessmentStatus::Unknown), "unknown");
  EXPECT_EQ(status_name(AssessmentStatus::Unsupported), "unsupported");
  EXPECT_EQ(status_name(AssessmentStatus::Unreadable), "unreadable");
}

// One workspace per outcome, so every status and reason sentence appears once in a single
// assessment.
TEST_F(AssessmentTest, EveryStatusFromRealWorkspaces) {
  const std::string unknown_sentence = REASON_UNKNOWN_HISTORY;
  std::vector<Workspace> workspaces;
  // Counts 999 and 1000 at threshold 1000 give total=2, over=1 (only the 1000 reaches it) and
  // largest=1000.
  workspaces.push_back(
      add_state(hex_id('1'), "file:///01-large", conversations_state(with_counts({999, 1000}))));
  std::vector<ConversationShape> large_unknown = with_counts({999, 1000});
  // A third conversation with no history array adds unknown=1 and the reason sentence, yet the
  // workspace stays large.
  large_unknown.push_back({uuid(9), History::Missing});
  workspaces.push_back(
      add_state(hex_id('2'), "file:///02-large-unknown", conversations_state(large_unknown)));
  workspaces.push_back(
      add_state(hex_id('3'), "file:///03-short", conversations_state(with_counts({5, 0}))));
  // A saved row with no conversations is empty: total=0 and largest shown as "-".
  workspaces.push_back(add_state(hex_id('4'), "file:///04-empty", conversations_state({})));
  // No history here is an array, so the status is unknown, with total=3 and unknown=3 but no
  // largest.
  workspaces.push_back(add_state(hex_id('5'), "file:///05-all-unknown",
                                 conversations_state({{uuid(1), History::Missing},
                                                      {uuid(2), History::NullReference},
                                                      {uuid(3), History::StringRecord}})));

  const Workspace no_database = add(hex_id('6'), "file:///06-no-database");
  // With no database file, total and unknown are "-"; compare 07-no-row, which has a database and
  // reports total=0.
  fs::remove(no_database.storage / "state.vscdb");
  workspaces.push_back(no_database);

  testing::StateDbOptions no_row;
  // The database exists but lacks the Corvane row, so the workspace is absent with a zero total
  // rather than "-".
  no_row.storage = testing::RowStorage::Absent;
  workspaces.push_back(add(hex_id('7'), "file:///07-no-row", no_row));

  const Workspace wal_only = add(hex_id('8'), "file:///08-wal-only");
  fs::remove(wal_only.storage / "state.vscdb");
  // Only a WAL file and no database: the workspace is unreadable with the companion-file reason,
  // not absent.
  testing::write_file(wal_only.storage / "state.vscdb-wal", "");
  workspaces.push_back(wal_only);

  const Workspace with_journal = add(hex_id('9'), "file:///09-journal");
  // A journal beside an existing database gives the general safety-check reason, not the
  // companion-file sentence.
  testing::write_file(with_journal.storage / "state.vscdb-journal", "");
  workspaces.push_back(with_journal);

  testing::StateDbOptions trigger;
  // A trigger in the database makes the schema unsupported.
  trigger.trigger = true;
  workspaces.push_back(add(hex_id('a'), "file:///10-trigger", trigger));

  testing::StateDbOptions blob;
  // A BLOB value instead of TEXT is refused as not exactly one TEXT row.
  blob.storage = testing::RowStorage::Blob;
  workspaces.push_back(add(hex_id('b'), "file:///11-blob", blob));

  ConversationShape upper{uuid(1)};
  // The upper-case conversation id shows as an unsupported state format here, while
  // candidates_from_value refuses it with its own sentence.
  upper.id = testing::UPPER_CASE_CONVERSATION;
  workspaces.push_back(
      add_state(hex_id('c'), "file:///12-upper-case", conversations_state({upper})));

  const Workspace bad_text = add(hex_id('d'), "file:///13-bad-text");
  // Overwrites the chat row's value with raw bytes cast to TEXT, which leads to the "could not be
  // read or validated safely" reason.
  testing::run_sql(bad_text.storage / "state.vscdb",
                   "UPDATE ItemTable SET value = CAST(X'7B22FF227D' AS TEXT) "
                   "WHERE key = 'memento/webviewView.corvane-chat'");
  workspaces.push_back(bad_text);

  // Locations whose escapes are not UTF-8 are never discovered; an assessment
  // given one anyway reports it as unknown.
  workspaces.push_back(add(hex_id('e'), "file:///14-%FF"));
  // A storage directory whose name is no workspace id.
  fs::create_directory(tmp_ / "not-a-workspace");
  // The directory exists, but its name is not a 32-character id, so the offline checks fail and it
  // is unreadable.
  workspaces.push_back(Workspace{tmp_ / "not-a-workspace", "folder", "file:///15-not-a-workspace"});

  // The order is large first, then short, then empty and absent together by location (04, 06, 07),
  // then every remaining status mixed together by location (05 unknown before 08 unreadable, 10 to
  // 12 unsupported, 14 unknown last but one). A "-" marks a count that could not be known.
  const std::string expected =
      "large total=2 over=1 largest=1000 unknown=0 reason= location=file:///01-large\n"
      "large total=3 over=1 largest=1000 unknown=1 reason=" +
      unknown_sentence +
      " location=file:///02-large-unknown\n"
      "short total=2 over=0 largest=5 unknown=0 reason= location=file:///03-short\n"
      "empty total=0 over=0 largest=- unknown=0 reason= location=file:///04-empty\n"
      "absent total=- over=0 largest=- unknown=- reason=No saved workspace database is present. "
      "location=file:///06-no-database\n"
      "absent total=0 over=0 largest=- unknown=0 reason=No native Corvane history row is saved. "
      "location=file:///07-no-row\n"
      "unknown total=3 over=0 largest=- unknown=3 reason=" +
      unknown_sentence +
      " location=file:///05-all-unknown\n"
      "unreadable total=- over=0 largest=- unknown=- reason=SQLite companion file present; offline "
      "reading refused. location=file:///08-wal-only\n"
      "unreadable total=- over=0 largest=- unknown=- reason=Offline path, metadata, or database "
      "safety checks failed. location=file:///09-journal\n"
      "unsupported total=- over=0 largest=- unknown=- reason=Saved database schema is not "
      "supported. location=file:///10-trigger\n"
      "unsupported total=- over=0 largest=- unknown=- reason=Expected exactly one TEXT native "
      "Corvane row. location=file:///11-blob\n"
      "unsupported total=- over=0 largest=- unknown=- reason=Saved Corvane state format is not "
      "supported. location=file:///12-upper-case\n"
      "unreadable total=- over=0 largest=- unknown=- reason=Database could not be read or "
      "validated safely. location=file:///13-bad-text\n"
      "unknown total=- over=0 largest=- unknown=- reason=Saved history could not be assessed "
      "safely. location=file:///14-%FF\n"
      "unreadable total=- over=0 largest=- unknown=- reason=Offline path, metadata, or database "
      "safety checks failed. location=file:///15-not-a-workspace\n";
  EXPECT_EQ(assess(workspaces), expected);
  // The guard runs once for every workspace, including those whose database is missing or refused.
  EXPECT_EQ(listing_.runs(), static_cast<int>(workspaces.size()));
}

// companion_file_present is set for a journal beside the database and for a lone WAL file, but not
// for a plain database or for a missing one.
TEST_F(AssessmentTest, ACompanionFileBesideTheDatabaseIsMarked) {
  const Workspace plain = add(hex_id('1'), "file:///plain");
  const Workspace with_journal = add(hex_id('2'), "file:///journal");
  testing::write_file(with_journal.storage / "state.vscdb-journal", "");
  const Workspace wal_only = add(hex_id('3'), "file:///wal-only");
  fs::remove(wal_only.storage / "state.vscdb");
  testing::write_file(wal_only.storage / "state.vscdb-wal", "");
  const Workspace no_database = add(hex_id('4'), "file:///no-database");
  fs::remove(no_database.storage / "state.vscdb");

  // The listing runs the assessment in a child; its marks come back as text.
  const std::string marked = listing_.run([&] {
    std::string text;
    for (const WorkspaceAssessment& assessment :
         assess_workspaces(std::vector{plain, with_journal, wal_only, no_database}, 1000)) {
      // Each line is the location plus 1 or 0 for the flag, so the text can come back from the
      // child.
      text += assessment.workspace.location + (assessment.companion_file_present ? " 1\n" : " 0\n");
    }
    return text;
  });
  // Lines follow the assessment's own order, not the input order plain, journal, wal-only,
  // no-database.
  EXPECT_EQ(marked,
            "file:///no-database 0\nfile:///journal 1\nfile:///plain 0\nfile:///wal-only 1\n");
}

TEST_F(AssessmentTest, TheThresholdDecidesWhatIsLarge) {
  const std::vector<Workspace> workspaces = {
      add_state(hex_id('1'), "file:///w", conversations_state(with_counts({999, 1000})))};
  // "over" counts histories of at least the threshold: 1000 counts and 999 does not.
  EXPECT_EQ(assess(workspaces, 1000),
            "large total=2 over=1 largest=1000 unknown=0 reason= location=file:///w\n");
  // At 999 both histories reach it, giving over=2.
  EXPECT_EQ(assess(workspaces, 999),
            "large total=2 over=2 largest=1000 unknown=0 reason= location=file:///w\n");
  // At 1001 neither does, so the workspace becomes short while largest stays 1000.
  EXPECT_EQ(assess(workspaces, 1001),
            "short total=2 over=0 largest=1000 unknown=0 reason= location=file:///w\n");
  // Threshold 1 behaves like 999: every non-empty history is over.
  EXPECT_EQ(assess(workspaces, 1),
            "large total=2 over=2 largest=1000 unknown=0 reason= location=file:///w\n");
}

TEST_F(AssessmentTest, SortOrder) {
  std::vector<Workspace> workspaces;
  workspaces.push_back(
      add_state(hex_id('1'), "file:///a", conversations_state(with_counts({1500}))));
  workspaces.push_back(
      add_state(hex_id('2'), "file:///z", conversations_state(with_counts({4000, 3}))));
  workspaces.push_back(add_state(hex_id('3'), "file:///m", conversations_state({})));
  const Workspace absent = add(hex_id('4'), "file:///c");
  fs::remove(absent.storage / "state.vscdb");
  workspaces.push_back(absent);
  workspaces.push_back(
      add_state(hex_id('5'), "file:///y", conversations_state({{uuid(1), History::Missing}})));
  const Workspace unreadable = add(hex_id('6'), "file:///b");
  // A -shm file beside the database makes this workspace unreadable.
  testing::write_file(unreadable.storage / "state.vscdb-shm", "");
  workspaces.push_back(unreadable);
  workspaces.push_back(add_state(hex_id('7'), "file:///q", conversations_state(with_counts({1}))));
  // The same location: the directory names decide, digits before upper-case before
  // lower-case letters.
  workspaces.push_back(
      add_state("a" + std::string(31, '0'), "file:///same", conversations_state(with_counts({2}))));
  workspaces.push_back(
      add_state("A" + std::string(31, '0'), "file:///same", conversations_state(with_counts({3}))));
  workspaces.push_back(add_state("0" + std::string(30, '0') + "f", "file:///same",
                                 conversations_state(with_counts({4}))));

  const std::string unknown_sentence = REASON_UNKNOWN_HISTORY;
  const std::string expected =
      "large total=2 over=1 largest=4000 unknown=0 reason= location=file:///z\n"
      "large total=1 over=1 largest=1500 unknown=0 reason= location=file:///a\n"
      "short total=1 over=0 largest=1 unknown=0 reason= location=file:///q\n"
      "short total=1 over=0 largest=4 unknown=0 reason= location=file:///same\n"
      "short total=1 over=0 largest=3 unknown=0 reason= location=file:///same\n"
      "short total=1 over=0 largest=2 unknown=0 reason= location=file:///same\n"
      "absent total=- over=0 largest=- unknown=- reason=No saved workspace database is present. "
      "location=file:///c\n"
      "empty total=0 over=0 largest=- unknown=0 reason= location=file:///m\n"
      "unreadable total=- over=0 largest=- unknown=- reason=Offline path, metadata, or database "
      "safety checks failed. location=file:///b\n"
      "unknown total=1 over=0 largest=- unknown=1 reason=" +
      unknown_sentence + " location=file:///y\n";
  EXPECT_EQ(assess(workspaces), expected);
}

TEST_F(AssessmentTest, LocationsSortByCodePoint) {
  std::vector<Workspace> workspaces;
  workspaces.push_back(add_state(hex_id('1'), "file:///\u00e9", conversations_state({})));
  workspaces.push_back(add_state(hex_id('2'), "file:///\U0001F600", conversations_state({})));
  workspaces.push_back(add_state(hex_id('3'), "file:///\uffee", conversations_state({})));
  workspaces.push_back(add_state(hex_id('4'), "file:///z", conversations_state({})));
  workspaces.push_back(add_state(hex_id('5'), "file:///Z", conversations_state({})));
  const std::string rest = " total=0 over=0 largest=- unknown=0 reason= location=";
  // Z (0x5A) precedes z (0x7A), then é (U+00E9), U+FFEE and U+1F600. Ordering by UTF-16 code units
  // would put the emoji, whose high surrogate is 0xD83D, before U+FFEE.
  EXPECT_EQ(assess(workspaces), "empty" + rest + "file:///Z\n" + "empty" + rest + "file:///z\n" +
                                    "empty" + rest + "file:///\u00e9\n" + "empty" + rest +
                                    "file:///\uffee\n" + "empty" + rest + "file:///\U0001F600\n");
}

TEST_F(AssessmentTest, GuardRunsOncePerWorkspaceAndNotForAnEmptyList) {
  const std::vector<Workspace> workspaces = {
      add_state(hex_id('1'), "file:///a", conversations_state({})),
      add_state(hex_id('2'), "file:///b", conversations_state({})),
      add_state(hex_id('3'), "file:///c", conversations_state({})),
  };
  // An empty list yields no text and makes no guard run.
  EXPECT_EQ(assess({}), "");
  EXPECT_EQ(listing_.runs(), 0);
  // The result is dropped; only the count of three guard runs matters.
  static_cast<void>(assess(workspaces));
  EXPECT_EQ(listing_.runs(), 3);
}

TEST_F(AssessmentTest, ProgressNamesEachWorkspaceBeforeItIsAssessed) {
  const std::vector<Workspace> workspaces = {
      add_state(hex_id('1'), "file:///a", conversations_state({})),
      add_state(hex_id('2'), "file:///b", conversations_state({})),
  };
  // Guarded runs happen in a forked child: what it was told comes back as its text,
  // each position with the guard runs made before it.
  const std::string told = listing_.run([&] {
    std::string lines;
    // position is 1-based and total is the list length; listing_.runs() inside shows how many
    // guard checks have already happened.
    const AssessmentProgress progress = [&](std::size_t position, std::size_t total) {
      lines += std::to_string(position) + "/" + std::to_string(total) + " after " +
               std::to_string(listing_.runs()) + "\n";
    };
    static_cast<void>(assess_workspaces(workspaces, 1000, {}, progress));
    return lines;
  });
  // "1/2 after 0" shows that each callback fires before the guard run for its workspace, and the
  // second call sees one run.
  EXPECT_EQ(told, "1/2 after 0\n2/2 after 1\n");
}

TEST_F(AssessmentTest, AGuardRefusalEndsTheWholeAssessment) {
  const std::vector<Workspace> workspaces = {
      add_state(hex_id('1'), "file:///a", conversations_state({})),
      add_state(hex_id('2'), "file:///b", conversations_state({})),
      add_state(hex_id('3'), "file:///c", conversations_state({})),
  };
  // The first guard run passes and the next one reports an editor.
  listing_.editor_after(1);
  // No lines are kept even for the workspace already assessed; the whole result is the refusal
  // text.
  EXPECT_EQ(assess(workspaces), EDITOR_RUNNING);
  // Two runs: the third workspace is never checked.
  EXPECT_EQ(listing_.runs(), 2);
}

TEST_F(AssessmentTest, TheThresholdIsCheckedFirst) {
  const std::vector<Workspace> workspaces = {
      add_state(hex_id('1'), "file:///a", conversations_state({}))};
  // Zero and negative thresholds are both refused.
  for (const std::int64_t threshold : {0, -5}) {
    EXPECT_EQ(assess(workspaces, threshold), "refused: Threshold must be a positive integer.");
    // Refused even with no workspaces to assess.
    EXPECT_EQ(assess({}, threshold), "refused: Threshold must be a positive integer.");
  }
  // The threshold is rejected before any guard run.
  EXPECT_EQ(listing_.runs(), 0);
  // 0 throws RecoveryError, and 1 is the smallest threshold accepted.
  EXPECT_THROW(validate_threshold(0), recover::RecoveryError);
  EXPECT_NO_THROW(validate_threshold(1));
}

TEST_F(AssessmentTest, AWorkspaceChangedDuringTheScanIsUnreadable) {
  const Workspace workspace =
      add_state(hex_id('1'), "file:///a", conversations_state(with_counts({2000})));
  const ScanHooks hooks{[&](ScanStep step) {
    // At ConfirmIdentity the database is swapped for a copy, so a history of 2000 that would be
    // large is reported unreadable instead.
    if (step == ScanStep::ConfirmIdentity)
      testing::replace_with_copy(workspace.storage / "state.vscdb");
  }};
  EXPECT_EQ(assess({workspace}, 1000, hooks),
            "unreadable total=- over=0 largest=- unknown=- reason=Offline path, metadata, or "
            "database safety checks failed. location=file:///a\n");
}

// Runs the assessment as "nobody" with the fake listing and compares inside the
// child, which reports through its exit status.
testing::Outcome assess_as_nobody(const test::FakeListing& listing,
                                  const std::vector<Workspace>& workspaces,
                                  const std::string& expected) {
  // The search path is read here, before the child changes user.
  const std::string path = listing.search_path();
  return testing::outcome_as_nobody([&] {
    // The child's PATH must lead to the fake listing, because the guard runs there too.
    if (::setenv("PATH", path.c_str(), 1) != 0) throw std::runtime_error("setenv");
    // The comparison happens inside the child and only its exit status returns; a mismatch throws
    // and the outcome is not NoError.
    if (describe(assess_workspaces(workspaces, 1000)) != expected) {
      throw std::runtime_error("unexpected assessment");
    }
  });
}

TEST_F(AssessmentTest, PermissionDeniedIsUnreadableNeverAbsent) {
  // The child running as nobody must be able to use the fake listing for its guard run.
  listing_.open_to_everyone();
  // Lets nobody pass through the temporary root to reach the storage directories.
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);

  // state.vscdb is missing and the directory cannot be listed.
  const Workspace unlistable = add(hex_id('1'), "file:///unlistable");
  fs::remove(unlistable.storage / "state.vscdb");
  // Mode 0311 allows search but not reading, so the missing database cannot be told apart from a
  // hidden one and must not be called absent.
  ASSERT_EQ(::chmod(unlistable.storage.c_str(), 0311), 0);
  // The directory cannot even be searched.
  const Workspace closed = add(hex_id('2'), "file:///closed");
  fs::remove(closed.storage / "state.vscdb");
  // Mode 0 stops even path lookup inside the directory.
  ASSERT_EQ(::chmod(closed.storage.c_str(), 0), 0);
  // The database cannot be read.
  const Workspace private_database = add(hex_id('3'), "file:///private-database");
  // Mode 0600 leaves the file readable only by the user who created it, not by nobody.
  ASSERT_EQ(::chmod((private_database.storage / "state.vscdb").c_str(), 0600), 0);

  const std::string denied =
      "unreadable total=- over=0 largest=- unknown=- reason=Permission denied while reading "
      "saved metadata or database. location=";
  // The results come back sorted by location: closed, private-database, unlistable.
  EXPECT_EQ(assess_as_nobody(listing_, {unlistable, closed, private_database},
                             denied + "file:///closed\n" + denied + "file:///private-database\n" +
                                 denied + "file:///unlistable\n"),
            testing::Outcome::NoError);

  // As root everything can be looked at: the first two are genuinely absent.
  const std::string absent =
      "absent total=- over=0 largest=- unknown=- reason=No saved workspace database is present. "
      "location=";
  EXPECT_EQ(assess({unlistable, closed}),
            absent + "file:///closed\n" + absent + "file:///unlistable\n");
}

}  // namespace
}  // namespace corvane::discovery
