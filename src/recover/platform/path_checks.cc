#include "recover/platform/path_checks.h"

#include <system_error>

#include "recover/base/errors.h"
#include "recover/platform/file_status.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr const char* FILE_MISSING = "Required regular file is missing.";
constexpr const char* NOT_REGULAR = "Expected a regular file.";

}  // namespace

fs::path checked_path(const fs::path& raw) {
  std::error_code error;
  fs::path normal = fs::absolute(raw, error);
  if (error) throw std::system_error(error, "absolute");
  normal = normal.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();

  // Walk down from the root. Once a component is missing nothing below it can
  // exist, so the walk ends there.
  fs::path prefix = normal.root_path();
  if (!examine_component(prefix)) return normal;
  for (const fs::path& component : normal.relative_path()) {
    prefix /= component;
    if (!examine_component(prefix)) break;
  }
  return normal;
}

void regular(const fs::path& path) {
  require(has_kind(status_no_follow(path), FileKind::Regular), FILE_MISSING);
  // Read again: an entry swapped for another in between is refused here.
  require(has_kind(status_no_follow(path), FileKind::Regular), NOT_REGULAR);
}

}  // namespace corvane::recover
