// What a reader of the programs' JSON does with a path text: the byte mapping of
// Python's "surrogateescape", written here apart from the programs' own code so
// that the tests check the programs against it.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvane::testing {

// The path whose bytes are those of `text` (generalised UTF-8, as load_json()
// returns a text), except that each lone surrogate U+DC80 to U+DCFF stands for
// the byte 0x80 to 0xFF.
[[nodiscard]] std::filesystem::path escaped_path(std::string_view text);

}  // namespace corvane::testing
