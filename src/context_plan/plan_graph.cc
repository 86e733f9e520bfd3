/*
 * Puts the recovered thread in the source conversation's place by appending records to the state
 * graph. rewrite_state encodes the replacement, builds a new conversation map that points to it,
 * updates the selection and pins, checks the pending execution members, then appends a root and
 * writes the state value. Edits go to a local copy of the root's fields, reached through pointers
 * from member_reference, so the final object_refs sees every new reference. The refusals follow
 * the steps' order, and any refusal leaves appended records in the state.
 */
#include "context_plan/plan_graph.h"

#include <array>
#include <utility>

#include "context_plan/values.h"
#include "recover/base/errors.h"
#include "recover/graph_reference.h"

namespace corvane::context_plan {

using recover::Graph;
using recover::Json;
using recover::require;
using surgery_plan::Field;
using surgery_plan::Fields;

namespace {

// The root members that hold work the editor has not finished.
constexpr std::array<std::string_view, 3> PENDING_MEMBERS = {"messageQueue", "queueStatus",
                                                             "subagents"};

// The reference of the root member `key`; nullptr when the root lacks it.
std::string* member_reference(Fields& members, std::string_view key) {
  // Returns the first match, as a pointer into `members`; it stays valid because root_members
  // never changes size after the copy.
  for (Field& member : members) {
    if (member.key == key) return &member.reference;
  }
  return nullptr;
}

// The conversation map with the source replaced, at its position.
Fields replaced_map(const Fields& conversations, std::string_view source_id,
                    std::string_view replacement_id, const std::string& replacement_reference) {
  Fields map = conversations;
  for (Field& member : map) {
    // The source's key and reference are swapped at their position; every other entry keeps its
    // reference, so those conversations are never decoded.
    if (member.key == source_id) member = Field{std::string(replacement_id), replacement_reference};
  }
  return map;
}

// The pins with the source replaced, as a value to encode.
Json replaced_pins(Json pins, std::string_view source_id, std::string_view replacement_id) {
  if (recover::JsonArray* items = pins.as_array()) {
    for (Json& item : *items) {
      // Only text elements equal to the source are replaced; other elements stay as they are.
      if (const std::string* id = item.as_text(); id != nullptr && *id == source_id) {
        item = Json(replacement_id);
      }
    }
    return pins;
  }
  recover::JsonObject* members = pins.as_object();
  require(members != nullptr, "Unsupported pin state.");
  for (recover::JsonMember& member : *members) {
    // Renamed in place, so the member's value and position are kept.
    if (member.name == source_id) member.name = std::string(replacement_id);
  }
  return pins;
}

}  // namespace

RewrittenState rewrite_state(recover::StateValue& state, const Fields& root,
                             const Fields& conversations, std::string_view source_id,
                             std::string_view replacement_id, const Json& replacement) {
  Graph& graph = state.graph();
  Fields root_members = root;

  // Appended first, because the new map needs its reference.
  const std::string replacement_reference = surgery_plan::encode(graph, replacement);
  const std::string map_reference = surgery_plan::object_refs(
      graph, replaced_map(conversations, source_id, replacement_id, replacement_reference));
  std::string* conversations_member = member_reference(root_members, "conversations");
  // This throw comes after records were appended, so the state must still be discarded.
  if (conversations_member == nullptr) throw recover::MalformedData("root has no conversations");
  *conversations_member = map_reference;

  std::string* current = member_reference(root_members, "currentConversationId");
  if (current == nullptr) throw recover::MalformedData("root has no currentConversationId");
  std::optional<std::string> selected;
  // A null reference means nothing is selected and selected stays empty.
  if (!recover::is_null_reference(*current)) {
    selected = std::string(graph.string(*current));
    // Checked against the original map, so a selected source passes here before being redirected.
    require(surgery_plan::find_field(conversations, *selected) != nullptr,
            "Invalid active conversation.");
  }
  // An empty selection never equals the source, so only a selected source gets a new string
  // record.
  if (selected == source_id) {
    selected = std::string(replacement_id);
    *current = surgery_plan::encode(graph, Json(replacement_id));
  }

  // Re-encoded even when no pin matched.
  if (std::string* pins = member_reference(root_members, "pins")) {
    *pins = surgery_plan::encode(
        graph, replaced_pins(surgery_plan::decode(graph, *pins), source_id, replacement_id));
  }

  // Checked after the earlier appends, so this refusal also leaves appended records in the state
  // to discard.
  for (const std::string_view name : PENDING_MEMBERS) {
    if (const std::string* pending = member_reference(root_members, name)) {
      require(is_empty(surgery_plan::decode(graph, *pending)),
              "Pending workspace execution state; no changes made.");
    }
  }

  // The root is appended last so that it can refer to every record appended before it.
  const std::string new_root = surgery_plan::object_refs(graph, root_members);
  return RewrittenState{state.write(new_root), std::move(selected)};
}

}  // namespace corvane::context_plan
