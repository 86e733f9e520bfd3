#include "recover/graph_reference.h"

#include <array>
#include <cstdint>

#include "recover/base/errors.h"

namespace corvane::recover {

namespace {

constexpr std::size_t BASE = GRAPH_ALPHABET.size();
constexpr std::int8_t NOT_A_DIGIT = -1;
constexpr std::size_t SHORT_REFERENCE = 4;

// Digit value of each byte, NOT_A_DIGIT for bytes outside the alphabet.
constexpr std::array<std::int8_t, 256> make_digit_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = NOT_A_DIGIT;
  for (std::size_t i = 0; i < GRAPH_ALPHABET.size(); ++i) {
    table[static_cast<unsigned char>(GRAPH_ALPHABET[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr std::array<std::int8_t, 256> DIGITS = make_digit_table();

}  // namespace

std::optional<std::size_t> decode_graph_reference(std::string_view reference,
                                                  std::size_t table_size, bool nullable) {
  // The common case first: a short numeral inside the table. Four digits stay far
  // below 64 bits, and a numeral is at least each of its prefixes, so a value
  // inside the table passes every check below; anything else takes them in order.
  if (!reference.empty() && reference.size() <= SHORT_REFERENCE) {
    std::size_t index = 0;
    bool digits = true;
    for (const char c : reference) {
      const std::int8_t digit = DIGITS[static_cast<unsigned char>(c)];
      digits = digits && digit != NOT_A_DIGIT;
      index = index * BASE + static_cast<std::uint8_t>(digit);
    }
    if (digits && index < table_size) return index;
  }
  if (is_null_reference(reference)) {
    require(nullable, "Unexpected null reference.");
    return std::nullopt;
  }
  // Every character is tested before the length, so an oversized reference with a
  // stray character is reported as malformed.
  for (const char c : reference) {
    require(DIGITS[static_cast<unsigned char>(c)] != NOT_A_DIGIT, "Malformed graph reference.");
  }
  require(reference.size() <= MAX_GRAPH_REFERENCE_LENGTH, "Oversized graph reference.");
  // Sixteen base-62 digits exceed 64 bits. Each prefix of the numeral is at most its
  // whole value, so every prefix must already name a record; checking that before
  // each step keeps the arithmetic inside the table's range.
  require(table_size != 0, "Graph reference out of bounds.");
  const std::size_t last = table_size - 1;
  std::size_t index = 0;
  for (const char c : reference) {
    // Every character was checked to be a digit above, so the value is not negative.
    const auto digit =
        static_cast<std::size_t>(static_cast<std::uint8_t>(DIGITS[static_cast<unsigned char>(c)]));
    require(digit <= last && index <= (last - digit) / BASE, "Graph reference out of bounds.");
    index = index * BASE + digit;
  }
  return index;
}

std::optional<std::size_t> decode_json_graph_reference(const Json& reference,
                                                       std::size_t table_size, bool nullable) {
  const std::string* text = reference.as_text();
  require(text != nullptr, "Non-string graph reference.");
  return decode_graph_reference(*text, table_size, nullable);
}

std::string encode_graph_reference(std::size_t index) {
  // 64 bits need at most 11 base-62 digits.
  std::array<char, 16> digits{};
  std::size_t count = 0;
  do {
    digits[count] = GRAPH_ALPHABET[index % BASE];
    ++count;
    index /= BASE;
  } while (index != 0 && count < digits.size());
  std::string text;
  text.reserve(count);
  for (std::size_t i = count; i > 0; --i) text.push_back(digits[i - 1]);
  return text;
}

}  // namespace corvane::recover
