/*
 * Turns the text of the extension's state row into a StateValue (the envelope's members, the
 * position of webviewState and the Graph parsed from that string) and back into text, and reads
 * the conversation root, map, selection and pins from a Graph. A value read for rewriting keeps a
 * Splice when the envelope and the graph are canonical and the escaped "],root]" ends the
 * webviewState string. write() then copies the text read up to the end of the table, appends only
 * the new records and the root, and copies the rest. read_rewrite() checks such output by
 * comparing the shared start and end with the source instead of parsing them again, and reads the
 * text in full on any mismatch.
 */
#include "recover/state_value.h"

#include <algorithm>
#include <utility>

#include "recover/base/errors.h"
#include "recover/base/uuid.h"
#include "recover/graph_reference.h"

namespace corvane::recover {

namespace {

// Matched by exact name; find_if takes the first member with this name.
constexpr std::string_view STATE_MEMBER = "webviewState";

// Appends `text` as it stands inside a canonical JSON string, without the quotes.
void append_string_body(std::string& out, std::string_view text) {
  // dump_json_string_to appends the quoted form, so the opening quote sits at `start` and the
  // closing quote is last; removing both leaves the escaped body. For the text a"b it appends
  // a\"b.
  const std::size_t start = out.size();
  dump_json_string_to(out, text);
  out.erase(start, 1);
  out.pop_back();
}

}  // namespace

// What the public constructors hand to the private one: the parse has to finish
// before the Graph member can be built.
struct StateValue::Parsed {
  JsonObject envelope;
  std::size_t state_member = 0;
  Graph graph;
  std::optional<Splice> splice;
};

StateEnvelope read_state_envelope(std::string_view text, StateUse use) {
  StateEnvelope envelope;
  // Only a rewrite splices, and only it needs the shape of the text.
  envelope.value = use == StateUse::Rewrite ? load_json(text, envelope.shape) : load_json(text);
  return envelope;
}

// The envelope is parsed first, then handed to the other constructor, so both public constructors
// share one set of checks.
StateValue::StateValue(std::string_view text, StateUse use)
    : StateValue(text, read_state_envelope(text, use), use) {}

StateValue::StateValue(std::string_view text, StateEnvelope envelope, StateUse use)
    : StateValue([&] {
        // A non-object envelope and an object without a string webviewState member get the same
        // refusal.
        JsonObject* members = envelope.value.as_object();
        require(members != nullptr, "Missing webviewState string.");
        const auto state = std::find_if(members->begin(), members->end(),
                                        [](const JsonMember& m) { return m.name == STATE_MEMBER; });
        require(state != members->end() && state->value.as_text() != nullptr,
                "Missing webviewState string.");
        // An index is kept rather than the iterator because the members are moved into envelope_,
        // where write() finds webviewState again by this position.
        const auto position = static_cast<std::size_t>(state - members->begin());

        // The graph text is moved out of the envelope: write() always sets a new one.
        std::string& graph_text = *state->value.as_text();
        constexpr auto DECODED = Graph::TextSource::JsonString;
        JsonTextShape graph_shape;
        Graph graph = use == StateUse::Rewrite
                          ? Graph::read(std::move(graph_text), graph_shape, DECODED)
                          : Graph::read(std::move(graph_text), DECODED);
        // The moved-from member is reset to an empty Json, so no graph text is left in envelope_;
        // write() fills this slot with the new graph text.
        state->value = Json();
        std::optional<Splice> splice;
        // The spliced bytes can equal a full canonical write only when both texts are canonical;
        // the child count check makes `position` name the same member in the shape as in
        // `members`.
        if (use == StateUse::Rewrite && envelope.shape.canonical && graph_shape.canonical &&
            envelope.shape.children.size() == members->size()) {
          // The text after the table, "],<root>]", stands escaped at the end of
          // the webviewState string; a canonical text spells the root as the
          // writer does.
          std::string after_table = "],";
          dump_json_string_to(after_table, graph.root());
          after_table.push_back(']');
          std::string escaped_after_table;
          append_string_body(escaped_after_table, after_table);
          // The shape's end is one past the literal, so this is its closing quote. Example: root
          // "1" gives after_table ],"1"] escaped as ],\"1\"] (7 bytes); with the quote at 100,
          // bytes 93 to 99 must match and the table ends at 93.
          const std::size_t literal_end = envelope.shape.children[position].end - 1;
          // The size check keeps the subtraction from wrapping; on a mismatch no splice is kept
          // and write() writes everything again.
          if (literal_end >= escaped_after_table.size() &&
              text.substr(literal_end - escaped_after_table.size(), escaped_after_table.size()) ==
                  escaped_after_table) {
            splice =
                Splice{text, literal_end - escaped_after_table.size(), literal_end, graph.size()};
          }
        }
        return Parsed{std::move(*members), position, std::move(graph), splice};
      }()) {}

StateValue::StateValue(Parsed parsed)
    : envelope_(std::move(parsed.envelope)),
      state_member_(parsed.state_member),
      graph_(std::move(parsed.graph)),
      splice_(parsed.splice) {}

std::string StateValue::write(std::string_view root) const {
  if (splice_.has_value()) return write_spliced(*splice_, root);
  // Only the extension's own members are copied; the graph text is moved in.
  JsonObject envelope;
  // Members other than webviewState keep their parsed values and order; only the state member gets
  // the graph's new text.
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

std::string StateValue::write_spliced(const Splice& splice, std::string_view root) const {
  // The graph text from the end of the table read: the appended records, the
  // table's close and the new root.
  std::string graph_tail;
  // The source already holds the table up to its last record read, so only later records are
  // written, each after a comma. With 5 records read and 7 now, records 5 and 6 give ,r5,r6 then
  // ],root].
  for (std::size_t i = splice.records; i < graph_.size(); ++i) {
    graph_tail.push_back(',');
    graph_.dump_element_to(graph_tail, i);
  }
  graph_tail.append("],");
  dump_json_string_to(graph_tail, root);
  graph_tail.push_back(']');

  const std::string_view source = splice.source;
  std::string text;
  // Escaping can lengthen the tail; this only reserves an estimate, and the string grows further
  // if needed.
  text.reserve(source.size() + 2 * graph_tail.size());
  // The prefix ends just before the escaped "]" that closed the table; the suffix from literal_end
  // starts at the closing quote, so the envelope's later members follow unchanged.
  text.append(source.substr(0, splice.table_end));
  append_string_body(text, graph_tail);
  text.append(source.substr(splice.literal_end));
  return text;
}

StateValue StateValue::read_rewrite(std::string_view text) && {
  // StateValue(text) reads with StateUse::Read, so the value returned on every fallback path never
  // splices and keeps nothing of `text`.
  if (!splice_.has_value()) return StateValue(text);
  const Splice& splice = *splice_;
  const std::string_view source = splice.source;
  const std::string_view after_literal = source.substr(splice.literal_end);
  // The size check makes the shared start and end disjoint in `text`, so the body between them has
  // a non-negative length.
  const bool shares_ends = text.size() >= splice.table_end + after_literal.size() &&
                           text.compare(0, splice.table_end, source, 0, splice.table_end) == 0 &&
                           text.ends_with(after_literal);
  if (!shares_ends) return StateValue(text);

  // What follows the shared start inside the webviewState string must be one
  // string body; decoded, it continues the graph text after its last record read:
  // ",r1,...,rn],root]" or "],root]". Read as "[[r1,...,rn],root]", it is the
  // appended records and the root.
  const std::string_view body =
      text.substr(splice.table_end, text.size() - after_literal.size() - splice.table_end);
  Json decoded;
  try {
    // Putting the body in quotes and parsing it decodes its escapes; a body that does not parse as
    // one string sends the text to a full read.
    decoded = load_json(std::string("\"").append(body).append("\""));
  } catch (const RecoveryError&) {
    return StateValue(text);
  }
  const std::string& graph_tail = *decoded.as_text();
  // Only a "," (more records) or a "]" (the table's close) can follow the last record read.
  if (graph_tail.empty() || (graph_tail.front() != ',' && graph_tail.front() != ']')) {
    return StateValue(text);
  }
  Json appended;
  try {
    // Example: the tail ,"x","y"],"5"] becomes [["x","y"],"5"] and the tail ],"5"] becomes
    // [[],"5"]: the appended records and the root.
    appended = load_json(graph_tail.front() == ','
                             ? std::string("[[").append(graph_tail, 1, std::string::npos)
                             : std::string("[[").append(graph_tail));
  } catch (const RecoveryError&) {
    return StateValue(text);
  }
  // The parse must give exactly [records, root], the record count must equal how much graph_ has
  // grown since the read, and the loop below requires each record to match the graph's element
  // text byte for byte.
  const JsonArray* parts = appended.as_array();
  const JsonArray* records =
      parts != nullptr && parts->size() == 2 ? (*parts)[0].as_array() : nullptr;
  // A "," with no record after it is no continuation of the table.
  if (records == nullptr || records->empty() != (graph_tail.front() == ']') ||
      graph_.size() != splice.records + records->size()) {
    return StateValue(text);
  }
  for (std::size_t i = 0; i < records->size(); ++i) {
    const std::string* record = (*records)[i].as_text();
    if (record == nullptr || graph_.element_text(splice.records + i) != *record) {
      return StateValue(text);
    }
  }
  // The graph already holds these records, so only the root is taken from `text`.
  graph_.reroot((*parts)[1]);
  // Without the splice a later write() writes the whole value again and refers to no source text.
  splice_.reset();
  return std::move(*this);
}

ConversationRoot read_conversation_root(const Graph& graph) {
  ConversationRoot root;
  root.members = graph.object(graph.root());
  const auto conversations = key_position(root.members, "conversations");
  const auto current = key_position(root.members, "currentConversationId");
  // Only these two members are mandatory; pins is read when present and left empty otherwise.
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
  // One key that is not a canonical id refuses the whole map.
  for (const std::string_view key : map.keys) require_canonical_uuid(key);
  return map;
}

std::optional<std::string_view> read_selection(const Graph& graph, const ConversationRoot& root) {
  if (is_null_reference(root.current)) return std::nullopt;
  return graph.string(root.current);
}

std::optional<std::string_view> checked_selection(const Graph& graph, const ConversationRoot& root,
                                                  const GraphObject& conversation_map) {
  const std::optional<std::string_view> selection = read_selection(graph, root);
  // The selection, when there is one, must be a key of the map passed in.
  require(!selection.has_value() || key_position(conversation_map, *selection).has_value(),
          "Selected conversation is invalid.");
  return selection;
}

std::optional<Pins> read_pins(const Graph& graph, const ConversationRoot& root) {
  if (!root.pins.has_value()) return std::nullopt;
  Pins pins;
  pins.reference = *root.pins;
  // The "o|" prefix alone chooses map form; any other record is read as an array, and
  // graph.array() applies its own refusals.
  if (graph.record(pins.reference).starts_with("o|")) {
    pins.form = PinsForm::Map;
    GraphObject map = graph.object(pins.reference);
    for (const std::string_view key : map.keys) require_canonical_uuid(key);
    for (const std::string_view value : map.values) {
      require(names_pin_flag(graph, value), "Unsupported pin-map value.");
    }
    // Keys and values are moved out of the local map, keeping member order.
    pins.ids = std::move(map.keys);
    pins.references = std::move(map.values);
  } else {
    pins.form = PinsForm::Array;
    pins.references = graph.array(pins.reference);
    pins.ids.reserve(pins.references.size());
    for (const std::string_view item : pins.references) {
      const std::string_view id = graph.string(item);
      require_canonical_uuid(id);
      pins.ids.push_back(id);
    }
  }
  return pins;
}

bool names_pin_flag(const Graph& graph, std::string_view reference) {
  if (is_null_reference(reference)) return false;
  const std::string_view record = graph.record(reference);
  // Only these two exact records count; a null reference returns false before any record is read.
  return record == "b|T" || record == "b|F";
}

std::optional<std::size_t> key_position(const GraphObject& object, std::string_view key) {
  // A linear search; the first matching key gives the position.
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
  // The text between "o|" and the next "|" is the key array's reference; when there is no further
  // "|", find() gives npos and the whole rest is taken.
  return graph.array(rest.substr(0, rest.find('|')));
}

}  // namespace corvane::recover
