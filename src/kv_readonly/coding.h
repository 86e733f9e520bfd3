// The primitive encodings shared by every decoder of the KV store reader.
//
// Varint: little-endian base 128, seven value bits per byte, low groups first,
// the high bit set on every byte but the last. A read names its width (32 or 64
// bits) and accepts exactly one form per value:
//   - at most 5 bytes (32-bit) or 10 bytes (64-bit);
//   - the value stays below 2^width after every byte (so the 5th byte of a 32-bit
//     read is at most 15, the 10th byte of a 64-bit read 0 or 1);
//   - no multi-byte form ends in a zero byte.
// String: a 32-bit varint length, then that many bytes.
// Fixed32/fixed64: little-endian unsigned integers.
// Internal key: user key, then an 8-byte little-endian trailer holding
//   sequence << 8 | type, with type 0 (deletion) or 1 (value).
//
// All functions are pure, read only inside `data`, and refuse with
// recover::RecoveryError (see kv_readonly/errors.h). Returned spans point into the
// caller's buffer and live as long as it does.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kv_readonly/errors.h"
#include "kv_readonly/limits.h"

namespace corvane::kv_readonly {

using Bytes = std::span<const std::uint8_t>;

// A decoded value and the position just after its encoding.
template <class T>
struct Decoded {
  T value;
  std::size_t pos;
};

// The bytes of a text, and the text of bytes, without copying.
[[nodiscard]] inline Bytes as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
[[nodiscard]] inline std::string_view as_text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The varint of width `bits` (32 or 64) at `pos`. Refuses with
// "Invalid LevelDB encoding." when it runs past `data`, leaves its width or ends
// in a redundant zero byte, and with "Invalid LevelDB varint." when it is longer
// than its width allows. Requires pos <= data.size() (a larger pos also refuses).
[[nodiscard]] Decoded<std::uint64_t> varint(Bytes data, std::size_t pos, unsigned bits = 64);

// The length-prefixed string at `pos`. A length above `cap` or above the bytes
// left refuses with "Invalid LevelDB field bounds."; the length varint itself
// refuses as varint() does.
[[nodiscard]] Decoded<Bytes> string(Bytes data, std::size_t pos, std::size_t cap = MAX_RECORD);

// The little-endian integer at `pos`; refuses with `message` when fewer than 4
// (or 8) bytes remain.
[[nodiscard]] std::uint32_t fixed32(Bytes data, std::size_t pos,
                                    const char* message = INVALID_ENCODING);
[[nodiscard]] std::uint64_t fixed64(Bytes data, std::size_t pos,
                                    const char* message = INVALID_ENCODING);

// A sequential reader over `data` built on the functions above. Every read checks
// what remains first and advances only on success.
class Cursor {
 public:
  // Requires pos <= data.size(); a larger pos is clamped to the end.
  explicit Cursor(Bytes data, std::size_t pos = 0);

  [[nodiscard]] std::size_t pos() const { return pos_; }
  [[nodiscard]] std::size_t remaining() const { return data_.size() - pos_; }
  [[nodiscard]] bool done() const { return pos_ == data_.size(); }

  [[nodiscard]] std::uint8_t u8(const char* message = INVALID_ENCODING);
  [[nodiscard]] std::uint32_t fixed32(const char* message = INVALID_ENCODING);
  [[nodiscard]] std::uint64_t fixed64(const char* message = INVALID_ENCODING);
  [[nodiscard]] std::uint32_t varint32();
  [[nodiscard]] std::uint64_t varint64();
  // The next `n` bytes; refuses with `message` when n > remaining().
  [[nodiscard]] Bytes bytes(std::size_t n, const char* message = INVALID_ENCODING);
  // A length-prefixed string, as string() above.
  [[nodiscard]] Bytes string(std::size_t cap = MAX_RECORD);

 private:
  Bytes data_;
  std::size_t pos_;
};

// Value types of an internal key and of a write batch entry.
inline constexpr std::uint8_t TYPE_DELETION = 0;
inline constexpr std::uint8_t TYPE_VALUE = 1;

// An internal key split into its parts; user_key points into the key.
struct InternalKey {
  Bytes user_key;
  std::uint64_t sequence;
  std::uint8_t type;  // TYPE_DELETION or TYPE_VALUE
};

// Splits `key`. Refuses with "Invalid LevelDB internal key." unless it is 8 to
// MAX_KEY bytes long, and with "Unsupported LevelDB value type." unless its type
// byte is 0 or 1.
[[nodiscard]] InternalKey internal(Bytes key);

// The sort key of an internal key: ordering two OrderKeys orders their internal
// keys by user key bytewise ascending (a prefix first), then by trailer
// descending, so the newest entry of a user key comes first. Points into `key`.
struct OrderKey {
  Bytes user_key;
  std::uint64_t trailer;
};

[[nodiscard]] std::strong_ordering operator<=>(const OrderKey& a, const OrderKey& b);
[[nodiscard]] inline bool operator==(const OrderKey& a, const OrderKey& b) {
  return (a <=> b) == std::strong_ordering::equal;
}

// The sort key of `key`, which is validated as internal() does first.
[[nodiscard]] OrderKey order(Bytes key);

}  // namespace corvane::kv_readonly
