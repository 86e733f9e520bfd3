/*
 * Plans how to shorten one conversation into a fresh conversation that keeps only its most recent
 * exchanges. plan_attempt decodes the source conversation from the state graph and reads its
 * history. It then picks a tail window of keep-limit exchanges, narrows it to a retained range,
 * and keeps the tool state of calls inside that range. Next it remaps identities to the
 * replacement id, builds and limit-checks the replacement, rewrites the state and verifies it
 * against the summary. plan_replacement repeats the attempt with halved limits while a size limit
 * refuses, and turns other non-recovery exceptions into one fixed sentence.
 */
#include "surgery_plan/shortened.h"

#include <algorithm>
#include <array>
#include <exception>
#include <set>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/utf8.h"
#include "recover/base/uuid.h"
#include "recover/quarantine_plan.h"
#include "surgery_plan/codec.h"
#include "surgery_plan/shortened_checks.h"
#include "surgery_plan/shortened_conversation.h"
#include "surgery_plan/shortened_history.h"
#include "surgery_plan/shortened_nodes.h"
#include "surgery_plan/shortened_remap.h"
#include "surgery_plan/shortened_state.h"

namespace corvane::surgery_plan {

namespace {

using recover::Json;
using recover::JsonArray;
using recover::JsonMember;
using recover::JsonObject;
using recover::RecoveryError;
using recover::require;

// The refusals that a smaller limit may cure.
constexpr std::array<std::string_view, 4> SIZE_REFUSALS = {
    "Replacement content exceeds size limit.", "Output exceeds size limit.",
    "Selected data exceeds node limit.", "Output graph exceeds node limit."};

// The limit that `keep_limit` asks for; refuses anything but an integer in range.
[[nodiscard]] long long checked_limit(const Json& keep_limit) {
  // Anything that small_integer does not return as an integer from MIN_KEEP_LIMIT to
  // MAX_KEEP_LIMIT is refused with the same sentence.
  const std::optional<long long> limit = small_integer(keep_limit);
  require(limit.has_value() && *limit >= MIN_KEEP_LIMIT && *limit <= MAX_KEEP_LIMIT,
          "keep_limit must be between 1 and 500.");
  return *limit;
}

[[nodiscard]] bool size_refusal(const RecoveryError& error) {
  // The match is on the exact message text, so a refusal with any other wording is never retried.
  return std::find(SIZE_REFUSALS.begin(), SIZE_REFUSALS.end(), std::string_view(error.what())) !=
         SIZE_REFUSALS.end();
}

// The source conversation, which the map's layout check read as an object record.
[[nodiscard]] const JsonObject& conversation_object(const Json& conversation) {
  const JsonObject* fields = conversation.as_object();
  // plan_replacement turns this std::invalid_argument into "Unsupported or malformed replacement
  // data.".
  if (fields == nullptr) throw std::invalid_argument("source conversation is not an object");
  return *fields;
}

}  // namespace

Json summary_json(const ShortenedSummary& summary) {
  return Json(JsonObject{
      {"conversation", Json(summary.conversation)},
      {"before_count", Json(summary.before_count)},
      {"after_count", Json(summary.after_count)},
      {"selected_id", summary.selected_id.has_value() ? Json(*summary.selected_id) : Json()},
      {"replacement_id", Json(summary.replacement_id)},
      {"retained_exchanges", Json(summary.retained_exchanges)},
      {"original_exchanges", Json(summary.original_exchanges)},
      {"dropped_old_exchanges", Json(summary.dropped_old_exchanges)},
      {"skipped_incomplete_exchanges", Json(summary.skipped_incomplete_exchanges)},
      {"keep_limit", Json(summary.keep_limit)},
      {"operation", Json(SHORTENED_OPERATION)},
  });
}

ShortenedPlan plan_attempt(std::string_view value, std::string_view source_id,
                           const kv_readonly::ConversationRecords& records,
                           std::string_view replacement_id, const Json& keep_limit) {
  const std::string source = recover::canonical_uuid(Json(source_id));
  const std::string replacement = recover::canonical_uuid(Json(replacement_id));
  // The ids are compared after canonical_uuid, so two spellings of one id are caught.
  require(source != replacement, "Replacement must have a fresh conversation id.");
  const auto limit = static_cast<std::size_t>(checked_limit(keep_limit));
  require(recover::utf8::valid(value, true), "Invalid planner input.");

  ShortenedState state(value, source, replacement);
  // This budget is shared by decoding the source and by history, so their visits count against one
  // limit.
  Budget budget;
  const Json decoded = decode(state.graph(), state.source_reference(), budget);
  const JsonObject& conversation = conversation_object(decoded);
  check_source_conversation(conversation);

  // The keep window is the tail of the exchanges; the ones before it only tell which
  // tools were called earlier.
  JsonArray exchanges = history(conversation, source, records, budget);
  // For example, with 12 exchanges and a limit of 5, first is 7 and the window is exchanges 7 to
  // 11; with 3 exchanges, first is 0.
  const std::size_t first = exchanges.size() > limit ? exchanges.size() - limit : 0;
  const std::span<Json> window = std::span(exchanges).subspan(first);
  const ToolPairs pairs =
      tool_pairs(window, preceding_tools(std::span<const Json>(exchanges).first(first)));
  const RetainedRange range = closed_tail(window, limit, pairs.calls, pairs.results);

  JsonObject states = gather_tool_states(conversation, records, source);
  const ToolTable kept = kept_tools(states, window, pairs.calls, range);
  std::set<std::string, std::less<>> kept_ids;
  for (const ToolTable::Entry& call : kept.entries()) kept_ids.insert(call.tool_id);
  for (std::size_t p = range.start; p < range.end; ++p) {
    keep_tool_nodes(*window[p].as_object(), kept_ids);
  }

  const IdentityMaps maps = derive_identities(window, range, kept, source, replacement);
  JsonObject remapped_states = remap_states(Json(std::move(states)), window, kept, range, maps);
  JsonArray retained;
  std::vector<std::string> old_request_ids;
  for (std::size_t p = range.start; p < range.end; ++p) {
    // Only exchanges inside the range are moved out; the summary loop below reads only those
    // outside it.
    JsonObject exchange = std::move(*window[p].as_object());
    // The request id is taken before remap_exchange rewrites the exchange.
    old_request_ids.push_back(*member(exchange, "request_id")->as_text());
    remap_exchange(exchange, maps);
    retained.emplace_back(std::move(exchange));
  }

  const Json conversation_json = build_replacement(
      conversation, std::move(retained), std::move(remapped_states), old_request_ids, maps);
  // A fresh budget measures the replacement on its own, apart from the visits already spent on the
  // source.
  Budget replacement_budget;
  check_json(conversation_json, replacement_budget);
  // The canonical text is ASCII, so its length is its size in UTF-8.
  require(recover::dump_json(conversation_json).size() <= MAX_REPLACEMENT_BYTES,
          "Replacement content exceeds size limit.");

  RewrittenState rewritten = state.rewrite(conversation_json);
  ShortenedSummary summary;
  summary.conversation = source;
  summary.before_count = state.conversation_count();
  summary.after_count = state.conversation_count();
  summary.selected_id = std::move(rewritten.selected_id);
  summary.replacement_id = replacement;
  summary.retained_exchanges = range.end - range.start;
  summary.original_exchanges = exchanges.size();
  for (std::size_t p = 0; p < window.size(); ++p) {
    if (!range.contains(p) && !terminal_status(window[p].find("status"))) {
      ++summary.skipped_incomplete_exchanges;
    }
  }
  // For example, 12 original, 4 retained and 1 skipped gives 7 dropped. This counts the exchanges
  // before the window together with the completed window exchanges outside the range.
  summary.dropped_old_exchanges = summary.original_exchanges - summary.retained_exchanges -
                                  summary.skipped_incomplete_exchanges;
  summary.keep_limit = static_cast<int>(limit);
  recover::verify_rewritten(rewritten.state_value, source, summary_json(summary));
  return ShortenedPlan{std::move(rewritten.state_value), std::move(summary)};
}

ShortenedPlan plan_replacement(std::string_view value, std::string_view source_id,
                               const kv_readonly::ConversationRecords& records,
                               std::string_view replacement_id, const Json& keep_limit) {
  try {
    Json limit = keep_limit;
    for (;;) {
      try {
        ShortenedPlan plan = plan_attempt(value, source_id, records, replacement_id, limit);
        // The summary reports the limit the caller asked for, even when a retry used a smaller
        // one.
        plan.summary.keep_limit = static_cast<int>(checked_limit(keep_limit));
        return plan;
      } catch (const RecoveryError& error) {
        // A size refusal comes after the limit check, so the limit is valid here.
        if (!size_refusal(error)) throw;
        // The limit halves on each size refusal, never below MIN_RETRY_LIMIT, and the refusal is
        // rethrown once the current limit is already at or below it.
        const long long current = checked_limit(limit);
        if (current <= MIN_RETRY_LIMIT) throw;
        limit = Json(std::max<long long>(MIN_RETRY_LIMIT, current / 2));
      }
    }
  } catch (const RecoveryError&) {
    throw;
  } catch (const std::exception&) {
    throw RecoveryError("Unsupported or malformed replacement data.");
  }
}

}  // namespace corvane::surgery_plan
