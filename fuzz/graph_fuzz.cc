// The compressed state graph: a parsed [[records...], root] validated whole. Read
// as UTF-8 text inside a state value, a graph rewritten by one appended record is
// written to the same bytes whether the text read is spliced or written in full,
// and reads back as a fresh read does. Read as views into its text or by the full
// reader, a graph text gives the same graph, shape and refusal.
#include <string>
#include <utility>

#include "fuzz_input.h"
#include "recover/base/json.h"
#include "recover/graph.h"
#include "recover/state_value.h"

namespace {

using namespace corvane;

// The graph a reading gave, its shape and its records written out, or its refusal.
template <typename Read>
std::string outcome(Read&& read) {
  try {
    recover::JsonTextShape shape;
    const recover::Graph graph = read(shape);
    std::string out = graph.dump(graph.root());
    out += shape.canonical ? " canonical" : " loose";
    for (const recover::JsonSpan& child : shape.children) {
      out += " " + std::to_string(child.begin) + "-" + std::to_string(child.end);
    }
    return out;
  } catch (const recover::RecoveryError& error) {
    return std::string("refused: ") + error.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed([&] {
    const recover::Graph graph(recover::load_json_bytes(fuzz::bytes(data, size)));
    graph.validate_structure();
  });
  fuzz::refusals_allowed([&] {
    const std::string_view graph_text = fuzz::text(data, size);
    const std::string value = recover::dump_json(recover::Json(
        recover::JsonObject{{"webviewState", recover::Json(graph_text)}, {"v", recover::Json(1)}}));
    recover::StateValue spliced(value, recover::StateUse::Rewrite);
    recover::StateValue full(value);
    const std::string root = spliced.graph().append("a|" + spliced.graph().root());
    static_cast<void>(full.graph().append("a|" + full.graph().root()));
    const std::string written = spliced.write(root);
    if (written != full.write(root)) __builtin_trap();
    const recover::StateValue read_back = std::move(spliced).read_rewrite(written);
    if (read_back.write(read_back.graph().root()) != recover::StateValue(written).write(root)) {
      __builtin_trap();
    }
  });
  const std::string text(fuzz::text(data, size));
  const std::string views =
      outcome([&](recover::JsonTextShape& shape) { return recover::Graph::read(text, shape); });
  const std::string full = outcome([&](recover::JsonTextShape& shape) {
    recover::Json compressed = recover::load_json(text, shape);
    return recover::Graph(std::move(compressed));
  });
  if (views != full) __builtin_trap();
  return 0;
}
