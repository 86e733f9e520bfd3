/*
 * Checks the SHA-256 helpers. It compares the digest of fixed inputs against known hex vectors and
 * checks the incremental Sha256Stream against the one-shot digest for several ways of cutting the
 * same bytes. It also checks that value_hash is the digest of a text's UTF-8 bytes and that it
 * throws MalformedData when the text has no UTF-8 form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "recover/base/digest.h"
#include "recover/base/errors.h"

namespace corvane::recover {
namespace {

TEST(Digest, MatchesKnownSha256Vectors) {
  EXPECT_EQ(digest(std::string_view("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::vector<std::uint8_t> bytes = {'a', 'b', 'c'};
  EXPECT_EQ(digest(bytes), digest(std::string_view("abc")));
}

TEST(Digest, AStreamFedInPiecesGivesTheDigestOfTheWhole) {
  std::vector<std::uint8_t> bytes(300'000);
  // The bytes repeat a pattern below 251; for example, byte 10 is 310 % 251 = 59. Pieces joined at
  // the wrong offset would therefore give another digest.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 % 251);
  const std::span<const std::uint8_t> all(bytes);
  // Empty, one piece, uneven pieces.
  for (const std::size_t piece : {bytes.size(), std::size_t{1} << 16, std::size_t{7919}}) {
    Sha256Stream stream;
    stream.update({});
    // With 1 << 16 the loop feeds four full pieces and a last one of 37,856 bytes, and 7919 also
    // leaves a short tail.
    for (std::size_t at = 0; at < all.size(); at += piece) {
      stream.update(all.subspan(at, std::min(piece, all.size() - at)));
    }
    EXPECT_EQ(stream.hex_digest(), digest(all)) << piece;
  }
  EXPECT_EQ(Sha256Stream().hex_digest(), digest(std::string_view("")));
}

TEST(ValueHash, IsTheDigestOfTheUtf8Encoding) {
  EXPECT_EQ(value_hash("{\"a\":1}"), digest(std::string_view("{\"a\":1}")));
  EXPECT_EQ(value_hash("\xC3\xA9\xF0\x9F\x98\x80"),
            digest(std::string_view("\xC3\xA9\xF0\x9F\x98\x80")));
}

TEST(ValueHash, TextWithASurrogateHasNoUtf8FormAndFailsBelowRecoveryError) {
  for (const char* text : {"\xED\xA0\xBD", "a\xED\xB8\x80", "\xFF"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)value_hash(text), MalformedData);
  }
}

}  // namespace
}  // namespace corvane::recover
