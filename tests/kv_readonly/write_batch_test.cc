/*
 * Checks how BatchReader decodes a LevelDB write-batch record: a 12-byte header holding an 8-byte
 * starting sequence and a 4-byte entry count, then one tagged key/value entry per count. Records
 * are built with the test helpers' batch(), run through entries_of(), and either compared entry by
 * entry or expected to throw the exact message that refusal() captures. Entries get consecutive
 * sequence numbers from the header's. Each entry is charged to a Budget before it is read. Any
 * leftover, short, overlong or out-of-range part makes the reader refuse.
 */
#include "kv_readonly/write_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_builder.h"

namespace corvane::kv_readonly {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

// One delivered entry, held as owned strings so it can be compared after the reader and record are
// gone; the defaulted == lets whole vectors be compared with EXPECT_EQ.
struct Seen {
  std::string key;
  std::string value;
  std::uint64_t sequence;
  std::uint8_t kind;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// Drains the reader until next() returns empty. The caller's Budget is shared so a test can read
// the entry count charged afterwards.
std::vector<Seen> entries_of(Bytes record, Budget& budget) {
  std::vector<Seen> out;
  BatchReader reader(record, budget);
  while (const auto entry = reader.next()) {
    out.push_back({std::string(as_text(entry->key)), std::string(as_text(entry->value)),
                   entry->sequence, entry->kind});
  }
  return out;
}

std::vector<Seen> entries_of(Bytes record) {
  Budget budget;
  return entries_of(record, budget);
}

TEST(WriteBatch, DeliversEntriesWithConsecutiveSequences) {
  const Vec record = batch(100, {{TYPE_VALUE, "a", "1"},
                                 {TYPE_DELETION, "b", ""},
                                 {TYPE_VALUE, "", ""},
                                 {TYPE_VALUE, "c", "three"}});
  Budget budget;
  EXPECT_EQ(entries_of(record, budget), (std::vector<Seen>{{"a", "1", 100, TYPE_VALUE},
                                                           {"b", "", 101, TYPE_DELETION},
                                                           {"", "", 102, TYPE_VALUE},
                                                           {"c", "three", 103, TYPE_VALUE}}));
  // Four entries charged means one budget charge for each delivered entry, and none for the
  // header.
  EXPECT_EQ(budget.entries(), 4u);
}

TEST(WriteBatch, EmptyBatchOfTwelveBytesIsAccepted) {
  const Vec record = batch(5, {});
  ASSERT_EQ(record.size(), 12u);
  EXPECT_TRUE(entries_of(record).empty());
  // With no entries, both ends of the sequence range are still accepted, because no entry would
  // need a sequence past MAX_SEQUENCE.
  EXPECT_TRUE(entries_of(batch(MAX_SEQUENCE, {})).empty());
  EXPECT_TRUE(entries_of(batch(0, {})).empty());
}

TEST(WriteBatch, SequenceRange) {
  EXPECT_EQ(entries_of(batch(MAX_SEQUENCE, {{TYPE_VALUE, "k", "v"}})).at(0).sequence, MAX_SEQUENCE);
  // Starting at MAX_SEQUENCE - 1, two entries take MAX_SEQUENCE - 1 and MAX_SEQUENCE. Starting one
  // higher, the second entry would pass the limit, so that batch is refused.
  EXPECT_EQ(entries_of(batch(MAX_SEQUENCE - 1, {{TYPE_VALUE, "k", "v"}, {TYPE_VALUE, "k", "w"}}))
                .at(1)
                .sequence,
            MAX_SEQUENCE);
  const char* refused = "Invalid LevelDB batch sequence.";
  EXPECT_EQ(
      refusal([] {
        (void)entries_of(batch(MAX_SEQUENCE, {{TYPE_VALUE, "k", "v"}, {TYPE_VALUE, "k", "w"}}));
      }),
      refused);
  EXPECT_EQ(refusal([] { (void)entries_of(batch(MAX_SEQUENCE + 1, {})); }), refused);
  EXPECT_EQ(refusal([] {
              (void)entries_of(batch(UINT64_MAX, {{TYPE_VALUE, "k", "v"}}));
            }),
            refused);
  // A count above MAX_ENTRIES refuses before any entry is read.
  Vec many = batch(1, {});
  // Bytes 8 to 11 hold the entry count, least significant byte first. Setting the low three bytes
  // gives 0x0F4241.
  many[8] = 0x41;
  many[9] = 0x42;
  many[10] = 0x0F;  // 1,000,001
  EXPECT_EQ(refusal([&] { (void)entries_of(many); }), refused);
  Vec huge_count = batch(1, {});
  // Setting the top count byte makes the count at least 0xFF000000, far past MAX_ENTRIES. The
  // refusal shows the count is checked against the limit without overflowing.
  huge_count[11] = 0xFF;
  EXPECT_EQ(refusal([&] { (void)entries_of(huge_count); }), refused);
}

TEST(WriteBatch, RefusesMalformedBatches) {
  const Vec good = batch(7, {{TYPE_VALUE, "key", "value"}});
  // Eleven bytes cannot hold the 12-byte header.
  EXPECT_EQ(refusal([] { (void)entries_of(Vec(11, 0)); }), "Invalid LevelDB write batch.");

  Vec extra_count = good;
  // The count now claims two entries but only one follows, so the reader runs out of bytes.
  extra_count[8] = 2;
  EXPECT_EQ(refusal([&] { (void)entries_of(extra_count); }), "Truncated LevelDB write batch.");

  Vec bad_kind = good;
  // Byte 12 is the first entry's type tag. LevelDB uses 0 for a deletion and 1 for a value, so 2
  // is unsupported.
  bad_kind[12] = 2;
  EXPECT_EQ(refusal([&] { (void)entries_of(bad_kind); }), "Unsupported LevelDB value type.");

  Vec leftover = good;
  leftover.push_back(0);
  EXPECT_EQ(refusal([&] { (void)entries_of(leftover); }), "Invalid LevelDB batch length.");

  Vec long_value = good;
  // The layout is header(12), tag[12], key length 3 at [13], "key" at [14..16], then the value
  // length at [17]. A length of 9 asks for more than the 5 bytes that remain.
  long_value[17] = 9;  // the value's length byte
  EXPECT_EQ(refusal([&] { (void)entries_of(long_value); }), "Invalid LevelDB field bounds.");

  // Builds a one-entry deletion by hand, since its key is one byte longer than MAX_KEY allows.
  Vec big_key = batch(1, {});
  big_key[8] = 1;
  big_key.push_back(TYPE_DELETION);
  put_varint(big_key, MAX_KEY + 1);
  big_key.resize(big_key.size() + MAX_KEY + 1, 'k');
  EXPECT_EQ(refusal([&] { (void)entries_of(big_key); }), "Invalid LevelDB field bounds.");
}

TEST(WriteBatch, LengthCheckFollowsTheLastEntry) {
  Vec record = batch(1, {{TYPE_VALUE, "a", "b"}});
  record.push_back(9);
  Budget budget;
  BatchReader reader(record, budget);
  ASSERT_TRUE(reader.next());
  // The extra trailing byte is found only after the last counted entry has been delivered, not
  // when the reader is built.
  EXPECT_EQ(refusal([&] { (void)reader.next(); }), "Invalid LevelDB batch length.");
}

TEST(WriteBatch, ChargesEachEntryBeforeReadingIt) {
  const Vec record = batch(1, {{TYPE_VALUE, "a", "b"}, {TYPE_VALUE, "c", "d"}});
  Budget budget;
  // Leaves room for exactly one more entry, so the first next() succeeds and the second is refused
  // before its bytes are decoded.
  for (std::size_t i = 0; i + 1 < MAX_ENTRIES; ++i) budget.entry();
  BatchReader reader(record, budget);
  ASSERT_TRUE(reader.next());
  EXPECT_EQ(refusal([&] { (void)reader.next(); }), "LevelDB entry limit exceeded.");
}

TEST(WriteBatch, EveryPrefixRefuses) {
  const Vec record = batch(42, {{TYPE_VALUE, "key-1", "value-1"},
                                {TYPE_DELETION, "key-2", ""},
                                {TYPE_VALUE, "key-3", std::string(300, 'v')}});
  EXPECT_EQ(entries_of(record).size(), 3u);
  // Every strict prefix, from an empty record through one byte short, must be refused. None may
  // decode as a shorter valid batch.
  for (std::size_t n = 0; n < record.size(); ++n) {
    const std::string refused =
        refusal_or(NO_REFUSAL, [&] { (void)entries_of(Bytes(record).first(n)); });
    EXPECT_NE(refused, NO_REFUSAL) << n;
  }
}

}  // namespace
}  // namespace corvane::kv_readonly
