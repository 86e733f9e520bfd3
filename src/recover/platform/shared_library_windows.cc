// Shared libraries on Windows: LoadLibraryW and GetProcAddress.
#include <windows.h>

#include "recover/platform/shared_library.h"

namespace corvane::recover {

namespace {

// The module at `path`, loaded and then pinned, so that no FreeLibrary unloads it
// before the process ends; null when it cannot be loaded.
[[nodiscard]] HMODULE load_pinned(const std::filesystem::path& path) {
  if (path.empty()) return nullptr;
  const HMODULE module = ::LoadLibraryW(path.c_str());
  if (module == nullptr) return nullptr;
  HMODULE pinned = nullptr;
  if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(module), &pinned) == 0) {
    static_cast<void>(::FreeLibrary(module));
    return nullptr;
  }
  return module;
}

}  // namespace

SharedLibrary::SharedLibrary(const std::filesystem::path& path) : handle_(load_pinned(path)) {}

// The module is pinned: this only gives up the reference taken by loading it.
SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) static_cast<void>(::FreeLibrary(static_cast<HMODULE>(handle_)));
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace corvane::recover
