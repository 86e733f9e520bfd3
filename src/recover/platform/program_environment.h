// What a program is started with, as this system's text: its command-line
// arguments, its environment variables and its console.
//
// On POSIX systems arguments and variables are bytes and pass as they are. On
// Windows they are UTF-16: they are read in UTF-16 (never through the ANSI code
// page) and become generalised UTF-8, as path_text() writes a path, so that a
// folder named "José" or "数据" arrives as the folder it names.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::recover {

// The arguments of this process, argv-style. On POSIX systems they are `argv`
// itself; on Windows they are the UTF-16 command line split as the C runtime
// splits it, each argument as generalised UTF-8 (`argv`, in the ANSI code page, is
// not used).
class ProgramArguments {
 public:
  ProgramArguments(int argc, char** argv);
  ProgramArguments(const ProgramArguments&) = delete;
  ProgramArguments& operator=(const ProgramArguments&) = delete;

  [[nodiscard]] int count() const { return static_cast<int>(texts_.size()); }
  // Null-terminated, valid as long as this object.
  [[nodiscard]] char** values() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// The path an argument of ProgramArguments names: its bytes on POSIX systems, its
// UTF-8 decoded on Windows (text_path()).
[[nodiscard]] std::filesystem::path argument_path(std::string_view argument);

// The environment variable `name` as text (its bytes on POSIX systems, generalised
// UTF-8 on Windows); none when it is unset. Only reads the environment.
[[nodiscard]] std::optional<std::string> environment_variable(std::string_view name);

// Makes the console show UTF-8 output as text (Windows); nothing elsewhere.
void use_utf8_console();

// True when the descriptor underneath `stream` is a terminal (isatty).
[[nodiscard]] bool is_terminal(std::FILE* stream);

}  // namespace corvane::recover
