/*
 * Tests date_metadata, which reads one graph record and gives an ISO 8601 text for it, or nullopt
 * when it is not a date. date_of puts the record as the only record and root of a compressed
 * graph. A case table covers base-62 numbers, digit texts in seconds or milliseconds, ISO texts
 * and other record kinds. Separate tests cover null references, references that fail to resolve,
 * and rounding to the microsecond.
 */
#include "discovery/dates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "recover/base/errors.h"
#include "recover/graph.h"
#include "recover/graph_reference.h"
#include "support/state_builder.h"

namespace corvane::discovery {
namespace {

// date_metadata of a graph whose root is the one record `record`.
std::optional<std::string> date_of(const std::string& record) {
  // The root reference "0" names the single record.
  const recover::Graph graph(testing::compressed_graph({record}, "0"));
  return date_metadata(graph, "0");
}

// Writes a value in the graph's base-62 digits, so n| records with known values can be built.
std::string base62(std::uint64_t value) { return recover::encode_graph_reference(value); }

struct Case {
  std::string record;
  std::optional<std::string> expected;
};

// Numbers and digit texts are epoch times. n| takes at most nine digits, so ten digits are refused
// even for the value 1. Digit texts below 100000000000 are seconds and larger ones milliseconds.
// 4102444800 (2100-01-01) is accepted in either unit but one more is not, so 99999999999, still
// read as seconds, is out of range, and 20240101 is read as seconds, giving 1970-08-23. Up to six
// fraction digits are kept; signs, exponents, spaces and full-width digits are refused.
TEST(DatesTest, ExamplesOfTheDateForms) {
  // ISO texts keep their form: one without an offset comes back without one, and Z or -00:00
  // becomes +00:00. An offset is a duration under one day, so +00:99 becomes +01:39, while +24:00
  // and -23:60 are refused. 24:00:00 rolls over to the next day only when exact, and is refused on
  // 9999-12-31. Calendar checks reject 2023-02-29 and year 0000, and 2150 passes because the 2100
  // limit binds numbers only.
  const std::vector<Case> cases = {
      // Base-62 numbers.
      {"n|1A", "1970-01-01T00:01:12+00:00"},
      {"n|0", "1970-01-01T00:00:00+00:00"},
      {"n|" + base62(1700000000), "2023-11-14T22:13:20+00:00"},
      {"n|" + base62(1700000000000), "2023-11-14T22:13:20+00:00"},
      {"n|" + base62(1700000000123), "2023-11-14T22:13:20.123000+00:00"},
      {"n|000000001", "1970-01-01T00:00:01+00:00"},
      {"n|0000000001", std::nullopt},
      {"n|zzzzzzzzz", std::nullopt},
      {"n|", std::nullopt},
      {"n|1.5", std::nullopt},
      {"n|-5", std::nullopt},
      {"n|1A!", std::nullopt},
      // Digit texts: seconds, milliseconds from 100000000000 on.
      {"1700000000000", "2023-11-14T22:13:20+00:00"},
      {"1700000000", "2023-11-14T22:13:20+00:00"},
      {"1700000000123", "2023-11-14T22:13:20.123000+00:00"},
      {"s|1700000000", "2023-11-14T22:13:20+00:00"},
      {"1700000000.5", "2023-11-14T22:13:20.500000+00:00"},
      {"1700000000.000001", "2023-11-14T22:13:20.000001+00:00"},
      {"1.5", "1970-01-01T00:00:01.500000+00:00"},
      {"0", "1970-01-01T00:00:00+00:00"},
      {"0000000000000", "1970-01-01T00:00:00+00:00"},
      {"4102444800", "2100-01-01T00:00:00+00:00"},
      {"4102444800000", "2100-01-01T00:00:00+00:00"},
      {"4102444801", std::nullopt},
      {"4102444800001", std::nullopt},
      {"99999999999", std::nullopt},
      {"100000000000", "1973-03-03T09:46:40+00:00"},
      {"12345678901234", std::nullopt},
      {"1700000000.1234567", std::nullopt},
      {"1700000000.", std::nullopt},
      {".5", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"1e9", std::nullopt},
      {" 1700000000", std::nullopt},
      {"\uff11\uff17\uff10\uff10\uff10\uff10\uff10\uff10\uff10\uff10", std::nullopt},
      // ISO texts.
      {"2024-01-01", "2024-01-01T00:00:00"},
      {"s|2024-01-01", "2024-01-01T00:00:00"},
      {"2024-01-01T10:00:00", "2024-01-01T10:00:00"},
      {"2024-01-01T10:00:00.5Z", "2024-01-01T10:00:00.500000+00:00"},
      {"2024-01-01T10:00:00.123456Z", "2024-01-01T10:00:00.123456+00:00"},
      {"2024-01-01T10:00:00.000000Z", "2024-01-01T10:00:00+00:00"},
      {"2024-01-01T10:00:00Z", "2024-01-01T10:00:00+00:00"},
      {"2024-01-01T10:00:00-00:00", "2024-01-01T10:00:00+00:00"},
      {"2024-01-01T10:00:00+05:30", "2024-01-01T10:00:00+05:30"},
      {"2024-01-01T10:00:00-08:00", "2024-01-01T10:00:00-08:00"},
      {"2024-01-01T10:00:00+23:59", "2024-01-01T10:00:00+23:59"},
      {"2024-01-01T10:00:00+24:00", std::nullopt},
      // The offset is a duration below one day, written back in hours and minutes.
      {"2024-01-01T10:00:00+00:99", "2024-01-01T10:00:00+01:39"},
      {"2024-01-01T10:00:00-23:60", std::nullopt},
      {"2024-01-01T24:00:00Z", "2024-01-02T00:00:00+00:00"},
      {"2024-01-01T10:00:00.1234567Z", std::nullopt},
      {"2024-01-01T10:00:00.Z", std::nullopt},
      {"2024-02-29", "2024-02-29T00:00:00"},
      {"2023-02-29", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"2024-04-31", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"2024-01-00", std::nullopt},
      {"0000-01-01", std::nullopt},
      {"0001-01-01", "0001-01-01T00:00:00"},
      {"2150-01-01", "2150-01-01T00:00:00"},
      {"9999-12-31T23:59:59.999999Z", "9999-12-31T23:59:59.999999+00:00"},
      {"2024-01-01T10:60:00", std::nullopt},
      {"2024-01-01T10:00:60", std::nullopt},
      {"2024-01-01T25:00:00", std::nullopt},
      {"2024-12-31T24:00:00", "2025-01-01T00:00:00"},
      {"2024-02-28T24:00:00+01:00", "2024-02-29T00:00:00+01:00"},
      {"2024-01-01T24:00:01", std::nullopt},
      {"2024-01-01T24:00:00.1", std::nullopt},
      {"9999-12-31T24:00:00", std::nullopt},
      {"2024-01-01T10:00", std::nullopt},
      {"2024-01-01T10:00:00+0530", std::nullopt},
      {"2024-01-01 10:00:00", std::nullopt},
      {"2024-01-01T", std::nullopt},
      {"2024-1-01", std::nullopt},
      {"20240101", "1970-08-23T06:15:01+00:00"},
      {"\uff12\uff10\uff12\uff14-01-01", std::nullopt},
      // Other records.
      {"b|T", std::nullopt},
      {"o|", std::nullopt},
      {"a|", std::nullopt},
      {"s|n|1A", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  // Each failure shows its record text. Other record kinds (b|, o|, a|), a string holding n| text,
  // and empty or free text all give nullopt.
  for (const Case& c : cases) {
    EXPECT_EQ(date_of(c.record), c.expected) << c.record;
  }
}

TEST(DatesTest, NullReferenceGivesNothing) {
  const recover::Graph graph(testing::compressed_graph({"1700000000"}, "0"));
  // The null reference "_" and an empty reference give nullopt rather than a refusal.
  EXPECT_EQ(date_metadata(graph, "_"), std::nullopt);
  EXPECT_EQ(date_metadata(graph, ""), std::nullopt);
}

TEST(DatesTest, GraphRefusalsPassOn) {
  const recover::Graph graph(testing::compressed_graph({"1700000000"}, "0"));
  // References that do not resolve in this one-record graph throw RecoveryError instead of giving
  // nullopt.
  EXPECT_THROW(static_cast<void>(date_metadata(graph, "5")), recover::RecoveryError);
  EXPECT_THROW(static_cast<void>(date_metadata(graph, "A_")), recover::RecoveryError);
}

// Rounding is to the nearest microsecond, not truncation: truncating the stored
// 1700000000.12299990654 would give .122999 instead of .123000.
TEST(DatesTest, RoundsToTheMicrosecond) {
  // 1700000000123 ms is 1700000000.123 s, stored as 1700000000.12299990654...
  EXPECT_EQ(date_of("1700000000123"), "2023-11-14T22:13:20.123000+00:00");
  // A millisecond text with a fraction: 1700000000000.5 ms.
  EXPECT_EQ(date_of("1700000000000.5"), "2023-11-14T22:13:20.000500+00:00");
  // Rounding up into the next second.
  EXPECT_EQ(date_of("1699999999999.9999"), "2023-11-14T22:13:20+00:00");
}

}  // namespace
}  // namespace corvane::discovery
