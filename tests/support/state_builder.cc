/*
 * Builds compressed state graphs. GraphBuilder appends records to a table and returns the
 * reference that encode_graph_reference makes from each record's index, and it shares equal
 * records through a map from record text to reference. text(), boolean(), array() and object() all
 * go through shared(). object() calls text() and array() before adding its own record, so children
 * precede their parent in the table. add_conversation_state() assembles the conversation map and
 * the root object from a StateFixture, and the state_value functions wrap the finished table in
 * the webviewState envelope.
 */
#include "support/state_builder.h"

#include <utility>

#include "recover/graph_reference.h"

namespace corvane::testing {

using recover::Json;
using recover::JsonArray;
using recover::JsonMember;
using recover::JsonObject;

Json compressed_graph(const std::vector<std::string>& records, std::string_view root) {
  JsonArray table;
  table.reserve(records.size());
  // Each record becomes a JSON string element, in the given order, so a record's position in the
  // table is the index behind its reference.
  for (const std::string& record : records) table.emplace_back(record);
  return Json(JsonArray{Json(std::move(table)), Json(root)});
}

std::string compressed_graph_text(const std::vector<std::string>& records, std::string_view root) {
  return recover::dump_json(compressed_graph(records, root));
}

std::string state_envelope(std::string_view compressed_text, const JsonObject& other_members) {
  JsonObject envelope;
  envelope.push_back(JsonMember{"webviewState", Json(compressed_text)});
  // webviewState comes first and the other members follow in their own order. A duplicate key
  // among them is appended, not merged.
  envelope.insert(envelope.end(), other_members.begin(), other_members.end());
  return recover::dump_json(Json(std::move(envelope)));
}

std::string state_value(const std::vector<std::string>& records, std::string_view root) {
  return state_envelope(compressed_graph_text(records, root));
}

std::string GraphBuilder::add(std::string record) { return add_element(Json(std::move(record))); }

std::string GraphBuilder::add_element(Json element) {
  // The reference encodes the index the element is about to take, so it has to be made before the
  // push_back.
  std::string reference = recover::encode_graph_reference(records_.size());
  records_.push_back(std::move(element));
  return reference;
}

std::string GraphBuilder::shared(std::string record) {
  const auto found = shared_.find(record);
  if (found != shared_.end()) return found->second;
  // add() gets a copy because `record` is then moved into the map as its key.
  std::string reference = add(record);
  shared_.emplace(std::move(record), reference);
  return reference;
}

std::string GraphBuilder::text(std::string_view value) {
  // A text such as "x|y" would read as a tagged record, so it is stored as "s|x|y". "ab|c" or
  // "1|c" stay as they are, because only one ASCII letter before "|" counts.
  const bool needs_escape =
      value.size() >= 2 && value[1] == '|' &&
      ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'));
  return shared(needs_escape ? "s|" + std::string(value) : std::string(value));
}

std::string GraphBuilder::boolean(bool value) { return shared(value ? "b|T" : "b|F"); }

std::string GraphBuilder::array(std::span<const std::string> items) {
  std::string record = "a|";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) record.push_back('|');
    record.append(items[i]);
  }
  return shared(std::move(record));
}

std::string GraphBuilder::object(std::span<const Member> members) {
  std::vector<std::string> keys;
  keys.reserve(members.size());
  for (const Member& member : members) keys.push_back(text(member.key));
  // Members a and b give "o|<keys array ref>|<a value ref>|<b value ref>". The key strings and
  // their array are shared like any other record.
  std::string record = "o|" + array(keys);
  for (const Member& member : members) record.append("|").append(member.value);
  return shared(std::move(record));
}

Json GraphBuilder::compressed(std::string_view root) const {
  return Json(JsonArray{Json(records_), Json(root)});
}

std::string GraphBuilder::compressed_text(std::string_view root) const {
  return recover::dump_json(compressed(root));
}

std::string GraphBuilder::state_value(std::string_view root) const {
  return state_envelope(compressed_text(root));
}

std::string add_conversation_state(GraphBuilder& builder, const StateFixture& state) {
  std::vector<GraphBuilder::Member> map_members;
  map_members.reserve(state.conversations.size());
  for (const ConversationFixture& conversation : state.conversations) {
    std::vector<GraphBuilder::Member> members = {
        {"id", builder.text(conversation.id)},
        {"name", builder.text(conversation.name)},
        {"chatHistory", builder.array({})},
    };
    members.insert(members.end(), conversation.extra_members.begin(),
                   conversation.extra_members.end());
    map_members.push_back({conversation.id, builder.object(members)});
  }
  const std::string map = builder.object(map_members);
  // "_" is the null reference, so a state with no current conversation gets a null
  // currentConversationId.
  const std::string current =
      state.current.has_value() ? builder.text(*state.current) : std::string("_");

  std::vector<GraphBuilder::Member> root_members = {
      {"conversations", map},
      {"currentConversationId", current},
  };
  root_members.insert(root_members.end(), state.extra_root_members.begin(),
                      state.extra_root_members.end());
  return builder.object(root_members);
}

std::string conversation_state_value(const StateFixture& state) {
  GraphBuilder builder;
  const std::string root = add_conversation_state(builder, state);
  return builder.state_value(root);
}

}  // namespace corvane::testing
