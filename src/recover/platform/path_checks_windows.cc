#include <windows.h>

#include <system_error>

#include "recover/base/errors.h"
#include "recover/platform/path_checks.h"

namespace corvane::recover {

namespace fs = std::filesystem;

// Symbolic links are refused by the library's own status, every other reparse
// point (junctions, mount points) by its attribute bit.
bool examine_component(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return false;
  if (error) throw std::system_error(error, "symlink_status");
  require(!fs::is_symlink(status), "Symlinks are not allowed in recovery paths.");
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
    throw std::system_error(static_cast<int>(code), std::system_category(), "attributes");
  }
  require((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0,
          "Windows reparse points are not allowed in recovery paths.");
  return true;
}

}  // namespace corvane::recover
