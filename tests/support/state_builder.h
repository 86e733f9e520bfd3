// Builders for compressed state graphs and the state values that carry them.
//
// A state value is the text of the extension's ItemTable row: a JSON object whose
// member webviewState holds, as JSON text, the compressed graph [[records...], root].
// GraphBuilder appends records children first, as the extension writes them, and
// hands back each record's reference; the free functions wrap a finished table.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/json.h"

namespace corvane::testing {

// The parsed compressed graph [[records...], root].
[[nodiscard]] recover::Json compressed_graph(const std::vector<std::string>& records,
                                             std::string_view root);
// Its canonical text.
[[nodiscard]] std::string compressed_graph_text(const std::vector<std::string>& records,
                                                std::string_view root);
// The envelope {"webviewState": compressed_text, ...other_members} as canonical text.
[[nodiscard]] std::string state_envelope(std::string_view compressed_text,
                                         const recover::JsonObject& other_members = {});
// state_envelope(compressed_graph_text(records, root)).
[[nodiscard]] std::string state_value(const std::vector<std::string>& records,
                                      std::string_view root);

class GraphBuilder {
 public:
  struct Member {
    std::string key;    // the key text
    std::string value;  // the value reference; "_" for null
  };

  // Appends `record` as a new element, even when an equal record exists.
  std::string add(std::string record);
  // Appends any JSON element, for tables with elements that are not records.
  std::string add_element(recover::Json element);
  // The reference of an equal record added through shared() or the typed helpers
  // below, else appends it. compress-json shares equal values in the same way.
  std::string shared(std::string record);

  // A string record (the "s|" escape form when the text begins with an ASCII letter
  // and "|"), shared.
  std::string text(std::string_view value);
  // "b|T" or "b|F", shared.
  std::string boolean(bool value);
  // "a|" and the item references joined by "|", shared.
  std::string array(std::span<const std::string> items);
  // Key strings, their key array and the object record, each shared. No members
  // gives o| followed by the reference of an "a|" record.
  std::string object(std::span<const Member> members);

  [[nodiscard]] const recover::JsonArray& records() const { return records_; }
  [[nodiscard]] std::size_t size() const { return records_.size(); }

  [[nodiscard]] recover::Json compressed(std::string_view root) const;
  [[nodiscard]] std::string compressed_text(std::string_view root) const;
  [[nodiscard]] std::string state_value(std::string_view root) const;

 private:
  recover::JsonArray records_;
  std::map<std::string, std::string, std::less<>> shared_;  // record text -> reference
};

// One conversation of a conversation map: members id, name and an empty
// chatHistory, then `extra_members` (value references already in the builder).
struct ConversationFixture {
  std::string id;
  std::string name = "Conversation";
  std::vector<GraphBuilder::Member> extra_members;
};

// A root object with `conversations` (the map, in the given order) and
// `currentConversationId` (the key string of `current`, or "_" when it has no
// value), followed by `extra_root_members`.
struct StateFixture {
  std::vector<ConversationFixture> conversations;
  std::optional<std::string> current;
  std::vector<GraphBuilder::Member> extra_root_members;
};

// Adds the records of `state` to `builder` and returns the root object's reference.
std::string add_conversation_state(GraphBuilder& builder, const StateFixture& state);

// The state value of a builder holding just `state`.
[[nodiscard]] std::string conversation_state_value(const StateFixture& state);

}  // namespace corvane::testing
