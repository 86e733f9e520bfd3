// A desktop logging out sends the window SIGTERM. The window holds the termination
// signals off in every thread from its start (this test program's main does the
// same, before Qt starts); a signal ends it at once outside a write, and only
// after a write has rolled back or committed otherwise. The real fake `ps` sends
// the signal from inside the recovery's guard, as another process would.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>

#include "app/recovery_texts.h"
#include "app/texts.h"
#include "recover/platform/interruption.h"
#include "recover/state_db.h"
#include "recover/workspace_paths.h"
#include "workspace_window.h"

namespace corvane::gui::testing {
namespace {

namespace fs = std::filesystem;

// Takes a pending SIGTERM, which every thread of this program holds off.
void take_sigterm() {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, SIGTERM);
  const timespec no_wait{};
  static_cast<void>(::sigtimedwait(&one, nullptr, &no_wait));
}

class SignalWindowTest : public WorkspaceWindow {
 protected:
  void SetUp() override {
    WorkspaceWindow::SetUp();
    workspace_ = add_workspace();
    original_ = row();
  }
  void TearDown() override {
    take_sigterm();
    WorkspaceWindow::TearDown();
  }

  // The window's options, with the end of the program recorded: the signal is
  // taken and the window goes on for the test to look at.
  [[nodiscard]] DesktopOptions recorded() {
    DesktopOptions options;
    options.end_by_signal = [this] {
      ++ends_;
      busy_at_end_ = desktop_->busy();
      take_sigterm();
    };
    return options;
  }

  [[nodiscard]] std::string row() const {
    return recover::read_state(workspace_ / recover::DB_NAME);
  }

  // No journal beside the database, and the database file alone whole.
  void expect_database_whole() const {
    const fs::path database = workspace_ / recover::DB_NAME;
    EXPECT_FALSE(fs::exists(fs::path(database.string() + "-journal")));
    const fs::path alone = dir_.path() / "alone";
    fs::create_directories(alone);
    fs::copy_file(database, alone / recover::DB_NAME, fs::copy_options::overwrite_existing);
    EXPECT_NO_THROW(static_cast<void>(recover::read_state(alone / recover::DB_NAME)));
  }

  void review(DesktopOptions options) {
    open(std::move(options));
    pass_check();
    scan_source();
    click(app::PREVIEW_BUTTON);
    ASSERT_NE(desktop_->plan(), nullptr) << status_shown();
  }

  fs::path workspace_;
  std::string original_;
  int ends_ = 0;
  bool busy_at_end_ = false;
};

TEST_F(SignalWindowTest, ASignalDuringTheRecoveryRollsItBackBeforeTheWindowEnds) {
  review(recorded());
  set_ps_mode(PsMode::Terminate);
  dialogs_.answers.push_back(true);
  click(app::APPLY_BUTTON);
  EXPECT_EQ(status_shown(), refused(recover::INTERRUPTED));
  EXPECT_EQ(ends_, 1);
  EXPECT_FALSE(busy_at_end_);
  EXPECT_EQ(row(), original_);
  expect_database_whole();
}

TEST_F(SignalWindowTest, ASignalAfterTheCommitLetsTheRecoveryComplete) {
  DesktopOptions options = recorded();
  options.recovery_seams.before_token = [] { static_cast<void>(::kill(::getpid(), SIGTERM)); };
  review(std::move(options));
  dialogs_.answers.push_back(true);
  click(app::APPLY_BUTTON);
  EXPECT_EQ(status_shown(), app::STATUS_RECOVERY_COMPLETE);
  EXPECT_EQ(ends_, 1);
  EXPECT_NE(row(), original_);
  expect_database_whole();
}

TEST_F(SignalWindowTest, ASignalDuringTheUndoRollsItBack) {
  review(recorded());
  dialogs_.answers.push_back(true);
  click(app::APPLY_BUTTON);
  ASSERT_NE(desktop_->rollback(), nullptr) << status_shown();
  const std::string recovered = row();
  set_ps_mode(PsMode::Terminate);
  dialogs_.answers.push_back(true);
  click(app::ROLLBACK_BUTTON);
  EXPECT_EQ(status_shown(), refused(recover::INTERRUPTED));
  EXPECT_EQ(ends_, 1);
  EXPECT_EQ(row(), recovered);
  expect_database_whole();
}

TEST_F(SignalWindowTest, OutsideAWriteASignalEndsTheWindowAtOnceEvenDuringAJob) {
  open(recorded());
  static_cast<void>(::kill(::getpid(), SIGTERM));
  ASSERT_TRUE(wait_until([this] { return ends_ == 1; }, 5000));
  EXPECT_FALSE(busy_at_end_);

  // A check that waits on its process listing: reading never holds the signal.
  set_ps_mode(PsMode::Gate);
  QTest::mouseClick(widgets().retry, Qt::LeftButton);
  ASSERT_TRUE(desktop_->busy());
  static_cast<void>(::kill(::getpid(), SIGTERM));
  EXPECT_TRUE(wait_until([this] { return ends_ == 2; }, 5000));
  EXPECT_TRUE(busy_at_end_);
  release_ps();
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
}

}  // namespace
}  // namespace corvane::gui::testing
