// Small helpers shared by the transcript renderer's tests.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "support/refusal.h"

namespace corvane::context_plan::testing {

inline constexpr std::string_view ACCEPTED = "<accepted>";

// Parses a JSON text written in a test.
[[nodiscard]] inline recover::Json parse(std::string_view text) { return recover::load_json(text); }

// The sentence of the RecoveryError that `action` raises, or ACCEPTED; any other
// exception passes on. The tests of the planners, the window and the surgery all
// read refusals through this name.
template <typename Action>
[[nodiscard]] std::string refusal(Action&& action) {
  return corvane::testing::refusal_or(ACCEPTED, std::forward<Action>(action));
}

// The text that `action` returns, or the sentence of the RecoveryError it raises.
template <typename Action>
[[nodiscard]] std::string outcome(Action&& action) {
  try {
    return std::string(action());
  } catch (const recover::RecoveryError& error) {
    return error.what();
  }
}

// A fenced block as the renderer writes it for a text without backtick runs.
[[nodiscard]] inline std::string fence4(std::string_view content) {
  return "````text\n" + std::string(content) + "\n````";
}

}  // namespace corvane::context_plan::testing
