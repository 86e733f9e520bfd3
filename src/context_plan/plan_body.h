// The recovered context: the saved summary boundary among the exchanges, and the
// body written from it.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "context_plan/layout.h"
#include "context_plan/plan_format.h"
#include "recover/base/json.h"

namespace corvane::context_plan {

// The last exchange holding a saved summary, and that summary rendered.
struct SummaryBoundary {
  std::size_t index = 0;  // among the exchanges, counted from 0
  std::string compacted;  // summary_text of its summary node
};

// Goes through the exchanges from the last to the first. Each exchange's request
// nodes (node_array, with its refusals) must all be objects ("Unsupported request
// node."); those of type 10 are summary nodes. The first exchange with any must
// have exactly one ("Ambiguous saved summary boundary."), which is rendered with
// summary_text in `layout`; earlier exchanges are not examined. Refuses with "No
// usable saved compaction summary; no changes made." when no exchange has one.
[[nodiscard]] SummaryBoundary find_summary_boundary(std::span<const recover::Json> exchanges,
                                                    Layout layout);

// The body in `format`: the compacted text, the messages heading, the transcripts
// of the exchanges from the boundary on (in order, so the first that cannot be
// rendered decides the refusal) joined with "\n\n", and, when the format has it,
// "\n\n---\n\n" and the continuation footer over all the exchanges. Requires
// boundary.index < exchanges.size().
[[nodiscard]] std::string recovered_body(const PlanFormat& format,
                                         std::span<const recover::Json> exchanges,
                                         const SummaryBoundary& boundary);

}  // namespace corvane::context_plan
