// A row quarantine applied and restored on a workspace whose state.vscdb is about
// 100 MiB (many other ItemTable rows), next to `cp` of that file plus `sync`, run
// as child processes in the same run.
//
// The apply and the restore go through run(), as the command line does: the real
// process listing (three runs for an apply, two for a restore), the full integrity
// checks, the online-backup copy, the digests and every fsync are part of the cost.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "recover/base/json.h"
#include "recover/platform/memory_reuse.h"
#include "recover/platform/run_command.h"
#include "recover/quarantine.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
namespace recover = corvane::recover;
using corvane::bench::median_seconds;

constexpr int REPETITIONS = 3;
constexpr std::size_t OTHER_ROWS = 25'600;
// 25,600 rows of 4,000 bytes are 102,400,000 bytes of values, 97.7 MiB before page overhead.
constexpr std::size_t ROW_BYTES = 4'000;  // 25,600 rows of 4,000 bytes: about 100 MiB
constexpr const char* U1 = "11111111-1111-4111-8111-111111111111";
// The two conversation ids inside state_value; the apply quarantines U2.
constexpr const char* U2 = "22222222-2222-4222-8222-222222222222";
// The limit passed to run_command for each cp and sync child.
constexpr auto CHILD_LIMIT = std::chrono::minutes(5);

// Two saved conversations, the second selected: the smallest complete graph.
std::string state_value() {
  recover::JsonArray table;
  for (const char* record : {"o|1|4|7", "a|2|3", "conversations", "currentConversationId",
                             "o|5|8|9", "a|6|7", U1, U2, "o|A|6", "o|A|7", "a|B", "id"}) {
    table.emplace_back(record);
  }
  // The graph is [table, "0"]. It is serialized to text and stored as the string under
  // webviewState, which is serialized again, so the row holds JSON inside a JSON string.
  const recover::Json graph(recover::JsonArray{recover::Json(std::move(table)), "0"});
  return recover::dump_json(
      recover::Json(recover::JsonObject{{"webviewState", recover::dump_json(graph)}}));
}

void check(int result, const char* what) {
  // SQLITE_DONE is accepted as well, since sqlite3_step reports a finished INSERT that way while
  // open, exec and close return SQLITE_OK.
  if (result != SQLITE_OK && result != SQLITE_DONE) throw std::runtime_error(what);
}

void make_database(const fs::path& file, const std::string& state) {
  sqlite3* db = nullptr;
  check(sqlite3_open(file.c_str(), &db), "open");
  // BEGIN here and COMMIT after the last insert make the 25,601 inserts a single transaction.
  check(sqlite3_exec(db,
                     "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr),
        "create");
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES (?1, ?2)", -1, &insert, nullptr),
        "prepare");
  std::string value(ROW_BYTES, 'x');
  for (std::size_t i = 0; i < OTHER_ROWS; ++i) {
    const std::string key = "bench.extension.row." + std::to_string(i);
    // One buffer serves every row, with every 97th byte rewritten per row so the rows differ: in
    // row 1, byte 0 becomes 'b' and byte 97 becomes 'u'.
    for (std::size_t j = 0; j < value.size(); j += 97)
      value[j] = static_cast<char>('a' + (i + j) % 26);
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because `key` dies and `value`
    // changes before the next row.
    sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(insert), "insert");
    // The reset lets the statement run again; the next binds overwrite the old ones.
    sqlite3_reset(insert);
  }
  // This is the row the quarantine rewrites; a literal lives for the whole program, so
  // SQLITE_STATIC needs no copy.
  sqlite3_bind_text(insert, 1, "memento/webviewView.corvane-chat", -1, SQLITE_STATIC);
  sqlite3_bind_text(insert, 2, state.data(), static_cast<int>(state.size()), SQLITE_TRANSIENT);
  check(sqlite3_step(insert), "insert");
  sqlite3_finalize(insert);
  check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), "commit");
  check(sqlite3_close(db), "close");
}

// Where an apply spends its time: the seconds from each step's start to the next.
class StepClock {
 public:
  recover::QuarantineHooks hooks() {
    recover::QuarantineHooks result;
    // The observers capture `this`, so they are only valid while this StepClock stays at the same
    // address; main assigns a new clock into the same variable for that reason.
    result.observer<recover::ApplyStep>() = [this](recover::ApplyStep step) {
      mark("apply", static_cast<int>(step));
    };
    result.observer<recover::BackupStep>() = [this](recover::BackupStep step) {
      mark("backup", static_cast<int>(step));
    };
    return result;
  }
  void finish() { mark("end", 0); }
  // Each line spans one mark to the next and takes the earlier mark's label; the final "end" mark
  // only closes the last interval, so marks apply 0, apply 1, end print two lines.
  void print() const {
    for (std::size_t i = 0; i + 1 < marks_.size(); ++i) {
      const double seconds = std::chrono::duration<double>(marks_[i + 1].at - marks_[i].at).count();
      std::printf("  %-6s step %2d  %7.3f s\n", marks_[i].kind, marks_[i].step, seconds);
    }
  }

 private:
  struct Mark {
    const char* kind;
    int step;
    std::chrono::steady_clock::time_point at;
  };
  void mark(const char* kind, int step) {
    marks_.push_back({kind, step, std::chrono::steady_clock::now()});
  }
  std::vector<Mark> marks_;
};

void run_child(const std::string& program, const std::vector<std::string>& arguments) {
  const recover::RunResult result =
      recover::run_command(program, arguments, CHILD_LIMIT, std::size_t{1} << 20);
  // Any status other than a normal exit with code 0 counts as a failure, which stops the
  // benchmark.
  if (result.status != recover::RunStatus::Exited || result.exit_code != 0) {
    throw std::runtime_error("child failed");
  }
}

}  // namespace

int main() {
  // As the programs run: freed memory is kept for the next run.
  corvane::recover::keep_freed_memory();
  std::string pattern = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place.
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path base = pattern;
  const fs::path workspace = base / "0123456789abcdef0123456789abcdef";
  const fs::path database = workspace / "state.vscdb";
  const fs::path root = base / "backups";
  fs::create_directory(workspace);
  std::ofstream(workspace / "workspace.json") << R"({"folder":"file:///home/user/project"})";
  make_database(database, state_value());
  const double mib = static_cast<double>(fs::file_size(database)) / (1024.0 * 1024.0);

  recover::RunArguments apply;
  apply.workspace_storage = workspace.string();
  apply.conversation = U2;
  apply.backup_root = root.string();
  apply.apply = true;
  // The restore copies the apply's arguments without a backup root; its restore folder is set on
  // each repetition from the backup that apply made.
  recover::RunArguments restore = apply;
  restore.backup_root.reset();

  std::vector<double> apply_seconds;
  std::vector<double> restore_seconds;
  // The cp + sync baseline that the apply and restore times are compared with; the second callable
  // removes the copy.
  const double cp_sync = median_seconds(
      REPETITIONS,
      [&] {
        run_child("cp", {database.string(), (base / "copy").string()});
        run_child("sync", {});
      },
      [&] { fs::remove(base / "copy"); });
  StepClock clock;
  for (int i = 0; i < REPETITIONS; ++i) {
    fs::path folder;
    // Each repetition starts a fresh clock, so print shows only the last apply's steps.
    clock = StepClock();
    const recover::QuarantineHooks hooks = clock.hooks();
    apply_seconds.push_back(median_seconds(1, [&] {
      // The backup directory named in run's result is what the following restore reads.
      folder = *recover::run(apply, hooks).find("backup_directory")->as_text();
      // The clock is marked inside the timed call, so the last step's interval ends when run
      // returns.
      clock.finish();
    }));
    restore.restore = folder.string();
    restore_seconds.push_back(median_seconds(1, [&] { static_cast<void>(recover::run(restore)); }));
    // Removing the backups gives each repetition's apply an empty backup root.
    fs::remove_all(root);
  }
  const auto median = [](std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    // With an odd count such as REPETITIONS = 3 this is the middle value; with an even count it is
    // the upper of the two middle values.
    return samples[samples.size() / 2];
  };
  const double apply_median = median(apply_seconds);
  const double restore_median = median(restore_seconds);

  std::printf("state.vscdb: %.1f MiB, %zu other ItemTable rows; median of %d runs\n", mib,
              OTHER_ROWS, REPETITIONS);
  std::printf("cp + sync (child processes): %8.3f s\n", cp_sync);
  std::printf("apply quarantine:            %8.3f s  (%.1fx cp + sync)\n", apply_median,
              apply_median / cp_sync);
  std::printf("restore quarantine:          %8.3f s  (%.1fx cp + sync)\n", restore_median,
              restore_median / cp_sync);
  std::printf("last apply by step (ApplyStep / BackupStep numbers, from their start):\n");
  clock.print();
  // This deletes the workspace, the database and any leftover copy together.
  fs::remove_all(base);
  return 0;
}
