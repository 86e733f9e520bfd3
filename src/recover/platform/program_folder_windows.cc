// The program's own folder on Windows: the file name of the module the process was
// started from, in UTF-16.
#include <windows.h>

#include <algorithm>
#include <string>

#include "recover/platform/program_folder.h"

namespace corvane::recover {

namespace {

// The longest path Windows has, in UTF-16 units, its terminating NUL included.
constexpr DWORD LONGEST_PATH = 32768;

}  // namespace

std::optional<std::filesystem::path> executable_directory() {
  // A name that fills the buffer may have been cut short: the buffer doubles, up
  // to the longest path, so the loop runs at most eight times.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const auto capacity = static_cast<DWORD>(name.size());
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), capacity);
    if (length == 0) return std::nullopt;
    if (length < capacity) {
      name.resize(length);
      break;
    }
    if (capacity >= LONGEST_PATH) return std::nullopt;
    name.resize(std::min<std::size_t>(name.size() * 2, LONGEST_PATH));
  }
  const std::filesystem::path executable(name);
  if (!executable.has_parent_path()) return std::nullopt;
  return executable.parent_path();
}

}  // namespace corvane::recover
