// load_json on raw bytes; an accepted text is written canonically and read back
// to an equal value.
#include "fuzz_input.h"
#include "recover/base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed([&] {
    const recover::Json value = recover::load_json_bytes(fuzz::bytes(data, size));
    std::string canonical;
    try {
      canonical = recover::dump_json(value);
    } catch (const recover::MalformedData&) {
      return;  // a text without a UTF-8 form, documented for dump_json
    }
    if (!(recover::load_json(canonical) == value)) __builtin_trap();
  });
  return 0;
}
