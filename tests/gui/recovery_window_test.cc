// Step 4 of the window on real workspaces: review, confirm, recover and undo, with
// the dialogs answered by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "app/backup_folder.h"
#include "app/recovery_texts.h"
#include "app/review.h"
#include "app/texts.h"
#include "gui/view/qt_text.h"
#include "gui/view/workspace_table.h"
#include "recover/base/path_text.h"
#include "recover/state_db.h"
#include "support/scanned_workspace.h"
#include "support/workspace_builder.h"
#include "surgery/surgery_fixture.h"
#include "workspace_window.h"

namespace corvane::gui::testing {
namespace {

namespace fs = std::filesystem;

// Fixture for step 4: each test starts with one added workspace and original_, its state before
// any window action. Comparing row() with original_ then shows whether a recovery or an undo
// wrote. Dialog answers and folders are queued before the click that asks for them.
class RecoveryWindowTest : public WorkspaceWindow {
 protected:
  void SetUp() override {
    // The base setup runs first, then the workspace is added and its untouched state read, before
    // any window opens.
    WorkspaceWindow::SetUp();
    workspace_ = add_workspace();
    original_ = row();
  }

  [[nodiscard]] std::string row() const {
    // Re-reads the database on each call, so two calls around a step show whether anything wrote
    // in between.
    return recover::read_state(workspace_ / recover::DB_NAME);
  }
  // The private backup root inside the recovery folder; a confirmed recovery leaves it at mode
  // 0700, and one already at 0755 is refused.
  [[nodiscard]] fs::path backup_root() const { return recovery_folder() / ".quarantine-backups"; }

  // Opens the window, scans and reviews the conversation SOURCE.
  void review(DesktopOptions options = {}) {
    open(std::move(options));
    pass_check();
    scan_source();
    // A failed ASSERT here returns only from this helper, so the calling test goes on; the
    // streamed status shows why no plan was made.
    click(app::PREVIEW_BUTTON);
    ASSERT_NE(desktop_->plan(), nullptr) << status_shown();
  }

  // Reviews, then confirms with `answer`.
  void recover(DesktopOptions options = {}) {
    review(std::move(options));
    // The true answer is queued before the click because the confirmation question is asked during
    // it.
    dialogs_.answers.push_back(true);
    click(app::APPLY_BUTTON);
  }

  // The added workspace; row() reads recover::DB_NAME inside it.
  fs::path workspace_;
  std::string original_;
};

TEST_F(RecoveryWindowTest, ReviewingWithoutAConversationOrAFolderOnlySetsTheStatus) {
  open();
  pass_check();
  discover();
  click_table_row(0);
  click(app::SCAN_BUTTON);
  // ps_calls() is checked at the end, showing that neither preview click started a process
  // listing.
  set_ps_mode(PsMode::Closed);
  click(app::PREVIEW_BUTTON);
  EXPECT_EQ(status_shown(), app::STATUS_SELECT_CONVERSATION);
  click_candidate(1);
  // Field 2 is the backup folder field; only spaces there still ends at the same status with no
  // plan.
  type_into(2, "  ");
  click(app::PREVIEW_BUTTON);
  EXPECT_EQ(status_shown(), app::STATUS_SELECT_CONVERSATION);
  EXPECT_EQ(ps_calls(), 0);
  EXPECT_EQ(desktop_->plan(), nullptr);
}

TEST_F(RecoveryWindowTest, AFolderThatCannotHoldTheBackupIsShownUnderTheFieldBeforeAnyJob) {
  fs::create_directories(dir_ / "readable");
  // home is set to dir_ so that "~" later resolves to dir_.
  open({.storage_root = {}, .home = dir_.path().string()});
  pass_check();
  scan_source();
  const std::vector<WorkspaceTable::Cells> rows = table_rows();
  // Generation, status and rows are taken once, so each refused folder can be shown to have
  // dropped nothing already loaded.
  const std::uint64_t generation = desktop_->assessment_generation();
  const std::string status = status_shown();
  struct Case {
    std::string typed;
    std::string_view problem;
  };
  const Case cases[] = {
      {"corvane-backups", app::FOLDER_RELATIVE},
      {(storage_root() / "backups").string(), app::FOLDER_INSIDE_STORAGE},
      {(dir_ / "missing" / "backups").string(), app::FOLDER_PARENT_MISSING},
      {"/proc/1/backups", app::FOLDER_NOT_WRITABLE},
  };
  set_ps_mode(PsMode::Closed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    type_into(2, c.typed);
    EXPECT_TRUE(widgets().folder_problem->isVisible());
    EXPECT_EQ(widgets().folder_problem->text().toStdString(), c.problem);
    EXPECT_FALSE(widgets().preview_button->isEnabled());
    // Clicking the disabled button must do nothing: no job, same status, same table.
    click(app::PREVIEW_BUTTON);
    // Nothing ran and nothing loaded was dropped.
    EXPECT_EQ(ps_calls(), 0);
    EXPECT_EQ(status_shown(), status);
    EXPECT_TRUE(desktop_->ready());
    EXPECT_TRUE(desktop_->scan_result().has_value());
    EXPECT_EQ(table_rows(), rows);
    EXPECT_EQ(desktop_->assessment_generation(), generation);
  }
  // The inside-storage case never created the folder it named.
  EXPECT_FALSE(fs::exists(storage_root() / "backups"));

  // "~" is the home folder; the review plans with the folder it names.
  type_into(2, "~/readable");
  EXPECT_FALSE(widgets().folder_problem->isVisible());
  EXPECT_TRUE(widgets().preview_button->isEnabled());
  click(app::PREVIEW_BUTTON);
  ASSERT_NE(desktop_->plan(), nullptr) << status_shown();
  // "~/readable" with home dir_ gives dir_/readable, and the plan's backup root is its
  // .quarantine-backups child.
  EXPECT_EQ(desktop_->plan()->recovery_folder, dir_ / "readable");
  EXPECT_NE(details_shown().find("Private backup root: " +
                                 (dir_ / "readable" / ".quarantine-backups").string()),
            std::string::npos);
}

TEST_F(RecoveryWindowTest, TheSuggestedFolderFollowsTheStorageRootUntilThePersonEditsIt) {
  open();
  pass_check();
  discover();
  EXPECT_EQ(variables().folder.get(), recovery_folder().string());
  const fs::path other = dir_ / "Other" / "workspaceStorage";
  type_into(0, other.string());
  // The suggestion is the storage root with "-recovery" added: dir_/Other/workspaceStorage gives
  // dir_/Other/workspaceStorage-recovery.
  EXPECT_EQ(variables().folder.get(), (dir_ / "Other" / "workspaceStorage-recovery").string());
  type_into(2, (dir_ / "mine").string());
  // Once field 2 was typed into, changing the storage root no longer rewrites it.
  type_into(0, storage_root().string());
  EXPECT_EQ(variables().folder.get(), (dir_ / "mine").string());
}

TEST_F(RecoveryWindowTest, AStateChangedBetweenScanAndReviewIsRefused) {
  open();
  pass_check();
  scan_source();
  // The state is rewritten after the scan, so the preview compares it with what was scanned and
  // refuses.
  corvane::testing::set_state(workspace_ / recover::DB_NAME,
                              corvane::testing::recoverable_state({.exchanges = 5}));
  click(app::PREVIEW_BUTTON);
  EXPECT_EQ(status_shown(), refused(app::STATE_CHANGED_SINCE_SCAN));
  EXPECT_EQ(desktop_->plan(), nullptr);
}

TEST_F(RecoveryWindowTest, ASuccessfulReviewShowsThePlanAndWritesNothing) {
  open();
  pass_check();
  scan_source();
  // A snapshot of the whole tree, so the review can be shown to have created or changed nothing,
  // not even the recovery folder.
  const auto before = corvane::testing::tree(dir_.path());
  click(app::PREVIEW_BUTTON);
  ASSERT_NE(desktop_->plan(), nullptr);
  EXPECT_EQ(corvane::testing::tree(dir_.path()), before);
  EXPECT_FALSE(fs::exists(recovery_folder()));
  const app::Preview& plan = *desktop_->plan();
  EXPECT_EQ(details_shown(), app::review_details(plan));
  EXPECT_EQ(details_shown().rfind("Review your recovery plan\n\n" + app::describe(plan), 0), 0U);
  // At least four digits, so the grouping in the details text is exercised.
  const std::string bytes = plan.result().find("context_bytes")->as_integer()->digits;
  ASSERT_GE(bytes.size(), 4U);
  EXPECT_NE(details_shown().find("; " + app::group_thousands(bytes) + " bytes of context."),
            std::string::npos);
  EXPECT_NE(details_shown().find("Active conversations: 3 → 3."), std::string::npos);
  EXPECT_EQ(status_shown(), app::STATUS_FINISHED);
  EXPECT_TRUE(widgets().apply_button->isEnabled());
  // Any write to the folder drops the plan.
  type_into(2, recovery_folder().string());
  EXPECT_EQ(desktop_->plan(), nullptr);
  EXPECT_FALSE(widgets().apply_button->isEnabled());
}

TEST_F(RecoveryWindowTest, AnsweringNoKeepsThePlan) {
  review();
  // The same shared_ptr must remain after the no, proving the plan was kept rather than rebuilt.
  const std::shared_ptr<const app::Preview> plan = desktop_->plan();
  dialogs_.answers.push_back(false);
  click(app::APPLY_BUTTON);
  ASSERT_EQ(dialogs_.shown.size(), 1U);
  EXPECT_EQ(dialogs_.shown[0].kind, "question");
  EXPECT_EQ(dialogs_.shown[0].title, "Back up and recover");
  EXPECT_EQ(dialogs_.shown[0].text, app::confirm_question(*plan));
  EXPECT_EQ(desktop_->plan(), plan);
  EXPECT_TRUE(widgets().apply_button->isEnabled());
  EXPECT_EQ(row(), original_);
}

TEST_F(RecoveryWindowTest, AConfirmedRecoveryBacksUpRecoversAndOffersUndo) {
  recover();
  // Both the recovery folder and its backup root are created with mode 0700.
  EXPECT_EQ(corvane::testing::mode_of(recovery_folder()), 0700U);
  EXPECT_EQ(corvane::testing::mode_of(backup_root()), 0700U);
  EXPECT_NE(row(), original_);
  EXPECT_EQ(desktop_->plan(), nullptr);
  // The workspace and candidate lists are emptied after a recovery.
  EXPECT_EQ(widgets().workspace_list->size(), 0);
  EXPECT_EQ(widgets().candidate_list->count(), 0);
  EXPECT_EQ(status_shown(), app::STATUS_RECOVERY_COMPLETE);
  ASSERT_NE(desktop_->rollback(), nullptr);
  const app::Rollback& token = *desktop_->rollback();
  // Each backup is a folder directly under the backup root.
  EXPECT_EQ(token.backup.parent_path(), backup_root());
  EXPECT_EQ(details_shown(), app::recovery_success_text(token.backup, true));
  EXPECT_TRUE(details_shown().ends_with(app::UNDO_AVAILABLE));
  EXPECT_TRUE(widgets().rollback_button->isEnabled());
  EXPECT_FALSE(widgets().apply_button->isEnabled());
}

TEST_F(RecoveryWindowTest, TheReviewedPlanGoesWhenTheRecoveryStarts) {
  review();
  ASSERT_FALSE(details_shown().empty());
  // Gate holds the process listing, so the job can be watched while busy: the reviewed details are
  // already empty, then release_ps lets it finish.
  set_ps_mode(PsMode::Gate);
  dialogs_.answers.push_back(true);
  // Clicked directly; the test then polls until the listing has been called once.
  QTest::mouseClick(widgets().apply_button, Qt::LeftButton);
  ASSERT_TRUE(wait_until([] { return ps_calls() == 1; }));
  EXPECT_TRUE(desktop_->busy());
  EXPECT_EQ(details_shown(), "");
  release_ps();
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  EXPECT_EQ(status_shown(), app::STATUS_RECOVERY_COMPLETE);
}

TEST_F(RecoveryWindowTest, AnOpenBackupRootIsRefused) {
  fs::create_directories(backup_root());
  // An existing root open to others is refused before any write, so the row is unchanged and there
  // is no token.
  fs::permissions(backup_root(), fs::perms(0755));
  recover();
  EXPECT_EQ(status_shown(), refused(app::ROOT_NOT_PRIVATE));
  EXPECT_EQ(row(), original_);
  EXPECT_EQ(desktop_->rollback(), nullptr);
}

TEST_F(RecoveryWindowTest, WithoutATokenTheTextSaysUndoIsUnavailable) {
  DesktopOptions options;
  // The seam throws after the recovery wrote, as the changed row shows, so the recovery still
  // completes but without an undo token.
  options.recovery_seams.before_token = [] { throw std::runtime_error("no token"); };
  recover(std::move(options));
  EXPECT_NE(row(), original_);
  EXPECT_EQ(status_shown(), app::STATUS_RECOVERY_COMPLETE);
  EXPECT_TRUE(details_shown().ends_with(app::UNDO_UNAVAILABLE));
  EXPECT_EQ(desktop_->rollback(), nullptr);
  EXPECT_FALSE(widgets().rollback_button->isEnabled());
}

TEST_F(RecoveryWindowTest, UndoAfterTheDatabaseChangedIsRefusedAndKeepsTheToken) {
  recover();
  const std::shared_ptr<const app::Rollback> token = desktop_->rollback();
  ASSERT_NE(token, nullptr);
  const std::string recovered = row();
  // Changing the change counter byte makes the database differ from the one the recovery left, so
  // undo is refused.
  corvane::testing::flip_change_counter_byte(workspace_ / recover::DB_NAME);
  dialogs_.answers.push_back(true);
  click(app::ROLLBACK_BUTTON);
  EXPECT_EQ(status_shown(),
            refused("Database changed since quarantine. Rollback after new work is refused."));
  // The token is the same pointer, so a later undo can still use it.
  EXPECT_EQ(desktop_->rollback(), token);
  EXPECT_EQ(row(), recovered);
  // Usable again after the next passed check.
  EXPECT_FALSE(widgets().rollback_button->isEnabled());
  // The rollback button comes back only after a passed check.
  pass_check();
  EXPECT_TRUE(widgets().rollback_button->isEnabled());
}

TEST_F(RecoveryWindowTest, ACompletedUndoRestoresClearsTheTokenAndSaysSo) {
  recover();
  const std::shared_ptr<const app::Rollback> token = desktop_->rollback();
  ASSERT_NE(token, nullptr);
  dialogs_.answers.push_back(true);
  click(app::ROLLBACK_BUTTON);
  ASSERT_EQ(dialogs_.shown.back().title, "Undo recovery");
  EXPECT_EQ(dialogs_.shown.back().text, app::rollback_question(*token));
  EXPECT_EQ(row(), original_);
  EXPECT_EQ(desktop_->rollback(), nullptr);
  EXPECT_FALSE(widgets().rollback_button->isEnabled());
  EXPECT_EQ(widgets().workspace_list->size(), 0);
  EXPECT_EQ(details_shown(), app::undone_text(*token));
  EXPECT_EQ(status_shown(), app::STATUS_UNDONE);
  // Undo keeps the backup folder.
  EXPECT_TRUE(fs::exists(token->backup));
}

TEST_F(RecoveryWindowTest, UndoAnsweredNoChangesNothing) {
  recover();
  const std::string recovered = row();
  // No answer is queued, and the test expects this to act as a no: token and recovered row stay.
  click(app::ROLLBACK_BUTTON);
  EXPECT_NE(desktop_->rollback(), nullptr);
  EXPECT_EQ(row(), recovered);
}

// A new window, as after the program was closed and opened again: the recovery's
// own undo token is gone, and only its backup folder is left.
TEST_F(RecoveryWindowTest, AnEarlierWindowsRecoveryIsUndoneFromItsBackupFolder) {
  recover();
  const std::shared_ptr<const app::Rollback> earlier = desktop_->rollback();
  ASSERT_NE(earlier, nullptr);
  ASSERT_NE(row(), original_);
  // A second open() gives a window with no token, so undo must go through the backup folder.
  open();
  pass_check();
  EXPECT_EQ(desktop_->rollback(), nullptr);

  // Answered no: checked, asked, nothing changed.
  const std::string recovered = row();
  // The picker is given the backup folder; with no answer queued the question is declined.
  dialogs_.folders.push_back(recover::path_text(earlier->backup));
  click(app::UNDO_FOLDER_BUTTON);
  ASSERT_EQ(dialogs_.shown.back().kind, "question");
  EXPECT_EQ(dialogs_.shown.back().text, app::rollback_question(*earlier));
  EXPECT_EQ(details_shown(), app::UNDO_DECLINED);
  EXPECT_EQ(row(), recovered);

  dialogs_.folders.push_back(recover::path_text(earlier->backup));
  dialogs_.answers.push_back(true);
  click(app::UNDO_FOLDER_BUTTON);
  // The confirmed undo runs as a job, so the test waits until the window is no longer busy.
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  EXPECT_EQ(status_shown(), app::STATUS_UNDONE);
  EXPECT_EQ(details_shown(), app::undone_text(*earlier));
  EXPECT_EQ(row(), original_);
  EXPECT_TRUE(fs::exists(earlier->backup));
}

TEST_F(RecoveryWindowTest, AnUndoFromAFolderRefusesAStateChangedSinceTheRecovery) {
  recover();
  const std::shared_ptr<const app::Rollback> earlier = desktop_->rollback();
  ASSERT_NE(earlier, nullptr);
  // Saved again since: the state is no longer the one the recovery wrote.
  corvane::testing::set_state(workspace_ / recover::DB_NAME, original_);
  open();
  pass_check();
  const std::size_t asked = dialogs_.shown.size();
  dialogs_.folders.push_back(recover::path_text(earlier->backup));
  dialogs_.answers.push_back(true);
  click(app::UNDO_FOLDER_BUTTON);
  EXPECT_EQ(status_shown(), refused("Current native state is not the exact replacement value."));
  // The folder was asked for; the question never came.
  EXPECT_EQ(dialogs_.shown.size(), asked + 1);
  EXPECT_EQ(row(), original_);
}

TEST_F(RecoveryWindowTest, OnWindowsAReviewWorksButApplyStaysDisabled) {
  // On Windows a review is built and shown, but apply stays disabled.
  review({.storage_root = "", .system = recover::OperatingSystem::Windows});
  EXPECT_EQ(details_shown(), app::review_details(*desktop_->plan()));
  EXPECT_FALSE(widgets().apply_button->isEnabled());
  EXPECT_TRUE(widgets().preview_button->isEnabled());
}

TEST_F(RecoveryWindowTest, TheBackupPickerWritesTheFolderAndDropsThePlan) {
  review();
  dialogs_.folders.push_back((dir_ / "elsewhere").string());
  click(app::CHOOSE_FOLDER_BUTTON);
  EXPECT_EQ(dialogs_.shown.back().title, "Choose where to keep your backup");
  // The picked folder is written into the field, which drops the reviewed plan.
  EXPECT_EQ(variables().folder.get(), (dir_ / "elsewhere").string());
  EXPECT_EQ(desktop_->plan(), nullptr);
}

// The data root below "Jos" and the Latin-1 byte of é, a name that is not UTF-8:
// the fields and the texts hold each path as text, every undecodable byte as the
// lone surrogate U+DC80 + byte, and what the window reads back from them reaches
// the same folders.
class LatinHomeWindowTest : public RecoveryWindowTest {
 protected:
  // The byte 0xE9 alone is not valid UTF-8, so every path below home has an undecodable byte.
  [[nodiscard]] fs::path home() const override { return dir_ / "Jos\xE9"; }
  [[nodiscard]] std::string label_text(const QLabel* label) const {
    // Read back through from_qstring, the same conversion the view uses, so texts compare byte for
    // byte with the app's functions.
    return from_qstring(label->text());
  }
};

TEST_F(LatinHomeWindowTest, RecoversAndUndoesWithEachPathShownAsText) {
  // Byte 0xE9 as the lone surrogate U+DCE9, written ED B3 A9; the slashes on both sides make it
  // match only the whole folder name.
  constexpr std::string_view HOME_TEXT = "/Jos\xED\xB3\xA9/";
  recover();
  EXPECT_EQ(from_qstring(entry(0)->text()), recover::path_text(storage_root()));
  EXPECT_NE(from_qstring(entry(0)->text()).find(HOME_TEXT), std::string::npos);
  EXPECT_EQ(from_qstring(entry(2)->text()), recover::path_text(recovery_folder()));
  EXPECT_EQ(corvane::testing::mode_of(backup_root()), 0700U);
  EXPECT_NE(row(), original_);

  const std::shared_ptr<const app::Rollback> token = desktop_->rollback();
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(token->backup.parent_path(), backup_root());
  EXPECT_TRUE(fs::is_directory(token->backup));
  const std::string success = label_text(widgets().details);
  EXPECT_EQ(success, app::recovery_success_text(token->backup, true));
  // The success text holds the path with the escaped byte, after the plain dir_ prefix.
  EXPECT_NE(success.find(std::string("Backup location: ") + dir_.path().string() +
                         std::string(HOME_TEXT)),
            std::string::npos)
      << success;

  dialogs_.answers.push_back(true);
  click(app::ROLLBACK_BUTTON);
  EXPECT_EQ(dialogs_.shown.back().text, app::rollback_question(*token));
  // Undo returns the exact original state even with the undecodable byte in every path.
  EXPECT_EQ(row(), original_);
  EXPECT_EQ(desktop_->rollback(), nullptr);
  EXPECT_EQ(label_text(widgets().details), app::undone_text(*token));
}

}  // namespace
}  // namespace corvane::gui::testing
