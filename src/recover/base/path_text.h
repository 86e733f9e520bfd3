// A path as text, and back.
//
// A file name is bytes on POSIX and UTF-16 code units on Windows, neither of which
// need be valid Unicode; a text of this system is generalised UTF-8 (json.h), in
// which a lone surrogate may appear and dump_json() writes it as its own \u escape.
// path_text() is the one way a path becomes text, for JSON and for everything a
// person reads. It never fails and no two paths share a text:
//
//   POSIX    every well-formed UTF-8 sequence (shortest form, no surrogate, at
//            most U+10FFFF) passes unchanged; every other byte b, which is always
//            0x80 or above, becomes the lone surrogate U+DC00 + b (U+DC80 to
//            U+DCFF, three bytes ED B2 80 to ED B3 BF). This is the byte mapping of
//            Python's "surrogateescape": a reader that maps \udcXX back that way
//            gets the path's own bytes.
//   Windows  a surrogate pair becomes its code point, an unpaired surrogate unit
//            that surrogate code point; every other unit is its own code point.
//
// text_path() undoes it: text_path(path_text(p)) == p for every path p. It accepts
// any text. On POSIX a valid sequence other than U+DC80 to U+DCFF passes as its
// bytes, and so does a byte that does not decode; on Windows such a byte becomes
// U+FFFD.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::recover {

[[nodiscard]] std::string path_text(const std::filesystem::path& path);

[[nodiscard]] std::filesystem::path text_path(std::string_view text);

}  // namespace corvane::recover
