// The demo data set, written by the built program as `make demo` runs it: one
// workspace of every assessment status, and a large conversation the window can
// review.
#include <gtest/gtest.h>

#include <set>

#include "app/review.h"
#include "discovery/assessment.h"
#include "discovery/scan.h"
#include "discovery/storage_roots.h"
#include "support/recovery_workspace.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace corvane::app::testing {
namespace {

namespace fs = std::filesystem;
using discovery::AssessmentStatus;

// A fixed search path passed to each tool run, so the runs do not depend on the caller's PATH.
constexpr const char* SEARCH_PATH = "/usr/local/bin:/usr/bin:/bin";

// Runs the demo binary into a fresh folder, then checks the generated data through the real
// discovery, assessment, scan and review code rather than by reading the files directly.
TEST(DemoData, EveryStatusAndALargeConversationReadyForReview) {
  const corvane::testing::TempDir dir;
  // The tool runs with scratch as its working directory, kept apart from the output folder.
  fs::create_directory(dir / "scratch");
  const fs::path data = dir / "demo";
  const corvane::testing::ToolResult result = corvane::testing::run_tool(
      CORVANE_DEMO_DATA_BINARY, {.arguments = {data.string()}, .search_path = SEARCH_PATH},
      dir / "scratch");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const fs::path storage = data / "User" / "workspaceStorage";
  // The only output expected is the storage folder the tool created, followed by a newline.
  EXPECT_EQ(result.out, storage.string() + "\n");

  const std::vector<discovery::Workspace> workspaces = discovery::discover(storage);
  const std::vector<discovery::WorkspaceAssessment> assessments =
      discovery::assess_workspaces(workspaces, discovery::DEFAULT_THRESHOLD);
  std::set<AssessmentStatus> statuses;
  for (const auto& assessment : assessments) statuses.insert(assessment.status);
  // Each of the seven statuses must appear at least once in the generated data.
  EXPECT_EQ(statuses, (std::set<AssessmentStatus>{
                          AssessmentStatus::Large, AssessmentStatus::Short, AssessmentStatus::Empty,
                          AssessmentStatus::Absent, AssessmentStatus::Unknown,
                          AssessmentStatus::Unsupported, AssessmentStatus::Unreadable}));
  // The large workspace must come first, because the steps below take front() as that workspace.
  ASSERT_EQ(assessments.front().status, AssessmentStatus::Large);

  const discovery::Scan scan = discovery::scan(assessments.front().workspace.storage);
  const auto source =
      std::find_if(scan.candidates.begin(), scan.candidates.end(),
                   [](const auto& c) { return c.conversation == corvane::testing::SOURCE; });
  ASSERT_NE(source, scan.candidates.end());
  // The source conversation must hold exactly 1240 history entries, and the context preview over
  // it must report 40 subsequent exchanges.
  EXPECT_EQ(source->history_count, std::optional<std::size_t>(1240));
  // The backup destination follows the same -recovery sibling naming as suggested_backup_folder.
  const Preview plan = preview_context(scan, *source, data / "User" / "workspaceStorage-recovery");
  EXPECT_EQ(plan.result().find("subsequent_exchanges")->as_integer()->digits, "40");

  // A second run into the same folder is refused.
  const corvane::testing::ToolResult again = corvane::testing::run_tool(
      CORVANE_DEMO_DATA_BINARY, {.arguments = {data.string()}, .search_path = SEARCH_PATH},
      dir / "scratch");
  // Existing data must block a second write into the same folder, which the tool reports with exit
  // code 1.
  EXPECT_EQ(again.exit_code, 1);
}

}  // namespace
}  // namespace corvane::app::testing
