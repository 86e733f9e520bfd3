// A whole conversation exported as Markdown: every exchange in order, each saved
// summary where it stands, the same text from inline or KV-held history, and the
// refusals of what cannot be shown faithfully.
#include "context_plan/conversation_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_plan/plan_support.h"

namespace corvane::context_plan::testing {
namespace {

// Feeds the scenario's serialized state, its source id and its stored records to the export, so
// each test varies only the scenario.
ConversationExport exported(const Scenario& scenario) {
  return export_conversation(scenario.state_value(), scenario.source_id, scenario.records);
}

// Hands the export to refusal() so a test gets back a sentence it can compare exactly.
std::string export_refusal(const Scenario& scenario) {
  return refusal([&] { return exported(scenario); });
}

// Where `piece` first stands in `text`, or npos.
std::size_t at_of(const std::string& text, std::string_view piece) { return text.find(piece); }

TEST(ConversationExport, RendersEveryExchangeInOrderWithTheSummaryWhereItStands) {
  Scenario scenario;  // four exchanges, a bare summary held by the second
  const ConversationExport result = exported(scenario);
  const std::string& md = result.markdown;
  EXPECT_EQ(result.exchanges, 4U);
  EXPECT_EQ(result.summaries, 1U);
  EXPECT_TRUE(md.starts_with("# Release checklist " + std::string(MARKER) + "\n\n"));
  EXPECT_NE(at_of(md, "- Conversation: " + std::string(SOURCE) + "\n"), std::string::npos);
  EXPECT_NE(at_of(md, "- Created: 2024-05-01T09:00:00.000Z\n"), std::string::npos);
  EXPECT_NE(at_of(md, "- Last interacted: 2024-05-02T17:30:00.000Z\n"), std::string::npos);

  // Exchange 1, then the summary kept with exchange 2, then exchanges 2 to 4.
  const std::vector<std::string> order = {
      "## Exchange 1 of 4\n\n### User / historical context\n\nQuestion 0",
      "## Saved summary, kept with exchange 2\n\nSummary at 1",
      "## Exchange 2 of 4\n\n### User / historical context\n\nQuestion 1",
      "## Exchange 3 of 4",
      "## Exchange 4 of 4\n\n### User / historical context\n\nQuestion 3",
  };
  // previous starts at zero, so the first piece may stand anywhere. Each later piece must be found
  // no earlier than the one before it, which checks the whole sequence in one pass.
  std::size_t previous = 0;
  for (const std::string& piece : order) {
    SCOPED_TRACE(piece);
    const std::size_t where = at_of(md, piece);
    ASSERT_NE(where, std::string::npos);
    EXPECT_GE(where, previous);
    previous = where;
  }
  // The document closes with the last answer, the marker and a single newline.
  EXPECT_TRUE(md.ends_with("Answer 3 " + std::string(MARKER) + "\n"));
}

// Moving the history into the records must not change one byte of the Markdown, so the two exports
// are compared whole.
TEST(ConversationExport, HistoryHeldInTheKvStoreReadsAsTheInlineHistory) {
  Scenario inline_history;
  // The copy is taken before the move, so both scenarios start from the same history.
  Scenario stored = inline_history;
  stored.move_history_to_records();
  EXPECT_EQ(exported(stored).markdown, exported(inline_history).markdown);
}

// A two-exchange history without a summary, in a conversation with no name and no last-interacted
// time. The export counts zero summaries, falls back to the heading "Conversation" and says the
// time was not saved.
TEST(ConversationExport, NeedsNoSummaryAndNamesAnUnnamedConversation) {
  Scenario scenario;
  set_member(scenario.source, "chatHistory", recover::Json(history_of(2, {})));
  remove_member(scenario.source, "name");
  remove_member(scenario.source, "lastInteractedAtIso");
  const ConversationExport result = exported(scenario);
  EXPECT_EQ(result.summaries, 0U);
  EXPECT_TRUE(result.markdown.starts_with("# Conversation\n\n"));
  EXPECT_NE(at_of(result.markdown, "- Last interacted: not saved\n"), std::string::npos);
}

// The newline, the carriage return and the control byte each become one space, so the text after
// them cannot start a heading of its own.
TEST(ConversationExport, ATitleStaysOnItsHeadingLine) {
  Scenario scenario;
  set_member(scenario.source, "name", recover::Json("Line one\n# Not a heading\r\x01"));
  EXPECT_TRUE(exported(scenario).markdown.starts_with("# Line one # Not a heading  \n\n"));
}

// Each case breaks one thing in an otherwise valid scenario and expects that exact refusal
// sentence.
TEST(ConversationExport, RefusesWhatItCannotShowFaithfully) {
  struct Case {
    const char* what;
    void (*change)(Scenario&);
    const char* sentence;
  };
  const std::vector<Case> cases = {
      {"an identifier that is no UUID", [](Scenario& s) { s.source_id = "not-a-uuid"; },
       "Invalid conversation UUID."},
      {"a conversation not in the list",
       [](Scenario& s) { s.source_id = std::string(REPLACEMENT); },
       "Target conversation is absent; no changes made."},
      {"a name that is not text", [](Scenario& s) { set_member(s.source, "name", 42); },
       "Invalid conversation name."},
      {"a date that is not text",
       [](Scenario& s) { set_member(s.source, "createdAtIso", 1714554000); },
       "Invalid conversation timestamp."},
      {"an attachment",
       [](Scenario& s) {
         // Gives the second saved exchange an attachments member, which the export refuses.
         recover::JsonArray history = history_of(2, {});
         set_member(*history[1].as_object(), "attachments", recover::JsonArray{1});
         set_member(s.source, "chatHistory", recover::Json(std::move(history)));
       },
       "Unsupported saved exchange fields; no changes made."},
      {"KV history missing",
       [](Scenario& s) { set_member(s.source, "chatHistory", recover::JsonArray{}); },
       "Saved conversation history is missing."},
  };
  // A fresh scenario is built for each case, so one change never carries into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario scenario;
    c.change(scenario);
    const std::string sentence = export_refusal(scenario);
    EXPECT_EQ(sentence, c.sentence);
    // The marker appears in the title and in the last answer, so its absence shows the sentence
    // carries none of the conversation's text.
    EXPECT_EQ(sentence.find(MARKER), std::string::npos);
  }
}

// A workspace without a KV store: inline histories export exactly as with one, and
// a history that the store would hold is refused with its own sentence, after the
// checks of the conversation itself.
TEST(InlineConversationExport, ReadsInlineHistoriesAndRefusesStoredOnes) {
  struct Case {
    const char* what;
    void (*change)(Scenario&);
    const char* sentence;  // nullptr: exported as export_conversation() exports it
  };
  const std::vector<Case> cases = {
      {"an inline history", [](Scenario&) {}, nullptr},
      {"a history kept whole in the store", [](Scenario& s) { s.move_history_to_records(); },
       HISTORY_NEEDS_STORE},
      {"a history of pointers",
       [](Scenario& s) {
         // An exchange-pointer item refers to an exchange by its identifier, so even an otherwise
         // inline history counts as needing the store.
         recover::JsonArray history = history_of(2, {});
         history.push_back(
             recover::Json(recover::JsonObject{{"chatItemType", recover::Json("exchange-pointer")},
                                               {"exchangeUuid", recover::Json("e-1")}}));
         set_member(s.source, "chatHistory", recover::Json(std::move(history)));
       },
       HISTORY_NEEDS_STORE},
      {"a name that is not text, before the history",
       [](Scenario& s) {
         // The history is moved into the store first, yet the name error is expected, which shows
         // the conversation's own checks run before the history check.
         s.move_history_to_records();
         set_member(s.source, "name", 42);
       },
       "Invalid conversation name."},
      {"a history that is no array",
       [](Scenario& s) { set_member(s.source, "chatHistory", recover::Json("text")); },
       "Unsupported history format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario scenario;
    c.change(scenario);
    // The state is serialized once after the change, so the inline export reads the same value
    // that exported() reads.
    const std::string value = scenario.state_value();
    // No expected sentence means the inline export must match the full export byte for byte.
    if (c.sentence == nullptr) {
      EXPECT_EQ(export_inline_conversation(value, scenario.source_id).markdown,
                exported(scenario).markdown);
    } else {
      // Without a store, the inline export gets only the value and the source id, never the
      // records.
      EXPECT_EQ(refusal([&] { return export_inline_conversation(value, scenario.source_id); }),
                c.sentence);
    }
  }
}

}  // namespace
}  // namespace corvane::context_plan::testing
