/*
 * Tests RecordCollector, which takes the records of one conversation one at a time and keeps, for
 * each key, only the entry with the highest sequence. A deletion is held like a value, so it hides
 * older values of its key, but take() leaves it out. Keys of other conversations are dropped, and
 * two entries with one sequence must agree. The collector refuses any record that would pass
 * MAX_RECORD retained bytes (key plus value of each held entry) or MAX_ENTRIES held keys, and
 * take() empties it.
 */
#include "kv_readonly/conversation_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_builder.h"
#include "support/fixture_ids.h"

namespace corvane::kv_readonly {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

// Every collector here is built for this one conversation, so keys naming any other identifier are
// expected to be dropped.
constexpr std::string_view ID = testing::STORED_CONVERSATION;

// Turns text into the byte views that accept() takes; a record is a plain value unless the test
// passes another type.
void accept(RecordCollector& records, std::string_view key, std::string_view value,
            std::uint64_t sequence, std::uint8_t type = TYPE_VALUE) {
  records.accept(as_bytes(key), as_bytes(value), sequence, type);
}

TEST(RecordCollector, KeepsTheNewestEntryOfEachKey) {
  RecordCollector records(ID);
  const std::string metadata = "metadata:" + std::string(ID);
  const std::string exchange = "exchange:" + std::string(ID) + ":7";
  accept(records, metadata, "five", 5);
  accept(records, metadata, "three", 3);  // older: ignored
  accept(records, metadata, "five", 5);   // the same entry again: agrees
  accept(records, exchange, "x", 2);
  accept(records, exchange, "", 4, TYPE_DELETION);
  accept(records, exchange, "older", 3);  // hidden by the deletion
  accept(records, "metadata:someone-else", "ignored", 9);
  // Retained bytes count the key and the value of each held entry, deletions included: the
  // metadata key plus 4 bytes of "five", plus the exchange key with an empty value, and nothing
  // for the other conversation.
  EXPECT_EQ(records.retained(), metadata.size() + 4 + exchange.size());
  accept(records, metadata, "seven", 7);
  // The newer value replaces the old one in the count, so 4 bytes become 5.
  EXPECT_EQ(records.retained(), metadata.size() + 5 + exchange.size());
  // The exchange key is held as a deletion, so take() returns only the metadata value.
  EXPECT_EQ(records.take(), (ConversationRecords{{metadata, "seven"}}));
  EXPECT_EQ(records.retained(), 0u);
}

TEST(RecordCollector, RefusesDisagreeingEntriesOfOneSequence) {
  RecordCollector records(ID);
  const std::string history = "history:" + std::string(ID);
  accept(records, history, "a", 5);
  // An equal sequence is accepted only when the entry is identical, and a value against a deletion
  // also counts as a disagreement.
  EXPECT_EQ(refusal([&] { accept(records, history, "b", 5); }), "Conflicting LevelDB sequence.");
  EXPECT_EQ(refusal([&] { accept(records, history, "", 5, TYPE_DELETION); }),
            "Conflicting LevelDB sequence.");
}

TEST(RecordCollector, BoundsTheRetainedBytes) {
  const std::string metadata = "metadata:" + std::string(ID);
  const std::string history = "history:" + std::string(ID);
  // Values are views into one buffer, so the test holds one copy besides the
  // collector's.
  const std::string buffer(MAX_RECORD, 'v');
  // The key plus `fits` is exactly MAX_RECORD bytes, and `one_more` is one byte longer.
  const std::string_view fits = std::string_view(buffer).substr(metadata.size());
  const std::string_view one_more = std::string_view(buffer).substr(metadata.size() - 1);
  {
    RecordCollector records(ID);
    accept(records, metadata, fits, 1);
    EXPECT_EQ(records.retained(), MAX_RECORD);
    // At the limit, even an empty value is refused, because its key alone adds bytes.
    EXPECT_EQ(refusal([&] { accept(records, history, "", 2); }), "LevelDB output limit exceeded.");
  }
  {
    RecordCollector records(ID);
    accept(records, metadata, "small", 1);
    // The limit is checked on the total after the replaced entry is released: metadata plus
    // `one_more` comes to MAX_RECORD + 1.
    EXPECT_EQ(refusal([&] { accept(records, metadata, one_more, 2); }),
              "LevelDB output limit exceeded.");
    // The refused record left no trace, so a later sequence may still fill the limit exactly.
    accept(records, metadata, fits, 3);  // exactly MAX_RECORD in all
    EXPECT_EQ(records.retained(), MAX_RECORD);
  }
}

TEST(RecordCollector, BoundsTheHeldKeys) {
  RecordCollector records(ID);
  const std::string prefix = "tooluse:" + std::string(ID) + ":";
  // Sequence i for key i fills the collector with exactly MAX_ENTRIES distinct keys.
  for (std::size_t i = 0; i < MAX_ENTRIES; ++i) accept(records, prefix + std::to_string(i), "", i);
  EXPECT_EQ(refusal([&] { accept(records, prefix + "new", "", 1); }),
            "LevelDB output limit exceeded.");
  // A held key may still be replaced.
  accept(records, prefix + "0", "newer", MAX_ENTRIES);
  // Replacing a held key leaves the count at MAX_ENTRIES.
  EXPECT_EQ(records.take().size(), MAX_ENTRIES);
}

}  // namespace
}  // namespace corvane::kv_readonly
