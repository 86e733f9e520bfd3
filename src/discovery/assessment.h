// The history-size assessment of many workspaces: per workspace a verdict on how
// large its saved conversation histories are. History size only suggests where to
// look; it is never taken as proof.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "discovery/issue.h"
#include "discovery/scan.h"
#include "discovery/storage_roots.h"

namespace corvane::discovery {

inline constexpr const char* THRESHOLD_INVALID = "Threshold must be a positive integer.";

// The fixed reasons an assessment can carry besides those of the issues
// (native_state.h).
inline constexpr const char* REASON_UNKNOWN_HISTORY =
    "One or more native chatHistory fields are missing, null, or not arrays.";
inline constexpr const char* REASON_PERMISSION =
    "Permission denied while reading saved metadata or database.";
inline constexpr const char* REASON_DATABASE = "Database could not be read or validated safely.";
inline constexpr const char* REASON_SAFETY =
    "Offline path, metadata, or database safety checks failed.";
inline constexpr const char* REASON_MALFORMED = "Saved history could not be assessed safely.";

struct WorkspaceAssessment {
  Workspace workspace;
  AssessmentStatus status = AssessmentStatus::Unknown;
  std::optional<std::size_t> total_conversations;  // none when unavailable
  std::size_t over_threshold = 0;                  // 0 whenever the scan failed
  std::optional<std::size_t> largest_known_count;
  std::optional<std::size_t> unknown_count;  // none: even the total is unavailable
  std::string reason;                        // a fixed sentence, or empty
  // The database was refused for a SQLite companion file ("-journal" and the
  // like) beside it, which opening the workspace in the editor once settles.
  bool companion_file_present = false;

  friend bool operator==(const WorkspaceAssessment&, const WorkspaceAssessment&) = default;
};

// Told, before each workspace is assessed, its position (from 1) and the number of
// workspaces; for a person watching a long assessment.
using AssessmentProgress = std::function<void(std::size_t position, std::size_t total)>;

// Refuses a threshold below 1 with THRESHOLD_INVALID. A boolean is no threshold.
void validate_threshold(std::int64_t threshold);
template <typename T>
requires std::same_as<T, bool>
void validate_threshold(T) = delete;

// One assessment per workspace, sorted by status rank ("large" 0; "short" 1;
// "empty" and "absent" 2; "unknown", "unreadable" and "unsupported" 3), then for
// "large" the largest known count descending, then the location and then the
// storage directory's name, texts in code-point order.
//
// Validates the threshold first. Before each workspace it runs the process guard,
// whose refusal ends the whole assessment; no guard runs for an empty list. The
// scan (scan_workspace, with `hooks`) gives "large", "unknown", "short" or
// "empty" from the history counts; a failed scan gives the status, or
// "unreadable" for permission denied (EACCES, EPERM), SQLite errors and other
// refusals or operating-system errors, or "unknown" for malformed data, each with
// its fixed reason. Any other failure is a fault and ends the assessment. A
// refusal for a SQLite companion file also sets companion_file_present.
[[nodiscard]] std::vector<WorkspaceAssessment> assess_workspaces(
    std::span<const Workspace> workspaces, std::int64_t threshold, const ScanHooks& hooks = {},
    const AssessmentProgress& progress = {});
template <typename T>
requires std::same_as<T, bool> std::vector<WorkspaceAssessment> assess_workspaces(
    std::span<const Workspace>, T, const ScanHooks& = {}, const AssessmentProgress& = {})
= delete;

}  // namespace corvane::discovery
