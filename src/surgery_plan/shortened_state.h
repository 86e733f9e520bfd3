// The state value around a shortened replacement: read and checked before the
// source conversation is touched, and rewritten once the replacement is built.
//
// The rewrite only appends to the value table: the replacement conversation, a new
// conversation map with the replacement in the source's place, the replacement id
// string when the source was selected, new pins and a new root object. Every other
// conversation and root member keeps its reference, undecoded.
//
// Every refusal is a recover::RecoveryError with a fixed sentence.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "recover/base/json.h"
#include "recover/graph.h"
#include "surgery_plan/codec.h"

namespace corvane::surgery_plan {

// The new state value and what it selects.
struct RewrittenState {
  std::string state_value;
  std::optional<std::string> selected_id;
};

class ShortenedState {
 public:
  // Reads `value` for replacing `source_id` by `replacement_id`. Refusals, in order:
  //   load_json's sentences;
  //   not an object whose webviewState is text      "Missing webviewState string."
  //   load_json's sentences for webviewState;
  //   not a two-element array whose first element is an array of at most MAX_NODES
  //   items                                         "Compressed graph exceeds node limit
  //                                                 or has invalid envelope."
  //   a table item that is not text                 "Native graph values must be strings."
  //   the Graph's sentences;
  //   no conversations or no currentConversationId in the root
  //                                                 "Missing mandatory conversation schema."
  //   the conversation map's layout (Graph::object);
  //   `source_id` not a key                         "Target conversation is absent; no
  //                                                 changes made."
  //   `replacement_id` a key                        "Replacement conversation already
  //                                                 exists."
  //   per entry: canonical_uuid of the key, then the conversation's layout, then an id
  //   whose string is the key                       "Conversation id does not match map
  //                                                 key."
  //   a root member whose name, lower-cased and without "_", contains "queue",
  //   "subagent", "ancestry", "checkpoint" or "hook", naming anything but null, "a|",
  //   "o|", "" or "b|F"                             "Root queue or dependency topology is
  //                                                 unsupported."
  ShortenedState(std::string_view value, std::string_view source_id,
                 std::string_view replacement_id);

  [[nodiscard]] const recover::Graph& graph() const { return graph_; }
  // The source conversation's reference.
  [[nodiscard]] const std::string& source_reference() const {
    return conversations_[source_position_].reference;
  }
  // The number of conversations in the map.
  [[nodiscard]] std::size_t conversation_count() const { return conversations_.size(); }

  // Appends `replacement` (by encode, on a budget of its own) and the records that
  // point the state at it, then writes the new state value. Refusals, in order: the
  // budget's and encode_number's; a selection that is not a key of the map
  // ("Selected conversation is invalid."); pins as read_pins checks them, and the
  // replacement id among them ("Replacement id already appears in pins."); a table
  // of more than MAX_NODES records ("Output graph exceeds node limit."); a new
  // state value longer than MAX_OUTPUT_BYTES ("Output exceeds size limit."). Call
  // it once.
  [[nodiscard]] RewrittenState rewrite(const recover::Json& replacement);

 private:
  struct Parsed;
  ShortenedState(Parsed parsed, std::string_view source_id, std::string_view replacement_id);

  void check_conversations(std::string_view source_id, std::string_view replacement_id);
  void check_root_topology() const;
  // The new pins reference, when the root has pins.
  [[nodiscard]] std::optional<std::string> rewrite_pins();

  recover::JsonObject envelope_;  // webviewState's text dropped once parsed
  std::size_t state_member_ = 0;
  recover::Graph graph_;
  Fields root_;
  Fields conversations_;
  std::size_t source_position_ = 0;
  std::string source_id_;
  std::string replacement_id_;
};

}  // namespace corvane::surgery_plan
