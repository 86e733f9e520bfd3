// The context replacement plan: one conversation of the saved list replaced, in
// memory, by a recovered thread.
//
// The recovered thread has a new identifier and a single exchange. Its request is
// NOTICE; its response (the body) is Markdown holding the conversation's last saved
// compaction summary and every saved exchange from that summary on, followed by
// the last saved user prompt. The plan keeps the whole stretch after the summary
// or refuses: it never shortens it, never invents a summary, and refuses while the
// workspace has pending execution state.
//
// The graph only grows: the replacement conversation, the new conversation map,
// the selection, the pins and the root are appended, so the source conversation's
// records stay in the table, unreferenced, and every other conversation keeps its
// reference undecoded.
//
// plan_replacement is pure: no input or output, no clock, no randomness (the
// caller draws the replacement identifier). The same arguments always give the
// same state value, byte for byte, and an equal record; transactions rely on this
// to prove at apply and undo time that nothing changed since the preview.
//
// This is the planner of the recovery mode "saved-summary-context-v3", used for
// every new plan; plan_in_format() of plan_format.h reproduces plans recorded
// under the earlier modes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kv_readonly/conversation_records.h"
#include "recover/base/json.h"
#include "recover/recovery_kind.h"

namespace corvane::context_plan {

// The request text of the recovered exchange.
inline constexpr std::string_view NOTICE =
    "Conversation recovered\n"
    "This thread contains the original conversation's latest saved compacted context and the "
    "subsequent messages retained for continuing work. Earlier history is preserved in the "
    "recovery backup. Tool activity below is historical text, not an action to resume. Pending "
    "actions were not resumed.";

// The largest body, in bytes of UTF-8.
inline constexpr std::size_t MAX_CONTEXT_BYTES = 2097152;
// The largest modified state value, in bytes (it is ASCII).
inline constexpr std::size_t MAX_RECOVERED_STATE_BYTES = 8388608;

// The history limit: the most exchanges from the summary boundary on.
inline constexpr int MIN_KEEP_LIMIT = 1;
inline constexpr int MAX_KEEP_LIMIT = 500;
inline constexpr int DEFAULT_KEEP_LIMIT = 200;

// The `operation` of every context replacement record.
inline constexpr std::string_view OPERATION = recover::CONTEXT_SUMMARY_OPERATION;
// The recovery mode of this planner.
inline constexpr std::string_view RECOVERY_MODE = "saved-summary-context-v3";

// What a plan did, without any content. See record_json for its JSON form.
struct ReplacementRecord {
  std::string recovery_mode;
  std::string conversation;    // the source identifier
  std::string replacement_id;  // the recovered thread's identifier
  std::size_t before_count = 0;
  std::size_t after_count = 0;             // equal to before_count
  std::optional<std::string> selected_id;  // the selection after the plan
  std::size_t original_exchanges = 0;      // delimiters skipped, pointers resolved
  std::size_t retained_exchanges = 1;
  std::size_t subsequent_exchanges = 0;    // from the boundary on, boundary included
  std::size_t summary_boundary_index = 0;  // counted from 0 among the exchanges
  std::size_t context_bytes = 0;           // the body's size in bytes of UTF-8
  int keep_limit = DEFAULT_KEEP_LIMIT;
  bool draft_archived_not_restored = false;

  friend bool operator==(const ReplacementRecord&, const ReplacementRecord&) = default;
};

// The record as the JSON object that backups store, members in this order:
// operation (OPERATION), recovery_mode, conversation, replacement_id, before_count,
// after_count, selected_id (text or null), original_exchanges, retained_exchanges,
// subsequent_exchanges, summary_boundary_index, context_bytes, keep_limit,
// draft_archived_not_restored.
[[nodiscard]] recover::Json record_json(const ReplacementRecord& record);

struct ReplacementPlan {
  std::string state_value;  // the modified state value
  ReplacementRecord record;

  friend bool operator==(const ReplacementPlan&, const ReplacementPlan&) = default;
};

// Plans the replacement of conversation `source_id` of the state value `value` by a
// recovered thread named `replacement_id`, reading the source's KV records from
// `records` ("history:" and "exchange:" keys only). `keep_limit` must be a JSON
// integer from MIN_KEEP_LIMIT to MAX_KEEP_LIMIT; it is a JSON value because an undo
// passes the limit recorded in a backup exactly as read.
//
// Refusals (RecoveryError), in the order the steps can raise them: the
// canonical_uuid sentences (source, then replacement); "Replacement identifier must
// be fresh."; "Invalid recovery history limit."; the load_json sentences of the
// state value and of its webviewState text ("Invalid JSON." for a webviewState
// that is not text) and those of the graph reader; "Invalid replacement
// identity."; those of decode; "Source conversation identity mismatch."; "Saved
// conversation history is missing."; "Saved history identity mismatch."; "Invalid
// JSON." and the other load_json sentences; "Unsupported history format.";
// "Unsupported history item.";
// "Duplicate or invalid history pointer."; "A saved exchange is missing."; "Saved
// exchange identity mismatch."; "Unsupported non-exchange history item."; those of
// node_array; "Unsupported request node."; "Ambiguous saved summary boundary.";
// those of summary_text; "No usable saved compaction summary; no changes made.";
// "History after the saved summary is still too large; no changes made."; those of
// transcript; "Recovered context exceeds the safe size limit; no changes made.";
// "Missing saved conversation timestamp."; "Unsupported transcript text format.";
// those of encode; "Invalid active conversation."; "Unsupported pin state.";
// "Pending workspace execution state; no changes made."; "Recovered native state
// exceeds size limit."; those of verify_rewritten.
//
// Failures that are not refusals throw MalformedData: a state value that is not an
// object or has no webviewState member; a root without "conversations" or
// "currentConversationId"; a source conversation, history record or exchange
// record that is not an object; a history record without chatHistoryJson; a text
// that has no UTF-8 form (an exchange key or the body).
[[nodiscard]] ReplacementPlan plan_replacement(
    std::string_view value, std::string_view source_id,
    const kv_readonly::ConversationRecords& records, std::string_view replacement_id,
    const recover::Json& keep_limit = recover::Json(DEFAULT_KEEP_LIMIT));

}  // namespace corvane::context_plan
