/*
 * Small helpers over recover::Json: tests for empty and blank values, moving one member out of an
 * object, and reading a node's type as a number from 0 to 99. is_blank decodes UTF-8 code points
 * one by one and tests each with is_white_space.
 */
#include "context_plan/values.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "recover/base/utf8.h"

namespace corvane::context_plan {

using recover::Json;
using recover::JsonKind;

namespace {

// Largest type node_type accepts; the two-digit limit on integers keeps to the same range.
constexpr int MAX_NODE_TYPE = 99;

}  // namespace

Json take_member(Json& object, std::string_view key) {
  if (recover::JsonObject* members = object.as_object()) {
    // A linear scan that returns the first member with this name, so a duplicated key yields its
    // first occurrence.
    for (recover::JsonMember& member : *members) {
      if (member.name == key) return std::move(member.value);
    }
  }
  return Json();
}

bool is_empty(const Json* value) {
  if (value == nullptr) return true;
  switch (value->kind()) {
    case JsonKind::Null:
      return true;
    case JsonKind::Boolean:
      return !*value->as_boolean();
    case JsonKind::Integer:
      return value->as_integer()->digits == "0";  // canonical digits: zero is only "0"
    case JsonKind::Float:
      // Compared with ==, so -0.0 counts as empty too.
      return *value->as_float() == 0.0;
    case JsonKind::Text:
      return value->as_text()->empty();
    case JsonKind::Array:
      return value->as_array()->empty();
    case JsonKind::Object:
      return value->as_object()->empty();
  }
  return false;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_blank(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Surrogates are allowed to decode; being no white space, an encoded surrogate makes the text
    // non-blank rather than failing.
    const auto decoded = recover::utf8::decode(text, pos, /*allow_surrogates=*/true);
    // The first code point that is not white space, or the first sequence that does not decode,
    // ends the scan; "  x" stops at x.
    if (!decoded || !is_white_space(static_cast<char32_t>(decoded->code_point))) return false;
    pos += decoded->length;
  }
  return true;
}

std::optional<int> node_type(const Json& node) {
  const Json* type = node.find("type");
  if (type == nullptr) return std::nullopt;
  if (const bool* flag = type->as_boolean()) return *flag ? 1 : 0;
  // A float must be finite, whole and within 0..99: 10.0 gives 10, while 10.5 and -1.0 give
  // nothing.
  if (const double* number = type->as_float()) {
    if (!std::isfinite(*number) || std::trunc(*number) != *number || *number < 0 ||
        *number > MAX_NODE_TYPE) {
      return std::nullopt;
    }
    return static_cast<int>(*number);
  }
  if (const recover::JsonInteger* integer = type->as_integer()) {
    const std::string& digits = integer->digits;
    // At most two digits and no minus sign keeps the value in 0..99; "100" and "-1" give nothing.
    if (digits.empty() || digits.size() > 2 || digits.front() == '-') return std::nullopt;
    int result = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return result;
  }
  return std::nullopt;
}

}  // namespace corvane::context_plan
