// The compressed state graph: a parsed [[records...], root] validated whole.
#include "fuzz_input.h"
#include "recover/base/json.h"
#include "recover/graph.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed([&] {
    const recover::Graph graph(recover::load_json_bytes(fuzz::bytes(data, size)));
    graph.validate_structure();
  });
  return 0;
}
