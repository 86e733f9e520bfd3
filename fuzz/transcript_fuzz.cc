// The historical rendering of one parsed value, as an exchange (transcript) and as
// a summary node (summary_text), in both layouts.
#include "context_plan/summary.h"
#include "context_plan/transcript.h"
#include "fuzz_input.h"
#include "recover/base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed([&] {
    const recover::Json value = recover::load_json_bytes(fuzz::bytes(data, size));
    for (const context_plan::Layout layout :
         {context_plan::Layout::Markdown, context_plan::Layout::LabelledJson}) {
      fuzz::refusals_allowed([&] { static_cast<void>(context_plan::transcript(value, layout)); });
      fuzz::refusals_allowed([&] { static_cast<void>(context_plan::summary_text(value, layout)); });
    }
  });
  return 0;
}
