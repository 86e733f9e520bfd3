#include "recover/path_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "recover/utf8.h"

namespace corvane::recover {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

constexpr std::uint32_t HIGH_FIRST = 0xD800;
constexpr std::uint32_t HIGH_LAST = 0xDBFF;
constexpr std::uint32_t LOW_FIRST = 0xDC00;
constexpr std::uint32_t LOW_LAST = 0xDFFF;
constexpr std::uint32_t FIRST_SUPPLEMENTARY = 0x10000;
constexpr wchar_t REPLACEMENT_CHARACTER = 0xFFFD;

[[nodiscard]] std::uint32_t unit_at(const std::wstring& units, std::size_t i) {
  return static_cast<std::uint16_t>(units[i]);
}

}  // namespace

std::string path_text(const fs::path& path) {
  const std::wstring& units = path.native();
  std::string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t unit = unit_at(units, i);
    if (unit >= HIGH_FIRST && unit <= HIGH_LAST && units.size() - i > 1) {
      const std::uint32_t next = unit_at(units, i + 1);
      if (next >= LOW_FIRST && next <= LOW_LAST) {
        utf8::append(text, FIRST_SUPPLEMENTARY + ((unit - HIGH_FIRST) << 10) + (next - LOW_FIRST));
        ++i;
        continue;
      }
    }
    // Unpaired surrogates included: generalised UTF-8 holds them.
    utf8::append(text, unit);
  }
  return text;
}

fs::path text_path(std::string_view text) {
  std::wstring units;
  units.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<utf8::Decoded> decoded = utf8::decode(text, pos, true);
    if (!decoded) {
      units.push_back(REPLACEMENT_CHARACTER);
      ++pos;
      continue;
    }
    const std::uint32_t code_point = decoded->code_point;
    if (code_point >= FIRST_SUPPLEMENTARY) {
      const std::uint32_t offset = code_point - FIRST_SUPPLEMENTARY;
      units.push_back(static_cast<wchar_t>(HIGH_FIRST + (offset >> 10)));
      units.push_back(static_cast<wchar_t>(LOW_FIRST + (offset & 0x3FF)));
    } else {
      units.push_back(static_cast<wchar_t>(code_point));
    }
    pos += decoded->length;
  }
  return fs::path(std::move(units));
}

#else

namespace {

// U+DC00 + b stands for the byte b; only b >= 0x80 is ever escaped, since every
// byte below is a whole UTF-8 sequence.
constexpr std::uint32_t ESCAPE_BASE = 0xDC00;
constexpr std::uint32_t FIRST_ESCAPE = 0xDC80;
constexpr std::uint32_t LAST_ESCAPE = 0xDCFF;

}  // namespace

std::string path_text(const fs::path& path) {
  const std::string& bytes = path.native();
  std::string text;
  text.reserve(bytes.size());
  std::size_t pos = 0;
  // Each pass consumes at least one byte, so the loop ends.
  while (pos < bytes.size()) {
    // Strict decoding: an encoded surrogate (ED A0..BF xx) is not UTF-8, so its
    // bytes are escaped one by one, and an escape in the text always stands for a
    // byte.
    if (const std::optional<utf8::Decoded> decoded = utf8::decode(bytes, pos, false)) {
      text.append(bytes, pos, decoded->length);
      pos += decoded->length;
    } else {
      utf8::append(text, ESCAPE_BASE + static_cast<std::uint8_t>(bytes[pos]));
      ++pos;
    }
  }
  return text;
}

fs::path text_path(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<utf8::Decoded> decoded = utf8::decode(text, pos, true);
    if (!decoded) {
      bytes.push_back(text[pos]);
      ++pos;
      continue;
    }
    const std::uint32_t code_point = decoded->code_point;
    if (code_point >= FIRST_ESCAPE && code_point <= LAST_ESCAPE) {
      bytes.push_back(static_cast<char>(code_point - ESCAPE_BASE));
    } else {
      bytes.append(text.substr(pos, decoded->length));
    }
    pos += decoded->length;
  }
  return fs::path(std::move(bytes));
}

#endif

}  // namespace corvane::recover
