// The context replacement transactions on a large workspace: a KV store of about
// 256 MiB written by the LevelDB library and a state.vscdb of about 50 MiB (many
// other ItemTable rows). preview, apply and restore (with the change written back)
// are timed next to `cp -r` of the same files plus `sync`, run as child processes
// in the same run. After the timed runs, one more of each gives the peak memory it
// adds, set against the state value's size.
//
// The transactions run as the window runs them: the process listing (a fake `ps`
// first on PATH, so the figures do not depend on how many processes the machine
// has), every fingerprint of the KV store, the backup with its KV copy, every
// digest and every fsync are part of the cost.
//
// The state value holds 155 conversations of 80 exchanges, about 6.8 MiB; the
// source's history of 500 long exchanges, its saved summary 100 before the end,
// lies in the KV store, as the extension keeps a long history. Each plan of the
// three transactions reads the whole value and rewrites it, and the backup and the
// restore carry it, so its size shows in every figure.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "chat_state.h"
#include "kv_bench_store.h"
#include "peak_memory.h"
#include "recover/base/json.h"
#include "recover/platform/memory_reuse.h"
#include "recover/platform/run_command.h"
#include "recover/workspace_paths.h"
#include "scratch.h"
#include "surgery/kv_store.h"
#include "surgery/transactions.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
namespace recover = corvane::recover;
namespace surgery = corvane::surgery;
namespace bench = corvane::bench;
using corvane::bench::ScratchDir;
using recover::Json;
using recover::JsonArray;
using recover::JsonObject;

constexpr int REPETITIONS = 3;
constexpr std::uint64_t KV_BYTES = std::uint64_t{256} << 20;
constexpr std::size_t OTHER_ROWS = 12'800;
constexpr std::size_t ROW_BYTES = 4'000;  // 12,800 rows of 4,000 bytes: about 50 MiB
// The source's history in the KV store: the recovered thread keeps the exchanges
// from the saved summary on, within the default history limit of 200.
constexpr std::size_t SOURCE_EXCHANGES = 500;
constexpr std::size_t SUMMARY_AT = 400;
// The other conversations, whose histories lie in the state value: about 5 MiB.
constexpr std::size_t OTHER_CONVERSATIONS = 155;
constexpr std::size_t OTHER_EXCHANGES = 80;
constexpr const char* SOURCE = bench::SOURCE_CONVERSATION;
constexpr const char* REPLACEMENT = "9c8b7a6d-5e4f-4321-9fed-cba987654321";
constexpr const char* WORKSPACE_ID = "0123456789abcdef0123456789abcdef";
constexpr auto CHILD_LIMIT = std::chrono::minutes(10);

void check(int result, const char* what) {
  if (result != SQLITE_OK && result != SQLITE_DONE) throw std::runtime_error(what);
}

void make_database(const fs::path& file, const std::string& state) {
  sqlite3* db = nullptr;
  check(sqlite3_open(file.c_str(), &db), "open");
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
    for (std::size_t j = 0; j < value.size(); j += 97)
      value[j] = static_cast<char>('a' + (i + j) % 26);
    sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
  }
  sqlite3_bind_text(insert, 1, recover::KEY.data(), static_cast<int>(recover::KEY.size()),
                    SQLITE_STATIC);
  sqlite3_bind_text(insert, 2, state.data(), static_cast<int>(state.size()), SQLITE_TRANSIENT);
  check(sqlite3_step(insert), "insert");
  sqlite3_finalize(insert);
  check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), "commit");
  check(sqlite3_close(db), "close");
}

std::string exchange_uuid(std::size_t n) { return "exchange-" + std::to_string(n); }

// The source's exchange `n` as the KV store keeps it; one of them holds a summary.
std::string exchange_record(std::size_t n) {
  JsonObject exchange{{"uuid", Json(exchange_uuid(n))},
                      {"conversationId", Json(SOURCE)},
                      {"request_message", Json(bench::prose(n, 600))},
                      {"response_text", Json(bench::prose(n + 3, 3'300))}};
  if (n == SUMMARY_AT) {
    exchange.push_back(
        {"request_nodes",
         Json(JsonArray{Json(JsonObject{
             {"type", Json(10)},
             {"text_node", Json(JsonObject{{"content", Json(bench::prose(1, 2'000))}})}})})});
  }
  return recover::dump_json(Json(std::move(exchange)));
}

// The source's "history:" record: one exchange pointer per exchange.
std::string history_record() {
  JsonArray pointers;
  for (std::size_t n = 0; n < SOURCE_EXCHANGES; ++n) {
    pointers.push_back(Json(JsonObject{{"chatItemType", Json("exchange-pointer")},
                                       {"exchangeUuid", Json(exchange_uuid(n))}}));
  }
  return recover::dump_json(
      Json(JsonObject{{"conversationId", Json(SOURCE)},
                      {"chatHistoryJson", Json(recover::dump_json(Json(std::move(pointers))))}}));
}

// The filler conversations of about KV_BYTES, then the source's records: a long
// history lies in the store, as the extension keeps it.
void make_kv_store(const fs::path& dir) {
  static_cast<void>(bench::build_store(dir, KV_BYTES));
  const auto db = bench::open_store(dir, false);
  leveldb::WriteOptions durable;
  durable.sync = true;
  for (std::size_t n = 0; n < SOURCE_EXCHANGES; ++n) {
    const std::string key = std::string("exchange:") + SOURCE + ":" + exchange_uuid(n);
    if (!db->Put(durable, key, exchange_record(n)).ok()) throw std::runtime_error("LevelDB put");
  }
  if (!db->Put(durable, std::string("history:") + SOURCE, history_record()).ok()) {
    throw std::runtime_error("LevelDB put");
  }
}

// A fake `ps` that lists no editor, first on this process's PATH.
void install_fake_ps(const fs::path& dir) {
  fs::create_directory(dir);
  const fs::path ps = dir / "ps";
  std::ofstream(ps) << "#!/bin/sh\nprintf 'PID COMMAND\\n1 init\\n2 bash\\n'\n";
  fs::permissions(ps, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string search = dir.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  if (::setenv("PATH", search.c_str(), 1) != 0) throw std::runtime_error("setenv");
}

void run_child(const std::string& program, const std::vector<std::string>& arguments) {
  const recover::RunResult result =
      recover::run_command(program, arguments, CHILD_LIMIT, std::size_t{1} << 20);
  if (result.status != recover::RunStatus::Exited || result.exit_code != 0) {
    throw std::runtime_error("child failed: " + program);
  }
}

std::uint64_t tree_bytes(const fs::path& dir) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The exchanges the recovered thread keeps, as the preview's summary records them.
std::string kept_exchanges(const surgery::ReplacementPreview& preview) {
  const recover::Json* kept = preview.summary.find("subsequent_exchanges");
  const recover::JsonInteger* count = kept == nullptr ? nullptr : kept->as_integer();
  if (count == nullptr) throw std::runtime_error("preview summary without subsequent_exchanges");
  return count->digits;
}

// The processor time this process has used so far, on all of its threads.
double processor_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One more preview and apply, with the time from each step of apply to the next.
void print_apply_steps(const fs::path& workspace, const fs::path& backups,
                       const recover::WorkspaceIdentity& identity) {
  constexpr const char* NAMES[] = {"guard",          "begin",       "check row",     "check KV",
                                   "locked plan",    "backup",      "copy KV",       "load backup",
                                   "before replace", "replace row", "before commit", "commit"};
  using Clock = std::chrono::steady_clock;
  // Each step's start, on the wall clock and in processor time of all threads.
  struct Mark {
    int step;
    Clock::time_point wall;
    double processor;
  };
  std::vector<Mark> marks;
  surgery::ContextHooks hooks;
  hooks.observer<surgery::ApplyStep>() = [&](surgery::ApplyStep step) {
    marks.push_back({static_cast<int>(step), Clock::now(), processor_seconds()});
  };
  const surgery::ReplacementPreview record = surgery::preview(workspace, SOURCE, REPLACEMENT);
  const Clock::time_point start = Clock::now();
  const surgery::AppliedReplacement applied = surgery::apply(
      workspace, SOURCE, REPLACEMENT, backups, record, identity,
      corvane::context_plan::DEFAULT_KEEP_LIMIT, recover::current_operating_system(), hooks);
  const Clock::time_point stop = Clock::now();
  marks.push_back({-1, stop, processor_seconds()});
  std::printf("apply by step (%.3f s; wall, then processor time of all threads):\n",
              std::chrono::duration<double>(stop - start).count());
  for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
    std::printf("  %-15s %8.3f s %8.3f s\n", NAMES[marks[i].step],
                std::chrono::duration<double>(marks[i + 1].wall - marks[i].wall).count(),
                marks[i + 1].processor - marks[i].processor);
  }
  bench::keep(surgery::restore(workspace, identity, SOURCE, fs::path(applied.backup_directory),
                               recover::RestoreMode::Write));
  fs::remove_all(backups);
}

// "--once" (`once`): one preview, apply and restore without the reference, for
// tracing.
void run_bench(bool once) {
  const ScratchDir scratch;
  const fs::path& base = scratch.path();
  install_fake_ps(base / "bin");
  const fs::path storage = base / "storage";
  const fs::path workspace = storage / WORKSPACE_ID;
  const fs::path kv = workspace / surgery::KV_STORE_PARENT / surgery::KV_STORE_NAME;
  const fs::path backups = base / "backups";
  fs::create_directories(kv.parent_path());
  std::ofstream(workspace / "workspace.json") << R"({"folder":"file:///home/user/project"})";
  // The source's own history in the state value is empty: it lies in the store.
  const bench::ChatStateShape shape{.source_exchanges = 0,
                                    .other_conversations = OTHER_CONVERSATIONS,
                                    .other_exchanges = OTHER_EXCHANGES};
  const std::size_t state_bytes = [&] {
    const std::string state = bench::chat_state(shape);
    make_database(workspace / "state.vscdb", state);
    return state.size();
  }();
  make_kv_store(kv);
  const bench::FileStats kv_stats = bench::file_stats(kv);
  const double database_mib = mib(fs::file_size(workspace / "state.vscdb"));
  const recover::WorkspaceIdentity identity = recover::inspect_workspace(workspace).second;
  run_child("sync", {});

  std::vector<double> preview_seconds;
  std::vector<double> apply_seconds;
  std::vector<double> restore_seconds;
  std::vector<double> copy_sync_seconds;
  surgery::ReplacementPreview record;
  const int runs = once ? 1 : REPETITIONS;
  // Each round times the transactions and then the reference, so that both meet
  // the same drift of the machine's speed.
  for (int i = 0; i < runs; ++i) {
    surgery::AppliedReplacement applied;
    preview_seconds.push_back(bench::median_seconds(
        1, [&] { record = surgery::preview(workspace, SOURCE, REPLACEMENT); }));
    apply_seconds.push_back(bench::median_seconds(1, [&] {
      applied = surgery::apply(workspace, SOURCE, REPLACEMENT, backups, record, identity);
    }));
    const fs::path folder(applied.backup_directory);
    restore_seconds.push_back(bench::median_seconds(1, [&] {
      bench::keep(
          surgery::restore(workspace, identity, SOURCE, folder, recover::RestoreMode::Write));
    }));
    fs::remove_all(backups);
    if (once) break;
    copy_sync_seconds.push_back(bench::median_seconds(
        1,
        [&] {
          run_child("cp", {"-r", workspace.string(), (base / "copy").string()});
          run_child("sync", {});
        },
        [&] { fs::remove_all(base / "copy"); }));
  }
  if (once) {
    std::printf("state value %.2f MiB: preview %.3f s, apply %.3f s, restore %.3f s\n",
                mib(state_bytes), preview_seconds[0], apply_seconds[0], restore_seconds[0]);
    print_apply_steps(workspace, backups, identity);
    return;
  }
  const double copy_sync = median(copy_sync_seconds);

  // Last: it hands freed memory back, which the timed runs would fault in again. One
  // more transaction of each kind, in the order and on the folders the timed runs use.
  surgery::ReplacementPreview peak_record;
  surgery::AppliedReplacement peak_applied;
  const double preview_peak = bench::added_peak_mib(
      [&] { peak_record = surgery::preview(workspace, SOURCE, REPLACEMENT); });
  const double apply_peak = bench::added_peak_mib([&] {
    peak_applied = surgery::apply(workspace, SOURCE, REPLACEMENT, backups, peak_record, identity);
  });
  const fs::path peak_folder(peak_applied.backup_directory);
  const double restore_peak = bench::added_peak_mib([&] {
    bench::keep(
        surgery::restore(workspace, identity, SOURCE, peak_folder, recover::RestoreMode::Write));
  });
  fs::remove_all(backups);

  const double preview_median = median(preview_seconds);
  const double apply_median = median(apply_seconds);
  const double restore_median = median(restore_seconds);
  std::printf(
      "workspace: state value %.2f MiB (%zu conversations; the source's %zu exchanges in the KV "
      "store, the recovered thread keeps %s); state.vscdb %.1f MiB (%zu other rows); KV store %.1f "
      "MiB in "
      "%zu files (%zu tables, %zu logs, largest %.1f MiB); %.1f MiB in all; median of %d rounds, "
      "each timing the transactions and then the reference\n",
      mib(state_bytes), shape.other_conversations + 1, SOURCE_EXCHANGES,
      kept_exchanges(record).c_str(), database_mib, OTHER_ROWS, mib(kv_stats.total),
      kv_stats.files.size(), kv_stats.tables, kv_stats.logs, mib(kv_stats.largest),
      mib(tree_bytes(workspace)), REPETITIONS);
  std::printf("cp -r + sync (child processes): %8.3f s\n", copy_sync);
  std::printf("preview:                        %8.3f s  (%.1fx cp -r + sync)\n", preview_median,
              preview_median / copy_sync);
  std::printf("apply:                          %8.3f s  (%.1fx cp -r + sync)\n", apply_median,
              apply_median / copy_sync);
  std::printf("restore (written back):         %8.3f s  (%.1fx cp -r + sync)\n", restore_median,
              restore_median / copy_sync);
  const double state_mib = mib(state_bytes);
  std::printf("peak memory each transaction adds (one more run of each, after the timed runs):\n");
  std::printf("  preview:                      %8.1f MiB  (%.1fx the state value)\n", preview_peak,
              preview_peak / state_mib);
  std::printf("  apply:                        %8.1f MiB  (%.1fx the state value)\n", apply_peak,
              apply_peak / state_mib);
  std::printf("  restore (written back):       %8.1f MiB  (%.1fx the state value)\n", restore_peak,
              restore_peak / state_mib);
}

}  // namespace

int main(int argc, char** argv) {
  // As the window runs: freed memory is kept for the next run.
  corvane::recover::keep_freed_memory();
  try {
    run_bench(argc > 1 && std::string(argv[1]) == "--once");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_surgery: %s\n", error.what());
    return 1;
  }
  return 0;
}
