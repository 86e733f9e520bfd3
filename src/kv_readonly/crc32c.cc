#include "kv_readonly/crc32c.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <nmmintrin.h>
#define CORVANE_CRC32C_INSTRUCTION 1
#endif

namespace corvane::kv_readonly {

namespace {

constexpr std::uint32_t POLYNOMIAL = 0x82F63B78u;  // Castagnoli, reflected

// TABLES[0] is the classic byte-at-a-time table. TABLES[k][b] is the CRC
// contribution of byte b followed by k zero bytes, which lets the loop below fold
// eight bytes per step ("slicing by eight"); the result is the same CRC.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
  Tables tables{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t crc = b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ POLYNOMIAL : crc >> 1;
    tables[0][b] = crc;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t b = 0; b < 256; ++b) {
      const std::uint32_t previous = tables[k - 1][b];
      tables[k][b] = (previous >> 8) ^ tables[0][previous & 0xFFu];
    }
  }
  return tables;
}

constexpr Tables TABLES = make_tables();
static_assert(TABLES[0][1] == 0xF26B8303u);

// The register is linear in what it starts from and what it reads: the register
// after reading A from r is the register after reading |A| zero bytes from r,
// exclusive-or the register after reading A from 0. SHIFT moves a register over
// STREAM_BYTES zero bytes, a byte of it at a time (SHIFT[k] for byte k), so that
// three streams read side by side can be joined.
constexpr std::size_t STREAM_BYTES = 4096;
using Shift = std::array<std::array<std::uint32_t, 256>, 4>;

// A linear map of registers, as the images of its 32 one-bit registers.
using Operator = std::array<std::uint32_t, 32>;

[[nodiscard]] constexpr std::uint32_t apply(const Operator& map, std::uint32_t state) {
  std::uint32_t image = 0;
  for (std::size_t bit = 0; bit < 32; ++bit) {
    if (((state >> bit) & 1u) != 0) image ^= map[bit];
  }
  return image;
}

constexpr Shift make_shift() {
  // One zero byte, then squared until it moves over STREAM_BYTES (2^12) of them.
  Operator map{};
  for (std::size_t bit = 0; bit < 32; ++bit) {
    const std::uint32_t state = std::uint32_t{1} << bit;
    map[bit] = (state >> 8) ^ TABLES[0][state & 0xFFu];
  }
  for (std::size_t bytes = 1; bytes < STREAM_BYTES; bytes *= 2) {
    Operator squared{};
    for (std::size_t bit = 0; bit < 32; ++bit) squared[bit] = apply(map, map[bit]);
    map = squared;
  }
  Shift shift{};
  for (std::size_t k = 0; k < 4; ++k) {
    for (std::size_t b = 0; b < 256; ++b)
      shift[k][b] = apply(map, static_cast<std::uint32_t>(b) << (8 * k));
  }
  return shift;
}

constexpr Shift SHIFT = make_shift();

[[nodiscard]] constexpr std::uint32_t shift_over_stream(std::uint32_t state) {
  return SHIFT[0][state & 0xFFu] ^ SHIFT[1][(state >> 8) & 0xFFu] ^
         SHIFT[2][(state >> 16) & 0xFFu] ^ SHIFT[3][state >> 24];
}

std::uint32_t extend_by_tables(std::uint32_t crc, Bytes data) {
  std::uint32_t state = ~crc;
  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
  while (left >= 8) {
    const std::uint32_t low = state ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                       std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    state = TABLES[7][low & 0xFFu] ^ TABLES[6][(low >> 8) & 0xFFu] ^
            TABLES[5][(low >> 16) & 0xFFu] ^ TABLES[4][low >> 24] ^ TABLES[3][p[4]] ^
            TABLES[2][p[5]] ^ TABLES[1][p[6]] ^ TABLES[0][p[7]];
    p += 8;
    left -= 8;
  }
  for (; left > 0; --left, ++p) state = (state >> 8) ^ TABLES[0][(state ^ *p) & 0xFFu];
  return ~state;
}

#ifdef CORVANE_CRC32C_INSTRUCTION
// Compiled for SSE4.2 whatever the rest of the program is compiled for; called
// only after the processor said it has the instruction.
__attribute__((target("sse4.2"))) std::uint32_t extend_by_instruction(std::uint32_t crc,
                                                                      Bytes data) {
  std::uint64_t state = ~crc;
  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
  // Three streams side by side: each crc32 takes three cycles to finish but one
  // can start every cycle.
  while (left >= 3 * STREAM_BYTES) {
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    for (std::size_t i = 0; i < STREAM_BYTES; i += 8) {
      std::uint64_t words[3];
      std::memcpy(&words[0], p + i, 8);
      std::memcpy(&words[1], p + STREAM_BYTES + i, 8);
      std::memcpy(&words[2], p + 2 * STREAM_BYTES + i, 8);
      state = _mm_crc32_u64(state, words[0]);
      second = _mm_crc32_u64(second, words[1]);
      third = _mm_crc32_u64(third, words[2]);
    }
    const std::uint32_t joined =
        shift_over_stream(shift_over_stream(static_cast<std::uint32_t>(state)) ^
                          static_cast<std::uint32_t>(second)) ^
        static_cast<std::uint32_t>(third);
    state = joined;
    p += 3 * STREAM_BYTES;
    left -= 3 * STREAM_BYTES;
  }
  while (left >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);  // little-endian: the bytes in their order
    state = _mm_crc32_u64(state, word);
    p += 8;
    left -= 8;
  }
  auto narrow = static_cast<std::uint32_t>(state);
  for (; left > 0; --left, ++p) narrow = _mm_crc32_u8(narrow, *p);
  return ~narrow;
}
#endif

}  // namespace

bool crc32c_instruction_available() {
#ifdef CORVANE_CRC32C_INSTRUCTION
  return __builtin_cpu_supports("sse4.2") != 0;
#else
  return false;
#endif
}

std::uint32_t crc32c_extend(std::uint32_t crc, Bytes data, Crc32cEngine engine) {
#ifdef CORVANE_CRC32C_INSTRUCTION
  if (engine == Crc32cEngine::Instruction) return extend_by_instruction(crc, data);
#else
  static_cast<void>(engine);
#endif
  return extend_by_tables(crc, data);
}

std::uint32_t crc32c_extend(std::uint32_t crc, Bytes data) {
  return crc32c_extend(
      crc, data, crc32c_instruction_available() ? Crc32cEngine::Instruction : Crc32cEngine::Tables);
}

std::uint32_t crc32c(Bytes data) { return crc32c_extend(0, data); }

}  // namespace corvane::kv_readonly
