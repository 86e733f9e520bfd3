/*
 * Reads one write batch entry by entry. The constructor checks the header and the range of
 * sequence numbers the batch will use, then sets the read offset just past the header. Each next()
 * call decodes one entry at that offset and moves the offset past it. One call after the last
 * entry checks that the batch has no leftover bytes.
 */
#include "kv_readonly/write_batch.h"

#include "kv_readonly/errors.h"
#include "kv_readonly/limits.h"

namespace corvane::kv_readonly {

namespace {

constexpr const char* INVALID_BATCH = "Invalid LevelDB write batch.";
constexpr const char* INVALID_SEQUENCE = "Invalid LevelDB batch sequence.";
constexpr const char* TRUNCATED_BATCH = "Truncated LevelDB write batch.";
constexpr const char* INVALID_LENGTH = "Invalid LevelDB batch length.";

constexpr std::size_t HEADER_SIZE = 12;

}  // namespace

BatchReader::BatchReader(Bytes record, Budget& budget) : record_(record), budget_(budget) {
  need(record.size() >= HEADER_SIZE, INVALID_BATCH);
  first_ = fixed64(record, 0);
  const std::uint32_t count = fixed32(record, 8);
  // The last entry's sequence is first + count - 1; written so that it cannot wrap.
  need(first_ <= MAX_SEQUENCE && count <= MAX_ENTRIES &&
           (count == 0 || count - 1 <= MAX_SEQUENCE - first_),
       INVALID_SEQUENCE);
  count_ = count;
  pos_ = HEADER_SIZE;
}

std::optional<BatchEntry> BatchReader::next() {
  // ended_ makes the length check run only once; later calls return nothing and check nothing.
  if (index_ == count_) {
    if (!ended_) {
      ended_ = true;
      need(pos_ == record_.size(), INVALID_LENGTH);
    }
    return std::nullopt;
  }
  budget_.entry();
  Cursor cursor(record_, pos_);
  const std::uint8_t kind = cursor.u8(TRUNCATED_BATCH);
  need(kind == TYPE_DELETION || kind == TYPE_VALUE, UNSUPPORTED_VALUE_TYPE);
  const Bytes key = cursor.string(MAX_KEY);
  // A deletion has no value field in the record, so reading stops after its key and the next entry
  // starts there.
  const Bytes value = kind == TYPE_VALUE ? cursor.string(MAX_RECORD) : Bytes();
  pos_ = cursor.pos();
  // With first_ 100 and index_ 2, the entry carries sequence 102; the constructor's range check
  // keeps this at or below MAX_SEQUENCE.
  const BatchEntry entry{key, value, first_ + index_, kind};
  ++index_;
  return entry;
}

}  // namespace corvane::kv_readonly
