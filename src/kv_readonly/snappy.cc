#include "kv_readonly/snappy.h"

#include <cstddef>
#include <cstring>

namespace corvane::kv_readonly {

namespace {

constexpr const char* DECOMPRESSION_LIMIT = "LevelDB decompression limit exceeded.";
constexpr const char* INVALID_LITERAL = "Invalid Snappy literal.";
constexpr const char* INVALID_COPY = "Invalid Snappy copy.";
constexpr const char* INVALID_OUTPUT_LENGTH = "Invalid Snappy output length.";

constexpr unsigned LITERAL = 0;
constexpr unsigned COPY_1 = 1;
constexpr unsigned COPY_2 = 2;
// Fast paths: short literals move FAST bytes at once, copies move WORD bytes at a
// time; both only where the output has room for the excess.
constexpr std::size_t FAST = 16;
constexpr std::size_t WORD = 8;
constexpr std::size_t MAX_COPY = 64;

// The `width`-byte little-endian number at `p`; the caller checked the bytes exist.
[[nodiscard]] std::size_t little_endian(const std::uint8_t* p, std::size_t width) {
  std::size_t value = 0;
  for (std::size_t i = width; i > 0; --i) value = (value << 8) | p[i - 1];
  return value;
}

// The most output `input_bytes` of elements can stand for. No element gives more
// than a 3-byte copy: 64 bytes for every 3 bytes of input, and 2 bytes left over
// give at most 11. A declared length beyond this cannot be met, so it is refused
// before the output is allocated (a few bytes would otherwise cost MAX_RECORD).
[[nodiscard]] std::uint64_t max_output(std::size_t input_bytes) {
  return (static_cast<std::uint64_t>(input_bytes) + 2) / 3 * MAX_COPY;
}

}  // namespace

std::vector<std::uint8_t> snappy(Bytes data, Budget& budget) {
  const auto [declared, start] = varint(data, 0, 32);
  need(declared <= MAX_RECORD, DECOMPRESSION_LIMIT);
  budget.add(declared);
  need(declared <= max_output(data.size() - start), INVALID_OUTPUT_LENGTH);

  const auto size = static_cast<std::size_t>(declared);
  std::vector<std::uint8_t> output(size);
  std::uint8_t* const out = output.data();
  const std::uint8_t* const in = data.data();
  std::size_t produced = 0;
  std::size_t pos = start;

  // Every element is bounded by the input it consumes (at least one tag byte), so
  // the loop ends after at most data.size() elements.
  while (pos < data.size()) {
    const std::uint8_t tag = in[pos++];
    const unsigned kind = tag & 3u;
    const std::size_t upper = tag >> 2;

    if (kind == LITERAL) {
      std::size_t length = upper;
      if (length >= 60) {
        const std::size_t width = length - 59;
        need(width <= data.size() - pos, INVALID_LITERAL);
        length = little_endian(in + pos, width);
        pos += width;
      }
      // length - 1 was stored; 2^32 - 1 + 1 still fits in size_t.
      ++length;
      need(length <= size - produced && length <= data.size() - pos, INVALID_LITERAL);
      if (length <= FAST && FAST <= size - produced && FAST <= data.size() - pos) {
        // Short literal away from both ends: one fixed-size move, whose excess
        // bytes lie in the output still owed and are overwritten later.
        std::memcpy(out + produced, in + pos, FAST);
      } else {
        std::memcpy(out + produced, in + pos, length);
      }
      produced += length;
      pos += length;
      continue;
    }

    std::size_t length = 0;
    std::size_t offset = 0;
    if (kind == COPY_1) {
      need(pos < data.size(), INVALID_COPY);
      length = 4 + (upper & 7u);
      offset = ((upper >> 3) << 8) | in[pos];
      pos += 1;
    } else if (kind == COPY_2) {
      need(2 <= data.size() - pos, INVALID_COPY);
      length = upper + 1;
      offset = static_cast<std::size_t>(in[pos]) | static_cast<std::size_t>(in[pos + 1]) << 8;
      pos += 2;
    } else {
      need(4 <= data.size() - pos, INVALID_COPY);
      length = upper + 1;
      offset = little_endian(in + pos, 4);
      pos += 4;
    }
    need(offset > 0 && offset <= produced && length <= size - produced, INVALID_COPY);

    std::uint8_t* const dst = out + produced;
    const std::uint8_t* const src = dst - offset;
    if (length <= 2 * WORD && offset >= WORD && 2 * WORD <= size - produced) {
      // The common short copy: two word moves, the second reading bytes the first
      // may have just written, which are final by then (see below).
      std::memcpy(dst, src, WORD);
      std::memcpy(dst + WORD, src + WORD, WORD);
    } else if (offset >= WORD && MAX_COPY + WORD <= size - produced) {
      // Word by word: with offset >= 8 every word read lies wholly before the
      // word written, so it already holds its final bytes even when the copy
      // overlaps itself. The last word may run up to 7 bytes past `length`, into
      // output still owed (a copy is at most 64 bytes).
      for (std::size_t i = 0; i < length; i += WORD) std::memcpy(dst + i, src + i, WORD);
    } else if (offset < WORD && MAX_COPY + 2 * WORD <= size - produced) {
      // A short repeating pattern: each word move doubles the distance to the
      // pattern's start (the bytes it reads past the distance are not final yet,
      // and are written again), until the distance is a word and the moves above
      // apply. Every move stays within the output still owed.
      std::uint8_t* at = dst;
      std::size_t distance = offset;
      std::size_t written = 0;
      while (distance < WORD) {
        std::uint8_t word[WORD];
        std::memcpy(word, src, WORD);
        std::memcpy(at, word, WORD);
        at += distance;
        written += distance;
        distance *= 2;
      }
      for (; written < length; written += WORD, at += WORD) std::memcpy(at, at - distance, WORD);
    } else if (offset >= length) {
      std::memcpy(dst, src, length);
    } else {
      // Overlapping: each byte may be one this copy has just written.
      for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
    produced += length;
  }

  need(produced == size, INVALID_OUTPUT_LENGTH);
  return output;
}

}  // namespace corvane::kv_readonly
