/*
 * Builds and describes the benchmark's LevelDB store. build_store uses a seeded TextMaker to
 * generate conversations of JSON-like text and writes each one as a single batch through a
 * Snappy-compressed store from open_store. It checks the on-disk tables as it goes and stops once
 * they reach the target, then compacts and adds a small set of recent changes. save_workload and
 * load_workload persist only the conversation count and byte total, because conversation_id
 * depends on nothing but n. file_stats and library_scan measure the finished store.
 */
#include "kv_bench_store.h"

#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace corvane::bench {

namespace {

namespace fs = std::filesystem;

// Any non-ok status becomes an exception carrying the library's message, so a build or scan stops
// at the first failure.
void check(const leveldb::Status& status) {
  if (!status.ok()) throw std::runtime_error("LevelDB: " + status.ToString());
}

// JSON-like text of `size` bytes: words of a fixed vocabulary mixed with random
// letters and numbers, so that Snappy roughly halves it, as it does chat text.
class TextMaker {
 public:
  // The fixed seed makes the vocabulary and every later text the same on each run, so a rebuilt
  // store has the same content; words are 3 to 10 letters long.
  TextMaker() : random_(2024) {
    for (int i = 0; i < 200; ++i) {
      std::string word(3 + random_() % 8, ' ');
      for (char& c : word) c = static_cast<char>('a' + random_() % 26);
      words_.push_back(std::move(word));
    }
  }

  std::string text(std::size_t size) {
    std::string out = "{\"text\":\"";
    while (out.size() < size) {
      // About one token in twelve is six random letters followed by a number below 100000; the
      // others come from the 200-word vocabulary, and each token is followed by a space.
      if (random_() % 12 == 0) {
        for (int i = 0; i < 6; ++i) out.push_back(static_cast<char>('a' + random_() % 26));
        out += std::to_string(random_() % 100000);
      } else {
        out += words_[random_() % words_.size()];
      }
      out.push_back(' ');
    }
    // This leaves room for the two closing characters, so for a size of 2 or more the result is
    // exactly `size` bytes: text(200) cuts the body to 198 and appends the closing quote and
    // brace.
    out.resize(size > 2 ? size - 2 : size);
    return out + "\"}";
  }

  // The bounds are inclusive, so uniform(10, 60) yields one of 51 values.
  std::size_t uniform(std::size_t low, std::size_t high) {
    return low + random_() % (high - low + 1);
  }

 private:
  std::mt19937_64 random_;
  std::vector<std::string> words_;
};

}  // namespace

std::unique_ptr<leveldb::DB> open_store(const fs::path& dir, bool create) {
  leveldb::Options options;
  options.create_if_missing = create;
  options.compression = leveldb::kSnappyCompression;
  // Open throws through check before wrapping on failure; on success the returned unique_ptr owns
  // the database.
  leveldb::DB* db = nullptr;
  check(leveldb::DB::Open(options, dir.string(), &db));
  return std::unique_ptr<leveldb::DB>(db);
}

std::string conversation_id(std::size_t n) {
  char buffer[64];
  // The id depends only on n, which load_workload relies on; n = 1 gives
  // "00000001-0000-4000-8000-000000001eef".
  std::snprintf(buffer, sizeof buffer, "%08zx-0000-4000-8000-%012zx", n, n * 7919);
  return buffer;
}

Workload build_store(const fs::path& dir, std::uint64_t target_bytes) {
  TextMaker maker;
  Workload out;
  auto db = open_store(dir, true);
  // These batches are not synced.
  leveldb::WriteOptions quick;
  const auto put_all = [&](const std::vector<std::pair<std::string, std::string>>& writes) {
    leveldb::WriteBatch batch;
    for (const auto& [key, value] : writes) {
      batch.Put(key, value);
      out.written += key.size() + value.size();
    }
    check(db->Write(quick, &batch));
  };

  std::uint64_t on_disk = 0;
  // on_disk is refreshed only every 64 conversations and counts only .ldb files, so the store can
  // overshoot the target by up to 64 conversations.
  for (std::size_t n = 0; on_disk < target_bytes; ++n) {
    const std::string id = conversation_id(n);
    out.ids.push_back(id);
    std::vector<std::pair<std::string, std::string>> writes;
    writes.emplace_back("metadata:" + id, maker.text(maker.uniform(200, 600)));
    writes.emplace_back("history:" + id, maker.text(maker.uniform(20'000, 120'000)));
    writes.emplace_back("history-metadata:" + id, maker.text(maker.uniform(100, 400)));
    const std::size_t exchanges = maker.uniform(10, 60);
    for (std::size_t e = 0; e < exchanges; ++e) {
      writes.emplace_back("exchange:" + id + ":" + std::to_string(e),
                          maker.text(maker.uniform(1'000, 8'000)));
      // Every third exchange (0, 3, 6, ...) gets a tooluse record, so 10 exchanges give 4 of them,
      // and exchange 0 always has one.
      if (e % 3 == 0) {
        writes.emplace_back("tooluse:" + id + ":" + std::to_string(e),
                            maker.text(maker.uniform(300, 2'000)));
      }
    }
    put_all(writes);
    if (n % 64 == 63) {
      // Background compactions remove tables meanwhile: skip what vanished.
      std::uint64_t size = 0;
      // With the error_code overload, a table deleted between listing and stat sets `vanished`
      // instead of throwing; a later success clears it again.
      std::error_code vanished;
      for (const auto& entry : fs::directory_iterator(dir)) {
        const std::uintmax_t bytes = entry.file_size(vanished);
        if (!vanished && entry.path().extension() == ".ldb") size += bytes;
      }
      on_disk = size;
    }
  }
  // The null bounds compact the whole key range, so everything written so far lands in tables
  // before the recent writes.
  db->CompactRange(nullptr, nullptr);

  // Recent activity: new exchanges of a few conversations, a rewritten metadata
  // record and some deletions, left in the log.
  std::vector<std::pair<std::string, std::string>> recent;
  for (std::size_t i = 0; i < 200; ++i) {
    // The step of 37 spreads the 200 recent exchanges over many conversations instead of piling
    // them onto the first ones.
    const std::string& id = out.ids[(i * 37) % out.ids.size()];
    recent.emplace_back("exchange:" + id + ":recent-" + std::to_string(i), maker.text(8'000));
  }
  // This supersedes the compacted metadata of conversation 0.
  recent.emplace_back("metadata:" + out.ids[0], maker.text(500));
  put_all(recent);
  leveldb::WriteOptions durable;
  durable.sync = true;
  // Only this final write is synced. It deletes a record that always exists, because exchange 0 of
  // conversation 0 got a tooluse record.
  check(db->Delete(durable, "tooluse:" + out.ids[0] + ":0"));
  return out;
}

void save_workload(const fs::path& base, const Workload& workload) {
  std::FILE* out = std::fopen((base / "workload.txt").c_str(), "w");
  if (out == nullptr) throw std::runtime_error("cannot save the workload");
  // Only the count and the byte total are stored; the ids are regenerated from the count.
  std::fprintf(out, "%zu %llu\n", workload.ids.size(),
               static_cast<unsigned long long>(workload.written));
  std::fclose(out);
}

Workload load_workload(const fs::path& base) {
  std::FILE* in = std::fopen((base / "workload.txt").c_str(), "r");
  if (in == nullptr) throw std::runtime_error("cannot load the workload");
  std::size_t count = 0;
  unsigned long long written = 0;
  const int read = std::fscanf(in, "%zu %llu", &count, &written);
  std::fclose(in);
  if (read != 2) throw std::runtime_error("cannot load the workload");
  Workload out;
  // This assumes build_store used the ids of 0 to count - 1 in that order.
  for (std::size_t n = 0; n < count; ++n) out.ids.push_back(conversation_id(n));
  out.written = written;
  return out;
}

// Non-recursive. Every entry, including CURRENT, LOCK and MANIFEST files, adds to total and
// largest; only the extension decides whether an entry counts as a table or a log.
FileStats file_stats(const fs::path& dir) {
  FileStats out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    out.files.push_back(entry.path());
    out.total += entry.file_size();
    out.largest = std::max<std::uint64_t>(out.largest, entry.file_size());
    out.tables += entry.path().extension() == ".ldb" ? 1 : 0;
    out.logs += entry.path().extension() == ".log" ? 1 : 0;
  }
  // The directory order is unspecified, so sorting keeps the file order the same across calls.
  std::sort(out.files.begin(), out.files.end());
  return out;
}

std::uint64_t library_scan(leveldb::DB& db) {
  leveldb::ReadOptions options;
  options.verify_checksums = true;
  // The scanned blocks are not kept in the block cache, so repeated scans in one process get no
  // help from earlier ones.
  options.fill_cache = false;
  std::unique_ptr<leveldb::Iterator> it(db.NewIterator(options));
  std::uint64_t bytes = 0;
  for (it->SeekToFirst(); it->Valid(); it->Next()) bytes += it->key().size() + it->value().size();
  // Valid() turns false both at the end and on an error, so the status tells a corrupt store from
  // a complete scan.
  check(it->status());
  return bytes;
}

}  // namespace corvane::bench
