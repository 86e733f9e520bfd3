/*
 * Tests the codec's object helpers on a small hand-built graph. fields reads an object record into
 * key and value-reference pairs, and object_refs writes such pairs back as new records and returns
 * the new object's reference. The tests fix the exact records appended and their order, show that
 * every reference is checked before the graph grows, and show that a repeated key throws instead
 * of giving a refusal sentence.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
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
using testing::ACCEPTED;
using testing::appended_since;
using testing::graph_of;
using testing::text_of;

using Records = std::vector<std::string>;

// Index 4 is {"k": true, "a|b": null}; index 5 is an array.
Graph sample() { return graph_of({"o|", "k", "s|a|b", "a|1|2", "o|3|6|_", "a|", "b|T"}); }

TEST(Fields, PairsKeysWithValueReferencesInMemberOrder) {
  const Graph graph = sample();
  const Fields found = fields(graph, "4");
  // Record 4 is o|3|6|_: its first reference is the key array (record 3, whose entries 1 and 2
  // hold k and a|b), then one value reference per key, so k pairs with record 6 and a|b with the
  // null reference _.
  EXPECT_EQ(found, (Fields{{"k", "6"}, {"a|b", "_"}}));
  ASSERT_NE(find_field(found, "a|b"), nullptr);
  EXPECT_EQ(*find_field(found, "a|b"), "_");
  EXPECT_EQ(find_field(found, "missing"), nullptr);
  EXPECT_TRUE(fields(graph_of({"o|"}), "0").empty());
  // Record 5 is an array and _ names no record, so each is refused with its own sentence.
  EXPECT_EQ(refusal([&] { static_cast<void>(fields(graph, "5")); }), "Expected object record.");
  EXPECT_EQ(refusal([&] { static_cast<void>(fields(graph, "_")); }), "Unexpected null reference.");
}

TEST(ObjectRefs, WritesNewKeyStringsThenTheKeyArrayThenTheObject) {
  Graph graph = sample();
  Fields members = fields(graph, "4");
  members.push_back(Field{"new", "5"});
  const std::size_t before = graph.size();
  const std::string reference = object_refs(graph, members);
  // References are base-62 indexes, so the new records land at 7, 8, 9, A (10) and B (11); the
  // keys are written again rather than pointing at records 1 and 2, and the object lists its value
  // references in member order after its key array.
  EXPECT_EQ(appended_since(graph, before), (Records{"k", "s|a|b", "new", "a|7|8|9", "o|A|6|_|5"}));
  EXPECT_EQ(reference, "B");
  EXPECT_EQ(text_of(decode(graph, reference)), R"({"k":true,"a|b":null,"new":[]})");
}

TEST(ObjectRefs, NoMembersAppendsTheEmptyObject) {
  Graph graph = sample();
  const std::string reference = object_refs(graph, {});
  // With no members no key array is written, so the lone empty object record takes index 7.
  EXPECT_EQ(appended_since(graph, 7), Records{"o|"});
  EXPECT_EQ(reference, "7");
}

TEST(ObjectRefs, ReferencesAreCheckedBeforeAnythingIsAppended) {
  struct RefCase {
    std::string reference;
    std::string_view message;
  };
  // Each case puts the reference under test after a valid one, so the whole member list is
  // checked; 7 is one past the sample's seven records.
  const std::vector<RefCase> cases = {
      {"6", ACCEPTED},
      {"_", ACCEPTED},
      {"", ACCEPTED},
      {"7", "Graph reference out of bounds."},
      {"1|2", "Malformed graph reference."},
      {std::string(17, '0'), "Oversized graph reference."},
  };
  for (const RefCase& c : cases) {
    SCOPED_TRACE(c.reference);
    Graph graph = sample();
    const Fields members = {{"a", "6"}, {"b", c.reference}};
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { static_cast<void>(object_refs(graph, members)); }),
              c.message);
    // A refused call appends nothing, so the sample's seven records remain.
    if (c.message != ACCEPTED) {
      EXPECT_EQ(graph.size(), 7U);
    }
  }
}

TEST(ObjectRefs, RepeatedKeyIsAProgrammingError) {
  Graph graph = sample();
  // A repeated key throws std::invalid_argument instead of refusing, and still leaves the graph
  // untouched.
  EXPECT_THROW(static_cast<void>(object_refs(graph, {{"a", "6"}, {"a", "_"}})),
               std::invalid_argument);
  EXPECT_EQ(graph.size(), 7U);
}

TEST(ObjectRefs, RebuildsAnObjectWhoseFieldsWereReadBeforeTheAppends) {
  // fields() hands back owned texts, so they outlive the appends that object_refs
  // makes (which move the table).
  Graph graph = sample();
  std::string reference = "4";
  for (int round = 0; round < 50; ++round) {
    reference = object_refs(graph, fields(graph, reference));
  }
  EXPECT_EQ(text_of(decode(graph, reference)), R"({"k":true,"a|b":null})");
}

}  // namespace
}  // namespace corvane::surgery_plan
