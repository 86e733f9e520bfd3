// Hexadecimal digits of ASCII text, as identifiers, escapes and percent-encodings
// write them.
#pragma once

namespace corvane::recover {

// The value of the hexadecimal digit `c` (either case), or -1 when it is none.
[[nodiscard]] constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[nodiscard]] constexpr bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

}  // namespace corvane::recover
