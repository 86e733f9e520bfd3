// The retries of plan_replacement: a plan that is too large is tried again with
// half the limit, down to 10 exchanges. Each case makes exactly one limit of the
// sequence the first that fits, so the number of retained exchanges shows which
// limits were tried.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/refusal.h"
#include "support/state_builder.h"
#include "surgery_plan/shortened.h"
#include "surgery_plan/shortened_checks.h"
#include "surgery_plan/shortened_fixtures.h"

namespace corvane::surgery_plan {
namespace {

using corvane::testing::GraphBuilder;
using corvane::testing::refusal;
using corvane::testing::refusal_or;
using testing::ACCEPTED;
using testing::Json;
using testing::OTHER;
using testing::REPLACEMENT;
using testing::SOURCE;

// A source conversation of closed exchanges whose large parts are shared records:
// small to store, large once materialised and written out again.
struct LongConversation {
  std::size_t exchanges = 1;
  std::size_t text_bytes = 1;   // one response text shared by every exchange
  std::size_t questions = 0;    // shared {"a":1} objects in every exchange's questions
  std::size_t other_title = 0;  // the length of a second conversation's title
  std::size_t padding = 0;      // unreachable records at the end of the table
};

std::string object_record(GraphBuilder& builder, const std::vector<GraphBuilder::Member>& members) {
  return builder.object(members);
}

std::string long_state(const LongConversation& shape) {
  GraphBuilder builder;
  const std::string text = builder.text(std::string(shape.text_bytes, 'x'));
  const std::string status = builder.text("success");
  const std::string one = builder.shared("n|1");
  const std::string question = object_record(builder, {{"a", one}});
  const std::string questions = builder.array(std::vector<std::string>(shape.questions, question));
  std::vector<std::string> items;
  for (std::size_t i = 0; i < shape.exchanges; ++i) {
    std::vector<GraphBuilder::Member> members = {
        {"request_id", builder.text(std::string("r").append(std::to_string(i)))},
        {"status", status},
        {"response_text", text}};
    if (shape.questions != 0) members.push_back({"questions", questions});
    items.push_back(object_record(builder, members));
  }
  const std::string source = object_record(builder, {{"id", builder.text(SOURCE)},
                                                     {"name", builder.text("Long")},
                                                     {"chatHistory", builder.array(items)}});
  std::vector<GraphBuilder::Member> map = {{SOURCE, source}};
  if (shape.other_title != 0) {
    map.push_back(
        {OTHER, object_record(builder, {{"id", builder.text(OTHER)},
                                        {"name", builder.add(std::string(shape.other_title, 'o'))},
                                        {"chatHistory", builder.array({})}})});
  }
  const std::string root =
      object_record(builder, {{"conversations", object_record(builder, map)},
                              {"currentConversationId", builder.text(SOURCE)}});
  for (std::size_t i = 0; i < shape.padding; ++i) builder.add("");
  return builder.state_value(root);
}

// The retained exchanges and the reported keep_limit, or the refusal.
std::string planned(const std::string& value, int keep_limit) {
  std::string result;
  const std::string message = refusal_or(ACCEPTED, [&] {
    const ShortenedPlan plan = plan_replacement(value, SOURCE, {}, REPLACEMENT, Json(keep_limit));
    result = "retained " + std::to_string(plan.summary.retained_exchanges) + " keep_limit " +
             std::to_string(plan.summary.keep_limit);
  });
  return message.empty() ? result : message;
}

// The replacement holds about exchanges x text bytes; MAX_REPLACEMENT_BYTES is
// 4,194,304. Each case lets the first limit fit that is named as retained.
TEST(ShortenedRetries, HalvingSequenceFromTheDefaultLimit) {
  struct Case {
    std::size_t exchanges;
    std::size_t text_bytes;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {250, 10000, "retained 200 keep_limit 200"},              // 200 fits
      {200, 30000, "retained 100 keep_limit 200"},              // 200 too large, 100 fits
      {100, 60000, "retained 50 keep_limit 200"},               // ... 50 fits
      {50, 120000, "retained 25 keep_limit 200"},               // ... 25 fits
      {25, 250000, "retained 12 keep_limit 200"},               // ... 12 fits
      {12, 380000, "retained 10 keep_limit 200"},               // ... 10 fits
      {12, 450000, "Replacement content exceeds size limit."},  // not even 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string value = long_state({c.exchanges, c.text_bytes});
    EXPECT_EQ(planned(value, DEFAULT_KEEP_LIMIT), c.expected);
  }
}

TEST(ShortenedRetries, HalvingSequenceFromTheLargestLimit) {
  struct Case {
    std::size_t exchanges;
    std::size_t text_bytes;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {500, 5000, "retained 500 keep_limit 500"},  {500, 12000, "retained 250 keep_limit 500"},
      {250, 25000, "retained 125 keep_limit 500"}, {125, 50000, "retained 62 keep_limit 500"},
      {62, 100000, "retained 31 keep_limit 500"},  {31, 200000, "retained 15 keep_limit 500"},
      {15, 350000, "retained 10 keep_limit 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(planned(long_state({c.exchanges, c.text_bytes}), MAX_KEEP_LIMIT), c.expected);
  }
}

TEST(ShortenedRetries, OtherLimitsHalveWithTheRemainderDropped) {
  // 37, then 18.
  EXPECT_EQ(planned(long_state({37, 150000}), 37), "retained 18 keep_limit 37");
  // 11, then 10 rather than 5.
  EXPECT_EQ(planned(long_state({11, 400000}), 11), "retained 10 keep_limit 11");
  // At 10 or below a size refusal is final.
  EXPECT_EQ(planned(long_state({11, 450000}), 10), "Replacement content exceeds size limit.");
  EXPECT_EQ(planned(long_state({11, 900000}), 5), "Replacement content exceeds size limit.");
}

TEST(ShortenedRetries, OutputSizeRetryFitsAt25AndReportsTheRequestedLimit) {
  // A second conversation's 7,000,000-character title stays in the output; 60
  // exchanges of 40,000 characters fit the replacement limit but not the output
  // limit, at 200, 100 and 50 exchanges; 25 exchanges fit.
  const std::string value = long_state({60, 40000, 0, 7000000});
  ASSERT_LT(value.size(), MAX_OUTPUT_BYTES);
  EXPECT_EQ(
      refusal([&] { static_cast<void>(plan_attempt(value, SOURCE, {}, REPLACEMENT, Json(50))); }),
      "Output exceeds size limit.");
  const ShortenedPlan plan = plan_replacement(value, SOURCE, {}, REPLACEMENT);
  EXPECT_EQ(plan.summary.retained_exchanges, 25U);
  EXPECT_EQ(plan.summary.original_exchanges, 60U);
  EXPECT_EQ(plan.summary.dropped_old_exchanges, 35U);
  EXPECT_EQ(plan.summary.keep_limit, 200);
  EXPECT_EQ(recover::dump_json(*summary_json(plan.summary).find("keep_limit")), "200");
  EXPECT_LE(plan.state_value.size(), MAX_OUTPUT_BYTES);
  // The refused attempts left nothing behind: a direct attempt at 25 is the same plan
  // but for the reported limit.
  ShortenedPlan direct = plan_attempt(value, SOURCE, {}, REPLACEMENT, Json(25));
  EXPECT_EQ(direct.state_value, plan.state_value);
  EXPECT_EQ(direct.summary.keep_limit, 25);
}

TEST(ShortenedRetries, EncodingBudgetRetry) {
  // Every {"a":1} costs three visits to materialise and check but four to encode
  // (its key array counts too). Twenty exchanges of 3,500 of them materialise
  // within the budget, but only twelve can be encoded.
  const std::string value = long_state({20, 1, 3500});
  EXPECT_EQ(
      refusal([&] { static_cast<void>(plan_attempt(value, SOURCE, {}, REPLACEMENT, Json(25))); }),
      "Selected data exceeds node limit.");
  EXPECT_EQ(planned(value, DEFAULT_KEEP_LIMIT), "retained 12 keep_limit 200");
}

TEST(ShortenedRetries, OutputNodeLimitRetry) {
  const LongConversation shape{30, 1, 100};
  const std::string bare = long_state(shape);
  const std::size_t base = testing::table_size(bare);
  const auto appended = [&](int limit) {
    return testing::table_size(
               plan_attempt(bare, SOURCE, {}, REPLACEMENT, Json(limit)).state_value) -
           base;
  };
  const std::size_t at_ten = appended(10);
  ASSERT_LT(at_ten, appended(12));
  // Padding that leaves room for exactly the records of ten exchanges.
  LongConversation padded = shape;
  padded.padding = MAX_NODES - base - at_ten;
  EXPECT_EQ(planned(long_state(padded), DEFAULT_KEEP_LIMIT), "retained 10 keep_limit 200");
  ++padded.padding;
  EXPECT_EQ(planned(long_state(padded), DEFAULT_KEEP_LIMIT), "Output graph exceeds node limit.");
}

TEST(ShortenedRetries, PersistentAndOtherRefusalsPassOut) {
  // A source too large to materialise fails at every limit: after the last retry its
  // sentence is passed out, not hidden.
  const std::string value = long_state({90, 1, 1000});
  EXPECT_EQ(planned(value, DEFAULT_KEEP_LIMIT), "Selected data exceeds node limit.");
  EXPECT_EQ(planned(testing::source_state({testing::exchange("r1", "draft")}), DEFAULT_KEEP_LIMIT),
            "No nonempty closed terminal exchange tail is available.");
}

}  // namespace
}  // namespace corvane::surgery_plan
