// The entries of one decoded table block, and block handles.
//
// Layout of a decoded block:
//   entries      each: varint32 shared, varint32 non_shared, varint32 value_length,
//                non_shared key bytes, value_length value bytes. The entry's key is
//                the first `shared` bytes of the previous entry's key followed by
//                its own non-shared bytes.
//   restarts     count fixed32 offsets of entries whose key is stored whole
//                (shared == 0); the first is 0, and they strictly increase
//   count        fixed32
// An empty block is the single restart offset 0 and its count: eight bytes.
//
// Layout of a block handle: varint64 offset, varint64 size of the stored block
// within its table file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kv_readonly/coding.h"
#include "kv_readonly/inventory.h"

namespace corvane::kv_readonly {

// Where a stored block lies in its table file. The stored block occupies size + 5
// bytes: the payload, a compression type byte and a masked CRC-32C.
struct BlockHandle {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;

  friend bool operator==(const BlockHandle&, const BlockHandle&) = default;
};

// The block handle at `pos`, and the position after it. Refuses as varint() does.
[[nodiscard]] Decoded<BlockHandle> handle(Bytes data, std::size_t pos = 0);

// One entry of a block. `key` points into the reader and is valid until its next
// call of next(); `value` points into the block.
struct BlockEntry {
  Bytes key;
  Bytes value;
};

// Walks the entries of one decoded block in order, charging one entry to the
// budget for each. `block` and `budget` must outlive the reader.
//
// Refusals: "Invalid LevelDB restart array." for a block shorter than 8 bytes or a
// restart count of 0 or larger than the block can hold (or than MAX_ENTRIES);
// "Invalid LevelDB restart offsets." for a first offset other than 0, offsets not
// strictly increasing, or an offset at or past the restart array (the empty block
// excepted); "Invalid LevelDB block entry." for a shared length above the previous
// key, a key above MAX_KEY, a value above MAX_RECORD, or bytes past the entry area;
// "Invalid LevelDB restart boundary." for a restart offset inside an entry or left
// unmatched at the end; "Invalid LevelDB restart entry." for an entry at a restart
// offset that shares key bytes. Entry varints refuse as varint() does, read within
// the entry area only.
class BlockReader {
 public:
  // Checks the restart array; refuses as above.
  BlockReader(Bytes block, Budget& budget);
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // The next entry, or nothing once the block is exhausted and its restart
  // offsets are all matched. Must not be called again after it returned nothing
  // or refused.
  [[nodiscard]] std::optional<BlockEntry> next();

 private:
  [[nodiscard]] std::uint32_t restart(std::size_t index) const;

  Bytes area_;  // the entries, before the restart array
  Bytes restarts_;
  std::size_t count_ = 0;
  Budget& budget_;
  std::size_t pos_ = 0;
  std::size_t next_restart_ = 0;
  std::vector<std::uint8_t> key_;
};

}  // namespace corvane::kv_readonly
