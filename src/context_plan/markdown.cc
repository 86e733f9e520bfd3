/*
 * Holds the text helpers every renderer uses. It escapes labels, fences saved text with a fence
 * that no backtick run inside can close, and wraps bodies in details/summary blocks. Only labels
 * are escaped; content passes through byte for byte.
 */
#include "context_plan/markdown.h"

#include <algorithm>
#include <cstddef>

#include "recover/base/errors.h"

namespace corvane::context_plan {

using recover::Json;

namespace {

// This floor keeps the fence at four backticks or more, even for text with no backticks at all.
constexpr std::size_t MIN_FENCE_LENGTH = 4;

}  // namespace

std::string html_escape(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  // The scan works byte by byte. Bytes of UTF-8 multibyte sequences are all 0x80 or above, so none
  // of them matches a case and they are copied unchanged.
  for (const char c : label) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      case '\'':
        out.append("&#x27;");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

const std::string& text(const Json& value) {
  const std::string* result = value.as_text();
  recover::require(result != nullptr, "Unsupported transcript text format.");
  return *result;
}

std::string_view text_or_empty(const Json* member) {
  if (member == nullptr) return {};
  return text(*member);
}

std::string fenced(std::string_view content) {
  std::size_t longest_run = 0;
  std::size_t run = 0;
  for (const char c : content) {
    // A run resets on any other byte. For example, "a```b````" gives a longest run of 4 and so a
    // fence of 5 backticks.
    run = c == '`' ? run + 1 : 0;
    longest_run = std::max(longest_run, run);
  }
  // One longer than any run inside, and never shorter than four.
  const std::string fence(std::max(MIN_FENCE_LENGTH, longest_run + 1), '`');
  std::string out;
  // The 6 covers "text\n" (5 bytes) and the "\n" before the closing fence (1 byte).
  out.reserve(2 * fence.size() + content.size() + 6);
  out.append(fence).append("text\n").append(content).append("\n").append(fence);
  return out;
}

std::string disclosure(std::string_view label, std::string_view body) {
  std::string out;
  // The fixed tags take 43 bytes. Escaping can still push the result past this reserve, which only
  // costs a reallocation.
  out.reserve(label.size() + body.size() + 48);
  out.append("<details>\n<summary>")
      .append(html_escape(label))
      .append("</summary>\n\n")
      .append(body)
      .append("\n\n</details>");
  return out;
}

}  // namespace corvane::context_plan
