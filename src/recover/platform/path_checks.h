// Path rules for every file access: links are never followed anywhere in a path
// this program reads or writes.
//
// Refusals are RecoveryError with a fixed sentence. Other file-system failures (a
// denied status, an unreadable directory) are std::system_error and carry no path.
#pragma once

#include <filesystem>

namespace corvane::recover {

// Refuses a symbolic link at `path` (on Windows also any other reparse point);
// false when nothing is there, true when something else is. The entry itself is
// examined, never followed.
[[nodiscard]] bool examine_component(const std::filesystem::path& path);

// `raw` made absolute against the current directory and normalised lexically
// ("." and ".." collapsed without following links, no trailing separator). Every
// existing component from the root down is examined without following it: a
// symbolic link anywhere refuses (on Windows also a reparse point). Components that
// do not exist pass, so the result may name a path that is about to be created.
[[nodiscard]] std::filesystem::path checked_path(const std::filesystem::path& raw);

// Refuses unless `path` is an existing regular file and not a symbolic link.
void regular(const std::filesystem::path& path);

}  // namespace corvane::recover
