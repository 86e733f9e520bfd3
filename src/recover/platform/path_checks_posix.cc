/*
 * Examines one path component on POSIX systems: its status is read without following it, and a
 * symbolic link there is refused.
 */
#include <optional>

#include "recover/base/errors.h"
#include "recover/platform/file_status.h"
#include "recover/platform/path_checks.h"

namespace corvane::recover {

bool examine_component(const std::filesystem::path& path) {
  const std::optional<FileStatus> status = status_no_follow(path);
  if (!status) return false;
  require(status->kind != FileKind::Link, "Symlinks are not allowed in recovery paths.");
  return true;
}

}  // namespace corvane::recover
