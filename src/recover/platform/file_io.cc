/*
 * Throws errno failures as std::system_error naming only the operation, never a path.
 */
#include "recover/platform/file_io.h"

#include <system_error>

namespace corvane::recover {

void fail_errno(int error, const char* operation) {
  throw std::system_error(error, std::generic_category(), operation);
}

}  // namespace corvane::recover
