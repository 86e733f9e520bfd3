#include "cli/shell_word.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "recover/base/path_text.h"
#include "recover/base/utf8.h"

namespace corvane::cli {

namespace {

[[nodiscard]] bool needs_no_quotes(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

// Whether `c` is a control character: C0, DEL or C1.
[[nodiscard]] bool is_control(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The printable sequence at `pos`, its length; nothing for a control character
// or bytes that are not UTF-8.
[[nodiscard]] std::optional<std::size_t> printable_at(std::string_view bytes, std::size_t pos) {
  const std::optional<recover::utf8::Decoded> decoded =
      recover::utf8::decode(bytes, pos, /*allow_surrogates=*/false);
  if (!decoded || is_control(decoded->code_point)) return std::nullopt;
  return decoded->length;
}

[[nodiscard]] bool all_printable(std::string_view bytes) {
  // Each pass consumes at least one byte or returns.
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::optional<std::size_t> length = printable_at(bytes, pos);
    if (!length) return false;
    pos += *length;
  }
  return true;
}

[[nodiscard]] std::string single_quoted(std::string_view bytes) {
  std::string word = "'";
  for (const char c : bytes) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

[[nodiscard]] std::string ansi_c_quoted(std::string_view bytes) {
  constexpr std::string_view DIGITS = "0123456789abcdef";
  std::string word = "$'";
  // Each pass consumes at least one byte.
  for (std::size_t pos = 0; pos < bytes.size();) {
    const char c = bytes[pos];
    if (c == '\\' || c == '\'') {
      word.append({'\\', c});
      ++pos;
    } else if (const std::optional<std::size_t> length = printable_at(bytes, pos)) {
      word.append(bytes.substr(pos, *length));
      pos += *length;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      word.append({'\\', 'x', DIGITS[byte >> 4], DIGITS[byte & 0xF]});
      ++pos;
    }
  }
  return word + "'";
}

}  // namespace

std::string shell_word(std::string_view bytes) {
  if (!bytes.empty() && std::all_of(bytes.begin(), bytes.end(), needs_no_quotes)) {
    return std::string(bytes);
  }
  if (all_printable(bytes)) return single_quoted(bytes);
  return ansi_c_quoted(bytes);
}

std::string shell_path(const std::filesystem::path& path) {
#ifdef _WIN32
  return shell_word(recover::path_text(path));
#else
  return shell_word(path.native());
#endif
}

}  // namespace corvane::cli
