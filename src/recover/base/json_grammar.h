// The grammar of the strict JSON reader, shared by the reader that builds a tree
// of values (load_json) and the one that builds a document's tape (JsonDocument):
// both accept exactly the same texts and refuse the others with the same sentence
// at the same point. Every refusal is one of three fixed sentences and carries no
// position or character. Private to recover_base.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "recover/base/byte_words.h"
#include "recover/base/errors.h"
#include "recover/base/hex.h"
#include "recover/base/json.h"

namespace corvane::recover::json_grammar {

inline constexpr const char* INVALID_JSON = "Invalid JSON.";
inline constexpr const char* INVALID_CONSTANT = "Invalid JSON constant.";
inline constexpr const char* DUPLICATE_KEY = "Duplicate JSON key.";

[[noreturn]] inline void invalid() { throw RecoveryError(INVALID_JSON); }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that end a plain run inside a string: the quote, the backslash and the
// raw control characters (which are refused).
inline constexpr std::array<bool, 256> STRING_STOPS = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  stops['"'] = true;
  stops['\\'] = true;
  return stops;
}();

// The high bit of every byte of `word` that ends a plain run inside a string, and
// possibly of bytes above one; the lowest marked byte is always a true one (each
// test below marks its own lowest true byte, and marks nothing below it).
[[nodiscard]] inline constexpr std::uint64_t string_stops(std::uint64_t word) {
  using namespace byte_words;
  return bytes_below(word, 0x20) | bytes_equal(word, '"') | bytes_equal(word, '\\');
}

// Whether the canonical writer spells the code point of a \u escape that way: it
// writes the quote, the backslash and the other printable ASCII characters as
// they are and uses the short escapes where there is one.
[[nodiscard]] inline bool writer_uses_unit_escape(std::uint32_t code_point) {
  switch (code_point) {
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t':
      return false;
    default:
      return code_point < 0x20 || code_point >= 0x7F;
  }
}

// The end of the run of bytes of `text` from `pos` that stand for themselves in a
// string, eight bytes a step while none of them ends it.
[[nodiscard]] inline std::size_t plain_run_end(std::string_view text, std::size_t pos) {
  while (text.size() - pos >= 8) {
    const std::uint64_t stops = string_stops(byte_words::load(text.data() + pos));
    if (stops != 0) {
      // The first byte of the text is the lowest of a word loaded here.
      if constexpr (std::endian::native == std::endian::little) {
        return pos + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
      }
      break;
    }
    pos += 8;
  }
  while (pos < text.size() && !STRING_STOPS[static_cast<std::uint8_t>(text[pos])]) ++pos;
  return pos;
}

// Reads four hexadecimal digits at `pos`; false when there are none. The writer's
// are lower case.
[[nodiscard]] inline bool read_hex4(std::string_view text, std::size_t& pos, std::uint32_t& value,
                                    bool& canonical) {
  if (text.size() - pos < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text[pos++];
    const int digit = hex_digit_value(c);
    if (digit < 0) return false;
    if (c >= 'A' && c <= 'F') canonical = false;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

// Reads the escape after a backslash at `pos` into the code point it stands for;
// false for an escape the reader refuses. Clears `canonical` for a spelling the
// writer does not use.
[[nodiscard]] inline bool read_escape(std::string_view text, std::size_t& pos,
                                      std::uint32_t& code_point, bool& canonical) {
  if (pos >= text.size()) return false;
  const char c = text[pos++];
  switch (c) {
    case '"':
      code_point = '"';
      return true;
    case '\\':
      code_point = '\\';
      return true;
    case '/':
      canonical = false;
      code_point = '/';
      return true;
    case 'b':
      code_point = '\b';
      return true;
    case 'f':
      code_point = '\f';
      return true;
    case 'n':
      code_point = '\n';
      return true;
    case 'r':
      code_point = '\r';
      return true;
    case 't':
      code_point = '\t';
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  if (!read_hex4(text, pos, code_point, canonical)) return false;
  if (!writer_uses_unit_escape(code_point)) canonical = false;
  // A high surrogate directly followed by an escaped low surrogate is one code
  // point; any other surrogate stays as it is.
  if (code_point >= 0xD800 && code_point <= 0xDBFF && text.substr(pos, 2) == "\\u") {
    const std::size_t saved = pos;
    const bool canonical_before = canonical;
    pos += 2;
    std::uint32_t low = 0;
    if (!read_hex4(text, pos, low, canonical)) return false;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
    } else {
      pos = saved;
      canonical = canonical_before;  // the escape is read again on its own
    }
  }
  return true;
}

// The value of a float literal that std::from_chars reports as out of range.
[[nodiscard]] double out_of_range_value(std::string_view literal);

// Recursive descent over the whole grammar with an explicit depth limit. What a
// parse makes is up to the Builder, which is told of each value in document
// order:
//   null(), boolean(b), integer(digits), floating(value): a scalar, `digits` a
//     view of the text in canonical decimal form;
//   text_sink(body, text_end) -> TextSink: a string begins at `body`; the sink is
//     given its content as run(p, n) for bytes standing for themselves at `p`,
//     byte(c) and code_point(c) for escapes (c >= 0x80 for code_point);
//   text(sink), name(sink): the string ends, as a value or a member name;
//   begin_array(), end_array(count), begin_object(), end_member(),
//   end_object(count): containers, end_object refusing duplicate names.
// Any refusal is thrown from here or from the builder, so every builder refuses
// the same texts with the same sentence.
template <typename Builder>
class Parser {
 public:
  // With `children`, records where the top-level items or member values lie.
  Parser(std::string_view text, Builder& builder, std::vector<JsonSpan>* children = nullptr)
      : text_(text), builder_(builder), children_(children) {}

  void document() {
    skip_white_space();
    parse_value(0);
    skip_white_space();
    if (pos_ != text_.size()) invalid();
  }

  // Whether nothing read so far departs from the canonical writer's spelling. Bytes
  // the writer never writes raw (above 0x7E) are not looked at here, and floats
  // only when the shape is asked for.
  [[nodiscard]] bool canonical_so_far() const { return canonical_; }

 private:
  using TextSink = typename Builder::TextSink;

  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
  [[nodiscard]] char peek() const { return text_[pos_]; }
  [[nodiscard]] bool starts_with(std::string_view word) const {
    return text_.substr(pos_, word.size()) == word;
  }

  void skip_white_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      canonical_ = false;
      ++pos_;
    }
  }

  // Parses one item or member value of a container at `depth`, noting where the
  // top-level ones lie.
  void parse_child(std::size_t depth) {
    if (depth != 1 || children_ == nullptr) {
      parse_value(depth);
      return;
    }
    const std::size_t begin = pos_;
    parse_value(depth);
    children_->push_back(JsonSpan{begin, pos_});
  }

  void expect_word(std::string_view word) {
    if (!starts_with(word)) invalid();
    pos_ += word.size();
  }

  void parse_value(std::size_t depth) {
    if (at_end()) invalid();
    switch (peek()) {
      case '"':
        builder_.text(parse_string());
        return;
      case '{':
        parse_object(depth + 1);
        return;
      case '[':
        parse_array(depth + 1);
        return;
      case 'n':
        expect_word("null");
        builder_.null();
        return;
      case 't':
        expect_word("true");
        builder_.boolean(true);
        return;
      case 'f':
        expect_word("false");
        builder_.boolean(false);
        return;
      case 'N':
        if (starts_with("NaN")) throw RecoveryError(INVALID_CONSTANT);
        invalid();
      case 'I':
        if (starts_with("Infinity")) throw RecoveryError(INVALID_CONSTANT);
        invalid();
      case '-':
        if (starts_with("-Infinity")) throw RecoveryError(INVALID_CONSTANT);
        parse_number();
        return;
      default:
        if (is_digit(peek())) {
          parse_number();
          return;
        }
        invalid();
    }
  }

  void parse_array(std::size_t depth) {
    if (depth > JSON_MAX_DEPTH) invalid();
    ++pos_;  // [
    builder_.begin_array();
    skip_white_space();
    if (!at_end() && peek() == ']') {
      ++pos_;
      builder_.end_array(0);
      return;
    }
    std::size_t count = 0;
    for (;;) {
      skip_white_space();
      parse_child(depth);
      ++count;
      skip_white_space();
      if (at_end()) invalid();
      const char c = text_[pos_++];
      if (c == ']') break;
      if (c != ',') invalid();
    }
    builder_.end_array(count);
  }

  void parse_object(std::size_t depth) {
    if (depth > JSON_MAX_DEPTH) invalid();
    ++pos_;  // {
    builder_.begin_object();
    skip_white_space();
    if (!at_end() && peek() == '}') {
      ++pos_;
      builder_.end_object(0);
      return;
    }
    std::size_t count = 0;
    for (;;) {
      skip_white_space();
      if (at_end() || peek() != '"') invalid();
      builder_.name(parse_string());
      skip_white_space();
      if (at_end() || peek() != ':') invalid();
      ++pos_;
      skip_white_space();
      parse_child(depth);
      builder_.end_member();
      ++count;
      skip_white_space();
      if (at_end()) invalid();
      const char c = text_[pos_++];
      if (c == '}') break;
      if (c != ',') invalid();
    }
    builder_.end_object(count);
  }

  TextSink parse_string() {
    ++pos_;  // opening quote
    TextSink sink = builder_.text_sink(text_.data() + pos_, text_.data() + text_.size());
    for (;;) {
      const std::size_t run_end = plain_run_end(text_, pos_);
      sink.run(text_.data() + pos_, run_end - pos_);
      pos_ = run_end;
      if (at_end()) invalid();
      const char c = text_[pos_++];
      if (c == '"') return sink;
      if (c != '\\') invalid();  // a raw control character
      parse_escape(sink);
    }
  }

  void parse_escape(TextSink& sink) {
    // An escaped quote or backslash, by far the most common escapes in a graph
    // text held in an envelope, is read here without the general reader.
    if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\\')) {
      sink.byte(text_[pos_++]);
      return;
    }
    std::uint32_t code_point = 0;
    if (!read_escape(text_, pos_, code_point, canonical_)) invalid();
    if (code_point < 0x80) {
      sink.byte(static_cast<char>(code_point));
    } else {
      sink.code_point(code_point);
    }
  }

  void parse_number() {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (at_end() || !is_digit(peek())) invalid();
    if (peek() == '0') {
      ++pos_;
    } else {
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    const std::size_t integer_end = pos_;
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      ++pos_;
      if (at_end() || !is_digit(peek())) invalid();
      while (!at_end() && is_digit(peek())) ++pos_;
      is_float = true;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end() || !is_digit(peek())) invalid();
      while (!at_end() && is_digit(peek())) ++pos_;
      is_float = true;
    }
    const std::string_view literal = text_.substr(start, pos_ - start);
    if (!is_float) {
      const bool negative = literal.front() == '-';
      if (integer_end - start - (negative ? 1 : 0) > JSON_MAX_INTEGER_DIGITS) invalid();
      if (literal == "-0") {
        canonical_ = false;
        builder_.integer(literal.substr(1));  // "0"
        return;
      }
      builder_.integer(literal);
      return;
    }
    double value = 0;
    const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      value = out_of_range_value(literal);
    } else if (result.ec != std::errc() || result.ptr != literal.data() + literal.size()) {
      invalid();
    }
    // Only the writer's own spelling of the value is canonical.
    if (children_ != nullptr && canonical_ &&
        (!std::isfinite(value) || dump_json(Json(value)) != literal)) {
      canonical_ = false;
    }
    builder_.floating(value);
  }

  std::string_view text_;
  Builder& builder_;
  std::vector<JsonSpan>* children_;
  std::size_t pos_ = 0;
  bool canonical_ = true;
};

}  // namespace corvane::recover::json_grammar
