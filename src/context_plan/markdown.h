// Markdown building blocks of the recovered thread: escaped labels, texts,
// fenced blocks and collapsed disclosure blocks.
//
// Only labels are HTML-escaped; saved text is never altered. A fence is always
// longer than any backtick run inside its text, so no saved text can close it.
#pragma once

#include <string>
#include <string_view>

#include "recover/base/json.h"

namespace corvane::context_plan {

// U+2014 EM DASH in UTF-8, the dash of the fixed labels and headings.
inline constexpr std::string_view EM_DASH = "\xE2\x80\x94";

// "&" -> "&amp;" (first), "<" -> "&lt;", ">" -> "&gt;", '"' -> "&quot;",
// "'" -> "&#x27;"; every other byte is kept.
[[nodiscard]] std::string html_escape(std::string_view label);

// The value itself when it is text. Refuses with "Unsupported transcript text
// format." otherwise (null included). The reference lives as long as `value`.
[[nodiscard]] const std::string& text(const recover::Json& value);

// `text` of a member that defaults to the empty text when absent (nullptr); a
// member present with null is refused like any other non-text.
[[nodiscard]] std::string_view text_or_empty(const recover::Json* member);

// The text as a fenced block: the fence (backticks, one more than the longer of 3
// and the longest backtick run in the text), "text\n", the text, "\n", the fence.
// For a JSON value, call it on `text(value)`.
[[nodiscard]] std::string fenced(std::string_view content);

// "<details>\n<summary>" + escaped label + "</summary>\n\n" + body + "\n\n</details>",
// the blank lines kept even for an empty body.
[[nodiscard]] std::string disclosure(std::string_view label, std::string_view body);

// Separates the pieces appended to `out` with "\n\n": call next() before appending
// each piece. `out` must outlive the Joiner.
class Joiner {
 public:
  explicit Joiner(std::string& out) : out_(out) {}
  void next() {
    if (!first_) out_.append("\n\n");
    first_ = false;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace corvane::context_plan
