// The JSON document: the strict reader's grammar writing a tape, and the reads
// and the canonical dump over it.
#include "recover/base/json_document.h"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "recover/base/errors.h"
#include "recover/base/json_grammar.h"
#include "recover/base/utf8.h"

namespace corvane::recover {

namespace {

using json_tape::Entry;
using json_tape::Tape;
using namespace json_grammar;

constexpr unsigned KIND_BITS = 8;
constexpr std::uint64_t KIND_MASK = (std::uint64_t{1} << KIND_BITS) - 1;

Entry make_entry(JsonKind kind, std::uint64_t size, std::uint64_t data) {
  return Entry{(size << KIND_BITS) | static_cast<std::uint64_t>(kind), data};
}

JsonKind kind_of(const Entry& entry) { return static_cast<JsonKind>(entry.head & KIND_MASK); }
std::uint64_t size_of(const Entry& entry) { return entry.head >> KIND_BITS; }
bool is_container(const Entry& entry) {
  const JsonKind kind = kind_of(entry);
  return kind == JsonKind::Array || kind == JsonKind::Object;
}

// Writes the tape over a text it owns. A string's escapes are decoded over the
// string itself as it is read: what an escape stands for is never longer than the
// escape, so decoded bytes never overtake the bytes still to be read.
class TapeBuilder {
 public:
  class TextSink {
   public:
    explicit TextSink(char* body) : body_(body), write_(body) {}

    void run(const char* begin, std::size_t length) {
      // Until the first escape the bytes already stand where they belong.
      if (write_ != begin) std::memmove(write_, begin, length);
      write_ += length;
    }
    void byte(char c) { *write_++ = c; }
    void code_point(std::uint32_t code_point) { write_ += utf8::encode(write_, code_point); }

    [[nodiscard]] char* body() const { return body_; }
    [[nodiscard]] std::size_t length() const { return static_cast<std::size_t>(write_ - body_); }

   private:
    char* body_;
    char* write_;
  };

  TapeBuilder(std::string& text, Tape& tape) : text_(text), tape_(tape) {}

  TextSink text_sink(const char* body, const char* /*text_end*/) {
    return TextSink(text_.data() + (body - text_.data()));
  }

  void null() { tape_.push_back(make_entry(JsonKind::Null, 0, 0)); }
  void boolean(bool value) { tape_.push_back(make_entry(JsonKind::Boolean, 0, value ? 1 : 0)); }
  void integer(std::string_view digits) {
    tape_.push_back(make_entry(JsonKind::Integer, digits.size(), offset_of(digits.data())));
  }
  void floating(double value) {
    tape_.push_back(make_entry(JsonKind::Float, 0, std::bit_cast<std::uint64_t>(value)));
  }
  void text(const TextSink& sink) {
    tape_.push_back(make_entry(JsonKind::Text, sink.length(), offset_of(sink.body())));
  }
  void name(const TextSink& sink) { text(sink); }

  void begin_array() { open(JsonKind::Array); }
  void end_array(std::size_t count) { close(JsonKind::Array, count); }
  void begin_object() { open(JsonKind::Object); }
  void end_member() {}
  void end_object(std::size_t count) {
    const std::size_t first = open_.back() + 1;
    close(JsonKind::Object, count);
    refuse_duplicate_names(first, count);
  }

 private:
  std::uint64_t offset_of(const char* p) const {
    return static_cast<std::uint64_t>(p - text_.data());
  }

  void open(JsonKind kind) {
    open_.push_back(tape_.size());
    tape_.push_back(make_entry(kind, 0, 0));
  }
  void close(JsonKind kind, std::size_t count) {
    const std::size_t index = open_.back();
    open_.pop_back();
    tape_[index] = make_entry(kind, count, tape_.size());
  }

  [[nodiscard]] std::string_view name_at(std::size_t index) const {
    return {text_.data() + tape_[index].data, size_of(tape_[index])};
  }
  [[nodiscard]] std::size_t end_of(std::size_t index) const {
    return is_container(tape_[index]) ? tape_[index].data : index + 1;
  }

  // `first` is the name entry of the object's first member.
  void refuse_duplicate_names(std::size_t first, std::size_t count) const {
    names_.clear();
    for (std::size_t i = 0, index = first; i < count; ++i) {
      names_.push_back(index);
      index = end_of(index + 1);
    }
    constexpr std::size_t PAIRWISE_LIMIT = 8;
    if (count <= PAIRWISE_LIMIT) {
      for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
          if (name_at(names_[i]) == name_at(names_[j])) throw RecoveryError(DUPLICATE_KEY);
        }
      }
      return;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(count);
    for (const std::size_t index : names_) {
      if (!seen.insert(name_at(index)).second) throw RecoveryError(DUPLICATE_KEY);
    }
  }

  std::string& text_;
  Tape& tape_;
  std::vector<std::size_t> open_;           // the containers not yet closed
  mutable std::vector<std::size_t> names_;  // reused by every duplicate check
};

void write_document(std::string& out, std::string_view text, const Tape& tape, std::size_t first,
                    std::size_t last, JsonStringRoom room);

}  // namespace

JsonDocument JsonDocument::parse(std::string text) {
  if (!is_json_text(text)) invalid();
  JsonDocument document;
  document.text_ = std::move(text);
  TapeBuilder builder(document.text_, document.tape_);
  Parser<TapeBuilder> parser(document.text_, builder);
  parser.document();
  return document;
}

const Entry& JsonRef::entry() const { return document_->tape_[index_]; }

std::string_view JsonRef::text_at(const Entry& entry) const {
  return std::string_view(document_->text_).substr(entry.data, size_of(entry));
}

std::size_t JsonRef::end_of(std::size_t index) const {
  const Entry& at = document_->tape_[index];
  return is_container(at) ? at.data : index + 1;
}

JsonKind JsonRef::kind() const { return kind_of(entry()); }

std::optional<bool> JsonRef::as_boolean() const {
  if (kind() != JsonKind::Boolean) return std::nullopt;
  return entry().data != 0;
}

std::optional<std::string_view> JsonRef::as_integer() const {
  if (kind() != JsonKind::Integer) return std::nullopt;
  return text_at(entry());
}

std::optional<double> JsonRef::as_float() const {
  if (kind() != JsonKind::Float) return std::nullopt;
  return std::bit_cast<double>(entry().data);
}

std::optional<std::string_view> JsonRef::as_text() const {
  if (kind() != JsonKind::Text) return std::nullopt;
  return text_at(entry());
}

std::size_t JsonRef::size() const { return is_container(entry()) ? size_of(entry()) : 0; }

JsonRef::Range<JsonRef::ItemIterator> JsonRef::items() const {
  if (kind() != JsonKind::Array) return {};
  return {ItemIterator(document_, index_ + 1), ItemIterator(document_, entry().data)};
}

JsonRef::Range<JsonRef::MemberIterator> JsonRef::members() const {
  if (kind() != JsonKind::Object) return {};
  return {MemberIterator(document_, index_ + 1), MemberIterator(document_, entry().data)};
}

JsonMemberRef JsonRef::MemberIterator::operator*() const {
  const JsonRef name(document_, index_);
  return JsonMemberRef{name.text_at(name.entry()), JsonRef(document_, index_ + 1)};
}

std::optional<JsonRef> JsonRef::find(std::string_view name) const {
  for (const JsonMemberRef member : members()) {
    if (member.name == name) return member.value;
  }
  return std::nullopt;
}

Json JsonRef::to_json() const {
  switch (kind()) {
    case JsonKind::Null:
      return Json(nullptr);
    case JsonKind::Boolean:
      return Json(*as_boolean());
    case JsonKind::Integer:
      return Json(JsonInteger{std::string(*as_integer())});
    case JsonKind::Float:
      return Json(*as_float());
    case JsonKind::Text:
      return Json(*as_text());
    case JsonKind::Array: {
      JsonArray items;
      items.reserve(size());
      for (const JsonRef item : this->items()) items.push_back(item.to_json());
      return Json(std::move(items));
    }
    case JsonKind::Object: {
      JsonObject members;
      members.reserve(size());
      for (const JsonMemberRef member : this->members()) {
        members.push_back(JsonMember{std::string(member.name), member.value.to_json()});
      }
      return Json(std::move(members));
    }
  }
  return Json();
}

namespace {

// Whether every byte of `text` is written as it is inside a JSON string: printable
// ASCII but the quote and the backslash.
[[nodiscard]] bool written_as_is(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\') return false;
  }
  return true;
}

// A short text, such as a member name, is looked at here and, as most are, copied
// in one piece; a longer one goes straight to the writer, which looks at each of
// its bytes once.
void write_text(std::string& out, std::string_view text, JsonStringRoom room) {
  constexpr std::size_t SHORT_TEXT = 16;
  if (text.size() < SHORT_TEXT && written_as_is(text)) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  dump_json_string_to(out, text, room);
}

// Writes the entries [first, last), which hold whole values, in one pass in
// document order: a container's closing bracket is written when the entry after
// its last one is reached.
void write_document(std::string& out, std::string_view text, const Tape& tape, std::size_t first,
                    std::size_t last, JsonStringRoom room) {
  struct Open {
    std::size_t end;
    std::size_t written;  // entries begun directly inside it: names and values alike
    bool object;
  };
  std::vector<Open> open;
  for (std::size_t index = first; index < last; ++index) {
    while (!open.empty() && open.back().end == index) {
      out.push_back(open.back().object ? '}' : ']');
      open.pop_back();
    }
    if (!open.empty()) {
      Open& parent = open.back();
      if (parent.object && parent.written % 2 == 1) {
        out.push_back(':');
      } else if (parent.written > 0) {
        out.push_back(',');
      }
      ++parent.written;
    }
    const Entry& entry = tape[index];
    switch (kind_of(entry)) {
      case JsonKind::Null:
        out.append("null");
        break;
      case JsonKind::Boolean:
        out.append(entry.data != 0 ? "true" : "false");
        break;
      case JsonKind::Integer:
        out.append(text.substr(entry.data, size_of(entry)));
        break;
      case JsonKind::Float:
        dump_json_to(out, Json(std::bit_cast<double>(entry.data)));
        break;
      case JsonKind::Text:
        write_text(out, text.substr(entry.data, size_of(entry)), room);
        break;
      case JsonKind::Array:
      case JsonKind::Object: {
        const bool object = kind_of(entry) == JsonKind::Object;
        out.push_back(object ? '{' : '[');
        open.push_back(Open{entry.data, 0, object});
        break;
      }
    }
  }
  while (!open.empty()) {
    out.push_back(open.back().object ? '}' : ']');
    open.pop_back();
  }
}

}  // namespace

void dump_json_to(std::string& out, JsonRef value) {
  const JsonDocument& document = *value.document_;
  write_document(out, document.text_, document.tape_, value.index_, value.end_of(value.index_),
                 JsonStringRoom::Measured);
}

std::string dump_json(JsonRef value) {
  std::string out;
  if (value.index_ != 0) {
    dump_json_to(out, value);
    return out;
  }
  // A whole document is written back at about the length it was read at, so its
  // strings need not be measured first.
  const JsonDocument& document = *value.document_;
  out.reserve(document.text_.size());
  write_document(out, document.text_, document.tape_, 0, value.end_of(0), JsonStringRoom::Reserved);
  return out;
}

}  // namespace corvane::recover
