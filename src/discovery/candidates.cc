/*
 * Turns one saved state value into its list of conversation candidates. candidates_from_state
 * reads the conversation root and map, checks the selection, orders the map keys, then calls
 * candidate once per key. One shared ObjectReader serves every call. Each call reads the
 * conversation object, checks its "id" against the key, counts its chatHistory array from the raw
 * record, and keeps the date leaves that date_metadata decodes. label then renders a candidate as
 * one line, using at_or_above for the large-history mark.
 */
#include "discovery/candidates.h"

#include <algorithm>
#include <numeric>

#include "discovery/dates.h"
#include "recover/base/errors.h"
#include "recover/graph_reference.h"
#include "recover/state_value.h"

namespace corvane::discovery {

namespace {

using recover::Graph;
using recover::GraphObject;

constexpr std::string_view ARRAY_PREFIX = "a|";
constexpr std::string_view ID_MEMBER = "id";
constexpr std::string_view HISTORY_MEMBER = "chatHistory";
constexpr std::size_t SHOWN_ID_CHARACTERS = 8;

// The value reference of the member `name`, if the object has it.
[[nodiscard]] std::optional<std::string_view> member(const GraphObject& object,
                                                     std::string_view name) {
  const std::optional<std::size_t> position = recover::key_position(object, name);
  if (!position) return std::nullopt;
  // values runs parallel to keys, so the key's position also indexes its value reference.
  return object.values[*position];
}

// The number of items of a chatHistory array, counted from its record without
// reading them: "a|" is empty, and every further "|" separates one more item. The
// graph has already decoded every item of every reachable array.
[[nodiscard]] std::optional<std::size_t> history_count(const Graph& graph,
                                                       std::optional<std::string_view> history) {
  // A missing member and the null reference both give no count, and so does any record not
  // starting with "a|".
  if (!history || recover::is_null_reference(*history)) return std::nullopt;
  const std::string_view record = graph.record(*history);
  if (!record.starts_with(ARRAY_PREFIX)) return std::nullopt;
  const std::string_view items = record.substr(ARRAY_PREFIX.size());
  if (items.empty()) return 0;
  // For example, "a|x|y|z" leaves "x|y|z": two separators, so three items.
  return static_cast<std::size_t>(std::count(items.begin(), items.end(), '|')) + 1;
}

[[nodiscard]] Candidate candidate(const Graph& graph, Graph::ObjectReader& objects,
                                  std::string_view id, std::string_view reference) {
  const GraphObject& conversation = objects.read(reference);
  const std::optional<std::string_view> stored_id = member(conversation, ID_MEMBER);
  // The stored id must resolve to a string equal to the map key; otherwise the whole scan is
  // refused with ID_MISMATCH.
  recover::require(stored_id.has_value() && graph.string(*stored_id) == id, ID_MISMATCH);

  Candidate result;
  result.conversation = id;
  result.history_count = history_count(graph, member(conversation, HISTORY_MEMBER));
  // Absent members and leaves that do not decode are skipped, so dates keeps DATE_FIELDS order and
  // label's dates.back() is the last decodable field in that order.
  for (const std::string_view field : DATE_FIELDS) {
    const std::optional<std::string_view> leaf = member(conversation, field);
    if (!leaf) continue;
    if (std::optional<std::string> iso = date_metadata(graph, *leaf)) {
      result.dates.push_back(ConversationDate{std::string(field), std::move(*iso)});
    }
  }
  return result;
}

}  // namespace

bool at_or_above(std::size_t count, std::int64_t threshold) {
  // A threshold of 0 or below marks every count. Otherwise the count is compared unsigned: count
  // 1000 with threshold 1000 is at or above.
  return threshold <= 0 || count >= static_cast<std::uint64_t>(threshold);
}

std::string Candidate::label(std::int64_t threshold) const {
  // substr takes at most 8 characters, so a shorter identifier is shown whole.
  std::string text = conversation.substr(0, SHOWN_ID_CHARACTERS);
  text += " \u2014 ";
  text += dates.empty() ? std::string("date unavailable") : dates.back().iso;
  text += " \u2014 stored history: ";
  text += history_count ? std::to_string(*history_count) : std::string("unknown");
  if (history_count && at_or_above(*history_count, threshold)) {
    text += " \u2014 LARGE (heuristic only)";
  }
  return text;
}

GraphObject fields(const Graph& graph, std::string_view reference) {
  return graph.object(reference);
}

std::vector<Candidate> candidates_from_value(std::string_view value) {
  return candidates_from_state(recover::StateValue(value));
}

std::vector<Candidate> candidates_from_state(const recover::StateValue& state) {
  const Graph& graph = state.graph();
  const recover::ConversationRoot root = recover::read_conversation_root(graph);
  const GraphObject map = recover::read_conversation_map(graph, root);
  // Only the refusal of an invalid selection is wanted here, so the result is discarded.
  static_cast<void>(recover::checked_selection(graph, root, map));

  // Sorting positions instead of the map keeps each key paired with its value reference.
  std::vector<std::size_t> order(map.keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Keys are canonical UUIDs: ASCII, so byte order is code-point order.
  std::sort(order.begin(), order.end(),
            [&map](std::size_t a, std::size_t b) { return map.keys[a] < map.keys[b]; });

  std::vector<Candidate> candidates;
  candidates.reserve(order.size());
  // One reader serves every conversation of this graph.
  Graph::ObjectReader conversations(graph);
  for (const std::size_t position : order) {
    candidates.push_back(candidate(graph, conversations, map.keys[position], map.values[position]));
  }
  return candidates;
}

}  // namespace corvane::discovery
