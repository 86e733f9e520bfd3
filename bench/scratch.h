// What the benchmarks that build workspaces share: a private scratch directory
// removed with everything in it, files written whole, owners of SQLite handles and
// a state.vscdb holding the extension's row.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "recover/workspace_paths.h"

namespace corvane::bench {

// A private directory under the system's temporary directory, removed with
// everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `text` as the whole content of `file`.
inline void write_text(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write bench file");
}

struct DbCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

inline void check_sqlite(int result) {
  if (result != SQLITE_OK && result != SQLITE_DONE) throw std::runtime_error("bench SQLite");
}

// Creates `file` as a state.vscdb: `setup` runs first (it creates ItemTable and may
// add the rows of others), then the extension's row is added holding `state`.
inline void write_state_database(const std::filesystem::path& file, std::string_view state,
                                 const char* setup) {
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const std::unique_ptr<sqlite3, DbCloser> db(raw);
  check_sqlite(opened);
  check_sqlite(sqlite3_exec(db.get(), setup, nullptr, nullptr, nullptr));
  sqlite3_stmt* statement = nullptr;
  check_sqlite(sqlite3_prepare_v2(db.get(), "INSERT INTO ItemTable (key, value) VALUES (?1, ?2)",
                                  -1, &statement, nullptr));
  const std::unique_ptr<sqlite3_stmt, StatementFinalizer> insert(statement);
  check_sqlite(sqlite3_bind_text64(insert.get(), 1, recover::KEY.data(), recover::KEY.size(),
                                   SQLITE_TRANSIENT, SQLITE_UTF8));
  check_sqlite(sqlite3_bind_text64(insert.get(), 2, state.data(), state.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8));
  check_sqlite(sqlite3_step(insert.get()));
}

}  // namespace corvane::bench
