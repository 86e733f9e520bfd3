/*
 * Reads block handles and walks the entries of one decoded table block. A handle is two varints,
 * and the second one starts where the first ends. The constructor checks the restart array at the
 * block's tail and splits the block into the entry area and its offsets. next() decodes each entry
 * inside the entry area, rebuilds the key in key_ from the previous key's shared prefix, and
 * checks that every restart offset falls on the start of an entry that shares nothing.
 */
#include "kv_readonly/block.h"

namespace corvane::kv_readonly {

namespace {

constexpr const char* INVALID_RESTART_ARRAY = "Invalid LevelDB restart array.";
constexpr const char* INVALID_RESTART_OFFSETS = "Invalid LevelDB restart offsets.";
constexpr const char* INVALID_ENTRY = "Invalid LevelDB block entry.";
constexpr const char* INVALID_RESTART_BOUNDARY = "Invalid LevelDB restart boundary.";
constexpr const char* INVALID_RESTART_ENTRY = "Invalid LevelDB restart entry.";

constexpr std::size_t MIN_BLOCK = 8;
constexpr std::size_t OFFSET_SIZE = 4;

}  // namespace

Decoded<BlockHandle> handle(Bytes data, std::size_t pos) {
  const auto [offset, middle] = varint(data, pos);
  const auto [size, end] = varint(data, middle);
  return {{offset, size}, end};
}

BlockReader::BlockReader(Bytes block, Budget& budget) : budget_(budget) {
  need(block.size() >= MIN_BLOCK, INVALID_RESTART_ARRAY);
  // The number of 4-byte offsets that fit before the count; an 8-byte block holds (8 - 4) / 4 = 1.
  const std::size_t capacity = (block.size() - OFFSET_SIZE) / OFFSET_SIZE;
  const std::uint32_t count = fixed32(block, block.size() - OFFSET_SIZE);
  need(count >= 1 && count <= MAX_ENTRIES && count <= capacity, INVALID_RESTART_ARRAY);
  count_ = count;

  // With a count of 2 in a 20-byte block, the entry area ends at 20 - 12 = 8.
  const std::size_t end = block.size() - OFFSET_SIZE * (count_ + 1);
  area_ = block.first(end);
  restarts_ = block.subspan(end, OFFSET_SIZE * count_);

  need(restart(0) == 0, INVALID_RESTART_OFFSETS);
  for (std::size_t i = 1; i < count_; ++i) {
    need(restart(i) > restart(i - 1), INVALID_RESTART_OFFSETS);
  }
  // The 8-byte empty block has offset 0 equal to its entry area's end, so it is exempt.
  const bool empty = end == 0 && count_ == 1;
  need(empty || restart(count_ - 1) < end, INVALID_RESTART_OFFSETS);
}

std::uint32_t BlockReader::restart(std::size_t index) const {
  return fixed32(restarts_, OFFSET_SIZE * index);
}

std::optional<BlockEntry> BlockReader::next() {
  if (pos_ == area_.size()) {
    // An empty block has no entry to match its single offset against.
    need(area_.empty() || next_restart_ == count_, INVALID_RESTART_BOUNDARY);
    return std::nullopt;
  }
  budget_.entry();

  const std::size_t start = pos_;
  const auto [shared, after_shared] = varint(area_, start, 32);
  const auto [non_shared, after_non_shared] = varint(area_, after_shared, 32);
  const auto [value_length, body] = varint(area_, after_non_shared, 32);
  // Each field is below 2^32, so none of these sums overflows.
  need(shared <= key_.size() && shared + non_shared <= MAX_KEY && value_length <= MAX_RECORD &&
           non_shared + value_length <= area_.size() - body,
       INVALID_ENTRY);

  if (next_restart_ < count_) {
    const std::uint32_t expected = restart(next_restart_);
    // An offset below the entry's start lay inside the previous entry.
    need(expected >= start, INVALID_RESTART_BOUNDARY);
    if (expected == start) {
      need(shared == 0, INVALID_RESTART_ENTRY);
      ++next_restart_;
    }
  }

  const auto key_tail = area_.subspan(body, static_cast<std::size_t>(non_shared));
  // Keeps the previous key's first `shared` bytes, then appends this entry's own bytes.
  key_.resize(static_cast<std::size_t>(shared));
  key_.insert(key_.end(), key_tail.begin(), key_tail.end());
  const std::size_t value_start = body + key_tail.size();
  const Bytes value = area_.subspan(value_start, static_cast<std::size_t>(value_length));
  pos_ = value_start + value.size();
  // The key views key_ and is overwritten by the next call.
  return BlockEntry{Bytes(key_), value};
}

}  // namespace corvane::kv_readonly
