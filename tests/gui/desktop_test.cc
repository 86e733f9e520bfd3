// The recovery window driven through its real widgets, with the real process
// guard running a fake `ps` (window_harness.h).
#include "gui/view/desktop.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <memory>
#include <stdexcept>

#include "app/texts.h"
#include "gui/view/workspace_table.h"
#include "recover/base/errors.h"
#include "recover/process_listing.h"
#include "window_harness.h"

namespace corvane::gui {
namespace {

using testing::FakeDialogs;
using testing::find_button;
using testing::PsMode;
using testing::qstr;
using testing::refused;
using testing::wait_until;

constexpr const char* STORAGE_ROOT = "/home/ada/.config/Code/User/workspaceStorage";

// Each test gets a fresh window whose fake `ps` starts in Closed mode, so a check passes unless
// the test picks another mode first. TearDown releases any gated listing and waits until no job is
// running, so no worker outlives the test.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mode is set before the Desktop exists, so any listing the window starts already sees
    // Closed rather than whatever the previous test left behind.
    testing::set_ps_mode(PsMode::Closed);
    desktop_ = std::make_unique<Desktop>(dialogs_, DesktopOptions{.storage_root = STORAGE_ROOT});
    desktop_->window().show();
    // The window must be exposed before a test clicks or grabs it; a failed assertion here stops
    // the test before its body runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop_->window()));
  }

  // The order matters: waiting for `busy()` to clear before `release_ps()` would time out whenever
  // a gated worker is still held at the fake `ps`.
  void TearDown() override {
    // A test that stopped half-way must not leave a listing waiting at the gate.
    testing::release_ps();
    // `desktop_` stays null only when `make_unique` threw in SetUp, and then there is no job to
    // wait for.
    if (desktop_ != nullptr) {
      ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
    }
  }

  [[nodiscard]] QWidget& window() { return desktop_->window(); }
  [[nodiscard]] const DesktopWidgets& widgets() const { return desktop_->widgets(); }
  // Reads the label the user sees, not `variables().status`, so a sentence that reaches the
  // variable but not the screen fails the test.
  [[nodiscard]] std::string status_shown() const { return widgets().status->text().toStdString(); }

  // Clicks Retry and waits for the check to complete.
  void run_check(PsMode mode) {
    // Clicking Retry must leave the window busy at once, because the check runs as a job off the
    // event loop. The ASSERTs leave only this helper on failure, so callers go on after a failed
    // check.
    testing::set_ps_mode(mode);
    QTest::mouseClick(widgets().retry, Qt::LeftButton);
    ASSERT_TRUE(desktop_->busy());
    ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  }

  // Starts a check that waits at the gate until release_ps().
  void start_gated_check() {
    // Gate mode holds the fake `ps` until `release_ps()`. Waiting for its first call makes sure
    // the worker has reached the listing, so the caller sees a job that is truly in progress.
    testing::set_ps_mode(PsMode::Gate);
    QTest::mouseClick(widgets().retry, Qt::LeftButton);
    ASSERT_TRUE(desktop_->busy());
    ASSERT_TRUE(wait_until([] { return testing::ps_calls() == 1; }));
  }

  // The buttons, entries, check boxes and lists that accept input now.
  [[nodiscard]] std::vector<QWidget*> usable_inputs() {
    // Labels and frames are left out, and `isVisible()` is false for children of a hidden panel.
    // At start this yields just Retry and Help; during a gated job, just Help.
    std::vector<QWidget*> usable;
    for (QWidget* widget : window().findChildren<QWidget*>()) {
      const bool input = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                         qobject_cast<QLineEdit*>(widget) != nullptr ||
                         qobject_cast<QTreeWidget*>(widget) != nullptr ||
                         qobject_cast<QListWidget*>(widget) != nullptr;
      if (input && widget->isVisible() && widget->isEnabled()) usable.push_back(widget);
    }
    return usable;
  }

  void expect_steps_disabled() {
    // `controls()` holds every step control, including Apply and Undo (the passed-check test below
    // expects both among them). Each failure message names the control by its objectName.
    for (QWidget* control : desktop_->controls()) {
      EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_FALSE(widgets().apply_button->isEnabled());
    EXPECT_FALSE(widgets().rollback_button->isEnabled());
  }

  // Declared before `desktop_`, so the dialogs the window holds a reference to are built first and
  // destroyed after the window.
  FakeDialogs dialogs_;
  std::unique_ptr<Desktop> desktop_;
};

TEST_F(DesktopTest, TheWindowHasItsTitleSizeAndMinimum) {
  EXPECT_EQ(window().windowTitle(), qstr(app::WINDOW_TITLE));
  EXPECT_EQ(window().size(), QSize(1080, 780));
  EXPECT_EQ(window().minimumSize(), QSize(900, 420));
}

// The panel with steps two to four is hidden, so its enabled-or-not children fail `isVisible()`,
// which leaves exactly two usable inputs.
TEST_F(DesktopTest, AtStartOnlyRetryAndHelpAreUsableAndStepsTwoToFourAreHidden) {
  EXPECT_EQ(status_shown(), app::STATUS_START);
  EXPECT_FALSE(widgets().panel->isVisible());
  const std::vector<QWidget*> usable = usable_inputs();
  EXPECT_EQ(usable.size(), 2U);
  EXPECT_NE(std::find(usable.begin(), usable.end(), widgets().retry), usable.end());
  EXPECT_NE(std::find(usable.begin(), usable.end(), widgets().help), usable.end());
  expect_steps_disabled();
  EXPECT_FALSE(desktop_->ready());
  EXPECT_FALSE(desktop_->busy());
}

// The field values come from the Desktop variables. The three entries are expected from
// `findChildren` in the order storage, threshold, folder; index 2 stands for the folder entry here
// and in the failed-job test.
TEST_F(DesktopTest, TheFieldsStartWithTheStorageRootAndTheDefaultThreshold) {
  EXPECT_EQ(desktop_->variables().storage.get(), STORAGE_ROOT);
  EXPECT_EQ(desktop_->variables().threshold.get(), "1000");
  EXPECT_EQ(desktop_->variables().folder.get(), "");
  EXPECT_FALSE(widgets().show_other_checkbox->isChecked());
  const QList<QLineEdit*> entries = window().findChildren<QLineEdit*>();
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0]->text(), STORAGE_ROOT);
  EXPECT_EQ(entries[1]->text(), "1000");
  EXPECT_EQ(entries[2]->text(), "");
}

// After a pass every control is enabled except Apply and Undo, which need a reviewed plan and a
// finished recovery first. The workspace table also reports the state "normal" rather than
// "disabled".
TEST_F(DesktopTest, APassedCheckShowsStepsTwoToFourWithEveryControlButApplyAndUndo) {
  run_check(PsMode::Closed);
  EXPECT_EQ(testing::ps_calls(), 1);
  EXPECT_EQ(status_shown(), app::STATUS_CHECK_PASSED);
  EXPECT_TRUE(desktop_->ready());
  EXPECT_TRUE(widgets().panel->isVisible());
  for (QWidget* control : desktop_->controls()) {
    const bool expected = control != widgets().apply_button && control != widgets().rollback_button;
    EXPECT_EQ(control->isEnabled(), expected) << control->objectName().toStdString();
  }
  EXPECT_TRUE(widgets().retry->isEnabled());
  EXPECT_TRUE(widgets().help->isEnabled());
  for (const std::string_view label :
       {app::CHOOSE_USER_DATA_BUTTON, app::DISCOVER_BUTTON, app::SCAN_BUTTON, app::REFRESH_BUTTON,
        app::CHOOSE_FOLDER_BUTTON, app::PREVIEW_BUTTON}) {
    QAbstractButton* button = find_button(window(), label);
    ASSERT_NE(button, nullptr) << label;
    EXPECT_TRUE(button->isEnabled()) << label;
  }
  EXPECT_FALSE(find_button(window(), app::APPLY_BUTTON)->isEnabled());
  EXPECT_FALSE(find_button(window(), app::ROLLBACK_BUTTON)->isEnabled());
  EXPECT_TRUE(widgets().show_other_checkbox->isEnabled());
  EXPECT_TRUE(widgets().workspace_list->widget().isEnabled());
  EXPECT_EQ(widgets().workspace_list->state(), "normal");
  EXPECT_TRUE(widgets().candidate_list->isEnabled());
}

// With no earlier pass the panel never appeared, so a refusal leaves it hidden. The status shows
// the guard's sentence followed by the Retry advice.
TEST_F(DesktopTest, ARefusedFirstCheckShowsTheGuardSentenceAndKeepsTheStepsHidden) {
  run_check(PsMode::Editor);
  EXPECT_EQ(status_shown(),
            "Refused: VS Code or an Electron process is running; close it manually first. "
            "Close VS Code and Retry.");
  EXPECT_FALSE(desktop_->ready());
  EXPECT_FALSE(widgets().panel->isVisible());
  EXPECT_TRUE(widgets().retry->isEnabled());
  EXPECT_TRUE(widgets().help->isEnabled());
  expect_steps_disabled();
}

// Once a pass has shown the panel, a later refusal keeps it visible but disables every step, and
// the table state turns "disabled". A further passed check enables them again.
TEST_F(DesktopTest, ARefusalAfterAPassKeepsTheStepsVisibleButDisabled) {
  run_check(PsMode::Closed);
  run_check(PsMode::Editor);
  EXPECT_EQ(status_shown(), refused(recover::GUARD_EDITOR_RUNNING));
  EXPECT_TRUE(widgets().panel->isVisible());
  expect_steps_disabled();
  EXPECT_EQ(widgets().workspace_list->state(), "disabled");
  // A passed Retry makes them usable again.
  run_check(PsMode::Closed);
  EXPECT_EQ(status_shown(), app::STATUS_CHECK_PASSED);
  EXPECT_TRUE(widgets().preview_button->isEnabled());
}

// Data shown as if loaded by earlier jobs is planted straight into the widgets and variables. A
// refused check must clear all of it and raise `assessment_generation`, while the user's storage,
// threshold, folder and check box stay as typed.
TEST_F(DesktopTest, AFailedJobDropsEverythingLoadedButKeepsTheFields) {
  run_check(PsMode::Closed);
  DesktopVariables& variables = desktop_->variables();
  QTest::mouseClick(widgets().show_other_checkbox, Qt::LeftButton);
  EXPECT_TRUE(variables.show_other_workspaces.get());
  QLineEdit* folder = window().findChildren<QLineEdit*>()[2];
  QTest::keyClicks(folder, "/home/ada/backups");
  EXPECT_EQ(variables.folder.get(), "/home/ada/backups");
  widgets().workspace_list->insert(WorkspaceTable::END,
                                   {"app", "Recovery candidate", "3", "1200", "1"});
  widgets().candidate_list->addItem("0f8c2b1e…");
  variables.assessment_summary.set("1 recovery candidate · 0 other workspaces hidden");
  variables.assessment_message.set("message");
  variables.workspace_details.set("Workspace ID: 0123");
  variables.details.set("details");
  const std::uint64_t generation = desktop_->assessment_generation();

  run_check(PsMode::Editor);
  EXPECT_EQ(widgets().workspace_list->size(), 0);
  EXPECT_EQ(widgets().candidate_list->count(), 0);
  for (const app::Variable<std::string>* emptied :
       {&variables.assessment_summary, &variables.assessment_message, &variables.workspace_details,
        &variables.details}) {
    EXPECT_EQ(emptied->get(), "");
  }
  EXPECT_TRUE(widgets().details->text().isEmpty());
  EXPECT_GT(desktop_->assessment_generation(), generation);
  EXPECT_EQ(variables.storage.get(), STORAGE_ROOT);
  EXPECT_EQ(variables.threshold.get(), "1000");
  EXPECT_EQ(variables.folder.get(), "/home/ada/backups");
  EXPECT_EQ(folder->text(), "/home/ada/backups");
  EXPECT_TRUE(widgets().show_other_checkbox->isChecked());
}

// A plain exception, unlike a RecoveryError, is reported only by the fixed sentence. The `find`
// check proves the exception's path never reaches the status; the success handler must not run,
// and the window leaves the ready state.
TEST_F(DesktopTest, AFailureThatIsNotARefusalShowsOnlyTheFixedSentence) {
  run_check(PsMode::Closed);
  bool handled = false;
  desktop_->job([]() -> int { throw std::runtime_error("/home/ada/private/state.vscdb: EIO"); },
                [&handled](int) { handled = true; });
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  EXPECT_EQ(status_shown(),
            "Refused: Filesystem, SQLite or state validation failure; no details exposed. "
            "Close VS Code and Retry.");
  EXPECT_EQ(status_shown().find("/home/ada"), std::string::npos);
  EXPECT_FALSE(handled);
  EXPECT_FALSE(desktop_->ready());
  expect_steps_disabled();
}

// A RecoveryError's own message is shown, wrapped by `refused()` in the same form the guard's
// refusal uses.
TEST_F(DesktopTest, ARefusalOfAJobShowsItsOwnSentence) {
  run_check(PsMode::Closed);
  desktop_->job([] { throw recover::RecoveryError("Workspace changed. Scan again."); }, [] {});
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  EXPECT_EQ(status_shown(), refused("Workspace changed. Scan again."));
}

// The handler runs after the status is set to the finished sentence and the controls are enabled
// again. With result 7 it records "<finished sentence> 7" and an enabled Review button.
TEST_F(DesktopTest, ASuccessfulJobShowsTheFinishedSentenceThenRunsItsHandler) {
  run_check(PsMode::Closed);
  std::string seen_status;
  bool enabled_in_handler = false;
  desktop_->job([] { return 7; },
                [&](int result) {
                  seen_status = desktop_->variables().status.get() + " " + std::to_string(result);
                  enabled_in_handler = widgets().preview_button->isEnabled();
                });
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  EXPECT_EQ(seen_status, std::string(app::STATUS_FINISHED) + " 7");
  EXPECT_TRUE(enabled_in_handler);
  EXPECT_EQ(status_shown(), app::STATUS_FINISHED);
  EXPECT_TRUE(desktop_->ready());
}

// While a gated check holds the worker, Retry and every step are disabled, yet the panel stays
// visible. Help is still usable and opens its inform dialog without ending the job.
TEST_F(DesktopTest, WhileAJobRunsOnlyHelpIsUsable) {
  run_check(PsMode::Closed);
  start_gated_check();
  EXPECT_EQ(status_shown(), app::STATUS_WORKING);
  expect_steps_disabled();
  EXPECT_FALSE(widgets().retry->isEnabled());
  EXPECT_TRUE(widgets().panel->isVisible());
  const std::vector<QWidget*> usable = usable_inputs();
  ASSERT_EQ(usable.size(), 1U);
  EXPECT_EQ(usable[0], widgets().help);

  // Help still opens, with its title and four paragraphs.
  QTest::mouseClick(widgets().help, Qt::LeftButton);
  ASSERT_EQ(dialogs_.shown.size(), 1U);
  EXPECT_EQ(dialogs_.shown[0].kind, "inform");
  EXPECT_EQ(dialogs_.shown[0].title, app::WORKSPACE_HELP_TITLE);
  EXPECT_EQ(dialogs_.shown[0].text, app::WORKSPACE_HELP);
  EXPECT_TRUE(desktop_->busy());

  testing::release_ps();
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  EXPECT_EQ(status_shown(), app::STATUS_CHECK_PASSED);
}

// While the gated check runs, a direct `job()`, a direct `check()` and a Retry click are all
// ignored. So the second lambda never runs and `ps` is called only once.
TEST_F(DesktopTest, ASecondJobWhileOneRunsStartsNothing) {
  start_gated_check();
  std::atomic<bool> second_ran = false;
  desktop_->job([&second_ran] { second_ran = true; }, [] {});
  desktop_->check();
  QTest::mouseClick(widgets().retry, Qt::LeftButton);
  testing::release_ps();
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  // Another 80 ms round would have delivered anything queued by a second job.
  QTest::qWait(200);
  EXPECT_FALSE(desktop_->busy());
  EXPECT_FALSE(second_ran);
  EXPECT_EQ(testing::ps_calls(), 1);
  EXPECT_EQ(status_shown(), app::STATUS_CHECK_PASSED);
}

// Closing is refused while a job runs, and the status asks the user to wait. After the job ends
// the same `close()` succeeds.
TEST_F(DesktopTest, ClosingDuringAJobIsRefusedWithTheWaitSentence) {
  start_gated_check();
  EXPECT_FALSE(window().close());
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(status_shown(), app::STATUS_WAIT_TO_CLOSE);
  testing::release_ps();
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  EXPECT_TRUE(window().close());
  EXPECT_FALSE(window().isVisible());
}

TEST_F(DesktopTest, ClosingWithoutAJobClosesTheWindow) {
  EXPECT_TRUE(window().close());
  EXPECT_FALSE(window().isVisible());
}

// The 10 ms timer needs at least about 200 ms for 20 ticks, all while the worker is blocked at the
// gate. This shows the listing runs off the GUI thread.
TEST_F(DesktopTest, TheEventLoopKeepsRunningWhileTheListingIsSlow) {
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(10);
  start_gated_check();
  // The listing cannot finish before release_ps(): every tick here arrived while
  // the worker waited.
  EXPECT_TRUE(wait_until([&ticks] { return ticks >= 20; }));
  EXPECT_TRUE(desktop_->busy());
  testing::release_ps();
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  EXPECT_EQ(status_shown(), app::STATUS_CHECK_PASSED);
}

// Help needs no check: no `ps` call is made, no job starts, and the start sentence stays.
TEST_F(DesktopTest, HelpOpensAtStartWithoutReadingAnything) {
  QTest::mouseClick(widgets().help, Qt::LeftButton);
  ASSERT_EQ(dialogs_.shown.size(), 1U);
  EXPECT_EQ(dialogs_.shown[0].title, "Where are my workspaces?");
  EXPECT_EQ(testing::ps_calls(), 0);
  EXPECT_FALSE(desktop_->busy());
  EXPECT_EQ(status_shown(), app::STATUS_START);
}

// Every fixed text of the page, top to bottom.
constexpr std::string_view PAGE_TEXTS[] = {
    app::EYEBROW,
    app::TITLE,
    app::INTRO,
    app::CARD_BEFORE,
    app::CLOSE_MANUALLY,
    app::NO_PROCESS_KILLING,
    app::RETRY_BUTTON,
    app::HELP_BUTTON,
    app::CARD_FIND,
    app::WORKSPACE_HINT,
    app::STORAGE_ROW,
    app::CUSTOM_PICKER_NOTE,
    app::CHOOSE_USER_DATA_BUTTON,
    app::DISCOVER_BUTTON,
    app::WORKSPACE_LEGEND,
    app::COLUMNS_LEGEND,
    app::SHOW_OTHERS_CHECKBOX,
    app::CARD_INSPECT,
    app::SCAN_BUTTON,
    app::THRESHOLD_ROW,
    app::REFRESH_BUTTON,
    app::SELECT_ONE_NOTE,
    app::CARD_RECOVER,
    app::FOLDER_ROW,
    app::CHOOSE_FOLDER_BUTTON,
    app::FOLDER_NOTE,
    app::PREVIEW_BUTTON,
    app::PREVIEW_NOTE,
    app::APPLY_BUTTON,
    app::APPLY_NOTE,
    app::ROLLBACK_BUTTON,
    app::ROLLBACK_NOTE,
};

// Each fixed text must appear on exactly one label or button, and each must sit strictly lower on
// the page than the one before. The style object names are then checked, since styling is keyed on
// them.
TEST_F(DesktopTest, ThePageHoldsEveryTextOnceInOrderWithItsStyle) {
  run_check(PsMode::Closed);
  QWidget* page = widgets().panel->parentWidget();
  int previous_y = -1;
  for (const std::string_view text : PAGE_TEXTS) {
    std::vector<QWidget*> found;
    for (QLabel* label : window().findChildren<QLabel*>()) {
      if (label->text() == qstr(text)) found.push_back(label);
    }
    for (QAbstractButton* button : window().findChildren<QAbstractButton*>()) {
      if (button->text() == qstr(text)) found.push_back(button);
    }
    ASSERT_EQ(found.size(), 1U) << text;
    const int y = found[0]->mapTo(page, QPoint(0, 0)).y();
    EXPECT_GT(y, previous_y) << text;
    previous_y = y;
  }
  // The reviewed plan and the outcome of a recovery show right under the buttons
  // that make them, above Undo.
  EXPECT_FALSE(widgets().details->isVisible()) << "hidden while empty";
  desktop_->variables().details.set("Review your recovery plan");
  // Activating both layouts lets the newly filled details label get its place. The wait and the
  // short pause let the event loop deliver its show and move before positions are compared.
  page->layout()->activate();
  widgets().panel->layout()->activate();
  ASSERT_TRUE(wait_until([&] { return widgets().details->isVisible(); }));
  QTest::qWait(50);
  const auto y_of = [&](QWidget* widget) { return widget->mapTo(page, QPoint(0, 0)).y(); };
  EXPECT_GT(y_of(widgets().details), y_of(widgets().apply_button));
  EXPECT_LT(y_of(widgets().details), y_of(widgets().rollback_button));
  EXPECT_EQ(widgets().retry->objectName(), "Recovery.Primary.TButton");
  EXPECT_EQ(widgets().help->objectName(), "Recovery.TButton");
  EXPECT_EQ(widgets().status->objectName(), "Recovery.Status.TLabel");
  EXPECT_EQ(widgets().details->objectName(), "Recovery.Status.TLabel");
  EXPECT_EQ(widgets().apply_button->objectName(), "Recovery.Primary.TButton");
  EXPECT_EQ(widgets().rollback_button->objectName(), "Recovery.TButton");
  EXPECT_EQ(widgets().show_other_checkbox->objectName(), "Recovery.TCheckbutton");
  EXPECT_EQ(window().findChildren<QWidget*>("Recovery.Card.TFrame").size(), 4);
  EXPECT_EQ(window().findChildren<QWidget*>("Recovery.Heading.TLabel").size(), 4);
  EXPECT_EQ(window().findChildren<QWidget*>("Recovery.TEntry").size(), 3);
  EXPECT_EQ(window().findChildren<QWidget*>("Recovery.TPanedwindow").size(), 1);
}

// The page fills the viewport's width and grows taller than it, so the window scrolls vertically
// instead of squeezing. Every visible label is at least as tall as its wrapped text needs, and a
// wider window widens the page too.
TEST_F(DesktopTest, ThePageTakesTheWindowWidthAndGrowsToItsContent) {
  run_check(PsMode::Closed);
  QWidget* page = widgets().panel->parentWidget();
  QWidget* viewport = page->parentWidget();
  // The layout settles in the event loop after the panel is shown.
  ASSERT_TRUE(wait_until([&] { return page->height() > viewport->height(); }));
  EXPECT_EQ(page->width(), viewport->width());
  for (QLabel* label : page->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
        << label->text().toStdString();
  }
  window().resize(1400, 780);
  EXPECT_TRUE(wait_until([&] { return page->width() == viewport->width(); }));
}

// The colour of `widget` as drawn, at the middle of its left edge a few pixels in.
QColor colour_inside(QWidget* widget) {
  return widget->grab().toImage().pixelColor(4, widget->height() / 2);
}

// The background, card, border and button colours are sampled before the check, while the panel is
// hidden. The entry and the disabled Apply button can be sampled only after a pass has shown the
// panel.
TEST_F(DesktopTest, ThePaletteColoursReachTheScreen) {
  const QImage image = window().grab().toImage();
  EXPECT_EQ(image.pixelColor(3, 3), QColor("#0B1020")) << "background";
  QWidget* card = window().findChildren<QWidget*>("Recovery.Card.TFrame")[0];
  const QPoint inside = card->mapTo(&window(), QPoint(6, 6));
  EXPECT_EQ(image.pixelColor(inside), QColor("#151D32")) << "card";
  const QPoint edge = card->mapTo(&window(), QPoint(0, card->height() / 2));
  EXPECT_EQ(image.pixelColor(edge), QColor("#465371")) << "card border";
  EXPECT_EQ(colour_inside(widgets().retry), QColor("#6D28D9")) << "primary button";
  EXPECT_EQ(colour_inside(widgets().help), QColor("#151D32")) << "plain button";
  run_check(PsMode::Closed);
  QWidget* page = widgets().panel->parentWidget();
  ASSERT_TRUE(wait_until([&] { return page->height() > page->parentWidget()->height(); }));
  QWidget* entry = window().findChildren<QWidget*>("Recovery.TEntry")[0];
  EXPECT_EQ(colour_inside(entry), QColor("#0E1629")) << "entry field";
  EXPECT_EQ(colour_inside(widgets().apply_button), QColor("#151D32"))
      << "a disabled primary button";
}

// A window made for Windows keeps Apply disabled at construction, and an empty storage root
// reaches the storage field unchanged.
TEST_F(DesktopTest, ApplyStaysDisabledOnWindows) {
  // The enabling rule sees the system the window was made for.
  FakeDialogs dialogs;
  Desktop windows(dialogs,
                  DesktopOptions{.storage_root = "", .system = recover::OperatingSystem::Windows});
  EXPECT_FALSE(windows.widgets().apply_button->isEnabled());
  EXPECT_EQ(windows.variables().storage.get(), "");
}

}  // namespace
}  // namespace corvane::gui
