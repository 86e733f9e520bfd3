/*
 * Turns discovered workspaces and their assessments into the texts and colour the window shows:
 * table rows, the details text and one-line labels. A name comes from the stored location's path.
 * The path is split from the URI, percent-decoded leniently, its last segment taken and its white
 * space collapsed, with "Workspace" when nothing is left. Status wording comes from lookup tables
 * searched in order. Counts that were not obtained show as UNAVAILABLE in rows and as "unknown" in
 * labels.
 */
#include "app/projections.h"

#include <algorithm>
#include <optional>

#include "app/display_text.h"
#include "discovery/uri.h"
#include "recover/base/errors.h"
#include "recover/base/path_text.h"

namespace corvane::app {

namespace {

using discovery::AssessmentStatus;
using discovery::Workspace;
using discovery::WorkspaceAssessment;

constexpr std::string_view DEFAULT_NAME = "Workspace";
constexpr std::string_view UNKNOWN = "unknown";

// The path part of the stored location; none when the location does not split.
[[nodiscard]] std::optional<std::string> location_path(const Workspace& workspace) {
  try {
    // When split_uri throws MalformedData the result is none, and callers fall back to a default
    // name; any other exception propagates.
    return discovery::split_uri(workspace.location).path;
  } catch (const recover::MalformedData&) {
    return std::nullopt;
  }
}

[[nodiscard]] std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

[[nodiscard]] std::string_view last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // Without a slash the whole path is the segment; a path made only of slashes is already empty
  // here.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

[[nodiscard]] std::string or_default_name(const std::string& name) {
  return name.empty() ? std::string(DEFAULT_NAME) : name;
}

[[nodiscard]] std::string count_or(const std::optional<std::size_t>& count,
                                   std::string_view absent) {
  return count.has_value() ? std::to_string(*count) : std::string(absent);
}

// The number of conversations at or above the threshold, which is only known when
// the conversations could be counted at all.
[[nodiscard]] std::string flagged_or(const WorkspaceAssessment& assessment,
                                     std::string_view absent) {
  return assessment.total_conversations.has_value() ? std::to_string(assessment.over_threshold)
                                                    : std::string(absent);
}

// The name of the workspace storage directory: the workspace ID.
[[nodiscard]] std::string workspace_id(const Workspace& workspace) {
  return recover::path_text(workspace.storage.filename());
}

}  // namespace

std::string_view status_text(const StatusTexts& table, AssessmentStatus status) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [status](const auto& entry) { return entry.first == status; });
  // A status missing from the table gives the empty view rather than failing.
  return found == table.end() ? std::string_view() : found->second;
}

std::string workspace_name(const Workspace& workspace) {
  const std::optional<std::string> path = location_path(workspace);
  if (!path) return std::string(DEFAULT_NAME);
  std::string decoded = decode_percent_lenient(*path);
  // Backslashes become slashes after decoding, so an escaped %5C also splits segments:
  // "C:%5Cwork%5Capp" decodes to "C:\work\app", then "C:/work/app", and names "app".
  std::replace(decoded.begin(), decoded.end(), '\\', '/');
  return or_default_name(collapse_white_space(last_segment(without_trailing_slashes(decoded))));
}

WorkspaceRow workspace_row(const WorkspaceAssessment& assessment) {
  const std::optional<std::size_t>& total = assessment.total_conversations;
  // A workspace with zero conversations shows 0 as its largest history, whatever
  // largest_known_count holds.
  const std::optional<std::size_t> largest =
      total == std::size_t{0} ? std::optional<std::size_t>(0) : assessment.largest_known_count;
  return WorkspaceRow{
      workspace_name(assessment.workspace),
      std::string(status_text(WORKSPACE_STATUSES, assessment.status)),
      count_or(total, UNAVAILABLE),
      count_or(largest, UNAVAILABLE),
      flagged_or(assessment, UNAVAILABLE),
  };
}

std::string_view assessment_color(const WorkspaceAssessment& assessment, const Palette& colors) {
  return assessment.status == AssessmentStatus::Large ? colors.accent : colors.muted;
}

std::string workspace_metadata(const Workspace& workspace,
                               const std::optional<WorkspaceAssessment>& assessment) {
  std::string text = "Workspace ID: " + workspace_id(workspace) +
                     "\nStored location: " + workspace.location +
                     "\nWorkspace storage: " + recover::path_text(workspace.storage);
  if (assessment.has_value()) {
    text.append("\nStatus: ").append(status_text(ASSESSMENT_PREFIX, assessment->status));
    if (!assessment->reason.empty()) text.append("\nReason: ").append(assessment->reason);
    // COMPANION_CURE joins the last line with a space. That line is the reason when there is one,
    // otherwise the status.
    if (assessment->companion_file_present) text.append(" ").append(COMPANION_CURE);
  }
  return text;
}

std::string workspace_label(const Workspace& workspace) {
  const std::optional<std::string> path = location_path(workspace);
  std::string name;
  // Unlike workspace_name, this keeps backslashes and decodes only the last segment. A location
  // that does not split, or whose segment is empty, falls back to the full location text before
  // the default name.
  if (path) name = decode_percent_lenient(last_segment(without_trailing_slashes(*path)));
  if (name.empty()) name = workspace.location;
  return or_default_name(collapse_white_space(name)) + " | " + workspace.kind + ": " +
         workspace.location;
}

std::string assessment_label(const WorkspaceAssessment& assessment) {
  std::string text(status_text(ASSESSMENT_PREFIX, assessment.status));
  text.append(" | largest known: ").append(count_or(assessment.largest_known_count, UNKNOWN));
  text.append("; at/above threshold: ").append(flagged_or(assessment, UNKNOWN));
  text.append("; conversations: ").append(count_or(assessment.total_conversations, UNKNOWN));
  text.append("; unknown histories: ").append(count_or(assessment.unknown_count, UNKNOWN));
  text.append(" | ").append(workspace_label(assessment.workspace));
  text.append(" | workspace ID: ").append(workspace_id(assessment.workspace));
  return text;
}

}  // namespace corvane::app
