// The program's own folder on macOS: the path the loader started the executable
// by, which may hold links and "..", resolved to the file itself.
#ifdef __APPLE__

#include <mach-o/dyld.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "recover/platform/program_folder.h"

namespace corvane::recover {

namespace {

struct FreeText {
  void operator()(char* text) const { std::free(text); }
};

}  // namespace

std::optional<std::filesystem::path> executable_directory() {
  // A buffer too small is refused with the size needed, so a second call with
  // that size succeeds.
  std::uint32_t size = PATH_MAX;
  std::string path(size, '\0');
  if (::_NSGetExecutablePath(path.data(), &size) != 0) {
    path.assign(size, '\0');
    if (::_NSGetExecutablePath(path.data(), &size) != 0) return std::nullopt;
  }
  const std::unique_ptr<char, FreeText> real(::realpath(path.c_str(), nullptr));
  if (real == nullptr) return std::nullopt;
  const std::filesystem::path executable(real.get());
  if (!executable.has_parent_path()) return std::nullopt;
  return executable.parent_path();
}

}  // namespace corvane::recover

#endif  // __APPLE__
