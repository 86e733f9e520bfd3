// Where this program's own files are: the directory that holds its executable, in
// which a program finds the pieces installed beside it.
#pragma once

#include <filesystem>
#include <optional>

namespace corvane::recover {

// The absolute directory of the executable file of this process, or none when the
// system cannot tell. Where the program was started through a link, it is the
// directory of the file linked to on Linux and macOS, which resolve links, and the
// directory of the name the program was started by on Windows.
//   Linux    the link /proc/self/exe (other POSIX systems without it: none)
//   macOS    _NSGetExecutablePath, resolved with realpath
//   Windows  GetModuleFileNameW of the program's own module
[[nodiscard]] std::optional<std::filesystem::path> executable_directory();

}  // namespace corvane::recover
