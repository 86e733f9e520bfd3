// The system-specific half of the backup writer: the backup root, the new folder
// and the database copy made private and durable. POSIX systems use owner and
// mode bits and fsync; Windows uses the private access lists of windows_security
// and flushes files, as its directory entries are durable with them.
//
// Refusals are RecoveryError with a fixed sentence; file-system failures pass on
// as std::system_error.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace corvane::recover {

// Creates the normalised `root` as one private directory when nothing is there
// (its parent must exist), durable with its entry, and refuses anything but a
// directory there ("Backup root is not a directory.").
void ensure_backup_root(const std::filesystem::path& root);

// Creates "quarantine-" and 32 random hexadecimal digits inside `root`,
// exclusively and private, refuses it unless it is ("Backup directory must be
// owned by this user with mode 0700."), and returns it normalised.
[[nodiscard]] std::filesystem::path create_backup_folder(const std::filesystem::path& root);

// The database copy of a backup once the engine has closed it: made private and
// durable, then digested as it is on disk.
class SealedCopy {
 public:
  // Verifies the copy and its folder private while the engine has the copy open.
  static void verify_open(const std::filesystem::path& copy);

  // Makes the copy private again (the engine may have closed it with other bits).
  explicit SealedCopy(const std::filesystem::path& copy);
  ~SealedCopy();
  SealedCopy(const SealedCopy&) = delete;
  SealedCopy& operator=(const SealedCopy&) = delete;

  // Writes the copy through to the disk.
  void sync() const;
  // digest() of the copy's bytes as they now are on disk.
  [[nodiscard]] std::string digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::recover
