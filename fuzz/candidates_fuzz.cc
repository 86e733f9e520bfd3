// The conversation scan of one state value.
#include "discovery/candidates.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed(
      [&] { static_cast<void>(discovery::candidates_from_value(fuzz::text(data, size))); });
  return 0;
}
