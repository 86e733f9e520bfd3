/*
 * Splits a log or manifest file into logical records. next() walks pos_ through the blocks. It
 * skips short zero tails, validates each fragment header and checksum, and either returns a full
 * fragment directly or gathers first, middle and last fragments into joined_. pending_ carries an
 * open record across calls, and finished_ makes every call after the end return nothing.
 */
#include "kv_readonly/log_reader.h"

#include <algorithm>

#include "kv_readonly/crc32c.h"
#include "kv_readonly/errors.h"
#include "kv_readonly/limits.h"

namespace corvane::kv_readonly {

namespace {

constexpr const char* INVALID_TRAILER = "Invalid LevelDB log trailer.";
constexpr const char* INVALID_FRAGMENT = "Invalid LevelDB log fragment.";
constexpr const char* INVALID_BOUNDARY = "Invalid LevelDB fragment boundary.";
constexpr const char* CHECKSUM_MISMATCH = "LevelDB log checksum mismatch.";
constexpr const char* INVALID_TRANSITION = "Invalid LevelDB fragment transition.";
constexpr const char* INCOMPLETE_RECORD = "Incomplete LevelDB log record.";

// Header layout: a four-byte checksum, a two-byte length and a one-byte type.
constexpr std::size_t HEADER_SIZE = 7;
constexpr std::uint8_t FULL = 1;
constexpr std::uint8_t FIRST = 2;
constexpr std::uint8_t MIDDLE = 3;
constexpr std::uint8_t LAST = 4;

[[nodiscard]] bool all_zero(Bytes bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<Bytes> LogReader::next() {
  // Every pass advances pos_ by at least one byte (a block tail) or one header, or
  // returns, so the loop ends within data_.size() passes.
  while (!finished_) {
    if (pos_ >= data_.size()) {
      finished_ = true;
      // A first fragment whose last never came refuses here, at the end of the data.
      need(!pending_, INCOMPLETE_RECORD);
      return std::nullopt;
    }
    // For data of 40000 bytes and pos_ = 32770, the block starts at 32768 and ends at 40000,
    // leaving 7230 bytes.
    const std::size_t block_start = pos_ - pos_ % BLOCK_SIZE;
    const std::size_t block_end = block_start + std::min(BLOCK_SIZE, data_.size() - block_start);
    const std::size_t left = block_end - pos_;
    if (left < HEADER_SIZE) {
      // A tail too short for a header must be zero filler; pos_ then moves to the next block.
      need(all_zero(data_.subspan(pos_, left)), INVALID_TRAILER);
      pos_ = block_end;
      continue;
    }

    const std::uint32_t stored_crc = fixed32(data_, pos_);
    const std::size_t length = std::size_t{data_[pos_ + 4]} | std::size_t{data_[pos_ + 5]} << 8;
    const std::uint8_t type = data_[pos_ + 6];
    if (stored_crc == 0 && length == 0 && type == 0) {
      // The written part ends here; the rest was pre-extended with zeros.
      finished_ = true;
      need(!pending_ && all_zero(data_.subspan(pos_)), INVALID_TRAILER);
      return std::nullopt;
    }
    // left is at least HEADER_SIZE here, so the subtraction cannot wrap. A payload cannot run past
    // its block.
    need(type >= FULL && type <= LAST && length <= left - HEADER_SIZE, INVALID_FRAGMENT);
    const Bytes payload = data_.subspan(pos_ + HEADER_SIZE, length);
    pos_ += HEADER_SIZE + length;
    if (type == FIRST || type == MIDDLE) {
      // First and middle fragments must end exactly at the end of a full 32768-byte block, so a
      // shorter final block cannot hold one.
      need(pos_ == block_end && block_end - block_start == BLOCK_SIZE, INVALID_BOUNDARY);
    }
    // The checksum covers the type byte followed by the payload, built by extending the type
    // byte's CRC.
    const std::uint32_t actual = crc32c_extend(crc32c(Bytes(&type, 1)), payload);
    need(mask_crc(actual) == stored_crc, CHECKSUM_MISMATCH);

    switch (type) {
      case FULL:
        need(!pending_, INVALID_TRANSITION);
        need(payload.size() <= MAX_RECORD, RECORD_LIMIT);
        // A full record is returned as a span straight into data_, with no copy.
        return payload;
      case FIRST:
        need(!pending_, INVALID_TRANSITION);
        // assign() discards the previous record's bytes, so joined_ holds one record at most.
        joined_.assign(payload.begin(), payload.end());
        pending_ = true;
        break;
      default:  // MIDDLE or LAST
        need(pending_, INVALID_TRANSITION);
        // joined_ never passes MAX_RECORD, so this subtraction cannot wrap, and the check keeps
        // that true after the insert.
        need(payload.size() <= MAX_RECORD - joined_.size(), RECORD_LIMIT);
        joined_.insert(joined_.end(), payload.begin(), payload.end());
        if (type == LAST) {
          pending_ = false;
          // The span points into joined_; the next first fragment overwrites it.
          return Bytes(joined_);
        }
        break;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::kv_readonly
