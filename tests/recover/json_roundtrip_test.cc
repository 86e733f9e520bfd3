// Generated values survive dump -> load -> equality, and the dump is always
// canonical: pure ASCII, no white space outside strings, stable on a second pass.
// The reader knows a canonical text when it sees one, however else it is spelt.
#include <gtest/gtest.h>

#include <string>

#include "json_text_generators.h"
#include "recover/base/json.h"

namespace corvane::recover {
namespace {

// True when `dumped` has white space only inside strings.
bool white_space_only_inside_strings(const std::string& dumped) {
  bool in_string = false;
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const char c = dumped[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return false;
    }
  }
  return true;
}

TEST(JsonRoundTrip, GeneratedValuesSurviveDumpAndLoad) {
  ValueGenerator generator(20261216);
  for (int round = 0; round < 3000; ++round) {
    const Json original = generator.value(0);
    const std::string dumped = dump_json(original);
    SCOPED_TRACE(dumped);
    for (const char c : dumped) {
      ASSERT_GE(static_cast<unsigned char>(c), 0x20);
      ASSERT_LE(static_cast<unsigned char>(c), 0x7E);
    }
    ASSERT_TRUE(white_space_only_inside_strings(dumped));
    JsonTextShape shape;
    const Json reloaded = load_json(dumped, shape);
    ASSERT_EQ(reloaded, original);
    ASSERT_EQ(dump_json(reloaded), dumped);
    ASSERT_TRUE(shape.canonical);
  }
}

TEST(JsonRoundTrip, TheReaderTellsExactlyWhenATextIsCanonical) {
  ValueGenerator generator(20261217);
  LooseWriter writer(17);
  int canonical_seen = 0;
  int other_seen = 0;
  for (int round = 0; round < 3000; ++round) {
    const Json original = generator.value(0);
    const std::string text = writer.write(original);
    SCOPED_TRACE(text);
    JsonTextShape shape;
    const Json read = load_json(text, shape);
    ASSERT_EQ(read, original);
    ASSERT_EQ(shape.canonical, dump_json(read) == text);
    ++(shape.canonical ? canonical_seen : other_seen);
  }
  EXPECT_GT(canonical_seen, 100);
  EXPECT_GT(other_seen, 100);
}

}  // namespace
}  // namespace corvane::recover
