#include "kv_readonly/conversation.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kv_readonly/errors.h"
#include "kv_readonly/inventory.h"
#include "kv_readonly/log_reader.h"
#include "kv_readonly/manifest.h"
#include "kv_readonly/table.h"
#include "kv_readonly/tables_ahead.h"
#include "kv_readonly/write_batch.h"

namespace corvane::kv_readonly {

namespace {

constexpr const char* INVALID_CURRENT = "Invalid LevelDB CURRENT.";
constexpr const char* AMBIGUOUS_NUMBER = "Ambiguous LevelDB file number.";
constexpr const char* LOG_MISSING = "Required LevelDB log is missing.";
constexpr const char* TABLE_MISSING = "Required LevelDB table is missing.";
constexpr const char* TABLE_SIZE = "LevelDB table size mismatch.";

constexpr std::string_view CURRENT = "CURRENT";
constexpr std::string_view MANIFEST_PREFIX = "MANIFEST-";
constexpr std::size_t MAX_DIGITS = 20;

// Orders file numbers given as decimal text without leading zeros by value, also
// past 64 bits: a shorter text is a smaller number.
struct NumericOrder {
  [[nodiscard]] bool operator()(const std::string& a, const std::string& b) const {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }
};

// File number -> file name, ascending by number.
using NumberedFiles = std::map<std::string, std::string, NumericOrder>;

struct StoreFiles {
  NumberedFiles logs;
  NumberedFiles tables;  // .ldb and .sst together
};

// The manifest name that CURRENT holds: "MANIFEST-", 1 to 20 ASCII digits and a
// line feed, nothing else.
[[nodiscard]] std::string manifest_name(Bytes current) {
  const std::string_view text = as_text(current);
  need(text.size() > MANIFEST_PREFIX.size() + 1 && text.starts_with(MANIFEST_PREFIX) &&
           text.back() == '\n',
       INVALID_CURRENT);
  const std::string_view digits =
      text.substr(MANIFEST_PREFIX.size(), text.size() - MANIFEST_PREFIX.size() - 1);
  need(digits.size() <= MAX_DIGITS &&
           std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }),
       INVALID_CURRENT);
  return std::string(text.substr(0, text.size() - 1));
}

[[nodiscard]] StoreFiles classify(const FileMap& files) {
  StoreFiles out;
  // Bounded by the inventory, at most MAX_FILES names.
  for (const auto& entry : files) {
    const auto parts = numbered(entry.first);
    if (!parts) continue;
    NumberedFiles& kind = parts->suffix == ".log" ? out.logs : out.tables;
    need(kind.emplace(parts->number, entry.first).second, AMBIGUOUS_NUMBER);
  }
  return out;
}

[[nodiscard]] std::string decimal(std::uint64_t number) { return std::to_string(number); }

// The file name of the live table `number`, or nullptr when the replay refuses it
// (no such table, or not of the recorded size).
[[nodiscard]] const std::string* live_table(const Inventory& store, const StoreFiles& files,
                                            std::uint64_t number, const TableDescription& table) {
  const auto file = files.tables.find(decimal(number));
  if (file == files.tables.end()) return nullptr;
  const auto signature = store.files.find(file->second);
  if (signature == store.files.end() || signature->second.size != table.size) return nullptr;
  return &file->second;
}

void replay_table(const Inventory& store, const std::string& name, const TableDescription& table,
                  Budget& budget, RecordCollector& records) {
  const std::vector<std::uint8_t> data = read(store.root, name, store.files, budget);
  TableReader reader(data, budget, table.smallest, table.largest);
  // Bounded by the table's entries, each charged to the budget.
  while (const auto entry = reader.next()) {
    records.accept(entry->user_key, entry->value, entry->sequence, entry->type);
  }
}

void replay_log(const Inventory& store, const std::string& name, Budget& budget,
                RecordCollector& records) {
  const std::vector<std::uint8_t> data = read(store.root, name, store.files, budget);
  LogReader log(data);
  // Bounded by the file's size: every record consumes bytes of it.
  while (const auto record = log.next()) {
    BatchReader batch(*record, budget);
    // Bounded by the batch's count, each entry charged to the budget.
    while (const auto entry = batch.next()) {
      records.accept(entry->key, entry->value, entry->sequence, entry->kind);
    }
  }
}

ConversationRecords replay(const std::filesystem::path& root, std::string_view conversation_id,
                           const std::function<void()>& before_second_listing) {
  RecordCollector records(conversation_id);
  const Inventory store = inventory(root);
  Budget budget;

  const std::vector<std::uint8_t> current = read(store.root, CURRENT, store.files, budget);
  const std::vector<std::uint8_t> manifest_data =
      read(store.root, manifest_name(current), store.files, budget);
  const Manifest manifest = replay_manifest(manifest_data, budget);

  const StoreFiles files = classify(store.files);
  const std::string log_number = decimal(manifest.log_number);
  const std::string previous_log_number = decimal(manifest.previous_log_number);
  need(manifest.log_number == 0 || files.logs.contains(log_number), LOG_MISSING);
  need(manifest.previous_log_number == 0 || files.logs.contains(previous_log_number), LOG_MISSING);

  // The tables up to the first that the loop below refuses, decoded ahead.
  std::vector<LiveTable> live;
  live.reserve(manifest.tables.size());
  // Bounded by the manifest's live tables, at most MAX_FILES.
  for (const auto& [number, table] : manifest.tables) {
    const std::string* name = live_table(store, files, number, table);
    if (name == nullptr) break;
    live.push_back(LiveTable{name, &table});
  }
  std::vector<DecodedTable> decoded = decode_ahead(store, live, records);

  std::size_t at = 0;
  // Bounded by the manifest's live tables, at most MAX_FILES.
  for (const auto& [number, table] : manifest.tables) {
    const auto file = files.tables.find(decimal(number));
    need(file != files.tables.end(), TABLE_MISSING);
    const auto signature = store.files.find(file->second);
    need(signature != store.files.end() && signature->second.size == table.size, TABLE_SIZE);
    // Every table that reaches here was decoded ahead: it passed the same checks.
    if (!adopt(decoded.at(at++), budget, records)) {
      replay_table(store, file->second, table, budget, records);
    }
  }

  // Bounded by the inventory's logs, at most MAX_FILES.
  for (const auto& [number, name] : files.logs) {
    if (NumericOrder{}(number, log_number) && number != previous_log_number) continue;
    replay_log(store, name, budget, records);
  }

  if (before_second_listing) before_second_listing();
  const Inventory again = inventory(root);
  need(again.directory == store.directory && again.files == store.files, SOURCE_CHANGED);
  return records.take();
}

}  // namespace

ConversationRecords read_conversation(const std::filesystem::path& root,
                                      std::string_view conversation_id) {
  return read_conversation(root, conversation_id, {});
}

ConversationRecords read_conversation(const std::filesystem::path& root,
                                      std::string_view conversation_id,
                                      const std::function<void()>& before_second_listing) {
  return at_boundary(CANNOT_DECODE,
                     [&] { return replay(root, conversation_id, before_second_listing); });
}

}  // namespace corvane::kv_readonly
