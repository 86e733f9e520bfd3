// Real LevelDB stores for tests, written through the LevelDB library (a test-only
// dependency; the programs never link it).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leveldb {
class DB;
}

namespace corvane::testing {

struct LevelDbOptions {
  bool snappy = true;                       // compress table blocks with Snappy
  std::size_t write_buffer_size = 4 << 20;  // memtable size before a flush to a table
  std::size_t block_size = 4 << 10;
  std::size_t max_file_size = 2 << 20;
  bool reuse_logs = false;
};

// One write of a batch: a put, or a deletion when `value` is empty.
struct LevelDbWrite {
  std::string key;
  std::optional<std::string> value;
};

// An open LevelDB store in `directory` (created when missing). Closing it (the
// destructor or close()) releases the library's lock.
class LevelDbStore {
 public:
  explicit LevelDbStore(const std::filesystem::path& directory, const LevelDbOptions& options = {});
  ~LevelDbStore();
  LevelDbStore(const LevelDbStore&) = delete;
  LevelDbStore& operator=(const LevelDbStore&) = delete;

  void put(std::string_view key, std::string_view value);
  void remove(std::string_view key);
  // Writes all of `writes` as one write batch: one log record whose entries carry
  // consecutive sequence numbers.
  void apply(const std::vector<LevelDbWrite>& writes);
  // Writes the memtable to a new table and leaves the existing tables alone.
  // Requires that the empty key was never written.
  void flush();
  // Flushes the memtable and compacts everything into sorted tables.
  void compact();
  // What the library's own iterator returns, with checksums verified: every key
  // and value of the store in key order.
  [[nodiscard]] std::map<std::string, std::string> contents() const;
  [[nodiscard]] std::optional<std::string> get(std::string_view key) const;
  void close();

 private:
  std::unique_ptr<leveldb::DB> db_;
};

}  // namespace corvane::testing
