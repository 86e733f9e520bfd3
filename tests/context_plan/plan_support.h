// Fixtures shared by the planners' tests: state values built with the graph value
// codec from ordinary JSON, and a scenario whose parts each test changes.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context_plan/plan.h"
#include "context_plan/render_support.h"
#include "kv_readonly/conversation_records.h"
#include "recover/base/json.h"
#include "recover/graph.h"
#include "recover/state_value.h"
#include "support/fixture_ids.h"
#include "support/state_builder.h"
#include "surgery_plan/codec.h"

namespace corvane::context_plan::testing {

inline constexpr std::string_view SOURCE = corvane::testing::SOURCE_CONVERSATION;
inline constexpr std::string_view BEFORE = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
inline constexpr std::string_view AFTER = "f0e1d2c3-b4a5-4968-8776-655443322110";
inline constexpr std::string_view REPLACEMENT = "9c8b7a6d-5e4f-4321-9fed-cba987654321";
inline constexpr std::string_view OTHER_REPLACEMENT = "12345678-9abc-4def-8123-456789abcdef";

// Every title and saved text of the fixtures carries this marker, so that a test
// can show that no message ever quotes them.
inline constexpr std::string_view MARKER = "MARKER-7f3a";

// The state value whose graph holds `root`, encoded with the codec, in an
// envelope that has `envelope_extra` after webviewState.
[[nodiscard]] inline std::string encoded_state(const recover::Json& root,
                                               const recover::JsonObject& envelope_extra = {}) {
  recover::Graph graph(corvane::testing::compressed_graph({"o|"}, "0"));
  const std::string reference = surgery_plan::encode(graph, root);
  return corvane::testing::state_envelope(graph.dump(reference), envelope_extra);
}

// The whole root object of a state value, materialised.
[[nodiscard]] inline recover::Json decoded_root(std::string_view state_value) {
  const recover::StateValue state(state_value);
  return surgery_plan::decode(state.graph(), state.graph().root());
}

// The member `key` of a JSON object; refuses the test's expectations when absent.
[[nodiscard]] inline const recover::Json& at(const recover::Json& object, std::string_view key) {
  static const recover::Json missing;
  const recover::Json* member = object.find(key);
  return member == nullptr ? missing : *member;
}

// The conversation `id` of a planned state value.
[[nodiscard]] inline recover::Json conversation_of(std::string_view state_value,
                                                   std::string_view id) {
  const recover::Json root = decoded_root(state_value);
  return at(at(root, "conversations"), id);
}

// The body of the recovered thread `replacement` of a planned state value.
[[nodiscard]] inline std::string body_of(std::string_view state_value,
                                         std::string_view replacement = REPLACEMENT) {
  const recover::Json conversation = conversation_of(state_value, replacement);
  const recover::Json& history = at(conversation, "chatHistory");
  if (history.as_array() == nullptr || history.as_array()->empty()) return {};
  const std::string* body = at(history.as_array()->front(), "response_text").as_text();
  return body == nullptr ? std::string() : *body;
}

// A request node of type 10 holding a bare summary text.
[[nodiscard]] inline recover::Json bare_summary_node(std::string_view summary) {
  return recover::Json(recover::JsonObject{
      {"type", recover::Json(10)},
      {"text_node", recover::Json(recover::JsonObject{{"content", recover::Json(summary)}})}});
}

// An exchange with a request and a response text.
[[nodiscard]] inline recover::Json text_exchange(std::string_view request,
                                                 std::string_view response) {
  return recover::Json(recover::JsonObject{{"request_message", recover::Json(request)},
                                           {"response_text", recover::Json(response)}});
}

// An exchange whose request nodes hold `nodes` (summary nodes among them).
[[nodiscard]] inline recover::Json exchange_with_nodes(std::string_view request,
                                                       std::string_view response,
                                                       recover::JsonArray nodes) {
  return recover::Json(recover::JsonObject{{"request_message", recover::Json(request)},
                                           {"response_text", recover::Json(response)},
                                           {"request_nodes", recover::Json(std::move(nodes))}});
}

// `count` numbered exchanges, those at `summary_positions` also holding a summary.
[[nodiscard]] inline recover::JsonArray history_of(
    std::size_t count, const std::vector<std::size_t>& summary_positions) {
  recover::JsonArray history;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    const std::string request = "Question " + n + " " + std::string(MARKER);
    const std::string response = "Answer " + n + " " + std::string(MARKER);
    if (std::find(summary_positions.begin(), summary_positions.end(), i) !=
        summary_positions.end()) {
      history.push_back(exchange_with_nodes(
          request, response, {bare_summary_node("Summary at " + n + " " + std::string(MARKER))}));
    } else {
      history.push_back(text_exchange(request, response));
    }
  }
  return history;
}

// Sets (or adds at the end) the member `key` of `object`.
inline void set_member(recover::JsonObject& object, std::string_view key, recover::Json value) {
  for (recover::JsonMember& member : object) {
    if (member.name == key) {
      member.value = std::move(value);
      return;
    }
  }
  object.push_back(recover::JsonMember{std::string(key), std::move(value)});
}

// Removes the member `key` of `object`, if present.
inline void remove_member(recover::JsonObject& object, std::string_view key) {
  std::erase_if(object, [key](const recover::JsonMember& member) { return member.name == key; });
}

// One planning problem. The defaults plan successfully: a map of three
// conversations (BEFORE, SOURCE, AFTER) with AFTER selected, and a source of four
// exchanges whose second holds a bare summary.
struct Scenario {
  std::string source_id{SOURCE};
  std::string replacement_id{REPLACEMENT};
  recover::Json keep_limit = recover::Json(DEFAULT_KEEP_LIMIT);
  recover::JsonObject source{
      {"id", recover::Json(SOURCE)},
      {"name", recover::Json("Release checklist " + std::string(MARKER))},
      {"createdAtIso", recover::Json("2024-05-01T09:00:00.000Z")},
      {"lastInteractedAtIso", recover::Json("2024-05-02T17:30:00.000Z")},
      {"chatHistory", recover::Json(history_of(4, {1}))},
  };
  std::optional<recover::Json> current = recover::Json(AFTER);  // nullopt: no member
  recover::JsonObject root_extra;                               // after the two members
  bool with_conversations = true;
  kv_readonly::ConversationRecords records;
  recover::JsonObject envelope_extra;
  std::optional<std::string> raw_value;  // replaces the state value built from the rest

  // A small conversation of the map other than the source.
  [[nodiscard]] static recover::Json other(std::string_view id) {
    return recover::Json(recover::JsonObject{
        {"id", recover::Json(id)},
        {"name", recover::Json("Other " + std::string(MARKER))},
        {"chatHistory", recover::Json(recover::JsonArray{text_exchange("Hi", "Hello")})}});
  }

  [[nodiscard]] recover::Json root() const {
    recover::JsonObject members;
    if (with_conversations) {
      members.push_back({"conversations", recover::Json(recover::JsonObject{
                                              {std::string(BEFORE), other(BEFORE)},
                                              {std::string(SOURCE), recover::Json(source)},
                                              {std::string(AFTER), other(AFTER)}})});
    }
    if (current.has_value()) members.push_back({"currentConversationId", *current});
    members.insert(members.end(), root_extra.begin(), root_extra.end());
    return recover::Json(std::move(members));
  }

  [[nodiscard]] std::string state_value() const {
    return raw_value.has_value() ? *raw_value : encoded_state(root(), envelope_extra);
  }

  [[nodiscard]] ReplacementPlan plan() const {
    return plan_replacement(state_value(), source_id, records, replacement_id, keep_limit);
  }

  // Holds the source's history in the KV store: an empty inline history and a
  // history record.
  void move_history_to_records() {
    const recover::Json history = at(recover::Json(source), "chatHistory");
    set_member(source, "chatHistory", recover::Json(recover::JsonArray{}));
    records["history:" + source_id] = recover::dump_json(recover::Json(
        recover::JsonObject{{"conversationId", recover::Json(source_id)},
                            {"chatHistoryJson", recover::Json(recover::dump_json(history))}}));
  }
};

// The sentence of the RecoveryError that planning `scenario` raises, or ACCEPTED.
[[nodiscard]] inline std::string plan_refusal(const Scenario& scenario) {
  return refusal([&] { return scenario.plan(); });
}

}  // namespace corvane::context_plan::testing
