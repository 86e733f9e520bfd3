// The resident memory an operation adds at its peak, measured in this process:
// freed memory is handed back first and the kernel's high-water mark restarted,
// so only what the operation itself holds at once is counted.
#pragma once

#include <malloc.h>

#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace corvane::bench {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline long status_kib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) throw std::runtime_error("cannot read /proc/self/status");
  char line[256];
  long kib = -1;
  char name[64];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    long value = 0;
    if (std::sscanf(line, "%63[^:]: %ld kB", name, &value) == 2 &&
        std::string_view(name) == field) {
      kib = value;
      break;
    }
  }
  std::fclose(status);
  if (kib < 0) throw std::runtime_error("no such status field");
  return kib;
}

// The peak resident memory, in MiB, that `work` adds to what the process holds
// when it starts.
template <typename Work>
double added_peak_mib(Work&& work) {
  ::malloc_trim(0);
  std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (clear == nullptr) throw std::runtime_error("cannot open /proc/self/clear_refs");
  const bool written = std::fputs("5", clear) >= 0;
  if (std::fclose(clear) != 0 || !written) {
    throw std::runtime_error("cannot restart the resident high-water mark");
  }
  const long before = status_kib("VmRSS");
  work();
  return static_cast<double>(status_kib("VmHWM") - before) / 1024.0;
}

}  // namespace corvane::bench
