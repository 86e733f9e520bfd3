// The window shows no conversation content and its status quotes no path: with a
// marker text in the source conversation's title, in every saved request, answer
// and summary, and in the records that make a refusal, no text the window shows
// (labels, table and list rows, the window title, dialog titles and texts) holds
// it, through a whole scan, review, recovery and undo and after each refusal; and
// with another marker in the paths the user chooses, the status never holds that
// one. (The details and the confirmation name the chosen backup folder on purpose.)
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/backup_folder.h"
#include "app/texts.h"
#include "context_plan/plan_support.h"
#include "recover/workspace_paths.h"
#include "support/leveldb_store.h"
#include "support/scanned_workspace.h"
#include "surgery/kv_store.h"
#include "workspace_window.h"

namespace corvane::gui::testing {
namespace {

namespace fs = std::filesystem;

// Planted in the source conversation's title and its saved texts. No text the window shows may
// contain it.
const std::string MARK(context_plan::testing::MARKER);
// Put only into folder names that the tests create or type. The status must never hold it, even
// though the details and the confirmation may name the backup folder.
const std::string PATH_MARK = "PATH-MARKER-51c9";

class LeakWindowTest : public WorkspaceWindow {
 protected:
  // Each test starts from a workspace whose title and extra text carry MARK, with the window open
  // and a check already passed, so the first job can run straight away.
  void SetUp() override {
    WorkspaceWindow::SetUp();
    workspace_ = add_workspace({.title = "Release " + MARK, .extra_text = " " + MARK});
    open();
    pass_check();
  }

  // Every text the window and its dialogs have shown that holds the marker.
  [[nodiscard]] std::vector<std::string> marked_texts() const {
    // Gathers the window title, each label, each cell of each tree and each list row, then the
    // title and text of every dialog the fake dialogs recorded.
    std::vector<QString> shown = {desktop_->window().windowTitle()};
    for (const QLabel* label : desktop_->window().findChildren<QLabel*>()) {
      shown.push_back(label->text());
    }
    for (const QTreeWidget* tree : desktop_->window().findChildren<QTreeWidget*>()) {
      for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        for (int column = 0; column < tree->columnCount(); ++column) {
          shown.push_back(tree->topLevelItem(row)->text(column));
        }
      }
    }
    for (const QListWidget* list : desktop_->window().findChildren<QListWidget*>()) {
      for (int row = 0; row < list->count(); ++row) shown.push_back(list->item(row)->text());
    }
    for (const FakeDialogs::Shown& dialog : dialogs_.shown) {
      shown.push_back(qstr(dialog.title));
      shown.push_back(qstr(dialog.text));
    }
    std::vector<std::string> marked;
    // Keeps only the texts that hold MARK, so an empty result means nothing leaked, and a failure
    // prints the texts that did.
    for (const QString& text : shown) {
      if (text.contains(qstr(MARK))) marked.push_back(text.toStdString());
    }
    return marked;
  }

  // A refusal passes only if it starts with the refused prefix, its status lacks PATH_MARK and no
  // shown text holds MARK. `step` labels each failure.
  void expect_refused_without_marker(std::string_view step) {
    EXPECT_TRUE(status_shown().starts_with(app::REFUSED_PREFIX)) << step << ": " << status_shown();
    EXPECT_EQ(status_shown().find(PATH_MARK), std::string::npos) << step << ": " << status_shown();
    EXPECT_EQ(marked_texts(), std::vector<std::string>{}) << step;
  }

  // Writes one key straight into the workspace's key-value store and closes it at once, so the
  // store is not held open when the window's next job reads it.
  void put_kv(const std::string& key, const std::string& value) {
    corvane::testing::LevelDbStore store(workspace_ / surgery::KV_STORE_PARENT /
                                         surgery::KV_STORE_NAME);
    store.put(key, value);
    store.close();
  }

  fs::path workspace_;
};

TEST_F(LeakWindowTest, AWholeRecoveryAndUndoShowNoContent) {
  scan_source();
  ASSERT_EQ(candidate_rows().size(), 3U);
  EXPECT_EQ(marked_texts(), std::vector<std::string>{}) << "scan";
  click(app::PREVIEW_BUTTON);
  ASSERT_NE(desktop_->plan(), nullptr) << status_shown();
  EXPECT_EQ(marked_texts(), std::vector<std::string>{}) << "review";
  // Answers yes to the confirmation the next click asks for; the undo below gets its own answer.
  dialogs_.answers.push_back(true);
  click(app::APPLY_BUTTON);
  ASSERT_NE(desktop_->rollback(), nullptr) << status_shown();
  EXPECT_EQ(marked_texts(), std::vector<std::string>{}) << "recovery";
  dialogs_.answers.push_back(true);
  click(app::ROLLBACK_BUTTON);
  EXPECT_EQ(desktop_->rollback(), nullptr) << status_shown();
  EXPECT_EQ(marked_texts(), std::vector<std::string>{}) << "undo";
}

TEST_F(LeakWindowTest, StorageRootRefusalsShowNoPath) {
  const fs::path marked = dir_ / PATH_MARK;
  fs::create_directories(marked);
  fs::create_directory_symlink(dir_ / "User", marked / "User-link");
  // Neither root exists as a real folder under the marked path. The first is never created, and
  // the second is reached through the symlink to dir_/User. Both must be refused without echoing
  // the marked path.
  for (const fs::path& root :
       {marked / "User" / "workspaceStorage", marked / "User-link" / "workspaceStorage"}) {
    pass_check();
    // Field 0 is the storage root, as the assertion on variables().storage shows.
    type_into(0, root.string());
    ASSERT_EQ(variables().storage.get(), root.string());
    discover();
    expect_refused_without_marker(root.string());
  }
}

TEST_F(LeakWindowTest, AScanOfAStateHoldingTheMarkerInBrokenJsonShowsNoContent) {
  discover();
  click_table_row(0);
  // The state stops right after the marker, so it is broken JSON that carries MARK when the scan
  // tries to read it.
  corvane::testing::set_state(workspace_ / recover::DB_NAME,
                              R"({"webviewState":")" + MARK + R"(")");
  click(app::SCAN_BUTTON);
  expect_refused_without_marker("scan");
}

TEST_F(LeakWindowTest, ABackupFolderNamedByTheMarkerShowsOnlyItsFixedProblem) {
  scan_source();
  // Field 2 is the backup folder. A folder inside the workspace storage gets the fixed problem
  // text, which must not name the marked folder.
  type_into(2, (workspace_ / PATH_MARK).string());
  EXPECT_EQ(widgets().folder_problem->text().toStdString(), app::FOLDER_INSIDE_STORAGE);
  EXPECT_EQ(marked_texts(), std::vector<std::string>{});
}

TEST_F(LeakWindowTest, ReviewRefusalsShowNoContent) {
  struct Case {
    const char* name;
    std::function<void()> disturb;
  };
  // Each case changes the workspace after the scan and before the review, so the review sees
  // records that differ from the scanned ones.
  const std::vector<Case> cases = {
      {"the state changed to one with a marked title",
       [this] {
         corvane::testing::set_state(
             workspace_ / recover::DB_NAME,
             corvane::testing::recoverable_state({.title = "Changed " + MARK}));
       }},
      {"an exchange record of the source holding the marker in broken JSON",
       [this] {
         put_kv("exchange:" + std::string(corvane::testing::SOURCE) + ":exchange-0",
                R"({"request_message":")" + MARK);
       }},
  };
  for (const Case& test : cases) {
    // Each refusal asks for a new check first.
    pass_check();
    type_into(2, recovery_folder().string());
    scan_source();
    test.disturb();
    click(app::PREVIEW_BUTTON);
    EXPECT_EQ(desktop_->plan(), nullptr) << test.name;
    expect_refused_without_marker(test.name);
  }
}

TEST_F(LeakWindowTest, ApplyAndUndoRefusalsShowNoPath) {
  // The backup folder's own name carries PATH_MARK, so a status quoting the chosen path fails the
  // check.
  const fs::path folder = dir_ / ("backups-" + PATH_MARK);
  fs::create_directories(folder / ".quarantine-backups");
  // At 0755 the backup root can be read by group and others, and the first apply must be refused.
  // The 0700 set below lets the second apply succeed.
  fs::permissions(folder / ".quarantine-backups", fs::perms(0755));
  scan_source();
  type_into(2, folder.string());
  click(app::PREVIEW_BUTTON);
  ASSERT_NE(desktop_->plan(), nullptr) << status_shown();
  dialogs_.answers.push_back(true);
  click(app::APPLY_BUTTON);
  expect_refused_without_marker("apply into an open backup root");

  fs::permissions(folder / ".quarantine-backups", fs::perms(0700));
  pass_check();
  scan_source();
  type_into(2, folder.string());
  click(app::PREVIEW_BUTTON);
  dialogs_.answers.push_back(true);
  click(app::APPLY_BUTTON);
  ASSERT_NE(desktop_->rollback(), nullptr) << status_shown();
  // Flipping a byte of the database's change counter after the recovery makes the undo find a
  // changed database and refuse.
  corvane::testing::flip_change_counter_byte(workspace_ / recover::DB_NAME);
  dialogs_.answers.push_back(true);
  click(app::ROLLBACK_BUTTON);
  expect_refused_without_marker("undo after the database changed");
}

}  // namespace
}  // namespace corvane::gui::testing
