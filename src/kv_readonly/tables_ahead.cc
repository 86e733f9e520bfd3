#include "kv_readonly/tables_ahead.h"

#include <atomic>
#include <utility>

#include "kv_readonly/limits.h"
#include "kv_readonly/table.h"
#include "recover/platform/background.h"

namespace corvane::kv_readonly {

namespace {

// What the threads share: the next table to take, and the bytes of entries kept.
struct Progress {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> kept{0};
};

// Decodes one table into `out`; leaves it incomplete on any failure, or once the
// entries kept by all results pass MAX_RECORD.
void decode_one(const Inventory& store, const LiveTable& table, const RecordCollector& filter,
                Progress& progress, DecodedTable& out) {
  try {
    const std::vector<std::uint8_t> data = read(store.root, *table.name, store.files, out.charged);
    TableReader reader(data, out.charged, table.description->smallest, table.description->largest);
    // Bounded by the table's entries, each charged to the budget.
    while (const auto entry = reader.next()) {
      if (!filter.wanted(entry->user_key)) continue;
      const std::size_t size = entry->user_key.size() + entry->value.size();
      if (progress.kept.fetch_add(size) + size > MAX_RECORD) {
        out.wanted.clear();
        return;
      }
      out.wanted.push_back(DecodedTable::Entry{std::string(as_text(entry->user_key)),
                                               std::string(as_text(entry->value)), entry->sequence,
                                               entry->type});
    }
    out.complete = true;
  } catch (...) {
    // Decoded again in place, where the failure is reported as a read in order
    // meets it.
    out.wanted.clear();
  }
}

}  // namespace

std::vector<DecodedTable> decode_ahead(const Inventory& store, const std::vector<LiveTable>& tables,
                                       const RecordCollector& filter) {
  std::vector<DecodedTable> results(tables.size());
  Progress progress;
  const auto work = [&] {
    // Each pass takes one table not yet taken; at most tables.size() passes.
    for (;;) {
      const std::size_t at = progress.next.fetch_add(1);
      if (at >= tables.size() || progress.kept.load() > MAX_RECORD) return;
      decode_one(store, tables[at], filter, progress, results[at]);
    }
  };
  recover::on_two_threads(work);
  return results;
}

bool adopt(DecodedTable& table, Budget& budget, RecordCollector& records) {
  std::vector<DecodedTable::Entry> wanted = std::move(table.wanted);
  table.wanted.clear();
  if (!table.complete || !budget.absorb(table.charged)) return false;
  // Bounded by the table's kept entries.
  for (const DecodedTable::Entry& entry : wanted) {
    records.accept(as_bytes(entry.key), as_bytes(entry.value), entry.sequence, entry.type);
  }
  return true;
}

}  // namespace corvane::kv_readonly
