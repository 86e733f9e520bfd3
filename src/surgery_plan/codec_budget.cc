#include "surgery_plan/codec_budget.h"

#include "recover/base/errors.h"

namespace corvane::surgery_plan {

void Budget::visit(std::size_t depth) {
  // The counter grows by one per call and every call past the limit refuses, so it
  // cannot come near overflowing.
  ++nodes_;
  recover::require(depth <= MAX_DEPTH, "Selected data exceeds depth limit.");
  recover::require(nodes_ <= MAX_NODES, "Selected data exceeds node limit.");
}

}  // namespace corvane::surgery_plan
