// The strict JSON reader.
//
// The whole input is decoded and validated before parsing starts, so bytes that
// do not decode are refused as such whatever a parse would have met first. The
// parser is recursive descent with an explicit depth limit; every refusal is one
// of the three fixed sentences and carries no position or character.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "recover/base/byte_words.h"
#include "recover/base/errors.h"
#include "recover/base/hex.h"
#include "recover/base/json.h"
#include "recover/base/utf8.h"

namespace corvane::recover {

namespace {

constexpr const char* INVALID_JSON = "Invalid JSON.";
constexpr const char* INVALID_CONSTANT = "Invalid JSON constant.";
constexpr const char* DUPLICATE_KEY = "Duplicate JSON key.";

[[noreturn]] void invalid() { throw RecoveryError(INVALID_JSON); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that end a plain run inside a string: the quote, the backslash and the
// raw control characters (which are refused).
constexpr std::array<bool, 256> STRING_STOPS = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  stops['"'] = true;
  stops['\\'] = true;
  return stops;
}();

// Whether no byte of `word` can end a plain run inside a string.
[[nodiscard]] constexpr bool no_string_stop(std::uint64_t word) {
  using namespace byte_words;
  return (bytes_below(word, 0x20) | bytes_equal(word, '"') | bytes_equal(word, '\\')) == 0;
}

// Whether no byte of `text` is above 0x7E: the canonical writer writes every such
// character as an escape.
[[nodiscard]] bool writer_bytes_only(std::string_view text) {
  using namespace byte_words;
  std::size_t pos = 0;
  for (; text.size() - pos >= 8; pos += 8) {
    const std::uint64_t word = load(text.data() + pos);
    if (((word & HIGH_BITS) | bytes_equal(word, 0x7F)) != 0) return false;
  }
  for (; pos < text.size(); ++pos) {
    if (static_cast<std::uint8_t>(text[pos]) >= 0x7F) return false;
  }
  return true;
}

// Whether the canonical writer spells the code point of a \u escape that way: it
// writes the quote, the backslash and the other printable ASCII characters as
// they are and uses the short escapes where there is one.
[[nodiscard]] bool writer_uses_unit_escape(std::uint32_t code_point) {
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

// The value of a float literal that std::from_chars reports as out of range: its
// magnitude is either above the largest double (infinity) or below the smallest
// subnormal (zero). Which one follows from the decimal exponent of its first
// significant digit.
double out_of_range_value(std::string_view literal) {
  const bool negative = literal.front() == '-';
  std::size_t pos = negative ? 1 : 0;
  long long exponent = 0;  // decimal exponent of the first significant digit
  bool significant_seen = false;
  long long integer_digits = 0;
  for (; pos < literal.size() && is_digit(literal[pos]); ++pos) {
    if (literal[pos] != '0' || significant_seen) {
      if (!significant_seen) significant_seen = true;
      ++integer_digits;
    }
  }
  if (significant_seen) {
    exponent = integer_digits - 1;
  } else if (pos < literal.size() && literal[pos] == '.') {
    long long leading_zeros = 0;
    for (++pos; pos < literal.size() && literal[pos] == '0'; ++pos) ++leading_zeros;
    exponent = -(leading_zeros + 1);
  }
  pos = literal.find_first_of("eE");
  if (pos != std::string_view::npos) {
    ++pos;
    const bool exponent_negative = literal[pos] == '-';
    if (literal[pos] == '-' || literal[pos] == '+') ++pos;
    long long written = 0;
    constexpr long long SATURATION = 1'000'000'000;
    for (; pos < literal.size(); ++pos) {
      written = std::min(SATURATION, written * 10 + (literal[pos] - '0'));
    }
    exponent += exponent_negative ? -written : written;
  }
  const double magnitude = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

// The end of the run of bytes of `text` from `pos` that stand for themselves in a
// string, eight bytes a step while none of them ends it.
[[nodiscard]] std::size_t plain_run_end(std::string_view text, std::size_t pos) {
  while (text.size() - pos >= 8 && no_string_stop(byte_words::load(text.data() + pos))) pos += 8;
  while (pos < text.size() && !STRING_STOPS[static_cast<std::uint8_t>(text[pos])]) ++pos;
  return pos;
}

// Reads four hexadecimal digits at `pos`; false when there are none. The writer's
// are lower case.
[[nodiscard]] bool read_hex4(std::string_view text, std::size_t& pos, std::uint32_t& value,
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
[[nodiscard]] bool read_escape(std::string_view text, std::size_t& pos, std::uint32_t& code_point,
                               bool& canonical) {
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

class Parser {
 public:
  // With `children`, records where the top-level items or member values lie.
  explicit Parser(std::string_view text, std::vector<JsonSpan>* children = nullptr)
      : text_(text), children_(children) {}

  Json document() {
    skip_white_space();
    Json value = parse_value(0);
    skip_white_space();
    if (pos_ != text_.size()) invalid();
    return value;
  }

  // Whether nothing read so far departs from the canonical writer's spelling. Bytes
  // the writer never writes raw (above 0x7E) are not looked at here, and floats
  // only when the shape is asked for.
  [[nodiscard]] bool canonical_so_far() const { return canonical_; }

 private:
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
  Json parse_child(std::size_t depth) {
    if (depth != 1 || children_ == nullptr) return parse_value(depth);
    const std::size_t begin = pos_;
    Json value = parse_value(depth);
    children_->push_back(JsonSpan{begin, pos_});
    return value;
  }

  void expect_word(std::string_view word) {
    if (!starts_with(word)) invalid();
    pos_ += word.size();
  }

  Json parse_value(std::size_t depth) {
    if (at_end()) invalid();
    switch (peek()) {
      case '"':
        return Json(parse_string());
      case '{':
        return parse_object(depth + 1);
      case '[':
        return parse_array(depth + 1);
      case 'n':
        expect_word("null");
        return Json(nullptr);
      case 't':
        expect_word("true");
        return Json(true);
      case 'f':
        expect_word("false");
        return Json(false);
      case 'N':
        if (starts_with("NaN")) throw RecoveryError(INVALID_CONSTANT);
        invalid();
      case 'I':
        if (starts_with("Infinity")) throw RecoveryError(INVALID_CONSTANT);
        invalid();
      case '-':
        if (starts_with("-Infinity")) throw RecoveryError(INVALID_CONSTANT);
        return parse_number();
      default:
        if (is_digit(peek())) return parse_number();
        invalid();
    }
  }

  // Items and members are gathered on stacks shared by all levels and moved into
  // a vector of the exact size when their container closes, so no container
  // grows by reallocation.
  Json parse_array(std::size_t depth) {
    if (depth > JSON_MAX_DEPTH) invalid();
    ++pos_;  // [
    skip_white_space();
    if (!at_end() && peek() == ']') {
      ++pos_;
      return Json(JsonArray{});
    }
    const std::size_t base = items_.size();
    for (;;) {
      skip_white_space();
      items_.push_back(parse_child(depth));
      skip_white_space();
      if (at_end()) invalid();
      const char c = text_[pos_++];
      if (c == ']') break;
      if (c != ',') invalid();
    }
    JsonArray items(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(base)),
                    std::make_move_iterator(items_.end()));
    items_.resize(base);
    return Json(std::move(items));
  }

  Json parse_object(std::size_t depth) {
    if (depth > JSON_MAX_DEPTH) invalid();
    ++pos_;  // {
    skip_white_space();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return Json(JsonObject{});
    }
    const std::size_t base = members_.size();
    for (;;) {
      skip_white_space();
      if (at_end() || peek() != '"') invalid();
      // The member is filled in place, by index: the members of objects nested in
      // its value are gathered after it and may move it.
      const std::size_t index = members_.size();
      members_.emplace_back().name = parse_string();
      skip_white_space();
      if (at_end() || peek() != ':') invalid();
      ++pos_;
      skip_white_space();
      Json value = parse_child(depth);
      members_[index].value = std::move(value);
      skip_white_space();
      if (at_end()) invalid();
      const char c = text_[pos_++];
      if (c == '}') break;
      if (c != ',') invalid();
    }
    JsonObject members(
        std::make_move_iterator(members_.begin() + static_cast<std::ptrdiff_t>(base)),
        std::make_move_iterator(members_.end()));
    members_.resize(base);
    refuse_duplicate_names(members);
    return Json(std::move(members));
  }

  static void refuse_duplicate_names(const JsonObject& members) {
    constexpr std::size_t PAIRWISE_LIMIT = 8;
    if (members.size() <= PAIRWISE_LIMIT) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        for (std::size_t j = i + 1; j < members.size(); ++j) {
          if (members[i].name == members[j].name) throw RecoveryError(DUPLICATE_KEY);
        }
      }
      return;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(members.size());
    for (const JsonMember& member : members) {
      if (!seen.insert(member.name).second) throw RecoveryError(DUPLICATE_KEY);
    }
  }

  std::string parse_string() {
    ++pos_;  // opening quote
    std::string out;
    // A long string (a whole compressed graph) gets room once for all the text
    // left, which decoding can only shorten, instead of regrowing on the way; room
    // far beyond what it needed is given back when it ends.
    constexpr std::size_t RESERVE_FROM = 4096;
    bool reserved = false;
    for (;;) {
      const std::size_t run_end = plain_run_end(text_, pos_);
      out.append(text_.data() + pos_, run_end - pos_);
      pos_ = run_end;
      if (!reserved && out.size() >= RESERVE_FROM) {
        reserved = true;
        out.reserve(out.size() + (text_.size() - pos_));
      }
      if (at_end()) invalid();
      const char c = text_[pos_++];
      if (c == '"') {
        if (reserved && out.capacity() / 2 > out.size()) out.shrink_to_fit();
        return out;
      }
      if (c != '\\') invalid();  // a raw control character
      parse_escape(out);
    }
  }

  void parse_escape(std::string& out) {
    // An escaped quote or backslash, by far the most common escapes in a graph
    // text held in an envelope, is read here without the general reader.
    if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\\')) {
      out.push_back(text_[pos_++]);
      return;
    }
    std::uint32_t code_point = 0;
    if (!read_escape(text_, pos_, code_point, canonical_)) invalid();
    if (code_point < 0x80) {
      out.push_back(static_cast<char>(code_point));
    } else {
      utf8::append(out, code_point);
    }
  }

  Json parse_number() {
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
        return Json(JsonInteger{"0"});
      }
      return Json(JsonInteger{std::string(literal)});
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
    return Json(value);
  }

  std::string_view text_;
  std::vector<JsonSpan>* children_;
  std::size_t pos_ = 0;
  bool canonical_ = true;
  std::vector<Json> items_;
  std::vector<JsonMember> members_;
};

// Transcodes UTF-16 (`big_endian` or little) to generalised UTF-8. Pairs combine;
// unpaired surrogates pass through.
std::string decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) invalid();
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    const std::uint32_t a = bytes[2 * i];
    const std::uint32_t b = bytes[2 * i + 1];
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  const std::size_t count = bytes.size() / 2;
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t code_point = unit(i);
    if (code_point >= 0xD800 && code_point <= 0xDBFF && i + 1 < count) {
      const std::uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    utf8::append(out, code_point);
  }
  return out;
}

std::string decode_utf32(std::span<const std::uint8_t> bytes, bool big_endian) {
  if (bytes.size() % 4 != 0) invalid();
  std::string out;
  out.reserve(bytes.size() / 4);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t code_point = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint32_t b = bytes[i + (big_endian ? k : 3 - k)];
      code_point = code_point << 8 | b;
    }
    if (code_point > 0x10FFFF) invalid();
    utf8::append(out, code_point);
  }
  return out;
}

Json parse_utf8(std::string_view text) {
  if (!utf8::valid(text, true)) invalid();
  return Parser(text).document();
}

bool begins(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> mark) {
  return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Json load_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) invalid();  // U+FEFF belongs to bytes, not text
  return parse_utf8(text);
}

Json load_json(std::string_view text, JsonTextShape& shape) {
  if (text.starts_with("\xEF\xBB\xBF")) invalid();
  if (!utf8::valid(text, true)) invalid();
  shape.children.clear();
  Parser parser(text, &shape.children);
  Json value = parser.document();
  shape.canonical = parser.canonical_so_far() && writer_bytes_only(text);
  return value;
}

bool is_json_text(std::string_view text) {
  return !text.starts_with("\xEF\xBB\xBF") && utf8::valid(text, true);
}

bool has_only_writer_bytes(std::string_view text) { return writer_bytes_only(text); }

std::optional<JsonStringLiteral> scan_json_string(std::string_view text, std::size_t begin) {
  JsonStringLiteral literal;
  std::size_t pos = begin + 1;  // after the opening quote
  for (;;) {
    pos = plain_run_end(text, pos);
    if (pos >= text.size()) return std::nullopt;
    const char c = text[pos++];
    if (c == '"') {
      literal.end = pos;
      return literal;
    }
    if (c != '\\') return std::nullopt;  // a raw control character
    literal.escaped = true;
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\\')) {
      ++pos;
      continue;
    }
    std::uint32_t code_point = 0;
    if (!read_escape(text, pos, code_point, literal.canonical)) return std::nullopt;
  }
}

std::size_t decode_json_string_in_place(std::span<char> body) {
  // Every escape is at least as long as what it stands for, so the text written
  // never reaches bytes not yet read.
  const std::string_view text(body.data(), body.size());
  std::size_t written = 0;
  std::size_t pos = 0;
  bool canonical = true;
  while (pos < text.size()) {
    const std::size_t run_end = plain_run_end(text, pos);
    std::memmove(body.data() + written, body.data() + pos, run_end - pos);
    written += run_end - pos;
    if (run_end == text.size()) break;
    pos = run_end + 1;  // after the backslash
    if (text[pos] == '"' || text[pos] == '\\') {
      body[written++] = text[pos++];
      continue;
    }
    std::uint32_t code_point = 0;
    if (!read_escape(text, pos, code_point, canonical)) {
      throw std::logic_error("decode_json_string_in_place needs a scanned literal");
    }
    written += utf8::encode(body.data() + written, code_point);
  }
  return written;
}

Json load_json_bytes(std::span<const std::uint8_t> bytes) {
  if (begins(bytes, {0x00, 0x00, 0xFE, 0xFF}))
    return Parser(decode_utf32(bytes.subspan(4), true)).document();
  if (begins(bytes, {0xFF, 0xFE, 0x00, 0x00}))
    return Parser(decode_utf32(bytes.subspan(4), false)).document();
  if (begins(bytes, {0xFE, 0xFF})) return Parser(decode_utf16(bytes.subspan(2), true)).document();
  if (begins(bytes, {0xFF, 0xFE})) return Parser(decode_utf16(bytes.subspan(2), false)).document();
  if (begins(bytes, {0xEF, 0xBB, 0xBF})) return parse_utf8(as_chars(bytes.subspan(3)));
  if (bytes.size() >= 4) {
    if (bytes[0] == 0) {
      return bytes[1] != 0 ? Parser(decode_utf16(bytes, true)).document()
                           : Parser(decode_utf32(bytes, true)).document();
    }
    if (bytes[1] == 0) {
      return bytes[2] != 0 || bytes[3] != 0 ? Parser(decode_utf16(bytes, false)).document()
                                            : Parser(decode_utf32(bytes, false)).document();
    }
  } else if (bytes.size() == 2) {
    if (bytes[0] == 0) return Parser(decode_utf16(bytes, true)).document();
    if (bytes[1] == 0) return Parser(decode_utf16(bytes, false)).document();
  }
  return parse_utf8(as_chars(bytes));
}

}  // namespace corvane::recover
