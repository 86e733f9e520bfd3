// The recovery window over a real data root: <home>/User/workspaceStorage in a
// temporary directory, holding workspaces built with the test support
// builders, the real process guard running the fake `ps` of window_harness.h, and
// helpers that click, type and select through the real widgets.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/view/desktop.h"
#include "gui/view/workspace_table.h"
#include "support/recovery_workspace.h"
#include "support/temp_dir.h"
#include "window_harness.h"

class QLineEdit;

namespace corvane::gui::testing {

class WorkspaceWindow : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the window on the storage root; `options.storage_root` is set here.
  void open(DesktopOptions options = {});

  // The folder holding the data root: the temporary directory unless a test names
  // another folder inside it.
  [[nodiscard]] virtual std::filesystem::path home() const { return dir_.path(); }
  [[nodiscard]] std::filesystem::path storage_root() const;
  // The suggested backup folder beside the storage root.
  [[nodiscard]] std::filesystem::path recovery_folder() const;
  // A recoverable workspace under the storage root (see recovery_workspace.h).
  std::filesystem::path add_workspace(const corvane::testing::RecoverableWorkspace& options = {});
  // A workspace without a KV store whose database is built from `database`.
  std::filesystem::path add_plain_workspace(std::string id,
                                            const corvane::testing::StateDbOptions& database);

  [[nodiscard]] const DesktopWidgets& widgets() const { return desktop_->widgets(); }
  [[nodiscard]] DesktopVariables& variables() { return desktop_->variables(); }
  [[nodiscard]] std::string status_shown() const;
  [[nodiscard]] std::string details_shown() const;

  // Passes the closed-editor check.
  void pass_check();
  // Clicks the button showing `label` and waits until no job runs.
  void click(std::string_view label);
  // Replaces the text of the entry field number `index` (0 storage, 1 threshold,
  // 2 backup folder) by typing `text`.
  void type_into(int index, std::string_view text);
  // Types `threshold`, then finds workspaces and waits for the check.
  void discover(std::string_view threshold = "3");
  // Clicks the table row `row`, or the conversation list row `row`.
  void click_table_row(int row);
  void click_candidate(int row);
  // discover(), the first row, a scan and the conversation SOURCE.
  void scan_source(std::string_view threshold = "3");

  [[nodiscard]] std::vector<WorkspaceTable::Cells> table_rows() const;
  [[nodiscard]] std::vector<std::string> candidate_rows() const;
  [[nodiscard]] QLineEdit* entry(int index) const;

  FakeDialogs dialogs_;
  corvane::testing::TempDir dir_;
  std::unique_ptr<Desktop> desktop_;
};

}  // namespace corvane::gui::testing
