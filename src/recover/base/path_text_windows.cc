// Paths as text where the native form is UTF-16 (Windows).
#include "recover/base/path_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "recover/base/utf8.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t HIGH_FIRST = 0xD800;
constexpr std::uint32_t HIGH_LAST = 0xDBFF;
constexpr std::uint32_t LOW_FIRST = 0xDC00;
constexpr std::uint32_t LOW_LAST = 0xDFFF;
constexpr std::uint32_t FIRST_SUPPLEMENTARY = 0x10000;
constexpr wchar_t REPLACEMENT_CHARACTER = 0xFFFD;

// Read as an unsigned 16-bit value, so the surrogate range tests hold whatever the signedness of
// wchar_t.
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
    // A high surrogate pairs only with a low surrogate right after it; the size test keeps i + 1
    // inside the text.
    if (unit >= HIGH_FIRST && unit <= HIGH_LAST && units.size() - i > 1) {
      const std::uint32_t next = unit_at(units, i + 1);
      if (next >= LOW_FIRST && next <= LOW_LAST) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the low unit is then
        // skipped.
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
    // Surrogates are allowed, so a lone surrogate written by path_text comes back as the same
    // single unit.
    const std::optional<utf8::Decoded> decoded = utf8::decode(text, pos, true);
    if (!decoded) {
      // Only the one bad byte is replaced by U+FFFD and skipped; decoding resumes at the next
      // byte.
      units.push_back(REPLACEMENT_CHARACTER);
      ++pos;
      continue;
    }
    const std::uint32_t code_point = decoded->code_point;
    if (code_point >= FIRST_SUPPLEMENTARY) {
      // U+1F600 gives offset 0xF600: high D800 + 0x3D = D83D, low DC00 + 0x200 = DE00.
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

}  // namespace corvane::recover
