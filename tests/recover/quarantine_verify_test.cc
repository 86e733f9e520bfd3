// verify_rewritten() on crafted rewritten values, and the content-free messages of
// the quarantine plan.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/quarantine_plan.h"
#include "support/state_builder.h"

namespace corvane::recover {
namespace {

using testing::GraphBuilder;
using testing::StateFixture;

// refusal() returns this when the action finishes without throwing, so the case tables use it as
// the expected result for inputs that must pass.
constexpr std::string_view ACCEPTED = "";
// Fixed conversation ids; every verification here targets U2, so U1 and U3 are the conversations a
// good rewrite keeps.
const std::string U1 = "11111111-1111-4111-8111-111111111111";
const std::string U2 = "22222222-2222-4222-8222-222222222222";
const std::string U3 = "33333333-3333-4333-8333-333333333333";

// Returns the message of a RecoveryError the action throws, or ACCEPTED when it returns normally;
// any other exception leaves the helper and fails the test.
template <typename Action>
std::string refusal(Action&& action) {
  try {
    action();
  } catch (const RecoveryError& error) {
    return error.what();
  }
  return std::string(ACCEPTED);
}

// A value as a rewrite would leave it: U1 and U3 remain, U1 is selected, and the
// pins member made by `make_pins` (none when it returns no reference).
std::string rewritten(const std::function<std::optional<std::string>(GraphBuilder&)>& make_pins) {
  GraphBuilder builder;
  // Two conversations with U1 selected, so a matching expectation here is a count of 2 and
  // selection U1.
  StateFixture state{{{U1, "first", {}}, {U3, "third", {}}}, U1, {}};
  // The pins reference is made by the same builder that later serializes the root, so the
  // references it creates resolve in the result.
  if (const std::optional<std::string> pins = make_pins(builder)) {
    state.extra_root_members.push_back({"pins", *pins});
  }
  const std::string root = testing::add_conversation_state(builder, state);
  return builder.state_value(root);
}

std::string pin_array(GraphBuilder& builder, const std::vector<std::string>& ids) {
  std::vector<std::string> items;
  // Each id becomes a text node, in the order given.
  for (const std::string& id : ids) items.push_back(builder.text(id));
  return builder.array(items);
}

std::string pin_map(GraphBuilder& builder,
                    const std::vector<std::pair<std::string, std::string>>& pins) {
  std::vector<GraphBuilder::Member> members;
  // Flags go to builder.add as given; the case names tell which ones are meant as unsupported or
  // null.
  for (const auto& [id, flag] : pins) members.push_back({id, builder.add(flag)});
  return builder.object(members);
}

// One verification row: a trace name, the serialized state, the expectation passed to
// verify_rewritten, and the exact message refusal() should return.
struct VerifyCase {
  std::string_view name;
  std::string text;
  RewriteExpectation expected;
  std::string_view message;
};

TEST(VerifyRewritten, RefusesEachMismatchWithItsSentence) {
  constexpr std::string_view CONVERSATIONS = "Post-update conversation verification failed.";
  constexpr std::string_view PIN_MAP = "Post-update pin-map verification failed.";
  constexpr std::string_view PINS = "Post-update pins verification failed.";
  // Returning nullopt leaves the value with no pins member at all.
  const auto no_pins = [](GraphBuilder&) -> std::optional<std::string> { return std::nullopt; };
  const std::string plain = rewritten(no_pins);
  // U2 still in the map, and selected.
  const std::string kept = testing::conversation_state_value(
      StateFixture{{{U1, "first", {}}, {U2, "second", {}}}, U2, {}});
  // The selection names a string that is not a key.
  const std::string stray = [] {
    // Built by hand because the selection U2 is not among the keys U1 and U3.
    GraphBuilder builder;
    const std::string root = testing::add_conversation_state(
        builder, StateFixture{{{U1, "first", {}}, {U3, "third", {}}}, U2, {}});
    return builder.state_value(root);
  }();

  // The last case has both a wrong count and a pins array holding U2 yet expects the conversation
  // sentence, so conversations are checked before pins.
  const std::vector<VerifyCase> cases = {
      {"matches", plain, {2, U1}, ACCEPTED},
      {"wrong count", plain, {1, U1}, CONVERSATIONS},
      {"wrong selection", plain, {2, U3}, CONVERSATIONS},
      {"selection expected none", plain, {2, std::nullopt}, CONVERSATIONS},
      {"target still a key", kept, {2, U2}, CONVERSATIONS},
      {"selection not a key", stray, {2, U2}, CONVERSATIONS},
      {"pin map without the target",
       rewritten([](GraphBuilder& b) {
         return pin_map(b, {{U1, "b|T"}, {U3, "b|F"}});
       }),
       {2, U1},
       ACCEPTED},
      {"pin map with the target",
       rewritten([](GraphBuilder& b) {
         return pin_map(b, {{U1, "b|T"}, {U2, "b|F"}});
       }),
       {2, U1},
       PIN_MAP},
      {"pin map value unsupported",
       rewritten([](GraphBuilder& b) {
         return pin_map(b, {{U1, "b|T"}, {U3, "yes"}});
       }),
       {2, U1},
       PIN_MAP},
      {"pin map value null",
       rewritten([](GraphBuilder& b) {
         return pin_map(b, {{U1, "b|T"}, {U3, "_"}});
       }),
       {2, U1},
       PIN_MAP},
      {"pin array without the target",
       rewritten([](GraphBuilder& b) {
         return pin_array(b, {U3, U1});
       }),
       {2, U1},
       ACCEPTED},
      {"pin array with the target",
       rewritten([](GraphBuilder& b) {
         return pin_array(b, {U1, U2});
       }),
       {2, U1},
       PINS},
      {"conversation failure first",
       rewritten([](GraphBuilder& b) { return pin_array(b, {U2}); }),
       {1, U1},
       CONVERSATIONS},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case checks against target U2.
    EXPECT_EQ(refusal([&] { verify_rewritten(c.text, U2, c.expected); }), c.message);
  }
}

TEST(VerifyRewritten, TakesQuarantineAndJsonSummaries) {
  const std::string text = testing::conversation_state_value(
      StateFixture{{{U1, "first", {}}, {U2, "second", {}}}, U2, {}});
  // Quarantining U2 from a state of U1 and U2 with U2 selected yields a rewritten value and a
  // summary; the value must exist before it is dereferenced.
  const QuarantinePlan plan = inspect(text, U2, InspectMode::Quarantine);
  ASSERT_TRUE(plan.state_value.has_value());
  EXPECT_EQ(refusal([&] { verify_rewritten(*plan.state_value, U2, plan.summary); }), ACCEPTED);
  EXPECT_EQ(refusal([&] { verify_rewritten(*plan.state_value, U2, summary_json(plan.summary)); }),
            ACCEPTED);

  // A context planner's summary has more members, in another order.
  const Json context_summary(
      JsonObject{{"selected_id", Json(U1)}, {"source", Json(U2)}, {"after_count", Json(1)}});
  // Extra members and another member order are accepted, so only after_count and selected_id are
  // compared.
  EXPECT_EQ(refusal([&] { verify_rewritten(*plan.state_value, U2, context_summary); }), ACCEPTED);
  QuarantineSummary wrong = plan.summary;
  // With no selection expected while the rewritten value selects U1, the conversation check
  // refuses.
  wrong.selected_id.reset();
  EXPECT_EQ(refusal([&] { verify_rewritten(*plan.state_value, U2, summary_json(wrong)); }),
            "Post-update conversation verification failed.");

  // A missing member, a negative, fractional or too-large count, a non-string selection, or a
  // non-object summary each throws MalformedData instead of a verification refusal.
  const std::vector<Json> malformed = {
      Json(JsonObject{{"selected_id", Json(U1)}}),
      Json(JsonObject{{"after_count", Json(1)}}),
      Json(JsonObject{{"after_count", Json(-1)}, {"selected_id", Json(U1)}}),
      Json(JsonObject{{"after_count", Json(1.0)}, {"selected_id", Json(U1)}}),
      Json(JsonObject{{"after_count", Json(JsonInteger{"99999999999999999999999"})},
                      {"selected_id", Json(U1)}}),
      Json(JsonObject{{"after_count", Json(1)}, {"selected_id", Json(false)}}),
      Json(JsonArray{Json(1), Json(U1)}),
  };
  for (const Json& summary : malformed) {
    SCOPED_TRACE(dump_json(summary));
    EXPECT_THROW(verify_rewritten(*plan.state_value, U2, summary), MalformedData);
  }
}

// ---- no content in any message ---------------------------------------------

constexpr std::string_view MARKER = "zq-marker-Xy7";

TEST(QuarantineMessages, NeverCarryContent) {
  const std::string marker(MARKER);
  const std::string marker_id = "aaaaaaaa-0000-4000-8000-00000000000a";
  // An extra envelope member carrying the marker, so content outside the state value is covered
  // too.
  const Json envelope_member(JsonObject{{"note", Json(marker)}});

  // Conversation titles and an envelope member carry the marker everywhere below.
  const auto state = [&](const StateFixture& fixture) {
    GraphBuilder builder;
    const std::string root = testing::add_conversation_state(builder, fixture);
    return testing::state_envelope(builder.compressed_text(root),
                                   JsonObject{{"extra", envelope_member}});
  };
  const StateFixture titled{{{U1, marker, {}}, {U2, marker + " second", {}}}, U1, {}};
  const std::string good = state(titled);
  StateFixture stray_selection = titled;
  stray_selection.current = marker;
  StateFixture marker_key = titled;
  marker_key.conversations.push_back({marker, marker, {}});
  // One builder serves both the pins array and the root, so the pins reference resolves in the
  // built value.
  GraphBuilder pin_builder;
  StateFixture marker_pin = titled;
  marker_pin.extra_root_members.push_back(
      {"pins", pin_builder.array(std::vector<std::string>{pin_builder.text(marker)})});
  const std::string pinned = [&] {
    const std::string root = testing::add_conversation_state(pin_builder, marker_pin);
    return pin_builder.state_value(root);
  }();

  // Each input must be refused: a target that is the marker or absent, a stray selection, a marker
  // key, a marker pin, a marker in place of the state, raw marker text, the marker as an object
  // key, and a marker in a webviewState string.
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {good, marker},
      {good, marker_id},
      {state(stray_selection), U2},
      {state(marker_key), U2},
      {pinned, U2},
      {testing::state_envelope(marker), U2},
      {marker, U2},
      {"{\"" + marker + "\":1}", U2},
      {"{\"webviewState\":\"[[\\\"" + marker + "\\\"],\\\"0\\\"]\"}", U2},
  };
  std::size_t refused = 0;
  for (const auto& [text, target] : inputs) {
    // Both modes run on every input, so the count below expects two refusals per input.
    for (const InspectMode mode : {InspectMode::Summary, InspectMode::Quarantine}) {
      try {
        static_cast<void>(inspect(text, target, mode));
      } catch (const std::exception& error) {
        ++refused;
        const std::string message = error.what();
        EXPECT_FALSE(message.empty());
        // Each refusal carries a non-empty message that never contains the marker.
        EXPECT_EQ(message.find(MARKER), std::string::npos) << message;
      }
    }
  }
  // With 9 inputs and 2 modes this is 18, so no input may be accepted in either mode.
  EXPECT_EQ(refused, 2 * inputs.size());

  const std::string output = *inspect(good, U2, InspectMode::Quarantine).state_value;
  for (const std::string& target : {U1, marker}) {
    try {
      // A count of 7 cannot match the rewritten value, so both targets must be refused without the
      // marker in the message.
      verify_rewritten(output, target, RewriteExpectation{7, marker});
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()).find(MARKER), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace corvane::recover
