/*
 * Renders one saved conversation as Markdown and never writes anything back. The only worker is
 * render; the two public entry points differ only in whether KV records are passed. The steps run
 * in this order: canonicalise the identifier, open the state graph, find the conversations map,
 * decode only the target, check its identity, read title and dates, and fetch its exchanges
 * through saved_exchanges. It then builds the exchange and summary sections first, because the
 * header's summary count is known only after every exchange has been walked. Last, it checks the
 * whole result for strict UTF-8.
 */
#include "context_plan/conversation_export.h"

#include <string>
#include <utility>
#include <vector>

#include "context_plan/layout.h"
#include "context_plan/markdown.h"
#include "context_plan/nodes.h"
#include "context_plan/plan_history.h"
#include "context_plan/summary.h"
#include "context_plan/transcript.h"
#include "context_plan/values.h"
#include "recover/base/errors.h"
#include "recover/base/uuid.h"
#include "recover/state_value.h"
#include "surgery_plan/codec.h"

namespace corvane::context_plan {

using recover::Json;
using recover::require;

namespace {

// Request nodes of this type are summaries. request_part in nodes.cc renders this type as nothing,
// so in the export summaries appear only through the sections added here.
constexpr int SUMMARY_NODE_TYPE = 10;
constexpr std::string_view UNNAMED = "Conversation";
constexpr std::string_view NOT_SAVED = "not saved";

// The conversation's name on one line: every control character becomes a space,
// so the heading cannot end early or take the lines after it in.
std::string title_of(const Json& conversation) {
  // A name that is_empty judges empty falls back to UNNAMED. Any other name must be text, or the
  // export is refused.
  const Json* name = conversation.find("name");
  if (is_empty(name)) return std::string(UNNAMED);
  require(name->as_text() != nullptr, "Invalid conversation name.");
  std::string title = *name->as_text();
  for (char& c : title) {
    // The cast to unsigned char keeps bytes 0x80 and above from reading as negative, so UTF-8
    // multibyte sequences pass untouched. For example, "Plan\nB" becomes "Plan B".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return title;
}

// A saved date as it is, or NOT_SAVED when absent or null.
std::string date_of(const Json& conversation, std::string_view key) {
  const Json* date = conversation.find(key);
  // Absent and null both give NOT_SAVED. An empty string is still text, so it is returned as an
  // empty date rather than NOT_SAVED.
  if (date == nullptr || date->is_null()) return std::string(NOT_SAVED);
  require(date->as_text() != nullptr, "Invalid conversation timestamp.");
  return *date->as_text();
}

// The summary nodes of `exchange`, in order. Every request node is checked first.
std::vector<const Json*> summary_nodes(const Json& exchange) {
  // node_array picks whichever of the two request-node spellings is non-empty and refuses when
  // both are non-empty and differ.
  const std::span<const Json> nodes = node_array(exchange, REQUEST_NODES, STRUCTURED_REQUEST_NODES);
  // Every node is checked before any type is read. So a non-object anywhere in the array refuses,
  // even when summary nodes come before it.
  for (const Json& node : nodes) require(node.as_object() != nullptr, "Unsupported request node.");
  std::vector<const Json*> found;
  for (const Json& node : nodes) {
    // node_type yields an optional, and an empty optional never equals SUMMARY_NODE_TYPE, so
    // untyped nodes are skipped. The pointers refer into `exchange` and stay valid while the
    // exchanges vector lives.
    if (node_type(node) == SUMMARY_NODE_TYPE) found.push_back(&node);
  }
  return found;
}

// The export of the conversation, its KV records `records`; none for a workspace
// without a KV store.
ConversationExport render(std::string_view value, std::string_view conversation_id,
                          const kv_readonly::ConversationRecords* records) {
  // The canonical form is both the key looked up in the conversations map and the value the stored
  // id must equal. Refusals from canonical_uuid come before the state is parsed.
  const std::string source = recover::canonical_uuid(Json(conversation_id));
  const recover::StateValue state(value);
  const recover::Graph& graph = state.graph();
  const surgery_plan::Fields root = surgery_plan::fields(graph, graph.root());
  const std::string* map_reference = surgery_plan::find_field(root, "conversations");
  // A root with no conversations map is malformed data, whereas a missing target is only a
  // refusal.
  if (map_reference == nullptr) throw recover::MalformedData("root has no conversations");
  const surgery_plan::Fields conversations = surgery_plan::fields(graph, *map_reference);
  const std::string* reference = surgery_plan::find_field(conversations, source);
  require(reference != nullptr, "Target conversation is absent; no changes made.");

  // Only the target conversation is decoded; the other entries stay unread references.
  Json conversation = surgery_plan::decode(graph, *reference);
  if (conversation.as_object() == nullptr) {
    throw recover::MalformedData("conversation is not an object");
  }
  const Json* id = conversation.find("id");
  // The stored id must equal the canonical string exactly, so an id saved in another spelling
  // fails here.
  require(id != nullptr && *id == Json(source), "Source conversation identity mismatch.");
  // The title is read before the two dates, so a bad name is refused before a bad timestamp.
  const std::string title = title_of(conversation);
  const std::string created = date_of(conversation, "createdAtIso");
  const std::string last = date_of(conversation, "lastInteractedAtIso");

  // chatHistory is taken only after the title and dates have been copied into strings.
  Json history = take_member(conversation, "chatHistory");
  // This runs before saved_exchanges, so a history that needs the store is refused with
  // HISTORY_NEEDS_STORE before any refusal of saved_exchanges.
  require(records != nullptr || !history_reads_store(history), HISTORY_NEEDS_STORE);
  // Without a store, nothing saved_exchanges() reads comes from the records.
  const kv_readonly::ConversationRecords none;
  // The empty `none` lets saved_exchanges take a reference in both cases. It is reached only when
  // the check above found that the history does not read the store.
  const std::vector<Json> exchanges =
      saved_exchanges(std::move(history), source, records != nullptr ? *records : none);

  ConversationExport result;
  std::string sections;
  Joiner join(sections);
  // Positions are 1-based. For example, with two exchanges the headings read "Exchange 1 of 2" and
  // "Exchange 2 of 2".
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const std::string position = std::to_string(i + 1);
    // Summaries come before their own exchange's heading. If exchange 2 holds one summary, the
    // order is Exchange 1, then "Saved summary, kept with exchange 2", then Exchange 2.
    for (const Json* node : summary_nodes(exchanges[i])) {
      // Joiner adds nothing before the first section and "\n\n" before each later one. This covers
      // the summary and exchange sections alike.
      join.next();
      sections.append("## Saved summary, kept with exchange ").append(position).append("\n\n");
      sections.append(summary_text(*node, Layout::Markdown));
      ++result.summaries;
    }
    join.next();
    sections.append("## Exchange ").append(position).append(" of ");
    sections.append(std::to_string(exchanges.size())).append("\n\n");
    sections.append(transcript(exchanges[i], Layout::Markdown));
  }
  // The header is built only now, because both counts are known only after the loop.
  result.exchanges = exchanges.size();

  std::string& out = result.markdown;
  out.append("# ").append(title).append("\n\n");
  out.append("- Conversation: ").append(source).append("\n");
  out.append("- Created: ").append(created).append("\n");
  out.append("- Last interacted: ").append(last).append("\n");
  out.append("- Exchanges: ").append(std::to_string(result.exchanges)).append("\n");
  out.append("- Saved summaries: ").append(std::to_string(result.summaries)).append("\n\n");
  out.append(
      "Exported from the saved chat history. Tool calls and their results are shown as "
      "historical text; nothing here is an action to run.");
  // With no exchanges, sections stays empty. The export then ends at the notice sentence, followed
  // by a single "\n".
  if (!sections.empty()) out.append("\n\n").append(sections);
  out.append("\n");
  // The check covers the whole output, the title included. The title scrub leaves bytes 0x80 and
  // above alone, so invalid bytes in a name are caught here.
  if (!recover::is_strict_utf8(out)) throw recover::MalformedData("export has no UTF-8 form");
  return result;
}

}  // namespace

ConversationExport export_conversation(std::string_view value, std::string_view conversation_id,
                                       const kv_readonly::ConversationRecords& records) {
  // The address of `records` is never null, so a history that reads the store is always allowed
  // through this entry point.
  return render(value, conversation_id, &records);
}

ConversationExport export_inline_conversation(std::string_view value,
                                              std::string_view conversation_id) {
  // The null records make render refuse with HISTORY_NEEDS_STORE for any history that
  // history_reads_store reports as reading the store.
  return render(value, conversation_id, nullptr);
}

}  // namespace corvane::context_plan
