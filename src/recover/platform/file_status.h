// The metadata of a file or directory and the read-only access to one file, the
// same on every platform, for the readers of storage: the workspace identity and
// the KV store reader.
//
// Nothing here follows a link at the last component of a path. On POSIX systems a
// status is lstat() or fstat(); on Windows it comes from a handle opened on the
// entry itself (a reparse point is opened, not followed), with the volume serial
// number and the file index standing for the device and inode numbers, and the
// reparse-point attribute also read from the path, as some file systems report it
// only there.
//
// Failures are std::system_error naming only the operation; they carry no path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace corvane::recover {

enum class FileKind {
  Regular,
  Directory,
  Link,  // a symbolic link, or on Windows any reparse point
  Other,
};

// The Windows attribute bit of a reparse point (a symbolic link, junction or mount
// point).
inline constexpr std::uint32_t REPARSE_POINT_ATTRIBUTE = 0x400;

// A moment as whole seconds since 1970 (negative before) and the nanoseconds
// after that second.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below 1,000,000,000

  friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct FileStatus {
  FileKind kind = FileKind::Other;
  std::uint64_t device = 0;      // st_dev; on Windows the volume serial number
  std::uint64_t inode = 0;       // st_ino; on Windows the file index
  std::uint32_t mode = 0;        // file type and permission bits; 0 on Windows
  std::uint32_t owner = 0;       // st_uid; 0 on Windows, where access lists decide
  std::uint64_t links = 0;       // hard links
  std::uint64_t size = 0;        // bytes
  FileTime modified;             // last write
  FileTime changed;              // last change of content or metadata
  std::uint32_t attributes = 0;  // Windows file attribute bits; 0 elsewhere
};

// The status of `path` without following a final link, or nothing when nothing
// is there (a dangling link is there).
[[nodiscard]] std::optional<FileStatus> status_no_follow(const std::filesystem::path& path);

#ifndef _WIN32
class UniqueFd;

// The status of the open descriptor `fd` (fstat()).
[[nodiscard]] FileStatus descriptor_status(const UniqueFd& fd);
#endif

// Whether `status` describes an entry of `kind`; false for nothing.
[[nodiscard]] inline bool has_kind(const std::optional<FileStatus>& status, FileKind kind) {
  return status && status->kind == kind;
}

// One file opened for reading, never through a link at its last component, closed
// when its owner goes away.
class ReadOnlyFile {
 public:
  // Opens `path`. A link at the last component fails on POSIX systems (ELOOP); on
  // Windows the reparse point itself is opened, so status() shows FileKind::Link.
  // A FIFO put in a file's place cannot stall the open.
  explicit ReadOnlyFile(const std::filesystem::path& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // The status of the open file.
  [[nodiscard]] FileStatus status() const;
  // One read into `into`: the number of bytes read, 0 at end of file. An
  // interrupted read is retried a bounded number of times.
  [[nodiscard]] std::size_t read_some(std::span<std::uint8_t> into) const;
  // Reads until end of file or until `limit` bytes have been read, so a caller
  // that passes its cap plus one can tell an oversized file.
  [[nodiscard]] std::string read_up_to(std::size_t limit) const;

 private:
#ifdef _WIN32
  void* handle_;
#else
  int fd_;
#endif
};

}  // namespace corvane::recover
