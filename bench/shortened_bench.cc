// The shortened replacement planner on a conversation of 2,000 exchanges with tool
// calls, in a state value of about 7 MiB: the largest size for which the new state
// value (the old table plus the replacement) still fits the 8 MiB output limit.
//
// Two shapes of the same size are planned with the default limit of 200:
//   first fit:  2,000 exchanges of equal size; the first attempt fits.
//   retries:    the last 200 exchanges are large, so the attempts at 200 (replacement
//               limit), 100 and 50 (output limit) are refused and the one at 25
//               fits: three retries, each parsing the state value afresh.
// Both are printed next to RapidJSON parsing the same state value (the envelope,
// then the graph text inside it) in the same run.
#include <malloc.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "recover/base/json.h"
#include "recover/platform/memory_reuse.h"
#include "surgery_plan/codec.h"
#include "surgery_plan/shortened.h"
#include "timing.h"

namespace {

namespace recover = corvane::recover;
namespace surgery_plan = corvane::surgery_plan;
using corvane::bench::keep;
using corvane::bench::median_seconds;
using recover::Json;
using recover::JsonArray;
using recover::JsonObject;

constexpr std::size_t EXCHANGES = 2000;
constexpr std::size_t RECENT = 200;                // the exchanges of the default keep window
constexpr std::size_t RECENT_RETRY_BYTES = 25000;  // a recent exchange's text in the retry shape
constexpr std::size_t TARGET_BYTES = 7400000;
constexpr int RUNS = 5;

const std::string SOURCE = "11111111-1111-4111-8111-111111111111";
const std::string OTHER = "22222222-2222-4222-8222-222222222222";
const std::string REPLACEMENT = "33333333-3333-4333-8333-333333333333";

// Exchange i: a request and a response of `text` characters; an even exchange
// calls tool i/2, the next one carries its result.
Json make_exchange(std::size_t i, std::size_t text) {
  const std::string tool = "tool-" + std::to_string(i / 2);
  JsonArray request_nodes;
  JsonArray output_nodes = {Json(JsonObject{
      {"type", Json(0)}, {"text_node", Json(JsonObject{{"content", Json("Working on it")}})}})};
  if (i % 2 == 0) {
    output_nodes.push_back(Json(JsonObject{
        {"type", Json(5)},
        {"tool_use", Json(JsonObject{{"tool_use_id", Json(tool)},
                                     {"tool_name", Json("read_file")},
                                     {"input_json", Json("{\"path\":\"src/file.cc\"}")}})}}));
  } else {
    request_nodes.push_back(Json(JsonObject{
        {"type", Json(1)},
        {"tool_result_node",
         Json(JsonObject{{"tool_use_id", Json(tool)}, {"content", Json("file contents")}})}}));
  }
  return Json(JsonObject{
      {"request_message", Json("Question " + std::to_string(i))},
      {"response_text", Json(std::string(text, 'a' + static_cast<char>(i % 26)))},
      {"request_id", Json("req-" + std::to_string(i))},
      {"structured_request_nodes", Json(std::move(request_nodes))},
      {"structured_output_nodes", Json(std::move(output_nodes))},
      {"model_id", Json("model-1")},
      {"timestamp", Json("2024-05-01T12:00:00.000Z")},
      {"status", Json("success")},
  });
}

// The state value: the source conversation with `old_text` characters per exchange
// before the last RECENT and `recent_text` in them, and a small second conversation.
std::string make_state(std::size_t old_text, std::size_t recent_text) {
  JsonArray history;
  JsonObject states;
  for (std::size_t i = 0; i < EXCHANGES; ++i) {
    history.push_back(make_exchange(i, i + RECENT < EXCHANGES ? old_text : recent_text));
    if (i % 2 == 0) {
      const std::string tool = "tool-" + std::to_string(i / 2);
      states.push_back(
          {"req-" + std::to_string(i) + ";" + tool,
           Json(JsonObject{
               {"phase", Json("completed")}, {"toolUseId", Json(tool)}, {"result", Json("ok")}})});
    }
  }
  const Json source = Json(JsonObject{{"id", Json(SOURCE)},
                                      {"name", Json("A long conversation")},
                                      {"createdAtIso", Json("2024-05-01T12:00:00.000Z")},
                                      {"isPinned", Json(false)},
                                      {"chatHistory", Json(std::move(history))},
                                      {"toolUseStates", Json(std::move(states))}});
  const Json other = Json(JsonObject{
      {"id", Json(OTHER)}, {"name", Json("Another")}, {"chatHistory", Json(JsonArray{})}});
  const Json root =
      Json(JsonObject{{"conversations", Json(JsonObject{{SOURCE, source}, {OTHER, other}})},
                      {"currentConversationId", Json(SOURCE)},
                      {"pins", Json(JsonArray{Json(SOURCE)})}});

  recover::Graph graph(Json(JsonArray{Json(JsonArray{Json("o|")}), Json("0")}));
  const std::string reference = surgery_plan::encode(graph, root);
  return recover::dump_json(
      Json(JsonObject{{"webviewState", Json(graph.dump(reference))}, {"version", Json(1)}}));
}

double rapidjson_parse_seconds(const std::string& state) {
  std::optional<rapidjson::Document> envelope;
  std::optional<rapidjson::Document> graph;
  return median_seconds(
      7,
      [&] {
        envelope.emplace().Parse(state.data(), state.size());
        const rapidjson::Value& text = (*envelope)["webviewState"];
        graph.emplace().Parse(text.GetString(), text.GetStringLength());
        if (graph->HasParseError()) throw std::runtime_error("RapidJSON parse failed");
      },
      [&] {
        envelope.reset();
        graph.reset();
      });
}

void report(const char* shape, const std::string& state, double rapid, int fitting_limit) {
  const surgery_plan::ShortenedPlan plan =
      surgery_plan::plan_replacement(state, SOURCE, {}, REPLACEMENT);
  const double seconds = median_seconds(
      RUNS, [&] { keep(surgery_plan::plan_replacement(state, SOURCE, {}, REPLACEMENT)); });
  const double attempt = median_seconds(RUNS, [&] {
    keep(surgery_plan::plan_attempt(state, SOURCE, {}, REPLACEMENT, Json(fitting_limit)));
  });
  std::printf(
      "%s: state value %.2f MiB -> %.2f MiB, %zu of %zu exchanges retained (keep_limit %d)\n"
      "  plan_replacement %.1f ms = %.2f x RapidJSON; one attempt at the fitting limit %.1f ms "
      "(%.2f x RapidJSON)\n",
      shape, static_cast<double>(state.size()) / (1024.0 * 1024.0),
      static_cast<double>(plan.state_value.size()) / (1024.0 * 1024.0),
      plan.summary.retained_exchanges, plan.summary.original_exchanges, plan.summary.keep_limit,
      seconds * 1e3, seconds / rapid, attempt * 1e3, attempt / rapid);
}

}  // namespace

int main() {
  // As the programs run: freed memory is kept for the next run.
  corvane::recover::keep_freed_memory();
  std::printf("Building two state values of %zu exchanges...\n", EXCHANGES);
  const std::size_t base = make_state(0, 0).size();
  if (base >= TARGET_BYTES) throw std::runtime_error("bench state too large");
  const std::size_t even = (TARGET_BYTES - base) / EXCHANGES;
  const std::string first_fit = make_state(even, even);
  const std::size_t recent_total = RECENT * RECENT_RETRY_BYTES;
  const std::size_t old = (TARGET_BYTES - base - recent_total) / (EXCHANGES - RECENT);
  const std::string retries = make_state(old, RECENT_RETRY_BYTES);

  // First with the allocator as it comes: the large texts of every parse and dump
  // are mapped and unmapped each time, so page faults weigh in. Then with freed
  // memory kept, which shows the planner's own work.
  for (const char* allocator : {"default allocator", "allocator keeping freed memory"}) {
    if (std::string_view(allocator) != "default allocator") {
      mallopt(M_MMAP_THRESHOLD, 1 << 30);
      mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    const double rapid_first = rapidjson_parse_seconds(first_fit);
    const double rapid_retries = rapidjson_parse_seconds(retries);
    std::printf(
        "\n%s (median of %d runs)\nRapidJSON parse of the envelope and its graph text: %.1f ms "
        "and %.1f ms\n",
        allocator, RUNS, rapid_first * 1e3, rapid_retries * 1e3);
    report("first fit (attempt at 200)", first_fit, rapid_first, 200);
    report("three retries (attempts at 200, 100, 50, 25)", retries, rapid_retries, 25);
  }
  return 0;
}
