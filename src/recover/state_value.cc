#include "recover/state_value.h"

#include <algorithm>
#include <utility>

#include "recover/base/errors.h"
#include "recover/base/uuid.h"
#include "recover/graph_reference.h"

namespace corvane::recover {

namespace {

constexpr std::string_view STATE_MEMBER = "webviewState";

JsonObject envelope_members(std::string_view text) {
  Json envelope = load_json(text);
  JsonObject* members = envelope.as_object();
  require(members != nullptr, "Missing webviewState string.");
  return std::move(*members);
}

}  // namespace

// What the public constructors hand to the private one: the parse has to finish
// before the Graph member can be built.
struct StateValue::Parsed {
  JsonObject envelope;
  std::size_t state_member = 0;
  Json compressed;
};

StateValue::StateValue(std::string_view text) : StateValue(envelope_members(text)) {}

StateValue::StateValue(JsonObject envelope)
    : StateValue([&envelope] {
        const auto state = std::find_if(envelope.begin(), envelope.end(),
                                        [](const JsonMember& m) { return m.name == STATE_MEMBER; });
        require(state != envelope.end() && state->value.as_text() != nullptr,
                "Missing webviewState string.");
        Json compressed = load_json(*state->value.as_text());
        // The graph text is no longer needed: write() always sets a new one.
        state->value = Json();
        const auto position = static_cast<std::size_t>(state - envelope.begin());
        return Parsed{std::move(envelope), position, std::move(compressed)};
      }()) {}

StateValue::StateValue(Parsed parsed)
    : envelope_(std::move(parsed.envelope)),
      state_member_(parsed.state_member),
      graph_(std::move(parsed.compressed)) {}

std::string StateValue::write(std::string_view root) const {
  // Only the extension's own members are copied; the graph text is moved in.
  JsonObject envelope;
  envelope.reserve(envelope_.size());
  for (std::size_t i = 0; i < envelope_.size(); ++i) {
    if (i == state_member_) {
      envelope.push_back(JsonMember{envelope_[i].name, Json(graph_.dump(root))});
    } else {
      envelope.push_back(envelope_[i]);
    }
  }
  return dump_json(Json(std::move(envelope)));
}

ConversationRoot read_conversation_root(const Graph& graph) {
  ConversationRoot root;
  root.members = graph.object(graph.root());
  const auto conversations = key_position(root.members, "conversations");
  const auto current = key_position(root.members, "currentConversationId");
  require(conversations.has_value() && current.has_value(),
          "Missing mandatory conversation schema.");
  root.conversations = root.members.values[*conversations];
  root.current = root.members.values[*current];
  if (const auto pins = key_position(root.members, "pins")) {
    root.pins = root.members.values[*pins];
  }
  return root;
}

GraphObject read_conversation_map(const Graph& graph, const ConversationRoot& root) {
  GraphObject map = graph.object(root.conversations);
  for (const std::string_view key : map.keys) static_cast<void>(canonical_uuid(Json(key)));
  return map;
}

std::optional<std::string_view> read_selection(const Graph& graph, const ConversationRoot& root) {
  if (is_null_reference(root.current)) return std::nullopt;
  return graph.string(root.current);
}

std::optional<std::string_view> checked_selection(const Graph& graph, const ConversationRoot& root,
                                                  const GraphObject& conversation_map) {
  const std::optional<std::string_view> selection = read_selection(graph, root);
  require(!selection.has_value() || key_position(conversation_map, *selection).has_value(),
          "Selected conversation is invalid.");
  return selection;
}

std::optional<Pins> read_pins(const Graph& graph, const ConversationRoot& root) {
  if (!root.pins.has_value()) return std::nullopt;
  Pins pins;
  pins.reference = *root.pins;
  if (graph.record(pins.reference).starts_with("o|")) {
    pins.form = PinsForm::Map;
    GraphObject map = graph.object(pins.reference);
    for (const std::string_view key : map.keys) static_cast<void>(canonical_uuid(Json(key)));
    for (const std::string_view value : map.values) {
      require(names_pin_flag(graph, value), "Unsupported pin-map value.");
    }
    pins.ids = std::move(map.keys);
    pins.references = std::move(map.values);
  } else {
    pins.form = PinsForm::Array;
    pins.references = graph.array(pins.reference);
    pins.ids.reserve(pins.references.size());
    for (const std::string_view item : pins.references) {
      const std::string_view id = graph.string(item);
      static_cast<void>(canonical_uuid(Json(id)));
      pins.ids.push_back(id);
    }
  }
  return pins;
}

bool names_pin_flag(const Graph& graph, std::string_view reference) {
  if (is_null_reference(reference)) return false;
  const std::string_view record = graph.record(reference);
  return record == "b|T" || record == "b|F";
}

std::optional<std::size_t> key_position(const GraphObject& object, std::string_view key) {
  const auto found = std::find(object.keys.begin(), object.keys.end(), key);
  if (found == object.keys.end()) return std::nullopt;
  return static_cast<std::size_t>(found - object.keys.begin());
}

std::vector<std::string_view> key_references(const Graph& graph,
                                             std::string_view object_reference) {
  // Reading the object first applies all of its layout checks.
  static_cast<void>(graph.object(object_reference));
  const std::string_view record = graph.record(object_reference);
  if (record == "o|") return {};
  const std::string_view rest = record.substr(2);
  return graph.array(rest.substr(0, rest.find('|')));
}

}  // namespace corvane::recover
