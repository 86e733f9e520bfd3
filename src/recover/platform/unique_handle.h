// An owned Windows handle, closed when its owner goes away.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <utility>

namespace corvane::recover {

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) noexcept : handle_(handle) {}
  ~UniqueHandle() {
    if (valid()) static_cast<void>(::CloseHandle(handle_));
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  [[nodiscard]] HANDLE get() const noexcept { return handle_; }
  [[nodiscard]] bool valid() const noexcept {
    return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr;
  }

 private:
  HANDLE handle_;
};

}  // namespace corvane::recover

#endif  // _WIN32
