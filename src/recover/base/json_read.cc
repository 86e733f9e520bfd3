// The strict JSON reader that builds a tree of values.
//
// The whole input is decoded and validated before parsing starts, so bytes that
// do not decode are refused as such whatever a parse would have met first.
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
#include "recover/base/json.h"
#include "recover/base/json_grammar.h"
#include "recover/base/utf8.h"

namespace corvane::recover {

namespace {

using namespace json_grammar;

// Whether no byte of `text` is above 0x7E: the canonical writer writes every such
// character as an escape.
[[nodiscard]] bool writer_bytes_only(std::string_view text) {
  using namespace byte_words;
  std::size_t pos = 0;
  for (; text.size() - pos >= BLOCK; pos += BLOCK) {
    if (!below_delete_block(text.data() + pos)) return false;
  }
  for (; text.size() - pos >= 8; pos += 8) {
    const std::uint64_t word = load(text.data() + pos);
    if (((word & HIGH_BITS) | bytes_equal(word, 0x7F)) != 0) return false;
  }
  for (; pos < text.size(); ++pos) {
    if (static_cast<std::uint8_t>(text[pos]) >= 0x7F) return false;
  }
  return true;
}

// Builds the tree of values: items and members are gathered on stacks shared by
// all levels and moved into a vector of the exact size when their container
// closes, so no container grows by reallocation.
class TreeBuilder {
 public:
  class TextSink {
   public:
    explicit TextSink(const char* text_end) : text_end_(text_end) {}

    void run(const char* begin, std::size_t length) {
      out_.append(begin, length);
      // A long string (a whole compressed graph) gets room once for all the text
      // left, which decoding can only shorten, instead of regrowing on the way;
      // room far beyond what it needed is given back when it ends.
      constexpr std::size_t RESERVE_FROM = 4096;
      if (!reserved_ && out_.size() >= RESERVE_FROM) {
        reserved_ = true;
        out_.reserve(out_.size() + static_cast<std::size_t>(text_end_ - (begin + length)));
      }
    }
    void byte(char c) { out_.push_back(c); }
    void code_point(std::uint32_t code_point) { utf8::append(out_, code_point); }

    std::string take() {
      if (reserved_ && out_.capacity() / 2 > out_.size()) out_.shrink_to_fit();
      return std::move(out_);
    }

   private:
    const char* text_end_;
    std::string out_;
    bool reserved_ = false;
  };

  static TextSink text_sink(const char* /*body*/, const char* text_end) {
    return TextSink(text_end);
  }

  void null() { values_.emplace_back(nullptr); }
  void boolean(bool value) { values_.emplace_back(value); }
  void integer(std::string_view digits) { values_.emplace_back(JsonInteger{std::string(digits)}); }
  void floating(double value) { values_.emplace_back(value); }
  void text(TextSink sink) { values_.emplace_back(sink.take()); }
  void name(TextSink sink) { members_.emplace_back().name = sink.take(); }

  void begin_array() {}
  void end_array(std::size_t count) {
    const auto first = values_.end() - static_cast<std::ptrdiff_t>(count);
    JsonArray items(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
    values_.erase(first, values_.end());
    values_.emplace_back(std::move(items));
  }

  void begin_object() {}
  // The members of objects nested in the value have been gathered and taken
  // away again, so the member is the last one.
  void end_member() {
    members_.back().value = std::move(values_.back());
    values_.pop_back();
  }
  void end_object(std::size_t count) {
    const auto first = members_.end() - static_cast<std::ptrdiff_t>(count);
    JsonObject members(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
    members_.erase(first, members_.end());
    refuse_duplicate_names(members);
    values_.emplace_back(std::move(members));
  }

  Json take_document() {
    Json document = std::move(values_.back());
    values_.clear();
    return document;
  }

 private:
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

  std::vector<Json> values_;
  std::vector<JsonMember> members_;
};

// Parses a text already known to be generalised UTF-8.
Json parse_tree(std::string_view text, std::vector<JsonSpan>* children = nullptr,
                bool* canonical = nullptr) {
  TreeBuilder builder;
  Parser<TreeBuilder> parser(text, builder, children);
  parser.document();
  if (canonical != nullptr) *canonical = parser.canonical_so_far();
  return builder.take_document();
}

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
  return parse_tree(text);
}

bool begins(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> mark) {
  return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// The value of a float literal that std::from_chars reports as out of range: its
// magnitude is either above the largest double (infinity) or below the smallest
// subnormal (zero). Which one follows from the decimal exponent of its first
// significant digit.
double json_grammar::out_of_range_value(std::string_view literal) {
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

Json load_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) invalid();  // U+FEFF belongs to bytes, not text
  return parse_utf8(text);
}

Json load_json(std::string_view text, JsonTextShape& shape) {
  if (text.starts_with("\xEF\xBB\xBF")) invalid();
  if (!utf8::valid(text, true)) invalid();
  shape.children.clear();
  bool canonical = false;
  Json value = parse_tree(text, &shape.children, &canonical);
  shape.canonical = canonical && writer_bytes_only(text);
  return value;
}

bool is_json_text(std::string_view text) {
  return is_json_text_start(text) && utf8::valid(text, true);
}

bool is_json_text_start(std::string_view text) { return !text.starts_with("\xEF\xBB\xBF"); }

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
    return parse_tree(decode_utf32(bytes.subspan(4), true));
  if (begins(bytes, {0xFF, 0xFE, 0x00, 0x00}))
    return parse_tree(decode_utf32(bytes.subspan(4), false));
  if (begins(bytes, {0xFE, 0xFF})) return parse_tree(decode_utf16(bytes.subspan(2), true));
  if (begins(bytes, {0xFF, 0xFE})) return parse_tree(decode_utf16(bytes.subspan(2), false));
  if (begins(bytes, {0xEF, 0xBB, 0xBF})) return parse_utf8(as_chars(bytes.subspan(3)));
  if (bytes.size() >= 4) {
    if (bytes[0] == 0) {
      return bytes[1] != 0 ? parse_tree(decode_utf16(bytes, true))
                           : parse_tree(decode_utf32(bytes, true));
    }
    if (bytes[1] == 0) {
      return bytes[2] != 0 || bytes[3] != 0 ? parse_tree(decode_utf16(bytes, false))
                                            : parse_tree(decode_utf32(bytes, false));
    }
  } else if (bytes.size() == 2) {
    if (bytes[0] == 0) return parse_tree(decode_utf16(bytes, true));
    if (bytes[1] == 0) return parse_tree(decode_utf16(bytes, false));
  }
  return parse_utf8(as_chars(bytes));
}

}  // namespace corvane::recover
