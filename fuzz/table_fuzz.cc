// One table file read to its end against the bounds a manifest recorded. Input:
// a byte n, n bytes of the smallest internal key, a byte m, m bytes of the
// largest, then the file.
#include "fuzz_input.h"
#include "kv_readonly/inventory.h"
#include "kv_readonly/table.h"

namespace {

// The next length-prefixed part of `input`, or nothing when it runs past the end.
[[nodiscard]] bool take(std::span<const std::uint8_t>& input, std::span<const std::uint8_t>& part) {
  if (input.empty() || input[0] > input.size() - 1) return false;
  part = input.subspan(1, input[0]);
  input = input.subspan(1 + input[0]);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  std::span<const std::uint8_t> input = fuzz::bytes(data, size);
  std::span<const std::uint8_t> smallest;
  std::span<const std::uint8_t> largest;
  if (!take(input, smallest) || !take(input, largest)) return 0;
  fuzz::refusals_allowed([&] {
    kv_readonly::Budget budget;
    kv_readonly::TableReader table(input, budget, smallest, largest);
    while (table.next()) {
    }
  });
  return 0;
}
