// Text helpers of the window's projections: lenient percent-decoding of a stored
// location's path and Unicode white-space handling.
//
// Texts are UTF-8 in the generalised form that JSON texts use (surrogate code
// points may appear); nothing here refuses anything.
#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

// `text` with every "%" followed by two hexadecimal digits replaced by that byte;
// a "%" without them stays as it is. Escapes are decoded only within stretches of
// ASCII text, and the bytes of each such stretch are read as UTF-8 in which every
// undecodable sequence (the longest prefix of a valid sequence, or one byte)
// becomes U+FFFD. Characters outside ASCII pass through unchanged.
[[nodiscard]] std::string decode_percent_lenient(std::string_view text);

// The pieces of `text` between runs of Unicode white space, joined with single
// spaces: surrounding white space goes, inner runs shrink to one space. A byte
// sequence that does not decode counts as a visible character.
[[nodiscard]] std::string collapse_white_space(std::string_view text);

// `text` without leading and trailing Unicode white space.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace corvane::app
