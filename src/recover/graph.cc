/*
 * Reads and extends a compressed JSON graph: a two-element array of a value table and a root
 * reference. The string elements of the table are records, read as views into one shared text. A
 * record starting with "o|" is an object naming its key array and value references, "a|" an array
 * of references, "s|" an escaped string, and any other string without a letter-and-bar prefix a
 * plain string. Non-string elements are kept aside by index, records added by append come after
 * the table's, and dump writes the whole back in the same envelope form.
 */
#include "recover/graph.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "recover/base/errors.h"

namespace corvane::recover {

namespace {

constexpr std::string_view OBJECT_PREFIX = "o|";
constexpr std::string_view ARRAY_PREFIX = "a|";
constexpr std::string_view ESCAPE_PREFIX = "s|";

[[nodiscard]] bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// An ASCII letter followed by "|": the start of every record that is not a plain
// string.
[[nodiscard]] bool has_kind_prefix(std::string_view record) {
  return record.size() >= 2 && is_ascii_letter(record[0]) && record[1] == '|';
}

// Splits `text` at every "|" into `pieces` (cleared first). An empty text is one
// empty piece, as is the text after a trailing "|".
void split_items(std::string_view text, std::vector<std::string_view>& pieces) {
  pieces.clear();
  std::size_t start = 0;
  for (std::size_t bar = text.find('|'); bar != std::string_view::npos;
       bar = text.find('|', start)) {
    pieces.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  // Example: "3|x|" gives "3", "x" and "", the last one from here.
  pieces.push_back(text.substr(start));
}

}  // namespace

Graph::Graph(Json compressed) {
  JsonArray* parts = compressed.as_array();
  // The envelope is taken by value, and its non-string table elements are moved out of it; the
  // table is read before reroot because the root is checked against its size.
  require(parts != nullptr && parts->size() == 2, "Unsupported compressed envelope.");
  JsonArray* table = (*parts)[0].as_array();
  require(table != nullptr && !table->empty(), "Missing compressed values table.");
  take_table(*table);
  reroot((*parts)[1]);
}

void Graph::take_table(JsonArray& table) {
  // The strings are gathered into one text, which the records are views of.
  std::size_t length = 0;
  for (const Json& element : table) {
    if (const std::string* record = element.as_text()) length += record->size();
  }
  // The first pass sizes the text so it is allocated once; the views are taken only after every
  // append to it is done.
  auto text = std::make_shared<std::string>();
  text->reserve(length);
  for (const Json& element : table) {
    if (const std::string* record = element.as_text()) text->append(*record);
  }
  read_.reserve(table.size());
  std::size_t offset = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (const std::string* record = table[i].as_text()) {
      read_.emplace_back(text->data() + offset, record->size());
      offset += record->size();
    } else {
      // A default element marks a non-string; a string record, even an empty one, points into the
      // text and so never has a null data pointer.
      read_.emplace_back();
      // Indexes are pushed in increasing order, which keeps others_ sorted for the binary search
      // in other_at.
      others_.emplace_back(i, std::move(table[i]));
    }
  }
  text_ = std::move(text);
}

const Json& Graph::other_at(std::size_t index) const {
  const auto found = std::lower_bound(
      others_.begin(), others_.end(), index,
      [](const std::pair<std::size_t, Json>& other, std::size_t at) { return other.first < at; });
  // Both callers reach this only after element_text found no text at `index`, so the search lands
  // on that index's entry.
  return found->second;
}

std::optional<std::string_view> Graph::element_text(std::size_t index) const {
  // Indexes past the table are appended records, which are always text; an index beyond the last
  // one makes at() throw.
  if (index >= read_.size()) return appended_.at(index - read_.size());
  const ReadElement element = read_[index];
  if (element.data() == nullptr) return std::nullopt;
  return element;
}

Json Graph::element(std::size_t index) const {
  if (const auto text = element_text(index)) return Json(*text);
  return other_at(index);
}

void Graph::dump_element_to(std::string& out, std::size_t index) const {
  if (const auto text = element_text(index)) {
    dump_json_string_to(out, *text);
  } else {
    dump_json_to(out, other_at(index));
  }
}

void Graph::reroot(const Json& root) {
  // value() throws when the root does not decode to a table index.
  root_index_ = decode_json_graph_reference(root, size(), false).value();
  root_ = *root.as_text();
  // A walk that refuses leaves nothing behind to trust.
  std::vector<Visit> visits = std::move(walked_);
  walked_.clear();
  visits.resize(size(), Visit::Unseen);
  walk_from_root(visits);
  walked_ = std::move(visits);
}

std::optional<std::size_t> Graph::index(std::string_view reference, bool nullable) const {
  return decode_graph_reference(reference, size(), nullable);
}

std::string_view Graph::record(std::string_view reference) const {
  return record_at(index(reference, false).value());
}

std::string_view Graph::string(std::string_view reference) const {
  return string_at(index(reference, false).value());
}

std::vector<std::string_view> Graph::array(std::string_view reference) const {
  ArrayParts parts;
  read_array_at(index(reference, false).value(), parts);
  return std::move(parts.items);
}

GraphObject Graph::object(std::string_view reference) const {
  ObjectParts parts;
  read_object_at(index(reference, false).value(), parts);
  return GraphObject{std::move(parts.keys), std::move(parts.values)};
}

const GraphObject& Graph::ObjectReader::read(std::string_view reference) {
  // The lists given out last time go back to the parts, which refill them.
  parts_.keys.swap(object_.keys);
  parts_.values.swap(object_.values);
  graph_.read_object_at(graph_.index(reference, false).value(), parts_);
  object_.keys.swap(parts_.keys);
  object_.values.swap(parts_.values);
  return object_;
}

std::string Graph::append(std::string record) {
  // The reference is the index the record will have, which is the current size.
  std::string reference = encode_graph_reference(size());
  appended_.emplace_back(std::move(record));
  return reference;
}

std::string Graph::new_object(std::string_view object_reference,
                              std::span<const std::string_view> keys,
                              std::span<const std::string_view> value_references) {
  if (keys.size() != value_references.size()) {
    throw std::invalid_argument("new_object needs one value reference per key");
  }
  ObjectParts old;
  read_object_at(index(object_reference, false).value(), old);
  for (const std::string_view value : value_references) {
    static_cast<void>(index(value, true));
  }

  // Old keys sorted with the positions of their key-string references, so each
  // requested key is found by binary search.
  std::vector<std::pair<std::string_view, std::size_t>> by_key;
  by_key.reserve(old.keys.size());
  for (std::size_t i = 0; i < old.keys.size(); ++i) by_key.emplace_back(old.keys[i], i);
  std::sort(by_key.begin(), by_key.end());
  std::vector<bool> taken(old.keys.size(), false);

  // Both records are composed before anything is appended: the arguments and the
  // old object's views may point into the table.
  std::string key_array(ARRAY_PREFIX);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto found = std::lower_bound(by_key.begin(), by_key.end(), keys[i],
                                        [](const std::pair<std::string_view, std::size_t>& entry,
                                           std::string_view key) { return entry.first < key; });
    if (found == by_key.end() || found->first != keys[i]) {
      throw std::invalid_argument("new_object key is not a member of the object");
    }
    // taken is indexed by position in the old object, so asking for one key twice is refused.
    if (taken[found->second]) throw std::invalid_argument("new_object key requested twice");
    taken[found->second] = true;
    if (i != 0) key_array.push_back('|');
    // The new key array reuses the old array's item references, so it points at the same
    // key-string records, in the order the keys are requested; keys not requested are left out.
    key_array.append(old.key_array_items.items.at(found->second));
  }

  // The key array is appended first, so it takes the current size as its index and the object
  // takes the next one: with size() 10, the key array is 10 and the object is 11, whose reference
  // is returned.
  const std::string key_array_reference = encode_graph_reference(size());
  std::string object(OBJECT_PREFIX);
  object.append(key_array_reference);
  for (const std::string_view value : value_references) {
    object.push_back('|');
    object.append(value);
  }

  static_cast<void>(append(std::move(key_array)));
  return append(std::move(object));
}

std::string Graph::dump(std::string_view root) const {
  // Sized once: every record is written with its quotes and a comma, and escapes
  // are rare in records.
  std::size_t estimate = 8 + root.size() + text_->size() + 3 * read_.size();
  for (const std::string& record : appended_) estimate += record.size() + 3;
  std::string text;
  text.reserve(estimate);
  text.append("[[");
  // Output form: [[e0,e1,...],"root"], with the elements in table order and the appended records
  // last.
  for (std::size_t i = 0; i < size(); ++i) {
    if (i != 0) text.push_back(',');
    dump_element_to(text, i);
  }
  text.append("],");
  dump_json_string_to(text, root);
  text.push_back(']');
  return text;
}

std::string_view Graph::record_at(std::size_t index) const {
  const std::optional<std::string_view> text = element_text(index);
  require(text.has_value(), "Unsupported graph record type.");
  return *text;
}

std::string_view Graph::string_at(std::size_t index) const {
  const std::string_view record = record_at(index);
  // Example: "s|o|x" gives "o|x", since the escape lets a string start with a letter and a bar;
  // "plain" is returned as it is, and "a|1" is refused.
  if (record.starts_with(ESCAPE_PREFIX)) return record.substr(ESCAPE_PREFIX.size());
  require(!has_kind_prefix(record), "Expected identifier string.");
  return record;
}

void Graph::read_array_at(std::size_t index, ArrayParts& parts) const {
  const std::string_view record = record_at(index);
  require(record.starts_with(ARRAY_PREFIX), "Expected array record.");
  parts.items.clear();
  parts.indexes.clear();
  // An "a|" record with nothing after it is an empty array; "a|3|", by contrast, has two items,
  // "3" and "".
  if (record.size() == ARRAY_PREFIX.size()) return;
  split_items(record.substr(ARRAY_PREFIX.size()), parts.items);
  const std::size_t table_size = size();
  parts.indexes.reserve(parts.items.size());
  for (const std::string_view item : parts.items) {
    parts.indexes.push_back(decode_graph_reference(item, table_size, true).value_or(NO_INDEX));
  }
}

void Graph::read_object_at(std::size_t index, ObjectParts& parts,
                           std::vector<std::size_t>* known_key_arrays) const {
  const std::string_view record = record_at(index);
  require(record.starts_with(OBJECT_PREFIX), "Expected object record.");
  // A bare "o|" is the empty object and has no key array.
  parts.empty_form = record.size() == OBJECT_PREFIX.size();
  parts.key_array = NO_INDEX;
  parts.key_array_items.items.clear();
  parts.key_array_items.indexes.clear();
  parts.keys.clear();
  parts.values.clear();
  parts.value_indexes.clear();
  if (parts.empty_form) return;

  const std::string_view rest = record.substr(OBJECT_PREFIX.size());
  const std::size_t bar = rest.find('|');
  const std::string_view key_array_reference = rest.substr(0, bar);
  // Example: "o|7|2|3" names key array 7 and the values "2" and "3"; "o|7" has no values, so key
  // array 7 must then be empty.
  if (bar != std::string_view::npos) split_items(rest.substr(bar + 1), parts.values);

  const std::size_t table_size = size();
  parts.key_array = decode_graph_reference(key_array_reference, table_size, false).value();
  std::size_t* known =
      known_key_arrays != nullptr ? &known_key_arrays->at(parts.key_array) : nullptr;
  // When the key array's key count is already cached, only the count is checked, and keys and
  // key_array_items are left cleared.
  if (known != nullptr && *known != NO_INDEX) {
    require(*known == parts.values.size(), "Malformed object key/value layout.");
  } else {
    read_array_at(parts.key_array, parts.key_array_items);
    parts.keys.reserve(parts.key_array_items.indexes.size());
    for (const std::size_t key_index : parts.key_array_items.indexes) {
      require(key_index != NO_INDEX, "Unexpected null reference.");
      parts.keys.push_back(string_at(key_index));
    }
    require(parts.keys.size() == parts.values.size(), "Malformed object key/value layout.");
    // Duplicate keys show up as neighbours in a sorted copy, kept in sorted_keys so its buffer is
    // reused.
    if (parts.keys.size() > 1) {
      parts.sorted_keys.assign(parts.keys.begin(), parts.keys.end());
      std::sort(parts.sorted_keys.begin(), parts.sorted_keys.end());
      require(std::adjacent_find(parts.sorted_keys.begin(), parts.sorted_keys.end()) ==
                  parts.sorted_keys.end(),
              "Malformed object key/value layout.");
    }
    // The count is cached only after every check has passed, so a refused layout is never
    // remembered.
    if (known != nullptr) *known = parts.keys.size();
  }

  parts.value_indexes.reserve(parts.values.size());
  for (const std::string_view value : parts.values) {
    parts.value_indexes.push_back(
        decode_graph_reference(value, table_size, true).value_or(NO_INDEX));
  }
}

}  // namespace corvane::recover
