// Table files written by the LevelDB library: decoded in full, truncated at every
// length, and corrupted at random (run under the SANITIZE build too).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kv_readonly/manifest.h"
#include "kv_readonly/table.h"
#include "support/leveldb_store.h"
#include "support/temp_dir.h"
#include "table_builder.h"

namespace corvane::kv_readonly {
namespace {

namespace fs = std::filesystem;
using namespace test;  // NOLINT(google-build-using-namespace)

// One live table file, with the smallest and largest internal keys that the manifest records for
// it; the reader checks the file against both.
struct LiveTable {
  Vec file;
  Vec smallest;
  Vec largest;
};

struct RealStore {
  std::map<std::string, std::string> contents;  // what the library's iterator returns
  std::vector<LiveTable> tables;
};

// The live tables of the store in `dir`, as its manifest names them.
std::vector<LiveTable> live_tables(const fs::path& dir) {
  const std::string current = testing::read_file(dir / "CURRENT");
  // CURRENT holds the manifest name followed by a line end, and substr drops that last character.
  const Vec manifest = bytes(testing::read_file(dir / current.substr(0, current.size() - 1)));
  Budget budget;
  std::vector<LiveTable> out;
  for (const auto& [number, table] : replay_manifest(manifest, budget).tables) {
    char name[32];
    // Each table number from the replayed manifest maps to a zero-padded six-digit .ldb name, so 7
    // becomes 000007.ldb.
    std::snprintf(name, sizeof name, "%06llu.ldb", static_cast<unsigned long long>(number));
    out.push_back({bytes(testing::read_file(dir / name)), table.smallest, table.largest});
  }
  return out;
}

// A compacted store of varied keys and values, written once per compression mode.
const RealStore& real_store(bool snappy) {
  const auto build = [](bool compressed) {
    const testing::TempDir dir;
    RealStore out;
    {
      testing::LevelDbOptions options;
      options.snappy = compressed;
      // A 1024-byte block size spreads the values over many data blocks per table.
      options.block_size = 1024;
      testing::LevelDbStore store(dir.path(), options);
      std::mt19937 random(compressed ? 11 : 12);
      std::vector<testing::LevelDbWrite> writes;
      for (int i = 0; i < 600; ++i) {
        const std::string key = "exchange:c" + std::to_string(i % 7) + ":" + std::to_string(i);
        std::string value(random() % 3000, 'x');
        // Every third value draws from all 26 letters and the rest from three, which gives blocks
        // that compress poorly and blocks that compress well.
        for (char& c : value) c = static_cast<char>('a' + random() % (i % 3 == 0 ? 26 : 3));
        writes.push_back({key, value});
        // Every eleventh write also overwrites an earlier key with an empty value, so i = 22
        // rewrites exchange:c4:11; tables therefore hold several versions of some keys.
        if (i % 11 == 0) {
          writes.push_back(
              {"exchange:c" + std::to_string((i / 2) % 7) + ":" + std::to_string(i / 2), {}});
        }
        // Writes are applied in batches of ten or more, and the remainder is applied after the
        // loop.
        if (writes.size() >= 10) {
          store.apply(writes);
          writes.clear();
        }
      }
      store.apply(writes);
      store.compact();
      out.contents = store.contents();
    }
    out.tables = live_tables(dir.path());
    return out;
  };
  // Function-local statics build each store once per process; the first call reaches both
  // initializers, so it builds both stores.
  static const RealStore compressed = build(true);
  static const RealStore plain = build(false);
  return snappy ? compressed : plain;
}

void decode_all(const LiveTable& table, Budget& budget) {
  TableReader reader(table.file, budget, table.smallest, table.largest);
  // Draining the reader lets any refusal it raises propagate to the caller.
  while (reader.next()) {
  }
}

TEST(RealTable, DecodesWhatTheLibraryIterates) {
  for (const bool snappy : {true, false}) {
    SCOPED_TRACE(snappy ? "snappy" : "uncompressed");
    const RealStore& store = real_store(snappy);
    ASSERT_FALSE(store.tables.empty());
    // The newest entry of each user key over all tables; its value when live.
    std::map<std::string, std::pair<std::uint64_t, std::optional<std::string>>> newest;
    for (const LiveTable& table : store.tables) {
      Budget budget;
      TableReader reader(table.file, budget, table.smallest, table.largest);
      while (const auto entry = reader.next()) {
        auto& held = newest[std::string(as_text(entry->user_key))];
        // An entry replaces the held one only when its sequence is higher; a newest deletion
        // leaves no value, so that key drops out of found below.
        if (held.first >= entry->sequence) continue;
        held.first = entry->sequence;
        held.second.reset();
        if (entry->type == TYPE_VALUE) held.second = std::string(as_text(entry->value));
      }
    }
    std::map<std::string, std::string> found;
    for (const auto& [key, held] : newest) {
      if (held.second) found.emplace(key, *held.second);
    }
    EXPECT_EQ(found.size(), store.contents.size());
    EXPECT_TRUE(found == store.contents);
  }
}

TEST(RealTable, UsesSnappyBlocks) {
  std::size_t compressed = 0;
  for (const LiveTable& table : real_store(true).tables) {
    for (const BlockHandle& block : stored_blocks(table.file)) {
      // The byte after each block's payload is its type byte.
      compressed += table.file[block.offset + block.size] == SNAPPY_COMPRESSION ? 1 : 0;
    }
  }
  EXPECT_GT(compressed, 10u);
}

// A small real table, so that every length can be tried.
LiveTable small_table() {
  const testing::TempDir dir;
  {
    testing::LevelDbOptions options;
    options.block_size = 256;
    testing::LevelDbStore store(dir.path(), options);
    std::vector<testing::LevelDbWrite> writes;
    std::mt19937 random(5);
    for (int i = 0; i < 80; ++i) {
      std::string value(50 + static_cast<std::size_t>(i) * 3, 'v');
      for (char& c : value) c = static_cast<char>('a' + random() % 8);
      writes.push_back({"tooluse:c:" + std::to_string(i), value});
    }
    store.apply(writes);
    store.compact();
  }
  // The 256-byte blocks and values of 50 to 287 characters spread the table over many blocks;
  // front() takes the first table the manifest lists.
  return live_tables(dir.path()).front();
}

TEST(RealTable, RefusesEveryTruncation) {
  const LiveTable table = small_table();
  const Bytes whole(table.file);
  ASSERT_GT(whole.size(), 4'000u);
  Budget full;
  // The untouched file must decode, so every refusal below comes from the cut alone.
  EXPECT_EQ(refusal_or(NO_REFUSAL, [&] { decode_all(table, full); }), NO_REFUSAL);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    // Cut off the end, and, separately, keep the footer but cut the body short.
    const Bytes cut = whole.first(length);
    Budget budget;
    const auto read_all = [&] {
      TableReader reader(cut, budget, table.smallest, table.largest);
      while (reader.next()) {
      }
    };
    ASSERT_NE(refusal_or(NO_REFUSAL, read_all), NO_REFUSAL) << length;
    // When room remains, the original 48-byte tail is appended to the shortened body, so the
    // footer is intact and the refusal must come from the blocks it names.
    if (length + 48 < whole.size()) {
      LiveTable moved{Vec(cut.begin(), cut.end()), table.smallest, table.largest};
      append(moved.file, whole.last(48));
      Budget again;
      ASSERT_NE(refusal_or(NO_REFUSAL, [&] { decode_all(moved, again); }), NO_REFUSAL) << length;
    }
  }
}

// Corrupts the payload or type byte of one stored block and repairs its checksum,
// so that the damage reaches the Snappy, block and table decoders behind it.
void corrupt_block(LiveTable& table, const std::vector<BlockHandle>& blocks, std::mt19937& random) {
  const BlockHandle block = blocks[random() % blocks.size()];
  const int flips = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < flips; ++i) {
    // The offset runs from the block's first byte through its type byte inclusive; a drawn byte
    // may equal the old one and leave the block unchanged.
    const std::size_t at = block.offset + random() % (block.size + 1);
    table.file[at] = static_cast<std::uint8_t>(random());
  }
  // With the checksum repaired the block passes its CRC check, so only the decoders behind it can
  // reject it.
  fix_block_checksum(table.file, block);
}

TEST(RealTable, SurvivesRandomMutations) {
  std::mt19937 random(424242);
  int refused = 0;
  int decoded = 0;
  int rounds = 0;
  for (const bool snappy : {true, false}) {
    for (const LiveTable& original : real_store(snappy).tables) {
      const std::vector<BlockHandle> blocks = stored_blocks(original.file);
      for (int round = 0; round < 150; ++round) {
        ++rounds;
        LiveTable copy = original;
        // Every third round changes one byte anywhere in the file and repairs no checksum; XOR
        // with a value from 1 to 255 always changes the byte.
        if (round % 3 == 0) {
          copy.file[random() % copy.file.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        } else {
          corrupt_block(copy, blocks, random);
        }
        Budget budget;
        try {
          decode_all(copy, budget);
          ++decoded;
        } catch (const recover::RecoveryError&) {
          ++refused;
        }
      }
    }
  }
  EXPECT_GT(refused, 100);
  EXPECT_EQ(refused + decoded, rounds);
}

}  // namespace
}  // namespace corvane::kv_readonly
