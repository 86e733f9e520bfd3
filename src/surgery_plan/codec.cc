/*
 * Converts between JSON values and records of the compressed state graph. encode appends a value's
 * children before the value itself and returns the top reference, and decode picks a record's kind
 * by its two-character prefix and rebuilds the value. check_json walks a value the same way as
 * encode but appends nothing. Every recursive call first visits one shared Budget at its depth. An
 * object record is its key-array reference followed by its member value references. fields and
 * object_refs expose that layout as key/reference pairs, so a caller can rebuild an object around
 * references that already exist.
 */
#include "surgery_plan/codec.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "recover/base/errors.h"
#include "recover/graph_reference.h"
#include "surgery_plan/number_codec.h"

namespace corvane::surgery_plan {

namespace {

using recover::Graph;
using recover::Json;
using recover::JsonKind;
using recover::require;

// Record kinds are told apart only by these two-character prefixes; a record with none of them is
// read as a plain string.
constexpr std::string_view OBJECT_PREFIX = "o|";
constexpr std::string_view ARRAY_PREFIX = "a|";
constexpr std::string_view NUMBER_PREFIX = "n|";
constexpr std::string_view BOOLEAN_PREFIX = "b|";
constexpr std::string_view ESCAPE_PREFIX = "s|";
constexpr std::string_view TRUE_RECORD = "b|T";
constexpr std::string_view FALSE_RECORD = "b|F";

[[nodiscard]] bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The record that holds `text`: the escape form exactly when the text itself would
// read as a record of some kind.
[[nodiscard]] std::string string_record(std::string_view text) {
  std::string record;
  // Escaping is needed only for a letter followed by "|": "o|x" is stored as "s|o|x" so that
  // decode does not read it as an object, while "ab|" is stored unchanged.
  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == '|') record = ESCAPE_PREFIX;
  record += text;
  return record;
}

// `prefix` followed by `references` joined by "|".
[[nodiscard]] std::string joined_record(std::string_view prefix,
                                        const std::vector<std::string>& references) {
  // For example, prefix "a|" with references "3" and "7" gives "a|3|7"; no references give just
  // the prefix.
  std::string record(prefix);
  for (std::size_t i = 0; i < references.size(); ++i) {
    if (i != 0) record += '|';
    record += references[i];
  }
  return record;
}

// Encodes `keys` as an array of new strings at `depth`: each key string at
// depth + 1, then the key array. The keys must not be views into the table.
[[nodiscard]] std::string encode_key_array(Graph& graph, const std::vector<std::string_view>& keys,
                                           Budget& budget, std::size_t depth) {
  // The key array is visited at `depth` and each key at depth + 1, so encode, which passes depth +
  // 1 here, counts keys two levels below their object.
  budget.visit(depth);
  std::vector<std::string> references;
  references.reserve(keys.size());
  for (const std::string_view key : keys) {
    budget.visit(depth + 1);
    references.push_back(graph.append(string_record(key)));
  }
  return graph.append(joined_record(ARRAY_PREFIX, references));
}

[[nodiscard]] Json decode_object(const Graph& graph, std::string_view reference, Budget& budget,
                                 std::size_t depth) {
  const recover::GraphObject object = graph.object(reference);
  // Every key is counted before any member value, so the budget refuses a wide
  // object before materialising any of it.
  for (std::size_t i = 0; i < object.keys.size(); ++i) budget.visit(depth + 1);
  recover::JsonObject members;
  members.reserve(object.keys.size());
  for (std::size_t i = 0; i < object.keys.size(); ++i) {
    // Members keep the record's order, and each key is copied into an owned string.
    members.push_back(recover::JsonMember{std::string(object.keys[i]),
                                          decode(graph, object.values[i], budget, depth + 1)});
  }
  return Json(std::move(members));
}

[[nodiscard]] Json decode_array(const Graph& graph, std::string_view reference, Budget& budget,
                                std::size_t depth) {
  const std::vector<std::string_view> items = graph.array(reference);
  recover::JsonArray values;
  values.reserve(items.size());
  for (const std::string_view item : items)
    values.push_back(decode(graph, item, budget, depth + 1));
  return Json(std::move(values));
}

}  // namespace

const std::string* find_field(const Fields& fields, std::string_view key) {
  const auto found =
      std::find_if(fields.begin(), fields.end(), [key](const Field& f) { return f.key == key; });
  // The pointer stays valid only while `fields` is not resized or destroyed; with pairwise
  // different keys, the first match is the only one.
  return found == fields.end() ? nullptr : &found->reference;
}

Json decode(const Graph& graph, std::string_view reference, Budget& budget, std::size_t depth) {
  // The visit comes first, so the recursion below never passes MAX_DEPTH + 1 levels.
  budget.visit(depth);
  // The null reference is tested before graph.record, so it never has to name a record in the
  // table.
  if (recover::is_null_reference(reference)) return Json();
  const std::string_view record = graph.record(reference);
  if (record.starts_with(OBJECT_PREFIX)) return decode_object(graph, reference, budget, depth);
  if (record.starts_with(ARRAY_PREFIX)) return decode_array(graph, reference, budget, depth);
  // The prefixes are tested in this order; a record matching none of them, the escape form
  // included, is resolved by graph.string.
  if (record.starts_with(NUMBER_PREFIX)) return decode_number(record);
  if (record.starts_with(BOOLEAN_PREFIX)) {
    // For example, "b|t" or "b|TRUE" is refused here.
    require(record == TRUE_RECORD || record == FALSE_RECORD, "Invalid compressed boolean.");
    return Json(record == TRUE_RECORD);
  }
  return Json(std::string(graph.string(reference)));
}

Json decode(const Graph& graph, std::string_view reference) {
  Budget budget;
  return decode(graph, reference, budget);
}

std::string encode(Graph& graph, const Json& value, Budget& budget, std::size_t depth) {
  budget.visit(depth);
  switch (value.kind()) {
    case JsonKind::Null:
      // Nothing is appended for null; the null reference itself is returned.
      return std::string(recover::NULL_GRAPH_REFERENCE);
    case JsonKind::Boolean:
      return graph.append(std::string(*value.as_boolean() ? TRUE_RECORD : FALSE_RECORD));
    case JsonKind::Integer:
    case JsonKind::Float:
      return graph.append(encode_number(value));
    case JsonKind::Text:
      return graph.append(string_record(*value.as_text()));
    case JsonKind::Array: {
      std::vector<std::string> references;
      references.reserve(value.as_array()->size());
      for (const Json& item : *value.as_array()) {
        references.push_back(encode(graph, item, budget, depth + 1));
      }
      return graph.append(joined_record(ARRAY_PREFIX, references));
    }
    case JsonKind::Object: {
      const recover::JsonObject& members = *value.as_object();
      // An empty object appends no key array, so its record is exactly "o|".
      if (members.empty()) return graph.append(std::string(OBJECT_PREFIX));
      std::vector<std::string_view> keys;
      keys.reserve(members.size());
      // These views point into `value`'s member names, not into the table, so the appends in
      // encode_key_array cannot invalidate them.
      for (const recover::JsonMember& member : members) keys.push_back(member.name);
      std::vector<std::string> references;
      references.reserve(members.size() + 1);
      // The key array reference always comes first, which gives the layout "o|K|V1|...|Vn".
      references.push_back(encode_key_array(graph, keys, budget, depth + 1));
      for (const recover::JsonMember& member : members) {
        references.push_back(encode(graph, member.value, budget, depth + 1));
      }
      return graph.append(joined_record(OBJECT_PREFIX, references));
    }
  }
  // Reached only when kind() returns a value outside the listed cases.
  throw recover::RecoveryError("Unsupported JSON value.");
}

std::string encode(Graph& graph, const Json& value) {
  Budget budget;
  return encode(graph, value, budget);
}

void check_json(const Json& value, Budget& budget, std::size_t depth) {
  budget.visit(depth);
  switch (value.kind()) {
    case JsonKind::Null:
    case JsonKind::Boolean:
    case JsonKind::Text:
      return;
    case JsonKind::Integer:
    case JsonKind::Float:
      require_safe_number(value);
      return;
    case JsonKind::Array:
      for (const Json& item : *value.as_array()) check_json(item, budget, depth + 1);
      return;
    case JsonKind::Object:
      // Member names are texts by construction, so every key is valid here.
      for (const recover::JsonMember& member : *value.as_object()) {
        // Each key is visited at depth + 1, as decode does, which is one level shallower than
        // encode's count of the same key.
        budget.visit(depth + 1);
        check_json(member.value, budget, depth + 1);
      }
      return;
  }
  throw recover::RecoveryError("Unsupported JSON value.");
}

void check_json(const Json& value) {
  Budget budget;
  check_json(value, budget);
}

Fields fields(const Graph& graph, std::string_view reference) {
  const recover::GraphObject object = graph.object(reference);
  Fields result;
  result.reserve(object.keys.size());
  for (std::size_t i = 0; i < object.keys.size(); ++i) {
    result.push_back(Field{std::string(object.keys[i]), std::string(object.values[i])});
  }
  return result;
}

std::string object_refs(Graph& graph, const Fields& members) {
  std::vector<std::string_view> keys;
  keys.reserve(members.size());
  for (const Field& member : members) {
    // Every reference is resolved before anything is appended, so a bad reference refuses while
    // the table is still unchanged; the index itself is not needed.
    static_cast<void>(graph.index(member.reference));
    keys.push_back(member.key);
  }
  // A sorted copy brings equal keys next to each other, while `keys` keeps member order: for
  // example, b, a, b sorts to a, b, b and adjacent_find stops at b.
  std::vector<std::string_view> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    throw std::invalid_argument("repeated object key");
  }
  if (members.empty()) return graph.append(std::string(OBJECT_PREFIX));
  // With depth 0, the key array is visited at 0 and each key at 1, on a budget of its own.
  Budget budget;
  std::vector<std::string> references;
  references.reserve(members.size() + 1);
  references.push_back(encode_key_array(graph, keys, budget, 0));
  // Existing value references are reused as they are, so no sub-graph is copied.
  for (const Field& member : members) references.push_back(member.reference);
  return graph.append(joined_record(OBJECT_PREFIX, references));
}

}  // namespace corvane::surgery_plan
