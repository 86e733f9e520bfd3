// The names in one directory, read one at a time, on every platform.
//
// Failures are std::system_error naming only the operation; they carry no path.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvane::recover {

class DirectoryListing {
 public:
  // Opens the directory `path` for listing. On POSIX systems a link at the last
  // component fails (ELOOP or ENOTDIR); callers that must not pass a reparse point
  // on Windows check the path with checked_path() first.
  explicit DirectoryListing(const std::filesystem::path& path);
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  // The next name in the order the file system gives them, "." and ".." left
  // out; nothing after the last. On Windows a name without a UTF-8 form comes
  // back empty.
  [[nodiscard]] std::optional<std::string> next();

 private:
  struct State;  // the platform's open listing
  std::unique_ptr<State> state_;
};

}  // namespace corvane::recover
