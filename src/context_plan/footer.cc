/*
 * Builds the closing "Continue from here" section by scanning the exchanges from the last one
 * backwards for the first prompt worth quoting. It quotes that prompt in a fence, or writes a
 * fixed notice when no exchange qualifies.
 */
#include "context_plan/footer.h"

#include <string_view>

#include "context_plan/markdown.h"
#include "context_plan/values.h"

namespace corvane::context_plan {

using recover::Json;

namespace {

// The quoted prompt of `exchange`, or nullptr when it has none to quote.
const std::string* visible_prompt(const Json& exchange) {
  // An exchange whose hidden member is set in any non-empty way is never quoted.
  if (!is_empty(exchange.find("hidden"))) return nullptr;
  const Json* message = exchange.find("request_message");
  const std::string* prompt = message == nullptr ? nullptr : message->as_text();
  // A message that is absent, not text, or blank is skipped rather than refused, so the scan moves
  // on to an earlier exchange.
  if (prompt == nullptr || is_blank(*prompt)) return nullptr;
  return prompt;
}

}  // namespace

std::string continuation_footer(std::span<const Json> exchanges) {
  std::string out("## Continue from here ");
  out.append(EM_DASH).append(" last saved user prompt\n\n");
  // Reverse iteration makes the first match the latest qualifying exchange. For exchanges [A,
  // B(hidden), C(blank)], only A is quoted.
  for (auto it = exchanges.rbegin(); it != exchanges.rend(); ++it) {
    if (const std::string* prompt = visible_prompt(*it)) {
      out.append(
          "Copied from saved history; not sent again. Responses and historical tool activity "
          "after this prompt remain above.\n\n");
      out.append(fenced(*prompt));
      out.append(
          "\n\nReview this recovery context, then write a new message when ready. No pending "
          "action has been resumed.");
      // The function returns at the first match, so exactly one prompt is quoted at most.
      return out;
    }
  }
  out.append(
      "No standalone user prompt could be identified in the saved exchanges. Review the "
      "recovered context above before writing a new message. No prompt was inferred or sent.");
  return out;
}

}  // namespace corvane::context_plan
