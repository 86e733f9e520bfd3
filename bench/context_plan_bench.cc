// The context replacement planner on large state values: a source conversation of
// long exchanges, all of them kept, among conversations that are carried undecoded,
// against RapidJSON's DOM parse of the same state value (the envelope and its graph
// text) in the same run; and the peak memory a plan adds to the value it reads.
//
// Three sizes, each twice the last, show that the work stays linear: the source's
// exchanges and the number of other conversations grow with the size. The largest,
// "4x", has a source of 500 exchanges whose body comes near the 2 MiB limit and a
// state value of about 5.5 MiB; it cannot grow further within the limits.
#include <rapidjson/document.h>
#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "chat_state.h"
#include "context_plan/plan.h"
#include "context_plan/plan_format.h"
#include "peak_memory.h"
#include "recover/base/json.h"
#include "recover/platform/memory_reuse.h"
#include "recover/quarantine_plan.h"
#include "recover/state_value.h"
#include "timing.h"

namespace {

using corvane::bench::keep;
using corvane::bench::median_seconds;
namespace recover = corvane::recover;
namespace context_plan = corvane::context_plan;
using recover::Json;

// The largest size's shape; the sizes below it have a half and a quarter of the
// source's exchanges and of the other conversations.
constexpr std::size_t SOURCE_EXCHANGES = 500;
constexpr std::size_t OTHER_CONVERSATIONS = 155;
constexpr std::size_t OTHER_EXCHANGES = 40;
constexpr std::size_t LARGEST_SCALE = 4;
constexpr int RUNS = 11;
constexpr const char* SOURCE = corvane::bench::SOURCE_CONVERSATION;
constexpr const char* REPLACEMENT = "9c8b7a6d-5e4f-4321-9fed-cba987654321";

// RapidJSON's DOM parse of a state value's envelope and then of its graph text,
// timed as one piece of work that frees what it built after each run.
struct RapidJsonParse {
  explicit RapidJsonParse(const std::string& state) : state_(state) {}

  [[nodiscard]] corvane::bench::Timed timed() {
    return {[this] {
              envelope_.emplace().Parse(state_.data(), state_.size());
              const rapidjson::Value& text = (*envelope_)["webviewState"];
              graph_.emplace().Parse(text.GetString(), text.GetStringLength());
            },
            [this] {
              envelope_.reset();
              graph_.reset();
            }};
  }

 private:
  const std::string& state_;
  std::optional<rapidjson::Document> envelope_;
  std::optional<rapidjson::Document> graph_;
};

// Minor and major page faults of this process so far.
long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

struct Figures {
  std::size_t state_bytes = 0;
  double ours = 0;
  double rapid = 0;
};

// `count` times `scale` / LARGEST_SCALE, rounded to the nearest.
std::size_t scaled(std::size_t count, std::size_t scale) {
  return (count * scale + LARGEST_SCALE / 2) / LARGEST_SCALE;
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Times the plan of the state value of size `scale` ("1x" to "4x") and prints its
// figures.
Figures report(std::size_t scale) {
  // The saved summary on the source's first exchange: the plan keeps them all.
  const std::size_t source_exchanges = scaled(SOURCE_EXCHANGES, scale);
  const std::size_t other_conversations = scaled(OTHER_CONVERSATIONS, scale);
  const std::string state = corvane::bench::chat_state({.source_exchanges = source_exchanges,
                                                        .summary_at = 0,
                                                        .other_conversations = other_conversations,
                                                        .other_exchanges = OTHER_EXCHANGES});
  const corvane::kv_readonly::ConversationRecords records;
  const Json keep_limit(500);
  const auto plan = [&] {
    return context_plan::plan_replacement(state, SOURCE, records, REPLACEMENT, keep_limit);
  };
  // The first plan meets a cold allocator, as a preview does (the sizes before
  // this one handed their freed memory back); the median is of the plans after it,
  // as the apply and the undo of that preview are.
  const long faults_before = page_faults();
  const auto cold_start = std::chrono::steady_clock::now();
  keep(plan());
  const double cold =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - cold_start).count();
  const long faults_after_cold = page_faults();
  static_cast<void>(median_seconds(RUNS, [&] { keep(plan()); }));
  const long faults = (page_faults() - faults_after_cold) / RUNS;
  const long cold_faults = faults_after_cold - faults_before;
  // The plan and the parses it is held against take turns, so that all of them
  // meet the same drift of the machine's speed.
  RapidJsonParse parse_in(state);
  const context_plan::ReplacementPlan result = plan();
  RapidJsonParse parse_out(result.state_value);
  const std::vector<double> turns = corvane::bench::interleaved_medians(
      RUNS, {{[&] { keep(plan()); }}, parse_in.timed(), parse_out.timed()});
  const double ours = turns[0];
  const double rapid = turns[1];
  const double rapid_out = turns[2];
  const double first_mode = median_seconds(RUNS, [&] {
    keep(context_plan::plan_in_format(context_plan::V1_FORMAT, state, SOURCE, records, REPLACEMENT,
                                      keep_limit));
  });

  const double read = median_seconds(RUNS, [&] { keep(recover::StateValue(state)); });
  const double verify = median_seconds(RUNS, [&] {
    recover::verify_rewritten(result.state_value, SOURCE, context_plan::record_json(result.record));
  });

  // Last: it hands freed memory back, which the timed runs would fault in again.
  const double peak = corvane::bench::added_peak_mib([&] { keep(plan()); });

  std::printf(
      "%zux state value %.2f MiB in, %.2f MiB out (limit 8.00); %zu conversations; source of "
      "%zu exchanges, body %.2f MiB (limit 2.00)\n",
      scale, mib(state.size()), mib(result.state_value.size()), other_conversations + 1,
      result.record.original_exchanges, mib(result.record.context_bytes));
  std::printf(
      "  plan_replacement %.1f ms; RapidJSON parse of the value read %.1f ms: ratio %.2f; of the "
      "value written %.1f ms: ratio %.2f\n",
      ours * 1e3, rapid * 1e3, ours / rapid, rapid_out * 1e3, ours / rapid_out);
  std::printf(
      "  parts: state value read %.1f ms, verify_rewritten %.1f ms; %ld page faults per plan\n",
      read * 1e3, verify * 1e3, faults);
  std::printf("  the first plan of this size: %.1f ms, %ld page faults\n", cold * 1e3, cold_faults);
  std::printf(
      "  peak memory a plan adds to the state value it is given: %.1f MiB = %.1fx the value "
      "(goal <= 8)\n",
      peak, peak / mib(state.size()));
  std::printf("  the saved-summary-context-v1 planner %.1f ms: ratio %.2f (to the value read)\n",
              first_mode * 1e3, first_mode / rapid);
  return Figures{state.size(), ours, rapid};
}

}  // namespace

int main() {
  // As the programs run: freed memory is kept for the next run.
  corvane::recover::keep_freed_memory();
  std::printf(
      "Context replacement plan (median of %d runs, the plan and RapidJSON's parses taken in "
      "turns; ratios to RapidJSON's parse of the envelope and its graph text, goal <= 2)\n",
      RUNS);
  const Figures quarter = report(1);
  const Figures half = report(2);
  const Figures whole = report(LARGEST_SCALE);
  std::printf(
      "doubling: state value x%.2f then x%.2f; plan_replacement time x%.2f then x%.2f "
      "(RapidJSON x%.2f then x%.2f), goal <= 2.1\n",
      static_cast<double>(half.state_bytes) / static_cast<double>(quarter.state_bytes),
      static_cast<double>(whole.state_bytes) / static_cast<double>(half.state_bytes),
      half.ours / quarter.ours, whole.ours / half.ours, half.rapid / quarter.rapid,
      whole.rapid / half.rapid);
  return 0;
}
