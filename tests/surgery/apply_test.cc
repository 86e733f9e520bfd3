// apply(): the backup folder with its KV copy, the replaced row, and every refusal
// before and inside the transaction leaving state.vscdb as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "recover/backup.h"
#include "recover/base/digest.h"
#include "support/workspace_builder.h"
#include "surgery/load_backup.h"
#include "surgery/surgery_fixture.h"

namespace corvane::surgery::testing {
namespace {

using recover::Json;

// Adds nothing to SurgeryFixture; the tests use its members and helpers directly.
class ApplyTest : public SurgeryFixture {};

// Includes the setuid, setgid and sticky bits. lstat reports a symlink's own mode, and a failed
// lstat is recorded as a test failure and yields 0.
[[nodiscard]] unsigned mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

// Counts the links of the entry itself: 1 means a copied file is not a hard link to a file of the
// live store.
[[nodiscard]] nlink_t links_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
  return status.st_nlink;
}

TEST_F(ApplyTest, WritesTheBackupAndReplacesTheRow) {
  const std::string original = row();
  const ReplacementPreview record = preview_now();
  const auto kv_before = tree(kv_);
  // kv_before is taken before apply, so the checks below can compare both the copy and the live
  // store against it.
  const AppliedReplacement result = apply_now(record);

  const fs::path folder(result.backup_directory);
  EXPECT_EQ(folder.parent_path(), backups_);
  EXPECT_EQ(result.preview, record);
  Json expected = record.to_json();
  // The result's JSON is the preview's JSON with backup_directory appended as the last member.
  expected.as_object()->push_back({"backup_directory", Json(folder.string())});
  EXPECT_EQ(result.to_json(), expected);

  for (const char* name : {"state.vscdb", "workspace.json", "manifest.json"}) {
    EXPECT_EQ(mode_of(folder / name), 0600u) << name;
  }
  const fs::path copy = folder / KV_COPY_NAME;
  EXPECT_EQ(mode_of(copy), 0700u);
  // The copy equals the store as it was before apply, and the live store itself is left unchanged.
  EXPECT_EQ(tree(copy), kv_before);
  for (const auto& entry : fs::directory_iterator(copy)) {
    EXPECT_EQ(mode_of(entry.path()), 0600u);
    EXPECT_EQ(links_of(entry.path()), 1u);
  }
  EXPECT_EQ(tree(kv_), kv_before);

  EXPECT_EQ(row(), scenario_.plan().state_value);
  // The stored row is the planned value, and its hash equals the one the preview recorded as the
  // modified value.
  EXPECT_EQ(recover::value_hash(row()), record.modified_value_sha256);
  EXPECT_NO_THROW(recover::integrity(recover::connect(database())));

  // Loading the backup gives back the original as state_value and the value now stored as
  // new_state_value, so the folder holds what is needed to undo the change.
  const LoadedReplacement loaded = load_replacement_backup(folder, workspace_, identity_, SOURCE);
  EXPECT_EQ(loaded.state_value, original);
  EXPECT_EQ(loaded.new_state_value, row());
}

TEST_F(ApplyTest, RefusedOnWindowsBeforeAnythingIsRead) {
  const ReplacementPreview record = preview_now();
  const auto before = tree(dir_.path());
  EXPECT_EQ(refusal([&] {
              return apply_now(record, REPLACEMENT, {}, recover::OperatingSystem::Windows);
            }),
            WINDOWS_REFUSAL);
  // The tree snapshots before and after match, so the refused apply created, changed and deleted
  // nothing.
  EXPECT_EQ(tree(dir_.path()), before);
}

TEST_F(ApplyTest, AnotherReplacementIdIsRefused) {
  const ReplacementPreview record = preview_now();
  const auto before = tree(dir_.path());
  EXPECT_EQ(refusal([&] { return apply_now(record, OTHER_REPLACEMENT); }),
            "Replacement differs from confirmed preview.");
  EXPECT_EQ(tree(dir_.path()), before);
}

TEST_F(ApplyTest, ARowChangedAfterThePreviewIsRefused) {
  const ReplacementPreview record = preview_now();
  context_plan::testing::Scenario changed = scenario_;
  context_plan::testing::set_member(changed.source, "name", Json("Renamed"));
  corvane::testing::set_state(database(), changed.state_value());
  EXPECT_EQ(refusal([&] { return apply_now(record); }),
            "Replacement differs from confirmed preview.");
  // The row changes before apply starts, so the refusal comes before the backups folder is
  // created.
  EXPECT_FALSE(fs::exists(backups_));
}

TEST_F(ApplyTest, AnotherIdentityIsRefused) {
  const ReplacementPreview record = preview_now();
  recover::WorkspaceIdentity other = identity_;
  // Only the identity differs from the one the preview was made with, so the refusal names the
  // workspace.
  other.workspace_json_sha256 = std::string(64, '0');
  EXPECT_EQ(
      refusal([&] { return apply(workspace_, SOURCE, REPLACEMENT, backups_, record, other); }),
      "Workspace differs from confirmed identity.");
}

TEST_F(ApplyTest, ARowChangedAfterTheSnapshotIsRefusedUnderTheLock) {
  const ReplacementPreview record = preview_now();
  context_plan::testing::Scenario changed = scenario_;
  context_plan::testing::set_member(changed.source, "name", Json("Renamed"));
  const std::string changed_value = changed.state_value();
  ContextHooks seams;
  // The row changes at Guard, which comes before Begin and CheckRow in the step order. The check
  // inside the transaction catches the change, the changed row stays, and no backup folder is
  // made.
  seams.observer<ApplyStep>() = [&](ApplyStep step) {
    if (step == ApplyStep::Guard) corvane::testing::set_state(database(), changed_value);
  };
  EXPECT_EQ(refusal([&] { return apply_now(record, REPLACEMENT, seams); }),
            "Native state changed before replacement.");
  EXPECT_EQ(row(), changed_value);
  EXPECT_FALSE(fs::exists(backups_));
}

// The KV copy is written while the backup writes its own files; a backup that
// then refuses keeps nothing of the copy, as though the copy had waited for it.
TEST_F(ApplyTest, ARefusedBackupKeepsNothingOfTheKvCopy) {
  const ReplacementPreview record = preview_now();
  const std::string original = corvane::testing::read_file(database());
  bool copied = false;
  ContextHooks seams;
  // workspace.json is rewritten when Backup is reported, so the backup refuses even though the
  // CopyKv step still ran.
  seams.observer<ApplyStep>() = [&](ApplyStep step) {
    if (step == ApplyStep::Backup) {
      corvane::testing::write_file(workspace_ / "workspace.json", R"({"folder":"file:///else"})");
    }
    if (step == ApplyStep::CopyKv) copied = true;
  };
  EXPECT_EQ(refusal([&] { return apply_now(record, REPLACEMENT, seams); }),
            "Workspace metadata changed.");
  EXPECT_TRUE(copied);
  EXPECT_EQ(corvane::testing::read_file(database()), original);
  // Exactly one backup folder remains. It keeps its state.vscdb but nothing of the KV copy.
  ASSERT_EQ(std::distance(fs::directory_iterator(backups_), fs::directory_iterator()), 1);
  for (const auto& folder : fs::directory_iterator(backups_)) {
    EXPECT_TRUE(fs::exists(folder.path() / "state.vscdb"));
    EXPECT_FALSE(fs::exists(folder.path() / KV_COPY_NAME));
  }
}

TEST_F(ApplyTest, ATouchedKvFileBetweenPreviewAndApplyIsAccepted) {
  const ReplacementPreview record = preview_now();
  // A KV file touched before apply begins does not lead to a refusal, unlike the one touched after
  // Begin in the next test.
  touch_kv("CURRENT");
  EXPECT_NO_THROW(static_cast<void>(apply_now(record)));
  EXPECT_EQ(row(), scenario_.plan().state_value);
}

TEST_F(ApplyTest, ATouchedKvFileDuringApplyIsRefused) {
  const ReplacementPreview record = preview_now();
  const std::string original = corvane::testing::read_file(database());
  ContextHooks seams;
  seams.observer<ApplyStep>() = [&](ApplyStep step) {
    // Touching CURRENT once the transaction has begun is caught by the KV check, and the database
    // bytes stay as they were.
    if (step == ApplyStep::Begin) touch_kv("CURRENT");
  };
  EXPECT_EQ(refusal([&] { return apply_now(record, REPLACEMENT, seams); }), "KV files changed.");
  EXPECT_EQ(corvane::testing::read_file(database()), original);
}

TEST_F(ApplyTest, HooksSeeEveryStepOnceInOrder) {
  const ReplacementPreview record = preview_now();
  // Every step is reported on the thread that called apply: CheckKv from beside
  // the row's check and CopyKv from beside the backup both run there.
  std::vector<ApplyStep> seen;
  ContextHooks seams;
  seams.observer<ApplyStep>() = [&seen](ApplyStep step) { seen.push_back(step); };
  static_cast<void>(apply_now(record, REPLACEMENT, seams));
  const std::vector<ApplyStep> expected = {
      ApplyStep::Guard,      ApplyStep::Begin,        ApplyStep::CheckRow,
      ApplyStep::CheckKv,    ApplyStep::LockedPlan,   ApplyStep::Backup,
      ApplyStep::CopyKv,     ApplyStep::LoadBackup,   ApplyStep::BeforeReplace,
      ApplyStep::ReplaceRow, ApplyStep::BeforeCommit, ApplyStep::Commit};
  // Each step appears exactly once, so a repeated or missing report fails the comparison.
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(row(), scenario_.plan().state_value);
}

TEST_F(ApplyTest, AnyFailureInsideTheTransactionLeavesTheDatabaseAsItWas) {
  const ReplacementPreview record = preview_now();
  const std::string original = corvane::testing::read_file(database());
  // Each step from Begin to Commit throws in turn, with Guard not in the list. Every case gives
  // the boundary sentence, leaves the file bytes unchanged and leaves no -journal file behind.
  for (const ApplyStep failing :
       {ApplyStep::Begin, ApplyStep::CheckRow, ApplyStep::CheckKv, ApplyStep::LockedPlan,
        ApplyStep::Backup, ApplyStep::CopyKv, ApplyStep::LoadBackup, ApplyStep::BeforeReplace,
        ApplyStep::ReplaceRow, ApplyStep::BeforeCommit, ApplyStep::Commit}) {
    ContextHooks seams;
    seams.observer<ApplyStep>() = [&](ApplyStep step) {
      if (step == failing) throw std::runtime_error("injected");
    };
    EXPECT_EQ(refusal([&] { return apply_now(record, REPLACEMENT, seams); }), BOUNDARY_SENTENCE)
        << static_cast<int>(failing);
    EXPECT_EQ(corvane::testing::read_file(database()), original) << static_cast<int>(failing);
    EXPECT_FALSE(fs::exists(database().string() + "-journal"));
  }
  // A replacement written and then refused before the commit is rolled back too.
  ContextHooks seams;
  seams.observer<ApplyStep>() = [&](ApplyStep step) {
    // A new KV key written at BeforeCommit, after ReplaceRow, brings the KV-store refusal, and the
    // row already replaced is rolled back.
    if (step == ApplyStep::BeforeCommit) write_kv("metadata:late");
  };
  EXPECT_EQ(refusal([&] { return apply_now(record, REPLACEMENT, seams); }), "KV store changed.");
  EXPECT_EQ(corvane::testing::read_file(database()), original);
}

}  // namespace
}  // namespace corvane::surgery::testing
