// Workspace discovery over a storage root of 1,000 small workspaces and one with
// an 8 MiB state value of 5,000 conversations.
//
// The assessment runs the process guard before every workspace. To show what the
// discovery code itself costs, the guard runs against a trivial fake `ps` put
// first on PATH, whose cost is measured and reported on its own, beside the cost of
// one real listing. The scan of the large workspace is compared with RapidJSON
// parsing the same state value (the envelope, then the graph text inside it) in the
// same run, and the peak memory one scan of it adds is set against the value's size.
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "discovery/assessment.h"
#include "discovery/candidates.h"
#include "discovery/native_state.h"
#include "discovery/scan.h"
#include "discovery/storage_roots.h"
#include "peak_memory.h"
#include "recover/base/digest.h"
#include "recover/base/errors.h"
#include "recover/base/json.h"
#include "recover/graph_reference.h"
#include "recover/platform/memory_reuse.h"
#include "recover/process_guard.h"
#include "recover/quarantine_plan.h"
#include "recover/state_value.h"
#include "recover/workspace_paths.h"
#include "scratch.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
namespace discovery = corvane::discovery;
namespace recover = corvane::recover;
using corvane::bench::keep;
using corvane::bench::median_seconds;
using corvane::bench::ScratchDir;
using corvane::bench::write_text;

constexpr std::size_t SMALL_WORKSPACES = 1000;
constexpr std::size_t LARGE_CONVERSATIONS = 5000;
constexpr std::size_t LARGE_BYTES = std::size_t{8} << 20;
constexpr std::size_t EXCHANGES = 12;  // per conversation of the large value

// state.vscdb with the editor's ItemTable holding the extension's row.
void write_database(const fs::path& file, const std::string& state) {
  corvane::bench::write_state_database(
      file, state,
      "PRAGMA synchronous=OFF;"
      "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)");
}

std::string conversation_id(std::size_t n) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08zx-0000-4000-8000-%012zx", n, n * 7919);
  return buffer;
}

// A state value shaped like the extension's: a conversation map whose
// conversations have an id, a title, two dates and `exchanges` exchanges of a
// request and a response, each response lengthened by `padding` characters.
std::string make_state(std::size_t conversations, std::size_t exchanges, std::size_t padding) {
  std::vector<std::string> records;
  const auto add = [&records](std::string record) {
    records.push_back(std::move(record));
    return recover::encode_graph_reference(records.size() - 1);
  };
  const std::string conversation_keys =
      add("a|" + add("id") + "|" + add("name") + "|" + add("createdAtIso") + "|" +
          add("lastInteractedAt") + "|" + add("chatHistory"));
  const std::string exchange_keys =
      add("a|" + add("request_message") + "|" + add("response_text") + "|" + add("status"));
  const std::string status = add("success");

  std::string map_keys = "a|";
  std::string map_values;
  for (std::size_t c = 0; c < conversations; ++c) {
    const std::string id = add(conversation_id(c));
    const std::string name = add("Conversation " + std::to_string(c) + " \"draft\" \u00e9");
    const std::string created = add("2024-05-01T12:00:00.000Z");
    const std::string touched = add("n|" + recover::encode_graph_reference(1714564800000 + c));
    std::string history = "a|";
    for (std::size_t e = 0; e < exchanges; ++e) {
      const std::string request = add("Item " + std::to_string(e) + "?\n");
      const std::string response =
          add("It holds \"" + std::to_string(e) + "\": " + std::string(padding, 'x'));
      if (e != 0) history += '|';
      history += add("o|" + exchange_keys + "|" + request + "|" + response + "|" + status);
    }
    const std::string chat = add(history);
    if (c != 0) map_keys += '|';
    map_keys += id;
    const std::string conversation = add("o|" + conversation_keys + "|" + id + "|" + name + "|" +
                                         created + "|" + touched + "|" + chat);
    map_values += '|';
    map_values += conversation;
  }
  const std::string map = add("o|" + add(map_keys) + map_values);
  const std::string root =
      add("o|" + add("a|" + add("conversations") + "|" + add("currentConversationId")) + "|" + map +
          "|_");
  recover::JsonArray table(records.begin(), records.end());
  const recover::Json compressed(recover::JsonArray{recover::Json(std::move(table)), root});
  return recover::dump_json(recover::Json(recover::JsonObject{
      {"webviewState", recover::Json(recover::dump_json(compressed))}, {"version", 3}}));
}

// The padding that brings the large state value closest to LARGE_BYTES.
std::size_t large_padding() {
  const std::size_t base = make_state(LARGE_CONVERSATIONS, EXCHANGES, 0).size();
  const std::size_t per_character = LARGE_CONVERSATIONS * EXCHANGES;
  return LARGE_BYTES > base ? (LARGE_BYTES - base) / per_character : 0;
}

fs::path make_workspace(const fs::path& root, std::size_t n, const std::string& state) {
  char name[40];
  std::snprintf(name, sizeof name, "%032zx", n);
  const fs::path directory = root / name;
  fs::create_directory(directory);
  write_text(directory / "workspace.json",
             R"({"folder":"file:///home/me/project-)" + std::to_string(n) + R"("})");
  write_database(directory / "state.vscdb", state);
  return directory;
}

// The time of one guard run with the current PATH, and whether it passed.
double guard_seconds(int runs, bool& passed) {
  passed = true;
  return median_seconds(runs, [&] {
    try {
      recover::assert_app_closed();
    } catch (const recover::RecoveryError&) {
      passed = false;
    }
  });
}

// RapidJSON's parse of the envelope alone, without its graph text.
double rapidjson_envelope_seconds(const std::string& state) {
  std::optional<rapidjson::Document> envelope;
  return median_seconds(
      7, [&] { envelope.emplace().Parse(state.data(), state.size()); }, [&] { envelope.reset(); });
}

// Scans the large workspace and its parts, and parses its state value with
// RapidJSON, in the same run.
void report_large(const char* allocator, const fs::path& large, const std::string& large_state) {
  constexpr int RUNS = 7;
  // The scan and the reference it is held against take turns, so that both meet
  // the same drift of the machine's speed.
  std::optional<rapidjson::Document> reference_envelope;
  std::optional<rapidjson::Document> graph;
  const std::vector<double> turns = corvane::bench::interleaved_medians(
      RUNS, {
                {[&] { keep(discovery::scan_workspace(large)); }},
                {[&] {
                   reference_envelope.emplace().Parse(large_state.data(), large_state.size());
                   const rapidjson::Value& text = (*reference_envelope)["webviewState"];
                   graph.emplace().Parse(text.GetString(), text.GetStringLength());
                 },
                 [&] {
                   reference_envelope.reset();
                   graph.reset();
                 }},
            });
  const double scan_large = turns[0];
  const double rapid_both = turns[1];
  const double identity_time =
      median_seconds(RUNS, [&] { keep(discovery::workspace_identity(large)); });
  const double read_time =
      median_seconds(RUNS, [&] { keep(discovery::read_native_state(large / "state.vscdb")); });
  // The parts of the scan after the row, each as the scan runs it: the value read
  // once, its candidates, the inspection of the first, and the hash beside them.
  const double state_time =
      median_seconds(RUNS, [&] { keep(recover::StateValue(large_state).graph().size()); });
  const recover::StateValue state(large_state);
  const double candidates_time =
      median_seconds(RUNS, [&] { keep(discovery::candidates_from_state(state)); });
  const std::string first = discovery::candidates_from_state(state).front().conversation;
  const double inspect_time = median_seconds(RUNS, [&] { keep(recover::inspect(state, first)); });
  const double hash_time = median_seconds(RUNS, [&] { keep(recover::value_hash(large_state)); });
  const double load_json_time = median_seconds(RUNS, [&] {
    const recover::Json envelope = recover::load_json(large_state);
    keep(recover::load_json(*envelope.find("webviewState")->as_text()));
  });
  const double rapid_envelope = rapidjson_envelope_seconds(large_state);

  std::printf(
      "\nLarge workspace, %s: state value %.2f MiB, %zu conversations (median of %d runs; the "
      "scan and the RapidJSON parse of the envelope and its graph text taken in turns)\n",
      allocator, static_cast<double>(large_state.size()) / (1024.0 * 1024.0), LARGE_CONVERSATIONS,
      RUNS);
  std::printf(
      "  scan_workspace %.1f ms = identity %.1f + row %.1f + state value read %.1f + candidates "
      "%.1f + quarantine inspection %.1f + identity again %.1f (sum %.1f); the value hash, "
      "%.1f ms, is taken on a second thread beside the read\n",
      scan_large * 1e3, identity_time * 1e3, read_time * 1e3, state_time * 1e3,
      candidates_time * 1e3, inspect_time * 1e3, identity_time * 1e3,
      (2 * identity_time + read_time + state_time + candidates_time + inspect_time) * 1e3,
      hash_time * 1e3);
  std::printf(
      "  RapidJSON parse of the envelope and its graph text %.1f ms: ratio %.2f (goal <= "
      "2)\n",
      rapid_both * 1e3, scan_large / rapid_both);
  std::printf("  RapidJSON parse of the envelope alone %.1f ms: ratio %.2f\n", rapid_envelope * 1e3,
              scan_large / rapid_envelope);
  std::printf(
      "  recover::load_json of the envelope and its graph text as trees %.1f ms (%.2f x "
      "RapidJSON)\n",
      load_json_time * 1e3, load_json_time / rapid_both);
}

}  // namespace

int main() {
  // Freed memory is kept while the workspaces are built; each large-workspace block
  // below sets the allocator as one of the programs runs.
  corvane::recover::keep_freed_memory();
  const ScratchDir scratch;
  const fs::path root = scratch.path() / "workspaceStorage";
  fs::create_directory(root);

  // The trivial fake listing.
  const fs::path fake = scratch.path() / "fake-bin";
  fs::create_directory(fake);
  write_text(fake / "ps", "#!/bin/sh\nprintf 'init\\nbash\\n'\n");
  fs::permissions(fake / "ps", fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  const char* inherited = std::getenv("PATH");
  const std::string real_path = inherited != nullptr ? inherited : "/usr/bin:/bin";
  const std::string fake_path = fake.string() + ":" + real_path;

  std::printf("Building %zu small workspaces and one of %zu conversations...\n", SMALL_WORKSPACES,
              LARGE_CONVERSATIONS);
  const std::string small_state = make_state(3, 4, 40);
  for (std::size_t n = 0; n < SMALL_WORKSPACES; ++n) make_workspace(root, n, small_state);
  const std::string large_state = make_state(LARGE_CONVERSATIONS, EXCHANGES, large_padding());
  const fs::path large = make_workspace(root, SMALL_WORKSPACES, large_state);

  // One real listing, then the fake one that the rest of the run uses.
  bool real_passed = true;
  const double real_listing = guard_seconds(5, real_passed);
  setenv("PATH", fake_path.c_str(), 1);
  bool fake_passed = true;
  const double fake_listing = guard_seconds(51, fake_passed);
  if (!fake_passed) throw std::runtime_error("the fake listing refused");

  std::vector<discovery::Workspace> workspaces;
  const double discover_time = median_seconds(3, [&] { workspaces = discovery::discover(root); });
  std::vector<discovery::Workspace> small(workspaces.begin(), workspaces.end());
  std::erase_if(small, [&](const discovery::Workspace& w) { return w.storage == large; });
  if (small.size() != SMALL_WORKSPACES) throw std::runtime_error("discovery missed workspaces");

  std::vector<discovery::WorkspaceAssessment> assessments;
  const double assess_time =
      median_seconds(3, [&] { assessments = discovery::assess_workspaces(small, 1000); });
  const double scan_small_time = median_seconds(3, [&] {
    for (const discovery::Workspace& w : small) keep(discovery::scan_workspace(w.storage));
  });

  const double per_workspace = assess_time / static_cast<double>(SMALL_WORKSPACES);
  const double scan_per_workspace = scan_small_time / static_cast<double>(SMALL_WORKSPACES);
  std::printf("\nProcess listing: real ps %.2f ms per run (%s); fake ps %.2f ms per run\n",
              real_listing * 1e3, real_passed ? "passed" : "refused: an editor-like process runs",
              fake_listing * 1e3);
  std::printf("discover over %zu entries: %.1f ms (%.1f us per entry; one guard run included)\n",
              workspaces.size(), discover_time * 1e3,
              discover_time * 1e6 / static_cast<double>(workspaces.size()));
  std::printf(
      "assess_workspaces of %zu small workspaces with the fake ps: %.1f ms, %.2f ms per "
      "workspace\n",
      SMALL_WORKSPACES, assess_time * 1e3, per_workspace * 1e3);
  std::printf(
      "  assessment excluding the process listing (the scan of each workspace): %.3f ms "
      "per workspace\n",
      scan_per_workspace * 1e3);
  std::printf("  with the real ps: about %.2f ms per workspace, %.0f%% of it the listing\n",
              (scan_per_workspace + real_listing) * 1e3,
              100.0 * real_listing / (scan_per_workspace + real_listing));

  // The large workspace, first with the allocator as it comes: large blocks are
  // handed back to the kernel when freed, so every run pays for fresh pages. Then
  // with freed memory kept for reuse, which shows the steady cost of the code.
  corvane::recover::return_freed_memory();
  report_large("freed memory handed back, as the command-line program runs", large, large_state);
  corvane::recover::keep_freed_memory();
  report_large("freed memory kept, as the window runs", large, large_state);

  // Last: it hands freed memory back, which the timed runs would fault in again.
  const double peak =
      corvane::bench::added_peak_mib([&] { keep(discovery::scan_workspace(large)); });
  const double state_mib = static_cast<double>(large_state.size()) / (1024.0 * 1024.0);
  std::printf(
      "\nPeak memory one scan_workspace of the large workspace adds: %.1f MiB = %.1fx the state "
      "value (%.2f MiB)\n",
      peak, peak / state_mib, state_mib);
  return 0;
}
