#include "discovery/scan.h"

#include <future>
#include <string>
#include <utility>

#include "discovery/issue.h"
#include "discovery/native_state.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/platform/background.h"
#include "recover/process_guard.h"
#include "recover/quarantine_plan.h"

namespace corvane::discovery {

namespace {

namespace fs = std::filesystem;

// Validates the state value and builds its candidates; the value is read once
// for both.
[[nodiscard]] std::vector<Candidate> validated_candidates(const std::string& value) {
  try {
    const recover::StateValue state(value);
    std::vector<Candidate> candidates = candidates_from_state(state);
    if (!candidates.empty()) {
      static_cast<void>(recover::inspect(state, candidates.front().conversation));
    }
    return candidates;
  } catch (const recover::RecoveryError&) {
    throw AssessmentIssue(AssessmentStatus::Unsupported, STATE_UNSUPPORTED);
  } catch (const recover::MalformedData&) {
    throw AssessmentIssue(AssessmentStatus::Unsupported, STATE_UNSUPPORTED);
  }
}

}  // namespace

Scan scan_workspace(const fs::path& storage, const ScanHooks& hooks) {
  auto [workspace, identity] = workspace_identity(storage);

  hooks.before(ScanStep::ReadState);
  std::string value;
  try {
    value = read_native_state(workspace / recover::DB_NAME);
  } catch (const AssessmentIssue&) {
    recover::require(recover::identity(workspace) == identity, WORKSPACE_CHANGED);
    throw;
  }

  // The value's hash, which nothing before it needs, is taken while the value is
  // read; a failure of it still comes out only where the hash is used.
  std::future<std::string> hash =
      recover::in_background([&value] { return recover::value_hash(value); });

  hooks.before(ScanStep::ReadCandidates);
  std::vector<Candidate> candidates = validated_candidates(value);

  hooks.before(ScanStep::ConfirmIdentity);
  recover::require(recover::identity(workspace) == identity, WORKSPACE_CHANGED);
  std::string state_hash = hash.get();
  return Scan{std::move(workspace), std::move(identity), std::move(state_hash),
              std::move(candidates)};
}

Scan scan(const fs::path& storage) {
  recover::assert_app_closed();
  return scan_workspace(storage);
}

}  // namespace corvane::discovery
