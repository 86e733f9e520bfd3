// A private temporary directory for one test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // path() / relative
  [[nodiscard]] std::filesystem::path operator/(std::string_view relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `file`, replacing it; throws on failure.
void write_file(const std::filesystem::path& file, std::string_view content);
// The whole content of `file`; throws on failure.
[[nodiscard]] std::string read_file(const std::filesystem::path& file);

}  // namespace corvane::testing
