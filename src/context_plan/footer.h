// The closing section of the recovered thread: the last saved user prompt,
// repeated inside a fence as text that was not sent again.
#pragma once

#include <span>
#include <string>

#include "recover/base/json.h"

namespace corvane::context_plan {

// "## Continue from here — last saved user prompt\n\n" followed by either
//  - "Copied from saved history; not sent again. Responses and historical tool
//    activity after this prompt remain above.\n\n", the prompt fenced, and
//    "\n\nReview this recovery context, then write a new message when ready. No
//    pending action has been resumed.", for the last exchange (going backwards)
//    whose `hidden` is empty and whose `request_message` is text and not blank
//    (Unicode white space, see is_blank); or
//  - "No standalone user prompt could be identified in the saved exchanges.
//    Review the recovered context above before writing a new message. No prompt
//    was inferred or sent." when no exchange qualifies.
// Exchanges that do not qualify (non-objects included) are passed over, never
// refused. The prompt is copied exactly as saved.
[[nodiscard]] std::string continuation_footer(std::span<const recover::Json> exchanges);

}  // namespace corvane::context_plan
