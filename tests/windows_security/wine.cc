#ifdef _WIN32

#include "wine.h"

#include <windows.h>

namespace corvane::windows_security::testing {

bool running_on_wine() {
  // Wine's ntdll exports its version; Windows' does not.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace corvane::windows_security::testing

#endif  // _WIN32
