/*
 * Checks decode, which builds a JSON value from a reference into a compressed graph of tagged
 * string records. Tags include "b|" for booleans, "n|" for numbers, "a|" for arrays of references
 * and "o|" for objects; "_" or an empty reference means null. A case table covers each record kind
 * and each refusal sentence. Further tests pin the depth limit at 80, the order and count of
 * Budget visits for object keys and members, and that shared records are materialised anew. They
 * also check that one Budget carries across calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/graph.h"
#include "recover/graph_reference.h"
#include "support/refusal.h"
#include "support/state_builder.h"
#include "surgery_plan/codec.h"
#include "surgery_plan/codec_fixtures.h"

namespace corvane::surgery_plan {
namespace {

using corvane::testing::refusal;
using corvane::testing::refusal_or;
using recover::encode_graph_reference;
using recover::Graph;
using recover::Json;
using testing::ACCEPTED;
using testing::graph_of;
using testing::text_of;

// The root "o|" is prepended at index 0, so the first listed record is index 1.
struct DecodeCase {
  std::vector<std::string> records;  // after the root record "o|" at index 0
  std::string reference;
  std::string value;         // text_of the result, when accepted
  std::string_view message;  // ACCEPTED or the refusal
};

// In the case {"k","a|1","b|T","o|2|3"}, record 1 is the key, 2 an array naming key 1, 3 true, and
// 4 an object whose first field names the key array 2 and then one value 3, giving {"k":true}. A
// key count that differs from the value count is refused as malformed. The self-naming array has
// no cycle check and is stopped by the depth limit.
TEST(Decode, MaterialisesEachRecordKind) {
  const std::vector<DecodeCase> cases = {
      {{}, "_", "null", ACCEPTED},
      {{}, "", "null", ACCEPTED},
      {{"b|T"}, "1", "true", ACCEPTED},
      {{"b|F"}, "1", "false", ACCEPTED},
      {{"b|X"}, "1", "", "Invalid compressed boolean."},
      {{"b|"}, "1", "", "Invalid compressed boolean."},
      {{"b|TT"}, "1", "", "Invalid compressed boolean."},
      {{"x|y"}, "1", "", "Expected identifier string."},
      {{"s|a|b"}, "1", "\"a|b\"", ACCEPTED},
      {{"s|"}, "1", "\"\"", ACCEPTED},
      {{""}, "1", "\"\"", ACCEPTED},
      {{"hello"}, "1", "\"hello\"", ACCEPTED},
      {{"1|x"}, "1", "\"1|x\"", ACCEPTED},
      {{"|a"}, "1", "\"|a\"", ACCEPTED},
      {{"n|7"}, "1", "7", ACCEPTED},
      {{"n|1.0"}, "1", "1.0", ACCEPTED},
      {{"n|1.2.3.4"}, "1", "", "Invalid compressed number."},
      {{"n|1.0.-5E"}, "1", "", "Numeric underflow is unsupported."},
      {{"o|"}, "1", "{}", ACCEPTED},
      {{"a|"}, "1", "[]", ACCEPTED},
      {{"a||"}, "1", "[null,null]", ACCEPTED},
      {{"a|_"}, "1", "[null]", ACCEPTED},
      {{"b|T", "a|1|_|1"}, "2", "[true,null,true]", ACCEPTED},
      {{"a|"}, "01", "[]", ACCEPTED},
      {{"o|2", "a|"}, "1", "{}", ACCEPTED},
      {{"k", "a|1", "b|T", "o|2|3"}, "4", "{\"k\":true}", ACCEPTED},
      {{"k", "a|1", "o|2|_"}, "3", "{\"k\":null}", ACCEPTED},
      {{"s|a|b", "a|1", "n|-1", "o|2|3"}, "4", "{\"a|b\":-1}", ACCEPTED},
      {{"x|y", "a|1", "o|2|_"}, "3", "", "Expected identifier string."},
      {{"k", "a|1|1", "o|2|_|_"}, "3", "", "Malformed object key/value layout."},
      {{"k", "a|1", "o|2"}, "3", "", "Malformed object key/value layout."},
      {{"a|9"}, "1", "", "Graph reference out of bounds."},
      {{}, "Z", "", "Graph reference out of bounds."},
      {{}, "1|", "", "Malformed graph reference."},
      {{"a|1"}, "1", "", "Selected data exceeds depth limit."},  // a record naming itself
  };
  // SCOPED_TRACE prints the reference and the dumped root, and the text is compared only when
  // decode accepts.
  for (const DecodeCase& c : cases) {
    std::vector<std::string> records = {"o|"};
    records.insert(records.end(), c.records.begin(), c.records.end());
    const Graph graph = graph_of(records);
    SCOPED_TRACE(c.reference + " in " + graph.dump(graph.root()));
    Json value;
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { value = decode(graph, c.reference); }), c.message);
    if (c.message == ACCEPTED) {
      EXPECT_EQ(text_of(value), c.value);
    }
  }
}

// A record must be a string; the builder adds the number 5 as an element to reach that refusal.
TEST(Decode, ElementThatIsNotAStringIsRefused) {
  corvane::testing::GraphBuilder builder;
  builder.add("o|");
  builder.add_element(Json(5));
  const Graph graph(builder.compressed("0"));
  EXPECT_EQ(refusal([&] { static_cast<void>(decode(graph, "1")); }),
            "Unsupported graph record type.");
}

// A chain of `levels` arrays, each holding the next, around the record `leaf`; the
// leaf sits at depth `levels` below the returned reference.
std::string nest(std::vector<std::string>& records, std::size_t levels, std::string leaf) {
  // The leaf goes first, then each array names the record just before it. For example, two levels
  // starting from one record put the leaf at 1, "a|1" at 2 and "a|2" at 3, and return the
  // reference for 3.
  records.push_back(std::move(leaf));
  for (std::size_t i = 0; i < levels; ++i) {
    records.push_back("a|" + encode_graph_reference(records.size() - 1));
  }
  return encode_graph_reference(records.size() - 1);
}

// An empty object at depth 80 passes because it has no keys. Its keyed twin is refused because the
// key sits at 81. The last two calls show a starting depth is added, and that even a null is
// visited at its depth.
TEST(Decode, DepthEightyIsMaterialisedAndEightyOneRefused) {
  std::vector<std::string> records = {"o|"};
  const std::string eighty = nest(records, 80, "b|T");
  const std::string eighty_one = nest(records, 81, "b|T");
  const std::string object_at_eighty = nest(records, 80, "o|");
  // The key and an array naming it are appended first, so the object at the bottom of the chain
  // can name that array, with "_" as its value.
  records.push_back("k");
  records.push_back("a|" + encode_graph_reference(records.size() - 1));
  const std::string keyed_at_eighty =
      nest(records, 80, "o|" + encode_graph_reference(records.size() - 1) + "|_");
  const Graph graph = graph_of(records);
  EXPECT_EQ(refusal_or(ACCEPTED, [&] { static_cast<void>(decode(graph, eighty)); }), ACCEPTED);
  EXPECT_EQ(refusal([&] { static_cast<void>(decode(graph, eighty_one)); }),
            "Selected data exceeds depth limit.");
  EXPECT_EQ(refusal_or(ACCEPTED, [&] { static_cast<void>(decode(graph, object_at_eighty)); }),
            ACCEPTED);
  // The keys of an object sit one level below it.
  EXPECT_EQ(refusal([&] { static_cast<void>(decode(graph, keyed_at_eighty)); }),
            "Selected data exceeds depth limit.");
  // A caller's starting depth counts.
  Budget budget;
  EXPECT_EQ(refusal_or(ACCEPTED, [&] { static_cast<void>(decode(graph, "0", budget, 80)); }),
            ACCEPTED);
  EXPECT_EQ(refusal([&] { static_cast<void>(decode(graph, "_", budget, 81)); }),
            "Selected data exceeds depth limit.");
}

// {"a": <first>, "b": true, "c": true}
Graph three_member_object(std::string first) {
  // Indices: 1–3 are the keys, 4 their array, 5 true, 6 the first member, and 7 the object with
  // values 6, 5, 5.
  return graph_of({"o|", "a", "b", "c", "a|1|2|3", "b|T", std::move(first), "o|4|6|5|5"});
}

// All three keys are visited before member 6, so the invalid boolean is refused on the fifth
// visit.
TEST(Decode, KeysAreVisitedBeforeAnyMember) {
  // Four visits (the object and its three keys) come before the first member, which
  // is the fifth.
  const Graph graph = three_member_object("b|X");
  Budget budget;
  EXPECT_EQ(refusal([&] { static_cast<void>(decode(graph, "7", budget)); }),
            "Invalid compressed boolean.");
  EXPECT_EQ(budget.nodes(), 5U);
}

// MAX_NODES - 4 prior visits plus the object and three keys reach exactly MAX_NODES, and the first
// member is refused as visit MAX_NODES + 1. A fresh budget spends 1 + 3 keys + 3 values = 7.
TEST(Decode, ThreeMemberObjectCostsFourVisitsBeforeItsMembers) {
  const Graph graph = three_member_object("b|T");
  Budget exact;
  for (std::size_t i = 0; i < MAX_NODES - 4; ++i) exact.visit(0);
  // Room for four visits: the object and its keys pass, the first member is refused.
  EXPECT_EQ(refusal([&] { static_cast<void>(decode(graph, "7", exact)); }),
            "Selected data exceeds node limit.");
  EXPECT_EQ(exact.nodes(), MAX_NODES + 1);
  Budget whole;
  EXPECT_EQ(text_of(decode(graph, "7", whole)), R"({"a":true,"b":true,"c":true})");
  EXPECT_EQ(whole.nodes(), 7U);
}

// Records: 1 true, 2 "k", 3 the key array, 4 {k:true}, and 5 an array naming 4 three times. Visits
// are 1 + 3 * (object, key, value) = 10; the key array itself costs no visit.
TEST(Decode, SharedSubGraphsAreMaterialisedAndCountedAnew) {
  // [{"k":true}, {"k":true}, {"k":true}] where the three items are one record.
  const Graph graph = graph_of({"o|", "b|T", "k", "a|2", "o|3|1", "a|4|4|4"});
  Budget budget;
  Json value = decode(graph, "5", budget);
  EXPECT_EQ(text_of(value), R"([{"k":true},{"k":true},{"k":true}])");
  EXPECT_EQ(budget.nodes(), 10U);  // the array, then three times object, key and value
  // The copies are independent values.
  (*(*value.as_array())[0].as_object())[0].value = Json(false);
  EXPECT_EQ(text_of(value), R"([{"k":false},{"k":true},{"k":true}])");
}

TEST(Decode, HeavilySharedSmallGraphIsRefusedByTheNodeLimit) {
  // Twenty levels of "a|x|x" name 2^21 - 1 values through 21 records.
  std::vector<std::string> records = {"o|", "b|T"};
  // Each level names the one below twice, so the value count goes 1, 3, 7 and reaches 2^21 - 1
  // after 20 levels. That is far past MAX_NODES although only 22 records exist.
  for (int level = 0; level < 20; ++level) {
    const std::string below = encode_graph_reference(records.size() - 1);
    records.push_back("a|" + below + "|" + below);
  }
  const Graph graph = graph_of(records);
  Budget budget;
  EXPECT_EQ(refusal([&] {
              static_cast<void>(decode(graph, encode_graph_reference(records.size() - 1), budget));
            }),
            "Selected data exceeds node limit.");
  EXPECT_EQ(budget.nodes(), MAX_NODES + 1);
}

// "a|1|1" costs three visits (the array and two trues), and the second call adds three more.
TEST(Decode, OneBudgetIsSharedAcrossCalls) {
  const Graph graph = graph_of({"o|", "b|T", "a|1|1"});
  Budget budget;
  static_cast<void>(decode(graph, "2", budget));
  static_cast<void>(decode(graph, "2", budget));
  EXPECT_EQ(budget.nodes(), 6U);
}

}  // namespace
}  // namespace corvane::surgery_plan
