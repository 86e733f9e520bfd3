// The graph rewrite of a context replacement: the recovered thread takes the
// source conversation's place in the saved list.
//
// Everything is appended; no record is changed or removed. The replacement
// conversation, the new conversation map, the selection (when the source was
// selected), the pins (when present) and a new root are added at the end of the
// table, and every other conversation keeps its reference.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "recover/base/json.h"
#include "recover/state_value.h"
#include "surgery_plan/codec.h"

namespace corvane::context_plan {

struct RewrittenState {
  std::string state_value;                 // the modified state value
  std::optional<std::string> selected_id;  // the selection afterwards
};

// Rewrites `state`, whose root object has the members `root` and whose conversation
// map has the members `conversations` (`source_id` among them, `replacement_id`
// not), in this order:
//   1. appends `replacement` with encode;
//   2. appends the new map: the same keys and references, the source's key and
//      reference replaced at their position by `replacement_id` and the new one;
//   3. reads the selection, which must be none or a key of `conversations`
//      ("Invalid active conversation."); a selected source becomes the replacement,
//      through a new string record;
//   4. when the root has pins: decodes them; an array has every element equal to
//      the source id replaced, an object has the member named by it renamed in
//      place, anything else refuses ("Unsupported pin state."); appends the result
//      even when nothing changed;
//   5. requires each of messageQueue, queueStatus and subagents that the root has
//      to decode to an empty value ("Pending workspace execution state; no changes
//      made.");
//   6. appends a new root with the root's members in order and their current
//      references, and writes the state value.
// The refusals of encode, decode and object_refs pass through. A root without
// currentConversationId throws MalformedData. On a refusal, `state` holds appended
// records and must be discarded.
[[nodiscard]] RewrittenState rewrite_state(recover::StateValue& state,
                                           const surgery_plan::Fields& root,
                                           const surgery_plan::Fields& conversations,
                                           std::string_view source_id,
                                           std::string_view replacement_id,
                                           const recover::Json& replacement);

}  // namespace corvane::context_plan
