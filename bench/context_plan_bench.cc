// The context replacement planner on a large state value: a source conversation of
// 500 exchanges whose body comes near the 2 MiB limit, among conversations that
// are carried undecoded, against RapidJSON's DOM parse of the same state value (the
// envelope and its graph text) in the same run; and the peak memory a plan adds to
// the value it reads.
#include <rapidjson/document.h>
#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "context_plan/plan.h"
#include "context_plan/plan_v1.h"
#include "peak_memory.h"
#include "recover/base/json.h"
#include "recover/graph.h"
#include "recover/platform/memory_reuse.h"
#include "recover/quarantine_plan.h"
#include "recover/state_value.h"
#include "surgery_plan/codec.h"
#include "timing.h"

namespace {

using corvane::bench::keep;
using corvane::bench::median_seconds;
namespace recover = corvane::recover;
namespace surgery_plan = corvane::surgery_plan;
namespace context_plan = corvane::context_plan;
using recover::Json;
using recover::JsonArray;
using recover::JsonObject;

constexpr std::size_t SOURCE_EXCHANGES = 500;
constexpr std::size_t OTHER_CONVERSATIONS = 155;
constexpr std::size_t OTHER_EXCHANGES = 40;
constexpr const char* SOURCE = "3f2b8c1e-5a4d-4e6f-9b7a-1c2d3e4f5a6b";
constexpr const char* REPLACEMENT = "9c8b7a6d-5e4f-4321-9fed-cba987654321";

std::string conversation_id(std::size_t n) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08zx-0000-4000-8000-%012zx", n, n * 7919);
  return buffer;
}

// Prose of about `length` bytes: lines of words with a quote now and then.
std::string prose(std::size_t seed, std::size_t length) {
  static constexpr const char* WORDS[] = {"parser",   "value", "returns",  "the",   "\"cursor\"",
                                          "function", "test",  "refactor", "array", "object"};
  std::string out;
  for (std::size_t i = seed; out.size() < length; ++i) {
    out += WORDS[(i * 7 + seed) % 10];
    out += i % 12 == 11 ? '\n' : ' ';
  }
  out.resize(length);
  return out;
}

Json exchange(std::size_t n, std::size_t request_bytes, std::size_t response_bytes) {
  return Json(JsonObject{{"request_message", Json(prose(n, request_bytes))},
                         {"response_text", Json(prose(n + 3, response_bytes))},
                         {"status", Json("success")},
                         {"seen_state", Json("seen")}});
}

Json source_conversation() {
  JsonArray history;
  for (std::size_t i = 0; i < SOURCE_EXCHANGES; ++i) {
    Json item = exchange(i, 600, 3300);
    if (i == 0) {
      item.as_object()->push_back(
          {"request_nodes",
           Json(JsonArray{Json(JsonObject{
               {"type", Json(10)},
               {"history_summary_node",
                Json(JsonObject{{"summary_text", Json(prose(1, 2000))},
                                {"history_middle_abridged_text", Json(prose(2, 4000))}})}})})});
    }
    history.push_back(std::move(item));
  }
  return Json(JsonObject{{"id", Json(SOURCE)},
                         {"name", Json("Parser refactor")},
                         {"createdAtIso", Json("2024-05-01T09:00:00.000Z")},
                         {"lastInteractedAtIso", Json("2024-05-02T17:30:00.000Z")},
                         {"chatHistory", Json(std::move(history))}});
}

Json other_conversation(std::size_t n) {
  JsonArray history;
  for (std::size_t i = 0; i < OTHER_EXCHANGES; ++i) history.push_back(exchange(n + i, 80, 300));
  return Json(JsonObject{{"id", Json(conversation_id(n))},
                         {"name", Json("Conversation " + std::to_string(n))},
                         {"createdAtIso", Json("2024-04-01T09:00:00.000Z")},
                         {"chatHistory", Json(std::move(history))}});
}

// The state value: the source in the middle of the map and selected, each
// conversation encoded with a budget of its own.
std::string make_state() {
  recover::Graph graph(Json(JsonArray{Json(JsonArray{Json("o|")}), Json("0")}));
  surgery_plan::Fields map;
  for (std::size_t n = 0; n < OTHER_CONVERSATIONS; ++n) {
    if (n == OTHER_CONVERSATIONS / 2) {
      map.push_back({SOURCE, surgery_plan::encode(graph, source_conversation())});
    }
    map.push_back({conversation_id(n), surgery_plan::encode(graph, other_conversation(n))});
  }
  const surgery_plan::Fields root = {
      {"conversations", surgery_plan::object_refs(graph, map)},
      {"currentConversationId", surgery_plan::encode(graph, Json(SOURCE))},
      {"pins", surgery_plan::encode(graph, Json(JsonArray{Json(SOURCE)}))},
      {"messageQueue", surgery_plan::encode(graph, Json(JsonArray{}))},
  };
  const std::string reference = surgery_plan::object_refs(graph, root);
  return recover::dump_json(Json(JsonObject{{"webviewState", Json(graph.dump(reference))}}));
}

// RapidJSON's DOM parse of a state value's envelope and then of its graph text.
double rapidjson_seconds(int runs, const std::string& state) {
  std::optional<rapidjson::Document> envelope;
  std::optional<rapidjson::Document> graph;
  return median_seconds(
      runs,
      [&] {
        envelope.emplace().Parse(state.data(), state.size());
        const rapidjson::Value& text = (*envelope)["webviewState"];
        graph.emplace().Parse(text.GetString(), text.GetStringLength());
      },
      [&] {
        envelope.reset();
        graph.reset();
      });
}

// Minor and major page faults of this process so far.
long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

}  // namespace

int main() {
  // As the programs run: freed memory is kept for the next run.
  corvane::recover::keep_freed_memory();
  constexpr int RUNS = 11;
  const std::string state = make_state();
  const corvane::kv_readonly::ConversationRecords records;
  const Json keep_limit(500);
  const auto plan = [&] {
    return context_plan::plan_replacement(state, SOURCE, records, REPLACEMENT, keep_limit);
  };
  // The first plan meets a cold allocator, as a preview does; the median is of
  // the plans after it, as the apply and the undo of that preview are.
  const long faults_before = page_faults();
  const auto cold_start = std::chrono::steady_clock::now();
  keep(plan());
  const double cold =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - cold_start).count();
  const long cold_faults = page_faults() - faults_before;
  const double ours = median_seconds(RUNS, [&] { keep(plan()); });
  const long faults = (page_faults() - faults_before - cold_faults) / RUNS;
  const double first_mode = median_seconds(RUNS, [&] {
    keep(context_plan::v1::plan_replacement(state, SOURCE, records, REPLACEMENT, keep_limit));
  });

  const context_plan::ReplacementPlan result = plan();
  const double read = median_seconds(RUNS, [&] { keep(recover::StateValue(state)); });
  const double verify = median_seconds(RUNS, [&] {
    recover::verify_rewritten(result.state_value, SOURCE, context_plan::record_json(result.record));
  });

  const double rapid = rapidjson_seconds(RUNS, state);
  const double rapid_out = rapidjson_seconds(RUNS, result.state_value);
  // Last: it hands freed memory back, which the timed runs would fault in again.
  const double peak = corvane::bench::added_peak_mib([&] { keep(plan()); });

  const auto mib = [](std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); };
  std::printf(
      "Context replacement plan (median of %d runs; ratios to RapidJSON's parse of the "
      "envelope and its graph text, goal <= 5)\n",
      RUNS);
  std::printf(
      "  state value %.2f MiB in, %.2f MiB out (limit 8.00); %zu conversations; source of %zu "
      "exchanges, body %.2f MiB (limit 2.00)\n",
      mib(state.size()), mib(result.state_value.size()), OTHER_CONVERSATIONS + 1,
      result.record.original_exchanges, mib(result.record.context_bytes));
  std::printf(
      "  plan_replacement %.1f ms; RapidJSON parse of the value read %.1f ms: ratio %.2f; of the "
      "value written %.1f ms: ratio %.2f\n",
      ours * 1e3, rapid * 1e3, ours / rapid, rapid_out * 1e3, ours / rapid_out);
  std::printf(
      "  parts: state value read %.1f ms, verify_rewritten %.1f ms; %ld page faults per plan\n",
      read * 1e3, verify * 1e3, faults);
  std::printf("  the first plan of the run: %.1f ms, %ld page faults\n", cold * 1e3, cold_faults);
  std::printf(
      "  peak memory a plan adds to the state value it is given: %.1f MiB = %.1fx the value "
      "(goal <= 8)\n",
      peak, peak / mib(state.size()));
  std::printf("  the saved-summary-context-v1 planner %.1f ms: ratio %.2f (to the value read)\n",
              first_mode * 1e3, first_mode / rapid);
  return 0;
}
