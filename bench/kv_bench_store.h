// The benchmark's KV store, written by the LevelDB library: many conversations of
// chat-like JSON text in Snappy-compressed tables, compacted, plus recent writes
// left in the log; and the library's own full scan as the reference.
#pragma once

#include <leveldb/db.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvane::bench {

// Opens the store in `dir` with Snappy compression, creating it when `create`.
[[nodiscard]] std::unique_ptr<leveldb::DB> open_store(const std::filesystem::path& dir,
                                                      bool create);

// The canonical UUID text of conversation `n`.
[[nodiscard]] std::string conversation_id(std::size_t n);

struct Workload {
  std::vector<std::string> ids;
  std::uint64_t written = 0;  // user bytes of keys and values
};

// Writes conversations into `dir` until about `target_bytes` lie in its tables,
// compacts everything, then writes recent changes that stay in the log.
[[nodiscard]] Workload build_store(const std::filesystem::path& dir, std::uint64_t target_bytes);

// The workload's summary beside kept stores, so that a later run reuses them.
void save_workload(const std::filesystem::path& base, const Workload& workload);
[[nodiscard]] Workload load_workload(const std::filesystem::path& base);

struct FileStats {
  std::vector<std::filesystem::path> files;  // sorted
  std::uint64_t total = 0;
  std::uint64_t largest = 0;
  std::size_t tables = 0;
  std::size_t logs = 0;
};

[[nodiscard]] FileStats file_stats(const std::filesystem::path& dir);

// The library's own full iteration, checksums verified; returns the user bytes.
[[nodiscard]] std::uint64_t library_scan(leveldb::DB& db);

}  // namespace corvane::bench
