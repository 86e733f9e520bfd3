// Makes a file grow while a program is reading it. Loaded into the program with
// LD_PRELOAD, it wraps read(2): right after the program's N-th read of the file
// named by CORVANE_GROW_PATH returns (whatever it returned), it appends
// CORVANE_GROW_BYTES zero bytes to that file, so the program's next read of the
// same descriptor, or its next look at the file, meets the grown file.
//
//   CORVANE_GROW_PATH   the file, as an absolute path without links
//   CORVANE_GROW_AT     N, counted from 1 over reads of that file only
//   CORVANE_GROW_BYTES  how many bytes to append (default 100)
//
// A preloaded library has nowhere else to keep its count than in the process, so
// the counter is a static; this library is loaded into test programs only.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

std::atomic<long> reads_of_target{0};

[[nodiscard]] long number_from(const char* variable, long fallback) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtol(text, nullptr, 10);
}

// Whether the descriptor `fd` stands for the file `target`.
[[nodiscard]] bool names_target(int fd, const char* target) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::array<char, 4096> name{};
  const ssize_t length = ::readlink(link.c_str(), name.data(), name.size() - 1);
  return length > 0 && std::strcmp(name.data(), target) == 0;
}

void append_zeros(const char* target, long count) {
  const int fd = ::open(target, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) std::abort();
  const std::vector<char> zeros(static_cast<std::size_t>(count), '\0');
  const bool written =
      ::write(fd, zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size());
  ::close(fd);
  if (!written) std::abort();
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static const auto real_read = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
  const ssize_t result = real_read(fd, buffer, count);
  const int saved_errno = errno;
  const char* target = std::getenv("CORVANE_GROW_PATH");
  if (target != nullptr && names_target(fd, target) &&
      reads_of_target.fetch_add(1) + 1 == number_from("CORVANE_GROW_AT", 0)) {
    append_zeros(target, number_from("CORVANE_GROW_BYTES", 100));
  }
  errno = saved_errno;
  return result;
}
