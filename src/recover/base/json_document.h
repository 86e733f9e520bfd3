// A parsed JSON text that is read, not changed: the text is decoded in place and
// every value is one 16-byte entry of a tape in document order, so a parse makes
// one allocation for every 4,096 values, whatever they hold. Strings and integers
// are views into the decoded text.
//
// It reads exactly what load_json reads and refuses what it refuses, with the
// same sentence: JsonRef::to_json() of a document's root equals load_json of the
// same text, and dump_json of a root writes what dump_json of that value writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recover/base/json.h"

namespace corvane::recover {

class JsonDocument;

namespace json_tape {

// One value: its kind in the low byte of `head` and, above it, a text's or an
// integer's length in bytes or a container's count of items or members. `data`
// is where a text or integer begins in the decoded text, a float's bits, a
// boolean, or for a container the index one past its last entry (its items, or
// its members as a name entry followed by the value's entries).
struct Entry {
  std::uint64_t head;
  std::uint64_t data;
};

// The entries in order, in blocks of a fixed size: the tape grows without moving
// what it holds, and holds no more than one block it does not use.
class Tape {
 public:
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] const Entry& operator[](std::size_t index) const {
    return blocks_[index >> BLOCK_BITS][index & BLOCK_MASK];
  }
  [[nodiscard]] Entry& operator[](std::size_t index) {
    return blocks_[index >> BLOCK_BITS][index & BLOCK_MASK];
  }
  void push_back(const Entry& entry) {
    if ((size_ & BLOCK_MASK) == 0) {
      blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(BLOCK_MASK + 1));
    }
    (*this)[size_++] = entry;
  }

 private:
  static constexpr unsigned BLOCK_BITS = 12;  // 64 KiB blocks
  static constexpr std::size_t BLOCK_MASK = (std::size_t{1} << BLOCK_BITS) - 1;

  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace json_tape

struct JsonMemberRef;

// One value of a document. It stays valid while the document lives and is not
// moved.
class JsonRef {
 public:
  [[nodiscard]] JsonKind kind() const;
  [[nodiscard]] bool is_null() const { return kind() == JsonKind::Null; }

  // The value when it is of that kind, else nothing.
  [[nodiscard]] std::optional<bool> as_boolean() const;
  [[nodiscard]] std::optional<std::string_view> as_integer() const;  // canonical digits
  [[nodiscard]] std::optional<double> as_float() const;
  [[nodiscard]] std::optional<std::string_view> as_text() const;

  // The number of items of an array or members of an object; 0 for anything else.
  [[nodiscard]] std::size_t size() const;

  class ItemIterator;
  class MemberIterator;
  template <typename Iterator>
  struct Range {
    Iterator first;
    Iterator last;
    [[nodiscard]] Iterator begin() const { return first; }
    [[nodiscard]] Iterator end() const { return last; }
  };
  // The items of an array in order; none for anything else.
  [[nodiscard]] Range<ItemIterator> items() const;
  // The members of an object in their own order; none for anything else.
  [[nodiscard]] Range<MemberIterator> members() const;

  // The value of the member `name` when this is an object that has it.
  [[nodiscard]] std::optional<JsonRef> find(std::string_view name) const;

  // The value as a tree of its own.
  [[nodiscard]] Json to_json() const;

 private:
  friend class JsonDocument;
  friend void dump_json_to(std::string& out, JsonRef value);
  friend std::string dump_json(JsonRef value);
  JsonRef(const JsonDocument* document, std::size_t index) : document_(document), index_(index) {}

  [[nodiscard]] const json_tape::Entry& entry() const;
  [[nodiscard]] std::string_view text_at(const json_tape::Entry& entry) const;
  // The index one past the entries of the value at `index`.
  [[nodiscard]] std::size_t end_of(std::size_t index) const;

  const JsonDocument* document_;
  std::size_t index_;
};

struct JsonMemberRef {
  std::string_view name;
  JsonRef value;
};

class JsonRef::ItemIterator {
 public:
  using value_type = JsonRef;
  using difference_type = std::ptrdiff_t;
  ItemIterator() = default;
  JsonRef operator*() const { return JsonRef(document_, index_); }
  ItemIterator& operator++() {
    index_ = JsonRef(document_, index_).end_of(index_);
    return *this;
  }
  ItemIterator operator++(int) {
    ItemIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const ItemIterator& a, const ItemIterator& b) {
    return a.index_ == b.index_;
  }

 private:
  friend class JsonRef;
  ItemIterator(const JsonDocument* document, std::size_t index)
      : document_(document), index_(index) {}
  const JsonDocument* document_ = nullptr;
  std::size_t index_ = 0;
};

class JsonRef::MemberIterator {
 public:
  using value_type = JsonMemberRef;
  using difference_type = std::ptrdiff_t;
  MemberIterator() = default;
  JsonMemberRef operator*() const;
  MemberIterator& operator++() {
    index_ = JsonRef(document_, index_ + 1).end_of(index_ + 1);
    return *this;
  }
  MemberIterator operator++(int) {
    MemberIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const MemberIterator& a, const MemberIterator& b) {
    return a.index_ == b.index_;
  }

 private:
  friend class JsonRef;
  MemberIterator(const JsonDocument* document, std::size_t index)
      : document_(document), index_(index) {}
  const JsonDocument* document_ = nullptr;
  std::size_t index_ = 0;  // the member's name entry
};

class JsonDocument {
 public:
  // Parses `text`, which it keeps and decodes in place. Refuses as load_json
  // does.
  [[nodiscard]] static JsonDocument parse(std::string text);

  [[nodiscard]] JsonRef root() const { return JsonRef(this, 0); }

 private:
  friend class JsonRef;
  friend void dump_json_to(std::string& out, JsonRef value);
  friend std::string dump_json(JsonRef value);
  JsonDocument() = default;

  std::string text_;
  json_tape::Tape tape_;
};

// As dump_json of the value's tree, without building it.
void dump_json_to(std::string& out, JsonRef value);
[[nodiscard]] std::string dump_json(JsonRef value);

}  // namespace corvane::recover
