// The graph value codec: between references of the compressed state graph and
// ordinary JSON values.
//
// decode materialises the value that a reference names; encode appends a value to
// the graph's table as new records and returns its reference. Both visit through a
// Budget (codec_budget.h): the value passed in is at `depth`, array items and
// object member values one level below, and object keys one level below their
// object (decode) or two levels below it, under the key array (encode). Numbers go
// through number_codec.h, so integers and floating numbers stay distinct kinds.
//
// Every refusal is a RecoveryError with a fixed sentence. Records appended before a
// refusal stay in the table; the caller then discards the Graph.
//
// Lifetimes: functions that append (encode, object_refs) invalidate every view into
// the table (see recover/graph.h). The references they take are owned strings or
// JSON values, never views that an append could invalidate.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/json.h"
#include "recover/graph.h"
#include "surgery_plan/codec_budget.h"

namespace corvane::surgery_plan {

// One member of an object record: its key and its value reference.
struct Field {
  std::string key;
  std::string reference;  // possibly a null reference
  friend bool operator==(const Field&, const Field&) = default;
};
// The members of an object record in member order; keys are pairwise different.
using Fields = std::vector<Field>;

// The reference of the member `key`, or nullptr when `fields` has no such member.
[[nodiscard]] const std::string* find_field(const Fields& fields, std::string_view key);

// The value that `reference` names; null for a null reference. Visits `depth`
// first. An object visits each of its keys at depth + 1, all of them before any
// member value is materialised, then its members at depth + 1 in member order; an
// array its items at depth + 1. A record reached several times is materialised, and
// counted, anew each time. Refuses with the sentences of the budget, of the
// Graph readers (a string record beginning with another letter and "|": "Expected
// identifier string."), of decode_number, and "Invalid compressed boolean." for a
// "b|" record other than "b|T" and "b|F".
[[nodiscard]] recover::Json decode(const recover::Graph& graph, std::string_view reference,
                                   Budget& budget, std::size_t depth = 0);
// decode with a budget of its own.
[[nodiscard]] recover::Json decode(const recover::Graph& graph, std::string_view reference);

// Appends `value` to the table, children before their parent, and returns the
// reference of its top record ("_" and nothing appended for null). Every string and
// key is appended anew, in the escape form "s|" when it begins with an ASCII letter
// and "|". An object appends its key strings, then its key array, then its member
// values in member order, then "o|K|V1|...|Vn" ("o|" when empty); an array its items,
// then "a|R1|...|Rn" ("a|" when empty). Visits `depth` first; since keys are visited
// two levels below their object, a non-empty object is refused below depth 78.
// Refuses with the sentences of the budget and of encode_number. `value` must not be
// an element of the graph's own table, which the appends may move.
[[nodiscard]] std::string encode(recover::Graph& graph, const recover::Json& value, Budget& budget,
                                 std::size_t depth = 0);
// encode with a budget of its own.
[[nodiscard]] std::string encode(recover::Graph& graph, const recover::Json& value);

// Checks that `value` lies inside the codec's limits without appending anything:
// visits `depth`, then for each object member its key and then its value at
// depth + 1, and each array item at depth + 1; every number must pass
// require_safe_number. Refuses with the sentences of the budget and "Unsafe JSON
// number.".
void check_json(const recover::Json& value, Budget& budget, std::size_t depth = 0);
// check_json with a budget of its own.
void check_json(const recover::Json& value);

// The keys and value references of the object record that `reference` names, in
// member order; empty for "o|". Refuses as Graph::object() does.
[[nodiscard]] Fields fields(const recover::Graph& graph, std::string_view reference);

// Appends an object record whose members are `members`, in their order, and returns
// its reference. The key strings are appended anew (with a budget of their own: each
// key string, then the key array), so keys that no existing object has are allowed;
// no members appends "o|". Each reference must decode against the table (null
// allowed) and is checked before anything is appended; the refusals are those of
// reference decoding and the budget's. Keys must be pairwise different; a repeated
// key is a programming error and throws std::invalid_argument.
[[nodiscard]] std::string object_refs(recover::Graph& graph, const Fields& members);

}  // namespace corvane::surgery_plan
