#include "kv_readonly/snappy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <snappy.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "recover/base/errors.h"
#include "support/refusal.h"

namespace corvane::kv_readonly {
namespace {

using recover::RecoveryError;
using testing::refusal;
using Vec = std::vector<std::uint8_t>;

Vec bytes_of(std::string_view text) { return Vec(text.begin(), text.end()); }

struct SnappyCase {
  const char* name;
  Vec input;
  std::string output;   // when accepted
  const char* refused;  // the sentence, or nullptr when accepted
};

TEST(Snappy, DecodesElementsAndRefusesEachBound) {
  const std::string seventy(70, 'x');
  Vec long_literal = {70, 60 << 2, 69};
  long_literal.insert(long_literal.end(), seventy.begin(), seventy.end());

  // "abcdefgh", then offset 8 length 20 while 72 more bytes are owed, then 72 'z'.
  Vec word_copy = {100, 7 << 2, 'a',  'b',  'c',  'd',     'e', 'f',
                   'g', 'h',    0x4E, 0x08, 0x00, 60 << 2, 71};
  word_copy.insert(word_copy.end(), 72, 'z');
  const std::string word_copy_output = "abcdefghabcdefghabcdefghabcd" + std::string(72, 'z');

  const std::vector<SnappyCase> cases = {
      {"empty block", {0x00}, "", nullptr},
      {"one literal", {0x03, 0x08, 'a', 'b', 'c'}, "abc", nullptr},
      {"overlapping copy offset 1 length 10",
       {0x0B, 0x00, 'a', 0x19, 0x01},
       std::string(11, 'a'),
       nullptr},
      {"overlapping copy offset 2", {0x06, 0x04, 'a', 'b', 0x01, 0x02}, "ababab", nullptr},
      {"copy with 2-byte offset", {0x06, 0x08, 'a', 'b', 'c', 0x0A, 0x03, 0x00}, "abcabc", nullptr},
      {"copy with 4-byte offset",
       {0x06, 0x08, 'a', 'b', 'c', 0x0B, 0x03, 0x00, 0x00, 0x00},
       "abcabc",
       nullptr},
      {"copy with high offset bits in the tag",
       {0x05, 0x04, 'a', 'b', 0x21, 0x02},
       "ab",
       "Invalid Snappy copy."},
      {"literal with one length byte", long_literal, seventy, nullptr},
      {"overlapping copy offset 8 with room after it", word_copy, word_copy_output, nullptr},
      {"literal with two length bytes", {0x02, 61 << 2, 0x01, 0x00, 'a', 'b'}, "ab", nullptr},
      {"literal with three length bytes",
       {0x02, 62 << 2, 0x01, 0x00, 0x00, 'a', 'b'},
       "ab",
       nullptr},
      {"literal with four length bytes",
       {0x02, 63 << 2, 0x01, 0x00, 0x00, 0x00, 'a', 'b'},
       "ab",
       nullptr},

      {"no length", {}, "", "Invalid LevelDB encoding."},
      {"length varint too long",
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       "",
       "Invalid LevelDB varint."},
      {"length above the limit",
       {0x81, 0x80, 0x80, 0x80, 0x01},
       "",
       "LevelDB decompression limit exceeded."},
      {"literal length bytes missing", {0x02, 61 << 2, 0x01}, "", "Invalid Snappy literal."},
      {"literal past the input", {0x05, 0x10, 'a', 'b'}, "", "Invalid Snappy literal."},
      {"literal past the declared length", {0x01, 0x04, 'a', 'b'}, "", "Invalid Snappy literal."},
      {"four-byte literal length at its maximum",
       {0x02, 63 << 2, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},
       "",
       "Invalid Snappy literal."},
      {"copy offset byte missing", {0x05, 0x00, 'a', 0x01}, "", "Invalid Snappy copy."},
      {"copy 2-byte offset missing", {0x05, 0x00, 'a', 0x06, 0x01}, "", "Invalid Snappy copy."},
      {"copy 4-byte offset missing",
       {0x05, 0x00, 'a', 0x07, 0x01, 0x00, 0x00},
       "",
       "Invalid Snappy copy."},
      {"copy offset 0", {0x05, 0x00, 'a', 0x01, 0x00}, "", "Invalid Snappy copy."},
      {"copy before the output", {0x05, 0x00, 'a', 0x01, 0x02}, "", "Invalid Snappy copy."},
      {"copy at the start", {0x04, 0x01, 0x01}, "", "Invalid Snappy copy."},
      {"copy past the declared length", {0x04, 0x00, 'a', 0x19, 0x01}, "", "Invalid Snappy copy."},
      {"output shorter than declared", {0x05, 0x00, 'a'}, "", "Invalid Snappy output length."},
      {"declared length without elements", {0x01}, "", "Invalid Snappy output length."},
      // Found by fuzzing (a slow unit): 236 MiB declared by four bytes of elements
      // was allocated before the elements were looked at.
      {"236 MiB declared by four bytes of elements",
       {0xa3, 0xa3, 0x8b, 0x76, 0x20, 0x00, 0x21, 0x00},
       "",
       "Invalid Snappy output length."},
  };
  for (const SnappyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Budget budget;
    if (c.refused == nullptr) {
      const Vec out = snappy(c.input, budget);
      EXPECT_EQ(std::string(out.begin(), out.end()), c.output);
      EXPECT_EQ(budget.total(), c.output.size());
    } else {
      EXPECT_EQ(refusal([&] { (void)snappy(c.input, budget); }), c.refused);
    }
  }
}

TEST(Snappy, ChargesTheDeclaredLengthBeforeDecoding) {
  Budget budget;
  budget.add(MAX_TOTAL - 2);
  // Declares 3 bytes: one more than the budget has left, refused before the
  // elements (which are themselves invalid) are looked at.
  const Vec input = {0x03, 0x01, 0x00};
  EXPECT_EQ(refusal([&] { (void)snappy(input, budget); }), "LevelDB byte limit exceeded.");
}

TEST(Snappy, AcceptsTheLargestDeclaredLength) {
  // MAX_RECORD as a varint, then nothing: the length passes its limit and is
  // charged, and is refused as output that no elements provide.
  const Vec input = {0x80, 0x80, 0x80, 0x80, 0x01};
  Budget budget;
  EXPECT_EQ(refusal([&] { (void)snappy(input, budget); }), "Invalid Snappy output length.");
  EXPECT_EQ(budget.total(), MAX_RECORD);
}

TEST(Snappy, RefusesADeclaredLengthTheInputCannotReach) {
  // Three bytes of input are at most one 64-byte copy: 64 can be declared, 65
  // cannot. Copies of 64 from offset 1 after one literal byte reach it exactly.
  const Vec reachable = {0x41, 0x00, 'a', 0xFE, 0x01, 0x00};
  Budget budget;
  const Vec out = snappy(reachable, budget);
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(65, 'a'));
  for (const std::uint8_t declared : {std::uint8_t{0x43}, std::uint8_t{0x7F}}) {
    const Vec unreachable = {declared, 0xFE, 0x01, 0x00};
    Budget fresh;
    EXPECT_EQ(refusal([&] { (void)snappy(unreachable, fresh); }), "Invalid Snappy output length.")
        << int{declared};
  }
}

// A random valid element stream and the output it stands for, written from the
// format's definition: literals of every length form and copies of all three
// widths, many of them overlapping their own output.
struct Stream {
  Vec compressed;
  std::string output;
};

Stream random_stream(std::mt19937& random) {
  std::string out;
  Vec elements;
  const auto literal = [&](std::size_t length) {
    if (length <= 60) {
      elements.push_back(static_cast<std::uint8_t>((length - 1) << 2));
    } else {
      elements.push_back(61 << 2);  // two length bytes
      elements.push_back(static_cast<std::uint8_t>((length - 1) & 0xFF));
      elements.push_back(static_cast<std::uint8_t>((length - 1) >> 8));
    }
    for (std::size_t i = 0; i < length; ++i) {
      const auto c = static_cast<char>('a' + random() % 4);
      elements.push_back(static_cast<std::uint8_t>(c));
      out.push_back(c);
    }
  };
  literal(1 + random() % 70);
  const std::size_t elements_wanted = 1 + random() % 60;
  for (std::size_t e = 0; e < elements_wanted; ++e) {
    if (random() % 4 == 0) {
      literal(1 + random() % 300);
      continue;
    }
    // One copy in eight repeats a pattern shorter than a word.
    const std::size_t reach = random() % 8 == 0 ? 7 : 2'000;
    const std::size_t offset = 1 + random() % std::min<std::size_t>(out.size(), reach);
    std::size_t length = 1 + random() % 64;
    if (offset < 2'048 && length >= 4 && length <= 11 && random() % 2 == 0) {
      elements.push_back(static_cast<std::uint8_t>(1 | (length - 4) << 2 | (offset >> 8) << 5));
      elements.push_back(static_cast<std::uint8_t>(offset & 0xFF));
    } else if (random() % 2 == 0) {
      elements.push_back(static_cast<std::uint8_t>(2 | (length - 1) << 2));
      elements.push_back(static_cast<std::uint8_t>(offset & 0xFF));
      elements.push_back(static_cast<std::uint8_t>(offset >> 8));
    } else {
      elements.push_back(static_cast<std::uint8_t>(3 | (length - 1) << 2));
      for (int i = 0; i < 4; ++i) elements.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
    }
    for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - offset]);
  }
  Stream stream;
  for (std::size_t n = out.size();; n >>= 7) {
    stream.compressed.push_back(static_cast<std::uint8_t>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0)));
    if (n < 0x80) break;
  }
  stream.compressed.insert(stream.compressed.end(), elements.begin(), elements.end());
  stream.output = out;
  return stream;
}

TEST(Snappy, DecodesRandomElementStreams) {
  std::mt19937 random(31337);
  for (int round = 0; round < 3'000; ++round) {
    const Stream stream = random_stream(random);
    Budget budget;
    const Vec out = snappy(stream.compressed, budget);
    ASSERT_EQ(std::string(out.begin(), out.end()), stream.output) << round;
  }
}

// Text-like data of `size` bytes: words from a small vocabulary mixed with random
// bytes, so that the compressor emits literals, short and long copies.
std::string sample(std::mt19937& random, std::size_t size, int noise_percent) {
  static const char* const words[] = {"exchange", "history", "tooluse", "metadata", "{\"a\":1}",
                                      "       ",  "\n",      "lorem",   "ipsum"};
  std::string out;
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  while (out.size() < size) {
    if (percent(random) < noise_percent) {
      out.push_back(static_cast<char>(byte(random)));
    } else {
      out += words[word(random)];
    }
  }
  out.resize(size);
  return out;
}

TEST(Snappy, DecodesWhatTheLibraryCompresses) {
  std::mt19937 random(20240611);
  const std::size_t sizes[] = {0,   1,     3,      59,     60,     61,      255,
                               256, 4'096, 65'535, 65'536, 65'537, 300'000, 2'000'000};
  for (const std::size_t size : sizes) {
    for (const int noise : {0, 10, 100}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, noise " + std::to_string(noise));
      const std::string original = sample(random, size, noise);
      std::string compressed;
      snappy::Compress(original.data(), original.size(), &compressed);
      Budget budget;
      const Vec out = corvane::kv_readonly::snappy(bytes_of(compressed), budget);
      EXPECT_EQ(std::string(out.begin(), out.end()), original);
      EXPECT_EQ(budget.total(), original.size());
    }
  }
}

TEST(Snappy, RefusesEveryStrictPrefixOfACompressedBlock) {
  std::mt19937 random(7);
  const std::string original = sample(random, 5'000, 10);
  std::string compressed;
  snappy::Compress(original.data(), original.size(), &compressed);
  const Vec whole = bytes_of(compressed);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    Budget budget;
    const Vec prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_THROW((void)corvane::kv_readonly::snappy(prefix, budget), RecoveryError);
  }
}

// Corrupted copies of real compressed blocks either decode or refuse with a
// RecoveryError; under the sanitizer build this also shows that no read or write
// leaves its buffer.
TEST(Snappy, SurvivesRandomMutations) {
  std::mt19937 random(99);
  std::uniform_int_distribution<int> byte(0, 255);
  std::size_t decoded = 0;
  for (int round = 0; round < 200; ++round) {
    const std::string original = sample(random, 1 + random() % 20'000, round % 30);
    std::string compressed;
    snappy::Compress(original.data(), original.size(), &compressed);
    for (int mutation = 0; mutation < 20; ++mutation) {
      Vec copy = bytes_of(compressed);
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < flips; ++i) {
        copy[random() % copy.size()] = static_cast<std::uint8_t>(byte(random));
      }
      if (random() % 5 == 0) copy.resize(random() % (copy.size() + 1));
      Budget budget;
      try {
        const Vec out = corvane::kv_readonly::snappy(copy, budget);
        EXPECT_EQ(out.size(), budget.total());
        ++decoded;
      } catch (const RecoveryError&) {
        // A refusal is the expected outcome of most mutations.
      }
    }
  }
  EXPECT_GT(decoded, 0u);
}

}  // namespace
}  // namespace corvane::kv_readonly
