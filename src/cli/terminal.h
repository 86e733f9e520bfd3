// The person at the terminal: progress of a long assessment and the confirmation
// question, both on standard error so that standard output holds only results.
#pragma once

#include <istream>
#include <ostream>
#include <string_view>

#include "cli/commands.h"

namespace corvane::cli {

// The terminal of this process: progress lines on `errors` only when
// `show_progress`; questions written to `errors` and answered by one line of
// `answers` ("y" or "yes" in any case is yes; anything else, or no line, is no).
// When `answers` is no terminal, nothing echoes the answer's line feed, so one is
// written after it.
[[nodiscard]] Terminal terminal(std::ostream& errors, std::istream& answers, bool show_progress,
                                bool answers_echoed);

// True for an answer that means yes.
[[nodiscard]] bool is_yes(std::string_view answer);

}  // namespace corvane::cli
