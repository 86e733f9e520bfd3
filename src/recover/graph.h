// Graph: the validated view of the compressed state graph.
//
// The extension saves its state as a compress-json value table: a flat array of
// string records that point at each other by references (see graph_reference.h),
// plus the reference of the root record. The compressed graph is the two-element
// JSON array [table, root].
//
// Record forms, told by the first two characters (K, R and V are references, the
// parts of array and object records are separated by single "|"):
//   o|               the empty object
//   o|K              an object with no members; K names a key array with no items
//   o|K|V1|...|Vn    an object: K (never null) names the key array, an array record
//                    whose items name the key strings in member order; V1..Vn are the
//                    member values, each possibly null. Keys are pairwise different.
//   a|               the empty array
//   a|R1|...|Rn      an array; a null Ri is a null item (a|| holds two nulls)
//   s|TEXT           the string TEXT (the escape form)
//   b|T, b|F         true, false
//   n|...            a number
//   any other text whose first character is not an ASCII letter or whose second is
//                    not "|": the string that is the record itself ("" included)
//   any other ASCII letter and "|": a record of no kind, never a string.
//
// Only records reachable from the root are examined; an unreachable element of the
// table may hold anything. The table is only ever extended: a rewrite appends new
// records and points a new root at them, so existing references stay valid.
//
// Every refusal is a RecoveryError with a fixed sentence.
//
// Lifetimes: the string views returned by element_text(), record(), string(),
// array() and object() point into the value table. They stay valid until the next
// append() or new_object(), or the Graph's destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/json.h"
#include "recover/graph_reference.h"

namespace corvane::recover {

// An object record read as two lists of equal length, in member order.
struct GraphObject {
  std::vector<std::string_view> keys;    // the key strings
  std::vector<std::string_view> values;  // the value references, as written
};

class Graph {
 public:
  // Takes the parsed compressed graph. Refuses a value that is not a two-element
  // array ("Unsupported compressed envelope."), a first element that is not a
  // non-empty array ("Missing compressed values table."), a root reference that is
  // null or does not decode (the reference sentences), and any malformed reachable
  // part (validate_structure). The table is moved out of `compressed`, so pass an
  // rvalue to avoid copying it.
  explicit Graph(Json compressed);

  // Where a graph text comes from, which decides what of its bytes is already known.
  enum class TextSource {
    Unknown,
    // A string value as load_json decoded it: generalised UTF-8 throughout, since
    // every escape decodes to a whole sequence. Only its first code point is
    // checked again (a leading U+FEFF is not JSON text).
    JsonString,
  };

  // Reads the text of a compressed graph, with the refusals of load_json and then
  // those of the constructor, and reports the text's shape as load_json does. The
  // common form, an array holding a non-empty array of strings and a string, is
  // read as views into the text itself: each record that holds an escape is
  // decoded over its own literal, and no other copy is made.
  [[nodiscard]] static Graph read(std::string text, JsonTextShape& shape,
                                  TextSource source = TextSource::Unknown);
  // The same for a reader that has no use for the text's shape, which is then not
  // worked out.
  [[nodiscard]] static Graph read(std::string text, TextSource source = TextSource::Unknown);

  // Points the graph at `root`, the second element of a compressed graph as read,
  // with the refusals of the constructor: a root reference that is null or does not
  // decode, and any malformed part it reaches (validate_structure). Records that an
  // earlier root reached are not walked again: records never change, and what they
  // reach was in the table then, so they are as valid as they were found to be.
  void reroot(const Json& root);

  // The number of elements of the value table; grows with append().
  [[nodiscard]] std::size_t size() const { return read_.size() + appended_.size(); }
  // The text of the element at `index` (below size()), or nothing for an element
  // that is not a JSON string.
  [[nodiscard]] std::optional<std::string_view> element_text(std::size_t index) const;
  // The element at `index` (below size()) as a JSON value.
  [[nodiscard]] Json element(std::size_t index) const;
  // Appends the canonical JSON form of the element at `index` (below size()).
  void dump_element_to(std::string& out, std::size_t index) const;
  // The root reference text as read.
  [[nodiscard]] const std::string& root() const { return root_; }
  // The table index that root() names.
  [[nodiscard]] std::size_t root_index() const { return root_index_; }

  // Walks everything reachable from the root once, iteratively (the depth of the
  // graph is bounded by memory, not by the call stack). Refuses a reachable record
  // that is not a JSON string ("Unsupported graph record type."), a malformed
  // object or array record (the sentences of object() and array()), and a path that
  // leads back to a record on the same path ("Cyclic compressed graph is
  // unsupported."). A record shared by several paths is walked once.
  void validate_structure() const;

  // The table index that `reference` names; no index for a null reference when
  // `nullable` is set. Refuses as decode_graph_reference() does.
  [[nodiscard]] std::optional<std::size_t> index(std::string_view reference,
                                                 bool nullable = true) const;

  // The record text that `reference` (not null) names; refuses an element that is
  // not a JSON string with "Unsupported graph record type.".
  [[nodiscard]] std::string_view record(std::string_view reference) const;

  // The string that the record named by `reference` holds: the rest of an "s|"
  // record, else the record itself. Refuses every other record that begins with an
  // ASCII letter and "|" with "Expected identifier string.".
  [[nodiscard]] std::string_view string(std::string_view reference) const;

  // The item references of the array record that `reference` names, as written,
  // each already decoded once (null allowed). Refuses a record that is not an array
  // record with "Expected array record.".
  [[nodiscard]] std::vector<std::string_view> array(std::string_view reference) const;

  // The key strings and value references of the object record that `reference`
  // names. Refuses a record that is not an object record ("Expected object
  // record."), a key array that is not an array of non-null references to strings
  // (the sentences of array() and string()), and a number of keys that differs from
  // the number of values or a key that occurs twice ("Malformed object key/value
  // layout."). Each value reference is decoded once (null allowed).
  [[nodiscard]] GraphObject object(std::string_view reference) const;

  // Reads object records one after another as object() does, into buffers it
  // keeps: reading many objects allocates only while they grow.
  class ObjectReader;

  // Adds `record` at the end of the table and returns its reference (base 62, no
  // leading zeros). Invalidates every view into the table.
  [[nodiscard]] std::string append(std::string record);

  // Rebuilds the object that `object_reference` names from some of its own members:
  // appends a key array naming the existing key strings of `keys`, in that order, and
  // an object record with that key array and `value_references`; returns the new
  // object's reference. Requires that every key is a key of the old object, occurs
  // once, and has exactly one value reference; a violation is a programming error
  // and throws std::invalid_argument. Each value reference must decode (null
  // allowed). The arguments may be views into the table.
  [[nodiscard]] std::string new_object(std::string_view object_reference,
                                       std::span<const std::string_view> keys,
                                       std::span<const std::string_view> value_references);

  // The canonical text of the compressed graph [table, root]; throws
  // MalformedData where dump_json does.
  [[nodiscard]] std::string dump(std::string_view root) const;

 private:
  // Marks an absent (null) entry in the index lists below.
  static constexpr std::size_t NO_INDEX = static_cast<std::size_t>(-1);

  // An array record split into its item references and their indexes.
  struct ArrayParts {
    std::vector<std::string_view> items;
    std::vector<std::size_t> indexes;  // NO_INDEX for a null item
  };

  // An object record read in full; reused across records by the walk.
  struct ObjectParts {
    bool empty_form = false;  // the record is exactly "o|"
    std::size_t key_array = NO_INDEX;
    ArrayParts key_array_items;          // the key string references
    std::vector<std::string_view> keys;  // left empty when the key array was known
    std::vector<std::string_view> values;
    std::vector<std::size_t> value_indexes;     // NO_INDEX for a null value
    std::vector<std::string_view> sorted_keys;  // scratch for the duplicate test
  };

  [[nodiscard]] std::string_view record_at(std::size_t index) const;
  [[nodiscard]] std::string_view string_at(std::size_t index) const;
  void read_array_at(std::size_t index, ArrayParts& parts) const;
  // Reads the object record at `index`. With `known_key_arrays` (one entry per
  // record, NO_INDEX for a key array not yet read), a key array read before is not
  // read again: its entry holds its key count, which the earlier read found to be
  // keys that are all strings and pairwise different. Reading it again would give
  // the same result, since records never change.
  void read_object_at(std::size_t index, ObjectParts& parts,
                      std::vector<std::size_t>* known_key_arrays = nullptr) const;

  // An element of the table read, which is a view into text_; one with no data is
  // not a string, and its value is in others_.
  using ReadElement = std::string_view;

  // Where a record stands in a walk of the graph: not reached yet, on the path
  // being walked, or walked with everything it reaches.
  enum class Visit : std::uint8_t { Unseen, Active, Done };
  // The walk of validate_structure() from the root, over `visits` (one per record):
  // records already Done are not walked again.
  void walk_from_root(std::vector<Visit>& visits) const;

  Graph() = default;
  // Reads as read() does; with no `shape`, the shape is not worked out.
  [[nodiscard]] static Graph read_text(std::string text, JsonTextShape* shape, TextSource source);
  // Takes the value table from the elements of `table`.
  void take_table(JsonArray& table);
  // The value of the element read at `index` that is not a string.
  [[nodiscard]] const Json& other_at(std::size_t index) const;

  // The text that the records read are views of; shared by copies, never changed
  // once read.
  std::shared_ptr<const std::string> text_;
  // The value table: the elements read, which never change, then those appended.
  // Kept apart so that the first append does not move the whole table read.
  std::vector<ReadElement> read_;
  std::vector<std::pair<std::size_t, Json>> others_;  // by index
  std::deque<std::string> appended_;                  // never moves a record it holds
  std::string root_;
  std::size_t root_index_ = 0;
  // The records the walks from the roots so far found valid with all they reach
  // (Done), one per record of the table as it was then.
  std::vector<Visit> walked_;
};

class Graph::ObjectReader {
 public:
  explicit ObjectReader(const Graph& graph) : graph_(graph) {}
  // What graph.object(reference) gives, with its refusals; valid until the next
  // read() and, like every view of the graph, until the graph grows.
  [[nodiscard]] const GraphObject& read(std::string_view reference);

 private:
  const Graph& graph_;
  ObjectParts parts_;
  GraphObject object_;
};

}  // namespace corvane::recover
