/*
 * Checks the app/projections functions that turn discovery workspaces and assessments into display
 * text. These cover status wording tables, a workspace's short name and label, table rows, colour,
 * metadata and the long assessment label. The fixtures build a Workspace with a fixed storage
 * folder and a chosen location and kind. Assessments are built with optional counts, so each test
 * can show how absent numbers and odd locations are rendered.
 */
#include "app/projections.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace corvane::app {
namespace {

using discovery::AssessmentStatus;
using discovery::Workspace;
using discovery::WorkspaceAssessment;

// The metadata texts show the last component of this folder as the workspace ID.
constexpr const char* STORAGE =
    "/home/ada/.config/Code/User/workspaceStorage/"
    "0123456789abcdef0123456789abcdef";

// The storage folder stays fixed, and only the stored location and kind vary.
Workspace workspace_at(std::string location, std::string kind = "folder") {
  return Workspace{STORAGE, std::move(kind), std::move(location)};
}

// The arguments follow the WorkspaceAssessment aggregate order, as the long label below confirms.
// For example, 3, 1, 1200, 0 reads as conversations 3, at or above threshold 1, largest 1200 and
// unknown histories 0.
WorkspaceAssessment assessment(AssessmentStatus status, std::optional<std::size_t> total,
                               std::size_t over, std::optional<std::size_t> largest,
                               std::optional<std::size_t> unknown, std::string reason = {}) {
  return WorkspaceAssessment{workspace_at("file:///work/my app/"),
                             status,
                             total,
                             over,
                             largest,
                             unknown,
                             std::move(reason)};
}

// All seven statuses, used to check that both tables are complete.
constexpr AssessmentStatus ALL_STATUSES[] = {
    AssessmentStatus::Large,      AssessmentStatus::Short,   AssessmentStatus::Empty,
    AssessmentStatus::Absent,     AssessmentStatus::Unknown, AssessmentStatus::Unsupported,
    AssessmentStatus::Unreadable,
};

TEST(StatusTables, EveryStatusHasBothTexts) {
  std::set<AssessmentStatus> seen;
  for (const AssessmentStatus status : ALL_STATUSES) {
    EXPECT_FALSE(status_text(ASSESSMENT_PREFIX, status).empty());
    EXPECT_FALSE(status_text(WORKSPACE_STATUSES, status).empty());
    seen.insert(status);
  }
  // Matching the table size shows that the table has no entries beyond the listed statuses.
  EXPECT_EQ(seen.size(), ASSESSMENT_PREFIX.size());
  EXPECT_EQ(status_text(ASSESSMENT_PREFIX, AssessmentStatus::Large), "Large histories found");
  EXPECT_EQ(status_text(WORKSPACE_STATUSES, AssessmentStatus::Large), "Recovery candidate");
  EXPECT_EQ(status_text(ASSESSMENT_PREFIX, AssessmentStatus::Absent), "No saved Corvane history");
  EXPECT_EQ(status_text(WORKSPACE_STATUSES, AssessmentStatus::Absent), "No saved history");
  EXPECT_EQ(status_text(WORKSPACE_STATUSES, AssessmentStatus::Unreadable), "Cannot assess");
  EXPECT_EQ(status_text(ASSESSMENT_PREFIX, AssessmentStatus::Unreadable), "Cannot read safely");
}

struct NameCase {
  const char* location;
  const char* name;
  const char* label_name;  // the name part of workspace_label
};

// Both the name and the label part percent-decode the location. For a%2Fb the name is b but the
// label part is a/b, because the name decodes before splitting on slashes. Backslashes split the
// name but not the label part. Where no segment is found, the name becomes Workspace and the label
// part is the whole location.
TEST(WorkspaceName, TakesTheDecodedLastSegmentWithFallbacks) {
  const NameCase cases[] = {
      {"file:///work/my%20app/", "my app", "my app"},
      {"file:///work/my app/", "my app", "my app"},
      {"file:///home/ada/project", "project", "project"},
      {"vscode-remote://ssh-remote+box/home/ada/service", "service", "service"},
      {"C:\\Users\\ada\\Proj Two", "Proj Two", "\\Users\\ada\\Proj Two"},
      {"C:/Users/ada/Proj Two/", "Proj Two", "Proj Two"},
      {"file:///work/  spaced \t name  /", "spaced name", "spaced name"},
      {"file:///", "Workspace", "file:///"},
      {"file:///work/bad%FF", "bad\xEF\xBF\xBD", "bad\xEF\xBF\xBD"},
      {"file:///work/a%2Fb", "b", "a/b"},
      // An unbalanced bracket in the authority does not split.
      {"vscode-remote://[::1/home/ada/app", "Workspace", "vscode-remote://[::1/home/ada/app"},
  };
  for (const NameCase& c : cases) {
    const Workspace workspace = workspace_at(c.location);
    EXPECT_EQ(workspace_name(workspace), c.name) << c.location;
    // The label is the name part, then the kind and the raw stored location after a vertical bar.
    EXPECT_EQ(workspace_label(workspace), std::string(c.label_name) + " | folder: " + c.location)
        << c.location;
  }
}

// A segment that decodes to white space only counts as blank, so the label uses Workspace.
TEST(WorkspaceLabel, BlankNamesBecomeWorkspace) {
  EXPECT_EQ(workspace_label(workspace_at("file:///%20/", "workspace")),
            "Workspace | workspace: file:///%20/");
}

// The cells are name, status, conversations, largest history and the at-or-above-threshold count.
// The second row shows every number dashed when the totals are unavailable, even though its
// threshold count is 0.
TEST(WorkspaceRow, FiveCellsWithDashesForAbsentNumbers) {
  using Row = WorkspaceRow;
  EXPECT_EQ(workspace_row(assessment(AssessmentStatus::Large, 3, 1, 1200, 0)),
            (Row{"my app", "Recovery candidate", "3", "1200", "1"}));
  EXPECT_EQ(workspace_row(
                assessment(AssessmentStatus::Unknown, std::nullopt, 0, std::nullopt, std::nullopt)),
            (Row{"my app", "Cannot assess", "—", "—", "—"}));
  // No conversations: the largest history is 0, not unavailable.
  EXPECT_EQ(workspace_row(assessment(AssessmentStatus::Empty, 0, 0, std::nullopt, 0)),
            (Row{"my app", "No saved history", "0", "0", "0"}));
  // Conversations are known but their sizes are not, so the largest cell is a dash while the
  // threshold count still reads 0.
  EXPECT_EQ(workspace_row(assessment(AssessmentStatus::Unknown, 4, 0, std::nullopt, 4)),
            (Row{"my app", "Cannot assess", "4", "—", "0"}));
}

// Only Large uses the accent colour, and every other status uses the muted one.
TEST(AssessmentColor, AccentForLargeElseMuted) {
  for (const AssessmentStatus status : ALL_STATUSES) {
    const auto expected = status == AssessmentStatus::Large ? COLORS.accent : COLORS.muted;
    EXPECT_EQ(assessment_color(assessment(status, 1, 0, 1, 0), COLORS), expected);
  }
}

// The metadata is the ID, stored location and storage folder. An assessment appends a Status line
// from the prefix table. Only the assessment with a non-empty reason gets a Reason line.
TEST(WorkspaceMetadata, ThreeLinesThenStatusAndReason) {
  const Workspace workspace = workspace_at("file:///work/my app/");
  const std::string base = std::string("Workspace ID: 0123456789abcdef0123456789abcdef\n") +
                           "Stored location: file:///work/my app/\n" +
                           "Workspace storage: " + STORAGE;
  EXPECT_EQ(workspace_metadata(workspace), base);
  EXPECT_EQ(workspace_metadata(workspace, assessment(AssessmentStatus::Short, 2, 0, 5, 0)),
            base + "\nStatus: Short histories only");
  EXPECT_EQ(workspace_metadata(
                workspace, assessment(AssessmentStatus::Unreadable, std::nullopt, 0, std::nullopt,
                                      std::nullopt, discovery::REASON_DATABASE)),
            base + "\nStatus: Cannot read safely\nReason: " + discovery::REASON_DATABASE);
  // A companion file adds its cure after the fixed reason.
  WorkspaceAssessment journal = assessment(AssessmentStatus::Unreadable, std::nullopt, 0,
                                           std::nullopt, std::nullopt, discovery::REASON_SAFETY);
  // The companion flag appends COMPANION_CURE after the reason, separated by one space.
  journal.companion_file_present = true;
  EXPECT_EQ(workspace_metadata(workspace, journal),
            base + "\nStatus: Cannot read safely\nReason: " + discovery::REASON_SAFETY + " " +
                std::string(COMPANION_CURE));
  // A byte that is not UTF-8 as the lone surrogate U+DC00 + byte.
  const Workspace latin{"/home/Jos\xE9/0123456789abcdef0123456789abcdef", "folder", "file:///w"};
  EXPECT_TRUE(workspace_metadata(latin).ends_with(
      "\nWorkspace storage: /home/Jos\xED\xB3\xA9/0123456789abcdef0123456789abcdef"));
}

// The long label joins the status prefix, four counts, name with kind and location, and ID with
// vertical bars. Every count reads unknown when the totals are absent, including the threshold
// count of 0.
TEST(AssessmentLabel, CountsLabelAndWorkspaceId) {
  EXPECT_EQ(assessment_label(assessment(AssessmentStatus::Large, 3, 1, 1200, 0)),
            "Large histories found | largest known: 1200; at/above threshold: 1; "
            "conversations: 3; unknown histories: 0 | my app | folder: file:///work/my app/ | "
            "workspace ID: 0123456789abcdef0123456789abcdef");
  EXPECT_EQ(assessment_label(
                assessment(AssessmentStatus::Unknown, std::nullopt, 0, std::nullopt, std::nullopt)),
            "History size unavailable | largest known: unknown; at/above threshold: unknown; "
            "conversations: unknown; unknown histories: unknown | my app | folder: "
            "file:///work/my app/ | workspace ID: 0123456789abcdef0123456789abcdef");
}

}  // namespace
}  // namespace corvane::app
