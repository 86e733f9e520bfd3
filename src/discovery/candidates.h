// The conversations of one saved state value, as the conversation list shows them:
// identifier, the length of the stored chatHistory array and the dates.
//
// Only the graph's structure, identifier strings, the length of each chatHistory
// array and the date leaves are read; chat text is never materialised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recover/graph.h"
#include "recover/state_value.h"

namespace corvane::discovery {

// The default large-history threshold.
inline constexpr std::int64_t DEFAULT_THRESHOLD = 1000;

inline constexpr const char* ID_MISMATCH = "Conversation id does not match map key.";

// One date leaf that decoded: the member's name and its ISO text (dates.h).
struct ConversationDate {
  std::string field;
  std::string iso;

  friend bool operator==(const ConversationDate&, const ConversationDate&) = default;
};

// One conversation found by a scan.
struct Candidate {
  std::string conversation;                  // canonical UUID
  std::optional<std::size_t> history_count;  // none: chatHistory missing, null or no array
  std::vector<ConversationDate> dates;       // in DATE_FIELDS order

  // The one-line text of the conversation list: the identifier's first 8
  // characters, " — ", the ISO text of the last date (or "date unavailable"),
  // " — stored history: ", the count (or "unknown"), and " — LARGE (heuristic
  // only)" when the count is known and at or above `threshold`.
  [[nodiscard]] std::string label(std::int64_t threshold = DEFAULT_THRESHOLD) const;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// True when `count` is at or above `threshold`.
[[nodiscard]] bool at_or_above(std::size_t count, std::int64_t threshold);

// The members of the object record that `reference` names: key strings and value
// references in stored order (recover::Graph::object, with its refusals).
[[nodiscard]] recover::GraphObject fields(const recover::Graph& graph, std::string_view reference);

// The candidates of the state value `value`, in ascending order of identifier.
// Refuses, in this order: the envelope and graph of recover::StateValue; a root
// without conversations or currentConversationId; a map key that is not a
// canonical UUID; a selection that is neither null nor a key ("Selected
// conversation is invalid."); then per conversation, in identifier order, a value
// that is not an object record and an "id" member that is missing or differs from
// its key (ID_MISMATCH). The refusals of the graph readers pass on.
[[nodiscard]] std::vector<Candidate> candidates_from_value(std::string_view value);
// As above over a state value already read.
[[nodiscard]] std::vector<Candidate> candidates_from_state(const recover::StateValue& state);

}  // namespace corvane::discovery
