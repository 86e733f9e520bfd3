// A KV log file: its records, each read as a write batch to its end.
#include "fuzz_input.h"
#include "kv_readonly/inventory.h"
#include "kv_readonly/log_reader.h"
#include "kv_readonly/write_batch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::refusals_allowed([&] {
    kv_readonly::Budget budget;
    kv_readonly::LogReader log(fuzz::bytes(data, size));
    for (auto record = log.next(); record; record = log.next()) {
      fuzz::refusals_allowed([&] {
        kv_readonly::BatchReader batch(*record, budget);
        while (batch.next()) {
        }
      });
    }
  });
  return 0;
}
