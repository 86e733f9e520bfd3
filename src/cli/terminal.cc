/*
 * Builds the Terminal callbacks the commands call: a progress line on the error stream only when
 * asked, and a confirmation that writes the question there and reads one line of answers, judged
 * by is_yes. Both lambdas hold references to the two streams, so these must outlive the returned
 * Terminal.
 */
#include "cli/terminal.h"

#include <cctype>
#include <string>

namespace corvane::cli {

namespace {

constexpr std::size_t MAX_ANSWER = 64;

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool is_yes(std::string_view answer) {
  std::string lower;
  for (const char c : trimmed(answer)) {
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return lower == "y" || lower == "yes";
}

Terminal terminal(std::ostream& errors, std::istream& answers, bool show_progress,
                  bool answers_echoed) {
  Terminal result;
  if (show_progress) {
    result.progress = [&errors](std::size_t position, std::size_t total) {
      // One line rewritten in place, ended after the last workspace.
      errors << "\rChecking workspace " << position << " of " << total << "…"
             << (position == total ? "\n" : "") << std::flush;
    };
  }
  result.confirm = [&errors, &answers, answers_echoed](std::string_view question) {
    errors << question << " [y/N] " << std::flush;
    std::string answer;
    // An answer longer than any yes is no; reading stops there.
    for (char c = 0; answer.size() <= MAX_ANSWER && answers.get(c) && c != '\n';) {
      answer.push_back(c);
    }
    if (!answers_echoed) errors << '\n' << std::flush;
    // Reading stops after MAX_ANSWER + 1 characters, so a longer line fails the size check and is
    // no. Trimming lets a "Yes\r" from CRLF input count as yes.
    return answer.size() <= MAX_ANSWER && is_yes(answer);
  };
  return result;
}

}  // namespace corvane::cli
