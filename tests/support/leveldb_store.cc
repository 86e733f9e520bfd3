/*
 * Wraps a LevelDB database for tests. The constructor opens it with the given options, the write
 * methods sync each write before returning, and the readers go through the library's own Get and
 * iterator. Every status that is not ok becomes a std::runtime_error through check(), so a failed
 * open, write or read stops the test. close() destroys the handle, and later calls need a new
 * store.
 */
#include "support/leveldb_store.h"

#include <leveldb/db.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include <stdexcept>

namespace corvane::testing {

namespace {

void check(const leveldb::Status& status) {
  if (!status.ok()) throw std::runtime_error("LevelDB: " + status.ToString());
}

leveldb::Slice slice(std::string_view text) { return {text.data(), text.size()}; }

}  // namespace

LevelDbStore::LevelDbStore(const std::filesystem::path& directory, const LevelDbOptions& options) {
  leveldb::Options settings;
  settings.create_if_missing = true;
  settings.compression = options.snappy ? leveldb::kSnappyCompression : leveldb::kNoCompression;
  settings.write_buffer_size = options.write_buffer_size;
  settings.block_size = options.block_size;
  settings.max_file_size = options.max_file_size;
  settings.reuse_logs = options.reuse_logs;
  leveldb::DB* db = nullptr;
  // Open hands the database back through the out pointer. On failure check() throws before
  // reset(), so db_ is only ever set for an opened store.
  check(leveldb::DB::Open(settings, directory.string(), &db));
  db_.reset(db);
}

LevelDbStore::~LevelDbStore() = default;

void LevelDbStore::put(std::string_view key, std::string_view value) {
  leveldb::WriteOptions options;
  // sync puts the record on disk before the call returns, so a later opener of the directory sees
  // it.
  options.sync = true;
  check(db_->Put(options, slice(key), slice(value)));
}

void LevelDbStore::remove(std::string_view key) {
  leveldb::WriteOptions options;
  options.sync = true;
  check(db_->Delete(options, slice(key)));
}

void LevelDbStore::apply(const std::vector<LevelDbWrite>& writes) {
  leveldb::WriteBatch batch;
  for (const LevelDbWrite& write : writes) {
    if (write.value) {
      batch.Put(slice(write.key), slice(*write.value));
    } else {
      batch.Delete(slice(write.key));
    }
  }
  leveldb::WriteOptions options;
  options.sync = true;
  check(db_->Write(options, &batch));
}

void LevelDbStore::flush() {
  // Compacting a range that holds no key flushes the memtable first and then
  // finds no table to merge, as long as no one writes the empty key.
  const leveldb::Slice nothing;
  db_->CompactRange(&nothing, &nothing);
}

void LevelDbStore::compact() { db_->CompactRange(nullptr, nullptr); }

std::map<std::string, std::string> LevelDbStore::contents() const {
  leveldb::ReadOptions options;
  options.verify_checksums = true;
  std::unique_ptr<leveldb::Iterator> it(db_->NewIterator(options));
  std::map<std::string, std::string> out;
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    out.emplace(it->key().ToString(), it->value().ToString());
  }
  // An iteration error ends the loop by making the iterator invalid, so the status is checked
  // after the loop and not inside it.
  check(it->status());
  return out;
}

std::optional<std::string> LevelDbStore::get(std::string_view key) const {
  std::string value;
  const leveldb::Status status = db_->Get(leveldb::ReadOptions(), slice(key), &value);
  // A missing key is an ordinary outcome and gives nullopt; any other failing status throws.
  if (status.IsNotFound()) return std::nullopt;
  check(status);
  return value;
}

// Destroying the DB releases the directory's lock, so the code under test or another LevelDbStore
// can then open the same directory.
void LevelDbStore::close() { db_.reset(); }

}  // namespace corvane::testing
