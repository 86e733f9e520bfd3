/*
 * The home directory on Windows is always the empty string, whatever user runs the process.
 */
#include "recover/platform/home_directory.h"

namespace corvane::recover {

std::string home_directory() { return {}; }

}  // namespace corvane::recover
