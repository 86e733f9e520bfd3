// Another SQLite client of a workspace's database, as a process of its own: what a
// sync tool, a script or a second copy of the editor does to state.vscdb while one
// of our write transactions runs.
//
//   corvane-sqlite-peer try-lock DATABASE
//     Tries "BEGIN IMMEDIATE" once, with no busy timeout, and rolls back at once.
//     Exit status 0 when the write lock was free, 3 when another connection held
//     it (SQLITE_BUSY), 4 on any other failure.
//
//   corvane-sqlite-peer keep-writing DATABASE STARTED
//     Inserts and commits one row of its own key after another ("peer/1",
//     "peer/2", ...), retrying whenever the lock is taken, until it is sent
//     SIGTERM; creates the file STARTED once its first row is committed. Its
//     journal is kept in memory, so no "-journal" file of its own ever appears
//     beside the database: it meets the other connections through the locks alone.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr int EXIT_FREE = 0;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_LOCKED = 3;
constexpr int EXIT_FAILED = 4;
constexpr long MAX_ATTEMPTS = 3'000'000;

struct Closer {
  void operator()(sqlite3* db) const noexcept { static_cast<void>(sqlite3_close_v2(db)); }
};
using Database = std::unique_ptr<sqlite3, Closer>;

[[nodiscard]] Database open_writable(const char* path) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path, &raw, SQLITE_OPEN_READWRITE, nullptr);
  Database db(raw);
  if (opened != SQLITE_OK) return nullptr;
  return db;
}

int try_lock(const char* path) {
  const Database db = open_writable(path);
  if (!db) return EXIT_FAILED;
  const int begun = sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (begun == SQLITE_BUSY) return EXIT_LOCKED;
  if (begun != SQLITE_OK) return EXIT_FAILED;
  return sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK ? EXIT_FREE
                                                                                    : EXIT_FAILED;
}

// One row committed, or false when the lock was taken or anything failed (the
// transaction, if begun, rolled back).
[[nodiscard]] bool insert_one(sqlite3* db, long number) {
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  const std::string insert =
      "INSERT INTO ItemTable VALUES ('peer/" + std::to_string(number) + "', 'x')";
  if (sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
    return true;
  }
  static_cast<void>(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr));
  return false;
}

int keep_writing(const char* path, const char* started) {
  const Database db = open_writable(path);
  if (!db) return EXIT_FAILED;
  if (sqlite3_exec(db.get(), "PRAGMA journal_mode=MEMORY", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    return EXIT_FAILED;
  }
  // SIGTERM is waited for between rows, so that a row is never cut in half.
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  if (::sigprocmask(SIG_BLOCK, &terminate, nullptr) != 0) return EXIT_FAILED;

  const timespec pause{0, 200'000};
  bool announced = false;
  long number = 1;
  // About ten minutes of pauses at most: a test that forgot its peer does not
  // leave it running for ever.
  for (long attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
    if (insert_one(db.get(), number)) {
      ++number;
      if (!announced) {
        const int fd = ::open(started, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return EXIT_FAILED;
        static_cast<void>(::close(fd));
        announced = true;
      }
    }
    if (::sigtimedwait(&terminate, nullptr, &pause) == SIGTERM) return EXIT_FREE;
  }
  return EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "try-lock" && argc == 3) return try_lock(argv[2]);
  if (mode == "keep-writing" && argc == 4) return keep_writing(argv[2], argv[3]);
  std::fputs("usage: corvane-sqlite-peer try-lock DATABASE | keep-writing DATABASE STARTED\n",
             stderr);
  return EXIT_USAGE;
}
