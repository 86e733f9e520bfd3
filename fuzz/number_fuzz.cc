// A graph number record; a decoded number encodes back to a record that decodes
// to the same number.
#include "fuzz_input.h"
#include "surgery_plan/number_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed([&] {
    const recover::Json number = surgery_plan::decode_number(fuzz::text(data, size));
    if (!(surgery_plan::decode_number(surgery_plan::encode_number(number)) == number)) {
      __builtin_trap();
    }
  });
  return 0;
}
