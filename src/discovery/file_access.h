// The one directory listing that discovery makes itself (status reads, no-follow
// opens and bounded reads are those of recover/file_status.h).
//
// Failures are std::system_error naming only the operation; they carry no path.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::discovery {

// The names of the entries of the directory `directory`, without "." and "..", in
// the order the file system gives them. Refuses with `too_many` (a fixed sentence)
// when there are more than `max_entries`; the directory must not be a link.
[[nodiscard]] std::vector<std::string> directory_names(const std::filesystem::path& directory,
                                                       std::size_t max_entries,
                                                       const char* too_many);

}  // namespace corvane::discovery
