// The program's own folder on Linux, read from the link the proc file system keeps
// to the executable. Other POSIX systems without that link find no folder.
#include <system_error>

#include "recover/platform/program_folder.h"

namespace corvane::recover {

std::optional<std::filesystem::path> executable_directory() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.has_parent_path()) return std::nullopt;
  return executable.parent_path();
}

}  // namespace corvane::recover
