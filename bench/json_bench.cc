// Parse and dump throughput of the strict JSON readers (the tree of values and
// the read-only document) and the canonical writer, against RapidJSON's DOM
// parser and writer on the same text in the same run, and against simdjson's DOM
// parser, the nearest thing to the limit of parsing on this processor. The nested
// document runs at three sizes, and each reports the peak memory a parse adds,
// next to RapidJSON's.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "peak_memory.h"
#include "recover/base/json.h"
#include "recover/base/json_document.h"
#include "recover/platform/memory_reuse.h"
#include "timing.h"

namespace {

using corvane::bench::keep;
namespace recover = corvane::recover;

// An envelope holding 250,000 short strings, like a state value's record table.
std::string state_like_document() {
  std::string table = "[[";
  for (int i = 0; i < 250'000; ++i) {
    if (i) table += ',';
    table += "\"s|conversation-r-" + std::to_string(i) + "-\\u00e9x\"";
  }
  table += "],\"0\"]";
  return R"({"webviewState":)" + table + R"(,"version":3,"flags":[true,false,null,1.5]})";
}

// Objects nested up to six levels deep with mixed members: about 2 MiB for every
// 12,500 records.
constexpr int NESTED_RECORDS = 12'500;
std::string nested_document(int records) {
  std::string out = "[";
  for (int i = 0; i < records; ++i) {
    if (i) out += ',';
    out +=
        R"({"id":)" + std::to_string(i) +
        R"(,"node":{"kind":"exchange","score":0.125,"tags":["a","b","c"],)"
        R"("body":{"text":"line one\nline two \"quoted\"","items":[{"x":1,"y":[2,3,{"z":null}]}]}},)"
        R"("ok":true})";
  }
  return out + "]";
}

void report(const char* name, const std::string& text) {
  const double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  constexpr int RUNS = 15;

  // The readers and writers take turns, so that each meets the same drift of the
  // machine's speed. Only parsing is timed; freeing the result is not.
  recover::Json parsed;
  const recover::Json value = recover::load_json(text);
  std::optional<rapidjson::Document> parsed_document;
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  // simdjson reuses its parser's buffers from one document to the next, as it is
  // meant to be used.
  simdjson::dom::parser simd_parser;
  const simdjson::padded_string padded(text);
  // The document keeps a text of its own: the copy is part of its parse.
  std::optional<recover::JsonDocument> document_parsed;
  const recover::JsonDocument held = recover::JsonDocument::parse(text);

  const std::vector<double> medians = corvane::bench::interleaved_medians(
      RUNS, {
                {[&] { parsed = recover::load_json(text); }, [&] { parsed = recover::Json(); }},
                {[&] { keep(recover::dump_json(value)); }},
                {[&] { parsed_document.emplace().Parse(text.data(), text.size()); },
                 [&] { parsed_document.reset(); }},
                {[&] {
                  rapidjson::StringBuffer buffer;
                  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
                  document.Accept(writer);
                  keep(buffer);
                }},
                {[&] {
                  simdjson::dom::element root;
                  if (simd_parser.parse(padded).get(root) != simdjson::SUCCESS) std::abort();
                  keep(root);
                }},
                {[&] { document_parsed.emplace(recover::JsonDocument::parse(text)); },
                 [&] { document_parsed.reset(); }},
                {[&] { keep(recover::dump_json(held.root())); }},
            });
  const double ours_parse = medians[0];
  const double ours_dump = medians[1];
  const double rapid_parse = medians[2];
  const double rapid_dump = medians[3];
  const double simd_parse = medians[4];
  const double document_parse = medians[5];
  const double document_dump = medians[6];

  std::printf(
      "%-12s %6.2f MiB | RapidJSON parse %7.1f MiB/s, dump %7.1f MiB/s; simdjson parse %7.1f "
      "MiB/s\n",
      name, mib, mib / rapid_parse, mib / rapid_dump, mib / simd_parse);
  const auto line = [&](const char* reader, double parse, double dump) {
    std::printf(
        "%-12s %-8s   | parse %7.1f MiB/s (ratio %.2f; to simdjson %.2f) | dump %7.1f MiB/s "
        "(ratio %.2f)\n",
        "", reader, mib / parse, rapid_parse / parse, simd_parse / parse, mib / dump,
        rapid_dump / dump);
  };
  line("tree", ours_parse, ours_dump);
  line("document", document_parse, document_dump);

  // Last: it hands freed memory back, which the timed runs would fault in again.
  // Each parse result is freed inside its measurement.
  const double ours_peak = corvane::bench::added_peak_mib([&] { keep(recover::load_json(text)); });
  const double document_peak =
      corvane::bench::added_peak_mib([&] { keep(recover::JsonDocument::parse(text)); });
  const double rapid_peak = corvane::bench::added_peak_mib([&] {
    rapidjson::Document peak_document;
    peak_document.Parse(text.data(), text.size());
    keep(peak_document);
  });
  std::printf(
      "%-12s peak memory a parse adds to the text: tree %.1f MiB = %.1fx the text, document "
      "%.1f MiB = %.1fx (RapidJSON's Document %.1f MiB = %.1fx)\n",
      "", ours_peak, ours_peak / mib, document_peak, document_peak / mib, rapid_peak,
      rapid_peak / mib);
}

}  // namespace

int main() {
  // As the programs run: freed memory is kept for the next run.
  corvane::recover::keep_freed_memory();
  std::printf(
      "JSON throughput (median of 15 runs, taken in turns; ratio = ours / the reference's "
      "throughput; goals: "
      "parse >= 1.0 and dump >= 1.2 of RapidJSON)\n");
  report("state-like", state_like_document());
  report("nested 1x", nested_document(NESTED_RECORDS));
  report("nested 2x", nested_document(2 * NESTED_RECORDS));
  report("nested 4x", nested_document(4 * NESTED_RECORDS));
  return 0;
}
