/*
 * Plans how to replace a saved conversation with a fresh one whose single body holds the recovered
 * context. The plan records what was done and verifies the rewritten state before returning it.
 * plan_in_format first checks the arguments: both identifiers, their distinctness and the history
 * limit. checked_plan then reads the state value, decodes only the source conversation and finds
 * the summary boundary among its exchanges. It builds and size-checks the body, rewrites the
 * graph, and fills a ReplacementRecord. The rewritten value is re-read and verified against
 * record_json of that record before the plan is handed back.
 */
#include "context_plan/plan.h"

#include <charconv>
#include <system_error>
#include <utility>
#include <vector>

#include "context_plan/plan_body.h"
#include "context_plan/plan_conversation.h"
#include "context_plan/plan_format.h"
#include "context_plan/plan_graph.h"
#include "context_plan/plan_history.h"
#include "context_plan/values.h"
#include "recover/base/errors.h"
#include "recover/base/uuid.h"
#include "recover/quarantine_plan.h"
#include "recover/state_value.h"
#include "surgery_plan/codec.h"

namespace corvane::context_plan {

using recover::Json;
using recover::require;

namespace {

// The history limit as a number; only a JSON integer from MIN_KEEP_LIMIT to
// MAX_KEEP_LIMIT is one (booleans and floats are not, 200.0 included).
int checked_keep_limit(const Json& keep_limit) {
  // as_integer yields only integers, so booleans, floats and text are refused with the same
  // message.
  const recover::JsonInteger* integer = keep_limit.as_integer();
  constexpr const char* invalid = "Invalid recovery history limit.";
  require(integer != nullptr, invalid);
  // Any whole number from 1 to 500 has at most three digits; longer ones are
  // refused before they are read.
  const std::string& digits = integer->digits;
  // Four characters are allowed, so a four-digit value reaches the range check and is refused
  // there. Longer ones are never parsed.
  require(digits.size() <= 4, invalid);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check requires from_chars to consume every character, so trailing characters refuse.
  require(error == std::errc() && end == digits.data() + digits.size(), invalid);
  require(value >= MIN_KEEP_LIMIT && value <= MAX_KEEP_LIMIT, invalid);
  return value;
}

// The state value read for planning. An envelope that is not an object, or that
// has no webviewState member, is malformed rather than refused; a webviewState
// that is not text holds no JSON text, which load_json refuses as any other.
// The value refers to `value`, which must outlive it.
recover::StateValue read_state_value(std::string_view value) {
  // The envelope is read for rewriting, the same use the StateValue is built with below.
  recover::StateEnvelope envelope = recover::read_state_envelope(value, recover::StateUse::Rewrite);
  if (envelope.value.as_object() == nullptr) {
    throw recover::MalformedData("state value is not an object");
  }
  const Json* state = envelope.value.find("webviewState");
  if (state == nullptr) throw recover::MalformedData("state value has no webviewState");
  // A webviewState that is not text is a refusal, while a missing one is malformed data.
  require(state->as_text() != nullptr, "Invalid JSON.");
  // The already-read envelope is moved into the StateValue together with `value`. The StateValue
  // still refers to `value`.
  return recover::StateValue(value, std::move(envelope), recover::StateUse::Rewrite);
}

// The plan once its arguments are checked: the state value read, the source's
// exchanges and body, the rewritten graph, its record and its verification.
ReplacementPlan checked_plan(const PlanFormat& format, std::string_view value,
                             const std::string& source,
                             const kv_readonly::ConversationRecords& records,
                             const std::string& replacement, int limit) {
  recover::StateValue state = read_state_value(value);
  recover::Graph& graph = state.graph();
  const surgery_plan::Fields root = surgery_plan::fields(graph, graph.root());
  const std::string* map_reference = surgery_plan::find_field(root, "conversations");
  if (map_reference == nullptr) throw recover::MalformedData("root has no conversations");
  const surgery_plan::Fields conversations = surgery_plan::fields(graph, *map_reference);
  const std::string* source_reference = surgery_plan::find_field(conversations, source);
  // One message covers both failures: a source that is absent and a replacement identifier already
  // in use.
  require(source_reference != nullptr &&
              surgery_plan::find_field(conversations, replacement) == nullptr,
          "Invalid replacement identity.");

  // Only the source conversation is materialised; the others stay references.
  Json conversation = surgery_plan::decode(graph, *source_reference);
  if (conversation.as_object() == nullptr) {
    throw recover::MalformedData("source conversation is not an object");
  }
  const Json* id = conversation.find("id");
  // The stored id must equal the canonical source string exactly.
  require(id != nullptr && *id == Json(source), "Source conversation identity mismatch.");

  // chatHistory is taken out of the conversation before any later use of it. That includes
  // replacement_conversation and the draftExchange check below.
  const std::vector<Json> exchanges =
      saved_exchanges(take_member(conversation, "chatHistory"), source, records);
  const SummaryBoundary boundary = find_summary_boundary(exchanges, format.layout);
  // This counts the exchanges from the boundary onwards. For example, 120 exchanges with a
  // boundary at 100 give 20, and a limit of 15 refuses.
  const std::size_t suffix = exchanges.size() - boundary.index;
  require(suffix <= static_cast<std::size_t>(limit),
          "History after the saved summary is still too large; no changes made.");
  std::string body = recovered_body(format, exchanges, boundary);
  // The limit counts bytes of UTF-8; a surrogate has no UTF-8 form at all.
  if (!recover::is_strict_utf8(body)) throw recover::MalformedData("body has no UTF-8 form");
  require(body.size() <= MAX_CONTEXT_BYTES,
          "Recovered context exceeds the safe size limit; no changes made.");
  // The size is saved here because `body` is moved into the replacement conversation two steps
  // later.
  const std::size_t context_bytes = body.size();

  const std::string request_id = recovered_request_id(replacement);
  const std::string timestamp = conversation_timestamp(conversation);
  const Json recovered =
      replacement_conversation(conversation, replacement, request_id, timestamp, std::move(body));
  // The rewrite receives the root and conversations fields read above, together with both
  // identifiers and the new conversation.
  RewrittenState rewritten =
      rewrite_state(state, root, conversations, source, replacement, recovered);
  // The limit applies to the whole rewritten value, not only to the body.
  require(rewritten.state_value.size() <= MAX_RECOVERED_STATE_BYTES,
          "Recovered native state exceeds size limit.");

  ReplacementRecord record;
  record.recovery_mode = std::string(format.recovery_mode);
  record.conversation = source;
  record.replacement_id = replacement;
  // Both counts take the size before the rewrite, so the record reports the same number of
  // conversations before and after.
  record.before_count = conversations.size();
  record.after_count = conversations.size();
  record.selected_id = std::move(rewritten.selected_id);
  record.original_exchanges = exchanges.size();
  record.subsequent_exchanges = suffix;
  record.summary_boundary_index = boundary.index;
  record.context_bytes = context_bytes;
  record.keep_limit = limit;
  // A draft exchange that is_empty does not judge empty is noted as archived, not restored.
  record.draft_archived_not_restored = !is_empty(conversation.find("draftExchange"));

  // The original state is moved into read_rewrite, so `state` must not be used after this line.
  const recover::StateValue written = std::move(state).read_rewrite(rewritten.state_value);
  // Verification receives the same record JSON that record_json builds for the plan's caller.
  recover::verify_rewritten(written, source, record_json(record));
  return ReplacementPlan{std::move(rewritten.state_value), std::move(record)};
}

}  // namespace

// Counts are written as JSON integers built from their decimal digits, keep_limit from the int,
// and a missing selected_id as null.
Json record_json(const ReplacementRecord& record) {
  const auto count = [](std::size_t n) { return Json(recover::JsonInteger{std::to_string(n)}); };
  return Json(recover::JsonObject{
      {"operation", Json(OPERATION)},
      {"recovery_mode", Json(record.recovery_mode)},
      {"conversation", Json(record.conversation)},
      {"replacement_id", Json(record.replacement_id)},
      {"before_count", count(record.before_count)},
      {"after_count", count(record.after_count)},
      {"selected_id", record.selected_id ? Json(*record.selected_id) : Json()},
      {"original_exchanges", count(record.original_exchanges)},
      {"retained_exchanges", count(record.retained_exchanges)},
      {"subsequent_exchanges", count(record.subsequent_exchanges)},
      {"summary_boundary_index", count(record.summary_boundary_index)},
      {"context_bytes", count(record.context_bytes)},
      {"keep_limit", Json(record.keep_limit)},
      {"draft_archived_not_restored", Json(record.draft_archived_not_restored)},
  });
}

ReplacementPlan plan_replacement(std::string_view value, std::string_view source_id,
                                 const kv_readonly::ConversationRecords& records,
                                 std::string_view replacement_id, const Json& keep_limit) {
  // The caller's arguments are passed on unchanged, with only the format fixed to CURRENT_FORMAT.
  return plan_in_format(CURRENT_FORMAT, value, source_id, records, replacement_id, keep_limit);
}

ReplacementPlan plan_in_format(const PlanFormat& format, std::string_view value,
                               std::string_view source_id,
                               const kv_readonly::ConversationRecords& records,
                               std::string_view replacement_id, const Json& keep_limit) {
  // Both identifiers are canonicalised before they are compared, so two spellings of one UUID are
  // caught as the same.
  const std::string source = recover::canonical_uuid(Json(source_id));
  const std::string replacement = recover::canonical_uuid(Json(replacement_id));
  require(source != replacement, "Replacement identifier must be fresh.");
  // The limit is checked after the identifiers and before the state value is read.
  const int limit = checked_keep_limit(keep_limit);
  return checked_plan(format, value, source, records, replacement, limit);
}

}  // namespace corvane::context_plan
