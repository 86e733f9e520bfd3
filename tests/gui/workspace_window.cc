/*
 * Implements the WorkspaceWindow fixture: each test starts with a fresh temporary home, an empty
 * storage root and the fake `ps` set to Closed, builds workspaces there with the support builders,
 * and then open() builds a Desktop over that root. Helpers work through the real widgets, finding
 * buttons by label, line edits by position and rows by their rectangles. click() and pass_check()
 * wait until the desktop is no longer busy, so each step's job ends before the next step. TearDown
 * releases any gated listing and then waits for idle, before the temporary directory goes away.
 */
#include "workspace_window.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/texts.h"
#include "support/workspace_builder.h"

namespace corvane::gui::testing {

namespace fs = std::filesystem;

void WorkspaceWindow::SetUp() {
  // The fake's directory is shared for the whole program, so this also clears the call count and
  // gate left by an earlier test.
  set_ps_mode(PsMode::Closed);
  fs::create_directories(storage_root());
}

void WorkspaceWindow::TearDown() {
  // The release must come first: a job blocked in a Gate listing would otherwise never end, and
  // the wait would run out its default 30 seconds.
  release_ps();
  if (desktop_ != nullptr) {
    ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  }
}

void WorkspaceWindow::open(DesktopOptions options) {
  // Any storage_root the caller passed is overwritten, so the window always opens on this test's
  // root.
  options.storage_root = storage_root().string();
  desktop_ = std::make_unique<Desktop>(dialogs_, std::move(options));
  desktop_->window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop_->window()));
}

// home() is virtual, so a derived fixture can move the data root inside the temporary directory.
fs::path WorkspaceWindow::storage_root() const { return home() / "User" / "workspaceStorage"; }

fs::path WorkspaceWindow::recovery_folder() const {
  return home() / "User" / "workspaceStorage-recovery";
}

fs::path WorkspaceWindow::add_workspace(const corvane::testing::RecoverableWorkspace& options) {
  return corvane::testing::make_recoverable_workspace(storage_root(), options);
}

fs::path WorkspaceWindow::add_plain_workspace(std::string id,
                                              const corvane::testing::StateDbOptions& database) {
  corvane::testing::WorkspaceOptions options;
  options.id = std::move(id);
  options.database = database;
  return corvane::testing::make_workspace(storage_root(), options);
}

std::string WorkspaceWindow::status_shown() const { return widgets().status->text().toStdString(); }

std::string WorkspaceWindow::details_shown() const {
  return widgets().details->text().toStdString();
}

void WorkspaceWindow::pass_check() {
  // Closed makes the check see no editor, so Retry must leave the desktop ready.
  set_ps_mode(PsMode::Closed);
  QTest::mouseClick(widgets().retry, Qt::LeftButton);
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  ASSERT_TRUE(desktop_->ready());
}

void WorkspaceWindow::click(std::string_view label) {
  QAbstractButton* button = find_button(desktop_->window(), label);
  // Streaming the label names the missing or ambiguous button in the failure message.
  ASSERT_NE(button, nullptr) << label;
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); })) << label;
}

QLineEdit* WorkspaceWindow::entry(int index) const {
  // The index counts line edits in findChildren order, which the header maps to storage, threshold
  // and backup folder.
  return desktop_->window().findChildren<QLineEdit*>().at(index);
}

void WorkspaceWindow::type_into(int index, std::string_view text) {
  QLineEdit* field = entry(index);
  field->setFocus();
  field->selectAll();
  // With all the text selected, one Backspace empties the field, while typing nothing would leave
  // the old text; typed text replaces the selection.
  if (text.empty()) {
    QTest::keyClick(field, Qt::Key_Backspace);
  } else {
    QTest::keyClicks(field, qstr(text));
  }
}

void WorkspaceWindow::discover(std::string_view threshold) {
  type_into(1, threshold);
  click(app::DISCOVER_BUTTON);
}

void WorkspaceWindow::click_table_row(int row) {
  QTreeWidget& tree = widgets().workspace_list->widget();
  const QRect rect = tree.visualItemRect(tree.topLevelItem(row));
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
}

void WorkspaceWindow::click_candidate(int row) {
  QListWidget& list = *widgets().candidate_list;
  const QRect rect = list.visualItemRect(list.item(row));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
}

void WorkspaceWindow::scan_source(std::string_view threshold) {
  discover(threshold);
  click_table_row(0);
  click(app::SCAN_BUTTON);
  const auto& scan = desktop_->scan_result();
  ASSERT_TRUE(scan.has_value());
  // Row i of the conversation list is taken to be candidate i of the scan result, so every SOURCE
  // candidate gets clicked.
  for (std::size_t i = 0; i < scan->candidates.size(); ++i) {
    if (scan->candidates[i].conversation == corvane::testing::SOURCE)
      click_candidate(static_cast<int>(i));
  }
}

std::vector<WorkspaceTable::Cells> WorkspaceWindow::table_rows() const {
  std::vector<WorkspaceTable::Cells> rows;
  for (int i = 0; i < widgets().workspace_list->size(); ++i) {
    rows.push_back(widgets().workspace_list->row(i));
  }
  return rows;
}

std::vector<std::string> WorkspaceWindow::candidate_rows() const {
  std::vector<std::string> rows;
  for (int i = 0; i < widgets().candidate_list->count(); ++i) {
    rows.push_back(widgets().candidate_list->item(i)->text().toStdString());
  }
  return rows;
}

}  // namespace corvane::gui::testing
