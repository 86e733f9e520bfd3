// Paths and other arguments as a person pastes them into a POSIX shell.
//
// A path's own bytes are printed, so that a command printed for the person names
// the same file when it is run; the JSON form keeps path_text() instead. One word
// each:
//   nothing to quote    as it is: ASCII letters, digits and _ @ % + = : , . / -
//   printable UTF-8     in single quotes, each ' as '\''
//   anything else       in bash's $'...' form: \\ and \' for a backslash and a
//                       quote, \xHH for each byte of a control character or of
//                       a sequence that is not UTF-8; printable text as it is
// The empty text is ''. On Windows a path is its path_text() quoted the same way.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::cli {

// `bytes` as one shell word.
[[nodiscard]] std::string shell_word(std::string_view bytes);

// The path `path` as one shell word of its own bytes.
[[nodiscard]] std::string shell_path(const std::filesystem::path& path);

}  // namespace corvane::cli
