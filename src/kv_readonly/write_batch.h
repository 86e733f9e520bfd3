// The write batch: the content of each logical record of a numbered .log file.
//
//   offset 0   8 bytes  sequence number of the first entry (LE)
//   offset 8   4 bytes  entry count (LE)
//   offset 12  entries, each: kind byte (1 value, 0 deletion), key as a
//              length-prefixed string, and for kind 1 the value as another
//
// Entry i (from 0) carries sequence number first + i.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kv_readonly/coding.h"
#include "kv_readonly/inventory.h"

namespace corvane::kv_readonly {

// One entry of a write batch; key and value point into the record.
struct BatchEntry {
  Bytes key;
  Bytes value;  // empty for a deletion
  std::uint64_t sequence;
  std::uint8_t kind;  // TYPE_VALUE or TYPE_DELETION
};

// Delivers the entries of one write batch in order, charging one entry of
// `budget` for each before reading it. The header is checked on construction:
// "Invalid LevelDB write batch." below 12 bytes, "Invalid LevelDB batch
// sequence." for a first sequence, count or last sequence out of range. Entries
// refuse with "Truncated LevelDB write batch.", "Unsupported LevelDB value type.",
// "Invalid LevelDB field bounds." (keys up to MAX_KEY, values up to MAX_RECORD),
// and the end with "Invalid LevelDB batch length." when bytes are left over; that
// last check runs after the last entry was delivered.
//
// `record` and `budget` must outlive the reader.
class BatchReader {
 public:
  BatchReader(Bytes record, Budget& budget);

  // The next entry, or nothing after the last one once the length check passed.
  [[nodiscard]] std::optional<BatchEntry> next();

 private:
  Bytes record_;
  Budget& budget_;
  std::uint64_t first_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t index_ = 0;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

}  // namespace corvane::kv_readonly
