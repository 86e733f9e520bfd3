/*
 * Tests restoring a quarantined conversation from its backup folder, for both the folder checks
 * and the database write. The fixture quarantines U2 once in SetUp and keeps the resulting backup
 * folder and row value. load_backup() is driven directly so that its refusal sentence is seen.
 * restore() runs through outcome() in VerifyOnly or Write mode, and hooks on RestoreStep either
 * inject failures or disturb the workspace between steps. Every refusal is checked against its
 * exact sentence, and most cases also check that the database bytes are unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quarantine_fixture.h"
#include "recover/backup.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/quarantine.h"
#include "recover/state_db.h"
#include "support/fake_ps.h"
#include "support/temp_dir.h"
#include "support/workspace_builder.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;
using testing::OUTCOME_PASSED;
using testing::read_file;
using testing::write_file;

// Refusal sentences are compared character for character with the text of the thrown error, so any
// wording change must be made here too.
constexpr const char* INJECTED = "Injected test failure.";
constexpr const char* NOT_OUTSIDE =
    "Backup path must be outside the active workspace storage directory.";
constexpr const char* DIRECTORY_MISSING = "Backup directory is missing.";
constexpr const char* DIRECTORY_NOT_PRIVATE =
    "Backup directory must be owned by this user with mode 0700.";
constexpr const char* UNSUPPORTED_MANIFEST = "Unsupported backup manifest.";
constexpr const char* IDENTITY_MISMATCH = "Backup workspace identity mismatch.";
constexpr const char* CONVERSATION_MISMATCH = "Backup conversation mismatch.";
constexpr const char* INVALID_HASHES = "Invalid backup hash metadata.";
constexpr const char* COMPANION = "SQLite companion file present; refusing offline recovery.";
constexpr const char* DATABASE_MISMATCH = "Backup database hash mismatch.";
constexpr const char* WORKSPACE_JSON_MISMATCH = "Backup workspace.json hash mismatch.";
constexpr const char* ORIGINAL_MISMATCH = "Backup original value hash mismatch.";
constexpr const char* RECOVERY_MISMATCH = "Backup recovery metadata mismatch.";
constexpr const char* NOT_MODIFIED_VALUE =
    "Current webview state is not the exact recovery-modified value.";
constexpr const char* IDENTITY_CHANGED = "Workspace identity changed.";
constexpr const char* CHANGED_BEFORE_RESTORE = "Current webview state changed before restore.";
constexpr const char* METADATA_CHANGED_DURING_RESTORE =
    "Workspace metadata changed during restore.";

// A well-formed 64-character digest that matches no real value, so a manifest using it fails on
// content with RECOVERY_MISMATCH rather than on format with INVALID_HASHES.
const std::string OTHER_DIGEST(64, 'a');

// A workspace whose conversation U2 has been quarantined, with its backup folder.
class RestoreTest : public QuarantineFixture {
 protected:
  // The quarantine must pass and leave exactly one backup folder, otherwise every test below would
  // read the wrong folder or none.
  void SetUp() override {
    QuarantineFixture::SetUp();
    const WorkspaceIdentity identity = workspace_identity();
    const QuarantinePlan quarantine = plan();
    ASSERT_EQ(
        outcome([&] {
          static_cast<void>(apply_quarantine(workspace_, identity, state_, *quarantine.state_value,
                                             quarantine.summary, root_));
        }),
        OUTCOME_PASSED);
    ASSERT_EQ(backup_folders().size(), 1u);
    folder_ = backup_folders()[0];
    // The quarantined row value is the baseline that refused restores must leave in place.
    quarantined_ = *quarantine.state_value;
  }

  // Returns the refusal sentence, or OUTCOME_PASSED when the folder loads, so callers can compare
  // either result with one EXPECT_EQ.
  [[nodiscard]] std::string loaded(const std::string& conversation = U2) const {
    try {
      static_cast<void>(load_backup(folder_, workspace_, workspace_identity(), conversation));
    } catch (const RecoveryError& error) {
      return error.what();
    }
    return OUTCOME_PASSED.data();
  }

  // A pass needs restore() both to finish and to return the same summary the plan produced; false
  // selects VerifyOnly, which must not write.
  [[nodiscard]] std::string restored(bool apply, const QuarantineHooks& hooks = {}) const {
    const WorkspaceIdentity identity = workspace_identity();
    return outcome([&] {
      const Json summary = restore(workspace_, identity, U2, folder_,
                                   apply ? RestoreMode::Write : RestoreMode::VerifyOnly, hooks);
      require(summary == summary_json(plan().summary), "Wrong summary.");
    });
  }

  // Replaces the value of every member with this name and adds nothing, so a missing name leaves
  // the object unchanged.
  static void set_member(JsonObject& object, const std::string& name, Json value) {
    for (JsonMember& member : object) {
      if (member.name == name) member.value = std::move(value);
    }
  }

  fs::path folder_;
  std::string quarantined_;
};

// The backup keeps the row as it was before the quarantine, and the verified manifest is the file
// on disk parsed as is.
TEST_F(RestoreTest, LoadsTheBackupAsWritten) {
  const LoadedBackup backup = load_backup(folder_, workspace_, workspace_identity(), U2);
  EXPECT_EQ(backup.state_value, state_);
  EXPECT_EQ(backup.verified.manifest, load_json(read_file(folder_ / "manifest.json")));
}

TEST_F(RestoreTest, DryRunChangesNothing) {
  const std::string before = database_bytes();
  EXPECT_EQ(restored(false), OUTCOME_PASSED);
  EXPECT_TRUE(database_bytes() == before);
}

// After one restore the row holds the original value again and no longer matches the modified
// value, so a second restore in either mode is refused.
TEST_F(RestoreTest, ApplyBringsBackTheOriginalValueOnce) {
  EXPECT_EQ(restored(true), OUTCOME_PASSED);
  EXPECT_EQ(read_state(database_), state_);
  EXPECT_EQ(restored(false), NOT_MODIFIED_VALUE);
  EXPECT_EQ(restored(true), NOT_MODIFIED_VALUE);
}

// Putting the original value back by hand makes the row differ from the quarantined value, which
// restore must refuse without writing.
TEST_F(RestoreTest, RowChangedAfterTheQuarantineIsRefused) {
  testing::set_state(database_, state_);
  const std::string before = database_bytes();
  EXPECT_EQ(restored(false), NOT_MODIFIED_VALUE);
  EXPECT_EQ(restored(true), NOT_MODIFIED_VALUE);
  EXPECT_TRUE(database_bytes() == before);
}

TEST_F(RestoreTest, FailureAtAnyTransactionStepLeavesTheDatabaseUnchanged) {
  const std::vector<RestoreStep> steps = {
      RestoreStep::Begin,         RestoreStep::ProhibitTriggers,
      RestoreStep::CheckRow,      RestoreStep::VerifyPermissions,
      RestoreStep::ReplaceRow,    RestoreStep::CheckRestored,
      RestoreStep::CheckMetadata, RestoreStep::Commit};
  // Captured once, because a failing attempt must never change the file, so every iteration
  // compares against the same bytes.
  const std::string before = database_bytes();
  for (const RestoreStep failing : steps) {
    QuarantineHooks hooks;
    hooks.observer<RestoreStep>() = [failing](RestoreStep step) {
      if (step == failing) throw RecoveryError(INJECTED);
    };
    EXPECT_EQ(restored(true, hooks), INJECTED) << static_cast<int>(failing);
    EXPECT_TRUE(database_bytes() == before) << static_cast<int>(failing);
  }
  // After all eight injected failures the row still holds the quarantined value.
  EXPECT_EQ(read_state(database_), quarantined_);
}

TEST_F(RestoreTest, DisturbancesBetweenStepsAreRefusedWithTheirSentences) {
  const fs::path metadata = workspace_ / "workspace.json";
  const std::string original = read_file(metadata);
  QuarantineHooks editor;
  // Each hook disturbs the workspace at one step, and the sentence paired with it in the cases
  // table below names the check that must catch it.
  editor.observer<RestoreStep>() = [this](RestoreStep step) {
    if (step == RestoreStep::Guard) start_editor();
  };
  QuarantineHooks replaced;
  replaced.observer<RestoreStep>() = [this](RestoreStep step) {
    if (step == RestoreStep::Identity) testing::replace_with_copy(database_);
  };
  QuarantineHooks row_changed;
  row_changed.observer<RestoreStep>() = [this](RestoreStep step) {
    if (step == RestoreStep::Begin) testing::set_state(database_, state_ + " ");
  };
  QuarantineHooks loosened;
  loosened.observer<RestoreStep>() = [this](RestoreStep step) {
    if (step == RestoreStep::VerifyPermissions) ::chmod(folder_.c_str(), 0755);
  };
  QuarantineHooks edited;
  edited.observer<RestoreStep>() = [&](RestoreStep step) {
    if (step == RestoreStep::CheckMetadata) write_file(metadata, R"({"folder":"file:///x"})");
  };
  const std::vector<std::pair<const char*, QuarantineHooks>> cases = {
      {EDITOR_RUNNING, editor},
      {CHANGED_BEFORE_RESTORE, row_changed},
      {DIRECTORY_NOT_PRIVATE, loosened},
      {METADATA_CHANGED_DURING_RESTORE, edited},
      // Last: a replaced database file is another workspace to every later check.
      {IDENTITY_CHANGED, replaced},
  };
  // Each case is undone before the next one runs: the running flag is removed, the folder goes
  // back to 0700 and workspace.json gets its original text.
  for (const auto& [sentence, hooks] : cases) {
    const std::string before = database_bytes();
    EXPECT_EQ(restored(true, hooks), sentence);
    fs::remove(running_flag_);
    ::chmod(folder_.c_str(), 0700);
    write_file(metadata, original);
    // A hook that changed the row did so before the transaction; put it back.
    if (std::string(sentence) == CHANGED_BEFORE_RESTORE) {
      testing::set_state(database_, quarantined_);
    } else {
      EXPECT_TRUE(database_bytes() == before) << sentence;
    }
  }
  EXPECT_EQ(read_state(database_), quarantined_);
}

// One way of spoiling a backup folder and the sentence that load_backup() gives.
struct SpoiledBackup {
  const char* name;
  const char* sentence;
  // Called with the copied folder and alters it in place.
  std::function<void(const fs::path& folder)> spoil;
  // Defaults to the quarantined conversation; a different id tests the conversation check without
  // touching the folder.
  std::string conversation = U2;
};

TEST_F(RestoreTest, EveryVerificationStepRefusesWithItsSentence) {
  // Parses the manifest, lets the caller edit its top-level object, and writes it back with a
  // trailing newline.
  const auto manifest_edit = [](const fs::path& folder,
                                const std::function<void(JsonObject&)>& edit) {
    Json manifest = load_json(read_file(folder / "manifest.json"));
    edit(*manifest.as_object());
    write_file(folder / "manifest.json", dump_json(manifest) + "\n");
  };
  const auto set = [&](std::string name, Json value) {
    // Captures name and value by copy, because the spoiler runs after set() has returned.
    return [=](const fs::path& folder) {
      manifest_edit(folder, [&](JsonObject& object) { set_member(object, name, value); });
    };
  };
  // The real digest of the backup copy in upper case, so only its letter case keeps it from
  // matching.
  const std::string upper_digest = [&] {
    std::string text = digest(read_file(folder_ / "state.vscdb"));
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }();
  // The true identity with database_inode set to 1, so only that member differs.
  Json other_identity = identity_json(workspace_identity());
  set_member(*other_identity.as_object(), "database_inode", Json(1));
  // The true summary with before_count set to 4.
  Json other_summary = summary_json(plan().summary);
  set_member(*other_summary.as_object(), "before_count", Json(4));

  const std::vector<SpoiledBackup> cases = {
      {"loosened folder", DIRECTORY_NOT_PRIVATE,
       [](const fs::path& folder) { ::chmod(folder.c_str(), 0750); }},
      {"manifest not an object", UNSUPPORTED_MANIFEST,
       [](const fs::path& folder) { write_file(folder / "manifest.json", "[]\n"); }},
      {"manifest not JSON", "Invalid JSON.",
       [](const fs::path& folder) { write_file(folder / "manifest.json", "{\"format\":1\n"); }},
      {"other format", UNSUPPORTED_MANIFEST, set("format", Json(2))},
      {"format as text", UNSUPPORTED_MANIFEST, set("format", Json("1"))},
      {"other identity", IDENTITY_MISMATCH, set("identity", other_identity)},
      {"summary not an object", CONVERSATION_MISMATCH, set("summary", Json(U2))},
      {"other conversation", CONVERSATION_MISMATCH, [](const fs::path&) {}, U1},
      {"upper-case digest", INVALID_HASHES, set("database_sha256", Json(upper_digest))},
      {"short digest", INVALID_HASHES, set("original_value_sha256", Json(std::string(63, 'a')))},
      {"digest as number", INVALID_HASHES, set("modified_value_sha256", Json(7))},
      {"companion file", COMPANION,
       [](const fs::path& folder) { write_file(folder / "state.vscdb-journal", ""); }},
      {"tampered copy", DATABASE_MISMATCH,
       [](const fs::path& folder) {
         testing::run_sql(folder / "state.vscdb", "INSERT INTO ItemTable VALUES ('tamper', 'x');");
       }},
      {"other workspace.json", WORKSPACE_JSON_MISMATCH,
       [](const fs::path& folder) { write_file(folder / "workspace.json", "{}"); }},
      {"other original value", ORIGINAL_MISMATCH,
       [&](const fs::path& folder) {
         // Changes the row in the copy and then rehashes the copy into database_sha256, so the
         // database hash check passes and only the original value check can refuse.
         testing::set_state(folder / "state.vscdb", state_ + " ");
         const std::string bytes = read_file(folder / "state.vscdb");
         manifest_edit(folder, [&](JsonObject& object) {
           set_member(object, "database_sha256", Json(digest(bytes)));
         });
       }},
      {"other summary", RECOVERY_MISMATCH, set("summary", other_summary)},
      {"other modified value", RECOVERY_MISMATCH, set("modified_value_sha256", Json(OTHER_DIGEST))},
  };
  int index = 0;
  for (const SpoiledBackup& spoiled : cases) {
    // Each case spoils its own numbered copy, so no case sees another's damage.
    const fs::path copy = tmp_ / "backups" / ("quarantine-copy-" + std::to_string(index++));
    fs::copy(folder_, copy);
    ::chmod(copy.c_str(), 0700);
    spoiled.spoil(copy);
    const std::string outcome_text = [&]() -> std::string {
      try {
        static_cast<void>(
            load_backup(copy, workspace_, workspace_identity(), spoiled.conversation));
      } catch (const RecoveryError& error) {
        return error.what();
      }
      return OUTCOME_PASSED.data();
    }();
    EXPECT_EQ(outcome_text, spoiled.sentence) << spoiled.name;
  }
  // The untouched original folder still loads after all the copies were spoiled.
  EXPECT_EQ(loaded(), OUTCOME_PASSED);
}

TEST_F(RestoreTest, FolderMustExistOutsideTheWorkspace) {
  const WorkspaceIdentity identity = workspace_identity();
  EXPECT_THROW(
      {
        try {
          // Passing the workspace itself as the backup folder must be refused as not outside it;
          // the rethrow also lets EXPECT_THROW confirm the error type.
          static_cast<void>(load_backup(workspace_, workspace_, identity, U2));
        } catch (const RecoveryError& error) {
          EXPECT_STREQ(error.what(), NOT_OUTSIDE);
          throw;
        }
      },
      RecoveryError);
  EXPECT_THROW(
      {
        try {
          static_cast<void>(load_backup(tmp_ / "missing", workspace_, identity, U2));
        } catch (const RecoveryError& error) {
          EXPECT_STREQ(error.what(), DIRECTORY_MISSING);
          throw;
        }
      },
      RecoveryError);
}

}  // namespace
}  // namespace corvane::recover
