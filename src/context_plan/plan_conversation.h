// The recovered thread as a conversation object.
#pragma once

#include <string>
#include <string_view>

#include "recover/base/json.h"

namespace corvane::context_plan {

// The name given to a recovered thread whose source has no name.
inline constexpr std::string_view DEFAULT_NAME = "Conversation";
// Appended to the source's name.
inline constexpr std::string_view RECOVERED_SUFFIX = " (recovered)";
// The name of the request identifier in the replacement identifier's namespace.
inline constexpr std::string_view REQUEST_ID_NAME = "recovered-context";

// The request identifier of the recovered exchange: the name-based (version 5)
// UUID of REQUEST_ID_NAME in the namespace `replacement_id` (canonical).
[[nodiscard]] std::string recovered_request_id(std::string_view replacement_id);

// The source's timestamp: its `lastInteractedAtIso` when it has that member,
// whatever its value, else its `createdAtIso`. Refuses with "Missing saved
// conversation timestamp." unless that is text.
[[nodiscard]] std::string conversation_timestamp(const recover::Json& source);

// The replacement conversation, members in this order: id, name, createdAtIso,
// lastInteractedAtIso, isPinned, isShareable (false), extraData
// ({"isAgentConversation": true}), requestIds, toolUseStates ({}), feedbackStates
// ({}), chatHistory (one exchange: request_id, request_message (NOTICE),
// response_text (`body`), status "success", chatItemType "exchange", timestamp,
// seen_state "seen", hidden false, structured_request_nodes [],
// structured_output_nodes []).
//
// The name is the source's `name` when non-empty (which must then be text:
// "Unsupported transcript text format."), else DEFAULT_NAME, followed by
// RECOVERED_SUFFIX. isPinned is the source's member as it is, false when absent.
// Nothing else of the source is carried over.
[[nodiscard]] recover::Json replacement_conversation(const recover::Json& source,
                                                     std::string_view replacement_id,
                                                     std::string_view request_id,
                                                     std::string_view timestamp, std::string body);

}  // namespace corvane::context_plan
