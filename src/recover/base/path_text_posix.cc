// Paths as text where the native form is bytes (POSIX systems).
#include "recover/base/path_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "recover/base/utf8.h"

namespace corvane::recover {

namespace fs = std::filesystem;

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

}  // namespace corvane::recover
