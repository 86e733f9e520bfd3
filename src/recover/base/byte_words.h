// Eight bytes at a time: the word tests the JSON reader and writer use to step
// over long runs of ordinary string bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvane::recover::byte_words {

inline constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ULL;
inline constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;

// The eight bytes at `p`, first byte lowest on little-endian machines.
[[nodiscard]] inline std::uint64_t load(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The high bit of every byte of `word` that is below `limit` (at most 0x80), and
// possibly of bytes above such a byte (a borrow may carry upwards). Zero exactly
// when no byte is below `limit`; the lowest marked byte is always a true one.
[[nodiscard]] constexpr std::uint64_t bytes_below(std::uint64_t word, std::uint64_t limit) {
  return (word - EVERY_BYTE * limit) & ~word & HIGH_BITS;
}

// As bytes_below, for the bytes of `word` equal to `byte`.
[[nodiscard]] constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
  return bytes_below(word ^ (EVERY_BYTE * byte), 1);
}

// The bytes the block tests below take at once: eight words, which compilers turn
// into a few vector instructions.
inline constexpr std::size_t BLOCK = 64;

// Whether every one of the BLOCK bytes at `p` is ASCII (below 0x80).
[[nodiscard]] inline bool ascii_block(const char* p) {
  std::uint64_t any = 0;
  for (std::size_t i = 0; i < BLOCK; i += sizeof any) any |= load(p + i);
  return (any & HIGH_BITS) == 0;
}

// Whether every one of the BLOCK bytes at `p` is below 0x7F. Adding one to a byte
// sets its high bit exactly when it is 0x7F; a carry out of a byte comes only from
// 0xFF, whose own high bit is set already.
[[nodiscard]] inline bool below_delete_block(const char* p) {
  std::uint64_t marks = 0;
  for (std::size_t i = 0; i < BLOCK; i += sizeof marks) {
    const std::uint64_t word = load(p + i);
    marks |= word | (word + EVERY_BYTE);
  }
  return (marks & HIGH_BITS) == 0;
}

}  // namespace corvane::recover::byte_words
