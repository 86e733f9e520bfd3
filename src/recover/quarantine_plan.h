// The row quarantine plan: removing one conversation from the saved conversation
// list, in memory.
//
// inspect() validates a state value, computes the plan summary and, in quarantine
// mode, builds the new state value. The graph only grows: the new value appends a
// new conversation map, possibly a new pins record, and a new root object that keeps
// every other root member's reference, so the target's records stay in the table,
// unreachable. verify_rewritten() proves that a rewritten state value no longer
// refers to a conversation and matches a plan summary; every planner runs it on the
// value it builds, and the transactions run it again on the row they read back.
//
// Both are pure: the same state value and target always give the same text, byte
// for byte. Every refusal is a RecoveryError with a fixed sentence; a value that
// cannot be written fails with MalformedData.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "recover/base/json.h"
#include "recover/state_value.h"

namespace corvane::recover {

// The plan summary of a quarantine, compared as a whole.
struct QuarantineSummary {
  std::string conversation;      // the id of the conversation removed
  std::size_t before_count = 0;  // conversations in the map before
  std::size_t after_count = 0;   // conversations after: before_count - 1
  // The selection afterwards: unchanged when the removed conversation was not
  // selected, else the first remaining conversation in map order, or none.
  std::optional<std::string> selected_id;

  friend bool operator==(const QuarantineSummary&, const QuarantineSummary&) = default;
};

// The summary as the JSON object that manifests and results hold, members in order:
// conversation, before_count, after_count, selected_id (text or null).
[[nodiscard]] Json summary_json(const QuarantineSummary& summary);

enum class InspectMode {
  Summary,     // validate and summarise only
  Quarantine,  // also build the new state value
};

struct QuarantinePlan {
  QuarantineSummary summary;
  std::optional<std::string> state_value;  // the new state value, in quarantine mode only

  friend bool operator==(const QuarantinePlan&, const QuarantinePlan&) = default;
};

// Plans the removal of `target` from `state_value`. The checks run in this order,
// the first failing one refusing:
//   1. the envelope (StateValue: "Missing webviewState string." and the JSON
//      sentences);
//   2. the compressed graph (the Graph sentences);
//   3. conversations and currentConversationId in the root object ("Missing
//      mandatory conversation schema.");
//   4. every conversation map key a canonical id (the canonical_uuid sentences);
//   5. `target` a key of the map, compared as plain text ("Target conversation is
//      absent; no changes made.");
//   6. every map value an object record (the Graph::object sentences);
//   7. the target's conversation object has an id member ("Target conversation has
//      no id.") whose string is `target` ("Target id does not match map key.");
//   8. the selection none or a key of the map ("Selected conversation is invalid.");
//   9. the pins, when present (read_pins in state_value.h).
// In quarantine mode the new value is checked with verify_rewritten() before it is
// returned.
[[nodiscard]] QuarantinePlan inspect(std::string_view state_value, std::string_view target,
                                     InspectMode mode = InspectMode::Summary);

// inspect() in summary mode over a state value already read (checks 1 and 2 done),
// for callers that read the same value for other purposes too.
[[nodiscard]] QuarantineSummary inspect(const StateValue& state, std::string_view target);

// What a rewritten state value must show once `target` has gone. `selected_id` is a
// view; it must outlive the call.
struct RewriteExpectation {
  std::size_t after_count = 0;
  std::optional<std::string_view> selected_id;
};

// Reads `state_value` and its graph as inspect() does, then requires that `target`
// is not a key of the conversation map, that the map has `after_count` keys, and
// that the selection equals `selected_id` and, when not none, is a key of the map
// ("Post-update conversation verification failed."); that a pin map does not have
// `target` as a key and that its values all name "b|T" or "b|F" ("Post-update
// pin-map verification failed."); and that no item of a pins array names `target`'s
// string ("Post-update pins verification failed.").
void verify_rewritten(std::string_view state_value, std::string_view target,
                      const RewriteExpectation& expected);

// As above on a state value already read.
void verify_rewritten(const StateValue& state, std::string_view target,
                      const RewriteExpectation& expected);

// As above with the after_count and selected_id of a quarantine summary.
void verify_rewritten(std::string_view state_value, std::string_view target,
                      const QuarantineSummary& summary);

// As above with the members after_count (a non-negative integer) and selected_id
// (text or null) of a JSON plan summary; its other members are ignored. A summary
// without them, or with other kinds of values, throws MalformedData.
void verify_rewritten(std::string_view state_value, std::string_view target, const Json& summary);
void verify_rewritten(const StateValue& state, std::string_view target, const Json& summary);

}  // namespace corvane::recover
