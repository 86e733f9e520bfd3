// Exact conversion between base-62 numerals and decimal digit text.
//
// Number records (number_codec.h) write each part of a number as a non-negative
// integer in base 62 over GRAPH_ALPHABET, most significant digit first. A part may
// be far wider than 64 bits (180 base-62 digits hold up to 323 decimal digits), so
// the conversion works on limbs of nine decimal digits and is exact at any width.
// Both directions take time quadratic in the length; callers bound the length.
#pragma once

#include <string>
#include <string_view>

namespace corvane::surgery_plan {

// The decimal digits of the base-62 numeral `numeral`, without leading zeros ("0"
// for zero). Leading "0" digits of `numeral` are allowed. Requires a non-empty
// `numeral` of GRAPH_ALPHABET characters; anything else is a programming error and
// throws std::invalid_argument.
[[nodiscard]] std::string decimal_from_base62(std::string_view numeral);

// The base-62 numeral of the non-negative decimal integer `digits`, without leading
// zeros ("0" for zero). Leading zeros of `digits` are allowed. Requires a non-empty
// `digits` of the characters 0 to 9; anything else is a programming error and
// throws std::invalid_argument.
[[nodiscard]] std::string base62_from_decimal(std::string_view digits);

}  // namespace corvane::surgery_plan
