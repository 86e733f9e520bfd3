/*
 * Checks the footer that closes a recovered conversation. It scans the exchanges for the last one
 * whose request_message is text that is not blank and whose hidden member is absent or false-like,
 * then quotes that message verbatim in a growing backtick fence. If no exchange qualifies, it
 * writes a fixed sentence instead. No other member is ever used in place of the prompt.
 */
#include "context_plan/footer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "context_plan/render_support.h"
#include "recover/base/utf8.h"

namespace corvane::context_plan {
namespace {

using recover::Json;
using testing::parse;

const std::string HEADING = "## Continue from here \xE2\x80\x94 last saved user prompt\n\n";

// Wraps an already fenced prompt in the fixed heading, the lead-in sentence and the closing
// sentence.
std::string quoted(const std::string& fenced_prompt) {
  return HEADING +
         "Copied from saved history; not sent again. Responses and historical tool activity "
         "after this prompt remain above.\n\n" +
         fenced_prompt +
         "\n\nReview this recovery context, then write a new message when ready. No pending "
         "action has been resumed.";
}

// The whole footer when no prompt qualifies. It uses the same heading as a quoted one.
const std::string NO_PROMPT =
    HEADING +
    "No standalone user prompt could be identified in the saved exchanges. Review the recovered "
    "context above before writing a new message. No prompt was inferred or sent.";

std::string footer_of(const char* exchanges) {
  const Json value = parse(exchanges);
  return continuation_footer(*value.as_array());
}

struct FooterCase {
  const char* exchanges;
  std::string expected;
};

TEST(ContinuationFooter, QuotesTheLastVisiblePrompt) {
  // true, 1 and a non-empty string all hide an exchange, while false, 0 and null do not. Array
  // elements that are not objects, such as 7, "b" and null, are skipped.
  const std::vector<FooterCase> cases = {
      {R"([{"request_message":"Do X"}])", quoted("````text\nDo X\n````")},
      {R"([{"request_message":"first"},{"request_message":"second"}])",
       quoted("````text\nsecond\n````")},
      // copied exactly, spaces and markup included
      {R"([{"request_message":"  <b>hi</b>\n"}])", quoted("````text\n  <b>hi</b>\n\n````")},
      {R"([{"request_message":"run ```sh``` now"}])", quoted("````text\nrun ```sh``` now\n````")},
      {R"([{"request_message":"````"}])", quoted("`````text\n````\n`````")},
      // hidden exchanges are passed over
      {R"([{"request_message":"shown"},{"request_message":"secret","hidden":true}])",
       quoted("````text\nshown\n````")},
      {R"([{"request_message":"shown"},{"request_message":"h","hidden":1}])",
       quoted("````text\nshown\n````")},
      {R"([{"request_message":"shown"},{"request_message":"h","hidden":"yes"}])",
       quoted("````text\nshown\n````")},
      // an empty `hidden` does not hide
      {R"([{"request_message":"a"},{"request_message":"b","hidden":false}])",
       quoted("````text\nb\n````")},
      {R"([{"request_message":"a"},{"request_message":"b","hidden":0}])",
       quoted("````text\nb\n````")},
      {R"([{"request_message":"a"},{"request_message":"b","hidden":null}])",
       quoted("````text\nb\n````")},
      // messages that are absent, not text or blank are passed over, never refused
      {R"([{"request_message":"a"},{"response_text":"only a response"}])",
       quoted("````text\na\n````")},
      {R"([{"request_message":"a"},{"request_message":null}])", quoted("````text\na\n````")},
      {R"([{"request_message":"a"},{"request_message":5}])", quoted("````text\na\n````")},
      {R"([{"request_message":"a"},{"request_message":["b"]}])", quoted("````text\na\n````")},
      {R"([{"request_message":"a"},{"request_message":""}])", quoted("````text\na\n````")},
      {R"([{"request_message":"a"},{"request_message":" \t\n"}])", quoted("````text\na\n````")},
      {R"([{"request_message":"a"},7,"b",null])", quoted("````text\na\n````")},
      // no qualifying exchange
      {R"([])", NO_PROMPT},
      {R"([{"request_message":"x","hidden":true},{"request_message":"y","hidden":true}])",
       NO_PROMPT},
      {R"([{"response_text":"A"},{"request_message":"  "}])", NO_PROMPT},
  };
  for (const FooterCase& c : cases) EXPECT_EQ(footer_of(c.exchanges), c.expected) << c.exchanges;
}

// Encodes one code point as UTF-8, so the white-space cases can be listed as numbers.
std::string code_point(std::uint32_t c) {
  std::string out;
  recover::utf8::append(out, c);
  return out;
}

TEST(ContinuationFooter, UnicodeWhiteSpaceDecidesBlank) {
  struct Case {
    std::uint32_t space;
    bool blank;
  };
  // The first twelve code points count as white space, so the prompt is blank and the earlier one
  // is quoted. The last five do not, so the prompt is quoted as it stands.
  const std::vector<Case> cases = {
      {0x3000, true},  {0x2028, true},  {0x2029, true},  {0x0085, true},  {0x00A0, true},
      {0x1680, true},  {0x2000, true},  {0x200A, true},  {0x202F, true},  {0x205F, true},
      {0x001C, true},  {0x000B, true},  {0x200B, false}, {0xFEFF, false}, {0x180E, false},
      {0x2060, false}, {0x00AD, false},
  };
  for (const Case& c : cases) {
    // Each candidate sits between two ASCII spaces, so the candidate alone decides whether the
    // prompt is blank.
    const std::string last = std::string(" ").append(code_point(c.space)).append(" ");
    const Json exchanges(recover::JsonArray{
        Json(recover::JsonObject{{"request_message", Json("earlier")}}),
        Json(recover::JsonObject{{"request_message", Json(last)}}),
    });
    const std::string expected =
        c.blank ? quoted("````text\nearlier\n````") : quoted("````text\n" + last + "\n````");
    // The code point is printed in hex when a case fails.
    EXPECT_EQ(continuation_footer(*exchanges.as_array()), expected) << std::hex << c.space;
  }
}

// The only request_message is empty, so neither the response text nor the text inside
// request_nodes is quoted, and the no-prompt footer is written.
TEST(ContinuationFooter, NothingIsInferredFromOtherMembers) {
  // A draft or a response never stands in for the prompt.
  EXPECT_EQ(footer_of(R"([{"request_message":"","response_text":"A",)"
                      R"("request_nodes":[{"type":0,"text_node":{"content":"N"}}]}])"),
            NO_PROMPT);
}

}  // namespace
}  // namespace corvane::context_plan
