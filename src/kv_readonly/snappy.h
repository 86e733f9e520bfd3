// Bounded decompression of raw Snappy blocks, the compression of table blocks.
//
// Layout of a raw Snappy block:
//   varint32   uncompressed length
//   elements   until the input ends; each begins with a tag byte whose low two
//              bits give its kind:
//     00 literal   length - 1 in the upper six bits; the values 60 to 63 instead
//                  say that 1 to 4 little-endian bytes holding length - 1 follow
//                  the tag; then the literal's bytes
//     01 copy      length - 4 in bits 2-4, bits 8-10 of the offset in bits 5-7,
//                  then one byte with the offset's low eight bits
//     10 copy      length - 1 in the upper six bits, then a 16-bit offset
//     11 copy      length - 1 in the upper six bits, then a 32-bit offset
// A copy appends `length` bytes taken from `offset` bytes back in the output.
// When the offset is below the length, the copy reads bytes it has just written
// and so repeats the last `offset` bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "kv_readonly/coding.h"
#include "kv_readonly/inventory.h"

namespace corvane::kv_readonly {

// The decompressed content of the raw Snappy block `data`.
//
// The declared length must be at most MAX_RECORD ("LevelDB decompression limit
// exceeded.") and is charged to `budget` before any element is decoded, so the
// output is allocated only after both checks. Refuses with "Invalid Snappy
// literal." for a literal whose length bytes or data run past the input, or whose
// data would pass the declared length; "Invalid Snappy copy." for a copy whose
// offset bytes run past the input, whose offset is 0 or reaches before the start
// of the output, or whose length would pass the declared length; and "Invalid
// Snappy output length." when the input ends before the declared length is
// produced. A malformed length varint refuses as varint() does.
[[nodiscard]] std::vector<std::uint8_t> snappy(Bytes data, Budget& budget);

}  // namespace corvane::kv_readonly
