/*
 * Tests the LevelDB block reader on blocks made by table_builder: block() lays out well-formed
 * blocks from key-value pairs, and raw_block()/raw_entry() lay out entry areas and restart arrays
 * by hand. walk() drains a BlockReader into text pairs while the reader charges a Budget, and
 * refusal()/refusal_or() give the sentence a call refused with. The cases cover several restart
 * intervals, keys that share a prefix, each malformed layout, the entry limit, truncation at every
 * length and BlockHandle decoding.
 */
#include "kv_readonly/block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "table_builder.h"

namespace corvane::kv_readonly {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Every entry of `block`, keys and values as text.
Pairs walk(const Vec& block, Budget& budget) {
  Pairs out;
  BlockReader reader(block, budget);
  // next() yields entries until it returns an empty result, which ends the loop.
  while (const auto entry = reader.next()) {
    out.emplace_back(std::string(as_text(entry->key)), std::string(as_text(entry->value)));
  }
  return out;
}

Vec cat(const std::vector<Vec>& parts) {
  Vec out;
  for (const Vec& part : parts) append(out, part);
  return out;
}

TEST(Block, DeliversPrefixCompressedEntriesInOrder) {
  std::vector<KeyValue> entries;
  Pairs expected;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "exchange:conversation:" + std::to_string(1000 + i);
    const std::string value(static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
    entries.emplace_back(bytes(key), bytes(value));
    expected.emplace_back(key, value);
  }
  // Every interval, including 100, which is more than the 40 entries, must give the same pairs and
  // charge one budget entry per pair.
  for (const std::size_t interval : {1, 2, 16, 100}) {
    SCOPED_TRACE(interval);
    Budget budget;
    EXPECT_EQ(walk(block(entries, interval), budget), expected);
    EXPECT_EQ(budget.entries(), entries.size());
  }
}

TEST(Block, AcceptsTheEmptyBlock) {
  Budget budget;
  // An empty entry area with a single restart at offset 0 is a valid block that gives nothing.
  EXPECT_TRUE(walk(raw_block({}, {0}), budget).empty());
  EXPECT_EQ(budget.entries(), 0u);
}

struct BlockCase {
  const char* name;
  Vec block;
  const char* refused;
};

TEST(Block, RefusesEachMalformedLayout) {
  const Vec a = raw_entry(0, "apple", "1");
  const Vec b = raw_entry(0, "banana", "2");
  // A shared count of 2 takes "ap" from the previous key.
  const Vec shares = raw_entry(2, "ricot", "3");  // "ap" + "ricot"
  // An entry's size is the restart offset of the entry after it.
  const auto at = [](const Vec& entry) { return static_cast<std::uint32_t>(entry.size()); };
  Vec huge_count(4'000'008, 0);
  huge_count[huge_count.size() - 4] = 0x41;  // 1,000,001 restart offsets: MAX_ENTRIES + 1
  huge_count[huge_count.size() - 3] = 0x42;
  huge_count[huge_count.size() - 2] = 0x0F;

  const std::vector<BlockCase> cases = {
      {"shorter than 8 bytes", {0, 0, 0, 0, 1, 0, 0}, "Invalid LevelDB restart array."},
      {"restart count 0", raw_block(a, {}), "Invalid LevelDB restart array."},
      {"restart count beyond the block",
       {0, 0, 0, 0, 2, 0, 0, 0},
       "Invalid LevelDB restart array."},
      {"restart count beyond MAX_ENTRIES", huge_count, "Invalid LevelDB restart array."},
      {"first offset not 0", raw_block(a, {1}), "Invalid LevelDB restart offsets."},
      {"offsets repeated", raw_block(cat({a, b}), {0, 0}), "Invalid LevelDB restart offsets."},
      {"offsets decreasing", raw_block(cat({a, b}), {0, at(a), 1}),
       "Invalid LevelDB restart offsets."},
      {"offset at the restart array", raw_block(a, {0, at(a)}), "Invalid LevelDB restart offsets."},
      {"offset past the array of an empty area", raw_block({}, {0, 1}),
       "Invalid LevelDB restart offsets."},
      {"shared beyond the previous key", raw_block(raw_entry(1, "a", ""), {0}),
       "Invalid LevelDB block entry."},
      {"key above MAX_KEY",
       raw_block(cat({a, raw_entry(5, std::string(MAX_KEY - 4, 'k'), "")}), {0}),
       "Invalid LevelDB block entry."},
      {"value above MAX_RECORD", raw_block({0x00, 0x00, 0x81, 0x80, 0x80, 0x80, 0x01}, {0}),
       "Invalid LevelDB block entry."},
      {"key past the entry area", raw_block({0x00, 0x05, 0x00, 'a', 'b'}, {0}),
       "Invalid LevelDB block entry."},
      {"value past the entry area", raw_block({0x00, 0x01, 0x05, 'a', 'b'}, {0}),
       "Invalid LevelDB block entry."},
      {"varint runs into the restart array", raw_block({0x00, 0x01}, {0}),
       "Invalid LevelDB encoding."},
      {"restart offset inside an entry", raw_block(cat({a, b}), {0, 2}),
       "Invalid LevelDB restart boundary."},
      {"restart offset inside the last entry", raw_block(cat({a, b}), {0, at(a) + 2}),
       "Invalid LevelDB restart boundary."},
      {"restart entry sharing key bytes", raw_block(cat({a, shares}), {0, at(a)}),
       "Invalid LevelDB restart entry."},
  };
  // A fresh Budget for each case keeps one case's charges from reaching the next.
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    Budget budget;
    EXPECT_EQ(refusal([&] { (void)walk(c.block, budget); }), c.refused);
  }
}

TEST(Block, ReadsSharedKeysAndRestartsWhole) {
  const Vec area =
      cat({raw_entry(0, "apple", "1"), raw_entry(2, "ricot", "2"), raw_entry(0, "banana", "3")});
  // The restart falls after "apple" and "apricot", so "banana" starts afresh with no shared bytes,
  // while "apricot" is rebuilt from the shared "ap" and "ricot".
  const auto restart = static_cast<std::uint32_t>(raw_entry(0, "apple", "1").size() +
                                                  raw_entry(2, "ricot", "2").size());
  Budget budget;
  EXPECT_EQ(walk(raw_block(area, {0, restart}), budget),
            (Pairs{{"apple", "1"}, {"apricot", "2"}, {"banana", "3"}}));
}

TEST(Block, ChargesEachEntryToTheBudget) {
  std::vector<KeyValue> entries;
  for (int i = 0; i < 10; ++i) {
    entries.emplace_back(bytes(std::string("k").append(std::to_string(i))), Vec{});
  }
  Budget budget;
  // The budget is pre-charged to MAX_ENTRIES - 5, so the block's ten entries would take it past
  // the limit part way through.
  for (std::size_t i = 0; i < MAX_ENTRIES - 5; ++i) budget.entry();
  EXPECT_EQ(refusal([&] { (void)walk(block(entries), budget); }), "LevelDB entry limit exceeded.");
}

TEST(Block, RefusesEveryStrictPrefix) {
  std::vector<KeyValue> entries;
  for (int i = 0; i < 30; ++i) {
    entries.emplace_back(bytes("history-metadata:" + std::to_string(i * 7)), bytes("value"));
  }
  const Vec whole = block(entries, 4);
  // Every strict prefix, from the empty one up to one byte short, must refuse; NO_REFUSAL stands
  // for no throw, so a prefix that reads cleanly fails the check.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    const Vec prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    Budget budget;
    EXPECT_NE(refusal_or(NO_REFUSAL, [&] { (void)walk(prefix, budget); }), NO_REFUSAL);
  }
}

TEST(BlockHandle, DecodesTwoVarints) {
  const Vec data = {0x07, 0xAC, 0x02, 0x80, 0x01, 0x05, 0xFF};
  // handle() reads two varints, offset then size, and returns the position after them; 0xAC 0x02
  // gives 0x2C + 2 × 128 = 300.
  const auto [first, next] = handle(data);
  EXPECT_EQ(first, (BlockHandle{7, 300}));
  EXPECT_EQ(next, 3u);
  const auto [second, end] = handle(data, next);
  EXPECT_EQ(second, (BlockHandle{128, 5}));
  EXPECT_EQ(end, 6u);
  // From position 6 the byte 0xFF has its continuation bit set and nothing follows, and {0x01}
  // holds only one of the two varints.
  EXPECT_EQ(refusal([&] { (void)handle(data, end); }), "Invalid LevelDB encoding.");
  EXPECT_EQ(refusal([&] { (void)handle(Vec{0x01}); }), "Invalid LevelDB encoding.");
}

}  // namespace
}  // namespace corvane::kv_readonly
