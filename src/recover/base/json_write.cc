// The one canonical JSON form. Digests of dumped JSON are compared across runs
// and against backups, so every value has exactly one spelling: ASCII only, no
// white space outside strings, members in their own order, floats in the shortest
// form that reads back as the same double.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "recover/base/byte_words.h"
#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/base/utf8.h"

namespace corvane::recover {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Bytes written as they are inside a string: printable ASCII but the quote and
// the backslash.
constexpr std::array<bool, 256> PLAIN = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c <= 0x7E; ++c) plain[c] = true;
  plain['"'] = false;
  plain['\\'] = false;
  return plain;
}();

// What each byte of a text becomes: 1 (itself), 2 (a short escape such as \n),
// 6 (\u00XX, or a \uXXXX escape for the code point a two- or three-byte
// sequence starts), 12 (a surrogate pair for a four-byte sequence) or 0 (a
// continuation byte, counted with its lead). Exact for UTF-8; for anything else
// only a size to reserve, as the writer refuses it.
constexpr std::array<std::uint8_t, 256> WIDTH = [] {
  std::array<std::uint8_t, 256> width{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x80) {
      width[c] = c < 0x20 || c == 0x7F ? 6 : 1;
    } else if (c < 0xC0) {
      width[c] = 0;
    } else if (c < 0xF0) {
      width[c] = 6;
    } else {
      width[c] = 12;
    }
  }
  for (const char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) {
    width[static_cast<std::uint8_t>(c)] = 2;
  }
  return width;
}();

// Whether all eight bytes of `word` are written as they are.
[[nodiscard]] constexpr bool all_plain(std::uint64_t word) {
  using namespace byte_words;
  const std::uint64_t escaped = bytes_below(word, 0x20) | bytes_equal(word, '"') |
                                bytes_equal(word, '\\') | bytes_equal(word, 0x7F) |
                                (word & HIGH_BITS);
  return escaped == 0;
}

// The end of the run of plain bytes of `text` that starts at `pos`, eight bytes a
// step while they are all plain.
[[nodiscard]] std::size_t plain_run_end(std::string_view text, std::size_t pos) {
  while (text.size() - pos >= 8 && all_plain(byte_words::load(text.data() + pos))) pos += 8;
  while (pos < text.size() && PLAIN[static_cast<std::uint8_t>(text[pos])]) ++pos;
  return pos;
}

// The length of `text` written as a JSON string, without its quotes.
[[nodiscard]] std::size_t written_length(std::string_view text) {
  std::size_t length = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t run_end = plain_run_end(text, pos);
    length += run_end - pos;
    if (run_end == text.size()) break;
    length += WIDTH[static_cast<std::uint8_t>(text[run_end])];
    pos = run_end + 1;
  }
  return length;
}

void append_unit_escape(std::string& out, std::uint32_t unit) {
  const char escape[6] = {'\\',
                          'u',
                          HEX_DIGITS[(unit >> 12) & 0xF],
                          HEX_DIGITS[(unit >> 8) & 0xF],
                          HEX_DIGITS[(unit >> 4) & 0xF],
                          HEX_DIGITS[unit & 0xF]};
  out.append(escape, sizeof escape);
}

void write_text(std::string& out, std::string_view text,
                JsonStringRoom room = JsonStringRoom::Measured) {
  // A long text (a whole compressed graph) is measured first, escapes included,
  // so that the output grows once for it rather than on the way. The room grows
  // at least geometrically: reserving just enough for each of many long texts
  // would copy the output once per text.
  constexpr std::size_t RESERVE_FROM = 4096;
  if (room == JsonStringRoom::Measured && text.size() >= RESERVE_FROM) {
    if (const std::size_t needed = out.size() + written_length(text) + 2; needed > out.capacity()) {
      out.reserve(std::max(needed, 2 * out.capacity()));
    }
  }
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t run_start = pos;
    pos = plain_run_end(text, pos);
    out.append(text.data() + run_start, pos - run_start);
    if (pos == text.size()) break;
    const char c = text[pos];
    switch (c) {
      case '"':
        out.append("\\\"");
        ++pos;
        continue;
      case '\\':
        out.append("\\\\");
        ++pos;
        continue;
      case '\b':
        out.append("\\b");
        ++pos;
        continue;
      case '\f':
        out.append("\\f");
        ++pos;
        continue;
      case '\n':
        out.append("\\n");
        ++pos;
        continue;
      case '\r':
        out.append("\\r");
        ++pos;
        continue;
      case '\t':
        out.append("\\t");
        ++pos;
        continue;
      default:
        break;
    }
    const auto decoded = utf8::decode(text, pos, true);
    if (!decoded) throw MalformedData("text is not UTF-8");
    pos += decoded->length;
    const std::uint32_t code_point = decoded->code_point;
    if (code_point > 0xFFFF) {
      const std::uint32_t offset = code_point - 0x10000;
      append_unit_escape(out, 0xD800 + (offset >> 10));
      append_unit_escape(out, 0xDC00 + (offset & 0x3FF));
    } else {
      append_unit_escape(out, code_point);
    }
  }
  out.push_back('"');
}

// Shortest round-trip digits, written in fixed notation when the decimal exponent
// of the first digit is in [-4, 16) and in exponent notation otherwise.
void write_float(std::string& out, double value) {
  if (!std::isfinite(value)) throw MalformedData("non-finite float");
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // scientific is "[-]d[.ddd]e(+|-)dd"
  const std::size_t e_at = scientific.find('e');
  const bool negative = scientific.front() == '-';
  std::string digits;
  for (const char c : scientific.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0))) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::from_chars(scientific.data() + e_at + (scientific[e_at + 1] == '+' ? 2 : 1),
                  scientific.data() + scientific.size(), exponent);

  if (negative) out.push_back('-');
  const int count = static_cast<int>(digits.size());
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out.append("0.");
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits);
    } else if (exponent + 1 >= count) {
      out.append(digits);
      out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
      out.append(".0");
    } else {
      out.append(digits, 0, static_cast<std::size_t>(exponent) + 1);
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(exponent) + 1);
    }
    return;
  }
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) out.push_back('0');
  out.append(std::to_string(magnitude));
}

// Integers built by the program are checked for the canonical decimal form that
// the reader produces: "0", or an optional minus and digits without a leading zero.
void write_integer(std::string& out, std::string_view digits) {
  const std::string_view magnitude = digits.starts_with('-') ? digits.substr(1) : digits;
  const bool canonical =
      !magnitude.empty() && magnitude.find_first_not_of("0123456789") == std::string_view::npos &&
      (magnitude.front() != '0' || (magnitude.size() == 1 && magnitude.size() == digits.size()));
  if (!canonical) throw MalformedData("integer is not in decimal form");
  out.append(digits);
}

void write_value(std::string& out, const Json& value) {
  switch (value.kind()) {
    case JsonKind::Null:
      out.append("null");
      return;
    case JsonKind::Boolean:
      out.append(*value.as_boolean() ? "true" : "false");
      return;
    case JsonKind::Integer:
      write_integer(out, value.as_integer()->digits);
      return;
    case JsonKind::Float:
      write_float(out, *value.as_float());
      return;
    case JsonKind::Text:
      write_text(out, *value.as_text());
      return;
    case JsonKind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Json& item : *value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, item);
      }
      out.push_back(']');
      return;
    }
    case JsonKind::Object: {
      out.push_back('{');
      bool first = true;
      for (const JsonMember& member : *value.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_text(out, member.name);
        out.push_back(':');
        write_value(out, member.value);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

std::string dump_json(const Json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

void dump_json_to(std::string& out, const Json& value) { write_value(out, value); }

void dump_json_string_to(std::string& out, std::string_view text, JsonStringRoom room) {
  write_text(out, text, room);
}

}  // namespace corvane::recover
