#include "app/display_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "context_plan/values.h"
#include "recover/base/hex.h"
#include "recover/base/utf8.h"

namespace corvane::app {

namespace {

constexpr std::uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

[[nodiscard]] bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The bytes that one ASCII stretch stands for.
[[nodiscard]] std::string unescape(std::string_view stretch) {
  std::string bytes;
  bytes.reserve(stretch.size());
  for (std::size_t i = 0; i < stretch.size(); ++i) {
    if (stretch[i] == '%' && stretch.size() - i >= 3) {
      const int high = recover::hex_digit_value(stretch[i + 1]);
      const int low = recover::hex_digit_value(stretch[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(stretch[i]);
  }
  return bytes;
}

// The allowed range of the byte after the lead byte `lead` of a multi-byte
// sequence (strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF),
// with the sequence's length; none for a byte that cannot lead.
struct LeadRule {
  std::size_t length;
  unsigned char low;
  unsigned char high;
};

[[nodiscard]] std::optional<LeadRule> lead_rule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return LeadRule{2, 0x80, 0xBF};
  if (lead == 0xE0) return LeadRule{3, 0xA0, 0xBF};
  if (lead == 0xED) return LeadRule{3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return LeadRule{3, 0x80, 0xBF};
  if (lead == 0xF0) return LeadRule{4, 0x90, 0xBF};
  if (lead == 0xF4) return LeadRule{4, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return LeadRule{4, 0x80, 0xBF};
  return std::nullopt;
}

// How many bytes from `pos` form the longest prefix of a valid sequence; at least 1.
// Requires that no valid sequence starts at `pos`.
[[nodiscard]] std::size_t invalid_length(std::string_view bytes, std::size_t pos) {
  const std::optional<LeadRule> rule = lead_rule(static_cast<unsigned char>(bytes[pos]));
  if (!rule) return 1;
  std::size_t length = 1;
  while (length < rule->length && pos + length < bytes.size()) {
    const auto next = static_cast<unsigned char>(bytes[pos + length]);
    const bool fits =
        length == 1 ? (next >= rule->low && next <= rule->high) : (next >= 0x80 && next <= 0xBF);
    if (!fits) break;
    ++length;
  }
  return length;
}

// Appends `bytes` read as strict UTF-8, undecodable sequences as U+FFFD.
void append_replacing(std::string& out, std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (const auto decoded = recover::utf8::decode(bytes, pos, false)) {
      out.append(bytes.substr(pos, decoded->length));
      pos += decoded->length;
    } else {
      recover::utf8::append(out, REPLACEMENT_CHARACTER);
      pos += invalid_length(bytes, pos);
    }
  }
}

// One code point or undecodable byte of `text` at `pos`: its length and whether it
// is white space.
struct Unit {
  std::size_t length;
  bool white;
};

[[nodiscard]] Unit unit_at(std::string_view text, std::size_t pos) {
  if (const auto decoded = recover::utf8::decode(text, pos, true)) {
    return {decoded->length, context_plan::is_white_space(decoded->code_point)};
  }
  return {1, false};
}

}  // namespace

std::string decode_percent_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const bool ascii = is_ascii(text[pos]);
    const auto end = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end(),
                                  [ascii](char c) { return is_ascii(c) != ascii; });
    const auto next = static_cast<std::size_t>(end - text.begin());
    const std::string_view stretch = text.substr(pos, next - pos);
    if (ascii) {
      append_replacing(out, unescape(stretch));
    } else {
      out.append(stretch);
    }
    pos = next;
  }
  return out;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Unit unit = unit_at(text, pos);
    if (unit.white) {
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(text.substr(pos, unit.length));
    }
    pos += unit.length;
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last visible unit
  bool seen = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Unit unit = unit_at(text, pos);
    if (!unit.white) {
      if (!seen) begin = pos;
      seen = true;
      end = pos + unit.length;
    }
    pos += unit.length;
  }
  return seen ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace corvane::app
