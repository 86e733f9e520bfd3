// Runs a built program as a user would: a child process with
// its own PATH, file-creation mask and, optionally, the unprivileged user "nobody".
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

struct ToolRun {
  std::vector<std::string> arguments;  // without the program name
  std::string search_path;             // the child's environment is PATH=search_path
  mode_t mask = 022;
  bool as_nobody = false;
  std::vector<std::string> environment = {};  // further NAME=value entries of the environment
};

struct ToolResult {
  int exit_code = -1;  // -1 when the child did not exit normally within the time limit
  int signal = 0;      // the signal that ended the child; 0 when it exited or ran too long
  std::string out;
  std::string err;
};

// Runs the program at `binary` with `input` as the whole of its standard input,
// capturing its standard output and error through files in `scratch` (an existing
// directory).
[[nodiscard]] ToolResult run_tool(const std::filesystem::path& binary, const ToolRun& run,
                                  const std::filesystem::path& scratch,
                                  std::string_view input = {});

}  // namespace corvane::testing
