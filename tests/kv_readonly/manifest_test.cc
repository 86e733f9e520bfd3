/*
 * Tests replay_manifest, which turns a LevelDB manifest log into its live tables and log numbers.
 * The inputs are hand-built version edits and the manifest of a real store. Shared builders encode
 * each edit field by field, log_file wraps the edits as log records, and replay or replay_manifest
 * decodes them against a Budget that counts records and fields. Accepted input is checked by the
 * tables and numbers it yields, and refused input by the exact sentence that refusal catches. The
 * last test compares the replayed tables with the table files and log file the library left on
 * disk.
 */
#include "kv_readonly/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kv_readonly/inventory.h"
#include "log_builder.h"
#include "support/leveldb_store.h"
#include "support/temp_dir.h"

namespace corvane::kv_readonly {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

// Both bounds are value entries, with user key "a" below "z", so SMALL orders before LARGE and a
// table spanning SMALL..LARGE passes the range check.
const Vec SMALL = internal_key("a", 5, TYPE_VALUE);
const Vec LARGE = internal_key("z", 9, TYPE_VALUE);

// Wraps the edits as consecutive records of one log and replays them with a fresh budget, so no
// test shares a count with another.
Manifest replay(const std::vector<Vec>& edits) {
  Budget budget;
  return replay_manifest(log_file(edits), budget);
}

// An edit that names the comparator and adds table `number` at `level`.
Vec add_edit(std::uint64_t number, std::uint32_t level = 0, std::uint64_t size = 1000) {
  // Every edit built here names the comparator, so a replay that starts with it is never refused
  // for lacking one.
  Vec edit;
  put_comparator(edit);
  put_new_table(edit, level, number, size, SMALL, LARGE);
  return edit;
}

TEST(Manifest, ReplaysTablesAndLogNumbers) {
  Vec first;
  put_comparator(first);
  // Tags 2 and 9 are set in two edits each; only their last values survive.
  put_number(first, 2, 4);
  put_number(first, 3, 6);
  put_number(first, 4, 77);
  put_number(first, 9, 0);
  Vec second;
  // Table 5 is added here and deleted by the third edit, so only table 8 survives.
  put_new_table(second, 0, 5, 1234, SMALL, LARGE);
  put_new_table(second, 1, 8, 99, SMALL, SMALL);
  put_number(second, 2, 9);
  put_number(second, 9, 7);
  Vec third;
  put_deleted_table(third, 0, 5);
  // Tag 5 is a compaction pointer: level 3 and then a key. It is decoded and checked but changes
  // neither the tables nor the log numbers.
  put_varint(third, 5);  // compaction pointer
  put_varint(third, 3);
  put_string(third, LARGE);
  const Manifest manifest = replay({first, second, third});
  ASSERT_EQ(manifest.tables.size(), 1u);
  const TableDescription& table = manifest.tables.at(8);
  EXPECT_EQ(table.level, 1u);
  EXPECT_EQ(table.size, 99u);
  EXPECT_EQ(table.smallest, SMALL);
  EXPECT_EQ(table.largest, SMALL);
  // The first edit set tag 2 to 4, and the second edit's 9 replaces it. Tag 9 likewise goes from 0
  // to 7.
  EXPECT_EQ(manifest.log_number, 9u);
  EXPECT_EQ(manifest.previous_log_number, 7u);
}

TEST(Manifest, LogNumbersDefaultToZero) {
  Vec edit;
  put_comparator(edit);
  const Manifest manifest = replay({edit});
  EXPECT_TRUE(manifest.tables.empty());
  EXPECT_EQ(manifest.log_number, 0u);
  EXPECT_EQ(manifest.previous_log_number, 0u);
}

// The edit lists the addition before the deletion. Deletions are still applied first, so table 7
// leaves level 1 before it is re-added at level 2 with size 10. If the addition came first, it
// would collide with the still-live table 7 and be refused as ambiguous.
TEST(Manifest, DeletionsApplyBeforeAdditions) {
  Vec edit;
  put_new_table(edit, 2, 7, 10, SMALL, LARGE);
  put_deleted_table(edit, 1, 7);
  const Manifest manifest = replay({add_edit(7, 1), edit});
  ASSERT_EQ(manifest.tables.size(), 1u);
  EXPECT_EQ(manifest.tables.at(7).level, 2u);
  EXPECT_EQ(manifest.tables.at(7).size, 10u);
}

// Table 12 was never added, so the deletion is a no-op. A live table deleted at the wrong level is
// refused instead, as a case below shows.
TEST(Manifest, DeletingAnUnknownTableChangesNothing) {
  Vec edit;
  put_deleted_table(edit, 3, 12);
  const Manifest manifest = replay({add_edit(7), edit});
  EXPECT_EQ(manifest.tables.size(), 1u);
  EXPECT_TRUE(manifest.tables.contains(7));
}

TEST(Manifest, EmptyFileLacksTheComparator) {
  Budget budget;
  // With no bytes there are no records, so the comparator is never seen and that check is the
  // first to fail.
  EXPECT_EQ(refusal([&] { (void)replay_manifest({}, budget); }), "Missing LevelDB comparator.");
}

// One refusal case: a name to identify it on failure, the edits to replay, and the exact sentence
// expected.
struct EditCase {
  const char* name;
  std::vector<Vec> edits;
  const char* refused;
};

TEST(Manifest, RefusesEveryInvalidEdit) {
  // Starts each edit with a valid comparator, so each refusal comes from the field that build
  // appends.
  const auto edit_of = [](auto build) {
    Vec edit;
    put_comparator(edit);
    build(edit);
    return edit;
  };
  Vec no_comparator;
  put_new_table(no_comparator, 0, 5, 10, SMALL, LARGE);
  Vec other_comparator;
  put_comparator(other_comparator, "leveldb.OtherComparator");
  Vec huge_comparator;
  // Tag 1 with a length one above MAX_KEY, followed by that many bytes. The string is complete, so
  // the bounds check rejects it rather than a truncation check.
  put_varint(huge_comparator, 1);
  put_varint(huge_comparator, MAX_KEY + 1);
  huge_comparator.resize(huge_comparator.size() + MAX_KEY + 1, 'x');

  const std::vector<EditCase> cases = {
      {"missing comparator", {no_comparator}, "Missing LevelDB comparator."},
      {"other comparator", {other_comparator}, "Unsupported LevelDB comparator."},
      {"comparator above the key cap", {huge_comparator}, "Invalid LevelDB field bounds."},
      {"tag 8",
       {edit_of([](Vec& e) { put_number(e, 8, 1); })},
       "Unsupported LevelDB manifest tag."},
      {"tag 0",
       {edit_of([](Vec& e) { put_number(e, 0, 1); })},
       "Unsupported LevelDB manifest tag."},
      {"tag 10",
       {edit_of([](Vec& e) { put_number(e, 10, 1); })},
       "Unsupported LevelDB manifest tag."},
      {"tag past 32 bits",
       {edit_of([](Vec& e) {
         // A tag varint of 4×7 one-bits plus 0x1F's five bits at shift 28 needs 33 bits, one more
         // than a tag may hold.
         append(e, Vec{0xFF, 0xFF, 0xFF, 0xFF, 0x1F});
       })},
       "Invalid LevelDB encoding."},
      {"last sequence too large",
       {edit_of([](Vec& e) { put_number(e, 4, MAX_SEQUENCE + 1); })},
       "Invalid LevelDB sequence."},
      {"new table at level 7",
       {edit_of([](Vec& e) { put_new_table(e, 7, 5, 10, SMALL, LARGE); })},
       "Unsupported LevelDB level."},
      {"deleted table at level 7",
       {edit_of([](Vec& e) { put_deleted_table(e, 7, 5); })},
       "Unsupported LevelDB level."},
      {"compaction pointer at level 9",
       {edit_of([](Vec& e) {
         // Tag 5 at level 9. As with tables at level 7, any level past the library's seven levels
         // (0 to 6) is refused.
         put_varint(e, 5);
         put_varint(e, 9);
         put_string(e, SMALL);
       })},
       "Unsupported LevelDB level."},
      {"compaction pointer not an internal key",
       {edit_of([](Vec& e) {
         put_varint(e, 5);
         put_varint(e, 0);
         // The five bytes of "short" are fewer than the eight-byte sequence-and-type trailer every
         // internal key carries.
         put_string(e, bytes("short"));
       })},
       "Invalid LevelDB internal key."},
      {"new table number 0",
       {edit_of([](Vec& e) { put_new_table(e, 0, 0, 10, SMALL, LARGE); })},
       "Invalid LevelDB file number."},
      {"deleted table number 0",
       {edit_of([](Vec& e) { put_deleted_table(e, 0, 0); })},
       "Invalid LevelDB file number."},
      {"table above MAX_FILE",
       {edit_of([](Vec& e) { put_new_table(e, 0, 5, MAX_FILE + 1, SMALL, LARGE); })},
       "Invalid LevelDB manifest table."},
      {"smallest after largest",
       {edit_of([](Vec& e) { put_new_table(e, 0, 5, 10, LARGE, SMALL); })},
       "Invalid LevelDB manifest table."},
      {"same user key, older smallest",
       {edit_of([](Vec& e) {
         // With equal user keys, the higher sequence sorts first, so ("a", 2) precedes ("a", 1).
         // The smallest bound therefore lies after the largest.
         put_new_table(e, 0, 5, 10, internal_key("a", 1, TYPE_VALUE),
                       internal_key("a", 2, TYPE_VALUE));
       })},
       "Invalid LevelDB manifest table."},
      {"smallest not an internal key",
       {edit_of([](Vec& e) { put_new_table(e, 0, 5, 10, bytes("abc"), LARGE); })},
       "Invalid LevelDB internal key."},
      {"largest of a bad type",
       {edit_of([](Vec& e) { put_new_table(e, 0, 5, 10, SMALL, internal_key("z", 1, 2)); })},
       "Unsupported LevelDB value type."},
      {"smallest checked before largest",
       {edit_of([](Vec& e) { put_new_table(e, 0, 5, 10, internal_key("a", 1, 3), bytes("x")); })},
       "Unsupported LevelDB value type."},
      {"table added twice in one edit",
       {edit_of([](Vec& e) {
         // Number 7 is added twice in a single edit. Applying deletions first cannot settle that,
         // so it is ambiguous.
         put_new_table(e, 0, 7, 10, SMALL, LARGE);
         put_new_table(e, 1, 7, 10, SMALL, LARGE);
       })},
       "Ambiguous LevelDB table number."},
      {"table added while live", {add_edit(7), add_edit(7, 1)}, "Ambiguous LevelDB table number."},
      {"deletion at another level",
       {add_edit(7, 1), edit_of([](Vec& e) { put_deleted_table(e, 2, 7); })},
       "Invalid LevelDB table deletion."},
      {"truncated field", {edit_of([](Vec& e) { put_varint(e, 2); })}, "Invalid LevelDB encoding."},
      {"redundant varint zero",
       {edit_of([](Vec& e) {
         // Tag 2, then 0x81 0x00: the value 1 spread over two bytes with a redundant zero last
         // byte. Only the minimal encoding is accepted.
         append(e, Vec{2, 0x81, 0x00});
       })},
       "Invalid LevelDB encoding."},
      {"overlong varint",
       {edit_of([](Vec& e) {
         // Ten continuation bytes and a terminator make eleven bytes, more than any 64-bit varint
         // can take. This draws the varint refusal rather than the encoding one.
         append(e, Vec{2, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00});
       })},
       "Invalid LevelDB varint."},
  };
  for (const EditCase& c : cases) {
    // The case name follows a mismatch, so the failing case is identified.
    EXPECT_EQ(refusal([&] { (void)replay(c.edits); }), c.refused) << c.name;
  }
}

TEST(Manifest, LiveTablesAreLimited) {
  // MAX_FILES tables are accepted; one more refuses.
  Vec edit;
  put_comparator(edit);
  // Numbers start at 1 because file number 0 is refused.
  for (std::uint64_t n = 1; n <= MAX_FILES; ++n) put_new_table(edit, 0, n, 1, SMALL, LARGE);
  EXPECT_EQ(replay({edit}).tables.size(), MAX_FILES);
  // One more table than MAX_FILES in the same edit trips the limit on live tables.
  put_new_table(edit, 0, MAX_FILES + 1, 1, SMALL, LARGE);
  EXPECT_EQ(refusal([&] { (void)replay({edit}); }), "LevelDB file count limit exceeded.");
}

TEST(Manifest, ChargesRecordsAndFields) {
  Vec edit;
  put_comparator(edit);
  put_number(edit, 2, 3);
  Budget budget;
  (void)replay_manifest(log_file({edit, edit}), budget);
  // Each record and each field costs one entry: 2 records + 2×2 fields = 6.
  EXPECT_EQ(budget.entries(), 6u);  // two records, two fields each
  Budget nearly_spent;
  // The loop charges MAX_ENTRIES − 2 entries, leaving room for two. One record with two fields
  // needs three, so the third charge fails.
  for (std::size_t i = 0; i + 2 < MAX_ENTRIES; ++i) nearly_spent.entry();
  EXPECT_EQ(refusal([&] { (void)replay_manifest(log_file({edit}), nearly_spent); }),
            "LevelDB entry limit exceeded.");
}

TEST(Manifest, EveryPrefixRefusesOrReplays) {
  Vec edit;
  put_comparator(edit);
  put_number(edit, 2, 3);
  put_new_table(edit, 0, 5, 10, SMALL, LARGE);
  const Vec log = log_file({edit, add_edit(6)});
  // Only the prefix that ends with the first record is a manifest of its own.
  const std::size_t first_end = HEADER + edit.size();
  // Every shorter cut, including zero bytes (no comparator), must refuse; the loop stops before
  // the whole log, which is checked below.
  for (std::size_t n = 0; n < log.size(); ++n) {
    Budget budget;
    if (n == first_end) {
      EXPECT_EQ(replay_manifest(Bytes(log).first(n), budget).tables.size(), 1u);
    } else {
      // refusal_or yields NO_REFUSAL when nothing is thrown, so this asserts that prefix n was
      // refused.
      EXPECT_NE(refusal_or(NO_REFUSAL, [&] { (void)replay_manifest(Bytes(log).first(n), budget); }),
                NO_REFUSAL)
          << n;
    }
  }
  Budget budget;
  // The whole log holds tables 5 and 6.
  EXPECT_EQ(replay_manifest(log, budget).tables.size(), 2u);
}

// The name the library gives file `number`: six digits at least.
std::string file_name(std::uint64_t number, std::string_view suffix) {
  std::string digits = std::to_string(number);
  // Pads to six digits: 5 becomes "000005", while 1234567 keeps its seven.
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return digits + std::string(suffix);
}

// The numbers of the table files in `directory`.
std::set<std::uint64_t> table_files(const std::filesystem::path& directory) {
  std::set<std::uint64_t> numbers;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const auto name = numbered(entry.path().filename().string());
    // Every name that numbered accepts counts, except logs. The result must equal the live tables
    // exactly, so any other numbered file would make the comparison fail.
    if (name && name->suffix != ".log") numbers.insert(*name->value);
  }
  return numbers;
}

TEST(Manifest, LiveTablesOfARealCompactedStoreAreItsTableFiles) {
  const testing::TempDir dir;
  {
    // The library makes tables of at least 1 MiB; incompressible values over
    // several MiB give several of them.
    testing::LevelDbOptions options;
    // Small buffers and tables, with about 4 MB of incompressible values, make the store hold
    // several table files.
    options.write_buffer_size = 1 << 20;
    options.max_file_size = 1 << 20;
    testing::LevelDbStore store(dir.path(), options);
    std::uint64_t state = 12345;
    const auto noise = [&state](std::size_t size) {
      std::string out(size, '\0');
      for (char& c : out) {
        // A 64-bit linear congruential step; the top byte of each state becomes one output byte,
        // giving data that does not compress.
        state = state * 6364136223846793005u + 1442695040888963407u;
        c = static_cast<char>(state >> 56);
      }
      return out;
    };
    for (int i = 0; i < 400; ++i) {
      // 7919 shares no factor with 400, so i*7919%400 visits each of the 400 keys exactly once, in
      // scattered order.
      store.put("key:" + std::to_string(i * 7919 % 400), noise(10'000));
      // Every tenth write also deletes key i/2, which leaves deletions in the store's history.
      if (i % 10 == 0) store.remove("key:" + std::to_string(i / 2));
    }
    store.compact();
    // These writes come after the compaction; the assertions below expect a non-zero log number
    // and its log file on disk.
    for (int i = 0; i < 5; ++i) store.put("late:" + std::to_string(i), "x");
  }
  const std::string current = testing::read_file(dir / "CURRENT");
  // CURRENT names the live manifest followed by a newline, which is stripped to build the path.
  ASSERT_TRUE(current.ends_with('\n'));
  const Vec data = bytes(testing::read_file(dir / current.substr(0, current.size() - 1)));
  Budget budget;
  const Manifest manifest = replay_manifest(data, budget);
  std::set<std::uint64_t> live;
  for (const auto& [number, table] : manifest.tables) {
    live.insert(number);
    // Each live table's recorded size must match its ".ldb" file, and its bounds must be ordered.
    EXPECT_EQ(table.size, std::filesystem::file_size(dir / file_name(number, ".ldb")));
    EXPECT_TRUE(order(table.smallest) <= order(table.largest));
  }
  EXPECT_GT(live.size(), 1u);
  EXPECT_EQ(live, table_files(dir.path()));
  EXPECT_NE(manifest.log_number, 0u);
  EXPECT_TRUE(std::filesystem::exists(dir / file_name(manifest.log_number, ".log")));
}

}  // namespace
}  // namespace corvane::kv_readonly
