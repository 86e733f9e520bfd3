#include "context_plan/plan_format.h"

#include <array>

namespace corvane::context_plan {

namespace {

// Every recorded mode's format, the current one first.
constexpr std::array<const PlanFormat*, 3> FORMATS = {&CURRENT_FORMAT, &V2_FORMAT, &V1_FORMAT};

}  // namespace

const PlanFormat* format_for_mode(std::string_view recovery_mode) {
  for (const PlanFormat* format : FORMATS) {
    if (format->recovery_mode == recovery_mode) return format;
  }
  return nullptr;
}

}  // namespace corvane::context_plan
