/*
 * Tests apply_quarantine(), which backs up the workspace and replaces the webview row inside a
 * transaction, and run(), which wraps it with argument checks and a JSON result. Hooks on
 * ApplyStep and BackupStep either record the order of steps, inject a failure at one step, or
 * change the workspace between steps. Each refusal is matched to its exact sentence. Most cases
 * also confirm that the database bytes are unchanged, that no journal file is left behind, and how
 * many backup folders the attempts produced. RunTest writes run()'s JSON to a file because
 * outcome() returns only a text result.
 */
#include "recover/quarantine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "quarantine_fixture.h"
#include "recover/backup.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/state_db.h"
#include "support/fake_ps.h"
#include "support/temp_dir.h"
#include "support/workspace_builder.h"

namespace corvane::recover {
namespace {

namespace fs = std::filesystem;
using testing::OUTCOME_PASSED;
using testing::write_file;

constexpr const char* INJECTED = "Injected test failure.";
constexpr const char* IDENTITY_CHANGED = "Workspace identity changed.";
constexpr const char* STATE_CHANGED = "Webview state changed since inspection.";
constexpr const char* IDENTITY_CHANGED_DURING_BACKUP = "Workspace identity changed during backup.";
constexpr const char* METADATA_CHANGED_DURING_UPDATE = "Workspace metadata changed during update.";
constexpr const char* METADATA_CHANGED = "Workspace metadata changed.";
constexpr const char* DIRECTORY_NOT_PRIVATE =
    "Backup directory must be owned by this user with mode 0700.";
constexpr const char* TRIGGERS = "Databases containing triggers are unsupported.";
constexpr const char* BACKUP_ROOT_REQUIRED =
    "--backup-root is required for quarantine, including dry-run.";
constexpr const char* NOT_OUTSIDE =
    "Backup path must be outside the active workspace storage directory.";
constexpr const char* NOT_CANONICAL = "Use a canonical lowercase UUID.";

// ApplyStep hooks fire inside the transaction in this order, after Guard and Identity, which run
// before it.
const std::vector<ApplyStep> TRANSACTION_STEPS = {
    ApplyStep::Begin,         ApplyStep::ProhibitTriggers,
    ApplyStep::CheckRow,      ApplyStep::Integrity,
    ApplyStep::Backup,        ApplyStep::GuardAgain,
    ApplyStep::IdentityAgain, ApplyStep::VerifyPermissions,
    ApplyStep::ReplaceRow,    ApplyStep::VerifyRewritten,
    ApplyStep::CheckMetadata, ApplyStep::Commit};

// BackupStep hooks fire in this order while the backup folder is being written.
const std::vector<BackupStep> BACKUP_STEPS = {
    BackupStep::CheckRoot,      BackupStep::CreateRoot,    BackupStep::CreateFolder,
    BackupStep::CreateCopy,     BackupStep::Copy,          BackupStep::OpenCopy,
    BackupStep::CheckCopy,      BackupStep::SetCopyMode,   BackupStep::SyncCopy,
    BackupStep::CopyMetadata,   BackupStep::WriteManifest, BackupStep::VerifyPermissions,
    BackupStep::SyncDirectories};

class ApplyQuarantineTest : public QuarantineFixture {
 protected:
  // apply_quarantine() of the planned quarantine of U2, in a child with the fake ps.
  [[nodiscard]] std::string apply(const QuarantineHooks& hooks = {},
                                  const std::string* state_before = nullptr) const {
    const WorkspaceIdentity identity = workspace_identity();
    const QuarantinePlan quarantine = plan();
    // A caller-supplied state stands in for a stale inspected value; by default the value
    // inspected is the current row.
    const std::string& before = state_before != nullptr ? *state_before : state_;
    return outcome([&] {
      static_cast<void>(apply_quarantine(workspace_, identity, before, *quarantine.state_value,
                                         quarantine.summary, root_, hooks));
    });
  }
};

TEST_F(ApplyQuarantineTest, ReplacesTheRowAfterOneVerifiedBackup) {
  ASSERT_EQ(apply(), OUTCOME_PASSED);
  EXPECT_EQ(read_state(database_), *plan().state_value);
  const std::vector<fs::path> folders = backup_folders();
  ASSERT_EQ(folders.size(), 1u);
  // The one backup must have private permissions and hold the row as it was before the change.
  verify_backup_permissions(folders[0]);
  EXPECT_EQ(read_state(folders[0] / "state.vscdb"), state_);
  // A journal left next to the database would mean the transaction did not finish cleanly.
  EXPECT_FALSE(fs::exists(fs::path(database_) += "-journal"));
}

TEST_F(ApplyQuarantineTest, HooksSeeEveryStepInOrder) {
  // The child cannot report what it saw, so it refuses unless it saw every step,
  // Commit included, in order by the time the write returned.
  const WorkspaceIdentity identity = workspace_identity();
  const QuarantinePlan quarantine = plan();
  EXPECT_EQ(
      outcome([&] {
        // The list lives inside the outcome() lambda, so the comparison must run there and fail by
        // throwing.
        std::vector<ApplyStep> seen;
        QuarantineHooks hooks;
        hooks.observer<ApplyStep>() = [&seen](ApplyStep step) { seen.push_back(step); };
        static_cast<void>(apply_quarantine(workspace_, identity, state_, *quarantine.state_value,
                                           quarantine.summary, root_, hooks));
        std::vector<ApplyStep> expected = {ApplyStep::Guard, ApplyStep::Identity};
        expected.insert(expected.end(), TRANSACTION_STEPS.begin(), TRANSACTION_STEPS.end());
        if (seen != expected) throw RecoveryError("Wrong step order.");
      }),
      OUTCOME_PASSED);
  EXPECT_EQ(read_state(database_), *quarantine.state_value);
}

TEST_F(ApplyQuarantineTest, FailureAtAnyTransactionStepLeavesTheDatabaseUnchanged) {
  for (const ApplyStep failing : TRANSACTION_STEPS) {
    // Captured inside the loop, and the row must still hold the original value after each attempt.
    const std::string before = database_bytes();
    QuarantineHooks hooks;
    hooks.observer<ApplyStep>() = [failing](ApplyStep step) {
      if (step == failing) throw RecoveryError(INJECTED);
    };
    EXPECT_EQ(apply(hooks), INJECTED) << static_cast<int>(failing);
    EXPECT_TRUE(database_bytes() == before) << static_cast<int>(failing);
    EXPECT_EQ(read_state(database_), state_);
    EXPECT_FALSE(fs::exists(fs::path(database_) += "-journal"));
  }
  // Each attempt from the backup step on left its half-written or whole folder.
  EXPECT_EQ(backup_folders().size(), 7u);
}

TEST_F(ApplyQuarantineTest, FailureAtAnyBackupStepLeavesTheDatabaseUnchanged) {
  for (const BackupStep failing : BACKUP_STEPS) {
    const std::string before = database_bytes();
    QuarantineHooks hooks;
    hooks.observer<BackupStep>() = [failing](BackupStep step) {
      if (step == failing) throw RecoveryError(INJECTED);
    };
    EXPECT_EQ(apply(hooks), INJECTED) << static_cast<int>(failing);
    EXPECT_TRUE(database_bytes() == before) << static_cast<int>(failing);
  }
  // Folders exist from the attempts that failed after creating theirs.
  EXPECT_EQ(backup_folders().size(), 10u);
}

TEST_F(ApplyQuarantineTest, FileSystemFailureInsideTheTransactionRollsBack) {
  const std::string before = database_bytes();
  QuarantineHooks hooks;
  hooks.observer<ApplyStep>() = [](ApplyStep step) {
    // A plain system error rather than a RecoveryError is reported as an unexpected outcome, and
    // the transaction must still roll back.
    if (step == ApplyStep::CheckMetadata) throw std::system_error(ENOSPC, std::generic_category());
  };
  EXPECT_TRUE(apply(hooks).starts_with("unexpected"));
  EXPECT_TRUE(database_bytes() == before);
}

TEST_F(ApplyQuarantineTest, ChangedRowIsRefusedInsideTheTransaction) {
  const std::string before = database_bytes();
  const std::string other = state_ + " ";
  // The row no longer equals the inspected value, so the refusal comes before any backup and no
  // folder exists.
  EXPECT_EQ(apply({}, &other), STATE_CHANGED);
  EXPECT_TRUE(database_bytes() == before);
  EXPECT_TRUE(backup_folders().empty());
}

TEST_F(ApplyQuarantineTest, ChangedIdentityIsRefusedBeforeTheTransaction) {
  // The identity is captured before the database file is replaced, so apply_quarantine() receives
  // an identity that no longer matches.
  const WorkspaceIdentity identity = workspace_identity();
  testing::replace_with_copy(database_);
  const QuarantinePlan quarantine = plan();
  EXPECT_EQ(
      outcome([&] {
        static_cast<void>(apply_quarantine(workspace_, identity, state_, *quarantine.state_value,
                                           quarantine.summary, root_));
      }),
      IDENTITY_CHANGED);
}

TEST_F(ApplyQuarantineTest, EditorStartedDuringTheBackupIsRefused) {
  const std::string before = database_bytes();
  QuarantineHooks hooks;
  hooks.observer<ApplyStep>() = [this](ApplyStep step) {
    // The editor starts after the backup is complete, so the refusal leaves a whole folder with
    // its manifest while the row stays untouched.
    if (step == ApplyStep::GuardAgain) start_editor();
  };
  EXPECT_EQ(apply(hooks), EDITOR_RUNNING);
  EXPECT_TRUE(database_bytes() == before);
  ASSERT_EQ(backup_folders().size(), 1u);
  EXPECT_TRUE(fs::exists(backup_folders()[0] / "manifest.json"));
}

TEST_F(ApplyQuarantineTest, DisturbancesBetweenStepsAreRefusedWithTheirSentences) {
  const fs::path metadata = workspace_ / "workspace.json";
  const std::string original = testing::read_file(metadata);
  const auto rewrite_metadata = [&] { write_file(metadata, R"({"folder":"file:///other"})"); };

  QuarantineHooks during_backup;
  during_backup.observer<BackupStep>() = [&](BackupStep step) {
    if (step == BackupStep::CopyMetadata) rewrite_metadata();
  };
  QuarantineHooks after_backup;
  after_backup.observer<ApplyStep>() = [&](ApplyStep step) {
    if (step == ApplyStep::IdentityAgain) testing::replace_with_copy(database_);
  };
  QuarantineHooks during_update;
  during_update.observer<ApplyStep>() = [&](ApplyStep step) {
    if (step == ApplyStep::CheckMetadata) rewrite_metadata();
  };
  QuarantineHooks loosened_folder;
  loosened_folder.observer<ApplyStep>() = [&](ApplyStep step) {
    if (step != ApplyStep::VerifyPermissions) return;
    // Loosens every folder under the backup root, including the one this attempt just wrote.
    for (const auto& entry : fs::directory_iterator(root_)) ::chmod(entry.path().c_str(), 0750);
  };

  const std::vector<std::pair<const char*, QuarantineHooks>> cases = {
      {METADATA_CHANGED, during_backup},
      {IDENTITY_CHANGED_DURING_BACKUP, after_backup},
      {METADATA_CHANGED_DURING_UPDATE, during_update},
      {DIRECTORY_NOT_PRIVATE, loosened_folder},
  };
  for (const auto& [sentence, hooks] : cases) {
    // Resetting the metadata and removing the backup root in each case makes the one-folder check
    // apply to that case alone.
    write_file(metadata, original);
    fs::remove_all(root_);
    const std::string before = database_bytes();
    EXPECT_EQ(apply(hooks), sentence);
    EXPECT_TRUE(database_bytes() == before) << sentence;
    EXPECT_EQ(backup_folders().size(), 1u) << sentence;
  }
}

TEST_F(ApplyQuarantineTest, DatabaseWithTriggersIsRefused) {
  // The trigger would log every update to ItemTable, and its mere presence must make the write
  // refuse.
  testing::run_sql(database_,
                   "CREATE TABLE log(x); CREATE TRIGGER t AFTER UPDATE ON ItemTable "
                   "BEGIN INSERT INTO log VALUES (1); END;");
  const std::string before = database_bytes();
  EXPECT_EQ(apply(), TRIGGERS);
  EXPECT_TRUE(database_bytes() == before);
}

class RunTest : public QuarantineFixture {
 protected:
  // The default is a dry run of U2 with the fixture's backup root and no expected identity or
  // state hash.
  [[nodiscard]] RunArguments arguments(bool apply = false) const {
    RunArguments result;
    result.workspace_storage = workspace_.string();
    result.conversation = U2;
    result.backup_root = root_.string();
    result.apply = apply;
    return result;
  }
  // run() in a child; the result line is written to `result_file_`.
  [[nodiscard]] std::string run_outcome(const RunArguments& args) const {
    // outcome() returns only a text result, so run()'s JSON is passed back through result_file_.
    return outcome([&] { write_file(result_file_, dump_json(run(args))); });
  }
  [[nodiscard]] Json result() const { return load_json(testing::read_file(result_file_)); }

  fs::path result_file_ = tmp_ / "result.json";
};

TEST_F(RunTest, DryRunIsTheVerifiedPlanAndWritesNothing) {
  const std::string before = database_bytes();
  ASSERT_EQ(run_outcome(arguments()), OUTCOME_PASSED);
  const QuarantinePlan quarantine = plan();
  // The expected object starts with the operation, then the summary members in their order, then
  // the workspace path and the two value hashes. Comparing dumped text also checks member order.
  JsonObject expected{{"operation", Json("dry-run")}};
  const Json summary = summary_json(quarantine.summary);
  for (const JsonMember& member : *summary.as_object()) expected.push_back(member);
  expected.push_back({"workspace_storage", Json(workspace_.string())});
  expected.push_back({"original_value_sha256", Json(value_hash(state_))});
  expected.push_back({"modified_value_sha256", Json(value_hash(*quarantine.state_value))});
  EXPECT_EQ(dump_json(result()), dump_json(Json(expected)));
  EXPECT_TRUE(database_bytes() == before);
  // A dry run does not create the backup root.
  EXPECT_FALSE(fs::exists(root_));
}

TEST_F(RunTest, ApplyAddsTheBackupDirectory) {
  ASSERT_EQ(run_outcome(arguments(true)), OUTCOME_PASSED);
  const Json applied = result();
  EXPECT_EQ(*applied.find("operation"), Json("apply"));
  ASSERT_EQ(backup_folders().size(), 1u);
  EXPECT_EQ(*applied.find("backup_directory"), Json(backup_folders()[0].string()));
  // backup_directory is added as the last member, after the dry-run fields.
  EXPECT_EQ(applied.as_object()->back().name, "backup_directory");
  EXPECT_EQ(read_state(database_), *plan().state_value);
}

TEST_F(RunTest, ExpectedIdentityAndStateHashMustStillHold) {
  RunArguments args = arguments(true);
  WorkspaceIdentity stale = workspace_identity();
  // Any change in the stored identity, here the inode plus one, counts as a workspace changed
  // since the preview.
  stale.database_inode += 1;
  args.expected_identity = stale;
  EXPECT_EQ(run_outcome(args), "Workspace changed since confirmed preview.");
  args.expected_identity = workspace_identity();
  // The hash of the value with a space appended differs from the current row's hash, so the state
  // check refuses; the true hash then lets the write go ahead.
  args.expected_state_hash = value_hash(state_ + " ");
  EXPECT_EQ(run_outcome(args), "State changed since confirmed preview.");
  args.expected_state_hash = value_hash(state_);
  EXPECT_EQ(run_outcome(args), OUTCOME_PASSED);
  EXPECT_EQ(read_state(database_), *plan().state_value);
}

TEST_F(RunTest, RefusalsBeforeAnyWrite) {
  const std::string before = database_bytes();
  RunArguments args = arguments(true);
  // Without a backup root even a dry run is refused.
  args.backup_root.reset();
  EXPECT_EQ(run_outcome(args), BACKUP_ROOT_REQUIRED);
  for (const bool apply : {false, true}) {
    args = arguments(apply);
    args.backup_root = (workspace_ / "backups").string();
    EXPECT_EQ(run_outcome(args), NOT_OUTSIDE);
  }
  args = arguments(true);
  // A trailing upper-case A makes the id non-canonical.
  args.conversation = "22222222-2222-4222-8222-22222222222A";
  start_editor();
  // The id is checked before the guard would see the editor.
  EXPECT_EQ(run_outcome(args), NOT_CANONICAL);
  args.conversation = U2;
  EXPECT_EQ(run_outcome(args), EDITOR_RUNNING);
  EXPECT_TRUE(database_bytes() == before);
  // None of the refused runs created a backups folder inside the workspace or the backup root.
  EXPECT_FALSE(fs::exists(workspace_ / "backups"));
  EXPECT_FALSE(fs::exists(root_));
}

}  // namespace
}  // namespace corvane::recover
