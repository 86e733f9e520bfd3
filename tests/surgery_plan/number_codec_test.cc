/*
 * Tests the n| number records through encode_number and decode_number. A record holds up to three
 * dot-separated base-62 groups: the integer part, the fraction with its decimal digits reversed,
 * and an exponent, with an optional minus sign and the wide mark : before a group. One group
 * decodes to an integer, two or three to a float. Tables fix the worked encodings and every
 * refusal sentence, and random round trips check that floats keep every bit and integers keep
 * their digits.
 */
#include "surgery_plan/number_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "support/refusal.h"
#include "surgery_plan/codec_fixtures.h"

namespace corvane::surgery_plan {
namespace {

using corvane::testing::refusal;
using corvane::testing::refusal_or;
using recover::Json;
using recover::JsonInteger;
using testing::ACCEPTED;
using testing::text_of;

// Wraps the text as it stands, so tests can also pass integer text not in decimal form.
Json integer(std::string digits) { return Json(JsonInteger{std::move(digits)}); }

// ---- encoding: the worked examples -----------------------------------------

struct EncodeCase {
  Json number;
  std::string record;        // when accepted
  std::string_view message;  // ACCEPTED or the refusal
};

// Everything past the safe bound is refused with the same sentence: integers and floats above
// 9007199254740991, infinities and NaN, and values that are not numbers.
TEST(EncodeNumber, WorkedExamples) {
  // Base-62 digits here run 0-9, then A-Z for 10 to 35, then a-z for 36 to 61: 100.0 is 1*62+38,
  // written 1c, and 123.456 is 1z (1*62+61) with fraction 456 reversed to 654 = 10*62+34, written
  // AY. 2.5e-300 keeps 2.5 and writes 300 = 4*62+52 as -4q.
  const std::vector<EncodeCase> cases = {
      {integer("0"), "n|0", ACCEPTED},
      {integer("7"), "n|7", ACCEPTED},
      {integer("-1"), "n|-1", ACCEPTED},
      {integer("62"), "n|10", ACCEPTED},
      {integer("3844"), "n|100", ACCEPTED},
      {integer("9007199254740991"), "n|fFgnDxSe7", ACCEPTED},
      {integer("-9007199254740991"), "n|-fFgnDxSe7", ACCEPTED},
      {Json(1.0), "n|1.0", ACCEPTED},
      {Json(100.0), "n|1c.0", ACCEPTED},
      {Json(-1.5), "n|-1.5", ACCEPTED},
      {Json(2.25), "n|2.q", ACCEPTED},
      {Json(1.05), "n|1.o", ACCEPTED},
      {Json(123.456), "n|1z.AY", ACCEPTED},
      {Json(-0.0), "n|-0.0", ACCEPTED},
      {Json(0.0), "n|0.0", ACCEPTED},
      {Json(1e-05), "n|1.0.-5", ACCEPTED},
      {Json(1.5e-07), "n|1.5.-7", ACCEPTED},
      {Json(2.5e-300), "n|2.5.-4q", ACCEPTED},
      {Json(0.0001), "n|0.G8", ACCEPTED},  // 0001 reversed is 1000
      {Json(0.12345678901234568), "n|0.:6OMrlCRuy1", ACCEPTED},
      {Json(9007199254740991.0), "n|fFgnDxSe7.0", ACCEPTED},
      {Json(1e16), "", "Unsafe JSON number."},
      {Json(9007199254740992.0), "", "Unsafe JSON number."},
      {integer("9007199254740992"), "", "Unsafe JSON number."},
      {integer("-9007199254740992"), "", "Unsafe JSON number."},
      {integer("123456789012345678901234567890"), "", "Unsafe JSON number."},
      {Json(std::numeric_limits<double>::infinity()), "", "Unsafe JSON number."},
      {Json(-std::numeric_limits<double>::infinity()), "", "Unsafe JSON number."},
      {Json(std::numeric_limits<double>::quiet_NaN()), "", "Unsafe JSON number."},
      {Json(true), "", "Unsafe JSON number."},
      {Json(nullptr), "", "Unsafe JSON number."},
      {Json("7"), "", "Unsafe JSON number."},
  };
  // Each case reports ACCEPTED or its refusal sentence; accepted cases also check the record and
  // decode it back.
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.record);
    std::string record;
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { record = encode_number(c.number); }), c.message);
    if (c.message != ACCEPTED) continue;
    EXPECT_EQ(record, c.record);
    EXPECT_EQ(text_of(decode_number(record)), text_of(c.number));  // same kind and value
  }
}

// Integer text not in plain decimal form (empty, a bare sign, leading zeros, -0, an exponent or a
// plus sign) throws MalformedData instead of giving a refusal sentence.
TEST(EncodeNumber, IntegerNotInDecimalFormIsMalformedData) {
  for (const char* digits : {"", "-", "007", "-0", "1e3", "+1"}) {
    EXPECT_THROW(static_cast<void>(encode_number(integer(digits))), recover::MalformedData)
        << digits;
  }
}

// ---- decoding ---------------------------------------------------------------

struct DecodeCase {
  std::string record;
  std::string value;         // text_of the result, when accepted
  std::string_view message;  // ACCEPTED or the refusal
};

TEST(DecodeNumber, DecodesOrRefusesWithItsSentence) {
  // A group of 180 digits is still read: with a large value it is refused as unsafe, not
  // malformed. One digit more is malformed, with or without the : mark.
  const std::string widest(180, 'z');
  // n|0.A: A is 10, reversed 01, so 0.01. 5E is 5*62+14 = 324, and 1e-324 rounds to zero, so it
  // underflows while 5e-324 is read; 5F (325) is the first exponent refused, and 5a is 346.
  const std::vector<DecodeCase> cases = {
      // The worked examples.
      {"n|0.A", "0.01", ACCEPTED},
      {"n|z", "61", ACCEPTED},
      {"n|1.0.-5E", "", "Numeric underflow is unsupported."},
      {"n|1.0.5a", "", "Unsafe numeric exponent."},
      {"n|1.2.3.4", "", "Invalid compressed number."},
      // Signs, the wide mark and leading zeros.
      {"n|-:1", "-1", ACCEPTED},
      {"n|:7", "7", ACCEPTED},
      {"n|00", "0", ACCEPTED},
      {"n|-0", "0", ACCEPTED},
      {"n|-0.0", "-0.0", ACCEPTED},
      {"n|1.0.-:5", "1e-05", ACCEPTED},
      {"n|1.00A", "1.01", ACCEPTED},
      {"n|0.:6OMrlCRuy1", "0.12345678901234568", ACCEPTED},
      {"n|fFgnDxSe7", "9007199254740991", ACCEPTED},
      {"n|-fFgnDxSe7", "-9007199254740991", ACCEPTED},
      {"n|1.0.5", "100000.0", ACCEPTED},
      // Exponent bounds: 324 is read, 325 refused; zero digits never underflow.
      {"n|5.0.-5E", "5e-324", ACCEPTED},
      {"n|0.0.-5E", "0.0", ACCEPTED},
      {"n|0.1.-5E", "", "Numeric underflow is unsupported."},
      {"n|-1.0.-5E", "", "Numeric underflow is unsupported."},
      {"n|1.0.-5F", "", "Unsafe numeric exponent."},
      {"n|1.0.5E", "", "Unsafe JSON number."},
      {"n|1.0.:" + widest, "", "Unsafe numeric exponent."},
      // Magnitudes above the safe bound.
      {"n|fFgnDxSe8", "", "Unsafe JSON number."},
      {"n|-fFgnDxSe8", "", "Unsafe JSON number."},
      {"n|fFgnDxSe8.0", "", "Unsafe JSON number."},
      {"n|1.0.g", "", "Unsafe JSON number."},  // 1e16
      {"n|:" + widest, "", "Unsafe JSON number."},
      {"n|" + widest + ".0", "", "Unsafe JSON number."},
      // Malformed records.
      {"x|1", "", "Invalid compressed number."},
      {"n", "", "Invalid compressed number."},
      {"n|", "", "Invalid compressed number."},
      {"n|.", "", "Invalid compressed number."},
      {"n|1.", "", "Invalid compressed number."},
      {"n|-", "", "Invalid compressed number."},
      {"n|:", "", "Invalid compressed number."},
      {"n|-:", "", "Invalid compressed number."},
      {"n|::1", "", "Invalid compressed number."},
      {"n|:-1", "", "Invalid compressed number."},
      {"n|--1", "", "Invalid compressed number."},
      {"n|+1", "", "Invalid compressed number."},
      {"n|1:", "", "Invalid compressed number."},
      {"n|1 ", "", "Invalid compressed number."},
      {"n|1.-5", "", "Invalid compressed number."},  // the fraction has no sign
      {"n|1.0.+5", "", "Invalid compressed number."},
      {"n|1_", "", "Invalid compressed number."},
      {"n|" + widest + "z", "", "Invalid compressed number."},
      {"n|0.:" + widest + "z", "", "Invalid compressed number."},
      {"n|1.2.3.", "", "Invalid compressed number."},
      // Groups are all read before the exponent is checked.
      {"n|1.!.5a", "", "Invalid compressed number."},
  };
  // text_of keeps kinds apart, so n|-0 must give the integer 0 and n|-0.0 a float zero with its
  // minus sign.
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.record);
    Json value;
    EXPECT_EQ(refusal_or(ACCEPTED, [&] { value = decode_number(c.record); }), c.message);
    if (c.message == ACCEPTED) {
      EXPECT_EQ(text_of(value), c.value);
    }
  }
}

TEST(DecodeNumber, OneGroupIsAnIntegerAndMoreAreFloats) {
  EXPECT_NE(decode_number("n|1").as_integer(), nullptr);
  EXPECT_NE(decode_number("n|1.0").as_float(), nullptr);
  // n|1.0.1 is 10.0, a whole value, yet still a float: the number of groups chooses the kind, not
  // the value.
  EXPECT_NE(decode_number("n|1.0.1").as_float(), nullptr);
  // == cannot tell -0.0 from 0.0, so the sign bit is checked directly.
  const double negative_zero = *decode_number("n|-0.0").as_float();
  EXPECT_TRUE(std::signbit(negative_zero));
}

// 180 fraction digits need arithmetic wider than 64 bits; comparing bits checks the result is
// exactly the double nearest 1e-322.
TEST(DecodeNumber, WideFractionIsReadExactlyAndRounded) {
  // The fraction of 1e-322 (a subnormal) is 321 zeros and a one; reversed it is the
  // 322-digit integer 10^321, whose group has 180 base-62 digits.
  const std::string group = testing::reference_base62("1" + std::string(321, '0'));
  ASSERT_EQ(group.size(), 180U);
  const Json value = decode_number("n|0.:" + group);
  ASSERT_NE(value.as_float(), nullptr);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(*value.as_float()), std::bit_cast<std::uint64_t>(1e-322));
  // The same digits as the integer group: 10^321, far above the bound.
  EXPECT_EQ(refusal([&] { static_cast<void>(decode_number("n|" + group + ".0")); }),
            "Unsafe JSON number.");
  // A wide integer group is brought back into range by the exponent: 10^308 * 10^-305
  // (305 is 4v in base 62).
  const std::string wide_integer = testing::reference_base62("1" + std::string(308, '0'));
  // 10^308 alone is over the safe bound, but with exponent -305 the result is 1000.0 and is
  // accepted, so the bound applies to the final value.
  EXPECT_EQ(text_of(decode_number("n|:" + wide_integer + ".0.-4v")), "1000.0");
}

// ---- round trips --------------------------------------------------------------

TEST(NumberRoundTrip, RandomFloatsKeepEveryBit) {
  // Exponents reach down to -330, below the smallest subnormal, so some draws round to subnormals
  // or signed zeros.
  std::mt19937_64 random(20240607);
  std::uniform_int_distribution<int> exponent(-330, 16);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  int checked = 0;
  for (int i = 0; i < 40000; ++i) {
    // Alternate between raw bit patterns and values spread over the magnitudes.
    const double value = (i % 2 == 0) ? std::bit_cast<double>(random())
                                      : mantissa(random) * std::pow(10.0, exponent(random));
    // Values the encoder refuses are skipped.
    if (!std::isfinite(value) || std::fabs(value) > 9007199254740991.0) continue;
    const std::string record = encode_number(Json(value));
    const Json back = decode_number(record);
    ASSERT_NE(back.as_float(), nullptr) << record;
    // Comparing bits also covers the sign of zero and the last bit of subnormals.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*back.as_float()), std::bit_cast<std::uint64_t>(value))
        << record;
    ++checked;
  }
  // Guards against the filter skipping so many draws that little is checked.
  EXPECT_GT(checked, 20000);
}

TEST(NumberRoundTrip, RandomIntegersStayIntegers) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> any(-9007199254740991, 9007199254740991);
  std::uniform_int_distribution<std::int64_t> small(-100000, 100000);
  for (int i = 0; i < 20000; ++i) {
    // Half span the whole safe range, half are small, so short records are covered too.
    const std::int64_t value = (i % 2 == 0) ? any(random) : small(random);
    const std::string record = encode_number(Json(value));
    const Json back = decode_number(record);
    ASSERT_NE(back.as_integer(), nullptr) << record;
    ASSERT_EQ(back.as_integer()->digits, std::to_string(value)) << record;
  }
}

TEST(NumberRoundTrip, IntegersAtTheBoundAndPowersOfTheBase) {
  std::vector<std::string> digits = {"9007199254740991",
                                     "-9007199254740991",
                                     "9007199254740990",
                                     "4503599627370496",
                                     "1",
                                     "-1",
                                     "61",
                                     "62",
                                     "63"};
  std::int64_t power = 1;
  // Powers of 62 and one less, up to 62^8, are where the number of base-62 digits changes: 62 is
  // 10 and 61 is z.
  for (int i = 0; i < 9; ++i) {
    digits.push_back(std::to_string(power));
    digits.push_back(std::to_string(power - 1));
    power *= 62;
  }
  for (const std::string& d : digits) {
    const std::string record = encode_number(integer(d));
    // Integers in this range are written without the : mark.
    EXPECT_EQ(record.find(':'), std::string::npos) << d;
    EXPECT_EQ(decode_number(record).as_integer()->digits, d);
  }
}

}  // namespace
}  // namespace corvane::surgery_plan
