// Step 3's export on a real workspace: the selected conversation written to the
// file the person names, exactly as corvane-recover writes it, and a name that is
// taken refused before any job, with everything loaded kept.
#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>
#include <string>

#include "app/recovery_texts.h"
#include "app/texts.h"
#include "recover/base/path_text.h"
#include "support/temp_dir.h"
#include "surgery/export.h"
#include "workspace_window.h"

namespace corvane::gui::testing {
namespace {

namespace fs = std::filesystem;
using corvane::testing::read_file;

class ExportWindowTest : public WorkspaceWindow {
 protected:
  void SetUp() override {
    WorkspaceWindow::SetUp();
    workspace_ = add_workspace();
  }

  fs::path workspace_;
};

TEST_F(ExportWindowTest, WritesTheSelectedConversationToTheChosenFile) {
  open();
  pass_check();
  scan_source();
  const fs::path output = dir_ / "exported.md";
  dialogs_.files.push_back(recover::path_text(output));
  click(app::EXPORT_BUTTON);
  ASSERT_EQ(status_shown(), app::STATUS_EXPORTED);
  ASSERT_EQ(dialogs_.shown.back().kind, "file");
  EXPECT_EQ(dialogs_.shown.back().text,
            "conversation-" + std::string(corvane::testing::SOURCE) + ".md");

  const fs::path reference = dir_ / "reference.md";
  set_ps_mode(PsMode::Closed);
  static_cast<void>(surgery::export_to_file(workspace_, corvane::testing::SOURCE, reference));
  EXPECT_EQ(read_file(output), read_file(reference));
  EXPECT_NE(details_shown().find("Written to: " + recover::path_text(output)), std::string::npos);
  // The window never shows the conversation itself.
  EXPECT_EQ(details_shown().find("Release checklist"), std::string::npos);
  EXPECT_TRUE(desktop_->ready());
  EXPECT_TRUE(desktop_->scan_result().has_value());
}

TEST_F(ExportWindowTest, ATakenNameOrNoSelectionIsRefusedBeforeAnyJob) {
  open();
  pass_check();
  scan_source();
  const fs::path taken = dir_ / "taken.md";
  corvane::testing::write_file(taken, "kept");
  dialogs_.files.push_back(recover::path_text(taken));
  set_ps_mode(PsMode::Closed);
  click(app::EXPORT_BUTTON);
  EXPECT_EQ(status_shown(), surgery::EXPORT_FILE_EXISTS);
  EXPECT_EQ(read_file(taken), "kept");
  EXPECT_EQ(ps_calls(), 0);
  EXPECT_TRUE(desktop_->ready());
  EXPECT_TRUE(desktop_->scan_result().has_value());

  // Cancelling the picker does nothing at all.
  const std::string status = status_shown();
  click(app::EXPORT_BUTTON);
  EXPECT_EQ(status_shown(), status);
  EXPECT_EQ(ps_calls(), 0);

  open();
  pass_check();
  discover();
  click_table_row(0);
  click(app::SCAN_BUTTON);
  const std::size_t asked = dialogs_.shown.size();
  click(app::EXPORT_BUTTON);
  EXPECT_EQ(status_shown(), app::STATUS_SELECT_EXPORT);
  EXPECT_EQ(dialogs_.shown.size(), asked);
}

}  // namespace
}  // namespace corvane::gui::testing
