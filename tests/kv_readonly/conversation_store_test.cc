// read_conversation over stores written by the LevelDB library: each result must
// be exactly what the library's own iterator holds for the conversation's five
// key families, and nothing of any other key.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kv_readonly/conversation.h"
#include "support/fixture_ids.h"
#include "support/leveldb_store.h"
#include "support/temp_dir.h"

namespace corvane::kv_readonly {
namespace {

namespace fs = std::filesystem;
using testing::LevelDbOptions;
using testing::LevelDbStore;
using testing::LevelDbWrite;

// Three conversations share each store, so every read must exclude the other two.
const std::vector<std::string> IDS = {
    std::string(testing::STORED_CONVERSATION),
    std::string(testing::OTHER_STORED_CONVERSATION),
    "16fd2706-8baf-433b-82eb-8c7fada847da",
};

// The conversation's share of `contents`, written independently of the reader.
ConversationRecords expected(const std::map<std::string, std::string>& contents,
                             const std::string& id) {
  // Membership follows the families directly: metadata, history and history-metadata must match
  // "family:id" exactly, while exchange and tooluse need the prefix "family:id:".
  ConversationRecords out;
  for (const auto& [key, value] : contents) {
    const bool exact =
        key == "metadata:" + id || key == "history:" + id || key == "history-metadata:" + id;
    const bool prefixed =
        key.starts_with("exchange:" + id + ":") || key.starts_with("tooluse:" + id + ":");
    if (exact || prefixed) out.emplace(key, value);
  }
  return out;
}

// Counts directory entries whose names end in `suffix`; a count of ".ldb" files shows whether the
// library has written any table yet.
std::size_t count_files(const fs::path& dir, std::string_view suffix) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    n += entry.path().filename().string().ends_with(suffix) ? 1 : 0;
  }
  return n;
}

// Reads every conversation (and one that has no records) and compares.
void expect_all_conversations(const fs::path& dir,
                              const std::map<std::string, std::string>& contents) {
  for (const std::string& id : IDS) {
    SCOPED_TRACE(id);
    const ConversationRecords records = read_conversation(dir, id);
    // Comparing the sizes first makes a mismatch report show the two counts before the full maps
    // are compared.
    EXPECT_EQ(records.size(), expected(contents, id).size());
    EXPECT_TRUE(records == expected(contents, id));
  }
  // An identifier that no write ever used must give an empty result, not a refusal.
  EXPECT_TRUE(read_conversation(dir, "b3f1c6a0-0000-4000-8000-000000000000").empty());
}

std::string text(std::mt19937& random, std::size_t size) {
  std::string out(size, ' ');
  // Values draw only the 20 letters from 'a' to 't', and the seeded generator makes each run
  // repeat exactly.
  for (char& c : out) c = static_cast<char>('a' + random() % 20);
  return out;
}

TEST(ConversationStore, FreshStoreHoldsOnlyALog) {
  const testing::TempDir dir;
  std::map<std::string, std::string> contents;
  {
    LevelDbStore store(dir.path());
    store.put("metadata:" + IDS[0], R"({"title":"first"})");
    store.put("exchange:" + IDS[0] + ":0001", R"({"request":"hello"})");
    store.put("history:" + IDS[1], "[]");
    contents = store.contents();
  }
  // These few small writes stay in the log, so this read has no tables to decode.
  EXPECT_EQ(count_files(dir.path(), ".ldb"), 0u);
  // IDS[0] has two keys here, metadata and one exchange.
  EXPECT_EQ(read_conversation(dir.path(), IDS[0]).size(), 2u);
  expect_all_conversations(dir.path(), contents);
}

TEST(ConversationStore, CompactedSnappyTablesThenNewerLogsWithDeletions) {
  const testing::TempDir dir;
  std::mt19937 random(3);
  std::map<std::string, std::string> contents;
  {
    LevelDbStore store(dir.path());
    std::vector<LevelDbWrite> writes;
    for (const std::string& id : IDS) {
      writes.push_back({"metadata:" + id, "meta " + text(random, 200)});
      writes.push_back({"history:" + id, "history " + text(random, 5'000)});
      writes.push_back({"history-metadata:" + id, "hm"});
      for (int i = 0; i < 60; ++i) {
        writes.push_back({"exchange:" + id + ":" + std::to_string(i), text(random, 700)});
        writes.push_back({"tooluse:" + id + ":" + std::to_string(i), text(random, 90)});
      }
    }
    store.apply(writes);
    store.compact();
    // The compaction must have produced tables, so the later writes below are replayed on top of
    // table contents.
    EXPECT_GT(count_files(dir.path(), ".ldb"), 0u);
    // Newer writes stay in the log: overwrites, deletions of table values, and a
    // deletion of a key that never existed.
    store.put("metadata:" + IDS[0], "rewritten");
    store.remove("history:" + IDS[1]);
    store.remove("exchange:" + IDS[2] + ":7");
    // Deleting a key that was never written must leave the result unchanged.
    store.remove("exchange:" + IDS[2] + ":999");
    store.put("tooluse:" + IDS[2] + ":new", "fresh");
    contents = store.contents();
  }
  expect_all_conversations(dir.path(), contents);
  const ConversationRecords first = read_conversation(dir.path(), IDS[0]);
  EXPECT_EQ(first.at("metadata:" + IDS[0]), "rewritten");
  // The log deletion must hide the compacted table value of IDS[1]'s history.
  EXPECT_FALSE(read_conversation(dir.path(), IDS[1]).contains("history:" + IDS[1]));
}

TEST(ConversationStore, ValuesThatFragmentLogRecords) {
  const testing::TempDir dir;
  std::mt19937 random(4);
  std::map<std::string, std::string> contents;
  {
    LevelDbOptions options;
    // 8 << 20 is 8,388,608 bytes, far more than the roughly 543 KB written below, so no table is
    // flushed.
    options.write_buffer_size = 8 << 20;  // keep everything in the log
    LevelDbStore store(dir.path(), options);
    // A LevelDB log block is 32 KiB, so a 100,000-byte value is split into several fragments.
    store.put("history:" + IDS[0], text(random, 100'000));  // first, middle(s), last
    store.put("exchange:" + IDS[0] + ":1", text(random, 32'761));
    store.put("exchange:" + IDS[0] + ":2", text(random, 300'000));
    store.apply({{"tooluse:" + IDS[0] + ":1", text(random, 70'000)},
                 {"metadata:" + IDS[0], "m"},
                 {"history:" + IDS[1], text(random, 40'000)}});
    contents = store.contents();
  }
  EXPECT_EQ(count_files(dir.path(), ".ldb"), 0u);
  // IDS[0] has five keys: history, exchanges 1 and 2, tooluse 1 and metadata.
  EXPECT_EQ(read_conversation(dir.path(), IDS[0]).size(), 5u);
  expect_all_conversations(dir.path(), contents);
}

// A key of some family of some conversation, a near miss, or another key.
std::string random_key(std::mt19937& random) {
  // Both the identifier and the number 0..39 are drawn on every call, even when the chosen case
  // ignores them.
  const std::string& id = IDS[random() % IDS.size()];
  const std::string n = std::to_string(random() % 40);
  // Cases 3 and 4 give exchange keys double weight, and cases 8 and 9 fall to the unrelated
  // "other:" keys.
  switch (random() % 10) {
    case 0:
      return "metadata:" + id;
    case 1:
      return "history:" + id;
    case 2:
      return "history-metadata:" + id;
    case 3:
    case 4:
      return "exchange:" + id + ":" + n;
    case 5:
      return "tooluse:" + id + ":" + n;
    case 6:
      // The digits follow the identifier with no colon, so the key does not match history's exact
      // form.
      return "history:" + id + n;  // near misses
    case 7:
      // A trailing colon on metadata, or none on exchange, must keep these keys out of every
      // result.
      return random() % 2 == 0 ? "metadata:" + id + ":" : "exchange:" + id;
    default:
      return "other:" + n;
  }
}

std::string random_value(std::mt19937& random) {
  switch (random() % 20) {
    case 0:
      // About one value in twenty is 40,000 to 119,999 bytes long, and about one in twenty is
      // empty.
      return text(random, 40'000 + random() % 80'000);  // fragments across log blocks
    case 1:
      return "";
    default:
      return text(random, random() % 2'000);
  }
}

TEST(ConversationStore, RandomWorkloadsMatchTheLibrary) {
  // Each seed builds its own store in a fresh directory.
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    const testing::TempDir dir;
    std::mt19937 random(seed);
    LevelDbOptions options;
    // 64 KiB buffers, 96 KiB files and 1 KiB blocks force many small tables and multi-block tables
    // even in 300 steps.
    options.write_buffer_size = 64 << 10;  // frequent flushes into level-0 tables
    options.max_file_size = 96 << 10;
    options.block_size = 1024;
    // Seeds 3 and 6 write their tables without Snappy compression.
    options.snappy = seed % 3 != 0;
    std::map<std::string, std::string> contents;
    {
      // Holding the store in an optional lets the loop close it and reopen it on the same
      // directory.
      std::optional<LevelDbStore> store(std::in_place, dir.path(), options);
      for (int step = 0; step < 300; ++step) {
        // The shares are 50% puts, 20% removals, 18% batches, 5% flushes, 3% compactions and 4%
        // reopenings.
        const auto action = random() % 100;
        if (action < 50) {
          store->put(random_key(random), random_value(random));
        } else if (action < 70) {
          store->remove(random_key(random));
        } else if (action < 88) {
          std::vector<LevelDbWrite> writes(1 + random() % 8);
          for (LevelDbWrite& write : writes) {
            write.key = random_key(random);
            // About a third of the batch writes keep LevelDbWrite's default value.
            if (random() % 3 != 0) write.value = random_value(random);
          }
          store->apply(writes);
        } else if (action < 93) {
          store->flush();
        } else if (action < 96) {
          store->compact();
        } else {
          store.reset();  // the log is replayed into a table when reopened
          store.emplace(dir.path(), options);
        }
      }
      // The library's own view is taken while the store is still open, and the reader then runs
      // after the closing brace.
      contents = store->contents();
    }
    expect_all_conversations(dir.path(), contents);
  }
}

}  // namespace
}  // namespace corvane::kv_readonly
