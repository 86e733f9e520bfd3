/*
 * Turns JSON numbers into "n|" records of up to three base-62 groups and back. encode_number
 * splits the number's text at the sign, the "." and the "e", and writes each run of digits with
 * write_group. decode_number splits a record at ".", and read_group turns each group into a sign
 * and exact decimal digits. An integer is then rebuilt from its text, and a floating number is put
 * back together as decimal text and parsed with from_chars. Magnitudes are compared as decimal
 * text through exceeds, and require_safe_number guards both directions.
 */
#include "surgery_plan/number_codec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "recover/base/errors.h"
#include "recover/graph_reference.h"
#include "surgery_plan/base62_group.h"

namespace corvane::surgery_plan {

namespace {

using recover::Json;
using recover::require;

constexpr std::string_view NUMBER_PREFIX = "n|";
constexpr std::size_t MAX_GROUPS = 3;
constexpr char GROUP_SEPARATOR = '.';
constexpr char WIDE_MARK = ':';

// True when the decimal integer `digits` (leading zeros allowed) exceeds `bound`.
// Works on the text, so it is exact at any length.
[[nodiscard]] bool exceeds(std::string_view digits, std::uint64_t bound) {
  // All zeros collapse to "0"; otherwise, for example, "00012" against 9 becomes "12", whose two
  // digits beat one.
  const std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
  const std::string limit = std::to_string(bound);
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  // Only texts of equal length reach this comparison, and for those, character order is numeric
  // order.
  return digits > limit;
}

// One group read into its sign and its exact value as decimal digits.
struct Group {
  bool negative = false;
  std::string decimal;  // no leading zeros
};

[[nodiscard]] Group read_group(std::string_view text, bool sign_allowed) {
  Group group;
  // Only the integer and exponent groups may be signed, and the sign must come before any ":".
  if (sign_allowed && text.starts_with('-')) {
    group.negative = true;
    text.remove_prefix(1);
  }
  if (text.starts_with(WIDE_MARK)) text.remove_prefix(1);
  // This refuses an empty group, such as the one after a trailing "." in "n|1.". The length bound
  // keeps the quadratic base-62 conversion short.
  require(!text.empty() && text.size() <= MAX_GROUP_DIGITS &&
              text.find_first_not_of(recover::GRAPH_ALPHABET) == std::string_view::npos,
          "Invalid compressed number.");
  group.decimal = decimal_from_base62(text);
  return group;
}

// A group as written by encode_number: ":" before a value above MAX_SAFE_INTEGER.
[[nodiscard]] std::string write_group(std::string_view digits) {
  // For example, the digits 9007199254740992 exceed the bound and get the ":" mark;
  // 9007199254740991 does not.
  std::string group = exceeds(digits, MAX_SAFE_INTEGER) ? std::string(1, WIDE_MARK) : "";
  group += base62_from_decimal(digits);
  return group;
}

// The decimal exponent of the first significant digit of integer.fraction e
// exponent, for a text that has one.
[[nodiscard]] long long leading_exponent(std::string_view integer, std::string_view fraction,
                                         long long exponent) {
  // For example, integer "123" with exponent 5 gives 2 + 5 = 7. Integer "0", fraction "0012" and
  // exponent -3 give -3 - 2 - 1 = -6, since the value is 1.2e-6.
  if (integer != "0") return static_cast<long long>(integer.size()) - 1 + exponent;
  const std::size_t first = fraction.find_first_not_of('0');
  const std::size_t zeros = first == std::string_view::npos ? fraction.size() : first;
  return exponent - static_cast<long long>(zeros) - 1;
}

[[nodiscard]] bool has_nonzero_digit(std::string_view digits) {
  return digits.find_first_not_of('0') != std::string_view::npos;
}

[[nodiscard]] Json decode_float(const Group& integer, const Group& fraction,
                                const Group* exponent) {
  std::string fraction_digits = fraction.decimal;
  // The group holds the fraction digits reversed, so reversing them again restores them: a stored
  // 50 becomes "05".
  std::reverse(fraction_digits.begin(), fraction_digits.end());
  long long exponent_value = 0;
  std::string text = integer.negative ? "-" : "";
  text += integer.decimal;
  text += '.';
  text += fraction_digits;
  if (exponent != nullptr) {
    require(!exceeds(exponent->decimal, MAX_NUMBER_EXPONENT), "Unsafe numeric exponent.");
    // stoll cannot overflow here, because the value was just bounded to at most
    // MAX_NUMBER_EXPONENT.
    exponent_value = std::stoll(exponent->decimal);
    if (exponent->negative) exponent_value = -exponent_value;
    text += 'e';
    text += std::to_string(exponent_value);
  }
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves `value` alone here. The exact value lies either beyond the
    // largest double (it becomes infinite, which the safety test refuses) or below
    // half the smallest subnormal (it rounds to zero, which is an underflow); the
    // position of the first significant digit tells which.
    const bool overflow = leading_exponent(integer.decimal, fraction_digits, exponent_value) > 0;
    value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    if (integer.negative) value = -value;
  } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    // The text is built from digits alone, so this cannot happen; refuse anyway.
    throw recover::RecoveryError("Invalid compressed number.");
  }
  // A zero result is accepted only when every digit is zero, so a record of all-zero digits with
  // "-" decodes to negative zero, while a tiny nonzero value refuses.
  require(
      value != 0.0 || (!has_nonzero_digit(integer.decimal) && !has_nonzero_digit(fraction_digits)),
      "Numeric underflow is unsupported.");
  Json number(value);
  // Infinity from the overflow branch, and any magnitude above MAX_SAFE_INTEGER, are refused here.
  require_safe_number(number);
  return number;
}

}  // namespace

void require_safe_number(const Json& number) {
  if (const recover::JsonInteger* integer = number.as_integer()) {
    const std::string_view digits = integer->digits;
    const std::string_view magnitude = digits.starts_with('-') ? digits.substr(1) : digits;
    // "0" passes, while "-0" fails because its magnitude is shorter than its text, and "007" fails
    // on its leading zero.
    const bool canonical =
        !magnitude.empty() && magnitude.find_first_not_of("0123456789") == std::string_view::npos &&
        (magnitude.front() != '0' || (magnitude.size() == 1 && magnitude.size() == digits.size()));
    if (!canonical) throw recover::MalformedData("integer is not in decimal form");
    require(!exceeds(magnitude, MAX_SAFE_INTEGER), "Unsafe JSON number.");
    return;
  }
  const double* floating = number.as_float();
  // The cast is exact, because MAX_SAFE_INTEGER fits in a double; so 2 to the power 53 as a float
  // is refused.
  require(floating != nullptr && std::isfinite(*floating) &&
              std::fabs(*floating) <= static_cast<double>(MAX_SAFE_INTEGER),
          "Unsafe JSON number.");
}

Json decode_number(std::string_view record) {
  require(record.starts_with(NUMBER_PREFIX), "Invalid compressed number.");
  record.remove_prefix(NUMBER_PREFIX.size());
  std::array<std::string_view, MAX_GROUPS> texts;
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    // The test runs before each group is stored, so a fourth group refuses instead of writing past
    // the array.
    require(count < MAX_GROUPS, "Invalid compressed number.");
    const std::size_t end = record.find(GROUP_SEPARATOR, start);
    // When no separator follows, npos takes the rest of the record as the last group.
    texts[count] = record.substr(start, end == std::string_view::npos ? end : end - start);
    ++count;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const Group integer = read_group(texts[0], true);
  if (count == 1) {
    Json number(recover::JsonInteger{
        integer.negative && integer.decimal != "0" ? "-" + integer.decimal : integer.decimal});
    require_safe_number(number);
    return number;
  }
  const Group fraction = read_group(texts[1], false);
  if (count == 2) return decode_float(integer, fraction, nullptr);
  const Group exponent = read_group(texts[2], true);
  return decode_float(integer, fraction, &exponent);
}

std::string encode_number(const Json& number) {
  require_safe_number(number);
  const recover::JsonInteger* integer = number.as_integer();
  // Floating numbers use dump_json's text, so the record follows its fixed or exponent notation.
  const std::string text = integer != nullptr ? integer->digits : recover::dump_json(number);

  std::string_view rest = text;
  std::string record(NUMBER_PREFIX);
  if (rest.starts_with('-')) {
    record += '-';
    rest.remove_prefix(1);
  }
  const std::size_t e_at = rest.find('e');
  const std::string_view mantissa = rest.substr(0, e_at);
  const std::size_t point_at = mantissa.find('.');
  record += write_group(mantissa.substr(0, point_at));
  if (point_at == std::string_view::npos && e_at == std::string_view::npos) return record;

  std::string fraction(point_at == std::string_view::npos ? std::string_view()
                                                          : mantissa.substr(point_at + 1));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (fraction.empty()) fraction.push_back('0');
  std::reverse(fraction.begin(), fraction.end());
  record += GROUP_SEPARATOR;
  record += write_group(fraction);
  if (e_at == std::string_view::npos) return record;

  std::string_view exponent = rest.substr(e_at + 1);
  record += GROUP_SEPARATOR;
  // A "+" sign is dropped and a "-" kept. Leading zeros of the exponent, as in "05", vanish in
  // base62_from_decimal.
  if (exponent.starts_with('-')) record += '-';
  if (exponent.starts_with('-') || exponent.starts_with('+')) exponent.remove_prefix(1);
  record += write_group(exponent);
  return record;
}

}  // namespace corvane::surgery_plan
