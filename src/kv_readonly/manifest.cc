/*
 * Rebuilds the set of live tables from a manifest. LogReader yields one record per version edit.
 * read_edit() decodes its tagged fields into an Edit and the log numbers, and apply() then removes
 * the deleted tables and inserts the added ones into manifest.tables, keyed by file number.
 * replay_manifest() charges one budget entry per record and read_edit() one per field. A bytewise
 * comparator field must appear somewhere in the file.
 */
#include "kv_readonly/manifest.h"

#include <set>
#include <string_view>
#include <utility>

#include "kv_readonly/errors.h"
#include "kv_readonly/limits.h"
#include "kv_readonly/log_reader.h"

namespace corvane::kv_readonly {

namespace {

constexpr const char* UNSUPPORTED_COMPARATOR = "Unsupported LevelDB comparator.";
constexpr const char* INVALID_SEQUENCE = "Invalid LevelDB sequence.";
constexpr const char* UNSUPPORTED_LEVEL = "Unsupported LevelDB level.";
constexpr const char* INVALID_FILE_NUMBER = "Invalid LevelDB file number.";
constexpr const char* INVALID_TABLE = "Invalid LevelDB manifest table.";
constexpr const char* AMBIGUOUS_NUMBER = "Ambiguous LevelDB table number.";
constexpr const char* INVALID_DELETION = "Invalid LevelDB table deletion.";
constexpr const char* UNSUPPORTED_TAG = "Unsupported LevelDB manifest tag.";
constexpr const char* MISSING_COMPARATOR = "Missing LevelDB comparator.";

constexpr std::string_view BYTEWISE_COMPARATOR = "leveldb.BytewiseComparator";
// Valid levels are 0 to 6.
constexpr std::uint32_t LEVELS = 7;

// A tag outside this list reaches the default case and refuses.
enum Tag : std::uint32_t {
  COMPARATOR = 1,
  LOG_NUMBER = 2,
  NEXT_FILE_NUMBER = 3,
  LAST_SEQUENCE = 4,
  COMPACT_POINTER = 5,
  DELETED_FILE = 6,
  NEW_FILE = 7,
  PREVIOUS_LOG_NUMBER = 9,
};

// What one version edit asks for, before it is applied.
struct Edit {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> deletions;  // (level, number)
  std::vector<std::pair<std::uint64_t, TableDescription>> additions;
  // These are the numbers added by this one edit, used to catch a duplicate within the edit before
  // apply() runs.
  std::set<std::uint64_t> added;
};

[[nodiscard]] std::uint32_t level(Cursor& cursor) {
  const std::uint32_t value = cursor.varint32();
  need(value < LEVELS, UNSUPPORTED_LEVEL);
  return value;
}

[[nodiscard]] std::uint64_t file_number(Cursor& cursor) {
  const std::uint64_t value = cursor.varint64();
  need(value > 0, INVALID_FILE_NUMBER);
  return value;
}

// The new-table field after its tag.
void read_new_table(Cursor& cursor, Edit& edit) {
  TableDescription table;
  table.level = level(cursor);
  const std::uint64_t number = file_number(cursor);
  table.size = cursor.varint64();
  // A declared table size may not exceed the largest file the store may hold.
  need(table.size <= MAX_FILE, INVALID_TABLE);
  const Bytes smallest = cursor.string(MAX_KEY);
  const Bytes largest = cursor.string(MAX_KEY);
  const OrderKey smallest_order = order(smallest);
  const OrderKey largest_order = order(largest);
  // The key range is compared by order(). A range whose smallest key orders after its largest is
  // refused, and equal keys are allowed.
  need(smallest_order <= largest_order, INVALID_TABLE);
  need(edit.added.insert(number).second, AMBIGUOUS_NUMBER);
  table.smallest.assign(smallest.begin(), smallest.end());
  table.largest.assign(largest.begin(), largest.end());
  edit.additions.emplace_back(number, std::move(table));
}

// Reads the fields of one version edit into `edit` and `manifest`'s log numbers.
// Returns whether a comparator field was seen.
[[nodiscard]] bool read_edit(Bytes record, Budget& budget, Edit& edit, Manifest& manifest) {
  bool comparator = false;
  Cursor cursor(record);
  // Every field consumes at least its tag byte, so this ends within record.size()
  // passes; each pass is charged to the budget as well.
  while (!cursor.done()) {
    budget.entry();
    switch (cursor.varint32()) {
      case COMPARATOR:
        need(as_text(cursor.string(MAX_KEY)) == BYTEWISE_COMPARATOR, UNSUPPORTED_COMPARATOR);
        comparator = true;
        break;
      case LOG_NUMBER:
        // Each record overwrites this value, so the last log number in the file wins.
        manifest.log_number = cursor.varint64();
        break;
      case NEXT_FILE_NUMBER:
        // The value is discarded but must still decode, so a truncated field refuses.
        static_cast<void>(cursor.varint64());
        break;
      case LAST_SEQUENCE:
        need(cursor.varint64() <= MAX_SEQUENCE, INVALID_SEQUENCE);
        break;
      case COMPACT_POINTER:
        static_cast<void>(level(cursor));
        // The key is passed through internal() only so that a malformed key refuses; the pointer
        // itself is not kept.
        static_cast<void>(internal(cursor.string(MAX_KEY)));
        break;
      case DELETED_FILE: {
        const std::uint32_t deleted_level = level(cursor);
        edit.deletions.emplace_back(deleted_level, file_number(cursor));
        break;
      }
      case NEW_FILE:
        read_new_table(cursor, edit);
        break;
      case PREVIOUS_LOG_NUMBER:
        manifest.previous_log_number = cursor.varint64();
        break;
      default:
        throw recover::RecoveryError(UNSUPPORTED_TAG);
    }
  }
  return comparator;
}

// Deletions first, in the order read, then additions in insertion order.
void apply(Edit& edit, Manifest& manifest) {
  for (const auto& [deleted_level, number] : edit.deletions) {
    const auto live = manifest.tables.find(number);
    // Deleting a number that is not live is ignored.
    if (live == manifest.tables.end()) continue;
    // The level must match the live table's level.
    need(live->second.level == deleted_level, INVALID_DELETION);
    manifest.tables.erase(live);
  }
  for (auto& [number, table] : edit.additions) {
    // Because deletions ran first, an edit that deletes table 5 at level 1 and re-adds it at level
    // 2 succeeds. Adding a number that is still live refuses.
    need(manifest.tables.emplace(number, std::move(table)).second, AMBIGUOUS_NUMBER);
  }
  // This limit is checked after every edit, not only at the end of the file.
  need(manifest.tables.size() <= MAX_FILES, FILE_COUNT_LIMIT);
}

}  // namespace

Manifest replay_manifest(Bytes data, Budget& budget) {
  Manifest manifest;
  bool comparator = false;
  LogReader records(data);
  while (const std::optional<Bytes> record = records.next()) {
    budget.entry();
    Edit edit;
    // read_edit() comes first in the expression, so it runs for every record even after a
    // comparator has been seen.
    comparator = read_edit(*record, budget, edit, manifest) || comparator;
    apply(edit, manifest);
  }
  // One comparator field anywhere in the file is enough.
  need(comparator, MISSING_COMPARATOR);
  return manifest;
}

}  // namespace corvane::kv_readonly
