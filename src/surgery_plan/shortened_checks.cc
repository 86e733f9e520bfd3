/*
 * Pure predicates and lookups over recover::Json values that the shortened planner's steps share.
 * nonempty() counts any number as held, while holds_value() also counts integer and floating zero
 * as empty. lowered() feeds dependency_key(), and check_dependencies() matches those keys against
 * fixed words by substring, so the scan never looks inside values beyond emptiness. member() and
 * set_member() act on the first member of a name, which lets callers edit objects without changing
 * member order.
 */
#include "surgery_plan/shortened_checks.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "recover/base/errors.h"
#include "recover/base/utf8.h"

namespace corvane::surgery_plan {

namespace {

using recover::Json;
using recover::JsonKind;
using recover::require;

// U+212A KELVIN SIGN in UTF-8; it lower-cases to "k".
constexpr std::string_view KELVIN_SIGN = "\xE2\x84\xAA";

[[nodiscard]] bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// The dependency scan's form of a member name.
[[nodiscard]] std::string dependency_key(std::string_view name) {
  // For example "Parent_Conversation-Id" becomes "parentconversationid", which contains
  // "parentconversation"; removing separators lets snake, kebab and camel spellings meet the same
  // word.
  std::string key = lowered(name);
  std::erase_if(key, [](char c) { return c == '_' || c == '-'; });
  return key;
}

}  // namespace

bool nonempty(const Json& value) {
  switch (value.kind()) {
    case JsonKind::Null:
      return false;
    case JsonKind::Boolean:
      return *value.as_boolean();
    case JsonKind::Text:
      return !value.as_text()->empty();
    case JsonKind::Array:
      return !value.as_array()->empty();
    case JsonKind::Object:
      return !value.as_object()->empty();
    case JsonKind::Integer:
    case JsonKind::Float:
      return true;
  }
  return true;
}

bool holds_value(const Json& value) {
  if (const recover::JsonInteger* integer = value.as_integer()) {
    // The integer is compared by its digit text, so both zero spellings a JSON integer can carry
    // are caught without converting the number.
    return integer->digits != "0" && integer->digits != "-0";
  }
  if (const double* number = value.as_float()) return *number != 0.0;
  return nonempty(value);
}

std::optional<long long> small_integer(const Json& value) {
  const recover::JsonInteger* integer = value.as_integer();
  if (integer == nullptr) return std::nullopt;
  const std::string& digits = integer->digits;
  long long result = 0;
  // from_chars fails with result_out_of_range on digits beyond long long, such as
  // "9223372036854775808", and the end check rejects any trailing text, so only an exact fit gives
  // a value.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return result;
}

std::string lowered(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      result.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (text.substr(i).starts_with(KELVIN_SIGN)) {
      result.push_back('k');
      i += KELVIN_SIGN.size() - 1;
    } else {
      result.push_back(c);
    }
  }
  return result;
}

void check_dependencies(const recover::JsonObject& object) {
  for (const recover::JsonMember& entry : object) {
    const std::string key = dependency_key(entry.name);
    const bool held = nonempty(entry.value);
    // A name can contain several words, and the first check in this order picks the sentence, so
    // "checkpointHook" with a value refuses as a checkpoint dependency. Matching is by substring,
    // so a name such as "webhookUrl" also meets the hook check when its value is nonempty().
    require(!(contains(key, "checkpoint") && held), "Checkpoint dependencies are unsupported.");
    require(!(contains(key, "hook") && held), "Hook dependencies are unsupported.");
    require(!((contains(key, "subagent") || contains(key, "parentconversation") ||
               contains(key, "ancestry")) &&
              held),
            "Subagent topology is unsupported.");
    require(!(contains(key, "queue") && held), "Active request queues are unsupported.");
  }
}

const std::string& identifier(const Json& value, const char* message) {
  const std::string* text = value.as_text();
  require(text != nullptr, message);
  // Length counts code points, not bytes, so 256 multibyte characters pass even though they take
  // more than 256 bytes.
  const std::size_t length = recover::utf8::code_point_count(*text);
  require(length >= 1 && length <= MAX_IDENTIFIER_LENGTH, message);
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  require(text->find_first_of(std::string_view(";:\0", 3)) == std::string::npos, message);
  return *text;
}

bool terminal_status(const Json* status) {
  // A missing or non-text status is simply not terminal; it is never a refusal.
  if (status == nullptr || status->as_text() == nullptr) return false;
  return std::find(TERMINAL.begin(), TERMINAL.end(), *status->as_text()) != TERMINAL.end();
}

bool terminal_tool_phase(const Json* phase) {
  if (phase == nullptr) return false;
  // Text is tested first, and any other kind goes through small_integer, so 6 is terminal while
  // 6.0, true and the text "6" are not.
  if (const std::string* text = phase->as_text()) {
    return std::find(TOOL_TERMINAL_TEXTS.begin(), TOOL_TERMINAL_TEXTS.end(), *text) !=
           TOOL_TERMINAL_TEXTS.end();
  }
  const std::optional<long long> code = small_integer(*phase);
  return code.has_value() && std::find(TOOL_TERMINAL_CODES.begin(), TOOL_TERMINAL_CODES.end(),
                                       *code) != TOOL_TERMINAL_CODES.end();
}

const Json* member(const recover::JsonObject& object, std::string_view name) {
  // Returns the first member of that name; a later duplicate is never seen here or by set_member.
  const auto found = std::find_if(object.begin(), object.end(),
                                  [name](const recover::JsonMember& m) { return m.name == name; });
  return found == object.end() ? nullptr : &found->value;
}

Json* member(recover::JsonObject& object, std::string_view name) {
  const auto found = std::find_if(object.begin(), object.end(),
                                  [name](const recover::JsonMember& m) { return m.name == name; });
  return found == object.end() ? nullptr : &found->value;
}

void set_member(recover::JsonObject& object, std::string_view name, Json value) {
  if (Json* existing = member(object, name)) {
    *existing = std::move(value);
  } else {
    object.push_back(recover::JsonMember{std::string(name), std::move(value)});
  }
}

bool only_members(const recover::JsonObject& object, std::span<const std::string_view> allowed) {
  return std::all_of(object.begin(), object.end(), [allowed](const recover::JsonMember& m) {
    return std::find(allowed.begin(), allowed.end(), m.name) != allowed.end();
  });
}

}  // namespace corvane::surgery_plan
