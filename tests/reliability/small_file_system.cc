/*
 * Mounts a private tmpfs of a given size over a directory for the object's lifetime, and lets a
 * test make it read-only or fill it. The constructor records whether the mount succeeded, and the
 * destructor unmounts only in that case.
 */
#include "reliability/small_file_system.h"

#include <sys/mount.h>

#include <fstream>
#include <string>

namespace corvane::reliability {

namespace {

constexpr std::size_t FILL_BLOCK = 4096;
constexpr int MAX_FILL_BLOCKS = 1 << 20;  // 4 GiB: more than any test's file system

}  // namespace

SmallFileSystem::SmallFileSystem(const std::filesystem::path& directory, std::size_t size)
    : directory_(directory) {
  std::filesystem::create_directories(directory_);
  const std::string options = "size=" + std::to_string(size) + ",mode=0700";
  // A failed mount leaves mounted_ false and the directory as an ordinary one.
  mounted_ = ::mount("tmpfs", directory_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH unmounts even while files under the directory are still open. Its result is
  // ignored.
  if (mounted_) static_cast<void>(::umount2(directory_.c_str(), MNT_DETACH));
}

bool SmallFileSystem::make_read_only() const {
  return ::mount("tmpfs", directory_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void SmallFileSystem::fill() const {
  std::ofstream filler(directory_ / "filler", std::ios::binary);
  const std::string block(FILL_BLOCK, 'f');
  for (int i = 0; i < MAX_FILL_BLOCKS; ++i) {
    // The flush pushes each block to the file system, so the first failed write stops the loop
    // instead of staying in the stream's buffer.
    if (!filler.write(block.data(), static_cast<std::streamsize>(block.size())).flush()) break;
  }
}

}  // namespace corvane::reliability
