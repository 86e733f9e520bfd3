// The context replacement transactions on a large workspace: a KV store of about
// 256 MiB written by the LevelDB library and a state.vscdb of about 50 MiB (many
// other ItemTable rows). preview, apply and restore (with the change written back)
// are timed next to `cp -r` of the same files plus `sync`, run as child processes
// in the same run.
//
// The transactions run as the window runs them: the process listing (a fake `ps`
// first on PATH, so the figures do not depend on how many processes the machine
// has), every fingerprint of the KV store, the backup with its KV copy, every
// digest and every fsync are part of the cost.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kv_bench_store.h"
#include "recover/base/json.h"
#include "recover/graph.h"
#include "recover/platform/memory_reuse.h"
#include "recover/platform/run_command.h"
#include "recover/workspace_paths.h"
#include "surgery/kv_store.h"
#include "surgery/transactions.h"
#include "surgery_plan/codec.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
namespace recover = corvane::recover;
namespace surgery = corvane::surgery;
namespace bench = corvane::bench;
using recover::Json;
using recover::JsonArray;
using recover::JsonObject;

constexpr int REPETITIONS = 3;
constexpr std::uint64_t KV_BYTES = std::uint64_t{256} << 20;
constexpr std::size_t OTHER_ROWS = 12'800;
constexpr std::size_t ROW_BYTES = 4'000;  // 12,800 rows of 4,000 bytes: about 50 MiB
constexpr std::size_t SOURCE_EXCHANGES = 120;
constexpr std::size_t SUMMARY_AT = 40;
constexpr const char* SOURCE = "3f2b8c1e-5a4d-4e6f-9b7a-1c2d3e4f5a6b";
constexpr const char* BEFORE = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char* AFTER = "f0e1d2c3-b4a5-4968-8776-655443322110";
constexpr const char* REPLACEMENT = "9c8b7a6d-5e4f-4321-9fed-cba987654321";
constexpr const char* WORKSPACE_ID = "0123456789abcdef0123456789abcdef";
constexpr auto CHILD_LIMIT = std::chrono::minutes(10);

void check(int result, const char* what) {
  if (result != SQLITE_OK && result != SQLITE_DONE) throw std::runtime_error(what);
}

// Prose of about `length` bytes.
std::string prose(std::size_t seed, std::size_t length) {
  static constexpr const char* WORDS[] = {"parser",   "value", "returns",  "the",   "cursor",
                                          "function", "test",  "refactor", "array", "object"};
  std::string out;
  for (std::size_t i = seed; out.size() < length; ++i) {
    out += WORDS[(i * 7 + seed) % 10];
    out += i % 12 == 11 ? '\n' : ' ';
  }
  out.resize(length);
  return out;
}

std::string exchange_uuid(std::size_t n) { return "exchange-" + std::to_string(n); }

// The source's exchange `n` as the KV store keeps it; one of them holds a summary.
std::string exchange_record(std::size_t n) {
  JsonObject exchange{{"uuid", Json(exchange_uuid(n))},
                      {"conversationId", Json(SOURCE)},
                      {"request_message", Json(prose(n, 600))},
                      {"response_text", Json(prose(n + 3, 3'300))}};
  if (n == SUMMARY_AT) {
    exchange.push_back(
        {"request_nodes",
         Json(JsonArray{Json(
             JsonObject{{"type", Json(10)},
                        {"text_node", Json(JsonObject{{"content", Json(prose(1, 2'000))}})}})})});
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

Json small_conversation(const char* id) {
  return Json(JsonObject{
      {"id", Json(id)},
      {"name", Json("Other")},
      {"chatHistory", Json(JsonArray{Json(JsonObject{{"request_message", Json("Hi")},
                                                     {"response_text", Json("Hello")}})})}});
}

// Three saved conversations, AFTER selected; the source's history lies in the KV
// store.
std::string state_value() {
  const Json source(JsonObject{{"id", Json(SOURCE)},
                               {"name", Json("Parser refactor")},
                               {"createdAtIso", Json("2024-05-01T09:00:00.000Z")},
                               {"lastInteractedAtIso", Json("2024-05-02T17:30:00.000Z")},
                               {"chatHistory", Json(JsonArray{})}});
  const Json root(
      JsonObject{{"conversations", Json(JsonObject{{BEFORE, small_conversation(BEFORE)},
                                                   {SOURCE, source},
                                                   {AFTER, small_conversation(AFTER)}})},
                 {"currentConversationId", Json(AFTER)}});
  recover::Graph graph(Json(JsonArray{Json(JsonArray{Json("o|")}), Json("0")}));
  const std::string reference = corvane::surgery_plan::encode(graph, root);
  return recover::dump_json(Json(JsonObject{{"webviewState", Json(graph.dump(reference))}}));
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
  sqlite3_bind_text(insert, 1, "memento/webviewView.corvane-chat", -1, SQLITE_STATIC);
  sqlite3_bind_text(insert, 2, state.data(), static_cast<int>(state.size()), SQLITE_TRANSIENT);
  check(sqlite3_step(insert), "insert");
  sqlite3_finalize(insert);
  check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), "commit");
  check(sqlite3_close(db), "close");
}

// The filler conversations of about KV_BYTES, then the source's records.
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

}  // namespace

int main(int argc, char** argv) {
  // As the programs run: freed memory is kept for the next run.
  corvane::recover::keep_freed_memory();
  // "--once": one preview, apply and restore without the reference, for tracing.
  const bool once = argc > 1 && std::string(argv[1]) == "--once";
  std::string pattern = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path base = pattern;
  install_fake_ps(base / "bin");
  const fs::path storage = base / "storage";
  const fs::path workspace = storage / WORKSPACE_ID;
  const fs::path kv = workspace / surgery::KV_STORE_PARENT / surgery::KV_STORE_NAME;
  const fs::path backups = base / "backups";
  fs::create_directories(kv.parent_path());
  std::ofstream(workspace / "workspace.json") << R"({"folder":"file:///home/user/project"})";
  make_database(workspace / "state.vscdb", state_value());
  make_kv_store(kv);
  const bench::FileStats kv_stats = bench::file_stats(kv);
  const double database_mib = mib(fs::file_size(workspace / "state.vscdb"));
  const recover::WorkspaceIdentity identity = recover::inspect_workspace(workspace).second;
  run_child("sync", {});

  std::vector<double> preview_seconds;
  std::vector<double> apply_seconds;
  std::vector<double> restore_seconds;
  const int runs = once ? 1 : REPETITIONS;
  for (int i = 0; i < runs; ++i) {
    surgery::ReplacementPreview record;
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
  }
  if (once) {
    std::printf("preview %.3f s, apply %.3f s, restore %.3f s\n", preview_seconds[0],
                apply_seconds[0], restore_seconds[0]);
    fs::remove_all(base);
    return 0;
  }
  const double copy_sync = bench::median_seconds(
      REPETITIONS,
      [&] {
        run_child("cp", {"-r", workspace.string(), (base / "copy").string()});
        run_child("sync", {});
      },
      [&] { fs::remove_all(base / "copy"); });

  const double preview_median = median(preview_seconds);
  const double apply_median = median(apply_seconds);
  const double restore_median = median(restore_seconds);
  std::printf(
      "workspace: state.vscdb %.1f MiB (%zu other rows); KV store %.1f MiB in %zu files (%zu "
      "tables, %zu logs, largest %.1f MiB); %.1f MiB in all; median of %d runs\n",
      database_mib, OTHER_ROWS, mib(kv_stats.total), kv_stats.files.size(), kv_stats.tables,
      kv_stats.logs, mib(kv_stats.largest), mib(tree_bytes(workspace)), REPETITIONS);
  std::printf("cp -r + sync (child processes): %8.3f s\n", copy_sync);
  std::printf("preview:                        %8.3f s  (%.1fx cp -r + sync)\n", preview_median,
              preview_median / copy_sync);
  std::printf("apply:                          %8.3f s  (%.1fx cp -r + sync)\n", apply_median,
              apply_median / copy_sync);
  std::printf("restore (written back):         %8.3f s  (%.1fx cp -r + sync)\n", restore_median,
              restore_median / copy_sync);
  fs::remove_all(base);
  return 0;
}
