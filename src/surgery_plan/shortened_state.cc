/*
 * Reads a state value whose webviewState member is JSON text holding a compressed graph, checks it
 * before the source conversation is touched, and later appends records to that graph so the
 * replacement takes the source's place. Parsed does the JSON work first, because the Graph member
 * is built from the compressed array it leaves behind. check_conversations fills root_,
 * conversations_ and source_position_, which check_root_topology, rewrite and rewrite_pins then
 * read. rewrite encodes the replacement, builds a new map, selection, pins and root, and puts the
 * dumped graph back into the envelope at the index webviewState held.
 */
#include "surgery_plan/shortened_state.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/uuid.h"
#include "recover/graph_reference.h"
#include "recover/state_value.h"
#include "surgery_plan/codec_budget.h"
#include "surgery_plan/shortened_checks.h"

namespace corvane::surgery_plan {

namespace {

using recover::Graph;
using recover::Json;
using recover::JsonArray;
using recover::JsonMember;
using recover::JsonObject;
using recover::require;

constexpr std::string_view STATE_MEMBER = "webviewState";
constexpr std::array<std::string_view, 5> TOPOLOGY_WORDS = {"queue", "subagent", "ancestry",
                                                            "checkpoint", "hook"};
constexpr std::array<std::string_view, 4> IDLE_RECORDS = {"a|", "o|", "", "b|F"};

// Returns fields.size() when no field has `key`, which callers test as absence; with duplicate
// keys the first one wins.
[[nodiscard]] std::size_t position_of(const Fields& fields, std::string_view key) {
  const auto found =
      std::find_if(fields.begin(), fields.end(), [key](const Field& f) { return f.key == key; });
  return static_cast<std::size_t>(found - fields.begin());
}

// The root member's form that the topology guard reads: lower-cased, "_" removed.
[[nodiscard]] std::string topology_key(std::string_view name) {
  // For example "Sub_Agent_Queue" becomes "subagentqueue", which matches both "subagent" and
  // "queue".
  std::string key = lowered(name);
  std::erase(key, '_');
  return key;
}

}  // namespace

// What the public constructor hands to the private one: the parse has to finish
// before the Graph member can be built.
struct ShortenedState::Parsed {
  JsonObject envelope;
  std::size_t state_member = 0;
  Json compressed;

  explicit Parsed(std::string_view value) {
    Json parsed = recover::load_json(value);
    JsonObject* members = parsed.as_object();
    require(members != nullptr, "Missing webviewState string.");
    const auto state = std::find_if(members->begin(), members->end(),
                                    [](const JsonMember& m) { return m.name == STATE_MEMBER; });
    require(state != members->end() && state->value.as_text() != nullptr,
            "Missing webviewState string.");
    compressed = recover::load_json(*state->value.as_text());
    // The old graph text is dropped before the envelope is kept, so envelope_ holds only the
    // member's name and slot; rewrite refills that slot by index.
    state->value = Json();
    // Taken before the move: moving the object keeps member order, so the index stays valid in
    // envelope_.
    state_member = static_cast<std::size_t>(state - members->begin());
    envelope = std::move(*members);

    const JsonArray* parts = compressed.as_array();
    require(parts != nullptr && parts->size() == 2 && (*parts)[0].as_array() != nullptr &&
                (*parts)[0].as_array()->size() <= MAX_NODES,
            "Compressed graph exceeds node limit or has invalid envelope.");
    const JsonArray& table = *(*parts)[0].as_array();
    // Only the table's items are checked here; the array as a whole goes to the Graph, whose own
    // checks refuse the rest.
    require(std::all_of(table.begin(), table.end(),
                        [](const Json& item) { return item.as_text() != nullptr; }),
            "Native graph values must be strings.");
  }
};

// Delegating lets Parsed finish, and throw, before graph_ is constructed from its compressed
// array.
ShortenedState::ShortenedState(std::string_view value, std::string_view source_id,
                               std::string_view replacement_id)
    : ShortenedState(Parsed(value), source_id, replacement_id) {}

ShortenedState::ShortenedState(Parsed parsed, std::string_view source_id,
                               std::string_view replacement_id)
    : envelope_(std::move(parsed.envelope)),
      state_member_(parsed.state_member),
      graph_(std::move(parsed.compressed)),
      source_id_(source_id),
      replacement_id_(replacement_id) {
  // Must come first: it sets root_, which check_root_topology walks.
  check_conversations(source_id, replacement_id);
  check_root_topology();
}

void ShortenedState::check_conversations(std::string_view source_id,
                                         std::string_view replacement_id) {
  root_ = fields(graph_, graph_.root());
  const std::string* map = find_field(root_, "conversations");
  require(map != nullptr && find_field(root_, "currentConversationId") != nullptr,
          "Missing mandatory conversation schema.");
  conversations_ = fields(graph_, *map);
  source_position_ = position_of(conversations_, source_id);
  require(source_position_ < conversations_.size(),
          "Target conversation is absent; no changes made.");
  require(find_field(conversations_, replacement_id) == nullptr,
          "Replacement conversation already exists.");
  // Every entry is checked, the source included, so one bad conversation anywhere refuses the
  // whole state.
  for (const Field& entry : conversations_) {
    recover::require_canonical_uuid(entry.key);
    const recover::GraphObject conversation = graph_.object(entry.reference);
    const std::optional<std::size_t> id = recover::key_position(conversation, "id");
    require(id.has_value() && graph_.string(conversation.values[*id]) == entry.key,
            "Conversation id does not match map key.");
  }
}

void ShortenedState::check_root_topology() const {
  for (const Field& field : root_) {
    const std::string key = topology_key(field.key);
    const bool topology =
        std::any_of(TOPOLOGY_WORDS.begin(), TOPOLOGY_WORDS.end(),
                    [&key](std::string_view w) { return key.find(w) != key.npos; });
    // Members whose names match no topology word, or that are null, are never decoded.
    if (!topology || recover::is_null_reference(field.reference)) continue;
    const std::string_view record = graph_.record(field.reference);
    require(std::find(IDLE_RECORDS.begin(), IDLE_RECORDS.end(), record) != IDLE_RECORDS.end(),
            "Root queue or dependency topology is unsupported.");
  }
}

RewrittenState ShortenedState::rewrite(const Json& replacement) {
  Budget budget;
  // The replacement's records are appended first, so its reference exists before the new map
  // points at it.
  const std::string replacement_reference = encode(graph_, replacement, budget);
  Fields map = conversations_;
  // The replacement takes the source's slot, so order is kept: a map [A, S, B] becomes [A, R, B].
  map[source_position_] = Field{replacement_id_, replacement_reference};
  const std::string map_reference = object_refs(graph_, map);

  // The selection, as an owned string: the appends below invalidate views.
  std::string current_reference = *find_field(root_, "currentConversationId");
  std::optional<std::string> selection;
  // A null currentConversationId leaves selection empty, and the root keeps that null reference.
  if (!recover::is_null_reference(current_reference)) {
    selection = std::string(graph_.string(current_reference));
  }
  require(!selection.has_value() || find_field(conversations_, *selection) != nullptr,
          "Selected conversation is invalid.");
  // An empty selection never equals the source id, so only a selected source gets a new id string
  // record.
  if (selection == source_id_) {
    current_reference = encode(graph_, Json(replacement_id_));
    selection = replacement_id_;
  }
  const std::optional<std::string> pins_reference = rewrite_pins();

  Fields root = root_;
  // Root member order is kept; only these three members get new references, all others keep
  // theirs.
  for (Field& field : root) {
    if (field.key == "conversations") field.reference = map_reference;
    if (field.key == "currentConversationId") field.reference = current_reference;
    if (field.key == "pins" && pins_reference.has_value()) field.reference = *pins_reference;
  }
  const std::string root_reference = object_refs(graph_, root);
  // Checked after the last append, so it counts every record this rewrite added.
  require(graph_.size() <= MAX_NODES, "Output graph exceeds node limit.");

  // The envelope's own members are copied; the new graph text is moved in.
  JsonObject envelope;
  envelope.reserve(envelope_.size());
  for (std::size_t i = 0; i < envelope_.size(); ++i) {
    envelope.push_back(i == state_member_
                           ? JsonMember{envelope_[i].name, Json(graph_.dump(root_reference))}
                           : envelope_[i]);
  }
  std::string state_value = recover::dump_json(Json(std::move(envelope)));
  // The canonical text is ASCII, so its length is its size in UTF-8.
  require(state_value.size() <= MAX_OUTPUT_BYTES, "Output exceeds size limit.");
  return RewrittenState{std::move(state_value), std::move(selection)};
}

// Returns nothing when the root has no pins; otherwise the reference of a new pins record in the
// same form the old one had.
std::optional<std::string> ShortenedState::rewrite_pins() {
  const recover::ConversationRoot root = recover::read_conversation_root(graph_);
  const std::optional<recover::Pins> pins = recover::read_pins(graph_, root);
  if (!pins.has_value()) return std::nullopt;
  // Owned copies: the appends below invalidate the views read_pins returns.
  const std::vector<std::string> ids(pins->ids.begin(), pins->ids.end());
  const std::vector<std::string> references(pins->references.begin(), pins->references.end());
  // Refused before anything is appended for the pins.
  require(std::find(ids.begin(), ids.end(), replacement_id_) == ids.end(),
          "Replacement id already appears in pins.");

  if (pins->form == recover::PinsForm::Map) {
    Fields map;
    map.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // Each pin keeps its reference; only the source's key becomes the replacement id.
      map.push_back(Field{ids[i] == source_id_ ? replacement_id_ : ids[i], references[i]});
    }
    return object_refs(graph_, map);
  }
  // Example: ids [X, S] with references [r1, r2] and S the source give "a|r1|" followed by the
  // reference of the newly encoded replacement id.
  std::string record = "a|";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) record += '|';
    record += ids[i] == source_id_ ? encode(graph_, Json(replacement_id_)) : references[i];
  }
  return graph_.append(std::move(record));
}

}  // namespace corvane::surgery_plan
