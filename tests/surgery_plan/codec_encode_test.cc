/*
 * Checks encode, which appends records for a JSON value to a graph, children before parents, and
 * returns the new top record's reference. A case table fixes the record text for each kind,
 * including when a string gets an "s|" prefix so it is not read as a tagged record. Further tests
 * fix the Budget cost of an object, the depth and node limits, and the refusal of numbers of
 * magnitude 2^53 or more and of infinity. The last part covers check_json, which applies the same
 * limits without a graph but counts object keys differently.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/graph.h"
#include "support/refusal.h"
#include "surgery_plan/codec.h"
#include "surgery_plan/codec_fixtures.h"

namespace corvane::surgery_plan {
namespace {

using corvane::testing::refusal;
using corvane::testing::refusal_or;
using recover::Graph;
using recover::Json;
using recover::JsonArray;
using recover::JsonInteger;
using recover::JsonMember;
using recover::JsonObject;
using testing::ACCEPTED;
using testing::appended_since;
using testing::graph_of;
using testing::text_of;

using Records = std::vector<std::string>;

// The records that encoding `value` appends to a one-record graph, and the
// reference it returns.
std::pair<Records, std::string> encoded(const Json& value) {
  // Starting from the root alone makes appended records begin at index 1, matching the decode
  // tests' numbering.
  Graph graph = graph_of({"o|"});
  std::string reference = encode(graph, value);
  return {appended_since(graph, 1), std::move(reference)};
}

// Keeps the given member order, so tests can check that encode does not sort keys.
JsonObject members(std::vector<std::pair<std::string, Json>> pairs) {
  JsonObject object;
  for (auto& [name, value] : pairs) object.push_back(JsonMember{name, std::move(value)});
  return object;
}

struct EncodeCase {
  std::string_view name;
  Json value;
  Records records;        // appended, in order
  std::string reference;  // returned
};

TEST(Encode, AppendsChildrenBeforeTheirParent) {
  // Per the cases, a string whose second character is a bar and whose first is an ASCII letter
  // gets the "s|" prefix, while "1|x", "ab|" and a non-ASCII first byte stay plain. In "two
  // members", keys b and a come first (1, 2), then the key array (3), the values (4, 5), and
  // finally the object (6).
  const std::vector<EncodeCase> cases = {
      {"null", Json(), {}, "_"},
      {"true", Json(true), {"b|T"}, "1"},
      {"false", Json(false), {"b|F"}, "1"},
      {"integer", Json(7), {"n|7"}, "1"},
      {"float", Json(1.0), {"n|1.0"}, "1"},
      {"text", Json("hello"), {"hello"}, "1"},
      {"empty text", Json(""), {""}, "1"},
      {"record-like text", Json("a|b"), {"s|a|b"}, "1"},
      {"upper-case record-like text", Json("Z|"), {"s|Z|"}, "1"},
      {"escape-like text", Json("s|x"), {"s|s|x"}, "1"},
      {"bar second but not a letter first", Json("1|x"), {"1|x"}, "1"},
      {"bar third", Json("ab|"), {"ab|"}, "1"},
      {"non-ASCII first", Json("\xc3\xa9|x"), {"\xc3\xa9|x"}, "1"},
      {"empty array", Json(JsonArray{}), {"a|"}, "1"},
      {"array of null", Json(JsonArray{Json()}), {"a|_"}, "1"},
      {"array of two nulls", Json(JsonArray{Json(), Json()}), {"a|_|_"}, "1"},
      {"array",
       Json(JsonArray{Json(1), Json(JsonArray{Json(2.0)})}),
       {"n|1", "n|2.0", "a|2", "a|1|3"},
       "4"},
      {"empty object", Json(JsonObject{}), {"o|"}, "1"},
      {"one member", Json(members({{"k", Json(true)}})), {"k", "a|1", "b|T", "o|2|3"}, "4"},
      {"null member", Json(members({{"k", Json()}})), {"k", "a|1", "o|2|_"}, "3"},
      {"record-like key", Json(members({{"a|b", Json(1)}})), {"s|a|b", "a|1", "n|1", "o|2|3"}, "4"},
      {"two members",
       Json(members({{"b", Json("x")}, {"a", Json(JsonObject{})}})),
       {"b", "a", "a|1|2", "x", "o|", "o|3|4|5"},
       "6"},
      // Equal strings are appended anew, never shared.
      {"equal items", Json(JsonArray{Json("x"), Json("x")}), {"x", "x", "a|1|2"}, "3"},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [records, reference] = encoded(c.value);
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(reference, c.reference);
  }
}

// One member costs four visits, one more than check_json's object, key and value. The extra visit
// is the key array.
TEST(Encode, ObjectOfOneMemberVisitsObjectKeyArrayKeyAndValue) {
  Graph graph = graph_of({"o|"});
  Budget budget;
  static_cast<void>(encode(graph, Json(members({{"k", Json(true)}})), budget));
  EXPECT_EQ(budget.nodes(), 4U);
}

// `leaf` inside `levels` nested arrays, so that it sits at depth `levels`.
Json nested(std::size_t levels, Json leaf) {
  Json value = std::move(leaf);
  for (std::size_t i = 0; i < levels; ++i) value = Json(JsonArray{std::move(value)});
  return value;
}

// The key array adds a level, so a keyed object at 79 puts its key at 81 and is refused, while
// check_json still accepts 79. A null at 81 is refused although it appends nothing.
TEST(Encode, DepthLimits) {
  const Json keyed = Json(members({{"k", Json(true)}}));
  struct DepthCase {
    std::string_view name;
    Json value;
    std::string_view message;
  };
  const std::vector<DepthCase> cases = {
      {"scalar at 80", nested(80, Json(true)), ACCEPTED},
      {"scalar at 81", nested(81, Json(true)), "Selected data exceeds depth limit."},
      {"null at 81", nested(81, Json()), "Selected data exceeds depth limit."},
      {"empty object at 80", nested(80, Json(JsonObject{})), ACCEPTED},
      {"object at 78", nested(78, keyed), ACCEPTED},
      {"object at 79", nested(79, keyed), "Selected data exceeds depth limit."},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graph graph = graph_of({"o|"});
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { static_cast<void>(encode(graph, c.value)); }), c.message);
  }
}

TEST(Encode, Visit250001IsRefused) {
  // Nulls append nothing, so these arrays cost visits but almost no records.
  Graph graph = graph_of({"o|"});
  // JsonArray(n) holds n nulls, so the array plus MAX_NODES - 1 nulls spend exactly MAX_NODES
  // visits, and one more null makes visit 250001.
  const Json fits{JsonArray(MAX_NODES - 1)};
  const Json too_wide{JsonArray(MAX_NODES)};
  EXPECT_EQ(refusal_or(ACCEPTED, [&] { static_cast<void>(encode(graph, fits)); }), ACCEPTED);
  EXPECT_EQ(refusal([&] { static_cast<void>(encode(graph, too_wide)); }),
            "Selected data exceeds node limit.");
}

// 1e16 lies above 2^53, and the refusal leaves the already-appended "n|1" in the graph. The
// integer form 2^53 is refused just like the float.
TEST(Encode, UnsafeNumberIsRefusedAndEarlierAppendsStay) {
  Graph graph = graph_of({"o|"});
  const Json value(JsonArray{Json(1), Json(1e16)});
  EXPECT_EQ(refusal([&] { static_cast<void>(encode(graph, value)); }), "Unsafe JSON number.");
  EXPECT_EQ(appended_since(graph, 1), Records{"n|1"});
  for (const Json& number :
       {Json(std::numeric_limits<double>::infinity()), Json(JsonInteger{"9007199254740992"})}) {
    EXPECT_EQ(refusal([&] { static_cast<void>(encode(graph, number)); }), "Unsafe JSON number.");
  }
}

// ---- check_json ---------------------------------------------------------------

TEST(CheckJson, AcceptsTheValueModelInsideTheLimits) {
  struct CheckCase {
    std::string_view name;
    Json value;
    std::string_view message;
  };
  const Json keyed = Json(members({{"k", Json(true)}}));
  // A keyed object at 79 passes here because check_json places keys one level below the object,
  // unlike encode's two.
  const std::vector<CheckCase> cases = {
      {"null", Json(), ACCEPTED},
      {"mixed", Json(JsonArray{Json(true), Json("a|b"), Json(-1.5), Json(7), keyed}), ACCEPTED},
      {"unsafe float", Json(members({{"k", Json(JsonArray{Json(1e16)})}})), "Unsafe JSON number."},
      {"unsafe integer", Json(JsonInteger{"-9007199254740992"}), "Unsafe JSON number."},
      {"infinity", Json(std::numeric_limits<double>::infinity()), "Unsafe JSON number."},
      {"scalar at 80", nested(80, Json(1)), ACCEPTED},
      {"scalar at 81", nested(81, Json(1)), "Selected data exceeds depth limit."},
      {"object at 79", nested(79, keyed), ACCEPTED},
      {"object at 80", nested(80, keyed), "Selected data exceeds depth limit."},
      {"too many visits", Json(JsonArray(MAX_NODES)), "Selected data exceeds node limit."},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { check_json(c.value); }), c.message);
  }
}

// Object, three keys and three values make 7, with no visit for a key array.
TEST(CheckJson, VisitsEachKeyAndThenItsValue) {
  Budget budget;
  check_json(Json(members({{"a", Json(1)}, {"b", Json(2)}, {"c", Json(3)}})), budget);
  EXPECT_EQ(budget.nodes(), 7U);
}

}  // namespace
}  // namespace corvane::surgery_plan
