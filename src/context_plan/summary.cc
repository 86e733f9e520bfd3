/*
 * Renders a node's saved compaction summary in one of two layouts. summary_text falls back to the
 * bare text summary when history_summary_node is absent or null. Otherwise it checks the node's
 * member names and reads the summary, abridged text and tail. It renders each tail exchange with
 * transcript, then assembles the parts in the order the layout calls for.
 */
#include "context_plan/summary.h"

#include <algorithm>

#include "context_plan/field_blocks.h"
#include "context_plan/markdown.h"
#include "context_plan/nodes.h"
#include "context_plan/transcript.h"
#include "context_plan/values.h"
#include "recover/base/errors.h"

namespace corvane::context_plan {

using recover::Json;
using recover::require;

namespace {

// One refusal shared by the bare and the structured summary, so both blank cases give the same
// message.
constexpr const char* EMPTY_SUMMARY = "Saved summary is empty.";

bool is_summary_member(std::string_view name) {
  return std::find(SUMMARY_MEMBERS.begin(), SUMMARY_MEMBERS.end(), name) != SUMMARY_MEMBERS.end();
}

// A summary saved as a plain text node: the text alone. Here an absent `content`
// is missing, not the empty text.
std::string bare_summary(const Json& node) {
  const Json* object = text_object(node);
  const Json* content = object == nullptr ? nullptr : object->find("content");
  const std::string* summary = content == nullptr ? nullptr : content->as_text();
  // White-space-only content such as " \n" is refused just like missing or non-text content.
  require(summary != nullptr && !is_blank(*summary), EMPTY_SUMMARY);
  return *summary;
}

}  // namespace

std::string summary_text(const Json& node, Layout layout) {
  const Json* summary_node = node.find("history_summary_node");
  if (summary_node == nullptr || summary_node->is_null()) return bare_summary(node);

  const recover::JsonObject* members = summary_node->as_object();
  require(members != nullptr, "Unsupported saved summary.");
  for (const recover::JsonMember& member : *members) {
    // Names are checked before any value is read, so an unknown member refuses even when the
    // summary text is fine.
    require(is_summary_member(member.name), "Unsupported saved summary fields.");
  }
  const std::string_view head = text_or_empty(summary_node->find("summary_text"));
  // text_or_empty turns an absent summary_text into the empty text, which is blank and refused
  // here.
  require(!is_blank(head), EMPTY_SUMMARY);
  const Json* abridged_member = summary_node->find("history_middle_abridged_text");
  const std::string_view abridged = text_or_empty(abridged_member);
  const Json* tail_member = summary_node->find("history_end");
  const recover::JsonArray no_tail;
  // An absent history_end reads as the empty tail; a present null or other non-array gives nullptr
  // and is refused below.
  const recover::JsonArray* tail = tail_member == nullptr ? &no_tail : tail_member->as_array();
  require(tail != nullptr, "Unsupported summary tail.");

  std::string recent;
  Joiner join(recent);
  for (const Json& exchange : *tail) {
    // join.next() comes before each transcript, so the tail's transcripts are joined with no
    // separator ahead of the first.
    join.next();
    recent.append(transcript(exchange, layout));
  }

  // The tail is rendered before the layout is chosen, so both layouts refuse a bad exchange at the
  // same point.
  if (layout == Layout::LabelledJson) {
    std::string out("Saved compacted context:\n");
    out.append(head).append("\n\nSaved abridged history:\n").append(abridged);
    out.append("\n\nRecent history included in that summary:\n").append(recent);
    return out;
  }
  std::string out("## Saved compacted context\n\n");
  out.append(head).append("\n\n");
  // The abridged text is wrapped as a JSON text for historical, which yields the fenced block even
  // when the text is empty.
  out.append(historical("Saved abridged history", Json(abridged))).append("\n\n");
  std::string recent_label("Recent history included in the saved summary ");
  recent_label.append(EM_DASH).append(" expand to view");
  out.append(disclosure(recent_label, recent));
  return out;
}

}  // namespace corvane::context_plan
