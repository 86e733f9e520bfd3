/*
 * Checks the CRC-32C functions against reference check values, against their own extend rule and
 * against each other. crc32c_extend, continued from a prefix's checksum, must give the checksum of
 * the whole input. The table engine and the processor-instruction engine must agree for every
 * length and alignment tried. mask_crc must behave as a rotation plus a fixed offset. Tests of the
 * instruction engine run only where crc32c_instruction_available reports it.
 */
#include "kv_readonly/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace corvane::kv_readonly {
namespace {

using Vec = std::vector<std::uint8_t>;

// RFC 3720, appendix B.4.
TEST(Crc32c, MatchesTheReferenceVectors) {
  EXPECT_EQ(crc32c(Vec(32, 0x00)), 0x8A9136AAu);
  EXPECT_EQ(crc32c(Vec(32, 0xFF)), 0x62A8AB43u);
  Vec ascending(32);
  Vec descending(32);
  for (std::size_t i = 0; i < 32; ++i) {
    ascending[i] = static_cast<std::uint8_t>(i);
    descending[i] = static_cast<std::uint8_t>(31 - i);
  }
  EXPECT_EQ(crc32c(ascending), 0x46DD794Eu);
  EXPECT_EQ(crc32c(descending), 0x113FDB5Cu);
  // An iSCSI read command PDU.
  const Vec pdu = {0x01, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,
                   0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x18, 0x28, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(crc32c(pdu), 0xD9963A56u);
  // Empty input gives 0. The engine test below relies on this when it extends from 0 and expects
  // these same values.
  EXPECT_EQ(crc32c({}), 0u);
  EXPECT_EQ(crc32c(as_bytes("123456789")), 0xE3069283u);
}

TEST(Crc32c, ExtendEqualsTheCrcOfTheConcatenation) {
  Vec data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::uint32_t whole = crc32c(data);
  // Splits run 0, 37, 74, ... 999, so both an empty prefix and a one-byte suffix are covered.
  for (std::size_t split = 0; split <= data.size(); split += 37) {
    const Bytes all(data);
    EXPECT_EQ(crc32c_extend(crc32c(all.first(split)), all.subspan(split)), whole) << split;
  }
  // Different short inputs must not collide.
  EXPECT_NE(crc32c(as_bytes("a")), crc32c(as_bytes("foo")));
}

// Every engine this processor has.
std::vector<Crc32cEngine> engines() {
  // The table engine runs on any processor; the instruction engine is added only when the
  // processor reports it.
  std::vector<Crc32cEngine> available = {Crc32cEngine::Tables};
  if (crc32c_instruction_available()) available.push_back(Crc32cEngine::Instruction);
  return available;
}

TEST(Crc32c, EachEngineMatchesTheReferenceVectors) {
  for (const Crc32cEngine engine : engines()) {
    // Tags any failure with the engine's numeric value, so the two engines can be told apart in
    // the output.
    SCOPED_TRACE(static_cast<int>(engine));
    EXPECT_EQ(crc32c_extend(0, Vec(32, 0xFF), engine), 0x62A8AB43u);
    EXPECT_EQ(crc32c_extend(0, as_bytes("123456789"), engine), 0xE3069283u);
    EXPECT_EQ(crc32c_extend(0, {}, engine), 0u);
  }
}

TEST(Crc32c, TheInstructionAgreesWithTheTablesOnRandomData) {
  if (!crc32c_instruction_available()) {
    GTEST_SKIP() << "this processor has no crc32 instruction; only the tables run here";
  }
  // A fixed seed makes a failing length and offset reproducible.
  std::mt19937_64 random(20261217);
  // The buffer is 61447 bytes, so the longest length, 5 * 12288, still fits at every offset from 0
  // to 7.
  Vec data(5 * 12288 + 7);
  const std::size_t lengths[] = {12288, 12289, 3 * 12288 - 1, 3 * 12288, 5 * 12288};
  for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random());
  const Bytes all(data);
  // Every length from 0 to 64 and a spread of longer ones (past the three-stream
  // rounds of 12 KiB), at every alignment.
  for (std::size_t length = 0; length <= 5 * 12288;
       length = length < 64 ? length + 1 : length * 2 + 5) {
    for (std::size_t offset = 0; offset < 8 && offset + length <= data.size(); ++offset) {
      const Bytes piece = all.subspan(offset, length);
      // A fresh random seed for each piece checks continuing from an arbitrary state, not only
      // from 0.
      const auto seed = static_cast<std::uint32_t>(random());
      EXPECT_EQ(crc32c_extend(seed, piece, Crc32cEngine::Instruction),
                crc32c_extend(seed, piece, Crc32cEngine::Tables))
          << length << " at " << offset;
    }
  }
  // The doubling sequence never lands on a multiple of 12288. These lengths hit the round
  // boundaries exactly and one byte either side.
  for (const std::size_t length : lengths) {
    const Bytes piece = all.first(length);
    EXPECT_EQ(crc32c_extend(7, piece, Crc32cEngine::Instruction),
              crc32c_extend(7, piece, Crc32cEngine::Tables))
        << length;
  }
}

TEST(Crc32c, MaskRotatesAndOffsets) {
  // Bit 15 of the input lands on bit 0, and bit 0 lands on bit 17. That is a right rotation by 15,
  // added to the value mask_crc gives for 0.
  EXPECT_EQ(mask_crc(0), 0xA282EAD8u);
  EXPECT_EQ(mask_crc(0x00008000u), 0xA282EAD9u);
  EXPECT_EQ(mask_crc(0x00000001u), 0xA282EAD8u + 0x00020000u);
  const std::uint32_t crc = crc32c(as_bytes("foo"));
  EXPECT_NE(mask_crc(crc), crc);
  // A second application changes the value again, so mask_crc is not its own inverse.
  EXPECT_NE(mask_crc(mask_crc(crc)), mask_crc(crc));
}

}  // namespace
}  // namespace corvane::kv_readonly
