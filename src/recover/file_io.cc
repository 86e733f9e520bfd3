/*
 * Wraps low-level file calls and turns each failure into std::system_error. POSIX builds open a
 * path without following a final symbolic link, read the status of the open descriptor and read a
 * bounded prefix. Windows builds create and write a file that must not yet exist, and flush a
 * named file.
 */
#include "recover/file_io.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "recover/unique_handle.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace corvane::recover {

void fail_errno(int error, const char* operation) {
  throw std::system_error(error, std::generic_category(), operation);
}

#ifndef _WIN32

namespace {

constexpr int MAX_INTERRUPTED_READS = 64;
constexpr std::size_t READ_CHUNK = std::size_t{64} << 10;

}  // namespace

UniqueFd open_no_follow(const std::filesystem::path& path, int flags) {
  // O_NOFOLLOW fails the open on a final symbolic link; O_NONBLOCK keeps it from waiting, as on a
  // FIFO with no writer.
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) fail_errno(errno, "open");
  return fd;
}

struct stat status_of(const UniqueFd& fd) {
  struct stat status {};
  // fstat describes the file actually opened, whatever the path names by now.
  if (::fstat(fd.get(), &status) != 0) fail_errno(errno, "fstat");
  return status;
}

std::string read_up_to(const UniqueFd& fd, std::size_t limit) {
  std::string bytes;
  int interruptions = 0;
  // Reads at most 64 KiB at a time until `limit` bytes or end of file: a limit of 100 KiB takes 64
  // KiB, then 36 KiB.
  while (bytes.size() < limit) {
    const std::size_t have = bytes.size();
    const std::size_t want = std::min(limit - have, READ_CHUNK);
    bytes.resize(have + want);
    const ssize_t got = ::read(fd.get(), bytes.data() + have, want);
    if (got < 0) {
      const int error = errno;
      // The string is cut back to the bytes read so far before a retry or a throw; up to 64
      // interrupted reads are retried.
      bytes.resize(have);
      if (error == EINTR && ++interruptions <= MAX_INTERRUPTED_READS) continue;
      fail_errno(error, "read");
    }
    bytes.resize(have + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return bytes;
}

#else  // _WIN32

namespace {

[[noreturn]] void fail_last_error(const char* operation) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), operation);
}

}  // namespace

// CREATE_NEW fails when the file exists; share mode 0 keeps other opens out while the handle is
// held.
NewFile::NewFile(const std::filesystem::path& path)
    : handle_(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
  if (handle_ == INVALID_HANDLE_VALUE) fail_last_error("open");
}

NewFile::~NewFile() { static_cast<void>(::CloseHandle(handle_)); }

void NewFile::write_all(std::string_view content) const {
  constexpr std::size_t MAX_PIECE = std::size_t{1} << 30;
  // Each pass writes at least one byte or fails.
  while (!content.empty()) {
    const auto piece = static_cast<DWORD>(std::min(content.size(), MAX_PIECE));
    DWORD written = 0;
    if (::WriteFile(handle_, content.data(), piece, &written, nullptr) == 0) {
      fail_last_error("write");
    }
    if (written == 0) fail_errno(EIO, "write");
    content.remove_prefix(written);
  }
}

void NewFile::flush() const {
  if (::FlushFileBuffers(handle_) == 0) fail_last_error("flush");
}

void flush_file(const std::filesystem::path& path) {
  // FlushFileBuffers needs write access; FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its
  // target.
  const UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) fail_last_error("open");
  if (::FlushFileBuffers(file.get()) == 0) fail_last_error("flush");
}

#endif  // _WIN32

}  // namespace corvane::recover
