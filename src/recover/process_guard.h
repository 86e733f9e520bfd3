// The editor process guard: the one check that VS Code is not running.
//
// Every operation that reads or writes workspace storage calls assert_app_closed
// first, and the write steps call it again around each change. It looks at process
// names only, keeps nothing between calls and never signals, starts or stops any
// process other than the listing command it runs.
#pragma once

#include <chrono>
#include <cstddef>

#include "recover/process_listing.h"

namespace corvane::recover {

// How long the listing command may run before it is killed.
inline constexpr std::chrono::seconds LISTING_TIME_LIMIT{20};
// The most listing output accepted; a longer listing cannot be trusted to be whole.
inline constexpr std::size_t LISTING_MAX_BYTES = std::size_t{16} << 20;

// Passes when the process listing of this operating system was obtained, parsed and
// names no VS Code or Electron process. Otherwise refuses with RecoveryError:
// GUARD_UNSUPPORTED_SYSTEM, GUARD_CANNOT_ESTABLISH (the command is missing, fails,
// is killed at LISTING_TIME_LIMIT, or its output is too large or not strict UTF-8),
// GUARD_CANNOT_PARSE or GUARD_EDITOR_RUNNING. Blocks for at most about
// LISTING_TIME_LIMIT.
void assert_app_closed();

// assert_app_closed for the listing command and format of `system`, found on this
// process's PATH, with the command killed after `time_limit`.
void assert_app_closed(OperatingSystem system, std::chrono::milliseconds time_limit);

}  // namespace corvane::recover
