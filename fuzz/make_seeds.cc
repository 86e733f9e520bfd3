// Writes the seed corpora of the fuzz targets from the test fixtures: real state
// values (the planners' and the quarantine's scenarios), real LevelDB stores
// written by the LevelDB library (logs, manifests, Snappy-compressed and plain
// tables, the blocks and batches inside them) and the texts the renderers read.
//
//   corvane-fuzz-seeds OUT_DIR
//
// Each target gets OUT_DIR/<target>/seed-N files. Nothing is committed; the
// script scripts/fuzz runs this before fuzzing.
#include <snappy.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "context_plan/plan_support.h"
#include "kv_readonly/block.h"
#include "kv_readonly/inventory.h"
#include "kv_readonly/log_reader.h"
#include "kv_readonly/manifest.h"
#include "recover/base/json.h"
#include "support/leveldb_store.h"
#include "support/state_builder.h"
#include "support/temp_dir.h"
#include "surgery/surgery_fixture.h"
#include "surgery_plan/number_codec.h"

namespace {

namespace fs = std::filesystem;
namespace recover = corvane::recover;
namespace kv = corvane::kv_readonly;
namespace plan_testing = corvane::context_plan::testing;
using corvane::testing::read_file;
using recover::Json;

// Each table file ends in a footer of this many bytes; add_block_seeds reads the metaindex handle
// from its start and the index handle right after it.
constexpr std::size_t FOOTER_BYTES = 48;
// At most this many "dates" seeds per state value: record indices 0 to 23, each written as the
// first line above the graph.
constexpr std::size_t MAX_DATE_REFERENCES = 24;

// Writes seeds as root/<target>/seed-N; counts_ keeps, for each target, the next N, which also
// equals how many seeds that target has.
class Corpora {
 public:
  explicit Corpora(fs::path root) : root_(std::move(root)) {}

  void add(const std::string& target, const std::string& bytes) {
    const fs::path dir = root_ / target;
    fs::create_directories(dir);
    // operator[] starts an unseen target at zero, so its first seed is seed-0.
    corvane::testing::write_file(dir / ("seed-" + std::to_string(counts_[target]++)), bytes);
  }

  [[nodiscard]] const std::map<std::string, int>& counts() const { return counts_; }

 private:
  fs::path root_;
  std::map<std::string, int> counts_;
};

[[nodiscard]] std::string text_of(kv::Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The span borrows `text`'s storage, so the string must outlive every use of the result.
[[nodiscard]] kv::Bytes bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A raw Snappy block of `text`, as the LevelDB library stores a table block.
[[nodiscard]] std::string snappy_block(const std::string& text) {
  // Seeds the "snappy" target with compressed data as a table block would hold it.
  std::string compressed;
  snappy::Compress(text.data(), text.size(), &compressed);
  return compressed;
}

// Three values: the plan scenario's, the KV surgery scenario's, and a quarantine fixture of two
// conversations with the second as current.
[[nodiscard]] std::vector<std::string> state_values() {
  corvane::testing::StateFixture quarantine;
  quarantine.conversations = {{"11111111-1111-4111-8111-111111111111", "First", {}},
                              {"22222222-2222-4222-8222-222222222222", "Second", {}}};
  quarantine.current = "22222222-2222-4222-8222-222222222222";
  return {plan_testing::Scenario{}.state_value(),
          corvane::surgery::testing::kv_scenario().state_value(),
          corvane::testing::conversation_state_value(quarantine)};
}

void add_state_seeds(Corpora& corpora) {
  for (const std::string& value : state_values()) {
    corpora.add("json", value);
    corpora.add("candidates", value);
    corpora.add("plan", value);
    // Relies on each fixture value holding its graph as the text of "webviewState"; the find and
    // as_text results are not checked.
    const std::string graph = *recover::load_json(value).find("webviewState")->as_text();
    corpora.add("graph", graph);
    corpora.add("json", graph);
    // The graph is [[records...], root], so the first element's size is the record count.
    const std::size_t records = recover::load_json(graph).as_array()->front().as_array()->size();
    for (std::size_t i = 0; i < records && i < MAX_DATE_REFERENCES; ++i) {
      // Same layout dates_fuzz splits apart: the reference on the first line, the graph after it.
      corpora.add("dates", std::to_string(i) + "\n" + graph);
    }
    corpora.add("snappy", snappy_block(value));
  }
}

void add_text_seeds(Corpora& corpora) {
  // Each location is JSON text (a quoted string), since location_fuzz parses its input as JSON
  // first.
  for (const char* location :
       {R"("file:///home/user/project")", R"("vscode-remote://ssh-remote%2Bhost/home/u/p%20q")",
        R"("C:\\Users\\someone\\project")"}) {
    corpora.add("location", location);
  }
  for (const Json& exchange : plan_testing::history_of(4, {1})) {
    corpora.add("transcript", recover::dump_json(exchange));
  }
  corpora.add("transcript", recover::dump_json(plan_testing::bare_summary_node("Summary")));
  // Covers zero, a negative, a fraction, negative zero, a large float and an integer too wide for
  // 64 bits; any that encode_number refuses is skipped.
  for (const Json& number : {Json(0), Json(-1), Json(42), Json(3.5), Json(-0.0), Json(1e21),
                             Json(recover::JsonInteger{"123456789012345678901234567890"})}) {
    try {
      corpora.add("number", corvane::surgery_plan::encode_number(number));
    } catch (const recover::RecoveryError&) {
      // A number the graph codec does not write is no seed.
    }
  }
}

// A store holding the context scenario's records in compacted tables and more
// writes in its log.
void write_store(const fs::path& dir, bool compressed) {
  corvane::testing::LevelDbOptions options;
  options.snappy = compressed;
  // Records are put and then compacted so they land in table files; the writes applied afterwards
  // stay in the log, giving seeds for both.
  corvane::testing::LevelDbStore store(dir, options);
  for (const auto& [key, value] : corvane::surgery::testing::kv_scenario().records) {
    store.put(key, value);
  }
  store.compact();
  store.apply({{"metadata:" + std::string(plan_testing::AFTER), "{}"},
               {"exchange:" + std::string(plan_testing::SOURCE) + ":late", std::nullopt}});
  store.close();
}

// The blocks of one table file: its index, its metaindex and its first data
// block, as stored (the decoder reads them after any decompression).
void add_block_seeds(Corpora& corpora, const std::string& table) {
  // A file shorter than a footer has no handles to read, so it yields no block seeds.
  if (table.size() < FOOTER_BYTES) return;
  const kv::Bytes file = bytes_of(table);
  const kv::Bytes footer = file.subspan(file.size() - FOOTER_BYTES);
  const auto metaindex = kv::handle(footer);
  // The second handle is read from where the first one ended (metaindex.pos).
  const auto index = kv::handle(footer, metaindex.pos);
  for (const kv::BlockHandle& block : {metaindex.value, index.value}) {
    // Checks the offset first so that `file.size() - block.offset` cannot wrap below zero; handles
    // pointing past the file are skipped.
    if (block.offset > file.size() || block.size > file.size() - block.offset) continue;
    const kv::Bytes payload = file.subspan(block.offset, block.size);
    corpora.add("block", text_of(payload));
    // Only the index's entries point at data blocks: the first entry's value is the handle of the
    // first data block.
    if (block == index.value) {
      kv::Budget budget;
      kv::BlockReader entries(payload, budget);
      if (const auto first = entries.next()) {
        const kv::BlockHandle data = kv::handle(first->value).value;
        if (data.offset <= file.size() && data.size <= file.size() - data.offset) {
          corpora.add("block", text_of(file.subspan(data.offset, data.size)));
        }
      }
    }
  }
}

// Two passes: the manifest is replayed first so that the second pass can find each table's
// smallest and largest keys, whatever order the directory lists its files in.
void add_store_seeds(Corpora& corpora, const fs::path& dir, bool compressed) {
  write_store(dir, compressed);
  kv::Manifest manifest;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("MANIFEST-", 0) != 0) continue;
    const std::string content = read_file(entry.path());
    corpora.add("manifest", content);
    // A manifest uses the same record framing as a log file, so it also seeds the log target.
    corpora.add("log", content);
    kv::Budget budget;
    manifest = kv::replay_manifest(bytes_of(content), budget);
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string content = read_file(entry.path());
    const std::string extension = entry.path().extension().string();
    if (extension == ".log") {
      corpora.add("log", content);
      kv::LogReader log(bytes_of(content));
      for (auto record = log.next(); record; record = log.next()) {
        corpora.add("batch", text_of(*record));
      }
    } else if (extension == ".ldb" || extension == ".sst") {
      // Table files are named by their number, which is the manifest's key; a table the manifest
      // does not list gives no seed.
      const auto found = manifest.tables.find(std::stoull(entry.path().stem().string()));
      if (found == manifest.tables.end()) continue;
      const std::string smallest = text_of(found->second.smallest);
      const std::string largest = text_of(found->second.largest);
      // Each key is prefixed by a single length byte, so keys longer than 255 bytes cannot be
      // encoded and the table is skipped.
      if (smallest.size() > 255 || largest.size() > 255) continue;
      corpora.add("table", std::string(1, static_cast<char>(smallest.size())) + smallest +
                               std::string(1, static_cast<char>(largest.size())) + largest +
                               content);
      // Only the plain store gives block seeds, since the fuzzed block decoder reads blocks after
      // decompression and a Snappy block would not be in block form.
      if (!compressed) add_block_seeds(corpora, content);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: corvane-fuzz-seeds OUT_DIR\n", stderr);
    // Exits with status 2 on a wrong argument count, before anything is written.
    return 2;
  }
  Corpora corpora(argv[1]);
  add_state_seeds(corpora);
  add_text_seeds(corpora);
  const corvane::testing::TempDir stores;
  add_store_seeds(corpora, stores / "compressed", true);
  add_store_seeds(corpora, stores / "plain", false);
  // The map keeps targets sorted by name, so the summary lists them in that order.
  for (const auto& [target, count] : corpora.counts()) {
    std::printf("%-11s %d seeds\n", target.c_str(), count);
  }
  return 0;
}
