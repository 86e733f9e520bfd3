// The compressed state graph: a parsed [[records...], root] validated whole. Read
// as UTF-8 text inside a state value, a graph rewritten by one appended record is
// written to the same bytes whether the text read is spliced or written in full,
// and reads back as a fresh read does.
#include "fuzz_input.h"
#include "recover/base/json.h"
#include "recover/graph.h"
#include "recover/state_value.h"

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
  return 0;
}
