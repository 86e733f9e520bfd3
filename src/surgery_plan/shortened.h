// The shortened replacement plan: one conversation of the saved list replaced, in
// memory, by a new conversation that keeps the source's own last exchanges.
//
// The replacement has a fresh id, the source's name followed by " (shortened)", and
// as its chat history the last run of at most keep_limit closed exchanges of the
// source, inside which every tool call has its result and every tool state is
// finished. Request and tool ids are derived from the replacement id (version 5
// UUIDs), so the same arguments always give the same state value, byte for byte.
// What the planner does not fully understand (checkpoints, hooks, subagents,
// request queues, mentioned assets, summary or asset nodes, unfinished tools) is
// refused, never approximated. When the result is too large, planning starts again
// with half the limit, down to MIN_RETRY_LIMIT exchanges.
//
// plan_replacement is pure: no input or output, no clock, no randomness (the caller
// draws the replacement id), and it keeps nothing between calls. No window or
// command-line flow calls it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kv_readonly/conversation_records.h"
#include "recover/base/json.h"

namespace corvane::surgery_plan {

// The operation named in every plan summary of this planner.
inline constexpr std::string_view SHORTENED_OPERATION = "shortened-replacement";
inline constexpr int MIN_KEEP_LIMIT = 1;
inline constexpr int MAX_KEEP_LIMIT = 500;
inline constexpr int DEFAULT_KEEP_LIMIT = 200;
// A size refusal at this limit or below is final.
inline constexpr int MIN_RETRY_LIMIT = 10;

// What a plan did, without any content.
struct ShortenedSummary {
  std::string conversation;                // the source id
  std::size_t before_count = 0;            // conversations in the map
  std::size_t after_count = 0;             // the same number
  std::optional<std::string> selected_id;  // the selection afterwards
  std::string replacement_id;
  std::size_t retained_exchanges = 0;
  std::size_t original_exchanges = 0;  // the source's exchanges, as history() delivers them
  // original_exchanges - retained_exchanges - skipped_incomplete_exchanges
  std::size_t dropped_old_exchanges = 0;
  // Exchanges of the keep window outside the retained range that are not closed.
  std::size_t skipped_incomplete_exchanges = 0;
  int keep_limit = DEFAULT_KEEP_LIMIT;  // as asked for (not the limit of a retry)

  friend bool operator==(const ShortenedSummary&, const ShortenedSummary&) = default;
};

// The summary as a JSON object, members in this order: conversation, before_count,
// after_count, selected_id (text or null), replacement_id, retained_exchanges,
// original_exchanges, dropped_old_exchanges, skipped_incomplete_exchanges,
// keep_limit, operation (SHORTENED_OPERATION).
[[nodiscard]] recover::Json summary_json(const ShortenedSummary& summary);

struct ShortenedPlan {
  std::string state_value;  // the new state value
  ShortenedSummary summary;

  friend bool operator==(const ShortenedPlan&, const ShortenedPlan&) = default;
};

// Plans the replacement of conversation `source_id` of the state value `value` by a
// new conversation `replacement_id`. `records` are the source's conversation
// records ("history:", "exchange:" and "tooluse:" keys are read). `keep_limit` must
// be a JSON integer from MIN_KEEP_LIMIT to MAX_KEEP_LIMIT; it is a JSON value so that
// a limit read from elsewhere is checked as read.
//
// Runs plan_attempt with the limit; when that refuses with "Replacement content
// exceeds size limit.", "Output exceeds size limit.", "Selected data exceeds node
// limit." or "Output graph exceeds node limit." at a limit above MIN_RETRY_LIMIT,
// runs it again with max(MIN_RETRY_LIMIT, limit / 2) (so 200, 100, 50, 25, 12, 10).
// The summary reports the requested keep_limit. Every other refusal, and these four
// at the last limit, pass out with their own sentences; every failure that is not a
// recover::RecoveryError becomes RecoveryError "Unsupported or malformed replacement
// data.". Given its own output it refuses with "Target conversation is absent; no
// changes made.".
[[nodiscard]] ShortenedPlan plan_replacement(
    std::string_view value, std::string_view source_id,
    const kv_readonly::ConversationRecords& records, std::string_view replacement_id,
    const recover::Json& keep_limit = recover::Json(DEFAULT_KEEP_LIMIT));

// One planning attempt with the limit `keep_limit`, without retries and without the
// boundary: failures that are not refusals pass out as they are. Refusals, in the
// order the steps meet them:
//   canonical_uuid's sentences for `source_id`, then `replacement_id`;
//   equal ids                                "Replacement must have a fresh
//                                            conversation id."
//   `keep_limit` not an integer 1 to 500     "keep_limit must be between 1 and 500."
//   `value` not (generalised) UTF-8 text     "Invalid planner input."
//   ShortenedState's sentences (envelope, graph, conversation map, root topology);
//   decode's, on the planner's shared budget;
//   check_source_conversation's; history()'s; tool_pairs()'s; closed_tail()'s;
//   load_json_bytes' for stored tool states; kept_tools()'s;
//   derive_identities()'s; remap_states()'s; remap_exchange()'s;
//   build_replacement()'s;
//   check_json's, on a budget of its own;
//   a replacement longer than MAX_REPLACEMENT_BYTES as canonical JSON
//                                            "Replacement content exceeds size limit."
//   ShortenedState::rewrite's; verify_rewritten's.
// The summary reports `keep_limit`.
[[nodiscard]] ShortenedPlan plan_attempt(std::string_view value, std::string_view source_id,
                                         const kv_readonly::ConversationRecords& records,
                                         std::string_view replacement_id,
                                         const recover::Json& keep_limit);

}  // namespace corvane::surgery_plan
