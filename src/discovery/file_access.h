// The few file-system reads that discovery makes itself: status queries that tell
// a missing file from one that cannot be examined, and one directory listing
// (no-follow opens and bounded reads are those of recover/file_io.h). Every
// handle is owned and closed on every path.
//
// Failures are std::system_error with the errno and a fixed operation name; they
// carry no path.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "recover/unique_fd.h"

namespace corvane::discovery {

// The outcome of lstat(): the errno when it failed (0 when it succeeded) and the
// status when it succeeded.
struct PathStatus {
  int error = 0;
  struct stat status {};

  [[nodiscard]] bool found() const { return error == 0; }
  [[nodiscard]] bool missing() const;  // the answer was ENOENT, and only that
  [[nodiscard]] bool directory() const { return found() && S_ISDIR(status.st_mode); }
};

// lstat() of `path`: the last component is never followed.
[[nodiscard]] PathStatus path_status(const std::filesystem::path& path);

// The names of the entries of the directory `directory`, without "." and "..", in
// the order the file system gives them. Refuses with `too_many` (a fixed sentence)
// when there are more than `max_entries`; the directory must not be a link.
[[nodiscard]] std::vector<std::string> directory_names(const std::filesystem::path& directory,
                                                       std::size_t max_entries,
                                                       const char* too_many);

}  // namespace corvane::discovery
