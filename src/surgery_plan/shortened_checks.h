// The small tests that every step of the shortened planner shares: emptiness,
// identifiers, statuses and phases, and the dependency scan over member names.
//
// The shortened planner keeps a conversation's own last exchanges and refuses
// whatever it does not fully understand. Most of that refusal is done by looking
// at member names only: a member whose name speaks of checkpoints, hooks,
// subagents or queues must hold an empty value.
//
// Every refusal is a recover::RecoveryError with a fixed sentence.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "recover/base/json.h"

namespace corvane::surgery_plan {

// The greatest size of the replacement conversation as canonical JSON text.
inline constexpr std::size_t MAX_REPLACEMENT_BYTES = 4194304;
// The greatest size of the new state value.
inline constexpr std::size_t MAX_OUTPUT_BYTES = 8388608;
// The most characters (code points) of an exchange or tool identifier.
inline constexpr std::size_t MAX_IDENTIFIER_LENGTH = 256;

// Exchange statuses that close an exchange.
inline constexpr std::array<std::string_view, 2> TERMINAL = {"success", "failed"};
// Tool state phases that count as finished: these texts, and the integers below.
inline constexpr std::array<std::string_view, 3> TOOL_TERMINAL_TEXTS = {"error", "cancelled",
                                                                        "completed"};
inline constexpr std::array<long long, 3> TOOL_TERMINAL_CODES = {5, 6, 8};

// False for null, false, the empty text, the empty array and the empty object;
// true for every other value, 0 included.
[[nodiscard]] bool nonempty(const recover::Json& value);

// nonempty(), and also false for the numbers zero (integer, 0.0 and -0.0): the test
// of whether a member really holds something.
[[nodiscard]] bool holds_value(const recover::Json& value);

// The value of a JSON integer that fits in a long long; none for every other value,
// booleans and floating numbers included.
[[nodiscard]] std::optional<long long> small_integer(const recover::Json& value);

// `text` lower-cased as Unicode lower-cases it, as far as that can matter to a
// search for ASCII words: A-Z become a-z and the Kelvin sign (U+212A) becomes "k".
// No other character lower-cases to an ASCII letter that could complete such a
// word, so every other byte is kept.
[[nodiscard]] std::string lowered(std::string_view text);

// The dependency scan. For each member in member order, its name is lower-cased and
// every "_" and "-" removed; then, in this order, a name containing
//   "checkpoint" with a nonempty() value   "Checkpoint dependencies are unsupported."
//   "hook" with a nonempty() value         "Hook dependencies are unsupported."
//   "subagent", "parentconversation" or "ancestry" with a nonempty() value
//                                          "Subagent topology is unsupported."
//   "queue" with a nonempty() value        "Active request queues are unsupported."
// refuses. Member values are tested for emptiness only.
void check_dependencies(const recover::JsonObject& object);

// The identifier text that `value` holds: text of 1 to MAX_IDENTIFIER_LENGTH code
// points holding none of ";", ":" and NUL. Refuses anything else with `message`.
// The result points into `value`.
[[nodiscard]] const std::string& identifier(const recover::Json& value,
                                            const char* message = "Invalid exchange identifier.");

// True when `status` is one of the TERMINAL texts.
[[nodiscard]] bool terminal_status(const recover::Json* status);

// True when `phase` is one of the TOOL_TERMINAL_TEXTS or the integer (not a
// boolean, not a floating number) one of the TOOL_TERMINAL_CODES.
[[nodiscard]] bool terminal_tool_phase(const recover::Json* phase);

// The member `name` of `object`, or nullptr.
[[nodiscard]] const recover::Json* member(const recover::JsonObject& object, std::string_view name);
[[nodiscard]] recover::Json* member(recover::JsonObject& object, std::string_view name);

// Sets the member `name`: in its place when `object` has it, else at the end.
void set_member(recover::JsonObject& object, std::string_view name, recover::Json value);

// True when every member name of `object` is one of `allowed`.
[[nodiscard]] bool only_members(const recover::JsonObject& object,
                                std::span<const std::string_view> allowed);

}  // namespace corvane::surgery_plan
