// The Windows file calls: exclusive creation and flushing.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "recover/platform/file_io.h"
#include "recover/platform/unique_handle.h"

namespace corvane::recover {

namespace {

// GetLastError() is read before anything else can overwrite it, and goes out in the system
// category because it is a Windows error code, not an errno value.
[[noreturn]] void fail_last_error(const char* operation) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), operation);
}

}  // namespace

// CREATE_NEW fails on any existing entry, and share mode 0 keeps other opens out while this handle
// lives; when the constructor throws, the destructor never runs, so CloseHandle never sees
// INVALID_HANDLE_VALUE.
NewFile::NewFile(const std::filesystem::path& path)
    : handle_(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
  if (handle_ == INVALID_HANDLE_VALUE) fail_last_error("open");
}

NewFile::~NewFile() { static_cast<void>(::CloseHandle(handle_)); }

void NewFile::write_all(std::string_view content) const {
  // Pieces of at most 1 GiB keep each count within a DWORD; a 3 GiB string goes out in at least
  // three writes.
  constexpr std::size_t MAX_PIECE = std::size_t{1} << 30;
  // Each pass writes at least one byte or fails.
  while (!content.empty()) {
    const auto piece = static_cast<DWORD>(std::min(content.size(), MAX_PIECE));
    DWORD written = 0;
    if (::WriteFile(handle_, content.data(), piece, &written, nullptr) == 0) {
      fail_last_error("write");
    }
    // A write that succeeds with nothing written would loop forever, so it fails as EIO.
    if (written == 0) fail_errno(EIO, "write");
    content.remove_prefix(written);
  }
}

void NewFile::flush() const {
  if (::FlushFileBuffers(handle_) == 0) fail_last_error("flush");
}

void flush_file(const std::filesystem::path& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, and GENERIC_WRITE is
  // there because FlushFileBuffers needs write access.
  const UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
  if (!file.valid()) fail_last_error("open");
  if (::FlushFileBuffers(file.get()) == 0) fail_last_error("flush");
}

}  // namespace corvane::recover
