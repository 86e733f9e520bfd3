// What the tests that also run as Windows programs share, using nothing but the
// standard library: a scratch directory and a directory link.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace corvane::testing {

// A fresh directory below the system's temporary folder, removed with its content.
class PortableScratch {
 public:
  PortableScratch() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("corvane-scratch-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directory(path_);
  }
  ~PortableScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PortableScratch(const PortableScratch&) = delete;
  PortableScratch& operator=(const PortableScratch&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A new link `link` to the directory `target`; where this program cannot make
// one (Wine makes no links for Windows programs), the link to some directory that
// the environment variable CORVANE_DIRECTORY_LINK names, made outside; nothing
// when neither is there.
[[nodiscard]] inline std::optional<std::filesystem::path> directory_link(
    const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::create_directory_symlink(target, link, error);
  if (!error) return link;
  const char* made_outside = std::getenv("CORVANE_DIRECTORY_LINK");
  if (made_outside == nullptr || *made_outside == '\0') return std::nullopt;
  return std::filesystem::path(made_outside);
}

}  // namespace corvane::testing
