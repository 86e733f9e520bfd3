// The window's projections of discovery records: the texts of the workspace
// table, its row colours, the details pane and the one-line text forms of a
// workspace and an assessment. Pure functions: no file is read, and only metadata
// and counts are shown, never a conversation title or content.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/palette.h"
#include "discovery/assessment.h"
#include "discovery/storage_roots.h"

namespace corvane::app {

// Status to display text, one entry per assessment status.
using StatusTexts = std::array<std::pair<discovery::AssessmentStatus, std::string_view>, 7>;

// The long form of each status, as the details pane and the one-line label write it.
inline constexpr StatusTexts ASSESSMENT_PREFIX{{
    {discovery::AssessmentStatus::Large, "Large histories found"},
    {discovery::AssessmentStatus::Unknown, "History size unavailable"},
    {discovery::AssessmentStatus::Short, "Short histories only"},
    {discovery::AssessmentStatus::Empty, "No saved conversations"},
    {discovery::AssessmentStatus::Absent, "No saved Corvane history"},
    {discovery::AssessmentStatus::Unsupported, "Unsupported format"},
    {discovery::AssessmentStatus::Unreadable, "Cannot read safely"},
}};

// The short form of each status, as the table's "Status" column shows it.
inline constexpr StatusTexts WORKSPACE_STATUSES{{
    {discovery::AssessmentStatus::Large, "Recovery candidate"},
    {discovery::AssessmentStatus::Unknown, "Cannot assess"},
    {discovery::AssessmentStatus::Short, "Not a candidate"},
    {discovery::AssessmentStatus::Empty, "No saved history"},
    {discovery::AssessmentStatus::Absent, "No saved history"},
    {discovery::AssessmentStatus::Unsupported, "Cannot assess"},
    {discovery::AssessmentStatus::Unreadable, "Cannot assess"},
}};

// The text of `status` in `table`.
[[nodiscard]] std::string_view status_text(const StatusTexts& table,
                                           discovery::AssessmentStatus status);

inline constexpr std::string_view NO_CANDIDATES = "No recovery candidates found.";
inline constexpr std::string_view NO_CANDIDATES_DETAIL =
    "Other workspaces were not assessed or did not meet this check. This does not rule out "
    "other causes.";

// What an absent number shows: an em dash.
inline constexpr std::string_view UNAVAILABLE = "—";

// The short name of the first table column: the last segment of the stored
// location's path, percent-decoded (undecodable bytes as U+FFFD), backslashes
// taken as slashes, trailing slashes dropped and white space collapsed. "Workspace"
// when that is empty or the location does not split as a URI; the full location is
// never shown instead.
[[nodiscard]] std::string workspace_name(const discovery::Workspace& workspace);

// The five cells of the assessment's table row, in column order: the name, the
// status's WORKSPACE_STATUSES text, the number of conversations, the largest known
// history count (0 when there are no conversations) and the flagged count (absent
// when the total is). Absent numbers show UNAVAILABLE.
using WorkspaceRow = std::array<std::string, WORKSPACE_COLUMN_COUNT>;
[[nodiscard]] WorkspaceRow workspace_row(const discovery::WorkspaceAssessment& assessment);

// The row's text colour: the palette's accent for a large assessment, else muted.
[[nodiscard]] std::string_view assessment_color(const discovery::WorkspaceAssessment& assessment,
                                                const Palette& colors);

// What the details pane adds to the reason of a workspace refused for a SQLite
// companion file beside its database.
inline constexpr std::string_view COMPANION_CURE =
    "A SQLite journal file lies beside this workspace's database: open this workspace in VS "
    "Code once, close VS Code completely, then retry.";

// The details pane: "Workspace ID: ", "Stored location: " and "Workspace storage: "
// lines; with an assessment also "Status: " and its long form, and "Reason: " when
// it has one, followed by COMPANION_CURE for a companion file. Lines are separated
// by line feeds.
[[nodiscard]] std::string workspace_metadata(
    const discovery::Workspace& workspace,
    const std::optional<discovery::WorkspaceAssessment>& assessment = std::nullopt);

// "name | kind: location", where name is the decoded last path segment (the whole
// location when that is empty or the location does not split) with white space
// collapsed, or "Workspace" when nothing is left.
[[nodiscard]] std::string workspace_label(const discovery::Workspace& workspace);

// One line: the status's long form, the largest known count, the flagged count,
// the total, the unknown count, the workspace_label and the workspace ID; absent
// counts as "unknown" (the flagged count too whenever the total is absent).
[[nodiscard]] std::string assessment_label(const discovery::WorkspaceAssessment& assessment);

}  // namespace corvane::app
