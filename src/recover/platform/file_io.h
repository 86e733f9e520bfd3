// The few file calls that every reader and writer of storage shares: a failure
// that names only its operation, POSIX no-follow opens, status of an open
// descriptor, bounded reads, exclusive creation, modes and syncs of a descriptor,
// and on Windows the exclusive creation and flushing of a file. Every handle is
// owned and closed on every path.
//
// Failures are std::system_error with the error number and a fixed operation
// name; they carry no path.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "recover/platform/unique_fd.h"

namespace corvane::recover {

// Throws std::system_error for `error` (an errno value) naming only `operation`.
[[noreturn]] void fail_errno(int error, const char* operation);

#ifndef _WIN32
// Opens `path` with `flags` plus O_NOFOLLOW, O_CLOEXEC and O_NONBLOCK: the last
// component is never followed, and a FIFO put in a file's place cannot stall the
// open (O_NONBLOCK changes nothing for regular files and directories).
[[nodiscard]] UniqueFd open_no_follow(const std::filesystem::path& path, int flags);

// open_no_follow() of `path` for reading only.
[[nodiscard]] UniqueFd open_for_reading(const std::filesystem::path& path);

// Creates the file `path` for writing, exclusively (any existing entry of that
// name, a dangling link included, fails with EEXIST) and close-on-exec, asking for
// the permission bits `mode`; the file-creation mask may take some away, so a
// caller that needs exact bits checks or sets them afterwards.
[[nodiscard]] UniqueFd create_exclusive_file(const std::filesystem::path& path, std::uint32_t mode);

// Sets the permission bits of the open file `fd` to `mode` (fchmod).
void set_mode(const UniqueFd& fd, std::uint32_t mode);

// Writes the data and metadata of the open file or directory `fd` through to the
// disk (fsync).
void sync_file(const UniqueFd& fd);

// Asks the system to start writing the data of `fd` to the disk now, without
// waiting for it. Only a hint: it reports nothing, and does nothing where the
// system has no such call; sync_file() is what makes the data durable.
void start_write_back(const UniqueFd& fd);

// The soft limit on the number of descriptors this process may hold open; none
// when it is unlimited or cannot be read.
[[nodiscard]] std::optional<std::uint64_t> open_file_limit();

// fstat() of an open descriptor.
[[nodiscard]] struct stat status_of(const UniqueFd& fd);

// Reads from `fd` until end of file or until `limit` bytes have been read, so a
// caller that passes its cap plus one can tell an oversized file. A read that
// keeps being interrupted fails instead of spinning.
[[nodiscard]] std::string read_up_to(const UniqueFd& fd, std::size_t limit);

// Writes the whole of `content` to `fd` at its file position. A write that keeps
// being interrupted, or that writes nothing, fails instead of spinning.
void write_all(const UniqueFd& fd, std::string_view content);

// digest() of the whole content of the open regular file `fd`, read from offset 0
// with pread (the file position is not used). The size is taken once; a file that
// shrinks or grows while it is read fails with std::system_error (EIO).
[[nodiscard]] std::string digest_fd(const UniqueFd& fd);
#endif

#ifdef _WIN32
// A new file, created exclusively for writing (any existing entry of that name, a
// link included, fails) and closed when its owner goes away.
class NewFile {
 public:
  explicit NewFile(const std::filesystem::path& path);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void write_all(std::string_view content) const;
  // Writes the file's data through to the disk.
  void flush() const;

 private:
  void* handle_;
};

// Writes the existing file `path` (not followed if it is a link) through to the disk.
void flush_file(const std::filesystem::path& path);
#endif

}  // namespace corvane::recover
