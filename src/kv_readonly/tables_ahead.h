// Tables decoded ahead of a replay, on two threads, for a replay that stays
// sequential.
//
// Decoding the live tables is most of the work of a conversation read. Each table
// is decoded on its own, against a budget of its own, keeping only the entries the
// collector wants; the replay then takes the tables in its order and adopts each
// decoded one only when the result is exactly what decoding it in place would have
// given: the table decoded to its end without a refusal and its charges fit the
// replay's budget where the replay stands. Any other table (one that refused, one
// that would pass a limit, one given up to bound memory) is decoded again in place,
// so every refusal, and the point where it comes, is that of a read in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kv_readonly/conversation_records.h"
#include "kv_readonly/inventory.h"
#include "kv_readonly/manifest.h"

namespace corvane::kv_readonly {

// One live table to read: its file name and what the manifest records of it.
struct LiveTable {
  const std::string* name = nullptr;
  const TableDescription* description = nullptr;
};

// The wanted entries of one table, decoded ahead, and what decoding it charged.
struct DecodedTable {
  struct Entry {
    std::string key;
    std::string value;
    std::uint64_t sequence = 0;
    std::uint8_t type = TYPE_VALUE;
  };

  bool complete = false;  // decoded to the end without a refusal
  Budget charged;         // what the read and the decode charged, from zero
  std::vector<Entry> wanted;
};

// Decodes `tables` of `store` ahead, on this thread and one more when one can be
// had, keeping the entries `filter` wants. One result per table, in order. The
// entries kept by the results together stay near MAX_RECORD bytes: once past it,
// the tables not yet begun are left incomplete. Never throws for a table: a
// failure leaves its result incomplete.
[[nodiscard]] std::vector<DecodedTable> decode_ahead(const Inventory& store,
                                                     const std::vector<LiveTable>& tables,
                                                     const RecordCollector& filter);

// Offers the decoded table `table` to the replay: when it is complete and its
// charges fit `budget`, charges them and offers its entries to `records` in table
// order, then returns true; otherwise changes nothing and returns false. The
// entries are released either way.
[[nodiscard]] bool adopt(DecodedTable& table, Budget& budget, RecordCollector& records);

}  // namespace corvane::kv_readonly
