#include <windows.h>

#include "recover/platform/core_dumps.h"

namespace corvane::recover {

namespace {

// WerSetFlags(WER_FAULT_REPORTING_FLAG_NOHEAP) of kernel32, looked up when the
// program runs: a system or compatibility layer without error reporting lacks it,
// and then makes no report either, so the program must still start there.
using SetReportFlags = HRESULT(WINAPI*)(DWORD);
constexpr DWORD REPORT_WITHOUT_HEAP = 1;

}  // namespace

void disable_core_dumps() {
  static_cast<void>(::SetErrorMode(::GetErrorMode() | SEM_NOGPFAULTERRORBOX));
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const FARPROC found = kernel == nullptr ? nullptr : ::GetProcAddress(kernel, "WerSetFlags");
  if (found == nullptr) return;
  // Through the generic function pointer type, which converts to any other.
  const auto set_flags = reinterpret_cast<SetReportFlags>(reinterpret_cast<void (*)()>(found));
  // A report that cannot be configured is one the system will not make with
  // more than it already would; nothing else to do.
  static_cast<void>(set_flags(REPORT_WITHOUT_HEAP));
}

}  // namespace corvane::recover
