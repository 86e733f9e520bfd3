// Steps 2 and 3 of the window on real workspaces: finding workspaces, the table and
// its filter, the threshold, the details pane and scanning.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/browse_model.h"
#include "app/projections.h"
#include "app/texts.h"
#include "discovery/assessment.h"
#include "support/workspace_builder.h"
#include "workspace_window.h"

namespace corvane::gui::testing {
namespace {

using discovery::AssessmentStatus;

// Each id is 32 hex digits, so discovery accepts it as a workspace directory name.
constexpr const char* LARGE_ID = "11111111111111111111111111111111";
constexpr const char* SHORT_ID = "22222222222222222222222222222222";
constexpr const char* EMPTY_ID = "33333333333333333333333333333333";
constexpr const char* UNSUPPORTED_ID = "44444444444444444444444444444444";

class BrowseWindowTest : public WorkspaceWindow {
 protected:
  // One workspace of each kind the table tells apart: large (at threshold 3), short,
  // without conversations, and one whose total is unknown.
  void add_mixed_root() {
    // The header comment above treats this entry as large at threshold 3, while exchanges = 2
    // keeps SHORT_ID below that threshold.
    add_workspace({.id = LARGE_ID,
                   .workspace_json = corvane::testing::folder_json("file:///work/big%20app")});
    add_workspace({.id = SHORT_ID,
                   .workspace_json = corvane::testing::folder_json("file:///work/small"),
                   .exchanges = 2,
                   .summary_at = 0});
    add_plain_workspace(EMPTY_ID, {.state = corvane::testing::conversation_state_value({})});
    // A state stored as a blob gets status Unsupported with an unknown total.
    add_plain_workspace(UNSUPPORTED_ID, {.storage = corvane::testing::RowStorage::Blob});
  }

  // Compares each table row cell by cell with workspace_row for the same assessment, then checks
  // the row's colour tag: accent for Large and muted for every other status.
  void expect_rows_show(const std::vector<discovery::WorkspaceAssessment>& shown) {
    const std::vector<WorkspaceTable::Cells> rows = table_rows();
    ASSERT_EQ(rows.size(), shown.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const app::WorkspaceRow expected = app::workspace_row(shown[i]);
      for (std::size_t c = 0; c < expected.size(); ++c) {
        EXPECT_EQ(rows[i][c].toStdString(), expected[c]) << i << "," << c;
      }
      const std::string_view colour =
          shown[i].status == AssessmentStatus::Large ? app::COLORS.accent : app::COLORS.muted;
      EXPECT_EQ(widgets().workspace_list->tag(static_cast<int>(i)).toStdString(),
                "foreground-" + std::string(colour));
    }
  }
};

// At threshold 1000 neither workspace is large, so both are hidden. The message also warns that
// finding no candidates does not rule out other causes.
TEST_F(BrowseWindowTest, WithoutLargeHistoriesTheTableIsEmptyAndSaysSo) {
  add_workspace({.id = SHORT_ID, .exchanges = 2, .summary_at = 0});
  add_plain_workspace(EMPTY_ID, {.state = corvane::testing::conversation_state_value({})});
  open();
  pass_check();
  discover("1000");
  EXPECT_EQ(widgets().workspace_list->size(), 0);
  EXPECT_EQ(variables().assessment_summary.get(),
            "0 recovery candidates · 2 other workspaces hidden");
  EXPECT_EQ(variables().assessment_message.get(),
            "No recovery candidates found.\nOther workspaces were not assessed or did not meet "
            "this check. This does not rule out other causes.");
  EXPECT_EQ(status_shown(), "No recovery candidates found.");
}

TEST_F(BrowseWindowTest, TheFilterShowsEveryAssessmentInOrderAndHidesThemAgain) {
  add_mixed_root();
  open();
  pass_check();
  discover("3");
  EXPECT_EQ(status_shown(), app::STATUS_CHECK_COMPLETE);
  EXPECT_EQ(variables().assessment_summary.get(),
            "1 recovery candidate · 3 other workspaces hidden");
  EXPECT_EQ(variables().assessment_message.get(), "");
  const std::vector<discovery::WorkspaceAssessment> large = desktop_->visible_assessments();
  ASSERT_EQ(large.size(), 1U);
  EXPECT_EQ(large[0].status, AssessmentStatus::Large);
  expect_rows_show(large);

  // Ticking the box adds the hidden workspaces after the large one, in the order Large, Short,
  // Empty, Unsupported.
  QTest::mouseClick(widgets().show_other_checkbox, Qt::LeftButton);
  const std::vector<discovery::WorkspaceAssessment> all = desktop_->visible_assessments();
  ASSERT_EQ(all.size(), 4U);
  EXPECT_EQ(all[0].status, AssessmentStatus::Large);
  EXPECT_EQ(all[1].status, AssessmentStatus::Short);
  EXPECT_EQ(all[2].status, AssessmentStatus::Empty);
  EXPECT_EQ(all[3].status, AssessmentStatus::Unsupported);
  expect_rows_show(all);
  EXPECT_EQ(variables().assessment_summary.get(),
            "1 recovery candidate · 3 other workspaces shown");
  // A total that is unknown shows dashes; a total of 0 shows 0 as the largest.
  const std::vector<WorkspaceTable::Cells> rows = table_rows();
  // Columns 2 to 4 hold the numbers. The Unsupported row shows dashes in all of them, while the
  // Empty row shows real zeros.
  EXPECT_EQ(rows[3][2], "—");
  EXPECT_EQ(rows[3][3], "—");
  EXPECT_EQ(rows[3][4], "—");
  EXPECT_EQ(rows[2][2], "0");
  EXPECT_EQ(rows[2][3], "0");
  EXPECT_EQ(rows[0][0], "big app");

  // Unticking the box brings back the large-only view.
  QTest::mouseClick(widgets().show_other_checkbox, Qt::LeftButton);
  expect_rows_show(large);
}

TEST_F(BrowseWindowTest, TheFirstCheckSuggestsTheRecoveryFolderAndKeepsAnEnteredOne) {
  add_workspace();
  open();
  pass_check();
  discover();
  // The first check fills the folder variable and the third entry with recovery_folder().
  EXPECT_EQ(variables().folder.get(), recovery_folder().string());
  EXPECT_EQ(entry(2)->text().toStdString(), recovery_folder().string());

  type_into(2, "/srv/my-backups");
  discover();
  // A folder typed before a later check is kept, not replaced by the suggestion.
  EXPECT_EQ(variables().folder.get(), "/srv/my-backups");
}

TEST_F(BrowseWindowTest, TypingInTheThresholdEmptiesTheTableAtOnce) {
  add_workspace();
  open();
  pass_check();
  discover();
  ASSERT_EQ(widgets().workspace_list->size(), 1);
  // One keystroke clears the table and summary without another check, so old results never sit
  // beside a new threshold.
  QTest::keyClicks(entry(1), "0");
  EXPECT_EQ(widgets().workspace_list->size(), 0);
  EXPECT_EQ(variables().assessment_summary.get(), "");
  EXPECT_EQ(status_shown(), app::STATUS_THRESHOLD_CHANGED);
}

TEST_F(BrowseWindowTest, AThresholdThatIsNotPositiveIsRefusedAfterEmptyingTheTable) {
  add_workspace();
  open();
  pass_check();
  // For each bad threshold the table is filled at 3 first, so the refusal is seen to clear it. A
  // ps_calls of 0 shows the process check never ran.
  for (const char* threshold : {"0", "-5", "text"}) {
    discover("3");
    ASSERT_EQ(widgets().workspace_list->size(), 1) << threshold;
    type_into(1, threshold);
    set_ps_mode(PsMode::Closed);
    click(app::DISCOVER_BUTTON);
    EXPECT_EQ(widgets().workspace_list->size(), 0) << threshold;
    EXPECT_EQ(status_shown(), "Threshold must be a positive integer.") << threshold;
    EXPECT_EQ(ps_calls(), 0) << threshold;
  }
}

TEST_F(BrowseWindowTest, AnEmptyStorageRootIsRefusedWithoutAJob) {
  open();
  pass_check();
  // A root of spaces only counts as empty.
  type_into(0, "   ");
  set_ps_mode(PsMode::Closed);
  click(app::DISCOVER_BUTTON);
  EXPECT_EQ(status_shown(), app::STATUS_ENTER_ROOT);
  EXPECT_EQ(ps_calls(), 0);
}

TEST_F(BrowseWindowTest, SelectingARowFillsTheDetailsAndClearsTheConversations) {
  add_mixed_root();
  const std::filesystem::path locked = storage_root() / SHORT_ID;
  // A journal next to SHORT_ID's database makes that workspace Unreadable instead of Short.
  corvane::testing::write_file(locked / "state.vscdb-journal", "");
  open();
  pass_check();
  discover();
  QTest::mouseClick(widgets().show_other_checkbox, Qt::LeftButton);
  click_table_row(0);
  const discovery::WorkspaceAssessment first = desktop_->visible_assessments()[0];
  EXPECT_EQ(variables().workspace_details.get(),
            "Workspace ID: " + std::string(LARGE_ID) + "\nStored location: file:///work/big app" +
                "\nWorkspace storage: " + (storage_root() / LARGE_ID).string() +
                "\nStatus: Large histories found");
  click(app::SCAN_BUTTON);
  // The large workspace's scan lists its three conversations.
  ASSERT_EQ(widgets().candidate_list->count(), 3);

  // The workspace that cannot be read safely shows its reason.
  const auto& shown = desktop_->visible_assessments();
  const auto unreadable = std::find_if(shown.begin(), shown.end(), [](const auto& a) {
    return a.status == AssessmentStatus::Unreadable;
  });
  ASSERT_NE(unreadable, shown.end());
  click_table_row(static_cast<int>(unreadable - shown.begin()));
  // Selecting a different row drops the earlier scan and its list.
  EXPECT_EQ(widgets().candidate_list->count(), 0);
  EXPECT_FALSE(desktop_->scan_result().has_value());
  EXPECT_EQ(variables().workspace_details.get(),
            app::workspace_metadata(unreadable->workspace, *unreadable));
  // The journal beside its database: the fixed reason, then the cure.
  EXPECT_TRUE(variables().workspace_details.get().ends_with(std::string("\nReason: ") +
                                                            discovery::REASON_SAFETY + " " +
                                                            std::string(app::COMPANION_CURE)));
}

TEST_F(BrowseWindowTest, AScanListsOneLabelPerConversationInOrder) {
  add_workspace();
  open();
  pass_check();
  discover();
  click_table_row(0);
  click(app::SCAN_BUTTON);
  const auto& scan = desktop_->scan_result();
  ASSERT_TRUE(scan.has_value());
  ASSERT_EQ(scan->candidates.size(), 3U);
  std::vector<std::string> expected;
  for (const discovery::Candidate& candidate : scan->candidates) {
    // Labels are built at threshold 3, the threshold of the check, and the middle conversation is
    // expected to carry the LARGE marker.
    expected.push_back(candidate.label(3));
  }
  EXPECT_EQ(candidate_rows(), expected);
  EXPECT_NE(expected[1].find("LARGE"), std::string::npos);
  EXPECT_EQ(variables().details.get(),
            "Workspace storage: " + scan->workspace.string() +
                "\n3 canonical UUIDs. No conversation titles or history bodies are displayed.");
  EXPECT_EQ(status_shown(), app::STATUS_FINISHED);

  // Editing the threshold drops the scan and its list.
  type_into(1, "1000");
  EXPECT_EQ(candidate_rows().size(), 0U);
}

TEST_F(BrowseWindowTest, RefreshingLabelsWithoutAScanLeavesTheListEmpty) {
  add_workspace();
  open();
  pass_check();
  discover();
  // Refresh only relabels an existing scan, so with no scan it adds nothing.
  click(app::REFRESH_BUTTON);
  EXPECT_EQ(widgets().candidate_list->count(), 0);
}

TEST_F(BrowseWindowTest, ScanningWithoutASelectionOnlySetsTheStatus) {
  add_workspace();
  open();
  pass_check();
  discover();
  // PsMode::Closed together with a ps_calls of 0 shows that no job started without a selection.
  set_ps_mode(PsMode::Closed);
  click(app::SCAN_BUTTON);
  EXPECT_EQ(status_shown(), app::STATUS_SELECT_WORKSPACE);
  EXPECT_EQ(ps_calls(), 0);
}

TEST_F(BrowseWindowTest, AScanResultAfterTheSettingsChangedIsDropped) {
  add_workspace();
  open();
  pass_check();
  discover();
  click_table_row(0);
  // Gate mode holds the process check, so settings can change while the scan is still running.
  set_ps_mode(PsMode::Gate);
  QTest::mouseClick(find_button(desktop_->window(), app::SCAN_BUTTON), Qt::LeftButton);
  ASSERT_TRUE(desktop_->busy());
  ASSERT_TRUE(wait_until([] { return ps_calls() == 1; }));
  // The program changes the root while the scan waits.
  variables().storage.set(storage_root().string());
  release_ps();
  ASSERT_TRUE(wait_until([this] { return !desktop_->busy(); }));
  // The result that arrives after the change is thrown away, and the list stays empty.
  EXPECT_EQ(status_shown(), "Workspace settings changed. Recheck required.");
  EXPECT_FALSE(desktop_->scan_result().has_value());
  EXPECT_EQ(widgets().candidate_list->count(), 0);
}

// Toggling the filter with a row selected redraws the table, and the generation must go up exactly
// once.
TEST_F(BrowseWindowTest, ReRenderingASelectedTableAdvancesTheGenerationOnce) {
  add_mixed_root();
  open();
  pass_check();
  discover();
  click_table_row(0);
  const std::uint64_t generation = desktop_->assessment_generation();
  QTest::mouseClick(widgets().show_other_checkbox, Qt::LeftButton);
  // The wait lets queued events run before the generation is read, so a second increase would be
  // caught.
  QTest::qWait(200);
  EXPECT_EQ(desktop_->assessment_generation(), generation + 1);
}

TEST_F(BrowseWindowTest, TheCustomPickerSetsTheStorageBelowUserAndEmptiesTheTable) {
  add_workspace();
  open();
  pass_check();
  discover();
  // The picker is given one folder, and User/workspaceStorage is expected to be appended to it.
  dialogs_.folders.push_back((dir_ / "portable").string());
  click(app::CHOOSE_USER_DATA_BUTTON);
  ASSERT_EQ(dialogs_.shown.size(), 1U);
  EXPECT_EQ(dialogs_.shown[0].title, "Select VS Code --user-data-dir root (contains User)");
  EXPECT_EQ(variables().storage.get(), (dir_ / "portable" / "User" / "workspaceStorage").string());
  EXPECT_EQ(widgets().workspace_list->size(), 0);
  // Cancelling changes nothing.
  click(app::CHOOSE_USER_DATA_BUTTON);
  EXPECT_EQ(variables().storage.get(), (dir_ / "portable" / "User" / "workspaceStorage").string());
}

}  // namespace
}  // namespace corvane::gui::testing
