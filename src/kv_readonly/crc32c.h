// CRC-32C (Castagnoli): reflected polynomial 0x82F63B78, initial value and final
// exclusive-or 0xFFFFFFFF. Its tables are constant, computed at compile time.
//
// Stored checksums of log records and table blocks are masked: a CRC of data that
// itself holds CRCs is a poor check, so the stored value is the CRC rotated right
// by 15 bits plus 0xA282EAD8 (mod 2^32).
#pragma once

#include <cstdint>

#include "kv_readonly/coding.h"

namespace corvane::kv_readonly {

// The CRC-32C of `data`.
[[nodiscard]] std::uint32_t crc32c(Bytes data);

// The CRC-32C of A followed by `data`, where `crc` is the CRC-32C of A; so
// crc32c_extend(crc32c(a), b) == crc32c(a + b) and crc32c(x) == crc32c_extend(0, x).
[[nodiscard]] std::uint32_t crc32c_extend(std::uint32_t crc, Bytes data);

// The masked form in which a CRC is stored.
[[nodiscard]] constexpr std::uint32_t mask_crc(std::uint32_t crc) {
  return ((crc >> 15) | (crc << 17)) + 0xA282EAD8u;
}

}  // namespace corvane::kv_readonly
