// Whether the Windows test program runs under Wine, which keeps a directory's
// access entries but not its protection bit: what depends on that bit can only be
// checked on Windows itself.
#pragma once

namespace corvane::windows_security::testing {

[[nodiscard]] bool running_on_wine();

}  // namespace corvane::windows_security::testing
