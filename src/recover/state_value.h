// The extension's state value read once and shared by every reader and writer of
// the conversation list.
//
// The state value is the text of the extension's ItemTable row: a JSON object, the
// envelope, whose member webviewState holds the compressed state graph as JSON text
// (see graph.h). The envelope's other members belong to the extension; they are
// never read and are carried over, in their order, into every new state value.
//
// The root object of the graph holds the members read here:
//   conversations          the conversation map: canonical conversation ids to
//                          conversation objects
//   currentConversationId  the key string of the selected conversation, or the
//                          null reference for none
//   pins (optional)        map form: an object record of conversation ids to "b|T" or
//                          "b|F"; array form: any other record, which must be an
//                          array record of references to conversation-id strings
//
// A state value read for rewriting keeps a view of its text when the envelope and the
// graph are both written exactly as the canonical writer writes them. A rewrite
// then only appends records and a new root, so the new value is that text up to
// the end of the value table, the appended records and the root written
// canonically, and the rest of that text: the same bytes a full canonical write
// gives, without writing the whole table again.
//
// Lifetimes: every string_view in the records below points into the graph's value
// table and follows the Graph's rule: valid until the next Graph::append() or
// Graph::new_object(). Copy what is needed before growing the graph.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/json.h"
#include "recover/graph.h"

namespace corvane::recover {

// The envelope of a state value parsed by load_json, with the shape of its text.
struct StateEnvelope {
  Json value;
  JsonTextShape shape;
};

// Whether a state value is read to be rewritten (write() is called) or only read.
enum class StateUse { Read, Rewrite };

// Parses the envelope text; refusals carry the sentences of load_json. The shape
// of the text is worked out only for a rewrite.
[[nodiscard]] StateEnvelope read_state_envelope(std::string_view text, StateUse use);

class StateValue {
 public:
  // Parses `text` with load_json and refuses anything but an object whose
  // webviewState member is a string ("Missing webviewState string."), then parses
  // that string with load_json and builds the Graph, which validates everything
  // reachable from the root. Refusals carry the sentences of load_json and Graph.
  // A value read for rewriting may splice `text` into what write() gives, and so
  // refers to it: `text` must outlive the value. A value only read keeps nothing
  // of it.
  explicit StateValue(std::string_view text, StateUse use = StateUse::Read);

  // The same from `text`'s envelope, which the caller has already read with
  // read_state_envelope(text).
  StateValue(std::string_view text, StateEnvelope envelope, StateUse use);

  [[nodiscard]] const Graph& graph() const { return graph_; }
  [[nodiscard]] Graph& graph() { return graph_; }

  // The new state value for the graph's current table and `root`: the envelope with
  // webviewState set to the canonical text of [values, root], written canonically.
  // The other members keep their order and their parsed values. Throws MalformedData
  // where dump_json does.
  [[nodiscard]] std::string write(std::string_view root) const;

  // Whether write() splices the text read rather than writing everything again.
  [[nodiscard]] bool splices() const { return splice_.has_value(); }

  // The state value `text` holds, where `text` is what write() gave for this value:
  // read with the checks and refusals of StateValue(text). When write() spliced,
  // the bytes `text` shares with the text read, which were checked when it was
  // read, are compared rather than parsed again; only the records and root that
  // follow them are parsed, and when they are the records this graph has grown
  // by, the graph is kept with that root and its structure validated again.
  // Consumes this value.
  [[nodiscard]] StateValue read_rewrite(std::string_view text) &&;

 private:
  struct Parsed;
  explicit StateValue(Parsed parsed);

  // The text read, written canonically throughout, and where in it the value
  // table's text ends. The text is the caller's, not a copy: at the sizes a
  // rewrite is needed for, a copy would be the largest block the rewrite holds.
  struct Splice {
    std::string_view source;
    std::size_t table_end = 0;    // where the escaped "]" that closes the table begins
    std::size_t literal_end = 0;  // the quote that closes the webviewState string
    std::size_t records = 0;      // the number of records the table held
  };

  [[nodiscard]] std::string write_spliced(const Splice& splice, std::string_view root) const;

  // The envelope's members; the webviewState member's text is dropped once parsed,
  // since write() always replaces it.
  JsonObject envelope_;
  std::size_t state_member_ = 0;  // the position of webviewState in envelope_
  Graph graph_;
  std::optional<Splice> splice_;
};

// The root object's members that the conversation readers share.
struct ConversationRoot {
  GraphObject members;                   // all root members, in order
  std::string_view conversations;        // the conversation map's reference
  std::string_view current;              // currentConversationId's reference; may be null
  std::optional<std::string_view> pins;  // pins' reference, when the member exists
};

// Reads the root object. Refuses a root that lacks conversations or
// currentConversationId with "Missing mandatory conversation schema.", and the
// sentences of Graph::object().
[[nodiscard]] ConversationRoot read_conversation_root(const Graph& graph);

// Reads the conversation map (keys are conversation ids, values the conversation
// objects' references, in map order) and refuses a key that is not a canonical
// conversation id with the sentence of canonical_uuid(). Conversation objects are not
// read here.
[[nodiscard]] GraphObject read_conversation_map(const Graph& graph, const ConversationRoot& root);

// The selected conversation id: none when currentConversationId is the null
// reference, else the string it names (the sentences of Graph::string()).
[[nodiscard]] std::optional<std::string_view> read_selection(const Graph& graph,
                                                             const ConversationRoot& root);

// read_selection(), which must then be none or a key of `conversation_map`, else
// "Selected conversation is invalid.".
[[nodiscard]] std::optional<std::string_view> checked_selection(
    const Graph& graph, const ConversationRoot& root, const GraphObject& conversation_map);

enum class PinsForm { Map, Array };

// The pins member read in either form, item by item in its order. Map form: `ids`
// are the pin keys and `references` their value references. Array form: `ids` are
// the items' strings and `references` the items themselves.
struct Pins {
  PinsForm form = PinsForm::Array;
  std::string_view reference;  // the pins record's reference
  std::vector<std::string_view> ids;
  std::vector<std::string_view> references;
};

// Reads and checks the pins member when the root has one. Map form (a record that
// begins with "o|"): every key must be a canonical conversation id and every value
// must name the record "b|T" or "b|F" ("Unsupported pin-map value."). Array form: the
// record must be an array record whose items all name strings that are canonical
// conversation ids. A null pins reference or a null item is refused with
// "Unexpected null reference.". The other refusals are those of canonical_uuid() and
// of the Graph readers.
[[nodiscard]] std::optional<Pins> read_pins(const Graph& graph, const ConversationRoot& root);

// True when `reference` is not null and names the record "b|T" or "b|F".
[[nodiscard]] bool names_pin_flag(const Graph& graph, std::string_view reference);

// The position of `key` among `object`'s keys, if it is one of them.
[[nodiscard]] std::optional<std::size_t> key_position(const GraphObject& object,
                                                      std::string_view key);

// The references of the key strings of the object record that `object_reference`
// names (the items of its key array), in member order; empty for the record "o|".
// Refuses as Graph::object() does.
[[nodiscard]] std::vector<std::string_view> key_references(const Graph& graph,
                                                           std::string_view object_reference);

}  // namespace corvane::recover
