/*
 * Tests TableReader on table files built by hand with the table builder. decode() drains a reader
 * into (user key, value, sequence, type) rows. custom() and separators() assemble files whose
 * index and metaindex entries each test chooses freely, including invalid ones. malformed_tables()
 * pairs each damaged file and its bounds with the exact refusal message, which
 * RefusesEachMalformedTable compares. Other tests check well-formed tables in both compression
 * modes, meta blocks with opaque contents, tombstones without values, and keys that are prefixes
 * of later keys.
 */
#include "kv_readonly/table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "table_builder.h"

namespace corvane::kv_readonly {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

using Row = std::tuple<std::string, std::string, std::uint64_t, std::uint8_t>;

// The reader is given the expected smallest and largest internal keys up front; each entry that
// next() yields becomes a row, and any refusal propagates out of decode.
std::vector<Row> decode(const Vec& file, const Vec& smallest, const Vec& largest, Budget& budget) {
  std::vector<Row> out;
  TableReader reader(file, budget, smallest, largest);
  while (const auto entry = reader.next()) {
    out.emplace_back(std::string(as_text(entry->user_key)), std::string(as_text(entry->value)),
                     entry->sequence, entry->type);
  }
  return out;
}

// The defaults are sequence 1 and a value entry, so ik("a") equals the key that kv("a") stores.
Vec ik(std::string_view user, std::uint64_t sequence = 1, std::uint8_t type = TYPE_VALUE) {
  return internal_key(user, sequence, type);
}

KeyValue kv(std::string_view user, std::string_view value = "v", std::uint64_t sequence = 1,
            std::uint8_t type = TYPE_VALUE) {
  return {ik(user, sequence, type), bytes(value)};
}

// A table of the data blocks `blocks`, the index entries that `index` makes from
// their handles, and the metaindex entries that `meta` makes (empty by default).
using IndexMaker = std::function<std::vector<KeyValue>(const std::vector<BlockHandle>&)>;
Vec custom(const std::vector<std::vector<KeyValue>>& blocks, const IndexMaker& index,
           const std::function<std::vector<KeyValue>(TableWriter&)>& meta = {}) {
  TableWriter writer;
  std::vector<BlockHandle> handles;
  for (const auto& entries : blocks) handles.push_back(writer.add(block(entries)));
  // meta(writer) runs while the metaindex argument is being built, so its meta blocks land after
  // the data blocks and before the metaindex; the index is written last.
  const BlockHandle metaindex = writer.add(block(meta ? meta(writer) : std::vector<KeyValue>{}));
  const BlockHandle index_handle = writer.add(block(index(handles), 1));
  return writer.finish(metaindex, index_handle);
}

// Index entries with the given separators, one per data block in order.
IndexMaker separators(std::vector<Vec> keys) {
  // keys.at throws when there are fewer separators than data blocks, and extra separators are
  // ignored.
  return [keys = std::move(keys)](const std::vector<BlockHandle>& handles) {
    std::vector<KeyValue> out;
    for (std::size_t i = 0; i < handles.size(); ++i) {
      out.emplace_back(keys.at(i), handle_bytes(handles[i]));
    }
    return out;
  };
}

TEST(Table, DeliversEntriesOfUncompressedAndSnappyTables) {
  const std::vector<std::vector<KeyValue>> blocks = {
      {kv("apple", "red", 9), kv("apple", "", 4, TYPE_DELETION), kv("banana", "yellow", 5)},
      {kv("cherry", std::string(3000, 'c'), 7)},
  };
  const std::vector<Row> expected = {{"apple", "red", 9, TYPE_VALUE},
                                     {"apple", "", 4, TYPE_DELETION},
                                     {"banana", "yellow", 5, TYPE_VALUE},
                                     {"cherry", std::string(3000, 'c'), 7, TYPE_VALUE}};
  for (const std::uint8_t compression : {NO_COMPRESSION, SNAPPY_COMPRESSION}) {
    SCOPED_TRACE(static_cast<int>(compression));
    const Vec file = simple_table(blocks, compression);
    Budget budget;
    // The bounds are the file's first and last internal keys; apple's deletion at sequence 4 sorts
    // after its newer value at 9.
    EXPECT_EQ(decode(file, ik("apple", 9), ik("cherry", 7), budget), expected);
    // Four data entries, two index entries, and at least every payload.
    EXPECT_EQ(budget.entries(), 6u);
    EXPECT_GE(budget.total(), 3000u);
  }
}

TEST(Table, VerifiesMetaBlocksAndSkipsTheirContent) {
  const Vec file = custom({{kv("a")}}, separators({ik("a")}), [](TableWriter& writer) {
    // These meta payloads are not valid blocks, so decoding succeeds only because the reader
    // checks their checksums without parsing them; their names are in ascending order.
    const BlockHandle filter = writer.add(bytes("opaque filter bytes"));
    const BlockHandle stats = writer.add(bytes("more opaque bytes"));
    return std::vector<KeyValue>{{bytes("filter.x"), handle_bytes(filter)},
                                 {bytes("stats"), handle_bytes(stats)}};
  });
  Budget budget;
  EXPECT_EQ(decode(file, ik("a"), ik("a"), budget).size(), 1u);
}

// One malformed input: its label, the file, the bounds passed to the reader, and the message it
// must be refused with.
struct TableCase {
  const char* name;
  Vec file;
  Vec smallest;
  Vec largest;
  const char* refused;
};

std::vector<TableCase> malformed_tables() {
  const Vec good = simple_table({{kv("a"), kv("b")}, {kv("c")}});
  // good's metaindex is empty, so stored_blocks lists the index second, right after the metaindex.
  const std::vector<BlockHandle> blocks = stored_blocks(good);  // metaindex, index, data...
  const BlockHandle index = blocks[1];

  Vec no_magic = good;
  // Flipping the file's last byte damages the magic.
  flip_byte(no_magic, no_magic.size() - 1);
  Vec bad_index_checksum = good;
  // The index's first payload byte changes while its stored checksum stays the same, so the CRC
  // check refuses it.
  flip_byte(bad_index_checksum, index.offset);

  // `good` with its footer replaced.
  const auto footer_with = [&](BlockHandle metaindex, BlockHandle index_handle,
                               std::uint8_t padding = 0) {
    // Everything before the 48-byte tail is kept; padding always overwrites the last of the 40
    // bytes, so the default 0 keeps the footer valid.
    Vec file(good.begin(), good.end() - 48);
    Vec footer = handle_bytes(metaindex);
    append(footer, handle_bytes(index_handle));
    footer.resize(40, 0);
    footer.back() = padding;
    append(file, footer);
    append(file, MAGIC);
    return file;
  };
  const BlockHandle metaindex = blocks[0];
  // limit is where the footer starts, so {limit, 1} runs one byte into it and {limit + 1, 0}
  // starts inside it.
  const std::uint64_t limit = good.size() - 48;

  TableWriter unknown_type;
  const BlockHandle data = unknown_type.add(block({kv("a")}));
  const BlockHandle empty_meta = unknown_type.add(block({}));
  // The index is stored with type 2 and a correct checksum, so the refusal must come from the
  // compression type and not from the CRC.
  const BlockHandle typed = unknown_type.add_stored(block({{ik("a"), handle_bytes(data)}}, 1), 2);
  const Vec unknown_compression = unknown_type.finish(empty_meta, typed);

  TableWriter bad_snappy;
  // This payload is marked Snappy and sealed with a valid checksum, so only the Snappy decoder can
  // refuse it.
  const BlockHandle bad_data = bad_snappy.add_stored({0x05, 0x00, 'a'}, SNAPPY_COMPRESSION);
  const BlockHandle bad_meta = bad_snappy.add(block({}));
  const BlockHandle bad_index = bad_snappy.add(block({{ik("a"), handle_bytes(bad_data)}}, 1));
  const Vec corrupt_snappy = bad_snappy.finish(bad_meta, bad_index);

  const auto meta_named = [](std::vector<std::pair<std::string, Vec>> entries) {
    // Each name gets its own meta block and that block's handle, unless an explicit value is
    // given; that value is then used verbatim as the handle bytes.
    return [entries](TableWriter& writer) {
      std::vector<KeyValue> out;
      for (const auto& [name, value] : entries) {
        const BlockHandle meta = writer.add(bytes("meta"));
        out.emplace_back(bytes(name), value.empty() ? handle_bytes(meta) : value);
      }
      return out;
    };
  };
  const auto one = separators({ik("a")});
  Vec bad_meta_checksum = custom({{kv("a")}}, one, meta_named({{"filter", {}}}));
  // Blocks: metaindex, the meta block, index, data.
  flip_byte(bad_meta_checksum, stored_blocks(bad_meta_checksum)[1].offset);
  // A valid handle followed by one spare byte, so the value holds more than the handle it encodes.
  Vec trailing_handle = handle_bytes({0, 4});
  trailing_handle.push_back(0);

  // Within one user key the higher sequence must come first, which is why sequences 5 then 7 for
  // "a" are refused below.
  return {
      {"shorter than the footer", Vec(47, 0), ik("a"), ik("a"), "Invalid LevelDB table footer."},
      {"without the magic", no_magic, ik("a"), ik("c"), "Invalid LevelDB table footer."},
      {"non-zero footer padding", footer_with(metaindex, index, 0x01), ik("a"), ik("c"),
       "Invalid LevelDB footer padding."},
      {"handle past the footer", footer_with(metaindex, {limit, 1}), ik("a"), ik("c"),
       "Invalid LevelDB block handle."},
      {"handle offset past the footer", footer_with(metaindex, {limit + 1, 0}), ik("a"), ik("c"),
       "Invalid LevelDB block handle."},
      {"block above MAX_RECORD", footer_with({0, MAX_RECORD + 1}, index), ik("a"), ik("c"),
       "Invalid LevelDB block handle."},
      {"index checksum mismatch", bad_index_checksum, ik("a"), ik("c"),
       "LevelDB table checksum mismatch."},
      {"compression type 2", unknown_compression, ik("a"), ik("a"),
       "Unsupported LevelDB compression."},
      {"corrupt Snappy payload", corrupt_snappy, ik("a"), ik("a"), "Invalid Snappy output length."},
      {"metaindex names out of order", custom({{kv("a")}}, one, meta_named({{"b", {}}, {"a", {}}})),
       ik("a"), ik("a"), "Invalid LevelDB metadata order."},
      {"metaindex name repeated", custom({{kv("a")}}, one, meta_named({{"a", {}}, {"a", {}}})),
       ik("a"), ik("a"), "Invalid LevelDB metadata order."},
      {"metaindex handle with a byte left over",
       custom({{kv("a")}}, one, meta_named({{"a", trailing_handle}})), ik("a"), ik("a"),
       "Invalid LevelDB metadata handle."},
      {"metaindex handle that is no varint", custom({{kv("a")}}, one, meta_named({{"a", {0x80}}})),
       ik("a"), ik("a"), "Invalid LevelDB metadata handle."},
      {"separators out of order", custom({{kv("a")}, {kv("b")}}, separators({ik("c"), ik("b")})),
       ik("a"), ik("b"), "Invalid LevelDB index order."},
      {"separator repeated", custom({{kv("a")}, {kv("b")}}, separators({ik("b"), ik("b")})),
       ik("a"), ik("b"), "Invalid LevelDB index order."},
      {"separator not an internal key", custom({{kv("a")}}, separators({bytes("short")})), ik("a"),
       ik("a"), "Invalid LevelDB internal key."},
      {"index value with a byte left over",
       custom({{kv("a")}},
              [&](const std::vector<BlockHandle>& handles) {
                // The appended byte leaves the index value longer than the handle it encodes.
                Vec value = handle_bytes(handles[0]);
                value.push_back(1);
                return std::vector<KeyValue>{{ik("a"), value}};
              }),
       ik("a"), ik("a"), "Invalid LevelDB index handle."},
      {"keys out of order in a block", custom({{kv("b"), kv("a")}}, separators({ik("b")})), ik("b"),
       ik("a"), "Invalid LevelDB table key order."},
      {"older entry before newer",
       custom({{kv("a", "v", 5), kv("a", "v", 7)}}, separators({ik("a", 1)})), ik("a", 5),
       ik("a", 7), "Invalid LevelDB table key order."},
      {"keys out of order across blocks",
       custom({{kv("c")}, {kv("b")}}, separators({ik("c"), ik("d")})), ik("c"), ik("b"),
       "Invalid LevelDB table key order."},
      {"data key not an internal key",
       custom({{{bytes("abc"), bytes("v")}}}, separators({ik("a")})), ik("a"), ik("a"),
       "Invalid LevelDB internal key."},
      {"data key of value type 2", custom({{{ik("a", 1, 2), bytes("v")}}}, separators({ik("a")})),
       ik("a"), ik("a"), "Unsupported LevelDB value type."},
      {"key not above the previous separator",
       custom({{kv("a")}, {kv("b")}}, separators({ik("c"), ik("d")})), ik("a"), ik("b"),
       "Invalid LevelDB index separator."},
      {"key above its separator", custom({{kv("a"), kv("c")}}, separators({ik("b")})), ik("a"),
       ik("c"), "Invalid LevelDB index separator."},
      {"tombstone with a value",
       custom({{kv("a", "x", 1, TYPE_DELETION)}}, separators({ik("a", 1, TYPE_DELETION)})),
       ik("a", 1, TYPE_DELETION), ik("a", 1, TYPE_DELETION), "Invalid LevelDB tombstone."},
      {"empty data block", custom({{kv("a")}, {}}, separators({ik("a"), ik("b")})), ik("a"),
       ik("a"), "Empty LevelDB data block."},
      {"smallest differs", good, ik("a", 2), ik("c"), "LevelDB table bounds mismatch."},
      {"largest differs", good, ik("a"), ik("b"), "LevelDB table bounds mismatch."},
      {"table without data blocks", custom({}, separators({})), ik("a"), ik("a"),
       "LevelDB table bounds mismatch."},
      {"index naming one block twice",
       custom({{kv("a")}},
              [](const std::vector<BlockHandle>& handles) {
                // The separators are in order, but both name the same data block.
                return std::vector<KeyValue>{{ik("a"), handle_bytes(handles[0])},
                                             {ik("b"), handle_bytes(handles[0])}};
              }),
       ik("a"), ik("a"), "Overlapping LevelDB blocks."},
      {"data block also named as a meta block",
       custom({{kv("a")}}, one,
              [](TableWriter&) {
                // The data block is the file's first block.
                const BlockHandle first{0, block({kv("a")}).size()};
                // writer.add stores an uncompressed payload unchanged at offset 0 for the first
                // block, so this handle equals the data block's own.
                return std::vector<KeyValue>{{bytes("m"), handle_bytes(first)}};
              }),
       ik("a"), ik("a"), "Overlapping LevelDB blocks."},
      {"meta block checksum mismatch", bad_meta_checksum, ik("a"), ik("a"),
       "LevelDB table checksum mismatch."},
  };
}

TEST(Table, RefusesEachMalformedTable) {
  for (const TableCase& c : malformed_tables()) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh Budget, so no case starts with what an earlier one counted.
    Budget budget;
    EXPECT_EQ(refusal([&] { (void)decode(c.file, c.smallest, c.largest, budget); }), c.refused);
  }
}

TEST(Table, AcceptsEmptyTombstonesAndPrefixKeys) {
  // "ab" sorts after its prefix "a"; a deletion carries no value.
  const Vec file = custom({{kv("a", "", 3, TYPE_DELETION), kv("ab", "x", 2)}, {kv("b", "y", 9)}},
                          separators({ik("ab", 2), ik("c")}));
  Budget budget;
  EXPECT_EQ(
      decode(file, ik("a", 3, TYPE_DELETION), ik("b", 9), budget),
      (std::vector<Row>{
          {"a", "", 3, TYPE_DELETION}, {"ab", "x", 2, TYPE_VALUE}, {"b", "y", 9, TYPE_VALUE}}));
}

}  // namespace
}  // namespace corvane::kv_readonly
