// File status and reads on Windows: handles opened on the entry itself, never
// through a reparse point.
#include <windows.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "recover/platform/file_status.h"
#include "recover/platform/unique_handle.h"

namespace corvane::recover {

namespace {

namespace fs = std::filesystem;

// Each open shares read, write and delete access, so an entry that another program holds open
// still opens here.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FILETIME counts 100-nanosecond ticks from 1601; this many of them lie before 1970.
constexpr std::int64_t TICKS_BEFORE_1970 = 116'444'736'000'000'000;
constexpr std::int64_t NANOSECONDS_PER_TICK = 100;

[[noreturn]] void fail_last_error(const char* operation) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), operation);
}

// Splits the ticks into whole seconds since 1970 plus nanoseconds, with the nanoseconds kept in
// [0, 10^9): ticks = 116'444'736'000'000'000 - 5 gives 11644473599 - 11644473600 = -1 second and
// rest 9999995, so 999999500 ns.
[[nodiscard]] FileTime time_of(LARGE_INTEGER filetime) {
  constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;
  // TICKS_BEFORE_1970 is whole seconds, so neither step can overflow.
  const auto ticks = static_cast<std::int64_t>(filetime.QuadPart);
  std::int64_t seconds = ticks / TICKS_PER_SECOND - TICKS_BEFORE_1970 / TICKS_PER_SECOND;
  std::int64_t rest = ticks % TICKS_PER_SECOND;
  // Only negative ticks, from before 1601, leave a negative remainder; borrowing one second makes
  // it positive, so -5 ticks becomes rest 9999995.
  if (rest < 0) {
    --seconds;
    rest += TICKS_PER_SECOND;
  }
  // rest is below 10^7, so times 100 stays below 10^9 and fits in 32 bits.
  return FileTime{seconds, static_cast<std::uint32_t>(rest * NANOSECONDS_PER_TICK)};
}

// The reparse-point bit is tested first, so a directory junction or linked directory counts as
// Link, not Directory.
[[nodiscard]] FileKind kind_of(std::uint32_t attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::Other;
  return FileKind::Regular;
}

// The entry itself, never what a reparse point names; directories too.
[[nodiscard]] HANDLE open_entry(const fs::path& path, DWORD access) {
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a directory; failure comes back as
  // INVALID_HANDLE_VALUE for the caller to check.
  return ::CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Attributes, volume serial, file index, link count and size come from one query, and the write
// and change times from FILE_BASIC_INFO; either query failing throws.
[[nodiscard]] FileStatus status_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(handle, &information) == 0) fail_last_error("file information");
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0) {
    fail_last_error("file information");
  }
  FileStatus status;
  status.attributes = information.dwFileAttributes;
  status.kind = kind_of(status.attributes);
  status.device = information.dwVolumeSerialNumber;
  // The two halves of the file index joined high-first; together with the volume serial in device
  // it tells one file from another.
  status.inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  status.links = information.nNumberOfLinks;
  status.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  status.modified = time_of(basic.LastWriteTime);
  status.changed = time_of(basic.ChangeTime);
  return status;
}

}  // namespace

// Only a missing file or path yields nullopt; any other open failure, such as access denied,
// throws.
std::optional<FileStatus> status_no_follow(const fs::path& path) {
  const HANDLE handle = open_entry(path, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    fail_last_error("open");
  }
  // Closes the handle even when status_of_handle throws.
  const UniqueHandle owner(handle);
  FileStatus status = status_of_handle(handle);
  // Some file systems mark a reparse point only in the attributes read by path.
  const DWORD by_path = ::GetFileAttributesW(path.c_str());
  if (by_path != INVALID_FILE_ATTRIBUTES && (by_path & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    status.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    status.kind = FileKind::Link;
  }
  return status;
}

// Opened without FILE_FLAG_BACKUP_SEMANTICS, so a directory fails to open here; a reparse point is
// opened as itself.
ReadOnlyFile::ReadOnlyFile(const fs::path& path)
    : handle_(::CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr)) {
  if (handle_ == INVALID_HANDLE_VALUE) fail_last_error("open");
}

ReadOnlyFile::~ReadOnlyFile() { static_cast<void>(::CloseHandle(handle_)); }

FileStatus ReadOnlyFile::status() const { return status_of_handle(handle_); }

std::size_t ReadOnlyFile::read_some(std::span<std::uint8_t> into) const {
  // A span longer than a DWORD can count is read only in part, so callers must loop until 0 comes
  // back.
  const auto want =
      static_cast<DWORD>(std::min<std::size_t>(into.size(), std::numeric_limits<DWORD>::max()));
  DWORD got = 0;
  if (::ReadFile(handle_, into.data(), want, &got, nullptr) == 0) {
    // End of file is reported as 0 bytes read, not as an error.
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    fail_last_error("read");
  }
  return got;
}

}  // namespace corvane::recover
