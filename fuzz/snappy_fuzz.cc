// One raw Snappy block decompressed.
#include "fuzz_input.h"
#include "kv_readonly/inventory.h"
#include "kv_readonly/snappy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed([&] {
    kv_readonly::Budget budget;
    static_cast<void>(kv_readonly::snappy(fuzz::bytes(data, size), budget));
  });
  return 0;
}
