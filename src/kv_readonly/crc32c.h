// CRC-32C (Castagnoli): reflected polynomial 0x82F63B78, initial value and final
// exclusive-or 0xFFFFFFFF. Computed by the processor's crc32 instruction where it
// has one (x86-64 with SSE4.2, asked at run time), else from constant tables
// computed at compile time; both give the same CRC.
//
// Stored checksums of log records and table blocks are masked: a CRC of data that
// itself holds CRCs is a poor check, so the stored value is the CRC rotated right
// by 15 bits plus 0xA282EAD8 (mod 2^32).
#pragma once

#include <cstdint>

#include "kv_readonly/coding.h"

namespace corvane::kv_readonly {

// How a CRC is computed.
enum class Crc32cEngine {
  Tables,       // eight tables, eight bytes a step: any processor
  Instruction,  // the SSE4.2 crc32 instruction, eight bytes a step
};

// Whether this processor has the crc32 instruction.
[[nodiscard]] bool crc32c_instruction_available();

// The CRC-32C of `data`, by the fastest engine this processor has.
[[nodiscard]] std::uint32_t crc32c(Bytes data);

// The CRC-32C of A followed by `data`, where `crc` is the CRC-32C of A; so
// crc32c_extend(crc32c(a), b) == crc32c(a + b) and crc32c(x) == crc32c_extend(0, x).
[[nodiscard]] std::uint32_t crc32c_extend(std::uint32_t crc, Bytes data);

// crc32c_extend() by `engine`; Instruction requires crc32c_instruction_available().
[[nodiscard]] std::uint32_t crc32c_extend(std::uint32_t crc, Bytes data, Crc32cEngine engine);

// The masked form in which a CRC is stored.
[[nodiscard]] constexpr std::uint32_t mask_crc(std::uint32_t crc) {
  return ((crc >> 15) | (crc << 17)) + 0xA282EAD8u;
}

}  // namespace corvane::kv_readonly
