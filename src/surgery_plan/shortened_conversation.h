// The source conversation of a shortened replacement and the replacement built
// from it.
//
// The source may carry only the members the planner understands; everything else
// must be empty. The replacement takes a fixed set of members in a fixed order and
// leaves behind what it does not keep (draft, tasks, selected model and the empty
// ones).
//
// Every refusal is a recover::RecoveryError with a fixed sentence.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "kv_readonly/conversation_records.h"
#include "recover/base/json.h"
#include "surgery_plan/shortened_remap.h"

namespace corvane::surgery_plan {

// The suffix of the replacement's name.
inline constexpr std::string_view NAME_SUFFIX = " (shortened)";

// Checks the materialised source conversation: check_dependencies over it; every
// member other than id, name, draft, hooks, queue, tasks, ancestry, isPinned,
// extraData, subagents, checkpoint, requestIds, chatHistory, isShareable,
// createdAtIso, requestQueue, rootTaskUuid, draftExchange, toolUseStates,
// feedbackStates, selectedModelId and lastInteractedAtIso must not be nonempty()
// ("Unsupported conversation metadata."); extraData (an empty object when absent)
// must be an object ("Invalid conversation extra data."), passes
// check_dependencies, and holds nothing nonempty() but isAgentConversation and
// baselineTimestamp ("Unsupported conversation extra data.").
void check_source_conversation(const recover::JsonObject& conversation);

// The tool states of the source: its toolUseStates (none when absent), an object
// copied member by member or an array of [key, value] pairs with text keys, a later
// pair replacing an earlier one in its place; then every record whose key begins
// with "tooluse:" `source_id` ":", in the records' order, parsed by
// load_json_bytes and stored under the rest of the key, replacing a state of the
// same key in its place. Throws recover::MalformedData for toolUseStates of another
// kind, a malformed pair, or a key rest that is not UTF-8; load_json_bytes refuses
// a value that is not JSON.
[[nodiscard]] recover::JsonObject gather_tool_states(
    const recover::JsonObject& conversation, const kv_readonly::ConversationRecords& records,
    std::string_view source_id);

// The replacement conversation, members in this order: id (the replacement id),
// name (the source's, or its id when absent, followed by NAME_SUFFIX), requestIds
// (the derived ids of `old_request_ids`, the retained exchanges' ids in retained
// order), isPinned (the source's, false when absent), isShareable false, extraData
// {"isAgentConversation": true}, chatHistory (`exchanges`), toolUseStates
// (`states`), feedbackStates (the source's entries under retained request ids, in
// its order, moved to the derived ids), then createdAtIso and lastInteractedAtIso
// when the source has them. Refusals, in order: feedbackStates not an object
// ("Invalid feedback state map."), name not text ("Invalid conversation name."),
// isPinned not a boolean ("Invalid pinned flag."), a timestamp not text ("Invalid
// conversation timestamp.").
[[nodiscard]] recover::Json build_replacement(const recover::JsonObject& source,
                                              recover::JsonArray exchanges,
                                              recover::JsonObject states,
                                              std::span<const std::string> old_request_ids,
                                              const IdentityMaps& maps);

}  // namespace corvane::surgery_plan
