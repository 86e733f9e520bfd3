/*
 * Checks the structured node arrays of exchanges and pairs tool calls with tool results across the
 * keep window. check_nodes validates one side's array and hands each passed node to a callback.
 * nodes collects those nodes, while tool_pairs uses them to fill two ToolTables keyed by tool id,
 * holding the window position of the owning exchange: calls from output nodes and results from
 * request nodes. closed_tail uses those tables to narrow the window to a run of closed exchanges
 * in which no call or result lacks its partner, and keep_tool_nodes then drops tool nodes whose id
 * is not kept. preceding_tools reads calls from exchanges before the window loosely, without
 * check_nodes.
 */
#include "surgery_plan/shortened_nodes.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "recover/base/errors.h"
#include "surgery_plan/shortened_checks.h"

namespace corvane::surgery_plan {

namespace {

using recover::Json;
using recover::JsonArray;
using recover::JsonObject;
using recover::require;

// Request side: a tool result is a type-1 node carrying this member.
constexpr std::string_view RESULT_MEMBER = "tool_result_node";
// Output side: a tool call is a type-5 node carrying this member.
constexpr std::string_view CALL_MEMBER = "tool_use";
constexpr long long RESULT_TYPE = 1;
constexpr long long CALL_TYPE = 5;
constexpr std::array<long long, 2> REQUEST_TYPES = {0, 1};
constexpr std::array<long long, 7> OUTPUT_TYPES = {0, 1, 2, 5, 8, 9, 10};
// Matched as substrings of lower-cased member names, so "imageUrl" and "my_file_id" are both
// refused.
constexpr std::array<std::string_view, 3> ASSET_WORDS = {"image", "asset", "file_id"};
// Substring matches, so a tool named "coworker_helper" is refused for containing "worker".
constexpr std::array<std::string_view, 8> SUBAGENT_WORDS = {
    "subagent",     "sub_agent",   "worker",      "launch-agent",
    "launch_agent", "spawn-agent", "spawn_agent", "delegate"};

[[nodiscard]] std::string_view tool_member(NodeSide side) {
  return side == NodeSide::Request ? RESULT_MEMBER : CALL_MEMBER;
}

[[nodiscard]] long long tool_type(NodeSide side) {
  return side == NodeSide::Request ? RESULT_TYPE : CALL_TYPE;
}

// Request nodes allow only types 0 and 1; output nodes allow the seven OUTPUT_TYPES.
[[nodiscard]] bool allowed_type(NodeSide side, long long type) {
  const std::span<const long long> types =
      side == NodeSide::Request ? std::span<const long long>(REQUEST_TYPES) : OUTPUT_TYPES;
  return std::find(types.begin(), types.end(), type) != types.end();
}

[[nodiscard]] bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [text](std::string_view word) { return text.find(word) != text.npos; });
}

// The window's exchanges are objects by construction (history() delivers no other).
[[nodiscard]] const JsonObject& exchange_object(const Json& exchange) {
  const JsonObject* fields = exchange.as_object();
  // A non-object here is a caller error and throws invalid_argument, not a recovery refusal.
  if (fields == nullptr) throw std::invalid_argument("exchange is not an object");
  return *fields;
}

// The tool id that a checked tool payload names.
[[nodiscard]] std::string_view checked_tool_payload(const Json& payload) {
  const JsonObject* fields = payload.as_object();
  require(fields != nullptr, "Invalid structured tool payload.");
  check_dependencies(*fields);
  const Json* id = member(*fields, "tool_use_id");
  // An absent id is refused here, because identifier needs a value to check.
  require(id != nullptr, "Invalid tool identifier.");
  const std::string& tool_id = identifier(*id, "Invalid tool identifier.");

  // The first of tool_name and name that holds something names the tool.
  const Json* name = member(*fields, "tool_name");
  // When tool_name is absent or holds no value, name is tried instead. If neither holds a value,
  // no name check runs.
  if (name == nullptr || !holds_value(*name)) name = member(*fields, "name");
  if (name != nullptr && holds_value(*name)) {
    // A name that holds a value but is not text is refused with the same sentence as a subagent
    // name.
    require(name->as_text() != nullptr && !contains_any(lowered(*name->as_text()), SUBAGENT_WORDS),
            "Subagent tools are unsupported.");
  }
  // The view points into the payload's tool_use_id text, so it lives as long as the exchange.
  return tool_id;
}

// The tool id of a node that has passed check_nodes, when it is a tool node.
[[nodiscard]] std::optional<std::string_view> tool_id_of(const Json& node, NodeSide side) {
  // Unlike check_nodes, this never refuses. Anything that is not a well-formed tool node of `side`
  // simply has no id.
  const JsonObject* fields = node.as_object();
  if (fields == nullptr) return std::nullopt;
  const Json* type = member(*fields, "type");
  // A type that small_integer cannot turn into a value compares unequal and yields nullopt.
  if (type == nullptr || small_integer(*type) != tool_type(side)) return std::nullopt;
  const Json* payload = member(*fields, tool_member(side));
  const Json* id = payload == nullptr ? nullptr : payload->find("tool_use_id");
  if (id == nullptr || id->as_text() == nullptr) return std::nullopt;
  return *id->as_text();
}

}  // namespace

std::string_view node_array_name(NodeSide side) {
  return side == NodeSide::Request ? "structured_request_nodes" : "structured_output_nodes";
}

void check_nodes(const JsonObject& exchange, NodeSide side,
                 const std::function<void(const CheckedNode&)>& deliver) {
  const Json* array = member(exchange, node_array_name(side));
  // An absent array delivers nothing and is not an error.
  if (array == nullptr) return;
  require(array->as_array() != nullptr, "Invalid structured node array.");
  const std::string_view own_member = tool_member(side);
  const std::string_view other_member =
      tool_member(side == NodeSide::Request ? NodeSide::Output : NodeSide::Request);

  for (const Json& value : *array->as_array()) {
    const JsonObject* node = value.as_object();
    require(node != nullptr, "Invalid structured node.");
    check_dependencies(*node);
    const Json* type = member(*node, "type");
    require(type != nullptr && type->as_integer() != nullptr, "Missing structured node type.");
    // An integer type that small_integer yields no value for is refused with the unsupported-type
    // sentence.
    const std::optional<long long> code = small_integer(*type);
    require(code.has_value() && allowed_type(side, *code),
            "Unsupported structured asset, summary, or tool-start node.");
    // Every member name of the node is scanned, not only known ones.
    for (const recover::JsonMember& field : *node) {
      require(!contains_any(lowered(field.name), ASSET_WORDS),
              "Structured summary or asset dependencies are unsupported.");
    }

    const bool is_tool = *code == tool_type(side);
    const Json* payload = member(*node, own_member);
    // The own tool member must hold a value exactly when the type is the side's tool type. An
    // output node of type 5 without tool_use, or of type 0 with a filled tool_use, is refused.
    require((payload != nullptr && holds_value(*payload)) == is_tool,
            "Structured tool node type mismatch.");
    // The other side's member must be wholly absent, even if it would hold nothing.
    require(member(*node, other_member) == nullptr, "Unexpected structured tool direction.");
    CheckedNode checked{node, {}, {}};
    if (is_tool) {
      checked.tool_member = own_member;
      checked.tool_id = checked_tool_payload(*payload);
    }
    // Each node is delivered once all of its checks pass, so earlier nodes may already be
    // delivered when a later node is refused.
    deliver(checked);
  }
}

std::vector<CheckedNode> nodes(const JsonObject& exchange, NodeSide side) {
  std::vector<CheckedNode> delivered;
  check_nodes(exchange, side, [&delivered](const CheckedNode& node) { delivered.push_back(node); });
  return delivered;
}

bool ToolTable::add(std::string tool_id, std::size_t position) {
  // The map answers lookups by id, and the vector keeps registration order for entries().
  if (positions_.contains(tool_id)) return false;
  positions_.emplace(tool_id, position);
  entries_.push_back(Entry{std::move(tool_id), position});
  return true;
}

std::optional<std::size_t> ToolTable::position(std::string_view tool_id) const {
  const auto found = positions_.find(tool_id);
  if (found == positions_.end()) return std::nullopt;
  return found->second;
}

// A best-effort scan: malformed arrays, nodes and payloads are skipped rather than refused.
std::set<std::string, std::less<>> preceding_tools(std::span<const Json> exchanges) {
  std::set<std::string, std::less<>> tools;
  for (const Json& exchange : exchanges) {
    const Json* array = exchange.find(node_array_name(NodeSide::Output));
    if (array == nullptr || array->as_array() == nullptr) continue;
    for (const Json& node : *array->as_array()) {
      const Json* type = node.find("type");
      const Json* payload = node.find(CALL_MEMBER);
      if (type == nullptr || small_integer(*type) != CALL_TYPE || payload == nullptr ||
          payload->as_object() == nullptr) {
        continue;
      }
      const Json* id = payload->find("tool_use_id");
      if (id != nullptr && id->as_text() != nullptr) tools.insert(*id->as_text());
    }
  }
  return tools;
}

ToolPairs tool_pairs(std::span<const Json> window,
                     const std::set<std::string, std::less<>>& preceding) {
  ToolPairs pairs;
  for (std::size_t i = 0; i < window.size(); ++i) {
    // Within one exchange, results register before calls. A call in the same exchange as its
    // result has the same position, fails the `<` test below, and is refused as out of order.
    for (const NodeSide side : {NodeSide::Request, NodeSide::Output}) {
      ToolTable& table = side == NodeSide::Request ? pairs.results : pairs.calls;
      check_nodes(exchange_object(window[i]), side, [&table, i](const CheckedNode& node) {
        // Non-tool nodes carry an empty id and are not registered.
        if (node.tool_id.empty()) return;
        // Duplicates are refused within one table only, so one id may appear once as a call and
        // once as a result.
        require(table.add(std::string(node.tool_id), i), "Duplicate structured tool identifier.");
      });
    }
  }
  for (const ToolTable::Entry& result : pairs.results.entries()) {
    const std::optional<std::size_t> call = pairs.calls.position(result.tool_id);
    // For example, a result at 3 with its call at 1 is paired, and with its call at 3 or 5 it is
    // not. With no call in the window, the result is paired only when `preceding` holds its id.
    const bool paired =
        call.has_value() ? *call < result.position : preceding.contains(result.tool_id);
    require(paired, "Dangling or out-of-order structured tool result.");
  }
  return pairs;
}

RetainedRange closed_tail(std::span<const Json> exchanges, std::size_t limit,
                          const ToolTable& calls, const ToolTable& results) {
  const auto closed = [exchanges](std::size_t i) {
    return terminal_status(exchanges[i].find("status"));
  };
  RetainedRange range{0, exchanges.size()};
  while (range.end > 0 && !closed(range.end - 1)) --range.end;
  range.start = range.end > limit ? range.end - limit : 0;
  for (std::size_t i = range.start; i < range.end; ++i) {
    // Start ends up just past the last open exchange inside the range.
    if (!closed(i)) range.start = i + 1;
  }

  // A pair cut by either edge moves that edge until nothing changes; every test
  // sees the edges as moved earlier in the same pass.
  while (range.start < range.end) {
    const RetainedRange before = range;
    for (const ToolTable::Entry& result : results.entries()) {
      if (!range.contains(result.position)) continue;
      const std::optional<std::size_t> call = calls.position(result.tool_id);
      // A result whose call is outside the range, including one made before the window, pushes
      // start past the result.
      if (!call.has_value() || !range.contains(*call)) range.start = result.position + 1;
    }
    for (const ToolTable::Entry& call : calls.entries()) {
      if (!range.contains(call.position)) continue;
      const std::optional<std::size_t> result = results.position(call.tool_id);
      // A call whose result is outside the range, or that has no result in the window, pulls end
      // back to exclude it. For example, in [2,5) a call at 3 whose result is at 5 gives [2,3).
      if (!result.has_value() || !range.contains(*result)) range.end = call.position;
    }
    if (range == before) return range;
  }
  // Also reached without any pass when trimming has already left start at or past end, for example
  // when no exchange is closed.
  throw recover::RecoveryError("No nonempty closed terminal exchange tail is available.");
}

void keep_tool_nodes(JsonObject& exchange, const std::set<std::string, std::less<>>& kept) {
  for (const NodeSide side : {NodeSide::Request, NodeSide::Output}) {
    JsonArray retained;
    if (const Json* array = member(exchange, node_array_name(side))) {
      // Arrays must already have passed check_nodes, so a non-array is a caller error.
      if (array->as_array() == nullptr) throw std::invalid_argument("unchecked node array");
      for (const Json& node : *array->as_array()) {
        const std::optional<std::string_view> tool_id = tool_id_of(node, side);
        // Non-tool nodes are always kept, and tool nodes only when their id is in `kept`.
        if (!tool_id.has_value() || kept.contains(*tool_id)) retained.push_back(node);
      }
    }
    // Written even when the array was absent, so both arrays exist afterwards.
    set_member(exchange, node_array_name(side), Json(std::move(retained)));
  }
}

}  // namespace corvane::surgery_plan
