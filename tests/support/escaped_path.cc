#include "support/escaped_path.h"

#include <cstddef>
#include <string>

namespace corvane::testing {

std::filesystem::path escaped_path(std::string_view text) {
  // U+DC80 to U+DCFF are ED B2 80 to ED B3 BF: the low six bits of the two last
  // bytes, less 0xC00, are the byte.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool escape = byte(i) == 0xED && text.size() - i >= 3 &&
                        (byte(i + 1) == 0xB2 || byte(i + 1) == 0xB3) &&
                        (byte(i + 2) & 0xC0) == 0x80;
    if (!escape) {
      bytes.push_back(text[i]);
      continue;
    }
    const unsigned value = ((byte(i + 1) & 0x3FU) << 6 | (byte(i + 2) & 0x3FU)) - 0xC00U;
    bytes.push_back(static_cast<char>(value));
    i += 2;
  }
  return std::filesystem::path(bytes);
}

}  // namespace corvane::testing
