/*
 * Finds the saved summary boundary among a conversation's exchanges and writes the recovered body
 * from it. find_summary_boundary scans from the last exchange backwards, so the summary nearest
 * the end wins, and returns its index with the rendered summary. recovered_body then appends the
 * heading, the transcripts from that index on and, in formats that have it, the footer. The
 * boundary must come from the same exchange span given to recovered_body, because its index is
 * used directly with subspan.
 */
#include "context_plan/plan_body.h"

#include <optional>

#include "context_plan/footer.h"
#include "context_plan/markdown.h"
#include "context_plan/nodes.h"
#include "context_plan/summary.h"
#include "context_plan/transcript.h"
#include "context_plan/values.h"
#include "recover/base/errors.h"

namespace corvane::context_plan {

using recover::Json;
using recover::require;

namespace {

// Request nodes whose node_type equals this value are the summary nodes.
constexpr int SUMMARY_NODE_TYPE = 10;

// The only summary node of `exchange`, nullptr when it has none. Every node is
// checked before the summary nodes are counted.
const Json* summary_node(const Json& exchange) {
  const std::span<const Json> nodes = node_array(exchange, REQUEST_NODES, STRUCTURED_REQUEST_NODES);
  // Every node is checked before any is counted, so a non-object node refuses even when a summary
  // node comes before it.
  for (const Json& node : nodes) require(node.as_object() != nullptr, "Unsupported request node.");
  const Json* found = nullptr;
  for (const Json& node : nodes) {
    if (node_type(node) != SUMMARY_NODE_TYPE) continue;
    // A second summary node in one exchange refuses instead of picking one.
    require(found == nullptr, "Ambiguous saved summary boundary.");
    found = &node;
  }
  return found;
}

}  // namespace

SummaryBoundary find_summary_boundary(std::span<const Json> exchanges, Layout layout) {
  // Visits indices size-1 down to 0 without unsigned wraparound; for 3 exchanges it tries 2, 1, 0,
  // and an empty span goes straight to the refusal.
  for (std::size_t i = exchanges.size(); i-- > 0;) {
    if (const Json* node = summary_node(exchanges[i])) {
      return SummaryBoundary{i, summary_text(*node, layout)};
    }
  }
  throw recover::RecoveryError("No usable saved compaction summary; no changes made.");
}

std::string recovered_body(const PlanFormat& format, std::span<const Json> exchanges,
                           const SummaryBoundary& boundary) {
  std::string body = boundary.compacted;
  body.append(format.messages_heading);
  Joiner join(body);
  // The boundary exchange itself is included: with 5 exchanges and index 3, the transcripts of
  // exchanges 3 and 4 are written.
  for (const Json& exchange : exchanges.subspan(boundary.index)) {
    join.next();
    body.append(transcript(exchange, format.layout));
  }
  if (format.continuation_footer) {
    // The footer is built from all the exchanges, not only those from the boundary on.
    body.append("\n\n---\n\n").append(continuation_footer(exchanges));
  }
  return body;
}

}  // namespace corvane::context_plan
