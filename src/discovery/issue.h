// The verdicts an assessment gives a workspace, and the refusal that carries one
// out of a scan.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "recover/base/errors.h"

namespace corvane::discovery {

enum class AssessmentStatus { Large, Short, Empty, Absent, Unknown, Unsupported, Unreadable };

// The status as text: "large", "short", "empty", "absent", "unknown",
// "unsupported" or "unreadable".
[[nodiscard]] constexpr std::string_view status_name(AssessmentStatus status) {
  switch (status) {
    case AssessmentStatus::Large:
      return "large";
    case AssessmentStatus::Short:
      return "short";
    case AssessmentStatus::Empty:
      return "empty";
    case AssessmentStatus::Absent:
      return "absent";
    case AssessmentStatus::Unknown:
      return "unknown";
    case AssessmentStatus::Unsupported:
      return "unsupported";
    case AssessmentStatus::Unreadable:
      return "unreadable";
  }
  return "unknown";
}

// A scan outcome that has a status of its own. Its message is its reason, a fixed
// sentence; scan() lets it pass like any refusal, and assess_workspaces() turns it
// into the workspace's assessment.
class AssessmentIssue : public recover::RecoveryError {
 public:
  AssessmentIssue(AssessmentStatus status, const char* reason,
                  std::optional<std::size_t> total = std::nullopt)
      : recover::RecoveryError(reason), status_(status), total_(total) {}

  [[nodiscard]] AssessmentStatus status() const noexcept { return status_; }
  [[nodiscard]] std::string_view reason() const noexcept { return what(); }
  [[nodiscard]] std::optional<std::size_t> total() const noexcept { return total_; }

 private:
  AssessmentStatus status_;
  std::optional<std::size_t> total_;
};

}  // namespace corvane::discovery
