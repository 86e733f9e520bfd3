#include "context_plan/field_blocks.h"

#include <optional>
#include <string>

#include "context_plan/markdown.h"
#include "recover/base/errors.h"

namespace corvane::context_plan {

using recover::Json;

namespace {

// Texts under these labels hold JSON written by the extension itself.
bool holds_json_text(std::string_view label) {
  return label == "input_json" || label == "rich_text_json_repr";
}

// The parsed form of `text` when it is a JSON object or array (an empty one
// included), else nothing.
std::optional<Json> parse_container(const std::string& text) {
  std::optional<Json> parsed;
  try {
    parsed = recover::load_json(text);
  } catch (const recover::RecoveryError&) {
    return std::nullopt;  // not JSON: shown as the text it is
  }
  const recover::JsonKind kind = parsed->kind();
  if (kind != recover::JsonKind::Object && kind != recover::JsonKind::Array) return std::nullopt;
  return parsed;
}

// Appends the blocks of `value` to `out`. The depth check comes first, so the
// recursion never goes deeper than FIELD_NESTING_LIMIT + 1 frames.
void append_blocks(std::string& out, const Json& value, std::string_view label, std::size_t depth) {
  recover::require(depth <= FIELD_NESTING_LIMIT, "Historical display exceeds nesting limit.");
  if (!label.empty()) {
    out.append("<strong>").append(html_escape(label)).append("</strong>\n\n");
  }
  if (const recover::JsonObject* members = value.as_object(); members && !members->empty()) {
    Joiner join(out);
    for (const recover::JsonMember& member : *members) {
      join.next();
      append_blocks(out, member.value, member.name, depth + 1);
    }
    return;
  }
  if (const recover::JsonArray* items = value.as_array(); items && !items->empty()) {
    Joiner join(out);
    for (std::size_t i = 0; i < items->size(); ++i) {
      join.next();
      append_blocks(out, (*items)[i], "Item " + std::to_string(i + 1), depth + 1);
    }
    return;
  }
  if (const std::string* content = value.as_text()) {
    if (holds_json_text(label)) {
      if (const std::optional<Json> parsed = parse_container(*content)) {
        append_blocks(out, *parsed, {}, depth + 1);
        return;
      }
    }
    out.append(fenced(*content));
    return;
  }
  out.append(fenced(recover::dump_json(value)));
}

}  // namespace

std::string field_blocks(const Json& value, std::string_view label, std::size_t depth) {
  std::string out;
  append_blocks(out, value, label, depth);
  return out;
}

std::string historical(std::string_view label, const Json& value) {
  std::string full_label(label);
  full_label.append(" ").append(EM_DASH).append(" expand to view");
  return disclosure(full_label, field_blocks(value));
}

std::string historical(std::string_view label, const Json& value, Layout layout) {
  if (layout == Layout::Markdown) return historical(label, value);
  std::string out(label);
  out.append(":\n");
  recover::dump_json_to(out, value);
  return out;
}

}  // namespace corvane::context_plan
