/*
 * Tests transcript, which turns one saved exchange object into a user section and an assistant
 * section of Markdown. A message and the rendering of its nodes are both shown unless they are
 * equal. Tool calls, tool results, saved input formatting and saved questions become disclosure
 * blocks, while metadata members are accepted without output. The refusal table pins the order of
 * checks: shape, unknown members, text types, attachments, hooks, request nodes, response nodes,
 * then nesting depth. The helpers build expected output from the same pieces the renderer joins.
 */
#include "context_plan/transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_plan/render_support.h"

namespace corvane::context_plan {
namespace {

using recover::Json;
using testing::ACCEPTED;
using testing::fence4;
using testing::parse;
using testing::refusal;

// Expected rendering of one exchange: user heading and part, assistant heading and part, with no
// trailing line feed.
std::string section(const std::string& user, const std::string& assistant) {
  return "### User / historical context\n\n" + user +
         "\n\n### Assistant / historical tool activity\n\n" + assistant;
}

// Expected disclosure block: the label with the expand suffix, the body after a blank line, and a
// blank line before the closing tag.
std::string block(const std::string& label, const std::string& body) {
  return "<details>\n<summary>" + label + " — expand to view</summary>\n\n" + body +
         "\n\n</details>";
}

// Wraps 1 in the given number of arrays, so deep_array(2) is [[1]]; used to probe the nesting
// limit from both sides.
std::string deep_array(int levels) {
  std::string deep = "1";
  for (int i = 0; i < levels; ++i) deep = "[" + deep + "]";
  return deep;
}

// The request message matches its only text node, so the user part shows it once. The response
// nodes render as the text followed by a tool-call block. That differs from response_text, so the
// assistant part holds response_text and then the whole node rendering, which repeats the
// sentence.
TEST(Transcript, WorkedExample) {
  const std::string request = "Please look at main.cc\nand tell me what it does.";
  const std::string response = "Let me open it.";
  const Json exchange(recover::JsonObject{
      {"request_message", Json(request)},
      {"request_nodes",
       Json(recover::JsonArray{Json(recover::JsonObject{
           {"type", Json(0)},
           {"text_node", Json(recover::JsonObject{{"content", Json(request)}})}})})},
      {"response_text", Json(response)},
      {"response_nodes",
       Json(recover::JsonArray{
           Json(recover::JsonObject{{"type", Json(0)}, {"content", Json(response)}}),
           Json(recover::JsonObject{
               {"type", Json(5)},
               {"tool_use", Json(recover::JsonObject{{"tool_name", Json("view")}})}})})},
  });
  // The tool_use member becomes a block whose body names tool_name in bold and fences its value
  // "view" with four backticks.
  const std::string expected =
      std::string("### User / historical context\n\n") + request +
      "\n\n### Assistant / historical tool activity\n\n" + response + "\n\n" + response + "\n\n" +
      "<details>\n<summary>" + "Historical tool call (not executable)" +
      " \xE2\x80\x94 expand to view" + "</summary>\n\n" + "<strong>" + "tool_name" +
      "</strong>\n\n" + "````" + "text\n" + "view" + "\n" + "````" + "\n\n</details>";
  EXPECT_EQ(transcript(exchange), expected);
}

// EXCHANGE_MEMBERS is compared as an ordered sequence of 25 names, in which both chatItemType and
// chat_item_type are listed.
TEST(Transcript, KnownMembersAreTheTwentyFive) {
  const std::vector<std::string_view> expected = {"request_message",
                                                  "response_text",
                                                  "request_nodes",
                                                  "structured_request_nodes",
                                                  "response_nodes",
                                                  "structured_output_nodes",
                                                  "rich_text_json_repr",
                                                  "questions",
                                                  "mentioned_items",
                                                  "hook_messages",
                                                  "stop_hook_messages",
                                                  "post_tool_use_messages_by_tool_id",
                                                  "hidden",
                                                  "uuid",
                                                  "conversationId",
                                                  "chatItemType",
                                                  "status",
                                                  "model_id",
                                                  "timestamp",
                                                  "request_id",
                                                  "seen_state",
                                                  "token_usage",
                                                  "total_tokens",
                                                  "chat_item_type",
                                                  "questionsLoaded"};
  EXPECT_EQ(std::vector<std::string_view>(EXCHANGE_MEMBERS.begin(), EXCHANGE_MEMBERS.end()),
            expected);
}

// One exchange carrying every known member; apart from the two messages, each value is either
// empty or held by a member that never reaches the output.
const char* const EVERY_MEMBER = R"({
  "request_message": "R", "response_text": "A",
  "request_nodes": [], "structured_request_nodes": null,
  "response_nodes": [], "structured_output_nodes": [],
  "rich_text_json_repr": "", "questions": [], "mentioned_items": [],
  "hook_messages": [], "stop_hook_messages": null, "post_tool_use_messages_by_tool_id": {},
  "hidden": true, "uuid": "u-1", "conversationId": "c-1", "chatItemType": "exchange",
  "status": "success", "model_id": "m", "timestamp": "2024-05-01T10:00:00Z",
  "request_id": "r-1", "seen_state": "seen", "token_usage": {"input": 10},
  "total_tokens": 12, "chat_item_type": "exchange", "questionsLoaded": true})";

// Only request_message and response_text reach the output; all other members are checked and then
// ignored.
TEST(Transcript, AllTwentyFiveMembersAreAccepted) {
  EXPECT_EQ(transcript(parse(EVERY_MEMBER)), section("R", "A"));
}

// Builds 25 single-member exchanges from EVERY_MEMBER; each one passes every check on its own,
// including a null structured_request_nodes or stop_hook_messages.
TEST(Transcript, EachMemberAloneIsAccepted) {
  const Json every = parse(EVERY_MEMBER);
  for (const recover::JsonMember& member : *every.as_object()) {
    const Json exchange(recover::JsonObject{member});
    EXPECT_EQ(refusal([&] { return transcript(exchange); }), ACCEPTED) << member.name;
  }
}

// An exchange as JSON text with its expected refusal sentence, or ACCEPTED.
struct RefusalCase {
  const char* exchange;
  std::string_view message;
};

// Pairs with two faults show which check runs first: unknown fields before a bad text type, text
// type before attachments, attachments before hooks, hooks before the request node array, and
// request node kinds before a malformed response array whatever the member order in the JSON.
// Member names are matched case-sensitively. An empty structured_output_nodes next to
// response_nodes is no conflict.
TEST(Transcript, RefusalsInCheckOrder) {
  // 61 levels of questions exceed the limit; the formatting member exceeds it at 60 because its
  // value sits one level lower.
  const std::string too_deep = R"({"questions":)" + deep_array(61) + "}";
  const std::string rich_too_deep = R"({"rich_text_json_repr":)" + deep_array(60) + "}";
  // A bad response node and too-deep questions together: the response node refusal comes first.
  const std::string response_first =
      R"({"response_nodes":[{"type":7}],"questions":)" + deep_array(61) + "}";
  const std::vector<RefusalCase> cases = {
      {"5", "Unsupported saved exchange."},
      {"[]", "Unsupported saved exchange."},
      {"null", "Unsupported saved exchange."},
      {R"("exchange")", "Unsupported saved exchange."},
      {R"({"attachments":[]})", "Unsupported saved exchange fields; no changes made."},
      {R"({"Request_message":"R"})", "Unsupported saved exchange fields; no changes made."},
      {R"({"request_message":5,"attachments":1})",
       "Unsupported saved exchange fields; no changes made."},
      {R"({"request_message":null})", "Unsupported transcript text format."},
      {R"({"request_message":["R"]})", "Unsupported transcript text format."},
      {R"({"response_text":5})", "Unsupported transcript text format."},
      {R"({"response_text":null,"mentioned_items":[1]})", "Unsupported transcript text format."},
      {R"({"mentioned_items":[1]})",
       "Referenced attachments require separate recovery; no changes made."},
      {R"({"mentioned_items":{"a":1}})",
       "Referenced attachments require separate recovery; no changes made."},
      {R"({"mentioned_items":"x"})",
       "Referenced attachments require separate recovery; no changes made."},
      {R"({"mentioned_items":true,"hook_messages":[1]})",
       "Referenced attachments require separate recovery; no changes made."},
      {R"({"hook_messages":["x"]})", "Hook context requires separate recovery; no changes made."},
      {R"({"stop_hook_messages":{"a":1}})",
       "Hook context requires separate recovery; no changes made."},
      {R"({"post_tool_use_messages_by_tool_id":{"t":["m"]}})",
       "Hook context requires separate recovery; no changes made."},
      {R"({"hook_messages":1})", "Hook context requires separate recovery; no changes made."},
      {R"({"hook_messages":[1],"request_nodes":5})",
       "Hook context requires separate recovery; no changes made."},
      {R"({"request_nodes":5})", "Unsupported node array."},
      {R"({"request_nodes":[{"type":0}],"structured_request_nodes":[{"type":1}]})",
       "Conflicting node representations; no changes made."},
      {R"({"request_nodes":[{"type":2}]})",
       "Unsupported attachment or request node; context recovery refused."},
      {R"({"request_nodes":[{"type":2}],"response_nodes":5})",
       "Unsupported attachment or request node; context recovery refused."},
      {R"({"response_nodes":[{"type":7}],"request_nodes":[{"type":2}]})",
       "Unsupported attachment or request node; context recovery refused."},
      {R"({"request_nodes":[7]})", "Unsupported transcript node format."},
      {R"({"request_nodes":[{"type":1}]})", "Missing historical tool result."},
      {R"({"structured_output_nodes":"x"})", "Unsupported node array."},
      {R"({"response_nodes":[{"type":0,"content":"A"}],"structured_output_nodes":[]})", ACCEPTED},
      {R"({"response_nodes":[{"type":7}]})",
       "Unsupported response node; context recovery refused."},
      {R"({"response_nodes":[{"type":5}]})", "Missing historical tool description."},
      {R"({"response_nodes":[{"type":0,"content":"A"}],)"
       R"("structured_output_nodes":[{"type":0,"content":"B"}]})",
       "Conflicting node representations; no changes made."},
      {response_first.c_str(), "Unsupported response node; context recovery refused."},
      {too_deep.c_str(), "Historical display exceeds nesting limit."},
      {rich_too_deep.c_str(), "Historical display exceeds nesting limit."},
  };
  // refusal gives ACCEPTED when nothing is raised, which lets the one accepted case sit in the
  // same table.
  for (const RefusalCase& c : cases) {
    EXPECT_EQ(refusal([&] { return transcript(parse(c.exchange)); }), c.message) << c.exchange;
  }
}

// Any value that is_empty treats as empty, including false and numeric zero, leaves these four
// members inert; the table above shows that non-empty values of any kind are refused.
TEST(Transcript, EmptyAttachmentAndHookMembersAreAccepted) {
  for (const char* empty : {"[]", "{}", "null", "\"\"", "false", "0", "0.0"}) {
    for (const char* name : {"mentioned_items", "hook_messages", "stop_hook_messages",
                             "post_tool_use_messages_by_tool_id"}) {
      const std::string exchange = std::string("{\"") + name + "\":" + empty + "}";
      EXPECT_EQ(refusal([&] { return transcript(parse(exchange)); }), ACCEPTED) << exchange;
    }
  }
}

TEST(Transcript, NestingLimitOfQuestionsAndInputFormatting) {
  // Questions start at level 0; the formatting sits one level down, under its
  // member name.
  const std::string questions = R"({"questions":)" + deep_array(60) + "}";
  // Questions at 60 levels and formatting at 59 are the deepest accepted; one more level of either
  // is refused in the table above.
  const std::string rich = R"({"rich_text_json_repr":)" + deep_array(59) + "}";
  EXPECT_EQ(refusal([&] { return transcript(parse(questions)); }), ACCEPTED);
  EXPECT_EQ(refusal([&] { return transcript(parse(rich)); }), ACCEPTED);
}

// An exchange as JSON text with its expected rendering.
struct RenderCase {
  const char* exchange;
  std::string expected;
};

// Expected block for a type 5 node whose tool_use holds only tool_name "view".
const std::string TOOL_CALL = block("Historical tool call (not executable)",
                                    "<strong>tool_name</strong>\n\n" + fence4("view"));

// Equality is exact: "R" against a node text of "R " is no repeat, so both are shown, joined by a
// blank line with the message first. Request type 10 and response types 2, 8, 9 and 10 render
// nothing, so those nodes still leave the node text equal to the message. An empty exchange yields
// two empty parts under their headings.
TEST(Transcript, DeDuplicationOfMessagesAndNodes) {
  const std::vector<RenderCase> cases = {
      {R"({})", section("", "")},
      {R"({"request_message":"","response_text":""})", section("", "")},
      {R"({"request_message":"R"})", section("R", "")},
      {R"({"response_text":"A"})", section("", "A")},
      // the nodes repeat the message: shown once
      {R"({"request_message":"R","request_nodes":[{"type":0,"text_node":{"content":"R"}}]})",
       section("R", "")},
      {R"({"response_text":"A","response_nodes":[{"type":0,"content":"A"}]})", section("", "A")},
      // nodes without a message
      {R"({"request_nodes":[{"type":0,"text_node":{"content":"N"}}]})", section("N", "")},
      {R"({"structured_output_nodes":[{"type":0,"content":"N"}]})", section("", "N")},
      // different texts: both, message first
      {R"({"request_message":"R","request_nodes":[{"type":0,"text_node":{"content":"N"}}]})",
       section("R\n\nN", "")},
      {R"({"request_message":"R","request_nodes":[{"type":0,"text_node":{"content":"R "}}]})",
       section("R\n\nR ", "")},
      // a tool call after the text: the nodes no longer equal the message
      {R"({"response_text":"A","response_nodes":[{"type":0,"content":"A"},)"
       R"({"type":5,"tool_use":{"tool_name":"view"}}]})",
       section("", "A\n\nA\n\n" + TOOL_CALL)},
      {R"({"response_nodes":[{"type":5,"tool_use":{"tool_name":"view"}}]})",
       section("", TOOL_CALL)},
      // skipped node types
      {R"({"request_message":"R","request_nodes":[{"type":10,"history_summary_node":{}},)"
       R"({"type":0,"text_node":{"content":"R"}}]})",
       section("R", "")},
      {R"({"response_text":"A","response_nodes":[{"type":2},{"type":8},{"type":9},{"type":10},)"
       R"({"type":0,"content":"A"}]})",
       section("", "A")},
      // text is never escaped
      {R"({"request_message":"<b>&'\"","response_text":"`x`"})", section("<b>&'\"", "`x`")},
  };
  for (const RenderCase& c : cases)
    EXPECT_EQ(transcript(parse(c.exchange)), c.expected) << c.exchange;
}

// A string holding JSON is parsed and rendered as nested bold member names over a fenced leaf.
// Text that does not parse is fenced as it stands, and an object value is rendered directly. With
// request R and no nodes, the part is R, an empty node piece and the block, so four line feeds
// precede the block. With nodes equal to R, the node text appears again before the block. Empty,
// null and empty-object values add nothing.
TEST(Transcript, SavedInputFormattingIsAHistoricalBlockOfTheUserPart) {
  const std::string formatting = block("Saved input formatting and context",
                                       "<strong>rich_text_json_repr</strong>\n\n"
                                       "<strong>root</strong>\n\n<strong>type</strong>"
                                       "\n\n" +
                                           fence4("doc"));
  const std::vector<RenderCase> cases = {
      // no request text and no nodes: the part begins with the two line feeds
      {R"({"rich_text_json_repr":"{\"root\":{\"type\":\"doc\"}}"})",
       section("\n\n" + formatting, "")},
      {R"({"request_message":"R","rich_text_json_repr":"{\"root\":{\"type\":\"doc\"}}"})",
       section("R\n\n\n\n" + formatting, "")},
      {R"({"request_message":"R","request_nodes":[{"type":0,"text_node":{"content":"R"}}],)"
       R"("rich_text_json_repr":"{\"root\":{\"type\":\"doc\"}}"})",
       section("R\n\nR\n\n" + formatting, "")},
      // a value that is not JSON text
      {R"({"rich_text_json_repr":"not json"})",
       section("\n\n" + block("Saved input formatting and context",
                              "<strong>rich_text_json_repr</strong>\n\n" + fence4("not json")),
               "")},
      {R"({"rich_text_json_repr":{"root":1}})",
       section("\n\n" + block("Saved input formatting and context",
                              "<strong>rich_text_json_repr</strong>\n\n<strong>root</strong>\n\n" +
                                  fence4("1")),
               "")},
      // empty values are not shown
      {R"({"request_message":"R","rich_text_json_repr":""})", section("R", "")},
      {R"({"request_message":"R","rich_text_json_repr":null})", section("R", "")},
      {R"({"request_message":"R","rich_text_json_repr":{}})", section("R", "")},
  };
  for (const RenderCase& c : cases)
    EXPECT_EQ(transcript(parse(c.exchange)), c.expected) << c.exchange;
}

// Questions follow the same layout on the assistant side: array items are labeled from Item 1, a
// string value is fenced directly inside the block, and an empty array or false adds no block.
TEST(Transcript, SavedQuestionsAreAHistoricalBlockOfTheAssistantPart) {
  const std::string questions = block(
      "Saved questions", "<strong>Item 1</strong>\n\n<strong>q</strong>\n\n" + fence4("Why?"));
  const std::vector<RenderCase> cases = {
      {R"({"response_text":"A","questions":[{"q":"Why?"}]})", section("", "A\n\n\n\n" + questions)},
      {R"({"questions":[{"q":"Why?"}]})", section("", "\n\n" + questions)},
      {R"({"response_text":"A","response_nodes":[{"type":0,"content":"A"}],"questions":[{"q":"Why?"}]})",
       section("", "A\n\nA\n\n" + questions)},
      {R"({"response_text":"A","questions":[]})", section("", "A")},
      {R"({"response_text":"A","questions":false})", section("", "A")},
      {R"({"response_text":"A","questions":"Why?"})",
       section("", "A\n\n\n\n" + block("Saved questions", fence4("Why?")))},
  };
  for (const RenderCase& c : cases)
    EXPECT_EQ(transcript(parse(c.exchange)), c.expected) << c.exchange;
}

// The two node arrays differ only in member order, so they count as equal rather than conflicting,
// and one rendering is shown; the output lists a before b, each value in its own fence.
TEST(Transcript, EqualNodeSpellingsRenderTheShortOne) {
  const Json exchange =
      parse(R"({"request_nodes":[{"type":1,"tool_result_node":{"a":1,"b":2}}],)"
            R"("structured_request_nodes":[{"tool_result_node":{"b":2,"a":1},"type":1}]})");
  EXPECT_EQ(transcript(exchange),
            section(block("Historical tool result", "<strong>a</strong>\n\n" + fence4("1") +
                                                        "\n\n<strong>b</strong>\n\n" + fence4("2")),
                    ""));
}

}  // namespace
}  // namespace corvane::context_plan
