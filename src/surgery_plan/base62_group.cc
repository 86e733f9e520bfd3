#include "surgery_plan/base62_group.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "recover/graph_reference.h"

namespace corvane::surgery_plan {

namespace {

using recover::GRAPH_ALPHABET;

constexpr std::uint64_t BASE = GRAPH_ALPHABET.size();
constexpr std::uint64_t LIMB_BASE = 1'000'000'000;
constexpr std::size_t LIMB_DIGITS = 9;
constexpr std::int8_t NOT_A_DIGIT = -1;

// A non-negative integer as limbs below LIMB_BASE, least significant first, without
// zero limbs at the top (so zero is the empty list).
using Limbs = std::vector<std::uint32_t>;

constexpr std::array<std::int8_t, 256> DIGIT_VALUES = [] {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = NOT_A_DIGIT;
  for (std::size_t i = 0; i < GRAPH_ALPHABET.size(); ++i) {
    table[static_cast<unsigned char>(GRAPH_ALPHABET[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}();

// Multiplies `limbs` by `factor` and adds `addend`; both are below BASE, so every
// intermediate stays below LIMB_BASE * BASE and every carry below BASE.
void multiply_add(Limbs& limbs, std::uint64_t factor, std::uint64_t addend) {
  std::uint64_t carry = addend;
  for (auto& limb : limbs) {
    const std::uint64_t value = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(value % LIMB_BASE);
    carry = value / LIMB_BASE;
  }
  if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
}

// Divides `limbs` by BASE in place and returns the remainder.
std::uint64_t divide_by_base(Limbs& limbs) {
  std::uint64_t remainder = 0;
  for (std::size_t i = limbs.size(); i > 0; --i) {
    const std::uint64_t value = remainder * LIMB_BASE + limbs[i - 1];
    limbs[i - 1] = static_cast<std::uint32_t>(value / BASE);
    remainder = value % BASE;
  }
  while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  return remainder;
}

}  // namespace

std::string decimal_from_base62(std::string_view numeral) {
  if (numeral.empty()) throw std::invalid_argument("empty base-62 numeral");
  Limbs limbs;
  // log(62) / log(10^9) is below 1/5: five base-62 digits never fill a limb.
  limbs.reserve(numeral.size() / 5 + 1);
  for (const char c : numeral) {
    const std::int8_t digit = DIGIT_VALUES[static_cast<unsigned char>(c)];
    if (digit == NOT_A_DIGIT) throw std::invalid_argument("not a base-62 digit");
    multiply_add(limbs, BASE, static_cast<std::uint64_t>(digit));
  }
  if (limbs.empty()) return "0";
  std::string text = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i > 0; --i) {
    const std::string limb = std::to_string(limbs[i - 1]);
    text.append(LIMB_DIGITS - limb.size(), '0');
    text.append(limb);
  }
  return text;
}

std::string base62_from_decimal(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    throw std::invalid_argument("not a decimal integer");
  }
  // Limbs are read from the right, nine digits at a time.
  Limbs limbs;
  limbs.reserve(digits.size() / LIMB_DIGITS + 1);
  for (std::size_t end = digits.size(); end > 0;) {
    const std::size_t start = end > LIMB_DIGITS ? end - LIMB_DIGITS : 0;
    std::uint32_t limb = 0;
    for (const char c : digits.substr(start, end - start)) {
      limb = limb * 10 + static_cast<std::uint32_t>(c - '0');
    }
    limbs.push_back(limb);
    end = start;
  }
  while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  if (limbs.empty()) return "0";
  std::string numeral;
  while (!limbs.empty()) numeral.push_back(GRAPH_ALPHABET[divide_by_base(limbs)]);
  std::reverse(numeral.begin(), numeral.end());
  return numeral;
}

}  // namespace corvane::surgery_plan
