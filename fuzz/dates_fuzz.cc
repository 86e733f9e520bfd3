// date_metadata of one reference: the first line is the reference, the rest the
// compressed graph.
#include "discovery/dates.h"
#include "fuzz_input.h"
#include "recover/base/json.h"
#include "recover/graph.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const fuzz::Split input = fuzz::split_line(fuzz::text(data, size));
  fuzz::refusals_allowed([&] {
    const recover::Graph graph(recover::load_json(input.rest));
    static_cast<void>(discovery::date_metadata(graph, input.head));
  });
  return 0;
}
