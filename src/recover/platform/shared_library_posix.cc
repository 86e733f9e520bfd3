// Shared libraries on POSIX systems: dlopen and dlsym.
#include <dlfcn.h>

#include "recover/platform/shared_library.h"

namespace corvane::recover {

namespace {

// An empty name would give the program itself, which is no library loaded.
[[nodiscard]] void* load(const std::filesystem::path& path) {
  if (path.empty()) return nullptr;
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

}  // namespace

SharedLibrary::SharedLibrary(const std::filesystem::path& path) : handle_(load(path)) {}

// With RTLD_NODELETE this only gives up the reference; the code stays mapped.
SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) static_cast<void>(::dlclose(handle_));
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

}  // namespace corvane::recover
