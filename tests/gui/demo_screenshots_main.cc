// corvane-demo-screenshots OUTPUT_DIR: walks the recovery window through every
// step on the demo data set (demo_data.h) and saves a PNG of the window after each:
//   found-workspaces.png       the history-size check, every workspace shown
//   scanned-conversations.png  the large workspace scanned, its long conversation
//                              selected
//   folder-problem.png         a relative backup folder typed, its problem under
//                              the field and the review disabled
//   buttons.png                step 4 before the review: enabled and disabled
//                              buttons one above the other
//   reviewed-plan.png          the reviewed recovery plan
//   recovery-complete.png      after the confirmed recovery
//   refusal.png                an undo refused after the database changed, seen
//                              from the Undo button, the status bar in view
//   running-job.png            a history-size check waiting at its first
//                              workspace, with its progress in the status bar
// The closed-editor check runs against the fake `ps` of window_harness.h and the
// confirmation is answered yes, so the pictures depend on nothing but this program.
// The data lives in a temporary folder that is removed at the end. Uses the Qt
// platform of the environment (offscreen when none is set).
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/texts.h"
#include "gui/view/desktop.h"
#include "gui/view/workspace_table.h"
#include "support/demo_data.h"
#include "support/recovery_workspace.h"
#include "support/temp_dir.h"
#include "window_harness.h"

namespace {

namespace fs = std::filesystem;
namespace app = corvane::app;
namespace gui = corvane::gui;
using gui::testing::wait_until;

void require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

class Walkthrough {
 public:
  Walkthrough(gui::testing::FakeDialogs& dialogs, const fs::path& storage, fs::path output)
      : desktop_(dialogs, gui::DesktopOptions{.storage_root = storage.string()}),
        storage_(storage),
        output_(std::move(output)) {
    desktop_.window().show();
    require(QTest::qWaitForWindowExposed(&desktop_.window()), "the window did not appear");
  }

  void click(std::string_view label) {
    QAbstractButton* button = gui::testing::find_button(desktop_.window(), label);
    require(button != nullptr && button->isEnabled(), "a button is missing or disabled");
    click_widget(button);
  }

  void click_widget(QWidget* widget) {
    scroll_to(widget);
    QTest::mouseClick(widget, Qt::LeftButton);
    require(wait_until([this] { return !desktop_.busy(); }), "a job did not finish");
  }

  // Clicks the row of the item at `rect` of the item view `view`.
  void click_row(QAbstractItemView& view, const QRect& rect) {
    scroll_to(&view);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rect.center());
  }

  // Scrolls the page until `widget` is in view, once the layout has settled.
  void scroll_to(QWidget* widget) {
    QTest::qWait(100);
    auto* canvas = desktop_.window().findChild<QScrollArea*>();
    canvas->ensureWidgetVisible(widget, 0, 40);
    QTest::qWait(100);
  }

  void save(const char* name, QWidget* focus) {
    scroll_to(focus);
    const fs::path file = output_ / name;
    require(desktop_.window().grab().save(QString::fromStdString(file.string()), "PNG"),
            "a picture could not be saved");
    std::printf("%s\n", file.c_str());
  }

  // Replaces the text of `entry` by typing `text`.
  static void type(QLineEdit* entry, const std::string& text) {
    entry->setFocus();
    entry->selectAll();
    QTest::keyClick(entry, Qt::Key_Backspace);
    QTest::keyClicks(entry, QString::fromStdString(text));
  }

  gui::Desktop& desktop() { return desktop_; }
  [[nodiscard]] const fs::path& storage() const { return storage_; }

 private:
  gui::Desktop desktop_;
  fs::path storage_;
  fs::path output_;
};

void walk(Walkthrough& walk) {
  gui::Desktop& desktop = walk.desktop();
  const gui::DesktopWidgets& widgets = desktop.widgets();
  QTest::mouseClick(widgets.retry, Qt::LeftButton);
  require(wait_until([&] { return !desktop.busy(); }) && desktop.ready(), "the check failed");

  walk.click(app::DISCOVER_BUTTON);
  walk.click_widget(widgets.show_other_checkbox);
  QTreeWidget& table = widgets.workspace_list->widget();
  walk.click_row(table, table.visualItemRect(table.topLevelItem(0)));
  walk.save("found-workspaces.png", widgets.workspace_list);

  walk.click(app::SCAN_BUTTON);
  const auto& scan = desktop.scan_result();
  require(scan.has_value(), "the scan failed");
  for (std::size_t i = 0; i < scan->candidates.size(); ++i) {
    if (scan->candidates[i].conversation != corvane::testing::SOURCE) continue;
    QListWidget& list = *widgets.candidate_list;
    walk.click_row(list, list.visualItemRect(list.item(static_cast<int>(i))));
  }
  walk.save("scanned-conversations.png", widgets.candidate_list);

  const std::string suggested = desktop.variables().folder.get();
  walk.type(widgets.folder_entry, "corvane-backups");
  require(widgets.folder_problem->isVisible(), "no problem shown under the folder");
  walk.save("folder-problem.png", widgets.folder_entry);
  walk.type(widgets.folder_entry, suggested);
  walk.save("buttons.png", widgets.rollback_button);

  walk.click(app::PREVIEW_BUTTON);
  require(desktop.plan() != nullptr, "the review failed");
  walk.save("reviewed-plan.png", widgets.details);

  walk.click(app::APPLY_BUTTON);
  require(desktop.rollback() != nullptr, "the recovery failed");
  walk.save("recovery-complete.png", widgets.details);

  // One more byte in the database: the undo is refused.
  std::ofstream(walk.storage() / corvane::testing::DEMO_LARGE_ID / "state.vscdb",
                std::ios::binary | std::ios::app)
      << '\0';
  walk.click(app::ROLLBACK_BUTTON);
  require(!desktop.ready(), "the undo was not refused");
  walk.save("refusal.png", widgets.rollback_button);

  QTest::mouseClick(widgets.retry, Qt::LeftButton);
  require(wait_until([&] { return !desktop.busy(); }) && desktop.ready(), "the check failed");
  // The check lists the workspaces, then waits at the guard before the first.
  gui::testing::set_ps_mode(gui::testing::PsMode::LaterGate);
  QTest::mouseClick(widgets.discover_button, Qt::LeftButton);
  require(wait_until([&] { return gui::testing::ps_calls() == 2; }), "the check did not start");
  QTest::qWait(300);
  walk.save("running-job.png", widgets.discover_button);
  gui::testing::release_ps();
  require(wait_until([&] { return !desktop.busy(); }), "the check did not end");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvane-demo-screenshots OUTPUT_DIR\n");
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string search_path = gui::testing::guard_fake().search_path();
  ::setenv("PATH", search_path.c_str(), 1);
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  try {
    const fs::path output = fs::absolute(argv[1]);
    fs::create_directories(output);
    const corvane::testing::TempDir data;
    const fs::path storage = data / "User" / "workspaceStorage";
    fs::create_directories(storage);
    corvane::testing::write_demo(storage);
    gui::testing::set_ps_mode(gui::testing::PsMode::Closed);
    gui::testing::FakeDialogs dialogs;
    dialogs.answers = {true, true};
    Walkthrough walkthrough(dialogs, storage, output);
    walk(walkthrough);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvane-demo-screenshots: %s\n", error.what());
    return 1;
  }
}
