// The entries of one sorted table file (a numbered .ldb or .sst file).
//
// Layout of a table file:
//   data blocks     entries: internal key -> stored value; the keys strictly
//                   increase in internal key order across the whole table
//   meta blocks     not interpreted; each one the metaindex names is verified
//   metaindex block entries: meta block name -> block handle
//   index block     entries: separator (an internal key) -> handle of one data
//                   block; every key of that block is above the previous
//                   separator and at most its own
//   footer          48 bytes: metaindex handle, index handle, zero bytes up to
//                   40 bytes, then MAGIC
// Each stored block is its payload, one compression type byte (0 none, 1 raw
// Snappy) and the fixed32 masked CRC-32C of payload and type byte. The decoded
// payload has the block layout of kv_readonly/block.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "kv_readonly/block.h"
#include "kv_readonly/coding.h"
#include "kv_readonly/inventory.h"

namespace corvane::kv_readonly {

// One entry of a table. Both views point into the reader and stay valid until
// its next call of next(); the caller copies what it keeps.
struct TableEntry {
  Bytes user_key;
  Bytes value;
  std::uint64_t sequence = 0;
  std::uint8_t type = TYPE_VALUE;  // TYPE_VALUE or TYPE_DELETION
};

// Walks the entries of one table file in table order. Decompressed and stored
// payload sizes are charged to `budget` as each block is read, and each block
// entry (index and metaindex entries included) as BlockReader does. `file`,
// `smallest`, `largest` and `budget` must outlive the reader.
//
// The constructor checks the footer, walks the metaindex and verifies every meta
// block, and reads the index block. next() reads the data blocks one at a time.
// The checks at the end of the table (bounds against `smallest` and `largest`,
// the internal keys the manifest recorded) run when next() returns nothing: a
// caller must treat everything delivered before a refusal as void.
//
// Refusals beyond those of BlockReader, snappy() and the internal key functions:
// "Invalid LevelDB table footer.", "Invalid LevelDB footer padding.", "Invalid
// LevelDB block handle.", "LevelDB table checksum mismatch.", "Unsupported LevelDB
// compression.", "Invalid LevelDB metadata order.", "Invalid LevelDB metadata
// handle.", "Invalid LevelDB index order.", "Invalid LevelDB index handle.",
// "Invalid LevelDB table key order.", "Invalid LevelDB index separator.", "Invalid
// LevelDB tombstone.", "Empty LevelDB data block.", "LevelDB table bounds
// mismatch." and "Overlapping LevelDB blocks.". Blocks are checked for overlap as
// each is located, before its checksum, so a block referenced twice is refused as
// overlapping.
class TableReader {
 public:
  TableReader(Bytes file, Budget& budget, Bytes smallest, Bytes largest);
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  // The next entry, or nothing after the last one once the end checks passed.
  // Must not be called again after it returned nothing or refused.
  [[nodiscard]] std::optional<TableEntry> next();

 private:
  // A block's decoded payload: a view into the file when stored uncompressed,
  // else into `owned`.
  struct Payload {
    std::vector<std::uint8_t> owned;
    Bytes content;
  };

  [[nodiscard]] Payload read_block(const BlockHandle& block);
  void claim(std::uint64_t start, std::uint64_t end);
  void read_metaindex(const BlockHandle& metaindex);
  // Moves to the next data block; false once the index is exhausted.
  [[nodiscard]] bool next_block();
  [[nodiscard]] TableEntry checked(const BlockEntry& entry);
  void finish();

  Bytes file_;
  Budget& budget_;
  Bytes smallest_;
  Bytes largest_;
  std::uint64_t limit_ = 0;                         // where the footer begins
  std::map<std::uint64_t, std::uint64_t> claimed_;  // block ranges: start -> end

  Payload index_block_;
  std::optional<BlockReader> index_;
  std::vector<std::uint8_t> separator_;
  std::vector<std::uint8_t> previous_separator_;
  bool has_previous_separator_ = false;

  Payload data_block_;
  std::optional<BlockReader> data_;
  std::uint64_t block_entries_ = 0;

  std::vector<std::uint8_t> first_key_;
  std::vector<std::uint8_t> last_key_;
  bool has_entry_ = false;
};

}  // namespace corvane::kv_readonly
