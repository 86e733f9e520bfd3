// load_replacement_backup(): backups recorded under earlier planner modes, and
// summaries that cannot be rebuilt.
#include "surgery/load_backup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kv_readonly/conversation.h"
#include "recover/backup.h"
#include "recover/write_transaction.h"
#include "support/workspace_builder.h"
#include "surgery/replan.h"
#include "surgery/surgery_fixture.h"

namespace corvane::surgery::testing {
namespace {

using recover::Json;

// Writes backup folders directly with make_backup and copy_kv, so a test can record any summary or
// planner mode it chooses.
class LoadBackupTest : public SurgeryFixture {
 protected:
  // The plan of `mode` as a backup folder would record it.
  [[nodiscard]] Replan plan_in(const std::optional<Json>& mode) const {
    // Each plan starts from the current row, the SOURCE conversation read from the KV store and
    // the store's manifest, and `mode` goes through to plan_step as given.
    return plan_step(row(), SOURCE, kv_readonly::read_conversation(kv_, SOURCE), REPLACEMENT,
                     Json(200), kv_manifest(kv_), mode);
  }

  // A backup folder written as apply writes one, with `summary` as its summary.
  [[nodiscard]] fs::path backup_with(const std::string& modified, const Json& summary) const {
    // make_backup gets a connection with a WriteTransaction open. Both end when this method
    // returns, after copy_kv has run.
    const recover::Connection source = recover::connect(workspace_ / recover::DB_NAME, true);
    const recover::WriteTransaction transaction(source);
    const fs::path folder =
        recover::make_backup(backups_, workspace_, identity_, source, row(), modified, summary);
    copy_kv(kv_, folder, kv_manifest(kv_), kv_files(kv_));
    return folder;
  }

  [[nodiscard]] std::string restore_outcome(const fs::path& folder) const {
    // Gives the text that refusal() makes of a restore of `folder`, which the tests compare with
    // fixed sentences.
    return refusal([&] { return restore(workspace_, identity_, SOURCE, folder); });
  }
};

TEST_F(LoadBackupTest, ABackupOfTheSecondModeIsRebuiltWithItsPlanner) {
  const std::string original = row();
  const Replan v2 = plan_in(Json("saved-summary-context-v2"));
  // The v2 plan has to differ from the default one, otherwise the test could not tell which
  // planner rebuilt it.
  EXPECT_NE(v2.state_value, plan_in(std::nullopt).state_value);
  const fs::path folder = backup_with(v2.state_value, v2.summary);
  const LoadedReplacement loaded = load_replacement_backup(folder, workspace_, identity_, SOURCE);
  EXPECT_EQ(loaded.state_value, original);
  EXPECT_EQ(loaded.new_state_value, v2.state_value);

  // With the v2 value stored as if it had been applied, the writing restore returns the recorded
  // summary and puts the original row back.
  corvane::testing::set_state(database(), v2.state_value);
  EXPECT_EQ(restore(workspace_, identity_, SOURCE, folder, recover::RestoreMode::Write),
            v2.summary);
  EXPECT_EQ(row(), original);
}

TEST_F(LoadBackupTest, AHeldOriginalChangesNothingButWhereTheBytesComeFrom) {
  const std::string original = row();
  const Replan plan = plan_in(std::nullopt);
  const fs::path folder = backup_with(plan.state_value, plan.summary);
  const LoadedReplacement alone = load_replacement_backup(folder, workspace_, identity_, SOURCE);
  EXPECT_EQ(alone.state_value, original);
  // Holding the original, the replacement or an empty string all give the same result as holding
  // nothing.
  for (const std::string& held : {original, plan.state_value, std::string()}) {
    EXPECT_EQ(load_replacement_backup(folder, workspace_, identity_, SOURCE, held), alone);
  }

  // A backup that does not rebuild is refused alike when the caller holds its
  // original.
  const fs::path broken = backup_with("{}", plan.summary);
  // A stored replacement of "{}" cannot be rebuilt from the summary, so loading is refused. The
  // next check shows that a held original gets the very same message.
  const std::string refused = refusal(
      [&] { static_cast<void>(load_replacement_backup(broken, workspace_, identity_, SOURCE)); });
  EXPECT_NE(refused, context_plan::testing::ACCEPTED);
  EXPECT_EQ(
      refusal([&] {
        static_cast<void>(load_replacement_backup(broken, workspace_, identity_, SOURCE, original));
      }),
      refused);
}

TEST_F(LoadBackupTest, ABackupOfTheFirstModeIsRebuiltWithItsPlanner) {
  const Replan v1 = plan_in(Json("saved-summary-context-v1"));
  const fs::path folder = backup_with(v1.state_value, v1.summary);
  EXPECT_EQ(load_replacement_backup(folder, workspace_, identity_, SOURCE).new_state_value,
            v1.state_value);
}

TEST_F(LoadBackupTest, AnUnknownModeIsRefused) {
  Replan plan = plan_in(std::nullopt);
  // Only recovery_mode changes, and an unknown mode text is refused with the unsupported-format
  // sentence.
  context_plan::testing::set_member(*plan.summary.as_object(), "recovery_mode",
                                    Json("saved-summary-context-v9"));
  EXPECT_EQ(restore_outcome(backup_with(plan.state_value, plan.summary)),
            "Unsupported backup recovery format.");
}

TEST_F(LoadBackupTest, AModeThatIsNotTextIsRefused) {
  // A number, a null and an array holding a mode text are each refused like an unknown text, since
  // the mode must be text itself.
  for (const Json& mode :
       {Json(3), Json(), Json(recover::JsonArray{Json("saved-summary-context-v3")})}) {
    Replan plan = plan_in(std::nullopt);
    context_plan::testing::set_member(*plan.summary.as_object(), "recovery_mode", mode);
    EXPECT_EQ(restore_outcome(backup_with(plan.state_value, plan.summary)),
              "Unsupported backup recovery format.")
        << recover::dump_json(mode);
  }
}

TEST_F(LoadBackupTest, ASummaryWithoutItsIdsFailsAtTheBoundary) {
  // Without replacement_id or keep_limit, restore gives the general boundary sentence and not a
  // refusal of its own.
  for (const char* missing : {"replacement_id", "keep_limit"}) {
    Replan plan = plan_in(std::nullopt);
    context_plan::testing::remove_member(*plan.summary.as_object(), missing);
    EXPECT_EQ(restore_outcome(backup_with(plan.state_value, plan.summary)), BOUNDARY_SENTENCE)
        << missing;
  }
}

TEST_F(LoadBackupTest, ASummaryWithoutAKvManifestIsRefused) {
  Replan plan = plan_in(std::nullopt);
  context_plan::testing::remove_member(*plan.summary.as_object(), "kv_manifest");
  const recover::Connection source = recover::connect(workspace_ / recover::DB_NAME, true);
  const recover::WriteTransaction transaction(source);
  // The folder is made without copy_kv, and the summary lacks kv_manifest, so restore reports the
  // missing manifest.
  const fs::path folder = recover::make_backup(backups_, workspace_, identity_, source, row(),
                                               plan.state_value, plan.summary);
  EXPECT_EQ(restore_outcome(folder), "Missing backup KV manifest.");
}

TEST_F(LoadBackupTest, AnotherConversationIsRefused) {
  // A folder from a real apply is loaded for the AFTER conversation instead of SOURCE.
  const fs::path folder = applied_folder();
  EXPECT_EQ(refusal([&] {
              return load_replacement_backup(folder, workspace_, identity_,
                                             context_plan::testing::AFTER);
            }),
            "Backup operation or conversation mismatch.");
}

}  // namespace
}  // namespace corvane::surgery::testing
