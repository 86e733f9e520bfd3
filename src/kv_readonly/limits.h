// The fixed bounds of every read and decode step of the KV store reader. Every
// size, count and length taken from a file is compared with one of these before
// anything is allocated or looped over; exceeding one refuses the operation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane::kv_readonly {

// Size of any one file in the store; the largest table size a manifest may declare.
inline constexpr std::size_t MAX_FILE = std::size_t{512} << 20;
// One log record (whole or joined), one stored or decompressed block, one
// length-prefixed value, one block entry's value, and the retained output of a
// conversation read.
inline constexpr std::size_t MAX_RECORD = std::size_t{256} << 20;
// The sum of all file sizes of one inventory; the bytes charged to one budget.
inline constexpr std::size_t MAX_TOTAL = std::size_t{1} << 30;
// Entries of the store directory; live tables of a manifest.
inline constexpr std::size_t MAX_FILES = 10'000;
// Entries charged to one budget; restart points of one block; entries of one
// write batch; keys held in a conversation read's result.
inline constexpr std::size_t MAX_ENTRIES = 1'000'000;
// One key, internal key, comparator name or manifest key string.
inline constexpr std::size_t MAX_KEY = std::size_t{1} << 20;
// The highest sequence number accepted (2^56 - 1).
inline constexpr std::uint64_t MAX_SEQUENCE = (std::uint64_t{1} << 56) - 1;
// The block size of log and manifest files.
inline constexpr std::size_t BLOCK_SIZE = 32'768;
// The last eight bytes of every table file.
inline constexpr std::array<std::uint8_t, 8> MAGIC = {0x57, 0xfb, 0x80, 0x8b,
                                                      0x24, 0x75, 0x47, 0xdb};

static_assert(sizeof(std::size_t) >= 8, "the reader's limits assume a 64-bit size_t");

}  // namespace corvane::kv_readonly
