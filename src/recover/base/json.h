// Strict JSON values, the strict reader and the one canonical writer.
//
// Texts (strings and member names) are sequences of Unicode code points stored in
// generalised UTF-8: every code point, surrogate code points included, is written
// as its own UTF-8 sequence. So an unpaired surrogate read from an escape survives a
// parse and a dump, equality of texts is equality of their bytes, and a text is
// strict UTF-8 exactly when it holds no surrogate (see is_strict_utf8).
//
// Integers are exact and of any size: they keep their canonical decimal digits.
// Equality (operator==) is structural: object member order is ignored, numbers
// compare by value (an integer equals a float of the same value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::recover {

class Json;
struct JsonMember;
using JsonArray = std::vector<Json>;
using JsonObject = std::vector<JsonMember>;  // members in their own order

// An exact integer as its canonical decimal text: "0", or an optional "-" and a
// digit 1-9 followed by digits.
struct JsonInteger {
  std::string digits;
  friend bool operator==(const JsonInteger&, const JsonInteger&) = default;
};

enum class JsonKind { Null, Boolean, Integer, Float, Text, Array, Object };

class Json {
 public:
  // Defined after JsonMember: building the storage needs JsonObject's element
  // type complete (clang with libstdc++ insists).
  Json();
  Json(std::nullptr_t);  // NOLINT(google-explicit-constructor)
  Json(bool value);      // NOLINT(google-explicit-constructor)
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
      Json(T value);            // NOLINT(google-explicit-constructor)
  Json(double value);           // NOLINT
  Json(JsonInteger value);      // NOLINT
  Json(std::string text);       // NOLINT
  Json(std::string_view text);  // NOLINT
  Json(const char* text);       // NOLINT
  Json(JsonArray items);        // NOLINT
  Json(JsonObject members);     // NOLINT

  [[nodiscard]] JsonKind kind() const { return static_cast<JsonKind>(storage_.index()); }
  [[nodiscard]] bool is_null() const { return kind() == JsonKind::Null; }

  // Typed views: a pointer to the value when it is of that kind, else nullptr.
  [[nodiscard]] const bool* as_boolean() const { return std::get_if<bool>(&storage_); }
  [[nodiscard]] const JsonInteger* as_integer() const {
    return std::get_if<JsonInteger>(&storage_);
  }
  [[nodiscard]] const double* as_float() const { return std::get_if<double>(&storage_); }
  [[nodiscard]] const std::string* as_text() const { return std::get_if<std::string>(&storage_); }
  [[nodiscard]] std::string* as_text() { return std::get_if<std::string>(&storage_); }
  [[nodiscard]] const JsonArray* as_array() const { return std::get_if<JsonArray>(&storage_); }
  [[nodiscard]] const JsonObject* as_object() const { return std::get_if<JsonObject>(&storage_); }
  [[nodiscard]] JsonArray* as_array() { return std::get_if<JsonArray>(&storage_); }
  [[nodiscard]] JsonObject* as_object() { return std::get_if<JsonObject>(&storage_); }

  // The value of the member `name` when this is an object that has it, else nullptr.
  [[nodiscard]] const Json* find(std::string_view name) const;

  friend bool operator==(const Json& a, const Json& b);

 private:
  std::variant<std::nullptr_t, bool, JsonInteger, double, std::string, JsonArray, JsonObject>
      storage_;
};

struct JsonMember {
  std::string name;
  Json value;
};

inline Json::Json() = default;
inline Json::Json(std::nullptr_t) {}
inline Json::Json(bool value) : storage_(value) {}
template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) inline Json::Json(T value)
    : storage_(JsonInteger{std::to_string(value)}) {}
inline Json::Json(double value) : storage_(value) {}
inline Json::Json(JsonInteger value) : storage_(std::move(value)) {}
inline Json::Json(std::string text) : storage_(std::move(text)) {}
inline Json::Json(std::string_view text) : storage_(std::string(text)) {}
inline Json::Json(const char* text) : storage_(std::string(text)) {}
inline Json::Json(JsonArray items) : storage_(std::move(items)) {}
inline Json::Json(JsonObject members) : storage_(std::move(members)) {}

// The deepest nesting of arrays and objects that load_json accepts.
inline constexpr std::size_t JSON_MAX_DEPTH = 1000;
// The longest integer literal that load_json reads exactly; longer ones are refused.
inline constexpr std::size_t JSON_MAX_INTEGER_DIGITS = 4300;

// Parses a JSON text. Refuses with RecoveryError "Invalid JSON." (any syntax error,
// a leading U+FEFF, bytes that are not generalised UTF-8, nesting deeper than
// JSON_MAX_DEPTH), "Invalid JSON constant." (NaN, Infinity, -Infinity) or
// "Duplicate JSON key." (a name repeated within one object), whichever the parser
// meets first.
[[nodiscard]] Json load_json(std::string_view text);

// Where a part of a JSON text begins and where it ends (one past its last byte).
struct JsonSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// What a parse found out about how a text is written.
struct JsonTextShape {
  // The text is exactly what dump_json writes for the value it holds.
  bool canonical = false;
  // For an array or object document: the text of each item, or of each member's
  // value, in order. Empty for any other document.
  std::vector<JsonSpan> children;
};

// As load_json, and reports the text's shape.
[[nodiscard]] Json load_json(std::string_view text, JsonTextShape& shape);

// The checks load_json makes of a text's bytes before it parses: no leading
// U+FEFF, and generalised UTF-8 throughout.
[[nodiscard]] bool is_json_text(std::string_view text);
// The one of those checks a string value load_json decoded can fail: no leading
// U+FEFF. Every such value is generalised UTF-8 throughout.
[[nodiscard]] bool is_json_text_start(std::string_view text);

// Whether no byte of `text` is one that dump_json never writes (above 0x7E).
[[nodiscard]] bool has_only_writer_bytes(std::string_view text);

// A string literal found in a JSON text, read as load_json reads it.
struct JsonStringLiteral {
  std::size_t end = 0;    // one past the closing quote
  bool escaped = false;   // the body holds at least one escape
  bool canonical = true;  // every escape is spelt as dump_json spells it
};

// Reads the string literal whose opening quote is at `begin` of a text that
// passes is_json_text. Nothing where load_json refuses the literal: a raw control
// character, an unknown or short escape, or no closing quote.
[[nodiscard]] std::optional<JsonStringLiteral> scan_json_string(std::string_view text,
                                                                std::size_t begin);

// Decodes, over itself, the body (between the quotes) of a literal that
// scan_json_string accepted, into the text load_json makes of it; returns the
// length of that text, which is never longer than the body.
[[nodiscard]] std::size_t decode_json_string_in_place(std::span<char> body);

// Parses JSON given as bytes: detects UTF-32, UTF-16 or UTF-8 from a byte order
// mark or the placement of zero bytes, drops the mark, decodes strictly (encoded
// surrogates pass as unpaired surrogates) and parses as load_json does.
[[nodiscard]] Json load_json_bytes(std::span<const std::uint8_t> bytes);

// The canonical form: one line of pure ASCII with no white space outside strings,
// members in their own order, floats in the shortest round-trip form. Throws
// MalformedData for a non-finite float.
[[nodiscard]] std::string dump_json(const Json& value);
// As dump_json, appending to `out` (which keeps its content on failure up to the
// point reached).
void dump_json_to(std::string& out, const Json& value);

// How dump_json_string_to makes room for a long text: measured first, escapes
// included, so that the output grows once for it; or grown as it is written, for
// a caller that has already reserved about what it writes.
enum class JsonStringRoom { Measured, Reserved };

// Appends `text` written as a JSON string, as dump_json writes it. Throws
// MalformedData for a text that is not generalised UTF-8.
void dump_json_string_to(std::string& out, std::string_view text,
                         JsonStringRoom room = JsonStringRoom::Measured);

// True when `text` is strict UTF-8: well-formed, shortest forms, no surrogates.
[[nodiscard]] bool is_strict_utf8(std::string_view text);

}  // namespace corvane::recover
