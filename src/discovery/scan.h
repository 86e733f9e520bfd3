// Scanning one workspace: its conversations with their stored history sizes and
// dates, read once through a read-only immutable connection, and the workspace
// identity taken at the start and proved unchanged at the end.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "discovery/candidates.h"
#include "recover/workspace_paths.h"

namespace corvane::discovery {

inline constexpr const char* WORKSPACE_CHANGED = "Workspace changed during scan.";
inline constexpr const char* STATE_UNSUPPORTED = "Saved Corvane state format is not supported.";

// The result of scanning one workspace: a snapshot that stays valid only while the
// identity and the state value's hash are unchanged.
struct Scan {
  std::filesystem::path workspace;      // the checked workspace storage directory
  recover::WorkspaceIdentity identity;  // taken at the start, proved at the end
  std::string state_hash;               // recover::value_hash() of the state value
  std::vector<Candidate> candidates;    // in ascending order of identifier

  friend bool operator==(const Scan&, const Scan&) = default;
};

// The points of a scan between its reads.
enum class ScanStep {
  ReadState,        // after the identity, before the row is read
  ReadCandidates,   // after the row, before the state value is validated
  ConfirmIdentity,  // before the identity is taken again
};

// A test seam: an observer called before each step, which may change the files or
// throw. Production callers pass ScanHooks{} and nothing is called.
struct ScanHooks {
  std::function<void(ScanStep)> observer;

  void before(ScanStep step) const {
    if (observer) observer(step);
  }
};

// The scan body, without the process guard:
//   1. workspace_identity() (native_state.h);
//   2. read_native_state() of its state.vscdb; when that gives an AssessmentIssue,
//      the identity is taken again first: a different one fails with
//      WORKSPACE_CHANGED, a failure to take it replaces the issue, else the issue
//      passes on;
//   3. candidates_from_value() and, when there is at least one candidate,
//      recover::inspect() in summary mode with the first one as the target, which
//      validates the whole saved list; any refusal or malformed data here becomes
//      the issue "unsupported" / STATE_UNSUPPORTED;
//   4. the identity taken again must equal the first (WORKSPACE_CHANGED).
[[nodiscard]] Scan scan_workspace(const std::filesystem::path& storage,
                                  const ScanHooks& hooks = {});

// Runs the process guard, then scan_workspace(). Every failure passes on unchanged,
// an AssessmentIssue with its reason as its message.
[[nodiscard]] Scan scan(const std::filesystem::path& storage);

}  // namespace corvane::discovery
