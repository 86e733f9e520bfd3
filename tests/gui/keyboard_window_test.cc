// The window as a person follows it: the page stays where they scrolled it, the
// keyboard focus moves on to the next step when a job ends, Tab visits only
// controls they can see, and Enter presses a focused button. A whole recovery and
// its undo on the demo data set, by keyboard alone.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <set>
#include <string>
#include <vector>

#include "app/texts.h"
#include "gui/view/canvas.h"
#include "support/demo_data.h"
#include "workspace_window.h"

namespace corvane::gui::testing {
namespace {

class KeyboardWindowTest : public WorkspaceWindow {
 protected:
  [[nodiscard]] QWidget* focused() const { return desktop_->window().focusWidget(); }
  [[nodiscard]] QScrollBar& page_bar() const { return *widgets().canvas->verticalScrollBar(); }
  [[nodiscard]] QWidget* table() const { return &widgets().workspace_list->widget(); }

  // Presses `key` on the focused widget.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_NE(focused(), nullptr);
    QTest::keyClick(focused(), key, modifiers);
  }

  // Presses Enter on the focused button and waits for the job it starts.
  void enter_and_wait() {
    press(Qt::Key_Return);
    ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  }

  // Clicks `button` and waits for the job it starts.
  void click_and_wait(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  }

  // The row of the conversation SOURCE in the scan.
  [[nodiscard]] int source_row() const {
    const auto& scan = desktop_->scan_result();
    for (std::size_t i = 0; scan && i < scan->candidates.size(); ++i) {
      if (scan->candidates[i].conversation == corvane::testing::SOURCE) return static_cast<int>(i);
    }
    return -1;
  }

  // The page's height once its layout has settled.
  void settle() {
    QWidget* page = widgets().panel->parentWidget();
    ASSERT_TRUE(wait_until([&] { return page->height() > page->parentWidget()->height(); }));
    QTest::qWait(50);
  }
};

TEST_F(KeyboardWindowTest, ARecoveryAndItsUndoByKeyboardAlone) {
  corvane::testing::write_demo(storage_root());
  open();
  desktop_->window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&desktop_->window()));
  // The first tab stop has the focus when the window opens.
  EXPECT_EQ(focused(), widgets().retry);

  enter_and_wait();
  ASSERT_TRUE(desktop_->ready()) << status_shown();
  EXPECT_EQ(focused(), widgets().discover_button);

  enter_and_wait();
  ASSERT_EQ(widgets().workspace_list->size(), 1);
  EXPECT_EQ(focused(), table());
  // The first row is the current one; Space selects it.
  press(Qt::Key_Space);
  EXPECT_EQ(widgets().workspace_list->curselection(), std::vector<int>{0});

  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), widgets().scan_button);
  enter_and_wait();
  ASSERT_TRUE(desktop_->scan_result().has_value()) << status_shown();
  EXPECT_EQ(focused(), widgets().candidate_list);
  const int source = source_row();
  ASSERT_GE(source, 0);
  press(Qt::Key_Space);
  for (int row = 0; row < source; ++row) press(Qt::Key_Down);
  ASSERT_EQ(widgets().candidate_list->currentRow(), source);
  ASSERT_EQ(widgets().candidate_list->selectedItems().size(), 1);

  // Past the export, the suggested backup folder, its picker, then the review.
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), widgets().export_button);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), widgets().folder_entry);
  EXPECT_FALSE(widgets().folder_entry->text().isEmpty());
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), widgets().preview_button);
  enter_and_wait();
  ASSERT_NE(desktop_->plan(), nullptr) << status_shown();
  EXPECT_EQ(focused(), widgets().apply_button);

  dialogs_.answers = {true};
  enter_and_wait();
  ASSERT_NE(desktop_->rollback(), nullptr) << status_shown();
  EXPECT_EQ(dialogs_.shown.back().title, "Back up and recover");
  EXPECT_EQ(focused(), widgets().rollback_button);

  dialogs_.answers = {true};
  enter_and_wait();
  EXPECT_EQ(desktop_->rollback(), nullptr) << status_shown();
  EXPECT_EQ(dialogs_.shown.back().title, "Undo recovery");
  EXPECT_EQ(focused(), widgets().discover_button);
}

TEST_F(KeyboardWindowTest, SpaceStillPressesAFocusedButton) {
  open();
  widgets().retry->setFocus();
  press(Qt::Key_Space);
  ASSERT_TRUE(wait_until([this] { return desktop_->ready(); }));
}

TEST_F(KeyboardWindowTest, TabVisitsOnlyControlsInViewAndNeverThePageItself) {
  add_workspace();
  open();
  pass_check();
  discover();
  settle();
  std::set<QWidget*> controls(desktop_->controls().begin(), desktop_->controls().end());
  controls.insert(table());
  controls.insert(widgets().retry);
  controls.insert(widgets().help);
  QWidget* viewport = widgets().canvas->viewport();

  widgets().retry->setFocus();
  std::set<QWidget*> visited;
  for (int step = 0; step < 40; ++step) {
    press(Qt::Key_Tab);
    QWidget* now = focused();
    ASSERT_NE(now, nullptr);
    if (now == widgets().retry) break;
    EXPECT_TRUE(controls.contains(now))
        << now->metaObject()->className() << " " << now->objectName().toStdString();
    const QRect shown(now->mapTo(viewport, QPoint(0, 0)), now->size());
    EXPECT_TRUE(viewport->rect().intersects(shown)) << now->objectName().toStdString();
    visited.insert(now);
  }
  EXPECT_EQ(focused(), widgets().retry) << "Tab came back round to Retry";
  // Everything enabled but apply and undo (no plan, no token) is on the way.
  EXPECT_TRUE(visited.contains(widgets().help));
  EXPECT_TRUE(visited.contains(table()));
  EXPECT_TRUE(visited.contains(widgets().preview_button));
  EXPECT_FALSE(visited.contains(widgets().apply_button));
  EXPECT_FALSE(visited.contains(widgets().canvas));
}

TEST_F(KeyboardWindowTest, FocusMovesToTheNextStepAfterEachJob) {
  add_workspace();
  open();
  click_and_wait(widgets().retry);
  EXPECT_EQ(focused(), widgets().discover_button) << "after the check";
  type_into(1, "3");
  click_and_wait(widgets().discover_button);
  EXPECT_EQ(focused(), table()) << "after finding workspaces";
  click_table_row(0);
  click_and_wait(widgets().scan_button);
  EXPECT_EQ(focused(), widgets().candidate_list) << "after the scan";
  click_candidate(source_row());
  click_and_wait(widgets().preview_button);
  EXPECT_EQ(focused(), widgets().apply_button) << "after the review";
  dialogs_.answers = {true};
  click_and_wait(widgets().apply_button);
  EXPECT_EQ(focused(), widgets().rollback_button) << "after the recovery";
  dialogs_.answers = {true};
  click_and_wait(widgets().rollback_button);
  EXPECT_EQ(focused(), widgets().discover_button) << "after the undo";

  set_ps_mode(PsMode::Editor);
  click_and_wait(widgets().discover_button);
  EXPECT_EQ(focused(), widgets().retry) << "after a refusal";
}

TEST_F(KeyboardWindowTest, FindingNothingLargeFocusesTheFilter) {
  add_workspace();
  open();
  pass_check();
  click_and_wait(widgets().discover_button);
  ASSERT_EQ(widgets().workspace_list->size(), 0);
  EXPECT_EQ(focused(), widgets().show_other_checkbox);
}

TEST_F(KeyboardWindowTest, ThePageStaysWhereThePersonScrolledItAcrossEveryJob) {
  add_workspace();
  open();
  pass_check();
  settle();
  ASSERT_GT(page_bar().maximum(), 200);
  const int scrolled = 150;
  const auto expect_kept = [&](const char* after) {
    EXPECT_EQ(page_bar().value(), scrolled) << after;
  };

  page_bar().setValue(scrolled);
  type_into(1, "3");
  click_and_wait(widgets().discover_button);
  expect_kept("finding workspaces");
  click_table_row(0);
  click_and_wait(widgets().scan_button);
  expect_kept("the scan");
  click_candidate(source_row());
  click_and_wait(widgets().preview_button);
  expect_kept("the review");
  dialogs_.answers = {true};
  click_and_wait(widgets().apply_button);
  expect_kept("the recovery");
  dialogs_.answers = {true};
  click_and_wait(widgets().rollback_button);
  expect_kept("the undo");
  set_ps_mode(PsMode::Editor);
  click_and_wait(widgets().retry);
  expect_kept("a refused check");
}

TEST_F(KeyboardWindowTest, TheCardsAppearingAreBroughtIntoViewOnce) {
  open();
  ASSERT_EQ(page_bar().value(), 0);
  pass_check();
  QWidget* card = widgets().find_card;
  QWidget* page = widgets().panel->parentWidget();
  const int top = card->mapTo(page, QPoint(0, 0)).y();
  const int shown_from = page_bar().value();
  const int shown_to = shown_from + widgets().canvas->viewport()->height();
  EXPECT_GT(shown_from, 0);
  EXPECT_GE(top, shown_from) << "the card's top is in view";
  EXPECT_LT(top, shown_to);

  // A second passed check leaves the page where it is.
  page_bar().setValue(0);
  pass_check();
  EXPECT_EQ(page_bar().value(), 0);
}

}  // namespace
}  // namespace corvane::gui::testing
