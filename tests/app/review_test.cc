// The recovery review on real workspaces: backup placement, the unchanged check,
// both reviews and the private backup root.
#include "app/review.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "context_plan/render_support.h"
#include "recover/base/uuid.h"
#include "support/scanned_workspace.h"
#include "support/workspace_builder.h"

namespace corvane::app::testing {
namespace {

namespace fs = std::filesystem;

using context_plan::testing::ACCEPTED;
using context_plan::testing::refusal;

// The exact refusal sentence for a backup folder at or below the storage root.
constexpr const char* OUTSIDE_SENTENCE =
    "Backup path must be outside the active workspace storage directory.";

class ReviewTest : public corvane::testing::ScannedWorkspace {};

// backup_root only computes the path: the folder it names is still absent afterwards.
TEST_F(ReviewTest, TheBackupRootIsTheFoldersChildOutsideTheStorageRoot) {
  EXPECT_EQ(backup_root(folder(), workspace_), folder() / ".quarantine-backups");
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(ReviewTest, AFolderInsideOrEqualToTheStorageRootIsRefused) {
  // The storage root itself, a child of it, the workspace, and a path below the workspace are all
  // refused with the same sentence.
  for (const fs::path& inside :
       {storage_root(), storage_root() / "backups", workspace_, workspace_ / "x"}) {
    // refusal runs the lambda and yields the sentence it was refused with, or ACCEPTED when
    // nothing was thrown.
    EXPECT_EQ(refusal([&] { return backup_root(inside, workspace_); }), OUTSIDE_SENTENCE) << inside;
  }
}

TEST_F(ReviewTest, AFolderBehindALinkIsRefused) {
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  // Only a refusal is required here, not which sentence, because a link anywhere on the path must
  // stop the call.
  EXPECT_NE(refusal([&] { return backup_root(dir_ / "link" / "backups", workspace_); }), ACCEPTED);
}

TEST_F(ReviewTest, ArgumentsOfTheQuarantineRun) {
  // With the fourth argument left out, the arguments describe a dry run: nothing is applied, and
  // no restore or expected identity is set.
  const recover::RunArguments dry = arguments(workspace_, corvane::testing::SOURCE, folder());
  EXPECT_EQ(dry.workspace_storage, workspace_.string());
  EXPECT_EQ(dry.conversation, corvane::testing::SOURCE);
  EXPECT_EQ(dry.backup_root, folder().string());
  EXPECT_FALSE(dry.apply);
  EXPECT_FALSE(dry.restore.has_value());
  EXPECT_FALSE(dry.expected_identity.has_value());
  EXPECT_TRUE(arguments(workspace_, corvane::testing::SOURCE, folder(), true).apply);
}

TEST_F(ReviewTest, UnchangedPassesOnAnUntouchedWorkspace) {
  // The comma expression gives the lambda an int to return, whatever unchanged itself returns.
  EXPECT_EQ(refusal([&] { return (unchanged(scan_), 0); }), ACCEPTED);
}

TEST_F(ReviewTest, UnchangedRefusesAReplacedDatabaseAndAChangedState) {
  // Swapping the database file for a copy changes the file's identity but not its content, and is
  // refused as a changed workspace.
  corvane::testing::replace_with_copy(database());
  EXPECT_EQ(refusal([&] { return (unchanged(scan_), 0); }), WORKSPACE_CHANGED_SCAN_AGAIN);
  // A fresh scan takes in the copied file, so the next check gets past the identity test and
  // reaches the state comparison.
  scan_ = discovery::scan_workspace(workspace_);
  // Five exchanges differ from the state that was scanned, so the row's content no longer matches.
  corvane::testing::set_state(database(), corvane::testing::recoverable_state({.exchanges = 5}));
  EXPECT_EQ(refusal([&] { return (unchanged(scan_), 0); }), STATE_CHANGED_SINCE_SCAN);
}

TEST_F(ReviewTest, AContextReviewPlansWithAFreshIdentifierAndWritesNothing) {
  const auto before = corvane::testing::tree(dir_.path());
  // Two reviews of the same input are made, to show that the replacement identifier is new on each
  // call.
  const Preview first = preview_context(scan_, source(), folder());
  const Preview second = preview_context(scan_, source(), folder());
  // Comparing the whole directory tree before and after shows that a review writes no file at all.
  EXPECT_EQ(corvane::testing::tree(dir_.path()), before);

  EXPECT_EQ(first.scan, scan_);
  EXPECT_EQ(first.candidate, source());
  EXPECT_EQ(first.recovery_folder, folder());
  EXPECT_EQ(*first.result().find("recovery_mode")->as_text(), "saved-summary-context-v3");
  EXPECT_EQ(*first.result().find("conversation")->as_text(), corvane::testing::SOURCE);
  // The plan records the hash of the row it replaces, which ties it to the state that was scanned.
  EXPECT_EQ(*first.result().find("original_value_sha256")->as_text(), scan_.state_hash);
  const std::string replacement = *first.result().find("replacement_id")->as_text();
  // canonical_uuid returns its input unchanged only when the identifier is already in canonical
  // form.
  EXPECT_EQ(recover::canonical_uuid(recover::Json(replacement)), replacement);
  EXPECT_NE(replacement, *second.result().find("replacement_id")->as_text());
  // The count is compared by its digit text, as the JSON integer stores it.
  EXPECT_EQ(first.result().find("subsequent_exchanges")->as_integer()->digits, "3");
}

TEST_F(ReviewTest, AReviewRefusesAConversationTheScanDoesNotList) {
  discovery::Candidate stranger = source();
  // The stranger differs from the scanned candidate only in its history count, so a candidate must
  // match a scanned entry in every field, not just by conversation.
  stranger.history_count = 99;
  EXPECT_EQ(refusal([&] { return preview_context(scan_, stranger, folder()); }), SELECT_SCANNED);
  // The quarantine review checks the selection the same way the context review does.
  EXPECT_EQ(refusal([&] { return preview(scan_, stranger, folder()); }), SELECT_SCANNED);
}

TEST_F(ReviewTest, AReviewRefusesAStateChangedSinceTheScan) {
  // The state is changed before any review, and both reviews compare it with the scan first.
  corvane::testing::set_state(database(), corvane::testing::recoverable_state({.exchanges = 6}));
  EXPECT_EQ(refusal([&] { return preview_context(scan_, source(), folder()); }),
            STATE_CHANGED_SINCE_SCAN);
}

TEST_F(ReviewTest, TheQuarantineReviewIsTheToolsDryRun) {
  const auto before = corvane::testing::tree(dir_.path());
  const Preview plan = preview(scan_, source(), folder());
  EXPECT_EQ(corvane::testing::tree(dir_.path()), before);
  EXPECT_EQ(*plan.result().find("operation")->as_text(), "dry-run");
  EXPECT_EQ(plan.result().find("recovery_mode"), nullptr);
  // The review must equal the tool's own output for the same dry-run arguments, with the backup
  // root placed under the chosen folder.
  EXPECT_EQ(plan.result(), recover::run(arguments(workspace_, corvane::testing::SOURCE,
                                                  backup_root(folder(), workspace_))));
}

class PrivateDirectoryTest : public ::testing::Test {
 protected:
  corvane::testing::TempDir dir_;
};

// A missing directory is created with mode 0700.
TEST_F(PrivateDirectoryTest, CreatesAMissingDirectoryWithMode0700) {
  private_directory(dir_ / "root");
  EXPECT_EQ(corvane::testing::mode_of(dir_ / "root"), 0700U);
  // An existing private directory is accepted as it is.
  EXPECT_EQ(refusal([&] { return (private_directory(dir_ / "root"), 0); }), ACCEPTED);
}

TEST_F(PrivateDirectoryTest, RefusesAnythingButAPrivateDirectoryOfThisUser) {
  fs::create_directory(dir_ / "open");
  fs::permissions(dir_ / "open", fs::perms(0755));
  // An existing directory that is open to others is refused, not tightened: its mode stays 0755
  // afterwards.
  EXPECT_EQ(refusal([&] { return (private_directory(dir_ / "open"), 0); }), ROOT_NOT_PRIVATE);
  EXPECT_EQ(corvane::testing::mode_of(dir_ / "open"), 0755U);

  corvane::testing::write_file(dir_ / "file", "x");
  EXPECT_EQ(refusal([&] { return (private_directory(dir_ / "file"), 0); }), NOT_A_DIRECTORY);

  fs::create_directory(dir_ / "theirs");
  fs::permissions(dir_ / "theirs", fs::perms(0700));
  // Giving the directory another owner needs the privilege to change ownership, and the ASSERT
  // stops the test when the process lacks it.
  ASSERT_EQ(::chown((dir_ / "theirs").c_str(), ::geteuid() + 1, ::getegid()), 0);
  EXPECT_EQ(refusal([&] { return (private_directory(dir_ / "theirs"), 0); }), ROOT_NOT_PRIVATE);
}

TEST_F(PrivateDirectoryTest, ALinkIsRefusedBeforeAnythingIsCreated) {
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  // The link lies in the middle of the path, and the refusal must come before anything is created
  // through it.
  EXPECT_NE(refusal([&] { return (private_directory(dir_ / "link" / "root"), 0); }), ACCEPTED);
  EXPECT_FALSE(fs::exists(dir_ / "real" / "root"));
}

}  // namespace
}  // namespace corvane::app::testing
