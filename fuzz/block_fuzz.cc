// The entries of one decoded table block.
#include "fuzz_input.h"
#include "kv_readonly/block.h"
#include "kv_readonly/inventory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed([&] {
    kv_readonly::Budget budget;
    kv_readonly::BlockReader block(fuzz::bytes(data, size), budget);
    // Drains every entry; a malformed block may only end in the refusals that refusals_allowed
    // absorbs, and anything else stops the fuzzer.
    while (block.next()) {
    }
  });
  return 0;
}
