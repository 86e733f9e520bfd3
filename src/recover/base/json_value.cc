/*
 * Compares JSON values and looks up object members. Equality matches kinds first, except that an
 * integer and a float are equal when the float is finite, integral and prints to exactly the
 * integer's digits. Objects compare as maps, by a nested scan when small and through a name index
 * when large.
 */
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "recover/base/json.h"
#include "recover/base/utf8.h"

namespace corvane::recover {

namespace {

// The exact decimal digits of an integral double, in JsonInteger's canonical form.
JsonInteger exact_integer(double value) {
  // Also catches -0.0, which compares equal to 0 and would otherwise print as "-0" rather than the
  // canonical "0".
  if (value == 0) return JsonInteger{"0"};
  char buffer[400];  // the largest double has 309 integral digits
  // Fixed notation with precision 0 prints every integral digit exactly, so 1e20 becomes
  // "100000000000000000000".
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
  return JsonInteger{std::string(buffer, result.ptr)};
}

bool integer_equals_float(const JsonInteger& integer, double value) {
  // NaN, infinities and fractional values such as 2.5 can never equal an integer.
  if (!std::isfinite(value) || std::trunc(value) != value) return false;
  return exact_integer(value) == integer;
}

// Objects are compared as maps: member order is ignored. Objects the parser made
// never repeat a name.
bool objects_equal(const JsonObject& a, const JsonObject& b) {
  if (a.size() != b.size()) return false;
  constexpr std::size_t LINEAR_LIMIT = 16;
  if (a.size() <= LINEAR_LIMIT) {
    for (const JsonMember& member : a) {
      bool found = false;
      for (const JsonMember& other : b) {
        if (other.name == member.name) {
          if (!(other.value == member.value)) return false;
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  }
  // Above the limit, b is indexed once so each name lookup avoids a full scan; the views point
  // into b's names, which outlive the map.
  std::unordered_map<std::string_view, const Json*> by_name;
  by_name.reserve(b.size());
  for (const JsonMember& other : b) by_name.emplace(other.name, &other.value);
  for (const JsonMember& member : a) {
    const auto it = by_name.find(member.name);
    if (it == by_name.end() || !(*it->second == member.value)) return false;
  }
  return true;
}

}  // namespace

// Returns the first member with that name, or null when the value is not an object.
const Json* Json::find(std::string_view name) const {
  const JsonObject* members = as_object();
  if (members == nullptr) return nullptr;
  for (const JsonMember& member : *members) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

bool operator==(const Json& a, const Json& b) {
  const JsonKind ka = a.kind();
  const JsonKind kb = b.kind();
  // Checked before the kind mismatch below, so 3 and 3.0 compare equal.
  if (ka == JsonKind::Integer && kb == JsonKind::Float) {
    return integer_equals_float(*a.as_integer(), *b.as_float());
  }
  if (ka == JsonKind::Float && kb == JsonKind::Integer) {
    return integer_equals_float(*b.as_integer(), *a.as_float());
  }
  if (ka != kb) return false;
  switch (ka) {
    case JsonKind::Null:
      return true;
    case JsonKind::Boolean:
      return *a.as_boolean() == *b.as_boolean();
    case JsonKind::Integer:
      return *a.as_integer() == *b.as_integer();
    case JsonKind::Float:
      // Plain double comparison, so 0.0 and -0.0 are equal.
      return *a.as_float() == *b.as_float();
    case JsonKind::Text:
      return *a.as_text() == *b.as_text();
    case JsonKind::Array:
      return *a.as_array() == *b.as_array();
    case JsonKind::Object:
      return objects_equal(*a.as_object(), *b.as_object());
  }
  return false;
}

// Passes false where the reader's checks pass true for generalised UTF-8.
bool is_strict_utf8(std::string_view text) { return utf8::valid(text, false); }

}  // namespace corvane::recover
