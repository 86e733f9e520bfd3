// The context planner over one state value, the source conversation's records in
// the value itself; a plan it accepts is planned again to the same bytes.
#include "context_plan/plan.h"
#include "fuzz_input.h"

namespace {

constexpr const char* SOURCE = "3f2b8c1e-5a4d-4e6f-9b7a-1c2d3e4f5a6b";
constexpr const char* REPLACEMENT = "9c8b7a6d-5e4f-4321-9fed-cba987654321";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const std::string_view value = fuzz::text(data, size);
  const kv_readonly::ConversationRecords records;
  fuzz::refusals_allowed([&] {
    const context_plan::ReplacementPlan plan =
        context_plan::plan_replacement(value, SOURCE, records, REPLACEMENT);
    const context_plan::ReplacementPlan again =
        context_plan::plan_replacement(value, SOURCE, records, REPLACEMENT);
    if (plan.state_value != again.state_value) __builtin_trap();
  });
  return 0;
}
