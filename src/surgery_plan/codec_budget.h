// The shared limit on how deep and how much the graph value codec visits.
//
// decode, encode and check_json (codec.h) recurse over nested values. Every visit of
// a value, and of each key of an object, goes through one Budget first, so the
// recursion never goes deeper than MAX_DEPTH + 1 calls and the work of one
// operation, including materialising a shared sub-graph many times over, stays
// below MAX_NODES visits. A caller may pass one Budget to several calls so that
// they share one limit (a planner does so for a whole conversation).
#pragma once

#include <cstddef>

namespace corvane::surgery_plan {

// The greatest nesting depth visited; the value passed in is depth 0.
inline constexpr std::size_t MAX_DEPTH = 80;
// The greatest number of visits per budget.
inline constexpr std::size_t MAX_NODES = 250000;

class Budget {
 public:
  // Counts one visit at `depth`, then refuses with "Selected data exceeds depth
  // limit." when `depth` is above MAX_DEPTH and with "Selected data exceeds node
  // limit." when this is visit number MAX_NODES + 1 or later. A refused visit
  // still counts.
  void visit(std::size_t depth);

  // The number of visits counted so far, refused ones included.
  [[nodiscard]] std::size_t nodes() const { return nodes_; }

 private:
  std::size_t nodes_ = 0;
};

}  // namespace corvane::surgery_plan
