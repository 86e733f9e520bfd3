// The saved exchanges of the source conversation, read from its inline history or
// from its KV records.
//
// A history is an array of items told apart by `chatItemType` ("exchange" when
// absent): inline exchanges are taken as they are, pointers ("exchange-pointer")
// are replaced by the KV record "exchange:" + source id + ":" + `exchangeUuid`,
// and the two delimiter kinds are skipped. Anything else refuses the plan.
#pragma once

#include <string_view>
#include <vector>

#include "kv_readonly/conversation_records.h"
#include "recover/base/json.h"

namespace corvane::context_plan {

// The exchanges of the source conversation, in order. `inline_history` is the
// conversation's `chatHistory` member (null when absent); it is consumed. An empty
// array means the history is held in `records` under "history:" + `source_id`.
//
// Refusals, in order: "Saved conversation history is missing.", "Saved history
// identity mismatch.", the load_json sentences ("Invalid JSON." also for a
// chatHistoryJson that is not text), "Unsupported history format." (not an
// array, null and absent included), then item by item "Unsupported history item."
// (not an object), "Duplicate or invalid history pointer.", "A saved exchange is
// missing.", "Saved exchange identity mismatch." and "Unsupported non-exchange
// history item.". Throws MalformedData for a history or exchange record that is
// not an object, a history record without chatHistoryJson, and an exchangeUuid
// with no UTF-8 form. Inline exchanges are not checked for repetition or
// identity.
[[nodiscard]] std::vector<recover::Json> saved_exchanges(
    recover::Json inline_history, std::string_view source_id,
    const kv_readonly::ConversationRecords& records);

// Whether reading the exchanges of `inline_history` (as saved_exchanges() takes
// it) needs the KV records: an empty array, held whole in the store, or an array
// with a pointer item. Anything else reads without them, or is refused by
// saved_exchanges() without consulting them.
[[nodiscard]] bool history_reads_store(const recover::Json& inline_history);

}  // namespace corvane::context_plan
