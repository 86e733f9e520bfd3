/*
 * Exercises the compressed-graph reader. It covers base-62 reference decoding and encoding,
 * building a Graph from a two-element [table, root] envelope, structural checks over every record
 * the root reaches, the string, array and object readers, and the operations that grow a graph:
 * append, new_object, reroot and dump. Table records are strings whose prefix before a "|" selects
 * a kind, and whose later fields are references into the same table. Most tests compare the
 * sentence caught by refusal_or with the expected one, where ACCEPTED stands for no refusal.
 * Construction already validates, so mutation tests build a Graph first and then change it.
 */
#include "recover/graph.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/graph_reference.h"
#include "support/refusal.h"
#include "support/state_builder.h"

namespace corvane::recover {
namespace {

using testing::compressed_graph;
using testing::refusal;
using testing::refusal_or;

// What a successful call reports in the tables below.
constexpr std::string_view ACCEPTED = "";

// A compressed graph whose table may hold elements that are not strings.
Json graph_of(std::vector<Json> elements, std::string_view root) {
  // The envelope is a two-element array: the table first, then the root reference written as a
  // string.
  return Json(JsonArray{Json(std::move(elements)), Json(root)});
}

// ---- reference decoding ----------------------------------------------------

struct ReferenceCase {
  // Text handed to decode_graph_reference; it may be empty or hold bytes that are not base-62
  // digits.
  std::string reference;
  // Number of records in the table; a decoded index must be strictly below it.
  std::size_t table_size;
  // Whether "_" and the empty string are accepted as a null reference, which decodes to no index.
  bool nullable;
  std::optional<std::size_t> index;  // when accepted
  std::string_view message;          // ACCEPTED or the refusal
};

// The table shows these rules. Digits are base 62 (0-9, A-Z, a-z), so "A" is 10 and "10" is 62.
// Leading zeros are allowed up to 16 characters in all, and a 17th is oversized, but a bad byte is
// reported as malformed ahead of the length. Signs, spaces, "|" and non-ASCII bytes are malformed.
// "_" and "" mean null only as the whole text, and only when nullable. A value at or past
// table_size is out of bounds.
TEST(GraphReference, DecodesOrRefusesWithItsSentence) {
  // Worked bound: "zzzz" is 62^4 - 1 = 14,776,335, so it fits a table of 14,776,336 records and is
  // one past the end of a table of 14,776,335. Sixteen 'z's exceed 64 bits, yet they are still
  // reported as out of bounds, even against the largest size_t table.
  const std::vector<ReferenceCase> cases = {
      {"0", 1, false, 0, ACCEPTED},
      {"00", 1, false, 0, ACCEPTED},
      {std::string(16, '0'), 1, false, 0, ACCEPTED},
      {std::string(17, '0'), 1, false, {}, "Oversized graph reference."},
      {std::string(20, '1'), 1, false, {}, "Oversized graph reference."},
      {std::string(16, '0') + "!", 1, false, {}, "Malformed graph reference."},
      {"A_", 11, false, {}, "Malformed graph reference."},
      {"__", 11, true, {}, "Malformed graph reference."},
      {"-1", 11, false, {}, "Malformed graph reference."},
      {" 1", 11, false, {}, "Malformed graph reference."},
      {"1|2", 11, false, {}, "Malformed graph reference."},
      {"\xc3\xa9", 11, false, {}, "Malformed graph reference."},
      {"_", 1, true, {}, ACCEPTED},
      {"", 1, true, {}, ACCEPTED},
      {"_", 1, false, {}, "Unexpected null reference."},
      {"", 1, false, {}, "Unexpected null reference."},
      {"9", 10, false, 9, ACCEPTED},
      {"A", 11, false, 10, ACCEPTED},
      {"A", 10, false, {}, "Graph reference out of bounds."},
      {"z", 62, false, 61, ACCEPTED},
      {"10", 63, false, 62, ACCEPTED},
      {"10", 62, false, {}, "Graph reference out of bounds."},
      {"000000000000010", 63, false, 62, ACCEPTED},
      {"100", 3845, false, 3844, ACCEPTED},
      {"zzzz", 14'776'336, false, 14'776'335, ACCEPTED},
      {"zzzz", 14'776'335, false, {}, "Graph reference out of bounds."},
      {"zzz!", 14'776'336, false, {}, "Malformed graph reference."},
      {"0000_", 1, true, {}, "Malformed graph reference."},
      {std::string(16, 'z'), 5, false, {}, "Graph reference out of bounds."},
      {std::string(16, 'z'),
       std::numeric_limits<std::size_t>::max(),
       false,
       {},
       "Graph reference out of bounds."},
      {"1", 0, false, {}, "Graph reference out of bounds."},
  };
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.reference);
    std::optional<std::size_t> index;
    // The lambda stores the decoded index so that one call yields both the refusal and the result
    // to check.
    const auto decoding = [&] {
      index = decode_graph_reference(c.reference, c.table_size, c.nullable);
    };
    // refusal_or yields its first argument when the call throws no refusal; otherwise it yields
    // the refusal's sentence.
    EXPECT_EQ(refusal_or(ACCEPTED, decoding), c.message);
    // The index is compared only on success; accepted null cases expect an empty optional.
    if (c.message == ACCEPTED) {
      EXPECT_EQ(index, c.index);
    }
  }
}

// Any Json kind other than a string is refused, even with nullable set, so JSON null is not a null
// reference; only the string forms "_" and "" are.
TEST(GraphReference, RefusesAReferenceThatIsNotAString) {
  for (const Json& reference : {Json(0), Json(nullptr), Json(true), Json(JsonArray{})}) {
    EXPECT_EQ(refusal([&] { static_cast<void>(decode_json_graph_reference(reference, 5, true)); }),
              "Non-string graph reference.");
  }
  EXPECT_EQ(decode_json_graph_reference(Json("4"), 5, false), std::optional<std::size_t>(4));
}

// Encoding inverts decoding with no padding: 62 becomes "10" and 3844 (62 squared) becomes "100".
TEST(GraphReference, EncodesWithoutLeadingZeros) {
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {0, "0"},   {9, "9"},      {10, "A"},
      {35, "Z"},  {36, "a"},     {61, "z"},
      {62, "10"}, {3844, "100"}, {std::numeric_limits<std::uint64_t>::max(), "LygHa16AHYF"},
  };
  for (const auto& [index, text] : cases) EXPECT_EQ(encode_graph_reference(index), text);
  // One below the size_t maximum, so the table size big + 1 still fits and is the smallest size
  // that admits index big.
  const std::size_t big = std::numeric_limits<std::size_t>::max() - 1;
  EXPECT_EQ(decode_graph_reference(encode_graph_reference(big), big + 1, false), big);
}

// ---- construction ----------------------------------------------------------

struct ConstructionCase {
  std::string_view name;
  Json compressed;
  std::string_view message;
};

// The checks come in this order: the envelope must be an array of exactly two elements, then the
// table must be a non-empty array, then the root must be a string reference, and then the root
// record must itself be a string. Any string record may be the root, not only an object.
TEST(GraphConstruction, ChecksTheEnvelopeTableAndRoot) {
  const std::vector<ConstructionCase> cases = {
      {"object", Json(JsonObject{}), "Unsupported compressed envelope."},
      {"text", Json("o|"), "Unsupported compressed envelope."},
      {"one element", Json(JsonArray{Json(JsonArray{Json("o|")})}),
       "Unsupported compressed envelope."},
      {"three elements", Json(JsonArray{Json(JsonArray{Json("o|")}), Json("0"), Json("0")}),
       "Unsupported compressed envelope."},
      {"table not array", Json(JsonArray{Json(JsonObject{}), Json("0")}),
       "Missing compressed values table."},
      {"table empty", Json(JsonArray{Json(JsonArray{}), Json("0")}),
       "Missing compressed values table."},
      {"root number", Json(JsonArray{Json(JsonArray{Json("o|")}), Json(0)}),
       "Non-string graph reference."},
      {"root null form", graph_of({"o|"}, "_"), "Unexpected null reference."},
      {"root empty", graph_of({"o|"}, ""), "Unexpected null reference."},
      {"root out of bounds", graph_of({"o|"}, "1"), "Graph reference out of bounds."},
      {"root malformed", graph_of({"o|"}, "A_"), "Malformed graph reference."},
      {"root oversized", graph_of({"o|"}, std::string(17, '0')), "Oversized graph reference."},
      {"root not a string record", graph_of({Json(7)}, "0"), "Unsupported graph record type."},
      {"empty root object", graph_of({"o|"}, "0"), ACCEPTED},
      {"sixteen zeros", graph_of({"o|"}, std::string(16, '0')), ACCEPTED},
      {"root may be any record", graph_of({"plain text"}, "0"), ACCEPTED},
  };
  for (const ConstructionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Constructing the Graph is the whole check; the object is discarded at once.
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { Graph graph(c.compressed); }), c.message);
  }
}

TEST(GraphConstruction, KeepsTheRootAsReadAndTheTable) {
  // root() keeps the reference text as read, leading zero included, while root_index() gives its
  // decoded value.
  const Graph graph(compressed_graph({"x", "o|"}, "01"));
  EXPECT_EQ(graph.root(), "01");
  EXPECT_EQ(graph.root_index(), 1u);
  ASSERT_EQ(graph.size(), 2u);
  EXPECT_EQ(graph.element(0), Json("x"));
  // The root text "01" works with the readers because they decode leading zeros.
  const GraphObject root = graph.object(graph.root());
  EXPECT_TRUE(root.keys.empty());
  EXPECT_TRUE(root.values.empty());
}

// ---- structure -------------------------------------------------------------

struct StructureCase {
  std::string_view name;
  std::vector<Json> elements;
  std::string_view message;
};

// Only records reachable from the root are validated: array items, an object's key array, its keys
// and its values. Tagged leaves such as "x|y" or "n|!!" are not examined, and unreachable entries
// may hold anything. Keys must be string records and not null, values may be null, the key and
// value counts must match, and key texts must be distinct after unescaping, so "s|k" and "k"
// clash. Shared records are allowed, but cycles are not.
TEST(GraphStructure, ValidatesEverythingReachable) {
  // Layout example: in "o|1|4|4" the first field names key array 1 and the remaining fields are
  // member values. "a|2|3" lists key records 2 and 3, so both members share value record 4.
  const std::vector<StructureCase> cases = {
      {"empty object", {"o|"}, ACCEPTED},
      {"object without members", {"o|1", "a|"}, ACCEPTED},
      {"array of two nulls", {"a||"}, ACCEPTED},
      {"array with one null", {"a|_"}, ACCEPTED},
      {"members sharing one record", {"o|1|4|4", "a|2|3", "x", "y", "a|"}, ACCEPTED},
      {"null member value", {"o|1|_", "a|2", "k"}, ACCEPTED},
      {"empty member value reference", {"o|1|", "a|2", "k"}, ACCEPTED},
      {"escaped key", {"o|1|3", "a|2", "s|a|b", "v"}, ACCEPTED},
      {"key that is plain text", {"o|1|3", "a|2", "1|x", "v"}, ACCEPTED},
      {"key array shared by two objects",
       {"a|1|4", "o|2|5", "a|3", "k", "o|2|6", "u", "w"},
       ACCEPTED},
      {"leaves are not examined", {"a|1|2|3|4", "x|y", "n|!!", "b|Q", "s|"}, ACCEPTED},
      {"unreachable number", {"o|", Json(5)}, ACCEPTED},
      {"unreachable garbage", {"a|1", "o|", Json(JsonObject{}), "o|9|9|9", "a|Z"}, ACCEPTED},
      {"reachable number", {"a|1", Json(5)}, "Unsupported graph record type."},
      {"reachable null element",
       {"o|1|2", "a|3", Json(nullptr), "k"},
       "Unsupported graph record type."},
      {"number as key", {"o|1|3", "a|2", Json(1), "v"}, "Unsupported graph record type."},
      {"self cycle", {"a|0"}, "Cyclic compressed graph is unsupported."},
      {"object refers to itself", {"o|1|0", "a|2", "k"}, "Cyclic compressed graph is unsupported."},
      {"objects refer to each other",
       {"o|2|1", "o|2|0", "a|3", "k"},
       "Cyclic compressed graph is unsupported."},
      {"cycle through an array value",
       {"o|1|3", "a|2", "k", "a|0"},
       "Cyclic compressed graph is unsupported."},
      {"key array reference null", {"o|_"}, "Unexpected null reference."},
      {"key array reference empty", {"o||"}, "Unexpected null reference."},
      {"key array is not an array", {"o|1", "o|"}, "Expected array record."},
      {"key item null", {"o|1|2", "a|_", "v"}, "Unexpected null reference."},
      {"key of no kind", {"o|1|3", "a|2", "x|y", "v"}, "Expected identifier string."},
      {"key is an object", {"o|1|3", "a|2", "o|", "v"}, "Expected identifier string."},
      {"key is a boolean", {"o|1|3", "a|2", "b|T", "v"}, "Expected identifier string."},
      {"more values than keys", {"o|1|3|3", "a|2", "k", "v"}, "Malformed object key/value layout."},
      {"more keys than values", {"o|1", "a|2", "k"}, "Malformed object key/value layout."},
      {"same key record twice",
       {"o|1|3|3", "a|2|2", "k", "v"},
       "Malformed object key/value layout."},
      {"two key records with equal text",
       {"o|1|4|4", "a|2|3", "k", "k", "v"},
       "Malformed object key/value layout."},
      {"escaped and plain key with equal text",
       {"o|1|4|4", "a|2|3", "s|k", "k", "v"},
       "Malformed object key/value layout."},
      {"value reference out of bounds", {"o|1|Z", "a|2", "k"}, "Graph reference out of bounds."},
      {"value reference malformed", {"o|1|!", "a|2", "k"}, "Malformed graph reference."},
      {"item reference oversized", {"a|" + std::string(17, '0')}, "Oversized graph reference."},
      {"item reference out of bounds", {"a|1|2", "x"}, "Graph reference out of bounds."},
      {"a record \"a\" is a string", {"a|1", "a"}, ACCEPTED},
  };
  for (const StructureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case is rooted at record 0.
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { Graph graph(graph_of(c.elements, "0")); }), c.message);
  }
}

// A walk that followed every path instead of marking visited records would never finish here, so
// acceptance within test time shows that each record is checked once.
TEST(GraphStructure, WalksSharedSubGraphsOnce) {
  // Each record names the next one twice: 2^80 paths, 81 records.
  std::vector<std::string> records;
  for (std::size_t i = 0; i < 80; ++i) {
    // Record i names record i + 1 twice, chaining 0 through 80, and record 80 is the plain-text
    // leaf.
    const std::string next = encode_graph_reference(i + 1);
    records.push_back("a|" + next + "|" + next);
  }
  records.emplace_back("leaf");
  EXPECT_EQ(refusal_or(ACCEPTED, [&] { Graph graph(compressed_graph(records, "0")); }), ACCEPTED);
}

// The chains are 200,000 records deep, a depth meant to probe a recursive walk. Closing the array
// chain back onto record 0 must still be reported as a cycle.
TEST(GraphStructure, DeepChainsNeedNoCallStack) {
  constexpr std::size_t DEPTH = 200'000;
  std::vector<std::string> arrays;
  std::vector<std::string> objects = {"a|1", "key"};  // shared key array and key
  arrays.reserve(DEPTH + 1);
  for (std::size_t i = 0; i < DEPTH; ++i) {
    arrays.push_back("a|" + encode_graph_reference(i + 1));
    // Each object uses the shared key array 0 and names the next record as its one value.
    // objects.size() is the index this record is about to take, so size() + 1 is its successor.
    objects.push_back("o|0|" + encode_graph_reference(objects.size() + 1));
  }
  arrays.emplace_back("a|");
  // A final empty object ends the chain.
  objects.emplace_back("o|");
  EXPECT_EQ(refusal_or(ACCEPTED, [&] { Graph graph(compressed_graph(arrays, "0")); }), ACCEPTED);
  // The object chain is rooted at record 2, its first object, which sits after the key array and
  // its key.
  EXPECT_EQ(refusal_or(ACCEPTED, [&] { Graph graph(compressed_graph(objects, "2")); }), ACCEPTED);

  // The same chain closed back onto its first record.
  arrays.back() = "a|0";
  EXPECT_EQ(refusal([&] { Graph graph(compressed_graph(arrays, "0")); }),
            "Cyclic compressed graph is unsupported.");
}

// A single array record names 250,000 items, so the validator and array() both handle a very wide
// record in full.
TEST(GraphStructure, AWideTableValidates) {
  constexpr std::size_t WIDTH = 250'000;
  std::vector<std::string> records = {"a|"};
  records.reserve(WIDTH + 1);
  for (std::size_t i = 1; i <= WIDTH; ++i) {
    // This builds "a|1|2|...|" one reference and separator at a time. The trailing "|" is dropped
    // after the loop because "a|...|" would end with an empty field, read as an extra null item,
    // as "a||" shows.
    records[0].append(encode_graph_reference(i)).push_back('|');
    records.push_back("text " + std::to_string(i));
  }
  records[0].pop_back();
  const Graph graph(compressed_graph(records, "0"));
  EXPECT_EQ(graph.array("0").size(), WIDTH);
}

// A graph rerooted after records are appended refuses exactly what a graph read
// afresh with the whole table and the new root refuses, although the records the
// first root reached are not walked again.
TEST(GraphStructure, ARerootChecksWhatTheEarlierRootDidNotReach) {
  // 0 is the root read, and reaches 1 and 2. The rest is never reached: 3 is a
  // number, 4 names record 7, past the end of the table read but not of the table
  // grown below, and 5 is a string.
  const std::vector<Json> read = {"a|1|2", "o|2", "a|", Json(5), "a|7", "s|unreached"};
  struct Case {
    std::string_view name;
    std::vector<std::string> appended;  // records 6, 7 and 8; the last is the new root
    std::string_view message;
  };
  // Worked case for the closed cycle: appended record 7 is "a|4", and record 4, read earlier as
  // "a|7", names it back. The cycle exists only after the table grows, and the new root 8 ("a|7")
  // reaches it.
  const std::vector<Case> cases = {
      {"only records reached before", {"a|0|1", "a|6", "a|7|2"}, ACCEPTED},
      {"a record never reached that is valid", {"x", "y", "a|5|2"}, ACCEPTED},
      {"a record read before that names an appended one", {"x", "s|y", "a|4"}, ACCEPTED},
      {"a record never reached that is not a string",
       {"x", "y", "a|0|3"},
       "Unsupported graph record type."},
      {"a cycle through a record read before, closed by appending",
       {"x", "a|4", "a|7"},
       "Cyclic compressed graph is unsupported."},
      {"a cycle among appended records",
       {"a|7", "a|6", "a|0|6"},
       "Cyclic compressed graph is unsupported."},
      {"a malformed appended object", {"o|2|1", "y", "a|6"}, "Malformed object key/value layout."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh graph because append mutates it.
    Graph rerooted(graph_of(read, "0"));
    std::vector<Json> whole = read;
    std::string root;
    for (const std::string& record : c.appended) {
      // append returns the encoded index of the record it added, so root ends as "8", the last
      // appended record.
      root = rerooted.append(record);
      whole.emplace_back(record);
    }
    // Both calls must give the same sentence, whether it is a refusal or acceptance.
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { rerooted.reroot(Json(root)); }), c.message);
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { Graph afresh(graph_of(whole, root)); }), c.message);
  }
}

// ---- readers ---------------------------------------------------------------

// A table with one record of each shape the readers meet.
Graph reader_graph() {
  // Record 0 lists every other record, so the whole table passes the structural checks at
  // construction. Record C is the object whose keys come through key array D, which names record 4
  // (escaped "a|b") with a leading zero and record H ("plain"); its values are "4" and null.
  return Graph(graph_of(
      {
          "a|1|2|3|4|5|6|7|8|9|A|B|C|D|E|F|G|H|I",  // 0: keeps everything reachable
          "a||",                                    // 1
          "a|",                                     // 2
          "a|_",                                    // 3
          "s|a|b",                                  // 4
          "x|y",                                    // 5
          "",                                       // 6
          "s|",                                     // 7
          "b|T",                                    // 8
          "1|x",                                    // 9
          "ab|",                                    // A
          "o|",                                     // B
          "o|D|4|_",                                // C
          "a|04|H",                                 // D
          "n|7",                                    // E
          "a|0000000000000004|_",                   // F
          "o|I",                                    // G
          "plain",                                  // H
          "a|",                                     // I
      },
      "0"));
}

// string() strips the "s|" tag and keeps the rest verbatim, returns text without a recognised tag
// whole (so "1|x" and "ab|" read as themselves), and refuses tagged non-strings, arrays and
// objects. Records 6 ("") and 7 ("s|") both read as the empty string.
TEST(GraphReaders, Strings) {
  const Graph graph = reader_graph();
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"4", "a|b"}, {"6", ""}, {"7", ""}, {"9", "1|x"}, {"A", "ab|"}, {"H", "plain"},
  };
  for (const auto& [reference, text] : accepted) EXPECT_EQ(graph.string(reference), text);
  const std::vector<std::pair<std::string, std::string_view>> refused = {
      {"5", "Expected identifier string."}, {"8", "Expected identifier string."},
      {"B", "Expected identifier string."}, {"1", "Expected identifier string."},
      {"E", "Expected identifier string."}, {"_", "Unexpected null reference."},
      {"", "Unexpected null reference."},   {"J", "Graph reference out of bounds."},
  };
  for (const auto& [reference, message] : refused) {
    SCOPED_TRACE(reference);
    EXPECT_EQ(refusal([&] { static_cast<void>(graph.string(reference)); }), message);
  }
  // record() returns the stored text with its tag, unlike string().
  EXPECT_EQ(graph.record("4"), "s|a|b");
  EXPECT_EQ(refusal([&] { static_cast<void>(graph.record("_")); }), "Unexpected null reference.");
}

// array() returns the item reference texts as written, not decoded indexes: null items stay "" or
// "_", and leading zeros are kept. Only "a|" records are arrays.
TEST(GraphReaders, Arrays) {
  const Graph graph = reader_graph();
  using Items = std::vector<std::string_view>;
  EXPECT_EQ(graph.array("1"), (Items{"", ""}));
  EXPECT_EQ(graph.array("2"), Items{});
  EXPECT_EQ(graph.array("3"), Items{"_"});
  EXPECT_EQ(graph.array("F"), (Items{"0000000000000004", "_"}));
  for (const std::string reference : {"B", "4", "H", "C"}) {
    SCOPED_TRACE(reference);
    EXPECT_EQ(refusal([&] { static_cast<void>(graph.array(reference)); }),
              "Expected array record.");
  }
}

// object() resolves each key to its text through the key array, but leaves values as reference
// text, nulls included. An empty "o|" and an object whose key array is empty both give no members.
TEST(GraphReaders, Objects) {
  const Graph graph = reader_graph();
  using Texts = std::vector<std::string_view>;
  const GraphObject members = graph.object("C");
  EXPECT_EQ(members.keys, (Texts{"a|b", "plain"}));
  EXPECT_EQ(members.values, (Texts{"4", "_"}));
  const GraphObject empty = graph.object("B");
  EXPECT_TRUE(empty.keys.empty() && empty.values.empty());
  const GraphObject no_members = graph.object("G");
  EXPECT_TRUE(no_members.keys.empty() && no_members.values.empty());
  for (const std::string reference : {"2", "4", "H"}) {
    SCOPED_TRACE(reference);
    EXPECT_EQ(refusal([&] { static_cast<void>(graph.object(reference)); }),
              "Expected object record.");
  }
}

// index() is nullable by default, so null forms give nullopt, and passing false turns them into a
// refusal. Leading zeros decode, so "00A" is 10.
TEST(GraphReaders, Index) {
  const Graph graph = reader_graph();
  EXPECT_EQ(graph.index("_"), std::nullopt);
  EXPECT_EQ(graph.index(""), std::nullopt);
  EXPECT_EQ(graph.index("00A"), std::optional<std::size_t>(10));
  EXPECT_EQ(graph.index("I", false), std::optional<std::size_t>(18));
  EXPECT_EQ(refusal([&] { static_cast<void>(graph.index("_", false)); }),
            "Unexpected null reference.");
  EXPECT_EQ(refusal([&] { static_cast<void>(graph.index("J")); }),
            "Graph reference out of bounds.");
}

// ---- append and new_object -------------------------------------------------

TEST(GraphAppend, ReturnsTheNewIndexInBase62) {
  // Fills indexes 0 through 61, so the next append lands at 62, the first two-digit reference
  // "10".
  std::vector<std::string> records = {"a|"};
  for (std::size_t i = 1; i < 62; ++i) {
    records.push_back(std::string("r").append(std::to_string(i)));
  }
  Graph graph(compressed_graph(records, "0"));
  ASSERT_EQ(graph.size(), 62u);
  EXPECT_EQ(graph.append("s|x|y"), "10");
  EXPECT_EQ(graph.append("a|10"), "11");
  EXPECT_EQ(graph.size(), 64u);
  EXPECT_EQ(graph.string("10"), "x|y");
  EXPECT_EQ(graph.array("11"), std::vector<std::string_view>{"10"});
  // Appending leaves the root unchanged.
  EXPECT_EQ(graph.root(), "0");

  Graph small(compressed_graph({"o|"}, "0"));
  EXPECT_EQ(small.append("o|"), "1");
  // Records that are never read are not checked when appended.
  EXPECT_EQ(small.append("x|y"), "2");
  // This still passes because "x|y" cannot be reached from the root "o|".
  small.validate_structure();
}

// 0: the object {a: x, b: y} whose key array is written with a leading zero.
const std::vector<std::string> TWO_MEMBERS = {"o|1|4|5", "a|02|3", "a", "b", "x", "y"};

// new_object appends a key array and then an object, and returns the object's reference. The key
// array reuses the source object's key reference texts as spelled, so key "a" stays "02". Keys may
// be reordered, and values are given as reference texts, null included.
TEST(GraphNewObject, AppendsAKeyArrayAndAnObject) {
  Graph graph(compressed_graph(TWO_MEMBERS, "0"));
  const std::vector<std::string_view> keys = {"b", "a"};
  const std::vector<std::string_view> values = {"5", "_"};
  // The table held 6 records, so the key array lands at 6 and the object at 7.
  EXPECT_EQ(graph.new_object("0", keys, values), "7");
  ASSERT_EQ(graph.size(), 8u);
  EXPECT_EQ(graph.record("6"), "a|3|02");
  EXPECT_EQ(graph.record("7"), "o|6|5|_");
  const GraphObject rebuilt = graph.object("7");
  EXPECT_EQ(rebuilt.keys, (std::vector<std::string_view>{"b", "a"}));
  EXPECT_EQ(rebuilt.values, (std::vector<std::string_view>{"5", "_"}));
  // Reading the appended records afresh gives the same keys, so the records written are valid on
  // their own.
  const Graph reread(
      compressed_graph({"o|1|4|5", "a|02|3", "a", "b", "x", "y", "a|3|02", "o|6|5|_"}, "7"));
  EXPECT_EQ(reread.object("7").keys, rebuilt.keys);
}

TEST(GraphNewObject, NoMembersGivesAnEmptyKeyArray) {
  Graph graph(compressed_graph(TWO_MEMBERS, "0"));
  // With no members, the key array is "a|" and the object "o|6" has no value fields.
  EXPECT_EQ(graph.new_object("0", {}, {}), "7");
  EXPECT_EQ(graph.record("6"), "a|");
  EXPECT_EQ(graph.record("7"), "o|6");
  const GraphObject rebuilt = graph.object("7");
  EXPECT_TRUE(rebuilt.keys.empty() && rebuilt.values.empty());

  Graph empty(compressed_graph({"o|"}, "0"));
  // In a one-record table the key array lands at 1 and the object at 2.
  EXPECT_EQ(empty.new_object("0", {}, {}), "2");
  EXPECT_EQ(empty.record("1"), "a|");
  EXPECT_EQ(empty.record("2"), "o|1");
}

TEST(GraphNewObject, AcceptsViewsIntoTheTable) {
  // Short records live inside the table's elements, so a view into them dangles
  // once an append moves the table; the new records must be composed first.
  Graph graph(compressed_graph(TWO_MEMBERS, "0"));
  const GraphObject old = graph.object("0");
  EXPECT_EQ(graph.new_object(graph.root(), old.keys, old.values), "7");
  // The rebuilt records copy the original key references and values unchanged.
  EXPECT_EQ(graph.record("6"), "a|02|3");
  EXPECT_EQ(graph.record("7"), "o|6|4|5");
}

// Keys absent from the source object, repeated keys, and key and value lists of different lengths
// throw std::invalid_argument. Bad value references get the usual refusal sentences, and a source
// that is not an object is refused. The final size check shows that no failed call appended
// anything.
TEST(GraphNewObject, RefusesWhatItCannotWrite) {
  Graph graph(compressed_graph(TWO_MEMBERS, "0"));
  using Texts = std::vector<std::string_view>;
  // The lambda takes the lists by value, so the views passed in stay valid through the call.
  const auto call = [&](Texts keys, Texts values) {
    static_cast<void>(graph.new_object("0", keys, values));
  };
  EXPECT_THROW(call({"c"}, {"4"}), std::invalid_argument);
  EXPECT_THROW(call({"a", "a"}, {"4", "4"}), std::invalid_argument);
  EXPECT_THROW(call({"a"}, {}), std::invalid_argument);
  EXPECT_THROW(call({}, {"4"}), std::invalid_argument);
  EXPECT_EQ(refusal([&] { call({"a"}, {"Z"}); }), "Graph reference out of bounds.");
  EXPECT_EQ(refusal([&] { call({"a"}, {"!"}); }), "Malformed graph reference.");
  EXPECT_EQ(refusal([&] { static_cast<void>(graph.new_object("4", {}, {})); }),
            "Expected object record.");
  EXPECT_EQ(graph.size(), TWO_MEMBERS.size());
}

// ---- text forms ------------------------------------------------------------

TEST(GraphDump, WritesTheCompressedGraphCanonically) {
  Graph graph(compressed_graph(TWO_MEMBERS, "0"));
  const std::string rebuilt =
      graph.new_object("0", std::vector<std::string_view>{"a"}, std::vector<std::string_view>{"4"});
  // dump writes the whole table, including appended records, followed by the given root, with no
  // white space. The new key array reuses "02" for key "a".
  EXPECT_EQ(graph.dump(rebuilt), R"([["o|1|4|5","a|02|3","a","b","x","y","a|02","o|6|4"],"7"])");
  // Loading the dump back gives a Graph whose root is the one passed to dump.
  EXPECT_EQ(Graph(load_json(graph.dump(rebuilt))).root(), "7");
}

// The built state's "webviewState" member holds the compressed graph as JSON text, which is parsed
// a second time to read the graph.
TEST(GraphStateBuilder, BuildsAConversationState) {
  const std::string u1 = "00000000-0000-4000-8000-000000000001";
  const std::string u2 = "00000000-0000-4000-8000-000000000002";
  testing::StateFixture fixture;
  fixture.conversations.push_back({u1, "Conversation", {}});
  // A name beginning "s|" has to be stored escaped as "s|s|econd", as checked below; stored bare,
  // it would read back as "econd".
  fixture.conversations.push_back({u2, "s|econd", {}});
  fixture.current = u2;
  const std::string state = testing::conversation_state_value(fixture);
  const Json envelope = load_json(state);
  const Json* webview_state = envelope.find("webviewState");
  ASSERT_NE(webview_state, nullptr);
  ASSERT_NE(webview_state->as_text(), nullptr);
  const Graph graph(load_json(*webview_state->as_text()));
  const GraphObject root = graph.object(graph.root());
  ASSERT_EQ(root.keys, (std::vector<std::string_view>{"conversations", "currentConversationId"}));
  EXPECT_EQ(graph.string(root.values[1]), u2);
  const GraphObject conversations = graph.object(root.values[0]);
  EXPECT_EQ(conversations.keys, (std::vector<std::string_view>{u1, u2}));
  const GraphObject second = graph.object(conversations.values[1]);
  EXPECT_EQ(second.keys, (std::vector<std::string_view>{"id", "name", "chatHistory"}));
  EXPECT_EQ(graph.string(second.values[1]), "s|econd");
  EXPECT_EQ(graph.record(second.values[1]), "s|s|econd");
  EXPECT_TRUE(graph.array(second.values[2]).empty());
  // The two conversation objects share their key array, as the extension writes them.
  EXPECT_EQ(graph.record(conversations.values[0]).substr(0, 4),
            graph.record(conversations.values[1]).substr(0, 4));
}

TEST(GraphStateBuilder, WrapsRecordsInTheEnvelope) {
  // The graph's JSON is embedded as a string inside the envelope, so its quotes appear escaped.
  EXPECT_EQ(testing::state_value({"o|"}, "0"), R"({"webviewState":"[[\"o|\"],\"0\"]"})");
}

}  // namespace
}  // namespace corvane::recover
