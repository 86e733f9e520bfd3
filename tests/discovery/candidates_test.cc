/*
 * Tests candidates_from_value, which turns a saved state value into one Candidate per
 * conversation: its id, a history count that is known only for arrays, and the dates it could
 * decode. Candidate::label and the fields helper are checked alongside. Most states come from
 * conversations_state; GraphBuilder writes graph records directly for shapes that helper cannot
 * express. refusal gives the sentence a refused call reports, and every bad shape in Refusals is
 * checked by that sentence.
 */
#include "discovery/candidates.h"

#include <gtest/gtest.h>

#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "fixtures.h"
#include "recover/base/errors.h"
#include "support/fixture_ids.h"
#include "support/refusal.h"
#include "support/state_builder.h"

namespace corvane::discovery {
namespace {

using test::conversations_state;
using test::ConversationShape;
using test::History;
using test::uuid;

// The sentence that listing the candidates of `value` is refused with.
std::string refusal(std::string_view value,
                    std::source_location where = std::source_location::current()) {
  // where carries the caller's source location, so a failure points at the test line that asked.
  return testing::refusal([&] { return candidates_from_value(value); }, where);
}

TEST(CandidatesTest, CandidatesComeInIdentifierOrder) {
  // The input order is uuid(3), uuid(1), uuid(2), and uuid(2) is the selection; the output is
  // sorted by id whatever is selected.
  const std::vector<Candidate> candidates = candidates_from_value(conversations_state(
      {{uuid(3), History::Items, 2}, {uuid(1), History::Items, 0}, {uuid(2), History::Items, 7}},
      uuid(2)));
  // Dates are empty because these conversations carry no date fields.
  const std::vector<Candidate> expected = {
      {uuid(1), 0, {}},
      {uuid(2), 7, {}},
      {uuid(3), 2, {}},
  };
  EXPECT_EQ(candidates, expected);
}

TEST(CandidatesTest, HistoryCountIsKnownOnlyForArrays) {
  const std::vector<Candidate> candidates = candidates_from_value(conversations_state({
      {uuid(1), History::Items, 1200},
      {uuid(2), History::Items, 0},
      {uuid(3), History::Missing},
      {uuid(4), History::NullReference},
      {uuid(5), History::StringRecord},
      {uuid(6), History::ObjectRecord},
  }));
  ASSERT_EQ(candidates.size(), 6U);
  EXPECT_EQ(candidates[0].history_count, 1200U);
  EXPECT_EQ(candidates[1].history_count, 0U);
  // Missing, null-reference, string and object histories all give nullopt, while an empty array
  // gives 0.
  for (std::size_t i = 2; i < candidates.size(); ++i) {
    EXPECT_EQ(candidates[i].history_count, std::nullopt) << i;
  }
}

TEST(CandidatesTest, NullItemsCountAsItems) {
  // Writes the history record by hand, because conversations_state cannot produce one whose items
  // are null references.
  testing::GraphBuilder builder;
  const std::string history = builder.add("a||_|");
  const std::string conversation = builder.object(std::vector<testing::GraphBuilder::Member>{
      {"id", builder.text(uuid(1))}, {"chatHistory", history}});
  const std::string map =
      builder.object(std::vector<testing::GraphBuilder::Member>{{uuid(1), conversation}});
  const std::string root = builder.object(std::vector<testing::GraphBuilder::Member>{
      {"conversations", map}, {"currentConversationId", "_"}});
  const std::vector<Candidate> candidates = candidates_from_value(builder.state_value(root));
  ASSERT_EQ(candidates.size(), 1U);
  // "a||_|" holds three items: null, null and null.
  EXPECT_EQ(candidates[0].history_count, 3U);
}

TEST(CandidatesTest, DatesFollowTheFieldOrderAndSkipWhatDoesNotDecode) {
  const std::vector<Candidate> candidates = candidates_from_value(conversations_state({{
      uuid(1),
      History::Items,
      1,
      {
          {"timestamp", "1700000000"},
          {"lastInteractedAt", "not a date"},
          {"createdAtIso", "2024-01-01T10:00:00Z"},
          {"createdAt", "n|1A"},
          {"somethingElse", "1700000000"},
          {"updatedAt", "2024-02-30"},
      },
  }}));
  ASSERT_EQ(candidates.size(), 1U);
  // Dates come in a fixed order by field name, not in stored order. "not a date" and 2024-02-30
  // are dropped, and somethingElse is ignored even though it holds a valid number; n|1A becomes 72
  // seconds after the epoch.
  const std::vector<ConversationDate> expected = {
      {"createdAt", "1970-01-01T00:01:12+00:00"},
      {"createdAtIso", "2024-01-01T10:00:00+00:00"},
      {"timestamp", "2023-11-14T22:13:20+00:00"},
  };
  EXPECT_EQ(candidates[0].dates, expected);
}

TEST(CandidatesTest, LabelsAtTheThreshold) {
  const std::string id = "0f1e2d3c-4b5a-4697-8877-665544332211";
  const std::vector<Candidate> candidates = candidates_from_value(conversations_state({{
      id,
      History::Items,
      1200,
      {{"createdAtIso", "2024-01-01T10:00:00Z"}, {"lastInteractedAt", "1700000000000"}},
  }}));
  ASSERT_EQ(candidates.size(), 1U);
  const Candidate& candidate = candidates[0];
  // The id is cut to its first 8 characters. The date comes from lastInteractedAt (1700000000000
  // ms) rather than createdAtIso, and "LARGE (heuristic only)" is added because 1200 reaches the
  // threshold.
  EXPECT_EQ(candidate.label(1000),
            "0f1e2d3c \u2014 2023-11-14T22:13:20+00:00 \u2014 stored history: 1200 \u2014 LARGE "
            "(heuristic only)");
  EXPECT_EQ(candidate.label(), candidate.label(1000));
  // A threshold equal to the count, 1200, still marks LARGE; 1201 drops the suffix.
  EXPECT_EQ(candidate.label(1200), candidate.label(1000));
  EXPECT_EQ(candidate.label(1201),
            "0f1e2d3c \u2014 2023-11-14T22:13:20+00:00 \u2014 stored history: 1200");
}

TEST(CandidatesTest, LabelWithoutDatesOrArray) {
  const Candidate candidate{"0f1e2d3c-4b5a-4697-8877-665544332211", std::nullopt, {}};
  // Without dates the label says "date unavailable"; an unknown count is printed as "unknown" and
  // is never marked large, even at threshold 1.
  EXPECT_EQ(candidate.label(), "0f1e2d3c \u2014 date unavailable \u2014 stored history: unknown");
  EXPECT_EQ(candidate.label(1), candidate.label());
  const Candidate empty{"0f1e2d3c-4b5a-4697-8877-665544332211", 0, {}};
  // A zero count is printed as 0, not as unknown.
  EXPECT_EQ(empty.label(), "0f1e2d3c \u2014 date unavailable \u2014 stored history: 0");
}

TEST(CandidatesTest, FieldsAreTheMembersInStoredOrder) {
  testing::GraphBuilder builder;
  // The members are stored as zeta, alpha, mid, and fields must keep that order rather than
  // sorting.
  const std::string object = builder.object(std::vector<testing::GraphBuilder::Member>{
      {"zeta", builder.text("1")}, {"alpha", "_"}, {"mid", builder.text("s|x")}});
  const recover::Graph graph(builder.compressed(object));
  const recover::GraphObject members = fields(graph, object);
  EXPECT_EQ(members.keys, (std::vector<std::string_view>{"zeta", "alpha", "mid"}));
  ASSERT_EQ(members.values.size(), 3U);
  // Values stay as stored references; "_" is returned as is, not resolved.
  EXPECT_EQ(members.values[1], "_");
  // A reference to a text record, not an object, is refused with RecoveryError.
  EXPECT_THROW(static_cast<void>(fields(graph, builder.text("1"))), recover::RecoveryError);
}

TEST(CandidatesTest, AnEmptyListHasNoCandidates) {
  EXPECT_TRUE(candidates_from_value(conversations_state({})).empty());
}

TEST(CandidatesTest, Refusals) {
  ConversationShape upper{uuid(1)};
  upper.id = testing::UPPER_CASE_CONVERSATION;

  testing::GraphBuilder mismatch;
  // The map key is uuid(1), but the object's id field says uuid(2).
  const std::string mismatch_root = [&] {
    using Member = testing::GraphBuilder::Member;
    const std::string a = mismatch.object(std::vector<Member>{{"id", mismatch.text(uuid(2))}});
    const std::string map = mismatch.object(std::vector<Member>{{uuid(1), a}});
    return mismatch.object(
        std::vector<Member>{{"conversations", map}, {"currentConversationId", "_"}});
  }();
  testing::GraphBuilder no_id;
  const std::string no_id_root = [&] {
    using Member = testing::GraphBuilder::Member;
    const std::string b = no_id.object(std::vector<Member>{{"name", no_id.text("x")}});
    const std::string map = no_id.object(std::vector<Member>{{uuid(3), b}});
    return no_id.object(
        std::vector<Member>{{"conversations", map}, {"currentConversationId", "_"}});
  }();

  struct Case {
    std::string name;
    std::string value;
    std::string expected;
  };
  // Each case gives the sentence its value is refused with. A webviewState that is an array is
  // refused like a missing one, an "o|" root without conversations fails the schema check, and
  // both a differing id and an absent id give ID_MISMATCH.
  const std::vector<Case> cases = {
      {"not JSON", "{", "Invalid JSON."},
      {"no envelope", "[]", "Missing webviewState string."},
      {"graph not text", R"({"webviewState":[]})", "Missing webviewState string."},
      {"no conversations", testing::state_value({"o|"}, "0"),
       "Missing mandatory conversation schema."},
      {"upper-case key", conversations_state({upper}), "Use a canonical lowercase UUID."},
      {"selection not a key", conversations_state({{uuid(1)}}, uuid(2)),
       "Selected conversation is invalid."},
      {"id differs from key", mismatch.state_value(mismatch_root), ID_MISMATCH},
      {"id missing", no_id.state_value(no_id_root), ID_MISMATCH},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.value), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace corvane::discovery
