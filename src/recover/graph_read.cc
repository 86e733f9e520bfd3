// Reading a compressed graph text. The common form, [[records...],root] with
// every record and the root a string, is read as views into the text itself;
// anything else goes to the full JSON reader, whose refusals then stand.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "recover/graph.h"

namespace corvane::recover {

namespace {

// A text of the common form read in one pass, before anything is decoded: the
// bodies of its string literals in order (the records, then the root), which of
// them hold an escape, and the shape load_json would report for the text.
struct StringTable {
  std::vector<std::string_view> bodies;
  std::vector<bool> escaped;  // one flag per body
  JsonTextShape shape;
};

class TableScanner {
 public:
  // With `shape_wanted` false, whether the text is canonical is not worked out.
  TableScanner(std::string_view text, bool shape_wanted)
      : text_(text), shape_wanted_(shape_wanted) {}

  // Nothing unless the whole text is of the common form and load_json reads it.
  std::optional<StringTable> scan() {
    StringTable table;
    skip_white_space();
    if (!take('[')) return std::nullopt;
    skip_white_space();
    const std::size_t table_begin = pos_;
    if (!take('[')) return std::nullopt;
    for (;;) {
      skip_white_space();
      if (!take_literal(table)) return std::nullopt;
      skip_white_space();
      if (take(']')) break;
      if (!take(',')) return std::nullopt;
    }
    table.shape.children.push_back(JsonSpan{table_begin, pos_});
    skip_white_space();
    if (!take(',')) return std::nullopt;
    skip_white_space();
    const std::size_t root_begin = pos_;
    if (!take_literal(table)) return std::nullopt;
    table.shape.children.push_back(JsonSpan{root_begin, pos_});
    skip_white_space();
    if (!take(']')) return std::nullopt;
    skip_white_space();
    if (pos_ != text_.size()) return std::nullopt;
    table.shape.canonical = shape_wanted_ && canonical_ && has_only_writer_bytes(text_);
    return table;
  }

 private:
  void skip_white_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      canonical_ = false;
      ++pos_;
    }
  }

  bool take(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool take_literal(StringTable& table) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    const std::optional<JsonStringLiteral> read = scan_json_string(text_, pos_);
    if (!read.has_value()) return false;
    table.escaped.push_back(read->escaped);
    table.bodies.push_back(text_.substr(pos_ + 1, read->end - pos_ - 2));
    canonical_ = canonical_ && read->canonical;
    pos_ = read->end;
    return true;
  }

  std::string_view text_;
  bool shape_wanted_;
  std::size_t pos_ = 0;
  bool canonical_ = true;
};

}  // namespace

Graph Graph::read(std::string text, JsonTextShape& shape, TextSource source) {
  return read_text(std::move(text), &shape, source);
}

Graph Graph::read(std::string text, TextSource source) {
  return read_text(std::move(text), nullptr, source);
}

Graph Graph::read_text(std::string text, JsonTextShape* shape, TextSource source) {
  // Owned before any view is taken: moving a short string moves its bytes.
  auto owned = std::make_shared<std::string>(std::move(text));
  const bool json_text =
      source == TextSource::JsonString ? is_json_text_start(*owned) : is_json_text(*owned);
  std::optional<StringTable> table;
  if (json_text) table = TableScanner(*owned, shape != nullptr).scan();
  if (!table.has_value()) {
    Json compressed = shape != nullptr ? load_json(*owned, *shape) : load_json(*owned);
    return Graph(std::move(compressed));
  }

  // Accepted whole: each escaped body is decoded over itself and its view cut
  // to the text decoded.
  std::vector<std::string_view>& bodies = table->bodies;
  for (std::size_t index = 0; index < bodies.size(); ++index) {
    if (!table->escaped[index]) continue;
    char* body = owned->data() + (bodies[index].data() - owned->data());
    bodies[index] = std::string_view(
        body, decode_json_string_in_place(std::span<char>(body, bodies[index].size())));
  }
  const std::string_view root = bodies.back();
  bodies.pop_back();

  Graph graph;
  graph.read_ = std::move(bodies);
  if (shape != nullptr) *shape = std::move(table->shape);
  graph.text_ = std::move(owned);
  graph.reroot(Json(root));
  return graph;
}

}  // namespace corvane::recover
