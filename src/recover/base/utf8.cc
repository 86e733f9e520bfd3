/*
 * Encodes and decodes single UTF-8 sequences and checks whole texts. encode writes one code point
 * and append builds on it. decode reads one sequence, and valid walks a text with it after
 * skipping runs of ASCII. Surrogates encode like any value below U+10000, as three bytes, while
 * decode refuses them unless allow_surrogates is set.
 */
#include "recover/base/utf8.h"

#include <algorithm>

#include "recover/base/byte_words.h"

namespace corvane::recover::utf8 {

std::size_t encode(char* out, std::uint32_t c) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  // Example: U+00E9 takes this branch and gives C3 A9 (0xC0 | 3, then 0x80 | 0x29).
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void append(std::string& out, std::uint32_t c) {
  char bytes[MAX_LENGTH];
  out.append(bytes, encode(bytes, c));
}

std::optional<Decoded> decode(std::string_view text, std::size_t pos, bool allow_surrogates) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return Decoded{lead, 1};

  std::size_t length = 0;
  std::uint32_t code_point = 0;
  std::uint32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    minimum = 0x10000;
  } else {
    return std::nullopt;  // continuation byte, overlong two-byte lead, or beyond U+10FFFF
  }
  // Checked before any continuation byte is read; the precondition pos < text.size() keeps the
  // subtraction from wrapping.
  if (length > text.size() - pos) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  // Overlong three- and four-byte forms pass the lead test and are caught here: E0 80 80 decodes
  // to 0, below the minimum 0x800.
  if (code_point < minimum || code_point > 0x10FFFF) return std::nullopt;
  if (!allow_surrogates && is_surrogate(code_point)) return std::nullopt;
  return Decoded{code_point, length};
}

std::size_t code_point_count(std::string_view text) {
  // Counts the bytes whose top two bits are not 10: "é!" (C3 A9 21) gives 2.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  }));
}

bool valid(std::string_view text, bool allow_surrogates) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Skip ASCII a block, then eight bytes, at a time: most of what is checked is
    // ASCII.
    while (text.size() - pos >= byte_words::BLOCK && byte_words::ascii_block(text.data() + pos)) {
      pos += byte_words::BLOCK;
    }
    while (text.size() - pos >= 8) {
      if ((byte_words::load(text.data() + pos) & byte_words::HIGH_BITS) != 0) break;
      pos += 8;
    }
    // After the word scans, either fewer than eight bytes remain or the word at pos holds a
    // non-ASCII byte; from here each byte is taken alone or as a whole sequence.
    if (pos == text.size()) break;
    if (static_cast<std::uint8_t>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const auto decoded = decode(text, pos, allow_surrogates);
    if (!decoded) return false;
    pos += decoded->length;
  }
  return true;
}

}  // namespace corvane::recover::utf8
