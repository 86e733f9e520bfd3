/*
 * Validates and walks one table file. The constructor checks the footer, reads and verifies the
 * metaindex and every meta block it names, and opens the index block. next() then pulls data
 * blocks one at a time through next_block() and checks each entry in checked(); once the index is
 * exhausted, finish() compares the first and last keys with the bounds the caller passed. Every
 * block goes through read_block(), which first records the block's byte range in claimed_ so that
 * no two blocks share bytes, then verifies the checksum and decodes the payload.
 */
#include "kv_readonly/table.h"

#include <algorithm>
#include <iterator>

#include "kv_readonly/crc32c.h"
#include "kv_readonly/snappy.h"

namespace corvane::kv_readonly {

namespace {

constexpr const char* INVALID_FOOTER = "Invalid LevelDB table footer.";
constexpr const char* INVALID_PADDING = "Invalid LevelDB footer padding.";
constexpr const char* INVALID_HANDLE = "Invalid LevelDB block handle.";
constexpr const char* CHECKSUM_MISMATCH = "LevelDB table checksum mismatch.";
constexpr const char* UNSUPPORTED_COMPRESSION = "Unsupported LevelDB compression.";
constexpr const char* METADATA_ORDER = "Invalid LevelDB metadata order.";
constexpr const char* METADATA_HANDLE = "Invalid LevelDB metadata handle.";
constexpr const char* INDEX_ORDER = "Invalid LevelDB index order.";
constexpr const char* INDEX_HANDLE = "Invalid LevelDB index handle.";
constexpr const char* KEY_ORDER = "Invalid LevelDB table key order.";
constexpr const char* INDEX_SEPARATOR = "Invalid LevelDB index separator.";
constexpr const char* TOMBSTONE = "Invalid LevelDB tombstone.";
constexpr const char* EMPTY_DATA_BLOCK = "Empty LevelDB data block.";
constexpr const char* BOUNDS_MISMATCH = "LevelDB table bounds mismatch.";
constexpr const char* OVERLAPPING_BLOCKS = "Overlapping LevelDB blocks.";

constexpr std::size_t FOOTER_SIZE = 48;
constexpr std::size_t HANDLES_SIZE = FOOTER_SIZE - MAGIC.size();
// The compression type byte and the checksum after each payload.
constexpr std::uint64_t BLOCK_TRAILER = 5;
constexpr std::uint8_t UNCOMPRESSED = 0;
constexpr std::uint8_t SNAPPY = 1;

// The handle that makes up the whole of `value`; refuses with `message` for
// anything else, a malformed varint included.
[[nodiscard]] BlockHandle exact_handle(Bytes value, const char* message) {
  // A handle that covers only part of value and a refusal thrown by handle() both end in the
  // caller's sentence, so even one trailing byte after a valid handle is refused.
  try {
    const auto [found, end] = handle(value);
    if (end == value.size()) return found;
  } catch (const recover::RecoveryError&) {
    // Reported below with the caller's sentence.
  }
  throw recover::RecoveryError(message);
}

[[nodiscard]] bool bytes_less(Bytes a, Bytes b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

[[nodiscard]] bool bytes_equal(Bytes a, Bytes b) { return std::ranges::equal(a, b); }

}  // namespace

TableReader::TableReader(Bytes file, Budget& budget, Bytes smallest, Bytes largest)
    : file_(file), budget_(budget), smallest_(smallest), largest_(largest) {
  need(file.size() >= FOOTER_SIZE, INVALID_FOOTER);
  need(bytes_equal(file.last(MAGIC.size()), MAGIC), INVALID_FOOTER);
  limit_ = file.size() - FOOTER_SIZE;

  // The two handles and the zero padding lie between the start of the footer and MAGIC.
  const Bytes handles = file.subspan(limit_, HANDLES_SIZE);
  const auto [metaindex, middle] = handle(handles);
  const auto [index, end] = handle(handles, middle);
  need(std::ranges::all_of(handles.subspan(end), [](std::uint8_t b) { return b == 0; }),
       INVALID_PADDING);

  // The metaindex and its meta blocks are claimed before the index block. index_ views
  // index_block_.content, so that payload must live as long as the reader.
  read_metaindex(metaindex);
  index_block_ = read_block(index);
  index_.emplace(index_block_.content, budget_);
}

void TableReader::claim(std::uint64_t start, std::uint64_t end) {
  // Ranges are never empty (each holds at least its 5-byte trailer), so two
  // ranges share bytes exactly when neither ends before the other begins.
  const auto after = claimed_.lower_bound(start);
  // Example: with {10 -> 30} claimed, a new range [30, 40) passes because the previous range ends
  // at 30 <= 30, while [25, 35) fails because that range ends at 30 > 25.
  need(after == claimed_.end() || after->first >= end, OVERLAPPING_BLOCKS);
  if (after != claimed_.begin()) need(std::prev(after)->second <= start, OVERLAPPING_BLOCKS);
  claimed_.emplace(start, end);
}

TableReader::Payload TableReader::read_block(const BlockHandle& block) {
  // offset <= limit_ is checked first, so limit_ - block.offset cannot wrap, and the block
  // together with its trailer must end at or before the footer.
  need(block.size <= MAX_RECORD && block.offset <= limit_ &&
           block.size + BLOCK_TRAILER <= limit_ - block.offset,
       INVALID_HANDLE);
  claim(block.offset, block.offset + block.size + BLOCK_TRAILER);

  const auto offset = static_cast<std::size_t>(block.offset);
  const auto size = static_cast<std::size_t>(block.size);
  const Bytes payload = file_.subspan(offset, size);
  const Bytes type = file_.subspan(offset + size, 1);
  const std::uint32_t stored = fixed32(file_, offset + size + 1);
  // The CRC covers the stored, still compressed payload plus the type byte. It is masked and
  // compared before the type is judged or anything is decompressed.
  need(mask_crc(crc32c_extend(crc32c(payload), type)) == stored, CHECKSUM_MISMATCH);

  need(type[0] == UNCOMPRESSED || type[0] == SNAPPY, UNSUPPORTED_COMPRESSION);
  Payload out;
  // snappy() charges the declared decompressed length, and an uncompressed payload is charged its
  // stored size, so both paths charge the decoded size.
  if (type[0] == SNAPPY) {
    out.owned = snappy(payload, budget_);
    // content views the buffer of owned; moving the vector keeps that buffer, so the view survives
    // returning the Payload.
    out.content = out.owned;
  } else {
    budget_.add(block.size);
    out.content = payload;
  }
  return out;
}

void TableReader::read_metaindex(const BlockHandle& metaindex) {
  const Payload block = read_block(metaindex);
  BlockReader entries(block.content, budget_);
  std::vector<std::uint8_t> previous;
  bool first = true;
  // Bounded by the block's entries, each charged to the budget.
  while (const auto entry = entries.next()) {
    need(first || bytes_less(previous, entry->key), METADATA_ORDER);
    const BlockHandle meta = exact_handle(entry->value, METADATA_HANDLE);
    // Meta blocks are read only for their range, checksum and charge; their content is discarded.
    static_cast<void>(read_block(meta));
    previous.assign(entry->key.begin(), entry->key.end());
    first = false;
  }
}

bool TableReader::next_block() {
  const auto entry = index_->next();
  if (!entry) return false;
  const OrderKey separator = order(entry->key);
  // Here previous_separator_ is the separator of the block just finished, so separators must
  // strictly increase. The first block has nothing to compare with.
  need(!has_previous_separator_ || separator > order(previous_separator_), INDEX_ORDER);
  const BlockHandle block = exact_handle(entry->value, INDEX_HANDLE);

  // The reader holds views into the old payload: drop it before replacing that.
  data_.reset();
  // read_block() must run before data_ is emplaced, because data_ views data_block_.content.
  data_block_ = read_block(block);
  separator_.assign(entry->key.begin(), entry->key.end());
  data_.emplace(data_block_.content, budget_);
  block_entries_ = 0;
  return true;
}

TableEntry TableReader::checked(const BlockEntry& entry) {
  const OrderKey key = order(entry.key);
  need(!has_entry_ || key > order(last_key_), KEY_ORDER);
  // Each key must lie above the previous separator and at or below its own block's separator; in
  // the first block only the upper bound applies.
  need(!has_previous_separator_ || key > order(previous_separator_), INDEX_SEPARATOR);
  need(key <= order(separator_), INDEX_SEPARATOR);

  if (!has_entry_) first_key_.assign(entry.key.begin(), entry.key.end());
  last_key_.assign(entry.key.begin(), entry.key.end());
  has_entry_ = true;

  const InternalKey parts = internal(entry.key);
  // A deletion must carry an empty value.
  need(parts.type == TYPE_VALUE || entry.value.empty(), TOMBSTONE);
  return {parts.user_key, entry.value, parts.sequence, parts.type};
}

std::optional<TableEntry> TableReader::next() {
  // Each round either delivers an entry or finishes a data block; the index
  // holds finitely many blocks, each charged to the budget.
  while (true) {
    if (data_) {
      if (const auto entry = data_->next()) {
        ++block_entries_;
        return checked(*entry);
      }
      // Refuses a data block that yields no entries.
      need(block_entries_ > 0, EMPTY_DATA_BLOCK);
      // A swap is enough, because separator_ is overwritten by the next next_block().
      previous_separator_.swap(separator_);
      has_previous_separator_ = true;
      data_.reset();
    }
    // On the first call data_ is empty, so control comes straight here.
    if (!next_block()) {
      finish();
      return std::nullopt;
    }
  }
}

void TableReader::finish() {
  // A table with no entries is refused here whatever the bounds.
  need(has_entry_ && bytes_equal(first_key_, smallest_) && bytes_equal(last_key_, largest_),
       BOUNDS_MISMATCH);
}

}  // namespace corvane::kv_readonly
