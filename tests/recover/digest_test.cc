#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recover/digest.h"
#include "recover/errors.h"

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

TEST(ValueHash, IsTheDigestOfTheUtf8Encoding) {
  EXPECT_EQ(value_hash("{\"a\":1}"), digest(std::string_view("{\"a\":1}")));
  EXPECT_EQ(value_hash("\xC3\xA9\xF0\x9F\x98\x80"), digest(std::string_view("\xC3\xA9\xF0\x9F\x98\x80")));
}

TEST(ValueHash, TextWithASurrogateHasNoUtf8FormAndFailsBelowRecoveryError) {
  for (const char* text : {"\xED\xA0\xBD", "a\xED\xB8\x80", "\xFF"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)value_hash(text), MalformedData);
  }
}

}  // namespace
}  // namespace corvane::recover
