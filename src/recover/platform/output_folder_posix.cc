// The new file of an output folder on POSIX systems: an unnamed file linked into
// place on Linux, a temporary entry renamed without replacing elsewhere, every
// call relative to the folder's descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "recover/base/crypto.h"
#include "recover/platform/file_io.h"
#include "recover/platform/output_folder.h"
#include "recover/platform/private_directory.h"

namespace corvane::recover {

namespace fs = std::filesystem;

namespace {

constexpr mode_t PERMISSION_BITS = 07777;  // set-id and sticky bits included
// Random temporary names that may already be taken before one is given up on.
constexpr int MAX_NAME_ATTEMPTS = 16;
constexpr std::size_t NAME_RANDOM_BYTES = 8;

// Whether `name` is one ordinary component.
[[nodiscard]] bool single_component(const fs::path& name) {
  return !name.empty() && !name.has_parent_path() && !name.has_root_path() && name != "." &&
         name != "..";
}

// Makes the new file `fd` private whatever the file-creation mask left, fills it
// with `content` and syncs it.
void fill(const UniqueFd& fd, std::string_view content) {
  if (::fchmod(fd.get(), PRIVATE_FILE_MODE) != 0) fail_errno(errno, "fchmod");
  const struct stat status = status_of(fd);
  if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
      (status.st_mode & PERMISSION_BITS) != PRIVATE_FILE_MODE) {
    fail_errno(EPERM, "fchmod");
  }
  write_all(fd, content);
  if (::fsync(fd.get()) != 0) fail_errno(errno, "fsync");
}

// An entry of the folder that this call made, removed again unless kept.
class OwnEntry {
 public:
  OwnEntry(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  ~OwnEntry() {
    // Best effort on a path that already fails: the failure reported is the first.
    if (!kept_) static_cast<void>(::unlinkat(folder_, name_.c_str(), 0));
  }
  OwnEntry(const OwnEntry&) = delete;
  OwnEntry& operator=(const OwnEntry&) = delete;

  void keep() { kept_ = true; }
  // Removes the entry now, so that the folder's next sync covers its removal. Best
  // effort: the file it names has another name by then.
  void remove_now() {
    static_cast<void>(::unlinkat(folder_, name_.c_str(), 0));
    kept_ = true;
  }

 private:
  int folder_;
  std::string name_;
  bool kept_ = false;
};

// Syncs the folder once `name` was given; a name that cannot be made durable is
// taken back, so that the caller's failure leaves nothing.
void sync_named(int folder, const fs::path& name) {
  OwnEntry named(folder, name.string());
  if (::fsync(folder) != 0) fail_errno(errno, "fsync");
  named.keep();
}

// The content as an unnamed file linked under `name`; nothing when the folder or
// the system cannot hold or link an unnamed file.
[[nodiscard]] std::optional<Published> publish_unnamed(int folder, const fs::path& name,
                                                       std::string_view content,
                                                       const std::function<void()>& before_naming) {
#if defined(__linux__) && defined(O_TMPFILE)
  const UniqueFd file(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                               static_cast<mode_t>(PRIVATE_FILE_MODE)));
  if (!file.valid()) {
    // Kernels without O_TMPFILE see a directory opened for writing (EISDIR); file
    // systems without it say so (EOPNOTSUPP).
    if (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL) return std::nullopt;
    fail_errno(errno, "open");
  }
  fill(file, content);
  if (before_naming) before_naming();

  // The descriptor's entry in /proc links the file for any user; AT_EMPTY_PATH
  // needs a privilege, and serves where /proc is not mounted.
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
      (errno != EEXIST && ::linkat(file.get(), "", folder, name.c_str(), AT_EMPTY_PATH) == 0)) {
    sync_named(folder, name);
    return Published::Named;
  }
  if (errno == EEXIST) return Published::NameTaken;
  // The unnamed file vanishes with its descriptor; the temporary entry takes over.
  return std::nullopt;
#else
  static_cast<void>(folder);
  static_cast<void>(name);
  static_cast<void>(content);
  static_cast<void>(before_naming);
  return std::nullopt;
#endif
}

// A temporary entry that did not exist, created exclusively with mode 0600.
[[nodiscard]] UniqueFd create_temporary(int folder, std::string& temporary) {
  for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
    std::array<std::uint8_t, NAME_RANDOM_BYTES> random{};
    random_bytes(random);
    temporary = ".corvane-" + lower_hex(random) + ".partial";
    UniqueFd file(::openat(folder, temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           static_cast<mode_t>(PRIVATE_FILE_MODE)));
    if (file.valid()) return file;
    if (errno != EEXIST) fail_errno(errno, "open");
  }
  fail_errno(EEXIST, "open");
}

// Gives the temporary entry `temporary` the name `name` unless that exists.
[[nodiscard]] Published rename_no_replace(int folder, const std::string& temporary,
                                          const fs::path& name, OwnEntry& entry) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
    entry.keep();
    return Published::Named;
  }
  if (errno == EEXIST) return Published::NameTaken;
  // A file system without the flag says EINVAL; link and unlink do the same.
  if (errno != EINVAL && errno != ENOSYS) fail_errno(errno, "rename");
#endif
  if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0) {
    if (errno == EEXIST) return Published::NameTaken;
    fail_errno(errno, "link");
  }
  // The file keeps its new name.
  entry.remove_now();
  return Published::Named;
}

[[nodiscard]] Published publish_temporary(int folder, const fs::path& name,
                                          std::string_view content,
                                          const std::function<void()>& before_naming) {
  std::string temporary;
  const UniqueFd file = create_temporary(folder, temporary);
  OwnEntry entry(folder, temporary);
  fill(file, content);
  if (before_naming) before_naming();
  const Published published = rename_no_replace(folder, temporary, name, entry);
  if (published == Published::Named) sync_named(folder, name);
  return published;
}

}  // namespace

OutputFolder::OutputFolder(const fs::path& folder)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
  if (!fd_.valid()) fail_errno(errno, "open");
}

OutputFolder::~OutputFolder() = default;

bool OutputFolder::holds(const fs::path& name) const {
  if (!single_component(name)) fail_errno(EINVAL, "fstatat");
  struct stat status {};
  if (::fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  fail_errno(errno, "fstatat");
}

Published OutputFolder::publish(const fs::path& name, std::string_view content, NamingMethod method,
                                const std::function<void()>& before_naming) const {
  if (!single_component(name)) fail_errno(EINVAL, "open");
  if (method == NamingMethod::Unnamed) {
    if (const auto published = publish_unnamed(fd_.get(), name, content, before_naming)) {
      return *published;
    }
  }
  return publish_temporary(fd_.get(), name, content, before_naming);
}

}  // namespace corvane::recover
