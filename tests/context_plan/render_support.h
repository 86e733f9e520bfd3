// Small helpers shared by the transcript renderer's tests.
#pragma once

#include <string>
#include <string_view>

#include "recover/base/errors.h"
#include "recover/base/json.h"

namespace corvane::context_plan::testing {

inline constexpr std::string_view ACCEPTED = "<accepted>";

// Parses a JSON text written in a test.
[[nodiscard]] inline recover::Json parse(std::string_view text) { return recover::load_json(text); }

// The sentence of the RecoveryError that `action` raises, or ACCEPTED.
template <typename Action>
[[nodiscard]] std::string refusal(Action&& action) {
  try {
    static_cast<void>(action());
  } catch (const recover::RecoveryError& error) {
    return error.what();
  }
  return std::string(ACCEPTED);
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
