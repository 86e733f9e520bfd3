// A KV manifest file replayed.
#include "fuzz_input.h"
#include "kv_readonly/inventory.h"
#include "kv_readonly/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed([&] {
    kv_readonly::Budget budget;
    static_cast<void>(kv_readonly::replay_manifest(fuzz::bytes(data, size), budget));
  });
  return 0;
}
