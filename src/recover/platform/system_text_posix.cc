/*
 * Copies the text unchanged, so this version always yields a result.
 */
#include "recover/platform/system_text.h"

namespace corvane::recover {

std::optional<std::string> system_text_as_utf8(std::string_view text) { return std::string(text); }

}  // namespace corvane::recover
