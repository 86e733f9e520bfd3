#include "recover/platform/core_dumps.h"

#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <system_error>

namespace corvane::recover {

void disable_core_dumps() {
  // Lowering the hard limit needs no privilege, and nothing can raise it again
  // without one.
  const rlimit none{0, 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) {
    throw std::system_error(errno, std::generic_category(), "core limit");
  }
#ifdef __linux__
  // A core pattern that pipes to a program ignores the size limit; a process that
  // is not dumpable is never dumped.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    throw std::system_error(errno, std::generic_category(), "dumpable");
  }
#endif
}

}  // namespace corvane::recover
