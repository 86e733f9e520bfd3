// The row quarantine plan on large state values: inspect in quarantine mode (which
// ends with verify_rewritten on the new value) against RapidJSON's DOM parse of the
// same text in the same run, the envelope and then the graph text it holds, at
// three sizes, each twice the last, to show that the work stays linear; and the
// peak memory a quarantine adds to the value it reads.
#include <rapidjson/document.h>
#include <sys/resource.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "peak_memory.h"
#include "recover/base/json.h"
#include "recover/graph_reference.h"
#include "recover/platform/memory_reuse.h"
#include "recover/quarantine_plan.h"
#include "recover/state_value.h"
#include "timing.h"

namespace {

using corvane::bench::keep;
using corvane::bench::median_seconds;
namespace recover = corvane::recover;

constexpr std::size_t EXCHANGES = 15;  // per conversation: 5 + 3 * 15 = 50 records

struct Sample {
  std::string text;
  std::string target;
  std::size_t records = 0;
  std::size_t conversations = 0;
};

std::string conversation_id(std::size_t n) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08zx-0000-4000-8000-%012zx", n, n * 7919);
  return buffer;
}

// A state value shaped like the extension's: a root with a conversation map, the
// selection and a pins array; each conversation with an id, a title, a date and
// EXCHANGES exchanges of a request and a response text. `padding` characters,
// spread over the responses, lengthen each conversation to reach a size.
Sample make_state(std::size_t conversations, std::size_t padding) {
  std::vector<std::string> records;
  const auto add = [&records](std::string record) {
    records.push_back(std::move(record));
    return recover::encode_graph_reference(records.size() - 1);
  };
  const std::string conversation_keys =
      "a|" + add("id") + "|" + add("name") + "|" + add("createdAtIso") + "|" + add("chatHistory");
  const std::string conversation_key_array = add(conversation_keys);
  const std::string exchange_keys =
      "a|" + add("request_message") + "|" + add("response_text") + "|" + add("status");
  const std::string exchange_key_array = add(exchange_keys);
  const std::string status = add("success");

  std::vector<std::string> ids;
  std::vector<std::string> id_references;
  std::vector<std::string> objects;
  for (std::size_t c = 0; c < conversations; ++c) {
    ids.push_back(conversation_id(c));
    id_references.push_back(add(ids.back()));
    const std::string name = add("Conversation " + std::to_string(c) + " \"draft\" \u00e9");
    const std::string created = add("2024-05-01T12:00:00.000Z");
    std::string history = "a|";
    for (std::size_t e = 0; e < EXCHANGES; ++e) {
      const std::string request = add("Item " + std::to_string(e) + "?\n");
      const std::string response =
          add("It holds \"" + std::to_string(e) +
              "\": " + std::string(padding / EXCHANGES + (e < padding % EXCHANGES ? 1 : 0), 'x'));
      if (e != 0) history += '|';
      history += add("o|" + exchange_key_array + "|" + request + "|" + response + "|" + status);
    }
    const std::string chat = add(history);
    objects.push_back(add("o|" + conversation_key_array + "|" + id_references.back() + "|" + name +
                          "|" + created + "|" + chat));
  }

  std::string map_keys = "a|";
  std::string map = "o|";
  for (std::size_t c = 0; c < conversations; ++c) {
    if (c != 0) map_keys += '|';
    map_keys += id_references[c];
    map += '|';
    map += objects[c];
  }
  map.insert(2, add(map_keys));
  const std::string map_reference = add(map);

  const std::size_t target = conversations / 2;
  std::string pins = "a|";
  for (std::size_t c = target - 4; c <= target + 4; ++c) {
    if (c != target - 4) pins += '|';
    pins += id_references[c];
  }
  const std::string pins_reference = add(pins);
  const std::string root_keys =
      add("a|" + add("conversations") + "|" + add("currentConversationId") + "|" + add("pins"));
  const std::string root = add("o|" + root_keys + "|" + map_reference + "|" +
                               id_references[target] + "|" + pins_reference);

  recover::JsonArray parts;
  parts.emplace_back(recover::JsonArray(records.begin(), records.end()));
  parts.emplace_back(root);
  const recover::Json compressed(std::move(parts));
  const recover::Json envelope(
      recover::JsonObject{{"webviewState", recover::Json(recover::dump_json(compressed))},
                          {"version", recover::Json(3)}});
  return Sample{recover::dump_json(envelope), ids[target], records.size(), conversations};
}

// The padding that brings the state value of `conversations` closest to `bytes`.
std::size_t padding_for(std::size_t conversations, std::size_t bytes) {
  const std::size_t base = make_state(conversations, 0).text.size();
  const std::size_t per_pad = (make_state(conversations, EXCHANGES).text.size() - base) / EXCHANGES;
  return bytes > base ? (bytes - base + per_pad / 2) / per_pad : 0;
}

struct Figures {
  double ours = 0;
  double rapid = 0;
  double mib = 0;
};

// A time's growth from `smaller` to `larger`, taken per doubling of the input:
// twice the conversations make a little more than twice the bytes, since their
// references grow longer.
double per_doubling(double time_growth, const Figures& smaller, const Figures& larger) {
  return std::pow(time_growth, 1.0 / std::log2(larger.mib / smaller.mib));
}

// Minor page faults of this process so far: fresh memory is expensive on some
// virtual machines, and the figures show how much of the time it takes.
long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

Figures report(const char* name, const Sample& sample) {
  constexpr int RUNS = 7;
  const double mib = static_cast<double>(sample.text.size()) / (1024.0 * 1024.0);

  // The quarantine and its reference take turns, so that both meet the same
  // drift of the machine's speed. The reference reads what the plan reads: the
  // envelope, then the graph.
  std::optional<recover::QuarantinePlan> plan;
  std::optional<rapidjson::Document> document;
  std::optional<rapidjson::Document> graph;
  const std::vector<double> medians = corvane::bench::interleaved_medians(
      RUNS,
      {
          {[&] {
             plan = recover::inspect(sample.text, sample.target, recover::InspectMode::Quarantine);
           },
           [&] { plan.reset(); }},
          {[&] {
             document.emplace().Parse(sample.text.data(), sample.text.size());
             const rapidjson::Value& webview_state = (*document)["webviewState"];
             graph.emplace().Parse(webview_state.GetString(), webview_state.GetStringLength());
             keep(*graph);
           },
           [&] {
             graph.reset();
             document.reset();
           }},
      });
  const double ours = medians[0];
  const double rapid = medians[1];
  const long faults_before = page_faults();
  for (int i = 0; i < RUNS; ++i) {
    keep(recover::inspect(sample.text, sample.target, recover::InspectMode::Quarantine));
  }
  const long faults = (page_faults() - faults_before) / RUNS;

  // The parts: reading the state value for rewriting, writing it (spliced), and
  // reading the new value back and verifying it; the rest is the planning itself.
  std::optional<recover::StateValue> state;
  const double read = median_seconds(
      RUNS, [&] { state.emplace(sample.text, recover::StateUse::Rewrite); },
      [&] { state.reset(); });
  state.emplace(sample.text, recover::StateUse::Rewrite);
  const double write = median_seconds(RUNS, [&] { keep(state->write(state->graph().root())); });
  const recover::QuarantinePlan done =
      recover::inspect(sample.text, sample.target, recover::InspectMode::Quarantine);
  const recover::RewriteExpectation expected{done.summary.after_count, done.summary.selected_id};
  state.emplace(*done.state_value, recover::StateUse::Rewrite);
  const double verify = median_seconds(
      RUNS,
      [&] {
        const recover::StateValue written = std::move(*state).read_rewrite(*done.state_value);
        recover::verify_rewritten(written, sample.target, expected);
      },
      [&] { state.emplace(*done.state_value, recover::StateUse::Rewrite); });
  state.reset();

  // Last: it hands freed memory back, which the timed runs would fault in again.
  const double peak = corvane::bench::added_peak_mib([&] {
    keep(recover::inspect(sample.text, sample.target, recover::InspectMode::Quarantine));
  });

  std::printf(
      "%-8s %6.2f MiB, %7zu records, %6zu conversations: quarantine %7.1f ms, "
      "RapidJSON parse of envelope and graph %6.1f ms, ratio %.2f\n"
      "         parts: read %6.1f ms, write %6.1f ms, read back and verify %6.1f ms, "
      "the rest (planning) %6.1f ms; %ld page faults per quarantine\n"
      "         peak memory a quarantine adds to the state value it is given: %.1f MiB = %.1fx "
      "the value\n",
      name, mib, sample.records, sample.conversations, ours * 1e3, rapid * 1e3, ours / rapid,
      read * 1e3, write * 1e3, verify * 1e3, (ours - read - write - verify) * 1e3, faults, peak,
      peak / mib);
  return Figures{ours, rapid, mib};
}

}  // namespace

int main() {
  // As the programs run: freed memory is kept for the next run.
  corvane::recover::keep_freed_memory();
  constexpr std::size_t CONVERSATIONS = 5'000;
  constexpr std::size_t BYTES = 8u << 20;
  const std::size_t padding = padding_for(CONVERSATIONS, BYTES);

  std::printf(
      "Row quarantine plan: inspect (quarantine mode, verify_rewritten included), "
      "median of 7 runs, taken in turns with the reference; ratio = ours / RapidJSON parse of "
      "envelope and graph, goal <= 2\n");
  const Figures base = report("8 MiB", make_state(CONVERSATIONS, padding));
  const Figures doubled = report("doubled", make_state(2 * CONVERSATIONS, padding));
  const Figures quadrupled = report("4x", make_state(4 * CONVERSATIONS, padding));
  const double first_ours = doubled.ours / base.ours;
  const double second_ours = quadrupled.ours / doubled.ours;
  const double first_rapid = doubled.rapid / base.rapid;
  const double second_rapid = quadrupled.rapid / doubled.rapid;
  std::printf(
      "doubling the conversations: bytes x%.3f then x%.3f; quarantine time x%.2f then x%.2f "
      "(RapidJSON x%.2f then x%.2f)\n"
      "per doubling of the bytes: quarantine time x%.2f then x%.2f (RapidJSON x%.2f then x%.2f), "
      "goal <= 2.1\n",
      doubled.mib / base.mib, quadrupled.mib / doubled.mib, first_ours, second_ours, first_rapid,
      second_rapid, per_doubling(first_ours, base, doubled),
      per_doubling(second_ours, doubled, quadrupled), per_doubling(first_rapid, base, doubled),
      per_doubling(second_rapid, doubled, quadrupled));
  return 0;
}
