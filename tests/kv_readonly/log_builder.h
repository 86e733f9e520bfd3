// Hand-made log, write batch and manifest bytes for the decoder tests, written
// from the formats' definitions, and helpers that damage or repair them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kv_readonly/coding.h"
#include "recover/base/errors.h"
#include "support/refusal.h"

namespace corvane::kv_readonly::test {

using Vec = std::vector<std::uint8_t>;

// The decoder tests compare refusals with the shared helpers; NO_REFUSAL is what
// refusal_or gives for a call that is not refused.
using corvane::testing::refusal;
using corvane::testing::refusal_or;
inline constexpr std::string_view NO_REFUSAL = "(no refusal)";

inline constexpr std::uint8_t FULL = 1;
inline constexpr std::uint8_t FIRST = 2;
inline constexpr std::uint8_t MIDDLE = 3;
inline constexpr std::uint8_t LAST = 4;
inline constexpr std::size_t HEADER = 7;

[[nodiscard]] Vec bytes(std::string_view text);
void append(Vec& out, Bytes more);
void put_varint(Vec& out, std::uint64_t value);
void put_string(Vec& out, Bytes value);
void put_fixed32(Vec& out, std::uint32_t value);
void put_fixed64(Vec& out, std::uint64_t value);

// One fragment: header with the correct masked checksum, then the payload.
[[nodiscard]] Vec fragment(std::uint8_t type, Bytes payload);
// Recomputes the checksum of the fragment whose header starts at `header`.
void fix_checksum(Vec& log, std::size_t header);
// Recomputes the checksum of every fragment whose header and payload lie within
// their block, walking the blocks as a reader does; stops at a zero header.
void fix_all_checksums(Vec& log);
// Inverts every bit of data[offset].
void flip_byte(Vec& data, std::size_t offset);

// The records laid out as a log writer does: split across 32 KiB blocks into
// full/first/middle/last fragments, block tails shorter than a header zeroed.
[[nodiscard]] Vec log_file(const std::vector<Vec>& records);

// A write batch entry and a whole batch.
struct Put {
  std::uint8_t kind;  // TYPE_VALUE or TYPE_DELETION
  std::string_view key;
  std::string_view value;
};
[[nodiscard]] Vec batch(std::uint64_t first_sequence, const std::vector<Put>& entries);

// An internal key: user key and the trailer sequence << 8 | type.
[[nodiscard]] Vec internal_key(std::string_view user, std::uint64_t sequence, std::uint8_t type);

// Version edit fields (tag and data).
void put_comparator(Vec& edit, std::string_view name = "leveldb.BytewiseComparator");
void put_new_table(Vec& edit, std::uint32_t level, std::uint64_t number, std::uint64_t size,
                   Bytes smallest, Bytes largest);
void put_deleted_table(Vec& edit, std::uint32_t level, std::uint64_t number);
void put_number(Vec& edit, std::uint32_t tag, std::uint64_t value);

}  // namespace corvane::kv_readonly::test
