/*
 * Builds the recovered thread as a conversation object, with the two values it needs: a request
 * identifier derived from the replacement identifier, and the source's saved timestamp. Callers
 * compute both first and pass them in, and replacement_conversation takes the body by value and
 * moves it into the single exchange. Nothing here reads a clock or draws randomness, so equal
 * arguments give an equal object, which keeps the whole plan reproducible.
 */
#include "context_plan/plan_conversation.h"

#include <utility>

#include "context_plan/markdown.h"
#include "context_plan/plan.h"
#include "context_plan/values.h"
#include "recover/base/errors.h"
#include "recover/base/uuid.h"

namespace corvane::context_plan {

using recover::Json;
using recover::JsonArray;
using recover::JsonObject;

std::string recovered_request_id(std::string_view replacement_id) {
  // Name-based, so one replacement identifier always yields the same request identifier.
  return recover::name_uuid(replacement_id, REQUEST_ID_NAME);
}

std::string conversation_timestamp(const Json& source) {
  const Json* timestamp = source.find("lastInteractedAtIso");
  // The fallback applies only when lastInteractedAtIso is absent; a present but non-text value
  // refuses below instead of falling back.
  if (timestamp == nullptr) timestamp = source.find("createdAtIso");
  const std::string* text = timestamp == nullptr ? nullptr : timestamp->as_text();
  recover::require(text != nullptr, "Missing saved conversation timestamp.");
  return *text;
}

Json replacement_conversation(const Json& source, std::string_view replacement_id,
                              std::string_view request_id, std::string_view timestamp,
                              std::string body) {
  const Json* source_name = source.find("name");
  // For example, name "Build fix" gives "Build fix (recovered)"; an absent or empty name gives
  // "Conversation (recovered)".
  std::string name(is_empty(source_name) ? DEFAULT_NAME : std::string_view(text(*source_name)));
  name.append(RECOVERED_SUFFIX);
  const Json* pinned = source.find("isPinned");

  // Built member by member: an initialiser list would copy the body.
  JsonObject exchange;
  // Ten members are pushed below; the object keeps push order, which is the order the header
  // documents.
  exchange.reserve(10);
  exchange.push_back({"request_id", Json(request_id)});
  exchange.push_back({"request_message", Json(NOTICE)});
  exchange.push_back({"response_text", Json(std::move(body))});
  exchange.push_back({"status", Json("success")});
  exchange.push_back({"chatItemType", Json("exchange")});
  exchange.push_back({"timestamp", Json(timestamp)});
  exchange.push_back({"seen_state", Json("seen")});
  exchange.push_back({"hidden", Json(false)});
  exchange.push_back({"structured_request_nodes", Json(JsonArray{})});
  exchange.push_back({"structured_output_nodes", Json(JsonArray{})});
  JsonArray history;
  history.emplace_back(std::move(exchange));

  JsonObject conversation;
  conversation.reserve(11);
  conversation.push_back({"id", Json(replacement_id)});
  conversation.push_back({"name", Json(std::move(name))});
  // Both timestamps take the source's saved value rather than the current time.
  conversation.push_back({"createdAtIso", Json(timestamp)});
  conversation.push_back({"lastInteractedAtIso", Json(timestamp)});
  // Copied whatever its type; only absence becomes false.
  conversation.push_back({"isPinned", pinned == nullptr ? Json(false) : *pinned});
  conversation.push_back({"isShareable", Json(false)});
  conversation.push_back({"extraData", Json(JsonObject{{"isAgentConversation", Json(true)}})});
  // The one request identifier, matching the exchange's request_id.
  conversation.push_back({"requestIds", Json(JsonArray{Json(request_id)})});
  conversation.push_back({"toolUseStates", Json(JsonObject{})});
  conversation.push_back({"feedbackStates", Json(JsonObject{})});
  conversation.push_back({"chatHistory", Json(std::move(history))});
  return Json(std::move(conversation));
}

}  // namespace corvane::context_plan
