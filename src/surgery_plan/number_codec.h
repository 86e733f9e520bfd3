// Number records of the compressed state graph.
//
// Layout: "n|" followed by one to three groups separated by ".":
//   1. the integer group, optionally preceded by "-";
//   2. the fraction group, present for every floating number, never signed;
//   3. the exponent group, optionally preceded by "-", present only for a floating
//      number written in exponent notation.
// Each group is a non-negative integer of 1 to MAX_GROUP_DIGITS base-62 digits over
// GRAPH_ALPHABET, most significant first, optionally preceded by ":" (written when
// the value exceeds MAX_SAFE_INTEGER, ignored when read); a sign comes before the
// ":". The fraction group holds the decimal fraction digits reversed and read as an
// integer, after trailing zeros are dropped ("0" for no fraction), so that leading
// zeros survive: the fraction 05 of 1.05 is stored as 50.
//
// A record stands for the decimal text: sign, integer group, then "." and the
// fraction group's digits reversed, then "e" and the signed exponent. One group is an
// integer, two or three a floating number. Examples:
//   7 -> n|7    62 -> n|10    -1.5 -> n|-1.5    1.05 -> n|1.o    1e-05 -> n|1.0.-5
//   0.12345678901234568 -> n|0.:6OMrlCRuy1 (the reversed fraction exceeds the bound)
//
// Every refusal is a RecoveryError with a fixed sentence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recover/base/json.h"

namespace corvane::surgery_plan {

// The greatest magnitude of any number, integer or floating, that is accepted
// (2 to the power 53, minus 1).
inline constexpr std::uint64_t MAX_SAFE_INTEGER = 9007199254740991;
// The most base-62 digits in one group of a number record.
inline constexpr std::size_t MAX_GROUP_DIGITS = 180;
// The greatest magnitude of the exponent group.
inline constexpr std::uint64_t MAX_NUMBER_EXPONENT = 324;

// Accepts an integer or floating number whose value is finite and at most
// MAX_SAFE_INTEGER in magnitude (so the float 1e16 is refused too); refuses every
// other value, booleans included, with "Unsafe JSON number.". An integer whose text
// is not canonical decimal ("0", or an optional "-" and digits without a leading
// zero) can only be built by the program and throws recover::MalformedData.
void require_safe_number(const recover::Json& number);

// The number that `record` stands for: an integer for one group, else a floating
// number correctly rounded from the decimal text. Refuses, in this order: a record
// that does not begin with "n|", has more than three groups, or a group that is not
// an optional sign where allowed, an optional ":" and 1 to MAX_GROUP_DIGITS base-62
// digits ("Invalid compressed number."); an exponent above MAX_NUMBER_EXPONENT in
// magnitude ("Unsafe numeric exponent."); a floating number that rounds to zero
// although its digits are not all zero ("Numeric underflow is unsupported."); a
// result that fails require_safe_number ("Unsafe JSON number.").
[[nodiscard]] recover::Json decode_number(std::string_view record);

// The record of `number`, which must pass require_safe_number. An integer is
// written from its decimal digits; a floating number from its shortest round-trip
// text as dump_json writes it (fixed notation, or exponent notation below 1e-4), so
// decode_number gives back the same kind and the same value, negative zero included.
[[nodiscard]] std::string encode_number(const recover::Json& number);

}  // namespace corvane::surgery_plan
