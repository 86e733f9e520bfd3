/*
 * Tests how saved transcript nodes become Markdown text. text_object picks one of two text-node
 * spellings; nodes_text renders a node array for the request or the response side, joining plain
 * text with blank lines and wrapping structured payloads in collapsible blocks; node_array picks
 * one of two array spellings on an exchange and refuses when both are present but differ. Expected
 * output is built with block and fence4, and every refusal is compared by its exact sentence. The
 * order of the refusal cases shows which check wins when a node array holds several faults.
 */
#include "context_plan/nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_plan/render_support.h"
#include "recover/base/errors.h"

namespace corvane::context_plan {
namespace {

using recover::Json;
using testing::ACCEPTED;
using testing::fence4;
using testing::parse;
using testing::refusal;

// The refusal sentences are compared verbatim, so any change to their wording in the code under
// test must be mirrored here.
constexpr const char* TEXT_FORMAT = "Unsupported transcript text format.";
constexpr const char* NODE_FORMAT = "Unsupported transcript node format.";
constexpr const char* UNKNOWN_REQUEST =
    "Unsupported attachment or request node; context recovery refused.";
constexpr const char* UNKNOWN_RESPONSE = "Unsupported response node; context recovery refused.";
constexpr const char* CONFLICT = "Conflicting node representations; no changes made.";

// This is the expected shape of every labelled block: the label followed by " — expand to view",
// then the body between blank lines.
std::string block(const std::string& label, const std::string& body) {
  return "<details>\n<summary>" + label + " — expand to view</summary>\n\n" + body +
         "\n\n</details>";
}

// Both helpers parse the node-array text and render one side, so each case can be written as a
// JSON literal.
std::string request_text(const char* nodes) { return nodes_text(parse(nodes), NodeSide::Request); }
std::string response_text(const char* nodes) {
  return nodes_text(parse(nodes), NodeSide::Response);
}

// --- text objects ---

TEST(TextObject, TextNodeFirstThenTextNodeWhenEmpty) {
  struct Case {
    const char* node;
    const char* chosen;  // the chosen object's "content", or nullptr for none
  };
  // text_node wins only when it is a non-empty object. An empty object, null, an empty string,
  // false or an empty array all fall back to textNode, and when neither spelling gives a non-empty
  // object the result is null.
  const std::vector<Case> cases = {
      {R"({"text_node":{"content":"a"},"textNode":{"content":"b"}})", "a"},
      {R"({"textNode":{"content":"b"}})", "b"},
      {R"({"text_node":{},"textNode":{"content":"b"}})", "b"},
      {R"({"text_node":null,"textNode":{"content":"b"}})", "b"},
      {R"({"text_node":"","textNode":{"content":"b"}})", "b"},
      {R"({"text_node":false,"textNode":{"content":"b"}})", "b"},
      {R"({"text_node":[],"textNode":{"content":"b"}})", "b"},
      {R"({"text_node":{},"textNode":{}})", nullptr},
      {R"({})", nullptr},
  };
  for (const Case& c : cases) {
    const Json node = parse(c.node);
    const Json* object = text_object(node);
    if (c.chosen == nullptr) {
      EXPECT_EQ(object, nullptr) << c.node;
    } else {
      ASSERT_NE(object, nullptr) << c.node;
      EXPECT_EQ(*object->find("content")->as_text(), c.chosen) << c.node;
    }
  }
}

// A non-empty value that is not an object throws MalformedData instead of producing a refusal
// sentence. This holds for both text_object and a whole request render, and it also holds for
// textNode once the lookup has fallen back to it.
TEST(TextObject, NonEmptyNonObjectIsMalformedNotARefusal) {
  for (const char* node : {R"({"type":0,"text_node":"abc"})", R"({"type":0,"text_node":5})",
                           R"({"type":0,"text_node":[1]})", R"({"type":0,"text_node":true})",
                           R"({"type":0,"text_node":{},"textNode":"abc"})"}) {
    const Json value = parse(node);
    EXPECT_THROW(static_cast<void>(text_object(value)), recover::MalformedData) << node;
    EXPECT_THROW(
        static_cast<void>(nodes_text(parse(std::string("[") + node + "]"), NodeSide::Request)),
        recover::MalformedData)
        << node;
  }
}

// --- request side ---

struct NodesCase {
  const char* nodes;
  std::string expected;  // the rendering, or the refusal
};

TEST(RequestNodes, Rendering) {
  // The type is compared numerically, and booleans count as 0 and 1: 0, 0.0 and false render text,
  // and true renders a tool result. Empty texts are skipped when joining, and type 10 summary
  // nodes are left out. Tool results and IDE state become blocks in which each member is a bold
  // name followed by its fenced value. A payload that is not an object is fenced whole, and an
  // absent IDE state is fenced as "null".
  const std::vector<NodesCase> cases = {
      {R"([])", ""},
      {R"([{"type":0,"text_node":{"content":"R"}}])", "R"},
      {R"([{"type":0,"textNode":{"content":"R"}}])", "R"},
      {R"([{"type":0.0,"text_node":{"content":"R"}}])", "R"},
      {R"([{"type":false,"text_node":{"content":"R"}}])", "R"},
      {R"([{"type":0,"text_node":{"content":"<b>&"}}])", "<b>&"},  // text is never escaped
      {R"([{"type":0,"text_node":{"other":1}}])", ""},             // content absent: the empty text
      {R"([{"type":0}])", ""},                                     // no text object: the empty text
      {R"([{"type":0,"text_node":{"content":"A"}},{"type":0,"text_node":{"content":"B"}}])",
       "A\n\nB"},
      {R"([{"type":0,"text_node":{"content":""}},{"type":0,"text_node":{"content":"B"}}])", "B"},
      {R"([{"type":0,"text_node":{"content":"A"}},{"type":10,"history_summary_node":{}},)"
       R"({"type":0,"text_node":{"content":"B"}}])",
       "A\n\nB"},
      {R"([{"type":10}])", ""},
      {R"([{"type":10.0,"text_node":{"content":"summary"}}])", ""},
      {R"([{"type":1,"tool_result_node":{"path":"a.txt","ok":true}}])",
       block("Historical tool result", "<strong>path</strong>\n\n" + fence4("a.txt") +
                                           "\n\n<strong>ok</strong>\n\n" + fence4("true"))},
      {R"([{"type":true,"tool_result_node":{}}])", block("Historical tool result", fence4("{}"))},
      {R"([{"type":4,"ide_state_node":{"file":"x.cc"}}])",
       block("Historical IDE context", "<strong>file</strong>\n\n" + fence4("x.cc"))},
      {R"([{"type":4}])", block("Historical IDE context", fence4("null"))},
      {R"([{"type":4,"ide_state_node":"open"}])", block("Historical IDE context", fence4("open"))},
      {R"([{"type":0,"text_node":{"content":"see"}},{"type":4,"ide_state_node":[]}])",
       "see\n\n" + block("Historical IDE context", fence4("[]"))},
  };
  for (const NodesCase& c : cases) EXPECT_EQ(request_text(c.nodes), c.expected) << c.nodes;
}

// A node list that is not an array, or an entry that is not an object, gives the node-format
// sentence. Content that is not text gives the text-format sentence. Any type other than 0, 1, 4
// or 10 is refused as an unknown request node, and that includes a string "0", null, a missing
// type and 0.5.
TEST(RequestNodes, Refusals) {
  const std::vector<NodesCase> cases = {
      {R"({})", NODE_FORMAT},
      {R"("nodes")", NODE_FORMAT},
      {R"(null)", NODE_FORMAT},
      {R"([5])", NODE_FORMAT},
      {R"([null])", NODE_FORMAT},
      {R"([[{"type":0}]])", NODE_FORMAT},
      {R"([{"type":0,"text_node":{"content":null}}])", TEXT_FORMAT},
      {R"([{"type":0,"text_node":{"content":5}}])", TEXT_FORMAT},
      {R"([{"type":1}])", "Missing historical tool result."},
      {R"([{"type":1,"tool_result_node":null}])", "Missing historical tool result."},
      {R"([{"type":1,"tool_result_node":"done"}])", "Missing historical tool result."},
      {R"([{"type":1,"tool_result_node":[]}])", "Missing historical tool result."},
      {R"([{"type":2}])", UNKNOWN_REQUEST},
      {R"([{"type":3}])", UNKNOWN_REQUEST},
      {R"([{"type":5,"tool_use":{}}])", UNKNOWN_REQUEST},
      {R"([{"type":7}])", UNKNOWN_REQUEST},
      {R"([{"type":"0","text_node":{"content":"R"}}])", UNKNOWN_REQUEST},
      {R"([{"type":null}])", UNKNOWN_REQUEST},
      {R"([{"text_node":{"content":"R"}}])", UNKNOWN_REQUEST},
      {R"([{"type":0.5}])", UNKNOWN_REQUEST},
      {R"([{}])", UNKNOWN_REQUEST},
      // the first failing node decides
      {R"([{"type":2},5])", UNKNOWN_REQUEST},
      {R"([5,{"type":2}])", NODE_FORMAT},
      {R"([{"type":0,"text_node":{"content":"ok"}},{"type":1},{"type":2}])",
       "Missing historical tool result."},
  };
  for (const NodesCase& c : cases) {
    EXPECT_EQ(refusal([&] { return request_text(c.nodes); }), c.expected) << c.nodes;
  }
}

// --- response side ---

TEST(ResponseNodes, Rendering) {
  // Types 0 and 1 read "content" directly from the node, not from a text object. In a tool call,
  // input_json text that holds JSON is shown as its nested members. Types 3 and 4 show the whole
  // node, including its type member, with the number kept as written ("4.0"). Types 2, 8, 9 and 10
  // are dropped even when their content is not text.
  const std::vector<NodesCase> cases = {
      {R"([])", ""},
      {R"([{"type":0,"content":"A"}])", "A"},
      {R"([{"type":1,"content":"thinking"}])", "thinking"},
      {R"([{"type":0,"content":""},{"type":1,"content":"B"}])", "B"},
      {R"([{"type":5,"tool_use":{"tool_name":"view"}}])",
       block("Historical tool call (not executable)",
             "<strong>tool_name</strong>\n\n" + fence4("view"))},
      {R"([{"type":5,"tool_use":{"tool_name":"edit","input_json":"{\"path\":\"a\"}"}}])",
       block("Historical tool call (not executable)",
             "<strong>tool_name</strong>\n\n" + fence4("edit") +
                 "\n\n<strong>input_json</strong>\n\n<strong>path</strong>\n\n" + fence4("a"))},
      {R"([{"type":3,"x":"y"}])",
       block("Historical source context", "<strong>type</strong>\n\n" + fence4("3") +
                                              "\n\n<strong>x</strong>\n\n" + fence4("y"))},
      {R"([{"type":4.0}])",
       block("Historical source context", "<strong>type</strong>\n\n" + fence4("4.0"))},
      {R"([{"type":2},{"type":8},{"type":9},{"type":10},{"type":2.0,"content":5}])", ""},
      {R"([{"type":0,"content":"A"},{"type":8},{"type":0,"content":"B"}])", "A\n\nB"},
  };
  for (const NodesCase& c : cases) EXPECT_EQ(response_text(c.nodes), c.expected) << c.nodes;
}

// Type 5 needs an object tool_use. Types 6, 7 and 11, a string type and a missing type are all
// refused as unknown response nodes.
TEST(ResponseNodes, Refusals) {
  const std::vector<NodesCase> cases = {
      {R"({"type":0})", NODE_FORMAT},
      {R"(["A"])", NODE_FORMAT},
      {R"([{"type":0}])", TEXT_FORMAT},  // absent content reads as null
      {R"([{"type":0,"content":null}])", TEXT_FORMAT},
      {R"([{"type":1,"content":["A"]}])", TEXT_FORMAT},
      {R"([{"type":5}])", "Missing historical tool description."},
      {R"([{"type":5,"tool_use":"view"}])", "Missing historical tool description."},
      {R"([{"type":5,"tool_use":null}])", "Missing historical tool description."},
      {R"([{"type":6}])", UNKNOWN_RESPONSE},
      {R"([{"type":7}])", UNKNOWN_RESPONSE},
      {R"([{"type":11}])", UNKNOWN_RESPONSE},
      {R"([{"type":"5","tool_use":{}}])", UNKNOWN_RESPONSE},
      {R"([{"content":"A"}])", UNKNOWN_RESPONSE},
      {R"([{"type":0,"content":"A"},{"type":7},["x"]])", UNKNOWN_RESPONSE},
  };
  for (const NodesCase& c : cases) {
    EXPECT_EQ(refusal([&] { return response_text(c.nodes); }), c.expected) << c.nodes;
  }
}

// Type 2 is refused on the request side but accepted and dropped on the response side, which shows
// that the response side is the one used when no side is given.
TEST(NodesText, ResponseSideIsTheDefault) {
  EXPECT_EQ(nodes_text(parse(R"([{"type":0,"content":"A"}])")), "A");
  EXPECT_EQ(refusal([] { return nodes_text(parse(R"([{"type":2}])")); }), ACCEPTED);
}

// 70 nested arrays inside a tool_use member show that the depth check applies inside block
// payloads as well, not only to the node array.
TEST(NodesText, NestingLimitReachesThroughBlocks) {
  std::string deep = "1";
  for (int i = 0; i < 70; ++i) deep = "[" + deep + "]";
  const Json nodes = parse(R"([{"type":5,"tool_use":{"a":)" + deep + "}}]");
  EXPECT_EQ(refusal([&] { return nodes_text(nodes, NodeSide::Response); }),
            "Historical display exceeds nesting limit.");
}

// --- node arrays ---

struct ArrayCase {
  const char* exchange;
  const char* expected;  // the chosen array as JSON, or a refusal sentence
};

// The chosen span views into the parsed value and is dumped to JSON before that value goes out of
// scope, so each case can compare against plain text.
std::string chosen(const char* exchange) {
  const Json value = parse(exchange);
  const std::span<const Json> nodes = node_array(value, REQUEST_NODES, STRUCTURED_REQUEST_NODES);
  return recover::dump_json(Json(recover::JsonArray(nodes.begin(), nodes.end())));
}

// An absent, null or empty array counts as missing, and whichever spelling is non-empty is chosen.
// When both are non-empty and structurally equal, request_nodes is returned exactly as written.
TEST(NodeArray, ChoosesTheNonEmptySpelling) {
  const std::vector<ArrayCase> cases = {
      {R"({})", "[]"},
      {R"({"request_nodes":null,"structured_request_nodes":null})", "[]"},
      {R"({"request_nodes":[],"structured_request_nodes":[]})", "[]"},
      {R"({"request_nodes":[{"type":0}]})", R"([{"type":0}])"},
      {R"({"structured_request_nodes":[{"type":1}]})", R"([{"type":1}])"},
      {R"({"request_nodes":[],"structured_request_nodes":[{"type":1}]})", R"([{"type":1}])"},
      {R"({"request_nodes":null,"structured_request_nodes":[{"type":1}]})", R"([{"type":1}])"},
      {R"({"request_nodes":[{"type":0}],"structured_request_nodes":[]})", R"([{"type":0}])"},
      // equal by structure: member order and numeric spelling do not matter
      {R"({"request_nodes":[{"type":0,"a":1}],"structured_request_nodes":[{"a":1.0,"type":0}]})",
       R"([{"type":0,"a":1}])"},
  };
  for (const ArrayCase& c : cases) EXPECT_EQ(chosen(c.exchange), c.expected) << c.exchange;
}

// A present value that is neither an array nor null is refused even when the other spelling is
// valid. Arrays that differ in length, element order or value type (1 against true) conflict.
TEST(NodeArray, Refusals) {
  const std::vector<ArrayCase> cases = {
      {R"({"request_nodes":{}})", "Unsupported node array."},
      {R"({"request_nodes":"x"})", "Unsupported node array."},
      {R"({"request_nodes":false})", "Unsupported node array."},
      {R"({"structured_request_nodes":0})", "Unsupported node array."},
      {R"({"request_nodes":[{"type":0}],"structured_request_nodes":{"type":0}})",
       "Unsupported node array."},
      {R"({"request_nodes":[{"type":0}],"structured_request_nodes":[{"type":1}]})", CONFLICT},
      {R"({"request_nodes":[{"type":0}],"structured_request_nodes":[{"type":0},{"type":0}]})",
       CONFLICT},
      {R"({"request_nodes":[{"type":0,"a":[1,2]}],)"
       R"("structured_request_nodes":[{"type":0,"a":[2,1]}]})",
       CONFLICT},  // arrays keep their order
      {R"({"request_nodes":[{"type":0,"a":1}],"structured_request_nodes":[{"type":0,"a":true}]})",
       CONFLICT},
  };
  for (const ArrayCase& c : cases) {
    EXPECT_EQ(refusal([&] { return chosen(c.exchange); }), c.expected) << c.exchange;
  }
}

// The span shares request_nodes' own storage, as the equal data pointers show, so the rendering
// follows its member order: a, then b.
TEST(NodeArray, EqualSpellingsRenderTheShortOne) {
  const Json exchange =
      parse(R"({"request_nodes":[{"type":1,"tool_result_node":{"a":1,"b":2}}],)"
            R"("structured_request_nodes":[{"tool_result_node":{"b":2,"a":1},"type":1}]})");
  const std::span<const Json> nodes = node_array(exchange, REQUEST_NODES, STRUCTURED_REQUEST_NODES);
  EXPECT_EQ(nodes.data(), exchange.find("request_nodes")->as_array()->data());
  EXPECT_EQ(nodes_text(nodes, NodeSide::Request),
            block("Historical tool result", "<strong>a</strong>\n\n" + fence4("1") +
                                                "\n\n<strong>b</strong>\n\n" + fence4("2")));
}

// The response pair is response_nodes and structured_output_nodes, and the second is used when the
// first is absent.
TEST(NodeArray, ResponseSpellings) {
  const Json exchange = parse(R"({"structured_output_nodes":[{"type":0,"content":"A"}]})");
  EXPECT_EQ(
      nodes_text(node_array(exchange, RESPONSE_NODES, STRUCTURED_OUTPUT_NODES), NodeSide::Response),
      "A");
}

// An exchange that is not an object has no members to read, so the result is an empty span rather
// than a refusal.
TEST(NodeArray, NonObjectExchangeHasNoMembers) {
  EXPECT_TRUE(node_array(parse("[1]"), REQUEST_NODES, STRUCTURED_REQUEST_NODES).empty());
}

}  // namespace
}  // namespace corvane::context_plan
