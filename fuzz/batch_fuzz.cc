// One write batch record read to its end.
#include "fuzz_input.h"
#include "kv_readonly/inventory.h"
#include "kv_readonly/write_batch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed([&] {
    kv_readonly::Budget budget;
    kv_readonly::BatchReader batch(fuzz::bytes(data, size), budget);
    while (batch.next()) {
    }
  });
  return 0;
}
