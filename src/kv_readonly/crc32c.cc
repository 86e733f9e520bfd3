#include "kv_readonly/crc32c.h"

#include <array>
#include <cstddef>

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

}  // namespace

std::uint32_t crc32c_extend(std::uint32_t crc, Bytes data) {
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

std::uint32_t crc32c(Bytes data) { return crc32c_extend(0, data); }

}  // namespace corvane::kv_readonly
