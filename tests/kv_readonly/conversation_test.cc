// read_conversation over hand-made stores: the replay order, the acceptance rule,
// the key families, the identifier, CURRENT, and every refusal of the replay.
#include "kv_readonly/conversation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture_ids.h"
#include "support/temp_dir.h"
#include "table_builder.h"

namespace corvane::kv_readonly {
namespace {

namespace fs = std::filesystem;
using namespace test;  // NOLINT(google-build-using-namespace)

// The hand-made records belong to ID, and OTHER supplies keys that must be left out.
const std::string ID{testing::STORED_CONVERSATION};
const std::string OTHER{testing::OTHER_STORED_CONVERSATION};

// Pads the number to at least six digits, so 7 with ".ldb" gives "000007.ldb"; a longer number is
// printed at its full width.
std::string numbered_name(std::uint64_t number, std::string_view suffix) {
  char name[32];
  std::snprintf(name, sizeof name, "%06llu", static_cast<unsigned long long>(number));
  return name + std::string(suffix);
}

// A store directory written byte by byte: tables and logs as given, and a
// manifest naming the tables added so far.
class HandStore {
 public:
  // CURRENT always names MANIFEST-000002, the file that manifest() writes, so a test must call
  // manifest() before reading.
  HandStore() { put_file(root(), "CURRENT", "MANIFEST-000002\n"); }

  [[nodiscard]] const fs::path& root() const { return dir_.path(); }

  // A live table `number` holding `entries` (internal key, value) in one block.
  void table(std::uint64_t number, const std::vector<KeyValue>& entries,
             std::string_view suffix = ".ldb") {
    // The whole table is one Snappy-compressed block, so its entries must already be sorted by
    // internal key.
    const Vec file = simple_table({entries}, SNAPPY_COMPRESSION);
    put_file(root(), numbered_name(number, suffix), file);
    // Adds a level-0 new-table record to the edit, with the file's real size and first and last
    // keys as its range; `entries` must not be empty.
    put_new_table(tables_, 0, number, file.size(), entries.front().first, entries.back().first);
  }

  // A log `number` whose records are `batches`.
  void log(std::uint64_t number, const std::vector<Vec>& batches) {
    // The batches become consecutive records of one log file.
    put_file(root(), numbered_name(number, ".log"), log_file(batches));
  }

  // The manifest, MANIFEST-000002, with the log numbers and the tables so far.
  void manifest(std::uint64_t log_number, std::uint64_t previous_log_number = 0) {
    // Each call rewrites the manifest from scratch, so it lists only the tables added before it.
    Vec edit;
    put_comparator(edit);
    // Tags 2, 9 and 3 are LevelDB's log number, previous log number and next file number; a
    // previous log of 0 names none.
    put_number(edit, 2, log_number);
    put_number(edit, 9, previous_log_number);
    put_number(edit, 3, 100);
    append(edit, tables_);
    // The whole manifest is one edit, stored as one log record.
    put_file(root(), "MANIFEST-000002", log_file({edit}));
  }

  [[nodiscard]] ConversationRecords read(std::string_view id = ID) const {
    return read_conversation(root(), id);
  }
  [[nodiscard]] std::string refused(std::string_view id = ID) const {
    // Returns the refusal sentence of a read, or NO_REFUSAL when the read succeeds.
    return refusal_or(NO_REFUSAL, [&] { (void)read(id); });
  }

 private:
  testing::TempDir dir_;
  // Table records added by table() are kept here until manifest() copies them into the edit.
  Vec tables_;
};

Vec value_batch(std::uint64_t sequence, std::string_view key, std::string_view value) {
  return batch(sequence, {{TYPE_VALUE, key, value}});
}

// The internal key packs the user key with its sequence and type, as table entries store it.
KeyValue entry(std::string_view key, std::uint64_t sequence, std::string_view value,
               std::uint8_t type = TYPE_VALUE) {
  return {internal_key(key, sequence, type), bytes(value)};
}

const std::string METADATA = "metadata:" + ID;
const std::string HISTORY = "history:" + ID;

TEST(Conversation, ReturnsTheFiveFamiliesOnly) {
  HandStore store;
  // Each pair gives a key and whether ID's read must return it; an exchange key with an empty
  // suffix still qualifies.
  const std::vector<std::pair<std::string, bool>> keys = {
      {"metadata:" + ID, true},
      {"history:" + ID, true},
      {"history-metadata:" + ID, true},
      {"exchange:" + ID + ":", true},
      {"exchange:" + ID + ":0001", true},
      {"tooluse:" + ID + ":t-9", true},
      {"history:" + ID + "x", false},
      {"metadata:" + ID + ":", false},
      {"history-metadata:" + ID + ":1", false},
      {"exchange:" + ID, false},
      {"tooluse:" + ID, false},
      {"exchange:" + OTHER + ":0001", false},
      {"metadata:" + OTHER, false},
      {"Metadata:" + ID, false},
      {"conversation:" + ID, false},
  };
  std::vector<Vec> batches;
  ConversationRecords expected;
  // Each key gets its own batch and sequence, and all of them go into log 3.
  std::uint64_t sequence = 1;
  for (const auto& [key, wanted] : keys) {
    batches.push_back(value_batch(sequence++, key, "value of " + key));
    if (wanted) expected.emplace(key, "value of " + key);
  }
  store.log(3, batches);
  store.manifest(3);
  EXPECT_EQ(store.read(), expected);
}

TEST(Conversation, NewestSequenceWinsWhateverTheFileOrder) {
  HandStore store;
  store.table(7, {entry(HISTORY, 4, "table old"), entry(METADATA, 12, "table new")});
  store.log(5, {value_batch(10, METADATA, "log old"), value_batch(11, HISTORY, "log new")});
  store.manifest(5);
  // Metadata at 12 in the table beats 10 in the log, while history at 11 in the log beats 4 in the
  // table: sequence decides, not whether the entry came from a table or a log.
  EXPECT_EQ(store.read(), (ConversationRecords{{METADATA, "table new"}, {HISTORY, "log new"}}));
}

TEST(Conversation, LaterDeletionHidesATableValue) {
  HandStore store;
  store.table(7, {entry(METADATA, 3, "stored")});
  store.log(8, {batch(4, {{TYPE_DELETION, METADATA, ""}})});
  store.manifest(8);
  EXPECT_TRUE(store.read().empty());
}

TEST(Conversation, DeletionInATableHidesAnOlderLogValue) {
  HandStore store;
  store.table(7, {entry(METADATA, 9, "", TYPE_DELETION)});
  store.log(8, {value_batch(2, METADATA, "older")});
  store.manifest(8);
  EXPECT_TRUE(store.read().empty());
}

TEST(Conversation, SameSequenceInTableAndLogMustAgree) {
  {
    HandStore store;
    store.table(7, {entry(METADATA, 6, "same")});
    store.log(8, {value_batch(6, METADATA, "same")});
    store.manifest(8);
    // An identical entry in both places is a single record, not a conflict.
    EXPECT_EQ(store.read(), (ConversationRecords{{METADATA, "same"}}));
  }
  {
    HandStore store;
    store.table(7, {entry(METADATA, 6, "same")});
    store.log(8, {value_batch(6, METADATA, "different")});
    store.manifest(8);
    EXPECT_EQ(store.refused(), "Conflicting LevelDB sequence.");
  }
  {
    HandStore store;
    store.table(7, {entry(METADATA, 6, "")});
    store.log(8, {batch(6, {{TYPE_DELETION, METADATA, ""}})});
    store.manifest(8);
    // An empty value and a deletion still disagree, because their types differ.
    EXPECT_EQ(store.refused(), "Conflicting LevelDB sequence.");
  }
}

TEST(Conversation, ReadsEveryLiveTable) {
  HandStore store;
  store.table(12, {entry(METADATA, 20, "twelve")});
  store.table(9, {entry(HISTORY, 2, "h"), entry(METADATA, 21, "nine")});
  store.manifest(0);
  // Table 9 has the higher metadata sequence, 21, so its value wins over table 12's value at 20,
  // whatever the table numbers.
  EXPECT_EQ(store.read(), (ConversationRecords{{METADATA, "nine"}, {HISTORY, "h"}}));
}

TEST(Conversation, ReadsLogsFromTheLogNumberAndThePreviousLog) {
  HandStore store;
  const Vec garbage = bytes("not a log file at all, and it would not decode");
  for (const std::uint64_t number : {2, 3, 4, 5, 6}) {
    store.log(number, {value_batch(number, "exchange:" + ID + ":" + std::to_string(number), "x")});
  }
  // Logs 2 and 4 are never read: make them undecodable.
  put_file(store.root(), numbered_name(2, ".log"), garbage);
  put_file(store.root(), numbered_name(4, ".log"), garbage);
  // Log number 5 and previous log 3 select logs 3, 5 and 6; logs 2 and 4 are below the log number
  // and are not the previous log.
  store.manifest(5, 3);
  const ConversationRecords records = store.read();
  ConversationRecords expected;
  for (const int number : {3, 5, 6}) {
    expected.emplace("exchange:" + ID + ":" + std::to_string(number), "x");
  }
  EXPECT_EQ(records, expected);

  // With log number 0 every log is replayed, so the garbage is read.
  store.manifest(0);
  EXPECT_EQ(store.refused(), "Invalid LevelDB log fragment.");
}

TEST(Conversation, ReplaysLogsInAscendingNumberAcrossNameForms) {
  HandStore store;
  // 10.log sorts before 9.log by name but after it by number; both write the
  // same key, the later log with the higher sequence.
  put_file(store.root(), "9.log", log_file({value_batch(1, METADATA, "nine")}));
  put_file(store.root(), "10.log", log_file({value_batch(2, METADATA, "ten")}));
  store.manifest(9);
  // Unpadded names count as logs, and log 10 is read as well, since its number is at or above the
  // log number.
  EXPECT_EQ(store.read(), (ConversationRecords{{METADATA, "ten"}}));
}

TEST(Conversation, NeverDecodesTemporaryFilesOrOtherManifests) {
  HandStore store;
  store.log(4, {value_batch(1, METADATA, "m")});
  store.manifest(4);
  // None of these files may be decoded, so their garbage contents must not cause a refusal.
  put_file(store.root(), "000009.dbtmp", "temporary garbage");
  put_file(store.root(), "MANIFEST-000001", "an old manifest, garbage");
  put_file(store.root(), "LOG", "the library's info log");
  put_file(store.root(), "LOCK", "");
  EXPECT_EQ(store.read(), (ConversationRecords{{METADATA, "m"}}));
}

struct IdentifierCase {
  const char* name;
  std::string id;
  bool accepted;
};

TEST(Conversation, ChecksTheIdentifier) {
  std::string accented;
  // 1,024 characters of two bytes each come to 2,048 bytes, so the length limit counts characters,
  // not bytes.
  for (int i = 0; i < 1'024; ++i) accented += "\xC3\xA9";  // U+00E9, two bytes each
  const std::vector<IdentifierCase> cases = {
      {"canonical UUID", ID, true},
      {"1,024 characters", std::string(1'024, 'a'), true},
      {"1,024 two-byte characters", accented, true},
      {"DEL and spaces", "a b\x7F", true},
      {"1,025 characters", std::string(1'025, 'a'), false},
      {"1,025 two-byte characters", accented + "\xC3\xA9", false},
      {"empty", "", false},
      {"colon", "abc:def", false},
      {"tab", "abc\tdef", false},
      {"line feed", "abc\n", false},
      {"NUL", std::string("a\0b", 3), false},
      {"not UTF-8", "abc\xFF", false},
      {"truncated UTF-8", "abc\xC3", false},
      {"overlong UTF-8", "\xC0\xAF", false},
  };
  HandStore store;
  // The stored key uses the longest accepted identifier, so that read should return this record.
  store.log(3, {value_batch(1, "metadata:" + std::string(1'024, 'a'), "long")});
  store.manifest(3);
  for (const IdentifierCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.accepted) {
      EXPECT_EQ(store.refused(c.id), NO_REFUSAL);
    } else {
      EXPECT_EQ(store.refused(c.id), "Invalid conversation identifier.");
    }
  }
  EXPECT_EQ(store.read(std::string(1'024, 'a')),
            (ConversationRecords{{"metadata:" + std::string(1'024, 'a'), "long"}}));
  // A surrogate is a character of the system's texts without a UTF-8 form.
  EXPECT_EQ(store.refused("ab\xED\xA0\x80"), "Cannot decode LevelDB source.");
}

TEST(Conversation, ChecksTheIdentifierBeforeTouchingTheStore) {
  // The path does not exist, so refusing the identifier proves it is checked before any file is
  // opened.
  EXPECT_EQ(refusal([] { (void)read_conversation("/nonexistent/corvane-kv", "a:b"); }),
            "Invalid conversation identifier.");
}

TEST(Conversation, RequiresCurrentToNameOneManifest) {
  // CURRENT must be "MANIFEST-", 1 to 20 digits and a single line feed; a well-formed name that is
  // not MANIFEST-000002 is refused as a missing file, and nullptr marks the one content that
  // reads.
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"MANIFEST-000002\n", nullptr},
      {"MANIFEST-2\n", "Required LevelDB file is missing."},
      {"MANIFEST-000002\r\n", "Invalid LevelDB CURRENT."},
      {"MANIFEST-000002\n\n", "Invalid LevelDB CURRENT."},
      {"MANIFEST-000002", "Invalid LevelDB CURRENT."},
      {"MANIFEST-\n", "Invalid LevelDB CURRENT."},
      {"MANIFEST-" + std::string(21, '1') + "\n", "Invalid LevelDB CURRENT."},
      {"MANIFEST-" + std::string(20, '1') + "\n", "Required LevelDB file is missing."},
      {"manifest-000002\n", "Invalid LevelDB CURRENT."},
      {" MANIFEST-000002\n", "Invalid LevelDB CURRENT."},
      {"MANIFEST-00000a\n", "Invalid LevelDB CURRENT."},
      {"", "Invalid LevelDB CURRENT."},
  };
  HandStore store;
  store.log(3, {value_batch(1, METADATA, "m")});
  store.manifest(3);
  for (const auto& [current, refused] : cases) {
    SCOPED_TRACE(current);
    put_file(store.root(), "CURRENT", current);
    EXPECT_EQ(store.refused(), refused == nullptr ? NO_REFUSAL : refused);
  }
  // A store with no CURRENT file is refused as missing a required file.
  fs::remove(store.root() / "CURRENT");
  EXPECT_EQ(store.refused(), "Required LevelDB file is missing.");
}

TEST(Conversation, RefusesAmbiguousFileNumbers) {
  {
    HandStore store;
    store.table(12, {entry(METADATA, 1, "m")});
    // "12.sst" and "000012.ldb" are both table 12, however the name is written.
    put_file(store.root(), "12.sst", "another table 12");
    store.manifest(0);
    EXPECT_EQ(store.refused(), "Ambiguous LevelDB file number.");
  }
  {
    HandStore store;
    store.manifest(0);
    put_file(store.root(), "7.log", "");
    put_file(store.root(), "0007.log", "");
    EXPECT_EQ(store.refused(), "Ambiguous LevelDB file number.");
  }
  {
    // A log and a table may share a number.
    HandStore store;
    store.table(7, {entry(METADATA, 1, "table")});
    store.log(7, {value_batch(2, HISTORY, "log")});
    store.manifest(7);
    // Tables and logs are numbered separately, so number 7 may name one of each.
    EXPECT_EQ(store.read(), (ConversationRecords{{METADATA, "table"}, {HISTORY, "log"}}));
  }
}

TEST(Conversation, RequiresTheLogsAndTablesTheManifestNames) {
  {
    HandStore store;
    store.log(4, {});
    // The manifest requires log 5, and log 4 cannot stand in for it.
    store.manifest(5);
    EXPECT_EQ(store.refused(), "Required LevelDB log is missing.");
  }
  {
    HandStore store;
    store.log(5, {});
    // The previous log, 3, is required too, even when the current log exists.
    store.manifest(5, 3);
    EXPECT_EQ(store.refused(), "Required LevelDB log is missing.");
  }
  {
    HandStore store;
    store.table(7, {entry(METADATA, 1, "m")});
    store.manifest(0);
    // The manifest still names table 7, so a table under number 8 does not satisfy it.
    fs::rename(store.root() / "000007.ldb", store.root() / "000008.ldb");
    EXPECT_EQ(store.refused(), "Required LevelDB table is missing.");
  }
  {
    HandStore store;
    store.table(7, {entry(METADATA, 1, "m")}, ".sst");
    store.manifest(0);
    EXPECT_EQ(store.read(), (ConversationRecords{{METADATA, "m"}}));
    // A table one byte longer than the size recorded in the manifest is refused, though it read
    // before.
    fs::resize_file(store.root() / "000007.sst", fs::file_size(store.root() / "000007.sst") + 1);
    EXPECT_EQ(store.refused(), "LevelDB table size mismatch.");
  }
}

TEST(Conversation, PassesDecoderRefusalsThrough) {
  HandStore store;
  store.table(7, {entry(METADATA, 1, "m")});
  store.log(8, {value_batch(2, HISTORY, "h")});
  store.manifest(8);
  Vec table = bytes(testing::read_file(store.root() / "000007.ldb"));
  // Flipping a byte inside the table makes its checksum fail, and the decoder's own sentence must
  // reach the caller unchanged.
  flip_byte(table, 3);
  put_file(store.root(), "000007.ldb", table);
  EXPECT_EQ(store.refused(), "LevelDB table checksum mismatch.");
}

// Tables are decoded two at a time, ahead of the replay; what the replay reports
// must still be what a read of the tables one by one, in order, meets first.
TEST(Conversation, ManyTablesGiveTheRecordsAndTheFirstRefusalOfAReadInOrder) {
  // Tables 10 to 49 each hold history at sequence 100 minus the table number, metadata at the
  // table number, and a key outside the families.
  constexpr std::uint64_t TABLES = 40;
  const auto fill = [](HandStore& store) {
    for (std::uint64_t number = 10; number < 10 + TABLES; ++number) {
      const std::string text = std::to_string(number);
      store.table(number, {entry(HISTORY, 100 - number, text), entry(METADATA, number, text),
                           entry(METADATA + ":not-ours", number, text)});
    }
  };
  const auto corrupt = [](HandStore& store, std::uint64_t number) {
    const fs::path file = store.root() / numbered_name(number, ".ldb");
    Vec table = bytes(testing::read_file(file));
    flip_byte(table, 3);
    put_file(store.root(), file.filename().string(), table);
  };
  {
    HandStore store;
    fill(store);
    store.manifest(0);
    EXPECT_EQ(store.read(),
              (ConversationRecords{{METADATA, std::to_string(9 + TABLES)}, {HISTORY, "10"}}));
  }
  {
    // A missing table before a damaged one, and the other way round.
    HandStore store;
    fill(store);
    store.manifest(0);
    // Table 30 is read before table 45, so the checksum failure is met first.
    corrupt(store, 30);
    fs::remove(store.root() / numbered_name(45, ".ldb"));
    EXPECT_EQ(store.refused(), "LevelDB table checksum mismatch.");
    // Table 20 now comes before the damaged table 30, so the missing table is reported instead.
    fs::remove(store.root() / numbered_name(20, ".ldb"));
    EXPECT_EQ(store.refused(), "Required LevelDB table is missing.");
  }
  // A table that disagrees with table 12 about one sequence number: after a
  // damaged table, and then before it.
  const std::vector<std::pair<std::uint64_t, std::string>> disagreeing = {
      {60, "LevelDB table checksum mismatch."}, {5, "Conflicting LevelDB sequence."}};
  for (const auto& [number, sentence] : disagreeing) {
    SCOPED_TRACE(number);
    HandStore store;
    fill(store);
    store.table(number, {entry(METADATA, 12, "disagrees")});
    store.manifest(0);
    corrupt(store, 40);
    EXPECT_EQ(store.refused(), sentence);
  }
}

// Each table alone fits the entry limit; together they pass it.
TEST(Conversation, LimitsCountEveryTableTogether) {
  HandStore store;
  // Two tables of MAX_ENTRIES / 2 + 1 entries give MAX_ENTRIES + 2 together.
  const std::size_t per_table = MAX_ENTRIES / 2 + 1;
  for (std::uint64_t number : {7, 8}) {
    std::vector<KeyValue> entries;
    entries.reserve(per_table);
    for (std::size_t i = 0; i < per_table; ++i) {
      char key[32];
      // These keys belong to no family and repeat across both tables, so the limit counts entries
      // decoded, not records kept.
      std::snprintf(key, sizeof key, "k%07zu", i);
      entries.push_back(entry(key, number, ""));
    }
    store.table(number, entries);
  }
  store.manifest(0);
  EXPECT_EQ(store.refused(), "LevelDB entry limit exceeded.");
}

TEST(Conversation, RefusesAStoreThatChangedDuringTheReplay) {
  HandStore store;
  store.log(3, {value_batch(1, METADATA, "m")});
  store.manifest(3);
  EXPECT_EQ(refusal([&] {
              (void)read_conversation(store.root(), ID,
                                      [&] { put_file(store.root(), "000009.log", ""); });
            }),
            "LevelDB source changed.");
  // Removing the added log restores the original files, so the second case changes only an
  // existing log.
  fs::remove(store.root() / "000009.log");
  EXPECT_EQ(refusal([&] {
              (void)read_conversation(store.root(), ID, [&] {
                // Rewriting log 3, with a new value at the same sequence, must also be seen as a
                // change.
                put_file(store.root(), "000003.log", log_file({value_batch(1, METADATA, "n")}));
              });
            }),
            "LevelDB source changed.");
}

TEST(Conversation, TurnsOtherFailuresIntoItsBoundarySentence) {
  const testing::TempDir dir;
  // A missing store directory is reported with the general boundary sentence rather than any more
  // specific refusal.
  EXPECT_EQ(refusal([&] { (void)read_conversation(dir / "missing", ID); }),
            "Cannot decode LevelDB source.");
}

}  // namespace
}  // namespace corvane::kv_readonly
