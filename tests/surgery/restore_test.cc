// restore(): the dry run, the undo, and the refusals of a changed row or KV store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "recover/backup.h"
#include "support/workspace_builder.h"
#include "surgery/surgery_fixture.h"

namespace corvane::surgery::testing {
namespace {

using recover::Json;

class RestoreTest : public SurgeryFixture {
 protected:
  [[nodiscard]] Json restore_now(
      const fs::path& folder, bool apply_change, const ContextHooks& hooks = {},
      recover::OperatingSystem system = recover::current_operating_system()) const {
    return restore(workspace_, identity_, SOURCE, folder,
                   apply_change ? recover::RestoreMode::Write : recover::RestoreMode::VerifyOnly,
                   system, hooks);
  }
};

TEST_F(RestoreTest, DryRunWithoutApplyVerifiesAndChangesNothing) {
  const ReplacementPreview record = preview_now();
  const fs::path folder(apply_now(record).backup_directory);
  const Json summary = record.summary;
  const auto before = tree(dir_.path());
  EXPECT_EQ(restore_now(folder, false), summary);
  EXPECT_EQ(tree(dir_.path()), before);
}

TEST_F(RestoreTest, BringsBackTheOriginalRowByteForByte) {
  const std::string original = row();
  const ReplacementPreview record = preview_now();
  const fs::path folder(apply_now(record).backup_directory);
  const auto backup_before = tree(folder);
  EXPECT_EQ(restore_now(folder, true), record.summary);
  EXPECT_EQ(row(), original);
  EXPECT_NO_THROW(recover::integrity(recover::connect(database())));
  EXPECT_EQ(tree(folder), backup_before);
  EXPECT_EQ(refusal([&] { return restore_now(folder, true); }),
            "Current native state is not the exact replacement value.");
}

TEST_F(RestoreTest, RefusedOnWindows) {
  const fs::path folder = applied_folder();
  EXPECT_EQ(
      refusal([&] { return restore_now(folder, true, {}, recover::OperatingSystem::Windows); }),
      WINDOWS_REFUSAL);
}

TEST_F(RestoreTest, AnotherIdentityIsRefused) {
  const fs::path folder = applied_folder();
  recover::WorkspaceIdentity other = identity_;
  other.workspace_inode += 1;
  EXPECT_EQ(refusal([&] {
              return restore(workspace_, other, SOURCE, folder, recover::RestoreMode::Write);
            }),
            "Workspace differs from restore identity.");
}

TEST_F(RestoreTest, AKvWriteAfterApplyIsRefused) {
  const fs::path folder = applied_folder();
  const std::string replaced = row();
  write_kv("metadata:" + std::string(context_plan::testing::BEFORE));
  EXPECT_EQ(refusal([&] { return restore_now(folder, true); }), "KV store changed.");
  EXPECT_EQ(row(), replaced);
}

TEST_F(RestoreTest, AChangedRowIsRefused) {
  const fs::path folder = applied_folder();
  corvane::testing::set_state(database(), scenario_.state_value());
  EXPECT_EQ(refusal([&] { return restore_now(folder, false); }),
            "Current native state is not the exact replacement value.");
}

TEST_F(RestoreTest, ARowChangedUnderTheLockIsRefusedAndRolledBack) {
  const fs::path folder = applied_folder();
  const std::string replaced = row();
  ContextHooks seams;
  seams.observer<RestoreStep>() = [&](RestoreStep step) {
    if (step == RestoreStep::Begin) corvane::testing::set_state(database(), "{}");
  };
  EXPECT_EQ(refusal([&] { return restore_now(folder, true, seams); }),
            "Native state changed before restore.");
  corvane::testing::set_state(database(), replaced);
  const std::string bytes = corvane::testing::read_file(database());
  for (const RestoreStep failing :
       {RestoreStep::ReloadBackup, RestoreStep::BeforeReplace, RestoreStep::ReplaceRow,
        RestoreStep::BeforeCommit, RestoreStep::Commit}) {
    ContextHooks failing_seams;
    failing_seams.observer<RestoreStep>() = [&](RestoreStep step) {
      if (step == failing) throw std::runtime_error("injected");
    };
    EXPECT_EQ(refusal([&] { return restore_now(folder, true, failing_seams); }), BOUNDARY_SENTENCE);
    EXPECT_EQ(corvane::testing::read_file(database()), bytes);
  }
}

TEST_F(RestoreTest, AHardLinkedKvCopyIsRefused) {
  const fs::path folder = applied_folder();
  const fs::path link = dir_ / "extra-link";
  ASSERT_EQ(::link((folder / KV_COPY_NAME / "CURRENT").c_str(), link.c_str()), 0);
  EXPECT_EQ(refusal([&] { return restore_now(folder, false); }),
            "Backup KV files must be private unlinked copies.");
}

}  // namespace
}  // namespace corvane::surgery::testing
