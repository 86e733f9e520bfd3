/*
 * Tests summary_text, which renders a saved compaction node (type 10) as Markdown. A node with a
 * history_summary_node object yields a heading, the summary text, an abridged-history disclosure
 * and a recent-history disclosure whose exchanges go through the transcript renderer. Without that
 * object, the bare text_node or textNode content is returned alone. Refusals come back as
 * RecoveryError sentences read through refusal or outcome. The order of the cases records which
 * check wins when an input breaks several rules.
 */
#include "context_plan/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_plan/render_support.h"
#include "recover/base/errors.h"

namespace corvane::context_plan {
namespace {

using recover::Json;
using testing::fence4;
using testing::outcome;
using testing::parse;
using testing::refusal;

// Refusal sentence for a summary whose text is missing or blank; the cases below reach it both
// with and without a summary object.
constexpr const char* EMPTY = "Saved summary is empty.";

// Wraps raw member text in a type 10 node holding a history_summary_node object, so each case
// writes only the members under test, with their commas and without the braces.
std::string with_summary(const std::string& members) {
  return R"({"type":10,"history_summary_node":{)" + members + "}}";
}

// Expected output built from its three pieces: the head text verbatim, the abridged text inside a
// four-backtick fence, and the recent-history body, each disclosure closed by its tag and the
// pieces separated by blank lines.
std::string rendered(const std::string& head, const std::string& abridged,
                     const std::string& recent) {
  return "## Saved compacted context\n\n" + head + "\n\n" +
         "<details>\n<summary>Saved abridged history — expand to view</summary>\n\n" +
         fence4(abridged) + "\n\n</details>" + "\n\n" +
         "<details>\n<summary>Recent history included in the saved summary — expand to "
         "view</summary>\n\n" +
         recent + "\n\n</details>";
}

// Expected rendering of one exchange: the user heading and part, then the assistant heading and
// part; an empty part leaves nothing after its heading.
std::string section(const std::string& user, const std::string& assistant) {
  return "### User / historical context\n\n" + user +
         "\n\n### Assistant / historical tool activity\n\n" + assistant;
}

// The abridged text holds three backticks, yet its fence stays at four, and each history_end entry
// becomes its own section, the second taking its answer from a type 0 response node.
TEST(SummaryText, FullSummaryPieceByPiece) {
  // message_template, session_file_path, summarization_request_id and the dropped-exchange count
  // are accepted but appear nowhere in the expected output.
  const std::string node = with_summary(
      R"("summary_text":"We fixed the parser.\nNext: tests.",)"
      R"("history_middle_abridged_text":"User asked about ``` fences.",)"
      R"("history_end":[{"request_message":"Q1","response_text":"A1"},)"
      R"({"request_message":"Q2","response_nodes":[{"type":0,"content":"A2"}]}],)"
      R"("message_template":"t","session_file_path":"/s","summarization_request_id":"id",)"
      R"("history_beginning_dropped_num_exchanges":3)");
  // The two tail sections are joined by one blank line inside the recent-history disclosure.
  const std::string expected =
      std::string("## Saved compacted context\n\n") + "We fixed the parser.\nNext: tests." +
      "\n\n" +
      "<details>\n<summary>Saved abridged history \xE2\x80\x94 expand to view</summary>\n\n" +
      "````text\nUser asked about ``` fences.\n````" + "\n\n</details>" + "\n\n" +
      "<details>\n<summary>Recent history included in the saved summary \xE2\x80\x94 expand to "
      "view</summary>\n\n" +
      section("Q1", "A1") + "\n\n" + section("Q2", "A2") + "\n\n</details>";
  EXPECT_EQ(summary_text(parse(node)), expected);
}

TEST(SummaryText, AbsentMembersTakeTheirDefaults) {
  // No abridged text: an empty fenced block. No tail: an empty disclosure body.
  EXPECT_EQ(summary_text(parse(with_summary(R"("summary_text":"S")"))), rendered("S", "", ""));
  // An explicit empty abridged text and an empty tail array render the same as absent ones.
  EXPECT_EQ(summary_text(parse(with_summary(
                R"("summary_text":"S","history_middle_abridged_text":"","history_end":[])"))),
            rendered("S", "", ""));
}

TEST(SummaryText, SummaryTextIsNotEscapedOrTrimmed) {
  // Leading spaces, the trailing line feed and markup characters reach the output unchanged,
  // because the summary is only checked for blankness, not altered.
  EXPECT_EQ(summary_text(parse(with_summary(R"("summary_text":"  <b>S</b> & \n")"))),
            rendered("  <b>S</b> & \n", "", ""));
}

// One summary node as JSON text, with the text or refusal sentence expected from it.
struct BareCase {
  const char* node;
  std::string expected;  // the text or the refusal
};

// Blankness uses Unicode white space, so ideographic space, line separator and next line all count
// as empty. A text_node without content falls through to textNode, giving "second", and a null
// history_summary_node is treated like an absent one.
TEST(SummaryText, WithoutASummaryObjectTheTextAlone) {
  const std::vector<BareCase> cases = {
      {R"({"type":10,"text_node":{"content":"Summary so far."}})", "Summary so far."},
      {R"({"type":10,"textNode":{"content":" padded\n"}})", " padded\n"},
      {R"({"type":10,"text_node":{},"textNode":{"content":"second"}})", "second"},
      {R"({"type":10,"history_summary_node":null,"text_node":{"content":"T"}})", "T"},
      {R"({"type":10,"text_node":{"content":"  "}})", EMPTY},
      {R"({"type":10,"text_node":{"content":"\u3000\u2028\u0085"}})", EMPTY},
      {R"({"type":10,"text_node":{"content":""}})", EMPTY},
      {R"({"type":10,"text_node":{"other":"x"}})", EMPTY},  // absent content is missing
      {R"({"type":10,"text_node":{"content":null}})", EMPTY},
      {R"({"type":10,"text_node":{"content":5}})", EMPTY},
      {R"({"type":10})", EMPTY},
      {R"({"type":10,"history_summary_node":null})", EMPTY},
  };
  // outcome is used because most cases return text while the blank ones raise a refusal.
  for (const BareCase& c : cases) {
    EXPECT_EQ(outcome([&] { return summary_text(parse(c.node)); }), c.expected) << c.node;
  }
}

// A text_node that is a string raises MalformedData rather than a refusal sentence, so outcome
// would let it pass on; the test catches it directly.
TEST(SummaryText, BareTextObjectThatIsNoObjectIsMalformed) {
  EXPECT_THROW(static_cast<void>(summary_text(parse(R"({"type":10,"text_node":"S"})"))),
               recover::MalformedData);
}

// Several cases break two rules to fix the order of checks: an unknown member before a blank
// summary, a bad summary_text type before blankness, blankness before a bad history_end, and a bad
// abridged text before a bad tail. A null abridged text is refused although an absent one defaults
// to empty, and a null history_end is refused while an empty array is not.
TEST(SummaryText, Refusals) {
  // 61 nested arrays around 1 under a tail exchange's questions member; the transcript renderer's
  // nesting limit refuses this depth, so tail exchanges get the full transcript checks.
  const std::string deep_tail_question = [] {
    std::string deep = "1";
    for (int i = 0; i < 61; ++i) deep = "[" + deep + "]";
    return with_summary(R"("summary_text":"S","history_end":[{"questions":)" + deep + "}]");
  }();
  // A history_summary_node that is neither an object nor null is refused outright, while an empty
  // object reaches the blank-summary check.
  const std::vector<BareCase> cases = {
      {R"({"type":10,"history_summary_node":"S"})", "Unsupported saved summary."},
      {R"({"type":10,"history_summary_node":[]})", "Unsupported saved summary."},
      {R"({"type":10,"history_summary_node":false})", "Unsupported saved summary."},
      {R"({"type":10,"history_summary_node":{}})", EMPTY},
      {R"({"type":10,"history_summary_node":{"summary_text":"S","extra":1}})",
       "Unsupported saved summary fields."},
      {R"({"type":10,"history_summary_node":{"extra":1,"summary_text":" "}})",
       "Unsupported saved summary fields."},
      {R"({"type":10,"history_summary_node":{"summary_text":5}})",
       "Unsupported transcript text format."},
      {R"({"type":10,"history_summary_node":{"summary_text":null}})",
       "Unsupported transcript text format."},
      {R"({"type":10,"history_summary_node":{"summary_text":" \u3000 "}})", EMPTY},
      {R"({"type":10,"history_summary_node":{"summary_text":"","history_end":null}})", EMPTY},
      {R"({"type":10,"history_summary_node":{"summary_text":"S",)"
       R"("history_middle_abridged_text":5,"history_end":null}})",
       "Unsupported transcript text format."},
      {R"({"type":10,"history_summary_node":{"summary_text":"S",)"
       R"("history_middle_abridged_text":null}})",
       "Unsupported transcript text format."},
      {R"({"type":10,"history_summary_node":{"summary_text":"S","history_end":null}})",
       "Unsupported summary tail."},
      {R"({"type":10,"history_summary_node":{"summary_text":"S","history_end":{}}})",
       "Unsupported summary tail."},
      {R"({"type":10,"history_summary_node":{"summary_text":"S","history_end":"x"}})",
       "Unsupported summary tail."},
      // the tail's exchanges are rendered with every check of the transcript
      {R"({"type":10,"history_summary_node":{"summary_text":"S","history_end":[5]}})",
       "Unsupported saved exchange."},
      {R"({"type":10,"history_summary_node":{"summary_text":"S",)"
       R"("history_end":[{"attachments":[]}]}})",
       "Unsupported saved exchange fields; no changes made."},
      {R"({"type":10,"history_summary_node":{"summary_text":"S",)"
       R"("history_end":[{"request_nodes":[{"type":2}]}]}})",
       "Unsupported attachment or request node; context recovery refused."},
      {deep_tail_question.c_str(), "Historical display exceeds nesting limit."},
  };
  // refusal yields ACCEPTED when nothing is raised, so a case that is wrongly accepted fails
  // visibly with that marker.
  for (const BareCase& c : cases) {
    EXPECT_EQ(refusal([&] { return summary_text(parse(c.node)); }), c.expected) << c.node;
  }
}

// SUMMARY_MEMBERS is compared as an ordered sequence, so both the set of names and their order are
// pinned; a new member must take the same position in both lists.
TEST(SummaryText, EverySummaryMemberIsKnown) {
  const std::vector<std::string_view> expected = {"history_end",
                                                  "summary_text",
                                                  "message_template",
                                                  "session_file_path",
                                                  "summarization_request_id",
                                                  "history_middle_abridged_text",
                                                  "history_beginning_dropped_num_exchanges"};
  EXPECT_EQ(std::vector<std::string_view>(SUMMARY_MEMBERS.begin(), SUMMARY_MEMBERS.end()),
            expected);
}

}  // namespace
}  // namespace corvane::context_plan
