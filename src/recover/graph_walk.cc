// Graph::validate_structure: the iterative walk over everything reachable from the
// root.
#include <vector>

#include "recover/base/errors.h"
#include "recover/graph.h"

namespace corvane::recover {

namespace {

struct Step {
  std::size_t index;
  bool leaving;
};

}  // namespace

void Graph::validate_structure() const {
  std::vector<Visit> visits(size(), Visit::Unseen);
  walk_from_root(visits);
}

// A depth-first walk with an explicit stack of (index, leaving) steps. A record is
// Active while it is on the current path and Done once its whole sub-graph has been
// walked; reaching an Active record again closes a cycle, reaching a Done one is a
// shared sub-graph and is skipped. Every record is entered at most once, so the
// stack never holds more steps than there are references in the reachable records.
// Children are decoded when their parent is read, so null children are never pushed.
// Objects written by the extension share key arrays, so each key array's keys are
// read and tested once per walk, not once per object.
void Graph::walk_from_root(std::vector<Visit>& visits) const {
  const std::size_t table_size = size();
  std::vector<Step> stack;
  stack.push_back(Step{root_index_, false});
  std::vector<std::size_t> known_key_arrays(table_size, NO_INDEX);
  ArrayParts array_parts;
  ObjectParts object_parts;

  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    Visit& visit = visits.at(step.index);
    if (visit == Visit::Done) continue;
    if (step.leaving) {
      visit = Visit::Done;
      continue;
    }
    require(visit != Visit::Active, "Cyclic compressed graph is unsupported.");
    visit = Visit::Active;
    stack.push_back(Step{step.index, true});

    // Children are pushed last to first so that they are entered first to last.
    const std::string_view text = record_at(step.index);
    if (text.starts_with("o|")) {
      read_object_at(step.index, object_parts, &known_key_arrays);
      if (object_parts.empty_form) continue;
      const auto& value_indexes = object_parts.value_indexes;
      for (auto it = value_indexes.rbegin(); it != value_indexes.rend(); ++it) {
        if (*it != NO_INDEX) stack.push_back(Step{*it, false});
      }
      stack.push_back(Step{object_parts.key_array, false});
    } else if (text.starts_with("a|")) {
      read_array_at(step.index, array_parts);
      const auto& items = array_parts.indexes;
      for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (*it != NO_INDEX) stack.push_back(Step{*it, false});
      }
    }
  }
}

}  // namespace corvane::recover
