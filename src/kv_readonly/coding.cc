/*
 * Decodes the store's primitive fields from a borrowed byte span: varints, length-prefixed
 * strings, fixed-width little-endian integers and internal keys. The free functions take a
 * position and return the value, or the value with the next position. Cursor wraps them and moves
 * its own position only after a call returns. Every check goes through need, so bad input throws
 * instead of reading past the span.
 */
#include "kv_readonly/coding.h"

#include <algorithm>
#include <stdexcept>

namespace corvane::kv_readonly {

namespace {

constexpr const char* INVALID_VARINT = "Invalid LevelDB varint.";
constexpr const char* FIELD_BOUNDS = "Invalid LevelDB field bounds.";
constexpr std::size_t TRAILER_SIZE = 8;

template <std::size_t N>
[[nodiscard]] std::uint64_t little_endian(Bytes data, std::size_t pos, const char* message) {
  // Written as N <= size - pos after pos <= size, so a large pos cannot overflow pos + N.
  need(pos <= data.size() && N <= data.size() - pos, message);
  std::uint64_t value = 0;
  // Starts from the highest byte and shifts left, so bytes 01 02 03 04 give 0x04030201.
  for (std::size_t i = N; i > 0; --i) value = (value << 8) | data[pos + i - 1];
  return value;
}

}  // namespace

Decoded<std::uint64_t> varint(Bytes data, std::size_t pos, unsigned bits) {
  if (bits == 0 || bits > 64) throw std::invalid_argument("varint width");
  std::uint64_t value = 0;
  // A 32-bit read tries shifts 0, 7, 14, 21 and 28, so at most five bytes; a 64-bit read at most
  // ten.
  for (unsigned shift = 0; shift < bits; shift += 7) {
    need(pos < data.size());
    const std::uint8_t byte = data[pos++];
    const std::uint64_t group = byte & 0x7Fu;
    // The bits of this group that would land at or above 2^bits must be zero.
    const unsigned room = bits - shift;
    // On the fifth byte of a 32-bit read room is 4, so its group may be at most 15.
    need(room >= 7 || (group >> room) == 0);
    value |= group << shift;
    if ((byte & 0x80u) == 0) {
      // Bytes 0xAC 0x02 stop here at shift 7 and give 44 + 2 * 128 = 300, with pos two bytes on; a
      // closing zero byte would only add an empty group.
      need(shift == 0 || byte != 0);
      return {value, pos};
    }
  }
  throw recover::RecoveryError(INVALID_VARINT);
}

Decoded<Bytes> string(Bytes data, std::size_t pos, std::size_t cap) {
  const auto [length, start] = varint(data, pos, 32);
  need(length <= cap && length <= data.size() - start, FIELD_BOUNDS);
  const auto size = static_cast<std::size_t>(length);
  return {data.subspan(start, size), start + size};
}

std::uint32_t fixed32(Bytes data, std::size_t pos, const char* message) {
  return static_cast<std::uint32_t>(little_endian<4>(data, pos, message));
}

std::uint64_t fixed64(Bytes data, std::size_t pos, const char* message) {
  return little_endian<8>(data, pos, message);
}

Cursor::Cursor(Bytes data, std::size_t pos) : data_(data), pos_(std::min(pos, data.size())) {}

std::uint8_t Cursor::u8(const char* message) {
  need(pos_ < data_.size(), message);
  return data_[pos_++];
}

std::uint32_t Cursor::fixed32(const char* message) {
  const std::uint32_t value = kv_readonly::fixed32(data_, pos_, message);
  pos_ += 4;
  return value;
}

std::uint64_t Cursor::fixed64(const char* message) {
  const std::uint64_t value = kv_readonly::fixed64(data_, pos_, message);
  pos_ += 8;
  return value;
}

std::uint32_t Cursor::varint32() {
  const auto [value, next] = varint(data_, pos_, 32);
  pos_ = next;
  return static_cast<std::uint32_t>(value);
}

std::uint64_t Cursor::varint64() {
  const auto [value, next] = varint(data_, pos_, 64);
  pos_ = next;
  return value;
}

Bytes Cursor::bytes(std::size_t n, const char* message) {
  need(n <= remaining(), message);
  const Bytes taken = data_.subspan(pos_, n);
  pos_ += n;
  return taken;
}

Bytes Cursor::string(std::size_t cap) {
  const auto [taken, next] = kv_readonly::string(data_, pos_, cap);
  pos_ = next;
  return taken;
}

InternalKey internal(Bytes key) {
  need(key.size() >= TRAILER_SIZE && key.size() <= MAX_KEY, INVALID_INTERNAL_KEY);
  const std::size_t user_size = key.size() - TRAILER_SIZE;
  const std::uint64_t trailer = fixed64(key, user_size);
  const auto type = static_cast<std::uint8_t>(trailer & 0xFFu);
  need(type == TYPE_DELETION || type == TYPE_VALUE, UNSUPPORTED_VALUE_TYPE);
  // A trailer of 0x501 gives sequence 5 and type 1.
  return {key.first(user_size), trailer >> 8, type};
}

std::strong_ordering operator<=>(const OrderKey& a, const OrderKey& b) {
  const std::strong_ordering users = std::lexicographical_compare_three_way(
      a.user_key.begin(), a.user_key.end(), b.user_key.begin(), b.user_key.end());
  if (users != std::strong_ordering::equal) return users;
  // Swapping the operands sorts trailers descending, so the higher sequence of one user key comes
  // first.
  return b.trailer <=> a.trailer;
}

OrderKey order(Bytes key) {
  const InternalKey parts = internal(key);
  return {parts.user_key, fixed64(key, parts.user_key.size())};
}

}  // namespace corvane::kv_readonly
