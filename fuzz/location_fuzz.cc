// The display form of a workspace.json location, from any JSON value.
#include "discovery/location.h"
#include "fuzz_input.h"
#include "recover/base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed([&] {
    static_cast<void>(
        discovery::display_location(recover::load_json_bytes(fuzz::bytes(data, size))));
  });
  return 0;
}
