// Value tests shared by the transcript renderer and the context planners.
//
// "Empty" and "blank" are the recovery's own notions, not JSON's: they decide
// which optional members of a saved exchange are rendered or must be refused,
// and which saved prompt the continuation footer may quote.
#pragma once

#include <optional>
#include <string_view>

#include "recover/base/json.h"

namespace corvane::context_plan {

// True for an absent member (nullptr), null, false, a number equal to zero (0, 0.0
// and -0.0 alike), the empty text, an empty array and an empty object.
[[nodiscard]] bool is_empty(const recover::Json* value);
[[nodiscard]] inline bool is_empty(const recover::Json& value) { return is_empty(&value); }

// The member `key` of `object` moved out, null when absent or when `object` is not
// an object. The member is left moved-from and must not be read again: for the
// planners' own materialised copies, whose large members need no copy.
[[nodiscard]] recover::Json take_member(recover::Json& object, std::string_view key);

// True for a Unicode white-space code point: U+0009 to U+000D, U+001C to U+0020,
// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000. (U+200B ZERO WIDTH SPACE is not white space.)
[[nodiscard]] bool is_white_space(char32_t code_point);

// True when `text` (generalised UTF-8) is empty or holds white space only. A byte
// sequence that does not decode counts as a visible character.
[[nodiscard]] bool is_blank(std::string_view text);

// A node's `type` as a small whole number, compared by numeric value: 10 and 10.0
// are the same type, false and true count as 0 and 1. Returns nothing when the
// node is not an object, has no `type`, or its type is not a whole number from 0
// to 99 (no node type the recovery knows lies outside that range).
[[nodiscard]] std::optional<int> node_type(const recover::Json& node);

}  // namespace corvane::context_plan
