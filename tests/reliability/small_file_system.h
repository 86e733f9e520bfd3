// A small tmpfs of its own for a test: a disk that fills up or turns read-only.
// Mounting needs CAP_SYS_ADMIN (the sessions and CI run as root).
#pragma once

#include <cstddef>
#include <filesystem>

namespace corvane::reliability {

// A tmpfs of `size` bytes mounted on `directory` (created when missing) for the
// life of the object, when this process may mount one.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::filesystem::path& directory, std::size_t size);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  [[nodiscard]] bool mounted() const { return mounted_; }
  // Remounts it read-only; returns whether that worked.
  [[nodiscard]] bool make_read_only() const;
  // Writes one file until the file system has no room left.
  void fill() const;

 private:
  std::filesystem::path directory_;
  bool mounted_ = false;
};

}  // namespace corvane::reliability
