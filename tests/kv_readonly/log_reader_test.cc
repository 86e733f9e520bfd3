/*
 * Tests LogReader, which yields the records of a LevelDB log one per call to next and refuses
 * malformed input with a fixed sentence. Logs come from log_builder or from a real store, and
 * hand-edited bytes check each refusal. Records are delivered until the first refusal. Every
 * prefix of a valid log decodes to a prefix of its records, and a joined record above MAX_RECORD
 * is refused. The last test also feeds the records through BatchReader with one Budget shared
 * across them.
 */
#include "kv_readonly/log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kv_readonly/write_batch.h"
#include "log_builder.h"
#include "support/leveldb_store.h"
#include "support/temp_dir.h"

namespace corvane::kv_readonly {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

constexpr std::size_t ROOM = BLOCK_SIZE - HEADER;  // the largest payload of one block

// Every record of `log`, copied.
std::vector<Vec> records_of(Bytes log) {
  std::vector<Vec> out;
  LogReader reader(log);
  while (const auto record = reader.next()) out.emplace_back(record->begin(), record->end());
  return out;
}

Vec filled(std::size_t size, std::uint8_t seed) {
  Vec out(size);
  // Multiplying by 31 makes the bytes vary along the record, so a misplaced fragment would change
  // the joined result.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 31);
  return out;
}

Vec concat(std::initializer_list<Vec> parts) {
  Vec out;
  for (const Vec& part : parts) append(out, part);
  return out;
}

TEST(LogReader, EmptyFileHasNoRecords) {
  EXPECT_TRUE(records_of({}).empty());
  LogReader reader({});
  EXPECT_FALSE(reader.next());
  // After the end, next keeps returning nothing.
  EXPECT_FALSE(reader.next());
}

TEST(LogReader, DeliversFullRecordsInOrder) {
  const std::vector<Vec> records = {bytes("one"), {}, bytes("three"), filled(1000, 3)};
  EXPECT_EQ(records_of(log_file(records)), records);
}

TEST(LogReader, TrailerShorterThanAHeaderMustBeZero) {
  // A record that leaves exactly six bytes of its block, then six zero bytes.
  Vec log = fragment(FULL, filled(ROOM - 6, 1));
  // 7 + (ROOM - 6) bytes end six short of BLOCK_SIZE, and the resize zero-fills those six bytes.
  log.resize(BLOCK_SIZE, 0);
  EXPECT_EQ(records_of(log).size(), 1u);
  // The same tail in a final partial block.
  Vec partial = fragment(FULL, bytes("x"));
  partial.resize(partial.size() + 6, 0);
  // Eight bytes of fragment are followed by six zeros, so a six-byte tail at the end of the file
  // follows the same rule.
  EXPECT_EQ(records_of(partial).size(), 1u);
  for (std::size_t i = 0; i < 6; ++i) {
    Vec bad = log;
    bad[BLOCK_SIZE - 6 + i] = 1;
    EXPECT_EQ(refusal([&] { (void)records_of(bad); }), "Invalid LevelDB log trailer.");
    Vec bad_partial = partial;
    // Any non-zero byte in either tail refuses.
    bad_partial[partial.size() - 6 + i] = 0x80;
    EXPECT_EQ(refusal([&] { (void)records_of(bad_partial); }), "Invalid LevelDB log trailer.");
  }
  // The block after a zeroed tail is read as usual.
  append(log, fragment(FULL, bytes("next")));
  EXPECT_EQ(records_of(log).back(), bytes("next"));
}

TEST(LogReader, ZeroHeaderEndsAPreExtendedFile) {
  Vec log = log_file({bytes("a"), bytes("b")});
  // The two 8-byte fragments end at 16, followed by zeros past the third block, as in a file
  // extended ahead of its writes.
  log.resize(3 * BLOCK_SIZE + 100, 0);
  EXPECT_EQ(records_of(log), (std::vector<Vec>{bytes("a"), bytes("b")}));
  // Exactly seven zero bytes are a zero header too.
  Vec seven = fragment(FULL, bytes("a"));
  seven.resize(seven.size() + HEADER, 0);
  EXPECT_EQ(records_of(seven).size(), 1u);
  // Anything non-zero after the zero header refuses, however far away.
  for (const std::size_t offset :
       {std::size_t{16}, std::size_t{23}, BLOCK_SIZE, 3 * BLOCK_SIZE + 99}) {
    Vec bad = log;
    bad[offset] = 7;
    // A non-zero byte inside the zero header makes it a fragment header instead.
    const char* expected =
        offset < 23 ? "Invalid LevelDB log fragment." : "Invalid LevelDB log trailer.";
    EXPECT_EQ(refusal([&] { (void)records_of(bad); }), expected) << offset;
  }
}

TEST(LogReader, ZeroHeaderInsideARecordRefuses) {
  Vec log = fragment(FIRST, filled(ROOM, 2));
  // The FIRST fragment fills its block, so the next block must continue the record, but that block
  // starts with a zero header.
  log.resize(BLOCK_SIZE + 50, 0);
  EXPECT_EQ(refusal([&] { (void)records_of(log); }), "Invalid LevelDB log trailer.");
}

TEST(LogReader, JoinsFirstMiddleLastAcrossThreeBlocks) {
  // 2 * ROOM + 100 bytes need two full blocks and 100 bytes of a third. The types are therefore
  // FIRST, MIDDLE and LAST, each at offset 6 of its block's header.
  const Vec record = filled(2 * ROOM + 100, 9);
  const Vec log = log_file({record, bytes("after")});
  ASSERT_EQ(log[6], FIRST);
  ASSERT_EQ(log[BLOCK_SIZE + 6], MIDDLE);
  ASSERT_EQ(log[2 * BLOCK_SIZE + 6], LAST);
  EXPECT_EQ(records_of(log), (std::vector<Vec>{record, bytes("after")}));
  // A record that fills its block exactly is one full fragment; the next record
  // starts a new block.
  const Vec exact = filled(ROOM, 4);
  EXPECT_EQ(records_of(log_file({exact, exact})), (std::vector<Vec>{exact, exact}));
  // A block with exactly a header's room left gets an empty first fragment.
  const Vec tight = filled(ROOM - HEADER, 5);
  const Vec split = log_file({tight, bytes("xyz")});
  // ROOM - HEADER bytes leave exactly HEADER bytes, so the empty FIRST header starts at BLOCK_SIZE
  // - HEADER and its type byte sits 6 past that.
  ASSERT_EQ(split[BLOCK_SIZE - HEADER + 6], FIRST);
  EXPECT_EQ(records_of(split), (std::vector<Vec>{tight, bytes("xyz")}));
}

struct FragmentCase {
  const char* name;
  Vec log;
  const char* refused;
};

TEST(LogReader, RefusesMalformedFragments) {
  Vec bad_type = fragment(FULL, bytes("abc"));
  // Type 5 is outside the range FULL to LAST.
  bad_type[6] = 5;
  Vec type_zero = fragment(FULL, bytes("abc"));
  // Type 0 is refused as a fragment when the length is non-zero.
  type_zero[6] = 0;
  Vec too_long = fragment(FULL, bytes("abc"));
  too_long[4] = 4;
  fix_checksum(too_long, 0);
  // 7 + ROOM - 10 bytes end ten short of the boundary. The second header fits, but its 20-byte
  // payload crosses the boundary.
  Vec past_block = fragment(FULL, filled(ROOM - 10, 1));
  append(past_block, fragment(FULL, filled(20, 1)));  // crosses into the next block
  Vec bad_crc = fragment(FULL, bytes("abc"));
  // Byte 8 is payload and byte 0 is the stored checksum; flipping either makes the two disagree.
  flip_byte(bad_crc, 8);
  Vec bad_stored_crc = fragment(FULL, bytes("abc"));
  flip_byte(bad_stored_crc, 0);
  // Type and length come before the boundary, the boundary before the checksum,
  // the checksum before the transition.
  Vec short_first_bad_crc = fragment(FIRST, bytes("abc"));
  // Byte 7 is the first payload byte, so the checksum fails. The boundary fails too, since a FIRST
  // fragment must end its block.
  flip_byte(short_first_bad_crc, 7);
  Vec orphan_last_bad_crc = fragment(LAST, bytes("abc"));
  flip_byte(orphan_last_bad_crc, 7);

  const std::vector<FragmentCase> cases = {
      {"type 5", bad_type, "Invalid LevelDB log fragment."},
      {"type 0 with a length", type_zero, "Invalid LevelDB log fragment."},
      {"length past the data", too_long, "Invalid LevelDB log fragment."},
      {"length past the block", past_block, "Invalid LevelDB log fragment."},
      {"payload checksum", bad_crc, "LevelDB log checksum mismatch."},
      {"stored checksum", bad_stored_crc, "LevelDB log checksum mismatch."},
      {"first ends inside its block",
       concat({fragment(FIRST, bytes("abc")), fragment(LAST, bytes("def"))}),
       "Invalid LevelDB fragment boundary."},
      {"first fills a partial last block", fragment(FIRST, bytes("abc")),
       "Invalid LevelDB fragment boundary."},
      {"middle ends inside its block",
       concat({fragment(FIRST, filled(ROOM, 1)), fragment(MIDDLE, bytes("m")),
               fragment(LAST, bytes("l"))}),
       "Invalid LevelDB fragment boundary."},
      {"boundary before checksum", short_first_bad_crc, "Invalid LevelDB fragment boundary."},
      {"checksum before transition", orphan_last_bad_crc, "LevelDB log checksum mismatch."},
      {"orphan last", fragment(LAST, bytes("abc")), "Invalid LevelDB fragment transition."},
      {"orphan middle", fragment(MIDDLE, filled(ROOM, 1)), "Invalid LevelDB fragment transition."},
      {"full inside a record",
       concat({fragment(FIRST, filled(ROOM, 1)), fragment(FULL, bytes("f"))}),
       "Invalid LevelDB fragment transition."},
      {"first inside a record",
       concat({fragment(FIRST, filled(ROOM, 1)), fragment(FIRST, filled(ROOM, 2))}),
       "Invalid LevelDB fragment transition."},
      {"ends inside a record", fragment(FIRST, filled(ROOM, 1)), "Incomplete LevelDB log record."},
      {"ends after a middle",
       concat({fragment(FIRST, filled(ROOM, 1)), fragment(MIDDLE, filled(ROOM, 2))}),
       "Incomplete LevelDB log record."},
  };
  for (const FragmentCase& c : cases) {
    EXPECT_EQ(refusal([&] { (void)records_of(c.log); }), c.refused) << c.name;
  }
}

TEST(LogReader, DeliversRecordsBeforeALaterRefusal) {
  const Vec log = concat({fragment(FULL, bytes("kept")), fragment(LAST, bytes("orphan"))});
  LogReader reader(log);
  // The good record is returned before the reader reaches the bad fragment.
  const auto first = reader.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(as_text(*first), "kept");
  EXPECT_EQ(refusal([&] { (void)reader.next(); }), "Invalid LevelDB fragment transition.");
}

TEST(LogReader, EveryPrefixDecodesAPrefixOrRefuses) {
  const std::vector<Vec> records = {bytes("alpha"), filled(2 * ROOM + 500, 7), {}, bytes("omega")};
  const Vec log = log_file(records);
  // Testing every length near either end and every 97th length in between keeps the loop short
  // across three blocks.
  for (std::size_t n = 0; n <= log.size(); n += (n < 200 || log.size() - n < 200) ? 1 : 97) {
    const Bytes prefix = Bytes(log).first(n);
    std::vector<Vec> seen;
    try {
      LogReader reader(prefix);
      while (const auto record = reader.next()) seen.emplace_back(record->begin(), record->end());
    } catch (const recover::RecoveryError&) {
    }
    ASSERT_LE(seen.size(), records.size()) << n;
    // std::equal compares seen with the leading records, so each prefix must yield the records in
    // order with none altered.
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), records.begin())) << n;
  }
  EXPECT_EQ(records_of(log), records);
}

TEST(LogReader, JoinedRecordAboveTheLimitRefuses) {
  // MAX_RECORD bytes in first and middle fragments, then a last fragment of one.
  const std::size_t full_blocks = MAX_RECORD / ROOM + 1;
  Vec log;
  log.reserve((full_blocks + 1) * BLOCK_SIZE);
  const Vec payload(ROOM, 0x5A);
  append(log, fragment(FIRST, payload));
  const Vec middle = fragment(MIDDLE, payload);
  for (std::size_t i = 1; i < full_blocks; ++i) append(log, middle);
  append(log, fragment(LAST, bytes("!")));
  EXPECT_EQ(refusal([&] { (void)records_of(log); }), "LevelDB record limit exceeded.");
}

// The entries of every batch of every record of a real log, as (kind, key, value).
std::vector<Put> entries_of(const Vec& log, std::vector<std::string>& storage,
                            std::uint64_t& first_sequence) {
  std::vector<Put> out;
  // One Budget spans every batch of the log, so the entries of a whole log count against one
  // limit.
  Budget budget;
  LogReader reader(log);
  first_sequence = 0;
  std::uint64_t expected = 0;
  while (const auto record = reader.next()) {
    BatchReader batch(*record, budget);
    while (const auto entry = batch.next()) {
      // A first_sequence of 0 means no entry has been seen yet. After the first entry, sequences
      // must rise by one across batches as well as within them.
      if (first_sequence == 0) expected = first_sequence = entry->sequence;
      EXPECT_EQ(entry->sequence, expected++);
      storage.emplace_back(as_text(entry->key));
      storage.emplace_back(as_text(entry->value));
      // Key and value views are filled in after the loop, because growing storage may move the
      // strings and leave earlier views dangling.
      out.push_back({entry->kind, {}, {}});
    }
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i].key = storage[2 * i];
    out[i].value = storage[2 * i + 1];
  }
  return out;
}

std::filesystem::path only_log(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() == ".log") logs.push_back(entry.path());
  }
  // The helper expects exactly one .log file, and at() fails the test if there is none.
  EXPECT_EQ(logs.size(), 1u);
  return logs.at(0);
}

TEST(LogReader, DecodesTheLogOfARealStore) {
  const testing::TempDir dir;
  struct Op {
    bool put;
    std::string key;
    std::string value;
  };
  std::vector<Op> ops;
  for (int i = 0; i < 40; ++i) {
    // Every fifth value is over 70000 bytes, so those records span several blocks and need FIRST,
    // MIDDLE and LAST fragments.
    const std::size_t size = i % 5 == 0 ? 70'000 + 997 * i : 10 + 13 * i;
    ops.push_back(
        {true, "history:" + std::to_string(i), std::string(size, static_cast<char>('a' + i % 26))});
    // When i % 7 == 3, the previous key is deleted, which mixes deletions into the log.
    if (i % 7 == 3) ops.push_back({false, "history:" + std::to_string(i - 1), ""});
  }
  {
    testing::LevelDbStore store(dir.path());
    for (const Op& op : ops) op.put ? store.put(op.key, op.value) : store.remove(op.key);
  }
  const Vec log = bytes(testing::read_file(only_log(dir.path())));
  // The log must cover more than four blocks for fragments to be joined across blocks.
  ASSERT_GT(log.size(), 4 * BLOCK_SIZE);
  std::vector<std::string> storage;
  std::uint64_t first = 0;
  const std::vector<Put> entries = entries_of(log, storage, first);
  // The store numbers its first write 1.
  EXPECT_EQ(first, 1u);
  ASSERT_EQ(entries.size(), ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Entries come back in write order, and deletions carry an empty value.
    EXPECT_EQ(entries[i].kind, ops[i].put ? TYPE_VALUE : TYPE_DELETION) << i;
    EXPECT_EQ(entries[i].key, ops[i].key) << i;
    EXPECT_EQ(entries[i].value, ops[i].value) << i;
  }
}

}  // namespace
}  // namespace corvane::kv_readonly
