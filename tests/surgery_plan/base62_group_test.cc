/*
 * Checks conversion between base-62 numerals and decimal strings in both directions. Fixed pairs
 * pin single digits ('A' is 10, 'z' is 61) and the values just below and above 2^53 and 2^64. The
 * widest 180-digit group and random numerals are compared with the digit-by-digit reference
 * functions from codec_fixtures. Malformed input on either side throws invalid_argument.
 */
#include "surgery_plan/base62_group.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "recover/graph_reference.h"
#include "surgery_plan/codec_fixtures.h"

namespace corvane::surgery_plan {
namespace {

using testing::reference_base62;
using testing::reference_decimal;

// One numeral and its decimal value, checked in both directions.
struct Pair {
  std::string numeral;
  std::string decimal;
};

// Worked values: "10" is 1*62 + 0 = 62, and "100" is 62^2 = 3844. "fFgnDxSe7" is 2^53 - 1, so its
// neighbour checks the step across 2^53.
TEST(Base62Group, KnownValues) {
  const std::vector<Pair> pairs = {
      {"0", "0"},
      {"9", "9"},
      {"A", "10"},
      {"z", "61"},
      {"10", "62"},
      {"100", "3844"},
      {"fFgnDxSe7", "9007199254740991"},
      {"fFgnDxSe8", "9007199254740992"},
      {"LygHa16AHYF", "18446744073709551615"},  // 2^64 - 1
      {"LygHa16AHYG", "18446744073709551616"},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(decimal_from_base62(p.numeral), p.decimal) << p.numeral;
    EXPECT_EQ(base62_from_decimal(p.decimal), p.numeral) << p.decimal;
  }
}

// Leading zeros are accepted on input, but output is canonical, and zero comes out as the single
// digit "0".
TEST(Base62Group, LeadingZerosAreIgnoredAndNeverWritten) {
  EXPECT_EQ(decimal_from_base62("000"), "0");
  EXPECT_EQ(decimal_from_base62("00A"), "10");
  EXPECT_EQ(base62_from_decimal("000"), "0");
  EXPECT_EQ(base62_from_decimal("0062"), "10");
}

// 62^180 - 1 has 323 decimal digits because 180 * log10(62) is about 322.6. The power 62^179
// checks a carry across every digit.
TEST(Base62Group, WidestGroupIsExact) {
  // 62^180 - 1: the widest group, 323 decimal digits.
  const std::string widest(180, 'z');
  const std::string decimal = decimal_from_base62(widest);
  EXPECT_EQ(decimal.size(), 323U);
  EXPECT_EQ(decimal, reference_decimal(widest));
  EXPECT_EQ(base62_from_decimal(decimal), widest);
  // 62^179: a one and 179 zeros.
  const std::string power = "1" + std::string(179, '0');
  EXPECT_EQ(decimal_from_base62(power), reference_decimal(power));
  EXPECT_EQ(base62_from_decimal(reference_decimal(power)), power);
}

// The fixed seed 62 makes the 120 cases repeatable. Lengths run from 1 to 180 and digits index
// GRAPH_ALPHABET. ASSERT stops at the first mismatch, so the failing numeral is printed alone.
TEST(Base62Group, RandomWideValuesMatchTheDigitByDigitReference) {
  std::mt19937_64 random(62);
  std::uniform_int_distribution<std::size_t> length(1, 180);
  std::uniform_int_distribution<std::size_t> digit(0, 61);
  for (int i = 0; i < 120; ++i) {
    std::string numeral;
    const std::size_t n = length(random);
    for (std::size_t j = 0; j < n; ++j) numeral.push_back(recover::GRAPH_ALPHABET[digit(random)]);
    const std::string decimal = decimal_from_base62(numeral);
    ASSERT_EQ(decimal, reference_decimal(numeral)) << numeral;
    ASSERT_EQ(base62_from_decimal(decimal), reference_base62(decimal)) << decimal;
  }
}

// An empty string, a sign, or a character outside the other side's alphabet is a caller error and
// throws, rather than yielding a refusal sentence.
TEST(Base62Group, InputOutsideTheContractIsAProgrammingError) {
  EXPECT_THROW(static_cast<void>(decimal_from_base62("")), std::invalid_argument);
  EXPECT_THROW(static_cast<void>(decimal_from_base62("1-")), std::invalid_argument);
  EXPECT_THROW(static_cast<void>(decimal_from_base62(":1")), std::invalid_argument);
  EXPECT_THROW(static_cast<void>(base62_from_decimal("")), std::invalid_argument);
  EXPECT_THROW(static_cast<void>(base62_from_decimal("-1")), std::invalid_argument);
  EXPECT_THROW(static_cast<void>(base62_from_decimal("1a")), std::invalid_argument);
}

}  // namespace
}  // namespace corvane::surgery_plan
