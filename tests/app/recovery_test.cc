// Applying a reviewed recovery and undoing it, on real workspaces with a KV store
// written by the LevelDB library.
#include "app/recovery.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/review.h"
#include "context_plan/render_support.h"
#include "recover/backup.h"
#include "recover/backup_io.h"
#include "recover/base/digest.h"
#include "support/escaped_path.h"
#include "support/scanned_workspace.h"
#include "support/workspace_builder.h"
#include "surgery/transactions.h"

namespace corvane::app::testing {
namespace {

namespace fs = std::filesystem;

using context_plan::testing::ACCEPTED;
using context_plan::testing::refusal;
using recover::OperatingSystem;

// A scanned fixture workspace in which folder() is the chosen backup folder. Backups go in a
// hidden subfolder of that folder.
class RecoveryTest : public corvane::testing::ScannedWorkspace {
 protected:
  // The folder under which apply_preview is expected to create the backups.
  [[nodiscard]] fs::path root() const { return folder() / ".quarantine-backups"; }
  // A context preview of the fixture's source conversation with folder() as the backup
  // destination.
  [[nodiscard]] Preview reviewed() const { return preview_context(scan_, source(), folder()); }
};

// Applying must create both folders with owner-only 0700 mode and put one backup directly under
// the root. It must leave the row hashing to the value the preview promised. The returned token
// must bind workspace, identity, conversation, backup and the database hash after recovery.
TEST_F(RecoveryTest, AContextRecoveryMakesThePrivateFoldersRecoversAndGivesAToken) {
  const Preview plan = reviewed();
  // The folder must not exist beforehand, so its mode shows what apply_preview made.
  ASSERT_FALSE(fs::exists(folder()));
  const AppliedRecovery applied = apply_preview(plan, OperatingSystem::Linux);

  EXPECT_EQ(corvane::testing::mode_of(folder()), 0700U);
  EXPECT_EQ(corvane::testing::mode_of(root()), 0700U);
  const fs::path backup(*applied.result().find("backup_directory")->as_text());
  EXPECT_EQ(backup.parent_path(), root());
  EXPECT_EQ(recover::value_hash(row()), *plan.result().find("modified_value_sha256")->as_text());

  ASSERT_TRUE(applied.rollback.has_value());
  const Rollback& token = *applied.rollback;
  EXPECT_EQ(token.workspace, workspace_);
  EXPECT_EQ(token.identity, recover::identity(workspace_));
  EXPECT_EQ(token.conversation, corvane::testing::SOURCE);
  EXPECT_EQ(token.backup, backup);
  EXPECT_EQ(token.database_hash, recover::digest_file(database()));
  EXPECT_EQ(token.kind, recover::RecoveryKind::Context);
}

// A root that already exists and can be read by others must be refused before any change: the row
// stays original and nothing is written into the root.
TEST_F(RecoveryTest, AnExistingOpenBackupRootIsRefusedAndNothingChanges) {
  const Preview plan = reviewed();
  fs::create_directories(root());
  fs::permissions(root(), fs::perms(0755));
  EXPECT_EQ(refusal([&] { return apply_preview(plan, OperatingSystem::Linux); }), ROOT_NOT_PRIVATE);
  EXPECT_EQ(row(), original_);
  EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(RecoveryTest, AStateChangedSinceTheReviewIsRefused) {
  const Preview plan = reviewed();
  // Rewriting the state after review makes apply refuse before any folder is created.
  corvane::testing::set_state(database(), corvane::testing::recoverable_state({.exchanges = 5}));
  EXPECT_EQ(refusal([&] { return apply_preview(plan, OperatingSystem::Linux); }),
            STATE_CHANGED_SINCE_SCAN);
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(RecoveryTest, OnWindowsTheContextTransactionRefusesAndNothingIsCreated) {
  const Preview plan = reviewed();
  // Snapshots of the whole temporary tree before and after show that the Windows refusal writes
  // nothing.
  const auto before = corvane::testing::tree(dir_.path());
  EXPECT_EQ(refusal([&] { return apply_preview(plan, OperatingSystem::Windows); }),
            surgery::WINDOWS_REFUSAL);
  EXPECT_EQ(corvane::testing::tree(dir_.path()), before);
}

TEST_F(RecoveryTest, AFailureWhileMakingTheTokenLeavesTheRecoveryStanding) {
  const Preview plan = reviewed();
  ApplySeams seams;
  // The before_token seam throws after the recovery is done. The recovery and its result stay in
  // place and only the rollback token is missing, so the failure is not undone.
  seams.before_token = [] { throw std::runtime_error("no token"); };
  const AppliedRecovery applied = apply_preview(plan, OperatingSystem::Linux, seams);
  EXPECT_FALSE(applied.rollback.has_value());
  EXPECT_NE(applied.result().find("backup_directory"), nullptr);
  EXPECT_EQ(recover::value_hash(row()), *plan.result().find("modified_value_sha256")->as_text());
}

// Undo puts the row back and reports the conversation, while the backup manifest stays on disk.
TEST_F(RecoveryTest, UndoRestoresTheOriginalState) {
  const AppliedRecovery applied = apply_preview(reviewed(), OperatingSystem::Linux);
  ASSERT_TRUE(applied.rollback.has_value());
  const recover::Json summary = restore_immediate(*applied.rollback, OperatingSystem::Linux);
  EXPECT_EQ(row(), original_);
  EXPECT_EQ(*summary.find("conversation")->as_text(), corvane::testing::SOURCE);
  EXPECT_TRUE(fs::exists(applied.rollback->backup / recover::MANIFEST_NAME));
}

TEST_F(RecoveryTest, UndoAfterTheDatabaseChangedByOneByteIsRefused) {
  const AppliedRecovery applied = apply_preview(reviewed(), OperatingSystem::Linux);
  ASSERT_TRUE(applied.rollback.has_value());
  const std::string recovered = row();
  // The token's database hash catches a one-byte change, and the refused undo leaves the recovered
  // row untouched.
  corvane::testing::flip_change_counter_byte(database());
  EXPECT_EQ(refusal([&] { return restore_immediate(*applied.rollback, OperatingSystem::Linux); }),
            DATABASE_CHANGED);
  EXPECT_EQ(row(), recovered);
}

TEST_F(RecoveryTest, UndoOfAReplacedWorkspaceIsRefused) {
  const AppliedRecovery applied = apply_preview(reviewed(), OperatingSystem::Linux);
  ASSERT_TRUE(applied.rollback.has_value());
  // Replacing the database file with a copy fails the workspace check and gives a different
  // refusal from a changed hash.
  corvane::testing::replace_with_copy(database());
  EXPECT_EQ(refusal([&] { return restore_immediate(*applied.rollback, OperatingSystem::Linux); }),
            ROLLBACK_WORKSPACE_CHANGED);
}

TEST_F(RecoveryTest, UndoIsRefusedOnWindows) {
  const AppliedRecovery applied = apply_preview(reviewed(), OperatingSystem::Linux);
  ASSERT_TRUE(applied.rollback.has_value());
  // Restore has its own Windows refusal, even for a token that came from a Linux apply.
  EXPECT_EQ(refusal([&] { return restore_immediate(*applied.rollback, OperatingSystem::Windows); }),
            RESTORE_WINDOWS_REFUSAL);
}

TEST_F(RecoveryTest, ARowQuarantineAppliesAndUndoesThroughTheTool) {
  // The plain preview produces a row quarantine instead of a context recovery. It goes through the
  // same apply and restore and yields operation apply and a Quarantine token.
  const Preview plan = preview(scan_, source(), folder());
  const AppliedRecovery applied = apply_preview(plan, OperatingSystem::Linux);
  EXPECT_EQ(*applied.result().find("operation")->as_text(), "apply");
  ASSERT_TRUE(applied.rollback.has_value());
  EXPECT_EQ(applied.rollback->kind, recover::RecoveryKind::Quarantine);
  EXPECT_NE(row(), original_);
  static_cast<void>(restore_immediate(*applied.rollback, OperatingSystem::Linux));
  EXPECT_EQ(row(), original_);
}

TEST_F(RecoveryTest, ARowQuarantineIsRefusedOnWindowsAndWhenItsDryRunChanged) {
  const Preview plan = preview(scan_, source(), folder());
  EXPECT_EQ(refusal([&] { return apply_preview(plan, OperatingSystem::Windows); }),
            QUARANTINE_WINDOWS_REFUSAL);
  // Editing after_count in the stored dry-run JSON makes the plan differ from what was reviewed.
  // Apply refuses it and leaves both the row and the folder untouched.
  Preview altered = plan;
  context_plan::testing::set_member(*std::get<recover::Json>(altered.plan).as_object(),
                                    "after_count", recover::Json(7));
  EXPECT_EQ(refusal([&] { return apply_preview(altered, OperatingSystem::Linux); }),
            PREVIEW_CHANGED);
  EXPECT_EQ(row(), original_);
  EXPECT_FALSE(fs::exists(folder()));
}

// The data root below "Jos" and the Latin-1 byte of é, the backup folder named
// "Sicherung-" and the Latin-1 byte of ä: neither name is UTF-8.
class LatinFolderRecoveryTest : public RecoveryTest {
 protected:
  // Overriding home moves the data root under a name that is not UTF-8, so every path the recovery
  // touches carries raw bytes.
  [[nodiscard]] fs::path home() const override { return dir_ / "Jos\xE9"; }
  [[nodiscard]] fs::path latin_folder() const { return dir_ / "Sicherung-\xE4"; }
};

// Both kinds must report escaped path text in their results and still act on the real byte paths.
// The workspace and backup strings, turned back into paths, must equal the originals, and restore
// must succeed through them.
TEST_F(LatinFolderRecoveryTest, BothKindsApplyAndUndoThroughTheFoldersTheirResultsName) {
  struct Kind {
    recover::RecoveryKind recovery;
    // Both preview functions share this signature, so one loop covers both kinds.
    Preview (*review)(const discovery::Scan&, const discovery::Candidate&, const fs::path&);
  };
  const Kind kinds[] = {{recover::RecoveryKind::Context, preview_context},
                        {recover::RecoveryKind::Quarantine, preview}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(recover::kind_name(kind.recovery));
    const Preview plan = kind.review(scan_, source(), latin_folder());
    const AppliedRecovery applied = apply_preview(plan, OperatingSystem::Linux);
    const std::string backup_text = *applied.result().find("backup_directory")->as_text();
    // The backup text escapes the folder's non-UTF-8 byte the same way the scan details do.
    EXPECT_NE(backup_text.find("/Sicherung-\xED\xB3\xA4/"), std::string::npos);
    EXPECT_EQ(
        corvane::testing::escaped_path(*applied.result().find("workspace_storage")->as_text()),
        workspace_);
    ASSERT_TRUE(applied.rollback.has_value());
    const Rollback& token = *applied.rollback;
    EXPECT_EQ(token.kind, kind.recovery);
    // The token keeps the real path, which equals the escaped text converted back.
    EXPECT_EQ(token.backup, corvane::testing::escaped_path(backup_text));
    EXPECT_EQ(token.backup.parent_path(), latin_folder() / ".quarantine-backups");
    EXPECT_TRUE(fs::exists(token.backup / recover::MANIFEST_NAME));
    EXPECT_NE(row(), original_);
    static_cast<void>(restore_immediate(token, OperatingSystem::Linux));
    EXPECT_EQ(row(), original_);
  }
}

}  // namespace
}  // namespace corvane::app::testing
