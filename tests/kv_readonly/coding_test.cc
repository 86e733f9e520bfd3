/*
 * Tests the LevelDB decoding primitives: varints read under a bit width, length-prefixed strings,
 * little-endian fixed32/fixed64, the Cursor that chains them, and internal keys split into user
 * key, sequence and type and compared in table order. Refusals are compared by exact sentence, so
 * the difference between an encoding, varint, field-bounds and internal-key refusal is part of
 * what is checked. encode() writes varints independently of the reader, so round trips across
 * every 7-bit group boundary check decoding against it.
 */
#include "kv_readonly/coding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "log_builder.h"
#include "recover/base/errors.h"

namespace corvane::kv_readonly {
namespace {

using recover::RecoveryError;
using Vec = std::vector<std::uint8_t>;

using test::refusal;

struct VarintCase {
  Vec bytes;
  unsigned bits;
  std::uint64_t value;  // when accepted
  // Cases with a null `refused` must decode to `value`.
  const char* refused;  // the sentence, or nullptr when accepted
};

TEST(Varint, AcceptsExactlyOneFormPerValue) {
  // Only the minimal form is accepted: a trailing zero group such as 0x80 0x00 is refused, a value
  // too wide for `bits` is an encoding refusal, and the varint sentence is kept for a last allowed
  // byte that still has its continuation bit set.
  const std::vector<VarintCase> cases = {
      {{0x00}, 64, 0, nullptr},
      {{0x7F}, 64, 127, nullptr},
      {{0x80, 0x01}, 64, 128, nullptr},
      {{0x80, 0x00}, 64, 0, "Invalid LevelDB encoding."},
      {{0xFF, 0x00}, 64, 0, "Invalid LevelDB encoding."},
      {{0x80, 0x80, 0x00}, 32, 0, "Invalid LevelDB encoding."},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 32, 4'294'967'295u, nullptr},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, 32, 0, "Invalid LevelDB encoding."},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x8F}, 32, 0, "Invalid LevelDB varint."},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x00}, 32, 0, "Invalid LevelDB varint."},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, 64, 0x1'0FFF'FFFFu, nullptr},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 64, UINT64_MAX, nullptr},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
       64,
       0,
       "Invalid LevelDB encoding."},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       64,
       std::uint64_t{1} << 63,
       nullptr},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81},
       64,
       0,
       "Invalid LevelDB varint."},
      {{}, 64, 0, "Invalid LevelDB encoding."},
      {{0x80}, 64, 0, "Invalid LevelDB encoding."},
      {{0xFF, 0xFF}, 32, 0, "Invalid LevelDB encoding."},
  };
  for (const VarintCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes) + " as " + std::to_string(c.bits) + " bits");
    if (c.refused == nullptr) {
      const auto [value, pos] = varint(c.bytes, 0, c.bits);
      EXPECT_EQ(value, c.value);
      // An accepted form must be used up exactly, with no bytes left over.
      EXPECT_EQ(pos, c.bytes.size());
    } else {
      EXPECT_EQ(refusal([&] { (void)varint(c.bytes, 0, c.bits); }), c.refused);
    }
  }
}

// The canonical encoder, written from the format's definition, for round trips.
Vec encode(std::uint64_t value) {
  // Writes seven low bits per byte and sets the high bit on every byte but the last; 300 becomes
  // 0xAC then 0x02.
  Vec out;
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
  return out;
}

TEST(Varint, RoundTripsAtEveryGroupBoundary) {
  for (unsigned shift = 0; shift < 64; ++shift) {
    // 2^k, 2^k - 1 and 2^k + 1 for k from 0 to 63 reach every point where the byte count changes;
    // for k = 0 these are 1, 0 and 2.
    for (const std::uint64_t value : {std::uint64_t{1} << shift, (std::uint64_t{1} << shift) - 1,
                                      (std::uint64_t{1} << shift) + 1}) {
      // The 0xAA byte before and the 0xBB byte after check that decoding starts at position 1 and
      // stops at the value's own last byte.
      Vec bytes = {0xAA};
      const Vec encoded = encode(value);
      bytes.insert(bytes.end(), encoded.begin(), encoded.end());
      bytes.push_back(0xBB);
      const auto [decoded, pos] = varint(bytes, 1);
      EXPECT_EQ(decoded, value);
      EXPECT_EQ(pos, 1 + encoded.size());
      // A 32-bit read must accept exactly the values up to UINT32_MAX and throw for the rest.
      if (value <= UINT32_MAX) {
        EXPECT_EQ(varint(bytes, 1, 32).value, value);
      } else {
        EXPECT_THROW((void)varint(bytes, 1, 32), RecoveryError);
      }
    }
  }
}

TEST(Varint, EveryPrefixOfAMultiByteFormIsRefused) {
  // UINT64_MAX takes ten bytes, and each shorter prefix, the empty one included, ends in the
  // middle of the value.
  const Vec full = encode(UINT64_MAX);
  for (std::size_t n = 0; n < full.size(); ++n) {
    const Vec prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(refusal([&] { (void)varint(prefix, 0); }), "Invalid LevelDB encoding.");
  }
}

TEST(Varint, PositionPastTheEndRefuses) {
  const Vec bytes = {0x01};
  EXPECT_EQ(refusal([&] { (void)varint(bytes, 1); }), "Invalid LevelDB encoding.");
  EXPECT_EQ(refusal([&] { (void)varint(bytes, 7); }), "Invalid LevelDB encoding.");
}

TEST(String, ReadsWithinItsCapAndTheBytesLeft) {
  const Vec bytes = {0x03, 'a', 'b', 'c', 0x00};
  const auto [text, pos] = string(bytes, 0);
  EXPECT_EQ(as_text(text), "abc");
  EXPECT_EQ(pos, 4u);
  const auto [empty, end] = string(bytes, 4);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(end, 5u);
  // The optional third argument caps the length: 3 admits "abc" and 2 refuses it as field bounds.
  EXPECT_EQ(as_text(string(bytes, 0, 3).value), "abc");
  EXPECT_EQ(refusal([&] { (void)string(bytes, 0, 2); }), "Invalid LevelDB field bounds.");
  const Vec short_bytes = {0x04, 'a', 'b', 'c'};
  // A length of 4 with only 3 bytes left is refused as field bounds.
  EXPECT_EQ(refusal([&] { (void)string(short_bytes, 0); }), "Invalid LevelDB field bounds.");
  // A length that leaves 32 bits is a varint refusal, not a bounds refusal.
  const Vec wide = {0x80, 0x80, 0x80, 0x80, 0x10};
  EXPECT_EQ(refusal([&] { (void)string(wide, 0); }), "Invalid LevelDB encoding.");
  // The largest 32-bit length never wraps a position.
  const Vec huge = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'x'};
  EXPECT_EQ(refusal([&] { (void)string(huge, 0, SIZE_MAX); }), "Invalid LevelDB field bounds.");
}

TEST(Fixed, ReadsLittleEndianAndChecksWhatRemains) {
  const Vec bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  EXPECT_EQ(fixed32(bytes, 0), 0x04030201u);
  EXPECT_EQ(fixed32(bytes, 5), 0x09080706u);
  EXPECT_EQ(fixed64(bytes, 1), 0x0908070605040302u);
  // At position 6 only 3 of the 4 bytes remain; the third argument replaces the refusal sentence,
  // and SIZE_MAX must not wrap into a valid position.
  EXPECT_EQ(refusal([&] { (void)fixed32(bytes, 6); }), "Invalid LevelDB encoding.");
  EXPECT_EQ(refusal([&] { (void)fixed64(bytes, 2, "Other."); }), "Other.");
  EXPECT_EQ(refusal([&] { (void)fixed32(bytes, SIZE_MAX); }), "Invalid LevelDB encoding.");
}

TEST(Cursor, AdvancesOnlyOnSuccess) {
  const Vec bytes = {0x07, 0x02, 'h', 'i', 0x2A, 0x00, 0x00, 0x00, 0xFF};
  Cursor cursor(bytes);
  // The u8, the length-prefixed string and the fixed32 take 1 + 3 + 4 = 8 bytes, leaving 1.
  EXPECT_EQ(cursor.u8(), 7);
  EXPECT_EQ(as_text(cursor.string()), "hi");
  EXPECT_EQ(cursor.fixed32(), 42u);
  EXPECT_EQ(cursor.remaining(), 1u);
  EXPECT_EQ(refusal([&] { (void)cursor.fixed32(); }), "Invalid LevelDB encoding.");
  EXPECT_EQ(refusal([&] { (void)cursor.varint64(); }), "Invalid LevelDB encoding.");
  EXPECT_EQ(refusal([&] { (void)cursor.bytes(2, "Short."); }), "Short.");
  // The failed reads left the position at 8, which is why the last byte can still be read.
  EXPECT_EQ(cursor.pos(), 8u);
  EXPECT_EQ(cursor.bytes(1).size(), 1u);
  EXPECT_TRUE(cursor.done());
  EXPECT_EQ(refusal([&] { (void)cursor.u8(); }), "Invalid LevelDB encoding.");
  // A start position past the end counts as done rather than refusing.
  EXPECT_TRUE(Cursor(bytes, 100).done());
}

Vec internal_key(std::string_view user, std::uint64_t sequence, std::uint8_t type) {
  Vec key(user.begin(), user.end());
  // The trailer is stored as 8 little-endian bytes after the user key, with the type in its lowest
  // byte and the sequence above it.
  const std::uint64_t trailer = sequence << 8 | type;
  for (int i = 0; i < 8; ++i) key.push_back(static_cast<std::uint8_t>(trailer >> (8 * i)));
  return key;
}

TEST(Internal, SplitsUserKeySequenceAndType) {
  const Vec key = internal_key("user", 0x123456, TYPE_VALUE);
  const InternalKey parts = internal(key);
  EXPECT_EQ(as_text(parts.user_key), "user");
  EXPECT_EQ(parts.sequence, 0x123456u);
  EXPECT_EQ(parts.type, TYPE_VALUE);
  // An empty user key with the largest sequence is still a valid 8-byte key.
  const InternalKey empty_user = internal(internal_key("", MAX_SEQUENCE, TYPE_DELETION));
  EXPECT_TRUE(empty_user.user_key.empty());
  EXPECT_EQ(empty_user.sequence, MAX_SEQUENCE);
  EXPECT_EQ(empty_user.type, TYPE_DELETION);
}

TEST(Internal, RefusesBadLengthsAndTypes) {
  // Fewer than 8 bytes is refused, MAX_KEY bytes is the longest accepted length, and type bytes 2
  // and 0x80 are unsupported.
  EXPECT_EQ(refusal([] { (void)internal(Vec(7, 0)); }), "Invalid LevelDB internal key.");
  EXPECT_EQ(refusal([] { (void)internal(Vec(MAX_KEY + 1, 0)); }), "Invalid LevelDB internal key.");
  EXPECT_NO_THROW((void)internal(Vec(MAX_KEY, 0)));
  EXPECT_EQ(refusal([] { (void)internal(internal_key("k", 1, 2)); }),
            "Unsupported LevelDB value type.");
  EXPECT_EQ(refusal([] { (void)order(internal_key("k", 1, 0x80)); }),
            "Unsupported LevelDB value type.");
  // order() applies the same length and type checks as internal().
  EXPECT_EQ(refusal([] { (void)order(Vec(3, 0)); }), "Invalid LevelDB internal key.");
}

TEST(Order, UserKeyAscendingThenNewestFirst) {
  // User keys ascend bytewise, with "\xff" last, so the bytes compare as unsigned; within one user
  // key the higher sequence comes first, and at equal sequence TYPE_VALUE precedes TYPE_DELETION.
  const std::vector<Vec> sorted = {
      internal_key("", 1, TYPE_VALUE),     internal_key("a", 9, TYPE_VALUE),
      internal_key("a", 9, TYPE_DELETION), internal_key("a", 1, TYPE_VALUE),
      internal_key("ab", 100, TYPE_VALUE), internal_key("b", MAX_SEQUENCE, TYPE_VALUE),
      internal_key("b", 0, TYPE_DELETION), internal_key("\xff", 5, TYPE_VALUE),
  };
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      // Every pair's three-way result must match its index order, so keys compare equal only with
      // themselves.
      EXPECT_EQ(order(sorted[i]) <=> order(sorted[j]), i <=> j) << i << " vs " << j;
    }
  }
  // Keys built separately with the same parts compare equal.
  EXPECT_TRUE(order(sorted[1]) == order(internal_key("a", 9, TYPE_VALUE)));
}

}  // namespace
}  // namespace corvane::kv_readonly
