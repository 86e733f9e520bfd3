// Text that other programs print, in the encoding the system prefers for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::recover {

// `text`, printed by another program, as UTF-8: on Windows converted strictly
// from the ANSI code page (none when a byte is one the code page does not define);
// elsewhere the bytes as they are, UTF-8 being the locale encoding there.
[[nodiscard]] std::optional<std::string> system_text_as_utf8(std::string_view text);

}  // namespace corvane::recover
