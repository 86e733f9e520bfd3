/*
 * Checks the codec as a whole. Random values from ValueGenerator are encoded into a graph holding
 * only its root record, decoded back and compared both as canonical text and with ==. The appended
 * records are then reloaded on their own under the returned reference. A fixed case shows
 * integers, floats and the two zeros keep their kinds, and a table reaches each refusal sentence,
 * mostly by decoding hand-written bad records.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/graph.h"
#include "support/refusal.h"
#include "surgery_plan/codec.h"
#include "surgery_plan/codec_fixtures.h"
#include "surgery_plan/number_codec.h"

namespace corvane::surgery_plan {
namespace {

using corvane::testing::refusal;
using recover::Graph;
using recover::Json;
using recover::JsonArray;
using recover::JsonInteger;
using recover::JsonMember;
using recover::JsonObject;
using testing::graph_of;
using testing::text_of;

// Random values of the codec's model, with strings built from pieces that exercise
// the escape form and the writer's escapes.
class ValueGenerator {
 public:
  // A fixed seed makes every run generate the same values, so a failure reproduces.
  explicit ValueGenerator(std::uint64_t seed) : random_(seed) {}

  Json value(int depth) {
    // Kinds 6 and 7 are the containers; from depth 6 only scalar kinds 0 to 5 are picked, which
    // stops the recursion after at most six nested containers.
    const int kind = pick(depth >= 6 ? 6 : 8);
    switch (kind) {
      case 0:
        return Json();
      case 1:
        return Json(pick(2) == 0);
      case 2:
        return Json(integer());
      case 3:
        return Json(floating());
      // Two kinds give text, so strings come up twice as often as each other scalar.
      case 4:
      case 5:
        return Json(text());
      case 6: {
        JsonArray items;
        for (int i = pick(5); i > 0; --i) items.push_back(value(depth + 1));
        return Json(std::move(items));
      }
      default: {
        JsonObject members;
        for (int i = pick(5); i > 0; --i) {
          // No piece contains #, so the part after the single # is this member's countdown number
          // and keys in one object never repeat.
          members.push_back(JsonMember{text() + "#" + std::to_string(i), value(depth + 1)});
        }
        return Json(std::move(members));
      }
    }
  }

 private:
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

  JsonInteger integer() {
    // Half the integers are small and half span the whole safe range with both signs;
    // std::to_string gives their digits in plain decimal form.
    const std::int64_t bound = pick(2) == 0 ? 1000 : static_cast<std::int64_t>(MAX_SAFE_INTEGER);
    return JsonInteger{
        std::to_string(std::uniform_int_distribution<std::int64_t>(-bound, bound)(random_))};
  }

  double floating() {
    for (;;) {
      // Raw bit patterns reach subnormals, signed zeros and full-precision fractions, the uniform
      // range gives everyday magnitudes; non-finite values and those past MAX_SAFE_INTEGER are
      // drawn again because the encoder refuses them.
      const double value = pick(2) == 0
                               ? std::bit_cast<double>(random_())
                               : std::uniform_real_distribution<double>(-1e6, 1e6)(random_);
      if (std::isfinite(value) && std::fabs(value) <= static_cast<double>(MAX_SAFE_INTEGER)) {
        return pick(8) == 0 ? std::trunc(value) : value;  // some floats with no fraction
      }
    }
  }

  std::string text() {
    // The pieces include the separator |, the prefixes s|, b| and n|, the null reference _, a
    // two-byte UTF-8 character, and the newline, quote and backslash that the JSON writer escapes.
    static constexpr std::string_view PIECES[] = {"a", "Z",        "|",  "s|", "b|", "n|", "1",
                                                  "_", "\xc3\xa9", "\n", "\"", "\\", "o",  " "};
    std::string result;
    // Zero to three pieces, so the empty string is generated too.
    for (int i = pick(4); i > 0; --i) result += PIECES[pick(std::size(PIECES))];
    return result;
  }

  std::mt19937_64 random_;
};

TEST(CodecRoundTrip, DecodingWhatEncodeAppendedGivesTheValueBack) {
  ValueGenerator generator(0x5eed);
  for (int i = 0; i < 400; ++i) {
    const Json value = generator.value(0);
    Graph graph = graph_of({"o|"});
    const std::string reference = encode(graph, value);
    const Json back = decode(graph, reference);
    // Equal texts: integers and floats, and the two zeros, are still distinct.
    ASSERT_EQ(text_of(back), text_of(value));
    ASSERT_TRUE(back == value);
    // What was appended is a valid graph on its own: reload it with the new root.
    if (reference == "_") continue;
    // The reference _ names no record and was skipped above; decoding the reloaded graph at the
    // same reference shows the dumped records hold everything the value needs.
    const Graph reloaded(recover::load_json(graph.dump(reference)));
    ASSERT_EQ(text_of(decode(reloaded, reference)), text_of(value));
  }
}

TEST(CodecRoundTrip, IntegersAndFloatsStayDistinct) {
  // Each neighbouring pair differs only in kind or in the sign of zero, so comparing canonical
  // texts catches any merge; the largest values sit exactly at the safe bound.
  const Json value(JsonArray{Json(1), Json(1.0), Json(0), Json(0.0), Json(-0.0), Json(100),
                             Json(100.0), Json(JsonInteger{"9007199254740991"}),
                             Json(9007199254740991.0), Json(JsonInteger{"-9007199254740991"})});
  Graph graph = graph_of({"o|"});
  const Json back = decode(graph, encode(graph, value));
  EXPECT_EQ(text_of(back),
            "[1,1.0,0,0.0,-0.0,100,100.0,9007199254740991,9007199254740991.0,-9007199254740991]");
}

// Every sentence the codec refuses with, each reached through the public functions.
TEST(CodecRefusals, EverySentenceIsReachable) {
  // Records 3 to 5 are bad number records, record 1 a boolean whose letter is refused and record 2
  // a record refused as an identifier string; the references 1 to 5 name them.
  const Graph graph = graph_of({"o|", "b|X", "x|y", "n|1.0.5a", "n|1.0.-5E", "n|1.2.3.4"});
  // Encoding needs a graph it can append to, kept apart from the constant one.
  Graph growing = graph_of({"o|"});
  struct Reach {
    std::string_view sentence;
    std::function<void()> action;
  };
  // The two limits are reached directly: one visit past MAX_DEPTH, and an array of MAX_NODES
  // elements, which is over the node limit once the array itself is counted.
  const std::vector<Reach> reaches = {
      {"Selected data exceeds depth limit.", [] { Budget().visit(MAX_DEPTH + 1); }},
      {"Selected data exceeds node limit.", [] { check_json(Json(JsonArray(MAX_NODES))); }},
      {"Invalid compressed number.", [&] { static_cast<void>(decode(graph, "5")); }},
      {"Unsafe numeric exponent.", [&] { static_cast<void>(decode(graph, "3")); }},
      {"Numeric underflow is unsupported.", [&] { static_cast<void>(decode(graph, "4")); }},
      {"Unsafe JSON number.", [&] { static_cast<void>(encode(growing, Json(1e16))); }},
      {"Invalid compressed boolean.", [&] { static_cast<void>(decode(graph, "1")); }},
      {"Expected identifier string.", [&] { static_cast<void>(decode(graph, "2")); }},
  };
  for (const Reach& reach : reaches) EXPECT_EQ(refusal(reach.action), reach.sentence);
}

}  // namespace
}  // namespace corvane::surgery_plan
