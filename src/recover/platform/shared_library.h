// A shared library loaded while the program runs, and the symbols found in it.
#pragma once

#include <filesystem>

namespace corvane::recover {

// One shared library loaded from a path, with every reference in it resolved at
// once and its symbols kept to itself (they resolve no other library's
// references). It stays loaded until the process ends, even once its owner goes
// away: a library may register exit handlers that must find their code.
//   POSIX    dlopen with RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE; dlsym
//   Windows  LoadLibraryW, pinned; GetProcAddress
class SharedLibrary {
 public:
  // Loads the library at `path`; an empty path loads nothing. A path without a
  // directory is searched for as the system's loader searches. Failing to load is
  // no error: loaded() tells.
  explicit SharedLibrary(const std::filesystem::path& path);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Whether the library was loaded.
  [[nodiscard]] bool loaded() const noexcept { return handle_ != nullptr; }

  // The address of the symbol `name` in the library; null when the library is not
  // loaded or holds no such symbol. A caller converts it to the type it knows the
  // symbol to have.
  [[nodiscard]] void* symbol(const char* name) const;

 private:
  void* handle_;
};

}  // namespace corvane::recover
