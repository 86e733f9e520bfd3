// Readable rendering of any saved JSON value, and the collapsed "historical"
// blocks built from it.
//
// A value becomes a sequence of blocks, one per leaf: each container level adds a
// bold heading naming the member (or "Item N" for array elements), and every leaf
// is a fenced block of its text or its canonical JSON. Texts of the members
// "input_json" and "rich_text_json_repr" that hold a JSON object or array are
// shown as those fields rather than as one long line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "context_plan/layout.h"
#include "recover/base/json.h"

namespace corvane::context_plan {

// The deepest level field_blocks renders. One level is added per object member,
// per array element and per text parsed as JSON; the top value is at level 0.
inline constexpr std::size_t FIELD_NESTING_LIMIT = 60;

// Renders `value` at nesting level `depth` under `label` (no heading when empty):
//  - a non-empty object or array: the heading, then the blocks of its members
//    (labelled with their names) or elements ("Item 1", "Item 2", ...), joined
//    with "\n\n";
//  - text: the heading and the fenced text, except that under the label
//    "input_json" or "rich_text_json_repr" a text that parses as a JSON object or
//    array gives the heading and the blocks of the parsed value;
//  - anything else: the heading and the fenced canonical JSON ("5", "true",
//    "null", "{}", "[]", "2.5", "1e-05", ...).
// Refuses with "Historical display exceeds nesting limit." when any level exceeds
// FIELD_NESTING_LIMIT. Throws MalformedData for a non-finite number.
[[nodiscard]] std::string field_blocks(const recover::Json& value, std::string_view label = {},
                                       std::size_t depth = 0);

// `disclosure` labelled `label` + " — expand to view" over `field_blocks(value)`.
[[nodiscard]] std::string historical(std::string_view label, const recover::Json& value);

// The historical block of `value` in `layout`: as above for Layout::Markdown; for
// Layout::LabelledJson `label`, ":\n" and the canonical JSON of `value`, with no
// nesting limit of its own. Throws MalformedData for a non-finite number.
[[nodiscard]] std::string historical(std::string_view label, const recover::Json& value,
                                     Layout layout);

}  // namespace corvane::context_plan
