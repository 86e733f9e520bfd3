/*
 * Plans and checks the removal of one conversation from a graph-encoded state value. inspect_graph
 * reads the root, the conversation map, the selection and the pins, requires the target to be
 * present with a matching id, and derives the summary. plan_rewrite copies everything that
 * survives into owned strings. apply_rewrite then appends a new conversation map, new pins if
 * needed, and a new root, and the state is written out from that root. inspect reads the written
 * value back, and verify_rewritten checks that the target is gone, the count and selection match,
 * and no pin names the target. Other overloads take the expectation from a QuarantineSummary or a
 * JSON summary.
 */
#include "recover/quarantine_plan.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recover/base/errors.h"
#include "recover/graph.h"
#include "recover/graph_reference.h"
#include "recover/state_value.h"

namespace corvane::recover {

namespace {

// What inspect() learned before any record is appended. The views point into the
// value table, so they die once the graph grows.
struct Inspection {
  ConversationRoot root;
  GraphObject conversation_map;
  // Index of the target in conversation_map's keys and values.
  std::size_t target_position = 0;
  bool target_selected = false;
  // The map position of the selection afterwards, when the target is selected and
  // another conversation remains.
  std::optional<std::size_t> next_selection;
  std::optional<Pins> pins;
};

// A rebuilt object: the old object's reference and the members it keeps.
struct KeptMembers {
  // The reference passed to new_object for the rebuilt record.
  std::string object_reference;
  // keys[i] pairs with values[i]; both vectors always have the same length.
  std::vector<std::string> keys;
  std::vector<std::string> values;
};

// Everything the rewrite appends or points at, copied out of the table first so
// that it outlives the appends.
struct Rewrite {
  KeptMembers conversations;
  std::optional<std::string> selection_reference;  // set when the target was selected
  std::optional<std::string> pins_array_record;    // array form, when an item goes
  std::optional<KeptMembers> pin_map;              // map form, when the target is a key
  // A copy of the root's members; apply_rewrite replaces the references that changed before the
  // root is rebuilt.
  KeptMembers root;
};

// Each view points into `texts`, so the result is only valid while `texts` is alive and unchanged.
[[nodiscard]] std::vector<std::string_view> views_of(const std::vector<std::string>& texts) {
  return std::vector<std::string_view>(texts.begin(), texts.end());
}

// The members of `object` other than the one keyed `dropped`, in their order.
[[nodiscard]] KeptMembers kept_members(std::string_view object_reference, const GraphObject& object,
                                       std::string_view dropped) {
  KeptMembers kept;
  kept.object_reference = object_reference;
  kept.keys.reserve(object.keys.size());
  kept.values.reserve(object.keys.size());
  // Every member keyed `dropped` is skipped, not just the first. For example, keys a,b,c with
  // dropped b keep a and c together with their values.
  for (std::size_t i = 0; i < object.keys.size(); ++i) {
    if (object.keys[i] == dropped) continue;
    kept.keys.emplace_back(object.keys[i]);
    kept.values.emplace_back(object.values[i]);
  }
  return kept;
}

// Appends one object record made from the kept members and returns its reference. The views point
// into `kept`, which outlives the call.
[[nodiscard]] std::string rebuild(Graph& graph, const KeptMembers& kept) {
  const std::vector<std::string_view> keys = views_of(kept.keys);
  const std::vector<std::string_view> values = views_of(kept.values);
  return graph.new_object(kept.object_reference, keys, values);
}

// Changes only the first member whose key matches; if no key matches, the object is left
// unchanged.
void set_member(KeptMembers& object, std::string_view key, std::string reference) {
  for (std::size_t i = 0; i < object.keys.size(); ++i) {
    if (object.keys[i] == key) {
      object.values[i] = std::move(reference);
      return;
    }
  }
}

void check_target_id(const Graph& graph, std::string_view conversation, std::string_view target) {
  const GraphObject members = graph.object(conversation);
  const std::optional<std::size_t> id = key_position(members, "id");
  require(id.has_value(), "Target conversation has no id.");
  // The target's object must carry an "id" whose string equals the map key under which it is
  // stored.
  require(graph.string(members.values[*id]) == target, "Target id does not match map key.");
}

[[nodiscard]] Rewrite plan_rewrite(const Graph& graph, const Inspection& inspection,
                                   std::string_view target) {
  Rewrite rewrite;
  rewrite.conversations =
      kept_members(inspection.root.conversations, inspection.conversation_map, target);

  // The new selection reuses the key string already in the table.
  if (inspection.target_selected) {
    // next_selection indexes the map's key references, so the new selection points at an existing
    // key string. With no conversation left, the selection becomes the null reference.
    rewrite.selection_reference =
        inspection.next_selection.has_value()
            ? std::string(key_references(graph, inspection.root.conversations)
                              .at(*inspection.next_selection))
            : std::string(NULL_GRAPH_REFERENCE);
  }

  if (inspection.pins.has_value()) {
    const Pins& pins = *inspection.pins;
    if (pins.form == PinsForm::Array) {
      // The array record is "a|" followed by the kept references joined by '|'. For example, ids
      // x,T,y with references r1,r2,r3 give "a|r1|r3"; if T is the only pin the record is just
      // "a|".
      std::string record = "a|";
      std::size_t kept = 0;
      for (std::size_t i = 0; i < pins.ids.size(); ++i) {
        if (pins.ids[i] == target) continue;
        if (kept != 0) record.push_back('|');
        record.append(pins.references[i]);
        ++kept;
      }
      // When the target was never pinned, kept equals the size and the pins are left as they are.
      if (kept != pins.ids.size()) rewrite.pins_array_record = std::move(record);
    } else {
      // Map-form pins are treated as an object with ids as keys, and are rebuilt only when the
      // target is one of those keys.
      const GraphObject pin_map{pins.ids, pins.references};
      if (key_position(pin_map, target).has_value()) {
        rewrite.pin_map = kept_members(pins.reference, pin_map, target);
      }
    }
  }

  const GraphObject& root = inspection.root.members;
  // The root keeps the old root's reference and all its members; only the values of the changed
  // keys are replaced later.
  rewrite.root.object_reference = graph.root();
  rewrite.root.keys.assign(root.keys.begin(), root.keys.end());
  rewrite.root.values.assign(root.values.begin(), root.values.end());
  return rewrite;
}

// Appends the new records in their fixed order (conversation map, pins, root) and
// returns the new root's reference.
[[nodiscard]] std::string apply_rewrite(Graph& graph, Rewrite rewrite) {
  // The root is appended last, because it has to hold the references that the earlier appends
  // return.
  set_member(rewrite.root, "conversations", rebuild(graph, rewrite.conversations));
  if (rewrite.selection_reference.has_value()) {
    set_member(rewrite.root, "currentConversationId", std::move(*rewrite.selection_reference));
  }
  if (rewrite.pins_array_record.has_value()) {
    set_member(rewrite.root, "pins", graph.append(std::move(*rewrite.pins_array_record)));
  }
  if (rewrite.pin_map.has_value()) {
    set_member(rewrite.root, "pins", rebuild(graph, *rewrite.pin_map));
  }
  return rebuild(graph, rewrite.root);
}

// The canonical digits of a non-negative integer that fits std::size_t.
[[nodiscard]] std::size_t summary_count(const Json* value) {
  const JsonInteger* integer = value != nullptr ? value->as_integer() : nullptr;
  if (integer == nullptr) throw MalformedData("plan summary has no integer after_count");
  const std::string& digits = integer->digits;
  std::size_t count = 0;
  // from_chars for an unsigned type rejects a sign, reports overflow as an error, and the end
  // check refuses trailing characters. "4" gives 4, while "-1" or "4x" are refused.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error != std::errc() || end != digits.data() + digits.size()) {
    throw MalformedData("plan summary after_count is not a count");
  }
  return count;
}

// Checks 3 to 10 on an already read state value and the summary they give. The
// views of the returned Inspection point into `graph`'s table.
[[nodiscard]] std::pair<Inspection, QuarantineSummary> inspect_graph(const Graph& graph,
                                                                     std::string_view target) {
  Inspection inspection;
  inspection.root = read_conversation_root(graph);
  inspection.conversation_map = read_conversation_map(graph, inspection.root);
  const GraphObject& map = inspection.conversation_map;
  const std::optional<std::size_t> target_position = key_position(map, target);
  require(target_position.has_value(), "Target conversation is absent; no changes made.");
  inspection.target_position = *target_position;
  // Each conversation is read as an object and then discarded, so any checks made by graph.object
  // apply to all of them, not only the target.
  for (const std::string_view conversation : map.values) {
    static_cast<void>(graph.object(conversation));
  }
  check_target_id(graph, map.values[inspection.target_position], target);
  const std::optional<std::string_view> selection = checked_selection(graph, inspection.root, map);
  inspection.pins = read_pins(graph, inspection.root);

  inspection.target_selected = selection == target;
  // The new selection is the first remaining conversation in map order. With keys A,B,C and B
  // selected, position 0 (A) is chosen; with A selected, position 1 (B). With a single
  // conversation nothing is chosen and the selection is cleared.
  if (inspection.target_selected && map.keys.size() > 1) {
    inspection.next_selection = inspection.target_position == 0 ? 1 : 0;
  }

  QuarantineSummary summary;
  summary.conversation = target;
  summary.before_count = map.keys.size();
  // Cannot underflow: the target was found, so the map holds at least one key.
  summary.after_count = map.keys.size() - 1;
  if (inspection.next_selection.has_value()) {
    summary.selected_id = std::string(map.keys[*inspection.next_selection]);
  } else if (!inspection.target_selected && selection.has_value()) {
    summary.selected_id = std::string(*selection);
  }
  return {std::move(inspection), std::move(summary)};
}

}  // namespace

// The member order set here is the order in which run() places these members in its result.
Json summary_json(const QuarantineSummary& summary) {
  JsonObject members;
  members.push_back(JsonMember{"conversation", Json(summary.conversation)});
  members.push_back(JsonMember{"before_count", Json(summary.before_count)});
  members.push_back(JsonMember{"after_count", Json(summary.after_count)});
  members.push_back(JsonMember{
      "selected_id", summary.selected_id.has_value() ? Json(*summary.selected_id) : Json()});
  return Json(std::move(members));
}

// Summary only: nothing is appended to the graph of an already parsed value.
QuarantineSummary inspect(const StateValue& state, std::string_view target) {
  return inspect_graph(state.graph(), target).second;
}

QuarantinePlan inspect(std::string_view state_value, std::string_view target, InspectMode mode) {
  StateValue state(state_value, StateUse::Rewrite);
  auto [inspection, summary] = inspect_graph(state.graph(), target);
  QuarantinePlan plan;
  plan.summary = std::move(summary);
  // Summary mode returns without state_value, which is why run() treats a missing value in
  // Quarantine mode as malformed.
  if (mode == InspectMode::Summary) return plan;

  Rewrite rewrite = plan_rewrite(state.graph(), inspection, target);
  const std::string root = apply_rewrite(state.graph(), std::move(rewrite));
  plan.state_value = state.write(root);
  // The new value is read back in place of the old one, so two large tables
  // never live at once.
  const StateValue written = std::move(state).read_rewrite(*plan.state_value);
  // Every plan is checked against its own summary before it is returned.
  verify_rewritten(written, target,
                   RewriteExpectation{plan.summary.after_count, plan.summary.selected_id});
  return plan;
}

void verify_rewritten(std::string_view state_value, std::string_view target,
                      const RewriteExpectation& expected) {
  verify_rewritten(StateValue(state_value), target, expected);
}

void verify_rewritten(const StateValue& state, std::string_view target,
                      const RewriteExpectation& expected) {
  const Graph& graph = state.graph();
  const ConversationRoot root = read_conversation_root(graph);
  const GraphObject map = graph.object(root.conversations);
  const std::optional<std::string_view> selection = read_selection(graph, root);
  // The target must be gone, the count and the selection must equal the expected ones (both may be
  // absent), and any selection must be a key of the new map.
  require(!key_position(map, target).has_value() && map.keys.size() == expected.after_count &&
              selection == expected.selected_id &&
              (!selection.has_value() || key_position(map, *selection).has_value()),
          "Post-update conversation verification failed.");

  if (!root.pins.has_value()) return;
  // The pins' form is told apart by the record prefix: "o|" is a map whose values must each pass
  // names_pin_flag; anything else is read as an array.
  if (graph.record(*root.pins).starts_with("o|")) {
    const GraphObject pin_map = graph.object(*root.pins);
    bool valid = !key_position(pin_map, target).has_value();
    for (const std::string_view value : pin_map.values) {
      valid = valid && names_pin_flag(graph, value);
    }
    require(valid, "Post-update pin-map verification failed.");
  } else {
    for (const std::string_view item : graph.array(*root.pins)) {
      require(graph.string(item) != target, "Post-update pins verification failed.");
    }
  }
}

void verify_rewritten(std::string_view state_value, std::string_view target,
                      const QuarantineSummary& summary) {
  verify_rewritten(state_value, target,
                   RewriteExpectation{summary.after_count, summary.selected_id});
}

void verify_rewritten(std::string_view state_value, std::string_view target, const Json& summary) {
  verify_rewritten(StateValue(state_value), target, summary);
}

void verify_rewritten(const StateValue& state, std::string_view target, const Json& summary) {
  // after_count must be a canonical unsigned integer, and selected_id must be present and either
  // null or text; otherwise the data is malformed. Null means no selection is expected.
  const std::size_t after_count = summary_count(summary.find("after_count"));
  const Json* selected = summary.find("selected_id");
  if (selected == nullptr || (!selected->is_null() && selected->as_text() == nullptr)) {
    throw MalformedData("plan summary has no selected_id");
  }
  std::optional<std::string_view> selected_id;
  if (const std::string* text = selected->as_text()) selected_id = *text;
  verify_rewritten(state, target, RewriteExpectation{after_count, selected_id});
}

}  // namespace corvane::recover
