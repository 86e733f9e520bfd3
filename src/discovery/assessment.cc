/*
 * Assesses a list of workspaces by conversation size and sorts the results. assess_workspaces
 * validates the threshold, then for each workspace reports progress, requires the editor to be
 * closed and calls assess. assess scans the workspace and turns the scan, or each expected
 * failure, into one WorkspaceAssessment. The results are ordered by status rank, then among large
 * ones by largest known count, then by location and storage file name.
 */
#include "discovery/assessment.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "discovery/native_state.h"
#include "recover/base/errors.h"
#include "recover/process_guard.h"
#include "recover/state_db.h"
#include "recover/workspace_paths.h"

namespace corvane::discovery {

namespace {

// Counts the conversations at or above the threshold and those with no known history count, and
// keeps the largest known count.
[[nodiscard]] WorkspaceAssessment from_scan(const Workspace& workspace, const Scan& scan,
                                            std::int64_t threshold) {
  WorkspaceAssessment result;
  result.workspace = workspace;
  std::size_t unknown = 0;
  for (const Candidate& candidate : scan.candidates) {
    // A candidate with no count is only tallied as unknown and never affects the largest count.
    if (!candidate.history_count) {
      ++unknown;
      continue;
    }
    const std::size_t count = *candidate.history_count;
    if (at_or_above(count, threshold)) ++result.over_threshold;
    result.largest_known_count = std::max(result.largest_known_count.value_or(0), count);
  }
  result.total_conversations = scan.candidates.size();
  result.unknown_count = unknown;
  // Any conversation at or above the threshold makes the workspace Large even when others are
  // unknown. For example, counts 500, unknown and unknown with threshold 300 give Large,
  // over_threshold 1 and the unknown-history reason.
  if (result.over_threshold != 0) {
    result.status = AssessmentStatus::Large;
  } else if (unknown != 0) {
    result.status = AssessmentStatus::Unknown;
  } else if (!scan.candidates.empty()) {
    result.status = AssessmentStatus::Short;
  } else {
    result.status = AssessmentStatus::Empty;
  }
  // The reason is set whenever any count is unknown, whatever the status.
  if (unknown != 0) result.reason = REASON_UNKNOWN_HISTORY;
  return result;
}

[[nodiscard]] WorkspaceAssessment failed(const Workspace& workspace, AssessmentStatus status,
                                         const char* reason) {
  WorkspaceAssessment result;
  result.workspace = workspace;
  result.status = status;
  result.reason = reason;
  return result;
}

[[nodiscard]] bool permission_denied(const std::system_error& error) {
  return error.code() == std::errc::permission_denied ||
         error.code() == std::errc::operation_not_permitted;
}

// Scans one workspace and maps every expected failure to its assessment; anything
// else is a fault and passes on.
[[nodiscard]] WorkspaceAssessment assess(const Workspace& workspace, std::int64_t threshold,
                                         const ScanHooks& hooks) {
  try {
    return from_scan(workspace, scan_workspace(workspace.storage, hooks), threshold);
  } catch (const AssessmentIssue& issue) {
    WorkspaceAssessment result;
    result.workspace = workspace;
    result.status = issue.status();
    result.total_conversations = issue.total();
    // unknown_count is set to 0 only when the issue reports a total of zero; otherwise it keeps
    // its default.
    if (issue.total() == std::optional<std::size_t>(0)) result.unknown_count = 0;
    result.reason = issue.reason();
    // The companion flag follows the issue's reason, as in the CompanionFilePresent branch below.
    result.companion_file_present = issue.reason() == COMPANION_PRESENT;
    return result;
  } catch (const std::system_error& error) {
    // Permission-denied and not-permitted errors get their own reason; any other system error gets
    // the safety reason.
    return failed(workspace, AssessmentStatus::Unreadable,
                  permission_denied(error) ? REASON_PERMISSION : REASON_SAFETY);
  } catch (const recover::SqliteError&) {
    return failed(workspace, AssessmentStatus::Unreadable, REASON_DATABASE);
  } catch (const recover::CompanionFilePresent&) {
    WorkspaceAssessment result = failed(workspace, AssessmentStatus::Unreadable, REASON_SAFETY);
    result.companion_file_present = true;
    return result;
  } catch (const recover::RecoveryError&) {
    return failed(workspace, AssessmentStatus::Unreadable, REASON_SAFETY);
  } catch (const recover::MalformedData&) {
    // Malformed data makes the workspace Unknown rather than Unreadable.
    return failed(workspace, AssessmentStatus::Unknown, REASON_MALFORMED);
  }
}

// Lower ranks sort first: large, then short, then empty or absent, then every status without
// usable counts.
[[nodiscard]] int status_rank(AssessmentStatus status) {
  switch (status) {
    case AssessmentStatus::Large:
      return 0;
    case AssessmentStatus::Short:
      return 1;
    case AssessmentStatus::Empty:
    case AssessmentStatus::Absent:
      return 2;
    case AssessmentStatus::Unknown:
    case AssessmentStatus::Unreadable:
    case AssessmentStatus::Unsupported:
      return 3;
  }
  return 3;
}

// The order of the result. Only "large" has rank 0, so two assessments of one rank
// that compare their largest counts are both "large". UTF-8 texts compared byte by
// byte compare in code-point order.
[[nodiscard]] bool sorts_before(const WorkspaceAssessment& a, const WorkspaceAssessment& b) {
  const int rank_a = status_rank(a.status);
  const int rank_b = status_rank(b.status);
  if (rank_a != rank_b) return rank_a < rank_b;
  if (a.status == AssessmentStatus::Large && b.status == AssessmentStatus::Large &&
      a.largest_known_count != b.largest_known_count) {
    // Larger counts come first. An empty optional compares below any value, so a large assessment
    // with no known count sorts after those with one.
    return a.largest_known_count > b.largest_known_count;
  }
  if (a.workspace.location != b.workspace.location) {
    return a.workspace.location < b.workspace.location;
  }
  // The last tie-break, on the native form of the storage file name, orders results that share a
  // location.
  return a.workspace.storage.filename().native() < b.workspace.storage.filename().native();
}

}  // namespace

void validate_threshold(std::int64_t threshold) {
  // Zero and negative thresholds are refused.
  recover::require(threshold > 0, THRESHOLD_INVALID);
}

std::vector<WorkspaceAssessment> assess_workspaces(std::span<const Workspace> workspaces,
                                                   std::int64_t threshold, const ScanHooks& hooks,
                                                   const AssessmentProgress& progress) {
  validate_threshold(threshold);
  std::vector<WorkspaceAssessment> assessments;
  assessments.reserve(workspaces.size());
  for (const Workspace& workspace : workspaces) {
    // Progress is 1-based: the first workspace reports (1, n) before it is scanned.
    if (progress) progress(assessments.size() + 1, workspaces.size());
    // Outside the per-workspace handling: a running editor ends everything.
    recover::assert_app_closed();
    assessments.push_back(assess(workspace, threshold, hooks));
  }
  // Sorted only after every scan, so progress follows input order while the result follows
  // sorts_before.
  std::sort(assessments.begin(), assessments.end(), sorts_before);
  return assessments;
}

}  // namespace corvane::discovery
