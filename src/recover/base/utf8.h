// Code-point level UTF-8 used by the JSON reader and writer.
//
// "Generalised" UTF-8 is UTF-8 in which surrogate code points (U+D800 to U+DFFF)
// may appear, each as its own three-byte sequence; overlong forms and values
// above U+10FFFF are refused in both forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::recover::utf8 {

// The longest sequence: four bytes.
inline constexpr std::size_t MAX_LENGTH = 4;

// Writes the (generalised) UTF-8 form of `code_point`, which must be at most
// U+10FFFF, to `out` (room for MAX_LENGTH bytes) and returns its length.
std::size_t encode(char* out, std::uint32_t code_point);

// Appends the (generalised) UTF-8 form of `code_point`, which must be at most U+10FFFF.
void append(std::string& out, std::uint32_t code_point);

struct Decoded {
  std::uint32_t code_point;
  std::size_t length;  // bytes consumed
};

// Decodes the sequence starting at text[pos] (pos < text.size()). Returns nothing
// for a malformed, truncated or overlong sequence, or for a surrogate unless
// `allow_surrogates` is set.
[[nodiscard]] std::optional<Decoded> decode(std::string_view text, std::size_t pos,
                                            bool allow_surrogates);

// True when every sequence of `text` decodes (with or without surrogates).
[[nodiscard]] bool valid(std::string_view text, bool allow_surrogates);

// The number of code points of a well-formed (generalised) UTF-8 text: every byte
// that does not continue a sequence starts one.
[[nodiscard]] std::size_t code_point_count(std::string_view text);

inline constexpr bool is_surrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace corvane::recover::utf8
